// A stand-in for the editor, run by the plugin's UI as it runs the real one:
//   stub_editor --lv2-editor FD WINDOW
// It writes what it was given and what it gets to $THUDLY_STUB_DIR/log, a
// line each (its pid, arguments, descriptors, signal masks and environment
// first), and takes commands, a line each, from the FIFO
// $THUDLY_STUB_DIR/commands:
//   port P V | touch P 0/1 | nodes X Y ... | play | size W H
//                 send that to the UI
//   window        make an X window in WINDOW, as the editor embeds its own;
//                 a click in it asks for the keyboard, as Qt's does, and
//                 it logs the keys and focus it gets, and its end
//                 ("destroyed") if that comes first
//   askfocus [T]  ask the container for the keyboard, at the server's time
//                 T (Qt asks at its last event's), or CurrentTime
//   close         close the link and live on
//   stubborn      live on after the link closes, ignoring SIGTERM
//   crash         die of SIGSEGV
#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>
#include <variant>
#include <vector>

#include "lv2/link/editor_link.h"

// Xlib last: its macros (None, Bool, Status) would rename the names above.
#include <X11/Xlib.h>

using namespace thudly::lv2;

namespace {

int logFd = -1;

void Log(const std::string& line) {
  const std::string text = line + "\n";
  if (write(logFd, text.data(), text.size()) < 0) std::_Exit(3);
}

// The open descriptors, before the stub opens any of its own.
std::string OpenFds() {
  std::string fds;
  DIR* dir = opendir("/proc/self/fd");
  while (dirent* e = readdir(dir)) {
    if (e->d_name[0] != '.' && std::atoi(e->d_name) != dirfd(dir))
      fds += std::string(" ") + e->d_name;
  }
  closedir(dir);
  return fds;
}

// The standard signals it blocks and ignores (glibc keeps its own
// real-time ones ignored in a spawned process).
std::string Signals() {
  std::ostringstream blocked, ignored;
  sigset_t mask;
  sigprocmask(SIG_SETMASK, nullptr, &mask);
  for (int s = 1; s < SIGRTMIN; ++s) {
    struct sigaction action;
    sigaction(s, nullptr, &action);
    if (sigismember(&mask, s)) blocked << ' ' << s;
    if (action.sa_handler == SIG_IGN) ignored << ' ' << s;
  }
  return "blocked" + blocked.str() + " ignored" + ignored.str();
}

std::string Text(const LinkMessage& message) {
  std::ostringstream s;
  if (const auto* m = std::get_if<PortMessage>(&message))
    s << "port " << m->port << " " << m->value;
  if (const auto* m = std::get_if<TouchMessage>(&message))
    s << "touch " << m->port << " " << m->grabbed;
  if (const auto* m = std::get_if<NodesMessage>(&message)) {
    s << "nodes";
    for (const auto& n : m->nodes) s << " " << n.x << " " << n.y;
  }
  if (std::holds_alternative<PlayMessage>(message)) s << "play";
  if (const auto* m = std::get_if<SizeMessage>(&message))
    s << "size " << m->width << " " << m->height;
  if (const auto* m = std::get_if<KickMessage>(&message)) {
    s << "kick";
    for (float v : m->ports) s << " " << v;
    s << " nodes";
    for (const auto& n : m->nodes) s << " " << n.x << " " << n.y;
  }
  return s.str();
}

void AskFocus(Display* display, Window container, Time time = CurrentTime) {
  XEvent event{};
  event.xclient.type = ClientMessage;
  event.xclient.window = container;
  event.xclient.message_type = XInternAtom(display, "_XEMBED", False);
  event.xclient.format = 32;
  event.xclient.data.l[0] = long(time);
  event.xclient.data.l[1] = 3;  // XEMBED_REQUEST_FOCUS
  XSendEvent(display, container, False, NoEventMask, &event);
  XFlush(display);
}

}  // namespace

int main(int argc, char** argv) {
  const std::string fds = OpenFds();
  const char* dir = std::getenv("THUDLY_STUB_DIR");
  if (!dir || argc != 4) return 2;
  logFd =
      open((std::string(dir) + "/log").c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
  const int commands = open((std::string(dir) + "/commands").c_str(), O_RDWR | O_CLOEXEC);
  if (logFd < 0 || commands < 0) return 2;
  std::string args;
  for (int i = 1; i < argc; ++i) args += std::string(" ") + argv[i];
  Log("pid " + std::to_string(getpid()));
  Log("argv" + args);
  Log("fds" + fds);
  Log("signals " + Signals());
  for (const char* name : {"QT_QPA_PLATFORM", "QT_PLUGIN_PATH", "QT_QPA_PLATFORM_PLUGIN_PATH"}) {
    const char* value = std::getenv(name);
    Log(std::string("env ") + name + " " + (value ? value : "(none)"));
  }

  EditorLink link(std::atoi(argv[2]));
  const Window container = std::strtoul(argv[3], nullptr, 10);
  Display* display = nullptr;
  Window window = 0;
  bool stubborn = false;
  std::string pending;
  std::vector<LinkMessage> got;
  while (link.Open() || stubborn) {
    pollfd polls[3] = {{commands, POLLIN, 0},
                       {link.Fd(), POLLIN, 0},
                       {display ? ConnectionNumber(display) : -1, POLLIN, 0}};
    poll(polls, 3, 1000);
    got.clear();
    link.Receive(got);
    for (const LinkMessage& m : got) Log("got " + Text(m));
    while (display && XPending(display)) {
      XEvent event;
      XNextEvent(display, &event);
      if (event.type == ClientMessage) Log("xembed " + std::to_string(event.xclient.data.l[1]));
      if (event.type == KeyPress)
        Log("key " + std::to_string(event.xkey.keycode) + (event.xkey.send_event ? " sent" : ""));
      if (event.type == FocusIn) Log("focus in");
      if (event.type == DestroyNotify) Log("destroyed");
      if (event.type == ButtonPress) AskFocus(display, container);
    }
    if (!(polls[0].revents & POLLIN)) continue;
    char bytes[4096];
    const ssize_t n = read(commands, bytes, sizeof bytes);
    if (n > 0) pending.append(bytes, std::size_t(n));
    for (std::size_t eol; (eol = pending.find('\n')) != std::string::npos;) {
      std::istringstream line(pending.substr(0, eol));
      pending.erase(0, eol + 1);
      std::string command;
      line >> command;
      if (command == "port") {
        PortMessage m;
        line >> m.port >> m.value;
        link.Send(m);
      } else if (command == "touch") {
        TouchMessage m;
        line >> m.port >> m.grabbed;
        link.Send(m);
      } else if (command == "nodes") {
        std::vector<thudly::Envelope::Pixel> nodes;
        for (std::int32_t x, y; line >> x >> y;) nodes.push_back({x, y});
        link.Send(NodesMessage{NodeList::Of(nodes)});
      } else if (command == "size") {
        SizeMessage m;
        line >> m.width >> m.height;
        link.Send(m);
      } else if (command == "play") {
        link.Send(PlayMessage{});
      } else if (command == "window") {
        display = XOpenDisplay(nullptr);
        window = XCreateSimpleWindow(display, container, 0, 0, 100, 100, 0, 0, 0);
        XSelectInput(display, window,
                     KeyPressMask | ButtonPressMask | FocusChangeMask | StructureNotifyMask);
        XMapWindow(display, window);
        XSync(display, False);
        Log("window " + std::to_string(window));
      } else if (command == "askfocus") {
        Time time = CurrentTime;
        line >> time;
        AskFocus(display, container, time);
      } else if (command == "close") {
        shutdown(link.Fd(), SHUT_RDWR);
        stubborn = true;
      } else if (command == "stubborn") {
        stubborn = true;
        signal(SIGTERM, SIG_IGN);
      } else if (command == "crash") {
        signal(SIGSEGV, SIG_DFL);  // no sanitizer's report: a plain crash
        raise(SIGSEGV);
      }
      Log("did " + command);
    }
  }
  Log("eof");
  if (display) XCloseDisplay(display);
  return 0;
}
