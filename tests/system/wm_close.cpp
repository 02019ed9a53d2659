// Asks a window to close as a window manager does: a WM_DELETE_WINDOW
// client message, sent to the window given by its id.
//   wm_close WINDOW_ID
#include <xcb/xcb.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// Asks the server for the atom and waits for the answer. A failed request gives a null reply and
// so XCB_ATOM_NONE; the reply belongs to the caller, hence the free.
xcb_atom_t Atom(xcb_connection_t* c, const char* name) {
  xcb_intern_atom_reply_t* r = xcb_intern_atom_reply(
      c, xcb_intern_atom(c, 0, std::uint16_t(std::strlen(name)), name), nullptr);
  const xcb_atom_t atom = r ? r->atom : xcb_atom_t(XCB_ATOM_NONE);
  std::free(r);
  return atom;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: wm_close WINDOW_ID\n");
    return 2;
  }
  xcb_connection_t* c = xcb_connect(nullptr, nullptr);
  if (xcb_connection_has_error(c)) {
    std::fprintf(stderr, "wm_close: cannot open the display\n");
    return 1;
  }
  xcb_client_message_event_t e{};
  e.response_type = XCB_CLIENT_MESSAGE;
  e.format = 32;
  // Base 0 takes hexadecimal and decimal ids alike: 0x1a00007 and 27262983 name the same window.
  e.window = xcb_window_t(std::strtoul(argv[1], nullptr, 0));
  e.type = Atom(c, "WM_PROTOCOLS");
  e.data.data32[0] = Atom(c, "WM_DELETE_WINDOW");
  e.data.data32[1] = XCB_CURRENT_TIME;
  // The checked form waits for the server's verdict, so an unknown window becomes exit status 1.
  // With an empty event mask the event goes to the client that created the window.
  xcb_generic_error_t* error =
      xcb_request_check(c, xcb_send_event_checked(c, 0, e.window, XCB_EVENT_MASK_NO_EVENT,
                                                  reinterpret_cast<const char*>(&e)));
  const bool ok = error == nullptr;
  std::free(error);
  xcb_disconnect(c);
  return ok ? 0 : 1;
}
