#include "qt/window/close_request.h"

#include <xcb/xcb.h>

#include <QApplication>
#include <QDialog>
#include <QGuiApplication>
#include <cstdlib>
#include <cstring>

namespace thudly {

namespace {

xcb_atom_t Atom(xcb_connection_t* connection, const char* name) {
  const auto cookie = xcb_intern_atom(connection, 0, std::uint16_t(std::strlen(name)), name);
  xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(connection, cookie, nullptr);
  const xcb_atom_t atom = reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
  std::free(reply);
  return atom;
}

// Closes every modal dialog, innermost first, then `window`. Each dialog's
// own event loop returns once this has run, and its caller sees a cancel.
void CloseDialogsAndWindow(QWidget* window) {
  // A dialog that refuses to close would otherwise be met again and again.
  for (int guard = 0; guard < 16; ++guard) {
    QWidget* modal = QApplication::activeModalWidget();
    if (!modal || modal == window) break;
    if (auto* dialog = qobject_cast<QDialog*>(modal))
      dialog->reject();
    else
      modal->close();
  }
  window->close();
}

}  // namespace

CloseThroughDialogs::CloseThroughDialogs(QWidget* window) : window_(window) {
  if (QGuiApplication::platformName() != "xcb") return;
  auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
  xcb_connection_t* connection = x11 ? x11->connection() : nullptr;
  if (!connection) return;
  protocols_ = Atom(connection, "WM_PROTOCOLS");
  deleteWindow_ = Atom(connection, "WM_DELETE_WINDOW");
  qApp->installNativeEventFilter(this);
}

CloseThroughDialogs::~CloseThroughDialogs() { qApp->removeNativeEventFilter(this); }

bool CloseThroughDialogs::nativeEventFilter(const QByteArray& eventType, void* message, qintptr*) {
  if (eventType != "xcb_generic_event_t" || !window_) return false;
  const auto* event = static_cast<const xcb_generic_event_t*>(message);
  if ((event->response_type & 0x7f) != XCB_CLIENT_MESSAGE) return false;
  const auto* request = static_cast<const xcb_client_message_event_t*>(message);
  if (request->format != 32 || request->type != protocols_ ||
      request->data.data32[0] != deleteWindow_ || WId(request->window) != window_->winId())
    return false;
  // Unblocked, Qt closes the window as usual.
  if (!QApplication::activeModalWidget()) return false;
  QMetaObject::invokeMethod(
      window_, [window = window_] { CloseDialogsAndWindow(window); }, Qt::QueuedConnection);
  return true;
}

}  // namespace thudly
