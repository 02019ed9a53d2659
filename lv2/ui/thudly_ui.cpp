// The plugin's UI as the host loads it: a small shim on Xlib that runs the
// editor as a process of its own and carries messages between the two.
//
// Hosts run GTK 2, GTK 3 or their own Qt; a second toolkit in their process
// is what breaks plugin UIs. So this module links Xlib alone: it makes a
// container window in the host's, starts `PROGRAM --lv2-editor 3 WINDOW`
// with its end of a socket pair as descriptor 3, and the editor puts its own
// window into the container. idle() moves the messages: control values and
// patch messages from the host to the editor, edits from the editor to the
// host. Nothing here blocks, and the editor ending or crashing only ends
// the UI: the host can open it again.
#include <fcntl.h>
#include <lv2/atom/atom.h>
#include <lv2/atom/forge.h>
#include <lv2/core/lv2.h>
#include <lv2/log/log.h>
#include <lv2/log/logger.h>
#include <lv2/patch/patch.h>
#include <lv2/ui/ui.h>
#include <lv2/urid/urid.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <bitset>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstring>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "core/model/panel_size.h"
#include "lv2/interface/patch_atoms.h"
#include "lv2/interface/ports.h"
#include "lv2/interface/uris.h"
#include "lv2/link/editor_link.h"

// Xlib last: its macros (None, Bool, Status) would rename the names above.
#include <X11/Xlib.h>

extern char** environ;

namespace thudly::lv2 {

namespace {

// The editor's descriptor of the link in its process.
constexpr int kLinkFd = 3;
// How long cleanup waits for the editor to end on its own before killing it.
constexpr std::chrono::milliseconds kEndWait{500};
// The XEMBED messages the editor's window sends and takes.
constexpr long kXEmbedWindowActivate = 1, kXEmbedRequestFocus = 3, kXEmbedFocusIn = 4;
constexpr long kXEmbedFocusCurrent = 0;

// Xlib's error handler belongs to the process, and the host's handles its
// own displays. Ours stands in only around requests that may fail on a
// window someone else destroyed (the host's parent, the editor's window),
// and passes the errors of other displays on.
class XErrorTrap {
 public:
  explicit XErrorTrap(Display* display) : display_(display) {
    active_ = display;
    failed_ = false;
    previous_ = XSetErrorHandler(Handle);
  }
  ~XErrorTrap() {
    XSync(display_, False);
    XSetErrorHandler(previous_);
    active_ = nullptr;
  }
  XErrorTrap(const XErrorTrap&) = delete;
  XErrorTrap& operator=(const XErrorTrap&) = delete;
  bool Failed() {
    XSync(display_, False);
    return failed_;
  }

 private:
  static int Handle(Display* display, XErrorEvent* error) {
    if (display == active_) {
      failed_ = true;
      return 0;
    }
    return previous_ ? previous_(display, error) : 0;
  }
  Display* display_;
  static inline Display* active_ = nullptr;
  static inline bool failed_ = false;
  static inline XErrorHandler previous_ = nullptr;
};

bool IsExecutable(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && access(path.c_str(), X_OK) == 0;
}

// The editor program's path in a file the bundle holds, read as untrusted:
// one line, an absolute path of an executable file. Empty, with the reason
// in `why`, when it is not one.
std::string ProgramInFile(const std::string& file, std::string& why) {
  const int fd = open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) {
    why = file + ": " + std::strerror(errno);
    return {};
  }
  struct stat st;
  std::string text(kMaxPath + 1, '\0');
  ssize_t got = -1;
  if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size <= off_t(kMaxPath))
    got = read(fd, text.data(), text.size());
  close(fd);
  if (got < 0 || std::size_t(got) > kMaxPath) {
    why = file + ": not a regular file of at most " + std::to_string(kMaxPath) + " bytes";
    return {};
  }
  text.resize(std::size_t(got));
  text = text.substr(0, text.find('\n'));
  if (text.empty() || text[0] != '/' || text.find('\0') != std::string::npos) {
    why = file + ": not an absolute path";
    return {};
  }
  if (!IsExecutable(text)) {
    why = file + ": " + text + " is not an executable file";
    return {};
  }
  return text;
}

// `thudly` in the absolute folders of PATH.
std::string ProgramOnPath() {
  const char* path = std::getenv("PATH");
  std::string rest = path ? path : "";
  while (!rest.empty()) {
    const std::size_t colon = rest.find(':');
    const std::string dir = rest.substr(0, colon);
    rest = colon == std::string::npos ? "" : rest.substr(colon + 1);
    if (!dir.empty() && dir[0] == '/' && IsExecutable(dir + "/thudly")) return dir + "/thudly";
  }
  return {};
}

class Ui {
 public:
  Ui(const char* bundlePath, LV2UI_Write_Function write, LV2UI_Controller controller,
     LV2_URID_Map* map, const LV2_Feature* const* features);
  ~Ui();
  Ui(const Ui&) = delete;
  Ui& operator=(const Ui&) = delete;

  LV2UI_Widget Widget() const { return reinterpret_cast<LV2UI_Widget>(container_); }
  void PortEvent(std::uint32_t port, std::uint32_t size, std::uint32_t format, const void* buffer);
  int Idle();
  int Resize(int width, int height);

 private:
  void MakeContainer(Window parent);
  void Start(const std::string& bundlePath);
  void Fail(const std::string& why);
  void DrawFailure();
  void Spawn(const std::string& program);
  void Reap();
  void EndEditor();
  void ReleaseTouches();
  void FromEditor(const LinkMessage& message);
  void XEvents();
  void Focus();
  void KeepFocus();
  Window TopLevelOf(Window window);
  void SendSize(int width, int height);
  void EditorSize(int width, int height);
  void WriteObject(LV2_URID otype, LV2_URID property = 0, const NodeList* value = nullptr);

  LV2UI_Write_Function write_;
  LV2UI_Controller controller_;
  Uris uris_;
  LV2_Log_Logger logger_{};
  LV2_Atom_Forge forge_{};
  alignas(8) std::uint8_t atom_[512];  // holds the largest, a full node list's patch:Set
  const LV2UI_Touch* touch_ = nullptr;
  const LV2UI_Resize* resize_ = nullptr;
  std::bitset<kPortCount> grabbed_;  // the controls the editor holds in a drag
  Display* display_ = nullptr;
  Window container_ = 0;
  Atom xembed_ = None;
  int width_ = 0, height_ = 0;      // the size the editor was told
  std::optional<EditorLink> link_;  // while the editor runs
  pid_t pid_ = 0;                   // the editor while it is ours to reap
  std::vector<LinkMessage> received_;
  std::string failure_;  // why the editor could not start, shown in the container
};

Ui::Ui(const char* bundlePath, LV2UI_Write_Function write, LV2UI_Controller controller,
       LV2_URID_Map* map, const LV2_Feature* const* features)
    : write_(write), controller_(controller), uris_(map) {
  LV2_Log_Log* log = nullptr;
  Window parent = 0;
  for (const LV2_Feature* const* f = features; f && *f; ++f) {
    const char* uri = (*f)->URI;
    if (!std::strcmp(uri, LV2_LOG__log)) log = static_cast<LV2_Log_Log*>((*f)->data);
    if (!std::strcmp(uri, LV2_UI__parent))
      parent = Window(reinterpret_cast<std::uintptr_t>((*f)->data));
    if (!std::strcmp(uri, LV2_UI__resize)) resize_ = static_cast<const LV2UI_Resize*>((*f)->data);
    if (!std::strcmp(uri, LV2_UI__touch)) touch_ = static_cast<const LV2UI_Touch*>((*f)->data);
  }
  lv2_log_logger_init(&logger_, map, log);
  lv2_atom_forge_init(&forge_, map);
  if (parent) MakeContainer(parent);
  if (container_ && resize_) resize_->ui_resize(resize_->handle, kPanelWidth, kPanelHeight);
  Start(bundlePath);

  // The plugin answers with its kick, for the editor.
  WriteObject(uris_.patchGet, uris_.nodes);
}

// The editor ends before its container goes: its window is not taken from
// under it.
Ui::~Ui() {
  link_.reset();  // the editor ends when its link does
  EndEditor();
  ReleaseTouches();
  if (display_) {
    if (container_) {
      XErrorTrap trap(display_);
      XDestroyWindow(display_, container_);
    }
    XCloseDisplay(display_);
  }
}

void Ui::MakeContainer(Window parent) {
  display_ = XOpenDisplay(nullptr);
  if (!display_) {
    lv2_log_error(&logger_, "thudly: the editor has no window: cannot open the display %s\n",
                  XDisplayName(nullptr));
    return;
  }
  XErrorTrap trap(display_);
  container_ = XCreateSimpleWindow(display_, parent, 0, 0, kPanelWidth, kPanelHeight, 0, 0,
                                   BlackPixel(display_, DefaultScreen(display_)));
  XSelectInput(display_, container_, StructureNotifyMask | ExposureMask | FocusChangeMask);
  XMapWindow(display_, container_);
  if (trap.Failed()) {
    lv2_log_error(&logger_, "thudly: the editor has no window: the host's window 0x%lx is gone\n",
                  parent);
    container_ = 0;
    return;
  }
  xembed_ = XInternAtom(display_, "_XEMBED", False);
  width_ = kPanelWidth;
  height_ = kPanelHeight;
}

// Says why the editor could not start: in the host's log, and in the
// container, where the user looks for the editor.
void Ui::Fail(const std::string& why) {
  lv2_log_error(&logger_, "thudly: the editor could not start: %s\n", why.c_str());
  failure_ = "The editor could not start: " + why;
  if (container_) XClearArea(display_, container_, 0, 0, 0, 0, True);  // an Expose to draw it
}

// The reason of the failure, in lines that fit the container.
void Ui::DrawFailure() {
  XFontStruct* font =
      XQueryFont(display_, XGContextFromGC(DefaultGC(display_, DefaultScreen(display_))));
  const int lineHeight = font ? font->ascent + font->descent + 2 : 15;
  const int charWidth = font && font->max_bounds.width > 0 ? font->max_bounds.width : 8;
  if (font) XFreeFontInfo(nullptr, font, 1);
  const std::size_t perLine = std::size_t(std::max(1, (width_ - 24) / charWidth));
  GC gc = XCreateGC(display_, container_, 0, nullptr);
  XSetForeground(display_, gc, WhitePixel(display_, DefaultScreen(display_)));
  int y = 12 + lineHeight;
  for (std::size_t at = 0; at < failure_.size() && y < height_; at += perLine, y += lineHeight)
    XDrawString(display_, container_, gc, 12, y, failure_.data() + at,
                int(std::min(perLine, failure_.size() - at)));
  XFreeGC(display_, gc);
}

void Ui::Start(const std::string& bundlePath) {
  std::string file = bundlePath;
  if (!file.empty() && file.back() != '/') file += '/';
  file += kEditorProgramFile;
  std::string why;
  std::string program = ProgramInFile(file, why);
  if (program.empty()) {
    program = ProgramOnPath();
    if (program.empty()) {
      const char* path = std::getenv("PATH");
      Fail("no program to run it (" + why + "; no executable thudly in PATH=" + (path ? path : "") +
           ")");
      return;
    }
    lv2_log_warning(&logger_, "thudly: %s; running the editor with %s\n", why.c_str(),
                    program.c_str());
  }
  Spawn(program);
}

void Ui::Spawn(const std::string& program) {
  int pair[2];
  if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0) {
    Fail(std::string("socketpair: ") + std::strerror(errno));
    return;
  }
  // The editor's end goes to descriptor 3 by dup2, which keeps close-on-exec
  // on a descriptor that already is 3: such an end moves above it first.
  if (pair[1] == kLinkFd) {
    const int moved = fcntl(pair[1], F_DUPFD_CLOEXEC, kLinkFd + 1);
    close(pair[1]);
    pair[1] = moved;
    if (moved < 0) {
      Fail(std::string("fcntl: ") + std::strerror(errno));
      close(pair[0]);
      return;
    }
  }
  const std::string window = std::to_string(container_);
  const std::string fd = std::to_string(kLinkFd);
  char* const argv[] = {const_cast<char*>(program.c_str()), const_cast<char*>("--lv2-editor"),
                        const_cast<char*>(fd.c_str()), const_cast<char*>(window.c_str()), nullptr};
  // The host's environment, on X: Qt's offscreen or Wayland platform could
  // not embed into the container. A host that brings a Qt of its own may
  // point at its plugins, which ours cannot load.
  static constexpr std::string_view kDropped[] = {
      "QT_QPA_PLATFORM=", "QT_PLUGIN_PATH=", "QT_QPA_PLATFORM_PLUGIN_PATH="};
  std::vector<char*> envp;
  for (char** e = environ; e && *e; ++e)
    if (std::none_of(std::begin(kDropped), std::end(kDropped),
                     [&](std::string_view name) { return std::string_view(*e).starts_with(name); }))
      envp.push_back(*e);
  std::string platform = std::string(kDropped[0]) + "xcb";
  envp.push_back(platform.data());
  envp.push_back(nullptr);

  // posix_spawn, not fork: a fork of a large host with locked memory makes
  // every page copy-on-write, and its audio thread would fault on them
  // until the exec. The link alone is passed on, and the host's ignored
  // signals and blocked mask are not.
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, pair[1], kLinkFd);
  posix_spawn_file_actions_addclosefrom_np(&actions, kLinkFd + 1);
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  sigset_t signals;
  sigfillset(&signals);
  posix_spawnattr_setsigdefault(&attributes, &signals);
  sigemptyset(&signals);
  posix_spawnattr_setsigmask(&attributes, &signals);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);
  pid_t pid = 0;
  const int error = posix_spawn(&pid, program.c_str(), &actions, &attributes, argv, envp.data());
  posix_spawnattr_destroy(&attributes);
  posix_spawn_file_actions_destroy(&actions);
  close(pair[1]);
  if (error != 0) {
    Fail(program + ": " + std::strerror(error));
    close(pair[0]);
    return;
  }
  pid_ = pid;
  link_.emplace(pair[0]);
  if (container_) link_->Send(SizeMessage{width_, height_});
}

// Reaps the editor if it has ended. A host that ignores SIGCHLD has the
// kernel reap it: waitpid then finds no child, and the editor is gone too.
void Ui::Reap() {
  if (pid_ <= 0) return;
  int status = 0;
  const pid_t got = waitpid(pid_, &status, WNOHANG);
  if (got == 0 || (got < 0 && errno == EINTR)) return;
  if (got == pid_ && WIFSIGNALED(status) && WTERMSIG(status) != SIGKILL)
    lv2_log_warning(&logger_, "thudly: the editor ended by signal %d\n", WTERMSIG(status));
  pid_ = 0;
}

// Ends the editor for good: a short wait for it to leave on its own (it
// does when its link closes), then SIGKILL. A pid is signalled only while
// waitpid says it is still our unreaped child.
void Ui::EndEditor() {
  const auto end = std::chrono::steady_clock::now() + kEndWait;
  while (pid_ > 0 && std::chrono::steady_clock::now() < end) {
    Reap();
    if (pid_ > 0) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  if (pid_ <= 0) return;
  kill(pid_, SIGKILL);
  while (waitpid(pid_, nullptr, 0) < 0 && errno == EINTR) {
  }
  pid_ = 0;
}

// An editor that ended in a drag would leave the host's automation
// touching its controls.
void Ui::ReleaseTouches() {
  for (std::uint32_t port = 0; port < kPortCount; ++port)
    if (grabbed_[port]) touch_->touch(touch_->handle, port, false);
  grabbed_.reset();
}

void Ui::PortEvent(std::uint32_t port, std::uint32_t size, std::uint32_t format,
                   const void* buffer) {
  if (!buffer) return;
  if (format == 0) {
    float value;
    if (port < kFirstSliderPort || port >= kPortCount || size != sizeof value) return;
    std::memcpy(&value, buffer, sizeof value);
    if (link_ && std::isfinite(value)) link_->Send(PortMessage{port, value});
    return;
  }
  if (format != uris_.eventTransfer || port != kNotifyPort || size < sizeof(LV2_Atom_Object))
    return;
  const auto* object = static_cast<const LV2_Atom_Object*>(buffer);
  if (object->atom.type != uris_.atomObject || object->atom.size > size - sizeof(LV2_Atom) ||
      object->atom.size < sizeof(LV2_Atom_Object_Body))
    return;
  // The plugin's report of the kick; with the control values (after a host's
  // preset or session, of which a host may tell the UI nothing), the kick
  // whole.
  const std::optional<KickReport> report = ReadKickReport(uris_, object);
  if (!report || !link_) return;
  if (report->controls)
    link_->Send(KickMessage{*report->controls, report->nodes});
  else
    link_->Send(NodesMessage{report->nodes});
}

int Ui::Idle() {
  if (link_) {
    link_->Flush();
    received_.clear();
    link_->Receive(received_);
    // A drag sends many node lists: the host hears the last of them alone,
    // where it came, so that a host's small event queue is not flooded.
    std::size_t lastNodes = 0;
    for (std::size_t i = 0; i < received_.size(); ++i)
      if (std::holds_alternative<NodesMessage>(received_[i])) lastNodes = i;
    for (std::size_t i = 0; i < received_.size(); ++i)
      if (!std::holds_alternative<NodesMessage>(received_[i]) || i == lastNodes)
        FromEditor(received_[i]);
  }
  if (display_) XEvents();
  Reap();
  const bool running = link_ && link_->Open() && pid_ > 0;
  if (!running) ReleaseTouches();
  return running ? 0 : 1;
}

// The editor's edits, to the host: control inputs (the host's
// free-wheeling switch is not the editor's), touches, and patch messages.
void Ui::FromEditor(const LinkMessage& message) {
  auto editable = [](std::uint32_t port) {
    return port >= kFirstSliderPort && port < kPortCount && port != PortOf(Toggle::FreeWheeling);
  };
  if (const auto* m = std::get_if<PortMessage>(&message)) {
    if (editable(m->port)) write_(controller_, m->port, sizeof m->value, 0, &m->value);
  } else if (const auto* m = std::get_if<TouchMessage>(&message)) {
    if (editable(m->port) && touch_) {
      touch_->touch(touch_->handle, m->port, m->grabbed);
      grabbed_[m->port] = m->grabbed;
    }
  } else if (const auto* m = std::get_if<NodesMessage>(&message)) {
    WriteObject(uris_.patchSet, uris_.nodes, &m->nodes);
  } else if (const auto* m = std::get_if<SizeMessage>(&message)) {
    EditorSize(m->width, m->height);
  } else if (std::holds_alternative<PlayMessage>(message)) {
    WriteObject(uris_.play);
  }
}

// An object of `otype` to the plugin's events port: with the patch:property
// when one is given, and the nodes as its patch:value when they are.
void Ui::WriteObject(LV2_URID otype, LV2_URID property, const NodeList* value) {
  LV2_Atom_Forge_Frame frame;
  lv2_atom_forge_set_buffer(&forge_, atom_, sizeof atom_);
  const auto* object =
      reinterpret_cast<const LV2_Atom*>(lv2_atom_forge_object(&forge_, &frame, 0, otype));
  if (property) {
    lv2_atom_forge_key(&forge_, uris_.patchProperty);
    lv2_atom_forge_urid(&forge_, property);
  }
  if (value) {
    lv2_atom_forge_key(&forge_, uris_.patchValue);
    ForgeNodeList(&forge_, uris_, *value);
  }
  lv2_atom_forge_pop(&forge_, &frame);
  write_(controller_, kEventsPort, lv2_atom_total_size(object), uris_.eventTransfer, object);
}

// The container's events, without waiting: the host resized it, or the
// editor's window, clicked, asks for the keyboard, or lost it.
void Ui::XEvents() {
  bool focusLeft = false;
  while (XPending(display_) > 0) {
    XEvent event;
    XNextEvent(display_, &event);
    if (event.type == ConfigureNotify && event.xconfigure.window == container_) {
      SendSize(event.xconfigure.width, event.xconfigure.height);
    } else if (event.type == Expose && event.xexpose.window == container_ &&
               event.xexpose.count == 0 && !failure_.empty()) {
      DrawFailure();
    } else if (event.type == DestroyNotify && event.xdestroywindow.window == container_) {
      container_ = 0;  // went with the host's window
    } else if (event.type == ClientMessage && event.xclient.message_type == xembed_ &&
               event.xclient.format == 32 && event.xclient.data.l[1] == kXEmbedRequestFocus) {
      Focus();
    } else if (event.type == FocusOut && event.xfocus.window == container_ &&
               event.xfocus.mode == NotifyNormal &&
               (event.xfocus.detail == NotifyVirtual ||
                event.xfocus.detail == NotifyNonlinearVirtual)) {
      focusLeft = true;  // from the editor's window, the container's child
    }
  }
  if (focusLeft) KeepFocus();
}

// The editor's window is the container's child. Under jalv.gtk3 the keys go
// to the focused X window, so the editor's needs the focus, and XEMBED's
// activation to take it as Qt's embedded windows do.
//
// The editor asks at every click in it. A window manager that focuses a
// window at every click (Openbox) has given the focus to the host's
// top-level by then, and the host's toolkit moves it on to a focus window
// of its own, both with the click's time: the focus is taken at the current
// time, which voids such a change still on its way.
void Ui::Focus() {
  if (!container_) return;
  XErrorTrap trap(display_);
  Window root, parent, *children = nullptr;
  unsigned count = 0;
  if (!XQueryTree(display_, container_, &root, &parent, &children, &count)) return;
  const Window editor = count ? children[count - 1] : 0;
  if (children) XFree(children);
  if (!editor) return;
  XSetInputFocus(display_, editor, RevertToParent, CurrentTime);
  for (const long message : {kXEmbedWindowActivate, kXEmbedFocusIn}) {
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = editor;
    event.xclient.message_type = xembed_;
    event.xclient.format = 32;
    event.xclient.data.l[0] = CurrentTime;
    event.xclient.data.l[1] = message;
    event.xclient.data.l[2] = kXEmbedFocusCurrent;
    XSendEvent(display_, editor, False, NoEventMask, &event);
  }
}

// The focus left the editor. For another window of the host's top-level,
// with the pointer over the editor, it is such a change that came after the
// editor's request, and it comes back. A click on the host's own widgets,
// or on another window, leaves the focus where it went.
void Ui::KeepFocus() {
  if (!container_) return;
  Window focus = 0;
  int revert;
  XGetInputFocus(display_, &focus, &revert);
  if (focus == None || focus == PointerRoot) return;
  {
    XErrorTrap trap(display_);
    Window root, child = 0;
    int rootX, rootY, x, y;
    unsigned buttons;
    if (!XQueryPointer(display_, container_, &root, &child, &rootX, &rootY, &x, &y, &buttons) ||
        child == 0)
      return;
  }
  const Window top = TopLevelOf(container_);
  if (top && TopLevelOf(focus) == top) Focus();
}

// The root's child that holds the window (the host's top-level, or a window
// manager's frame around it), or 0 once it is gone.
Window Ui::TopLevelOf(Window window) {
  XErrorTrap trap(display_);
  for (;;) {
    Window root, parent, *children = nullptr;
    unsigned count = 0;
    if (!XQueryTree(display_, window, &root, &parent, &children, &count)) return 0;
    if (children) XFree(children);
    if (parent == root || parent == 0) return window;
    window = parent;
  }
}

void Ui::SendSize(int width, int height) {
  if (width == width_ && height == height_) return;
  width_ = width;
  height_ = height;
  if (link_) link_->Send(SizeMessage{width, height});
}

bool SizeFits(int width, int height) {
  return width > 0 && height > 0 && width <= 32767 && height <= 32767;
}

// The size the editor's window needs, in device pixels: on a scaled screen
// more than the container's. The container takes it and the host is asked
// for it; the editor, told nothing back, keeps its own size.
void Ui::EditorSize(int width, int height) {
  if (!container_ || !SizeFits(width, height) || (width == width_ && height == height_)) return;
  {
    XErrorTrap trap(display_);
    XResizeWindow(display_, container_, unsigned(width), unsigned(height));
    if (trap.Failed()) return;
  }
  width_ = width;
  height_ = height;
  if (resize_) resize_->ui_resize(resize_->handle, width, height);
}

int Ui::Resize(int width, int height) {
  if (!container_ || !SizeFits(width, height)) return 1;
  {
    XErrorTrap trap(display_);
    XResizeWindow(display_, container_, unsigned(width), unsigned(height));
    if (trap.Failed()) return 1;
  }
  SendSize(width, height);
  return 0;
}

Ui* Self(LV2UI_Handle handle) { return static_cast<Ui*>(handle); }

LV2UI_Handle Instantiate(const LV2UI_Descriptor*, const char* pluginUri, const char* bundlePath,
                         LV2UI_Write_Function write, LV2UI_Controller controller,
                         LV2UI_Widget* widget, const LV2_Feature* const* features) {
  LV2_URID_Map* map = nullptr;
  for (const LV2_Feature* const* f = features; f && *f; ++f)
    if (!std::strcmp((*f)->URI, LV2_URID__map)) map = static_cast<LV2_URID_Map*>((*f)->data);
  if (!map || !write || !pluginUri || kPluginUri != pluginUri) return nullptr;
  Ui* ui = new Ui(bundlePath ? bundlePath : "", write, controller, map, features);
  if (widget) *widget = ui->Widget();
  return ui;
}

const void* ExtensionData(const char* uri) {
  static const LV2UI_Idle_Interface idle = {[](LV2UI_Handle h) { return Self(h)->Idle(); }};
  static const LV2UI_Resize resize = {nullptr, [](LV2UI_Feature_Handle h, int width, int height) {
                                        return Self(h)->Resize(width, height);
                                      }};
  if (!std::strcmp(uri, LV2_UI__idleInterface)) return &idle;
  if (!std::strcmp(uri, LV2_UI__resize)) return &resize;
  return nullptr;
}

const LV2UI_Descriptor kDescriptor = {
    kUiUri.data(),
    Instantiate,
    [](LV2UI_Handle handle) { delete Self(handle); },
    [](LV2UI_Handle handle, std::uint32_t port, std::uint32_t size, std::uint32_t format,
       const void* buffer) { Self(handle)->PortEvent(port, size, format, buffer); },
    ExtensionData,
};

}  // namespace

}  // namespace thudly::lv2

LV2_SYMBOL_EXPORT const LV2UI_Descriptor* lv2ui_descriptor(uint32_t index) {
  return index == 0 ? &thudly::lv2::kDescriptor : nullptr;
}
