// The plugin's UI module, thudly_ui.so from the build's bundle, in the
// tests' Xlib host on a private X server: messages both ways with a
// stand-in editor, hostile events, the editor's start, end and reopening,
// sizes and the keyboard.
#include <dlfcn.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <lv2/atom/util.h>
#include <lv2/patch/patch.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <thread>

#include "core/io/audio_sample.h"
#include "core/match/matcher.h"
#include "core/model/envelope.h"
#include "core/model/panel_size.h"
#include "lv2/interface/ports.h"
#include "tests/plugin/ui_host.h"

// Xlib last: its macros (None, Bool, Status) would rename the names above.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace thudly::lv2 {
namespace {

namespace fs = std::filesystem;

class XServerEnvironment : public testing::Environment {
  void SetUp() override { ASSERT_TRUE(server_.Start()) << "Xvfb did not start"; }
  void TearDown() override { server_.Stop(); }
  XServer server_;
};
const auto* const kXServer = testing::AddGlobalTestEnvironment(new XServerEnvironment);

// "Z" for a zombie, "" for a process that is gone.
std::string ProcessState(pid_t pid) {
  const std::string stat = ReadFile("/proc/" + std::to_string(pid) + "/stat");
  const std::size_t paren = stat.rfind(')');
  return paren == std::string::npos ? "" : stat.substr(paren + 2, 1);
}

class UiTest : public testing::Test, public UiHost {
 protected:
  // How many pixels of a window are not black: text drawn on it.
  int LitPixels(Window window) {
    XWindowAttributes a;
    if (!XGetWindowAttributes(x_, window, &a) || a.map_state != IsViewable) return 0;
    XImage* image =
        XGetImage(x_, window, 0, 0, unsigned(a.width), unsigned(a.height), AllPlanes, ZPixmap);
    if (!image) return 0;
    int lit = 0;
    for (int y = 0; y < a.height; ++y)
      for (int x = 0; x < a.width; ++x) lit += XGetPixel(image, x, y) != 0;
    XDestroyImage(image);
    return lit;
  }

  void SetUp() override { ASSERT_NE(UiDescriptor(), nullptr) << dlerror(); }

  // The real editor's shown window among the children of `under`, or 0.
  Window RealEditorIn(Window under) {
    Window root, parent, *children = nullptr, found = 0;
    unsigned count = 0;
    if (!XQueryTree(x_, under, &root, &parent, &children, &count)) return found;
    for (unsigned i = 0; i < count && !found; ++i) {
      XClassHint hint{};
      XWindowAttributes attributes;
      if (XGetClassHint(x_, children[i], &hint) && std::string(hint.res_name) == "thudly" &&
          XGetWindowAttributes(x_, children[i], &attributes) && attributes.map_state == IsViewable)
        found = children[i];
      if (hint.res_name) XFree(hint.res_name);
      if (hint.res_class) XFree(hint.res_class);
    }
    if (children) XFree(children);
    return found;
  }

  // The window with the keyboard.
  Window Focus() {
    Window focus;
    int revert;
    XGetInputFocus(x_, &focus, &revert);
    return focus;
  }

  // A recorded atom write to the events port: its object type, its
  // patch:property and the ints of its vector value.
  struct Decoded {
    LV2_URID otype = 0, property = 0;
    std::vector<std::int32_t> ints;
  };
  Decoded Decode(const Write& w) {
    Decoded d;
    const auto* object = reinterpret_cast<const LV2_Atom_Object*>(w.bytes.data());
    EXPECT_EQ(w.port, kEventsPort);
    EXPECT_EQ(w.format, Map(LV2_ATOM__eventTransfer));
    EXPECT_EQ(object->atom.type, Map(LV2_ATOM__Object));
    EXPECT_EQ(lv2_atom_total_size(&object->atom), w.bytes.size());
    d.otype = object->body.otype;
    const LV2_Atom* property = nullptr;
    const LV2_Atom* value = nullptr;
    lv2_atom_object_get(object, Map(LV2_PATCH__property), &property, Map(LV2_PATCH__value), &value,
                        0);
    if (property) d.property = reinterpret_cast<const LV2_Atom_URID*>(property)->body;
    if (value && value->type == Map(LV2_ATOM__Vector)) {
      const auto* v = reinterpret_cast<const LV2_Atom_Vector*>(value);
      EXPECT_EQ(v->body.child_type, Map(LV2_ATOM__Int));
      const auto* ints = reinterpret_cast<const std::int32_t*>(v + 1);
      d.ints.assign(ints, ints + (value->size - sizeof v->body) / 4);
    }
    return d;
  }
};

// The module links no toolkit: the host's own (GTK 2, GTK 3, Qt) would meet
// a second one in its process.
TEST(UiModule, LinksXlibAloneAndExportsOnlyItsDescriptor) {
  auto run = [](const std::string& command) {
    std::string out;
    FILE* pipe = popen(command.c_str(), "r");
    char line[512];
    while (pipe && fgets(line, sizeof line, pipe)) out += line;
    if (pipe) pclose(pipe);
    return out;
  };
  const std::string needed =
      run("readelf -d " THUDLY_UI_MODULE " | sed -n 's/.*(NEEDED).*\\[\\(.*\\)\\]/\\1/p'");
  ASSERT_NE(needed.find("libX11.so"), std::string::npos) << needed;
  std::istringstream lines(needed);
  for (std::string lib; std::getline(lines, lib);) {
    for (const char* toolkit : {"Qt", "gtk", "gdk", "glib", "gobject", "xcb"})
      EXPECT_EQ(lib.find(toolkit), std::string::npos) << lib;
  }
  // Defined symbols, less the linker's marks of the sections' ends.
  EXPECT_EQ(run("nm -D --defined-only " THUDLY_UI_MODULE
                " | awk '$3 !~ /^(_edata|_end|__bss_start)$/ {print $3}'"),
            "lv2ui_descriptor\n");
}

TEST_F(UiTest, MessagesGoBothWays) {
  Open();
  // At once: a patch:Get of the node list, and the container's size.
  ASSERT_EQ(writes_.size(), 1u);
  const Decoded get = Decode(writes_[0]);
  EXPECT_EQ(get.otype, Map(LV2_PATCH__Get));
  EXPECT_EQ(get.property, Map(kNodesUri.data()));
  EXPECT_EQ(sizesAsked_, (std::vector<std::pair<int, int>>{{kPanelWidth, kPanelHeight}}));
  writes_.clear();

  // The plugin's reports: of the nodes alone, and of the kick with every
  // control input's value (after a host's preset), whole.
  const std::uint32_t slider = PortOf(Control(0)), last = kPortCount - 1;
  std::vector<float> controls;
  std::string values;
  for (std::uint32_t i = 0; i < kControlPortCount; ++i) {
    controls.push_back(float(i) + 0.5f);
    values += " " + std::to_string(i) + ".5";
  }
  PortEvent(slider, Float(65.5f), 0);
  PortEvent(last, Float(1), 0);
  PortEvent(kNotifyPort, Forge(NodesReport({0, 0, 120, 40, 372, 184})),
            Map(LV2_ATOM__eventTransfer));
  PortEvent(kNotifyPort, Forge(NodesReport({0, 0, 372, 0}, controls)),
            Map(LV2_ATOM__eventTransfer));
  ASSERT_TRUE(UntilLogged("got kick" + values + " nodes 0 0 372 0")) << StubLog();
  EXPECT_TRUE(
      Logged("got size 561 559") && Logged("got port " + std::to_string(slider) + " 65.5") &&
      Logged("got port " + std::to_string(last) + " 1") && Logged("got nodes 0 0 120 40 372 184"))
      << StubLog();

  // The editor's edits, all taken by one idle; ports that are not its to
  // set are left out, and of the node lists of a drag only the last goes on,
  // in its place.
  const std::string freewheel = std::to_string(PortOf(Toggle::FreeWheeling));
  for (const std::string& c : std::vector<std::string>{
           "nodes 9 9", "port " + std::to_string(slider) + " 1.5", "port " + freewheel + " 1",
           "port 0 1", "port 2 1", "touch " + std::to_string(slider) + " 1",
           "touch " + freewheel + " 1", "nodes", "nodes 1 2 3 4", "play"})
    Command(c);
  for (int i = 0; i < 5000 && !Logged("did play"); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  Idle();
  ASSERT_EQ(writes_.size(), 3u) << StubLog();
  EXPECT_EQ(writes_[0].port, slider);
  EXPECT_EQ(writes_[0].format, 0u);
  EXPECT_EQ(writes_[0].bytes, Float(1.5f));
  const Decoded nodes = Decode(writes_[1]), play = Decode(writes_[2]);
  EXPECT_EQ(nodes.otype, Map(LV2_PATCH__Set));
  EXPECT_EQ(nodes.property, Map(kNodesUri.data()));
  EXPECT_EQ(nodes.ints, (std::vector<std::int32_t>{1, 2, 3, 4}));
  EXPECT_EQ(play.otype, Map(kPlayUri.data()));
  EXPECT_EQ(play.property, 0u);
  EXPECT_EQ(writes_[2].bytes.size(), sizeof(LV2_Atom_Object));
  EXPECT_EQ(touches_, (std::vector<std::pair<std::uint32_t, bool>>{{slider, true}}));

  // A node list alone, empty.
  Command("nodes");
  ASSERT_TRUE(Until([&] { return writes_.size() == 4; })) << StubLog();
  const Decoded empty = Decode(writes_[3]);
  EXPECT_EQ(empty.property, Map(kNodesUri.data()));
  EXPECT_TRUE(empty.ints.empty());
}

// What the host hands port_event is read within the size it gives: each
// buffer here is exactly that size, so a read beyond it shows under
// AddressSanitizer. Only the node lists arrive, two of them shortened, and
// two whose control values are not whole come as nodes alone.
TEST_F(UiTest, HostileEventsAreRefused) {
  Open();
  const LV2_URID transfer = Map(LV2_ATOM__eventTransfer);
  auto spoiled = [&](std::vector<std::int32_t> ints, const std::function<void(Bytes&)>& spoil) {
    Bytes b = Forge(NodesReport(std::move(ints)));
    spoil(b);
    return b;
  };
  auto at = [](Bytes& b, std::size_t offset, std::uint32_t value) {
    std::memcpy(b.data() + offset, &value, 4);
  };
  Report notPut = NodesReport({1, 1}), otherKey = NodesReport({1, 1}),
         notBody = NodesReport({1, 1}), floats = NodesReport({1, 1}),
         wide = NodesReport({1, 1, 2, 2}), notVector = NodesReport({1, 1});
  notPut.otype = Map(LV2_PATCH__Set);
  otherKey.nodesKey = Map(kPresetFileUri.data());
  notBody.bodyKey = Map(LV2_PATCH__value);
  floats.childType = Map(LV2_ATOM__Float);
  wide.childSize = 8;
  notVector.vectorType = Map(LV2_ATOM__Tuple);
  std::vector<std::int32_t> many;
  for (int i = 0; i < 2 * kMaxNodes + 4; ++i) many.push_back(i);
  const struct {
    const char* what;
    std::uint32_t port, format;
    Bytes buffer;
  } cases[] = {
      {"a header cut short", kNotifyPort, transfer, Bytes(4)},
      {"an object cut short", kNotifyPort, transfer,
       spoiled({1, 1}, [](Bytes& b) { b.resize(20); })},
      {"a size beyond the buffer", kNotifyPort, transfer,
       spoiled({1, 1}, [&](Bytes& b) { at(b, 0, 0xFFFFFFF0); })},
      {"a size one beyond", kNotifyPort, transfer,
       spoiled({1, 1}, [&](Bytes& b) { at(b, 0, std::uint32_t(b.size() - 7)); })},
      {"a body beyond the object", kNotifyPort, transfer,
       spoiled({1, 1}, [&](Bytes& b) { at(b, kBodySizeAt, 0x7FFFFFFF); })},
      {"a body that is not an object", kNotifyPort, transfer,
       spoiled({1, 1}, [&](Bytes& b) { at(b, kBodySizeAt + 4, Map(LV2_ATOM__Tuple)); })},
      {"a value beyond the body", kNotifyPort, transfer,
       spoiled({1, 1}, [&](Bytes& b) { at(b, kValueSizeAt, 0x7FFFFFFF); })},
      {"a vector too short for its body", kNotifyPort, transfer,
       spoiled({}, [&](Bytes& b) { at(b, kValueSizeAt, 4); })},
      {"a child size of a wrong type", kNotifyPort, transfer,
       spoiled({1, 1}, [&](Bytes& b) { at(b, kChildSizeAt, 2); })},
      {"not an object", kNotifyPort, transfer,
       spoiled({1, 1}, [&](Bytes& b) { at(b, 4, Map(LV2_ATOM__Tuple)); })},
      {"a patch:Set", kNotifyPort, transfer, Forge(notPut)},
      {"another property", kNotifyPort, transfer, Forge(otherKey)},
      {"no body", kNotifyPort, transfer, Forge(notBody)},
      {"floats", kNotifyPort, transfer, Forge(floats)},
      {"wide ints", kNotifyPort, transfer, Forge(wide)},
      {"not a vector", kNotifyPort, transfer, Forge(notVector)},
      {"on the events port", kEventsPort, transfer, Forge(NodesReport({1, 1}))},
      {"another format", kNotifyPort, Map(LV2_ATOM__Object), Forge(NodesReport({1, 1}))},
      {"a control value of 8 bytes", kFirstSliderPort, 0, Bytes(8)},
      {"a control value of 2 bytes", kFirstSliderPort, 0, Bytes(2)},
      {"a port past the last", kPortCount, 0, Float(1)},
      {"a NaN", kFirstSliderPort, 0, Float(std::nanf(""))},
      {"an odd count: the whole pairs", kNotifyPort, transfer, Forge(NodesReport({5, 6, 7}))},
      {"too many nodes: the first ones", kNotifyPort, transfer, Forge(NodesReport(many))},
      {"a control value short: the nodes", kNotifyPort, transfer,
       Forge(NodesReport({3, 4}, std::vector<float>(kControlPortCount - 1, 1)))},
      {"a NaN among the control values: the nodes", kNotifyPort, transfer,
       Forge(NodesReport({3, 5}, std::vector<float>(kControlPortCount, std::nanf(""))))},
  };
  for (const auto& c : cases) PortEvent(c.port, c.buffer, c.format);
  PortEvent(kNotifyPort, Forge(NodesReport({8, 9})), transfer);
  ASSERT_TRUE(UntilLogged("got nodes 8 9")) << StubLog();
  std::ostringstream first;
  for (int i = 0; i < 2 * kMaxNodes; ++i) first << ' ' << i;
  std::string got;
  std::istringstream lines(StubLog());
  for (std::string line; std::getline(lines, line);)
    if (line.rfind("got ", 0) == 0 && line.rfind("got size", 0) != 0) got += line + "\n";
  EXPECT_EQ(got, "got nodes 5 6\ngot nodes" + first.str() +
                     "\ngot nodes 3 4\ngot nodes 3 5\ngot nodes 8 9\n");
}

// The editor gets the link as descriptor 3 and no other of the host's,
// neither the host's blocked nor its ignored signals, and runs on X
// whatever platform the host's Qt was told, without the plugin paths of a
// host's own Qt; without a parent it opens a window of its own (WINDOW 0).
TEST_F(UiTest, TheEditorGetsTheLinkAloneAndRunsOnX) {
  const char* const kQtNames[] = {"QT_QPA_PLATFORM", "QT_PLUGIN_PATH",
                                  "QT_QPA_PLATFORM_PLUGIN_PATH"};
  for (const char* name : kQtNames) setenv(name, "/opt/host/qt5/plugins", 1);
  setenv("QT_QPA_PLATFORM", "offscreen", 1);
  const int stray = open("/dev/null", O_RDONLY);  // a host's descriptor without close-on-exec
  sigset_t blocked, previousMask;
  sigemptyset(&blocked);
  sigaddset(&blocked, SIGUSR1);
  sigprocmask(SIG_BLOCK, &blocked, &previousMask);
  const auto previousUsr2 = signal(SIGUSR2, SIG_IGN);
  for (const bool withParent : {true, false}) {
    SCOPED_TRACE(withParent);
    sizesAsked_.clear();
    Open(withParent);
    ASSERT_TRUE(UntilLogged("fds 0 1 2 3")) << StubLog();
    ASSERT_TRUE(UntilLogged("env QT_QPA_PLATFORM_PLUGIN_PATH (none)")) << StubLog();
    EXPECT_TRUE(Logged("signals blocked ignored")) << StubLog();
    const std::string window = withParent ? std::to_string(Container()) : "0";
    EXPECT_TRUE(Logged("argv --lv2-editor 3 " + window)) << StubLog();
    EXPECT_TRUE(Logged("env QT_QPA_PLATFORM xcb") && Logged("env QT_PLUGIN_PATH (none)") &&
                Logged("env QT_QPA_PLATFORM_PLUGIN_PATH (none)"))
        << StubLog();
    EXPECT_EQ(withParent, Container() != 0);
    EXPECT_EQ(sizesAsked_.size(), withParent ? 1u : 0u);
    if (withParent) {
      Window root, parent, *children;
      unsigned count;
      ASSERT_TRUE(XQueryTree(x_, Container(), &root, &parent, &children, &count));
      if (children) XFree(children);
      EXPECT_EQ(parent, parent_);
    }
    EXPECT_EQ(Idle(), 0);
    Close();
  }
  close(stray);
  signal(SIGUSR2, previousUsr2);
  sigprocmask(SIG_SETMASK, &previousMask, nullptr);
  for (const char* name : kQtNames) unsetenv(name);

  // A host whose lowest free descriptors are 0 and 3: the socket pair is
  // made there, the editor's end as descriptor 3 already.
  const int saved0 = dup(0), saved3 = fcntl(3, F_DUPFD_CLOEXEC, 10);
  close(0);
  close(3);
  Open(false);
  if (saved3 >= 0) dup2(saved3, 3), close(saved3);
  EXPECT_TRUE(UntilLogged("fds 1 2 3")) << StubLog();
  PortEvent(kFirstSliderPort, Float(2), 0);
  EXPECT_TRUE(UntilLogged("got port " + std::to_string(kFirstSliderPort) + " 2")) << StubLog();
  EXPECT_EQ(Idle(), 0);
  Close();
  dup2(saved0, 0);
  close(saved0);
}

// However the editor ends, idle says so (the host may open the UI again),
// the host lives on, no zombie is left, and a control the editor held in a
// drag is let go; the UI opens again with a new editor.
TEST_F(UiTest, AnEditorThatEndsEndsTheUiAndOpensAgain) {
  const std::uint32_t slider = PortOf(Control(0));
  const std::vector<std::pair<std::uint32_t, bool>> grabbed = {{slider, true}},
                                                    released = {{slider, true}, {slider, false}};
  for (const char* how : {"killed", "crash", "close"}) {
    SCOPED_TRACE(how);
    Open();
    const pid_t pid = StubPid();
    ASSERT_GT(pid, 0) << StubLog();
    touches_.clear();
    Command("touch " + std::to_string(slider) + " 1");
    ASSERT_TRUE(Until([&] { return touches_ == grabbed; }));
    EXPECT_EQ(Idle(), 0);
    if (std::string(how) == "killed") {
      kill(pid, SIGKILL);
    } else {
      Command(how);
    }
    if (std::string(how) != "close") {
      for (int i = 0; i < 1000 && ProcessState(pid) != "Z"; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
      ASSERT_EQ(ProcessState(pid), "Z");
      PortEvent(kFirstSliderPort, Float(1), 0);  // into a closed socket: no SIGPIPE
      EXPECT_EQ(Idle(), 1);
      EXPECT_EQ(ProcessState(pid), "") << "a zombie";
    } else {
      ASSERT_TRUE(Until([&] { return Idle() == 1; }));
      EXPECT_EQ(ProcessState(pid), "S") << "the editor still runs";
    }
    EXPECT_EQ(Idle(), 1);
    EXPECT_EQ(touches_, released);
    Close();
    EXPECT_EQ(touches_, released);
    EXPECT_EQ(ProcessState(pid), "");

    Open();
    const pid_t again = StubPid();
    EXPECT_GT(again, 0);
    EXPECT_NE(again, pid);
    EXPECT_EQ(Idle(), 0);
    Close();
  }
}

// Cleanup ends a live editor before its container: it leaves on its link's
// end, or is killed after a short wait; either way it is reaped, its window
// is not destroyed under it, and what it held in a drag is let go. A host that ignores SIGCHLD has
// the kernel reap it, and nothing waits or kills by mistake.
TEST_F(UiTest, CleanupEndsALiveEditor) {
  const std::uint32_t held = PortOf(Control(1));
  for (const bool ignoreChildren : {false, true}) {
    for (const bool stubborn : {false, true}) {
      SCOPED_TRACE(std::to_string(ignoreChildren) + " " + std::to_string(stubborn));
      const auto previous = signal(SIGCHLD, ignoreChildren ? SIG_IGN : SIG_DFL);
      Open();
      const pid_t pid = StubPid();
      ASSERT_GT(pid, 0);
      touches_.clear();
      Command("window");
      Command("touch " + std::to_string(held) + " 1");
      ASSERT_TRUE(Until([&] { return !touches_.empty(); }));
      if (stubborn) {
        Command("stubborn");
        ASSERT_TRUE(UntilLogged("did stubborn"));
      }
      const auto start = std::chrono::steady_clock::now();
      Close();
      const double seconds =
          std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
      EXPECT_LT(seconds, stubborn ? 1.5 : 0.4);
      EXPECT_EQ(Logged("eof"), !stubborn) << StubLog();
      EXPECT_TRUE(Logged("did window") && !Logged("destroyed")) << StubLog();
      EXPECT_EQ(touches_,
                (std::vector<std::pair<std::uint32_t, bool>>{{held, true}, {held, false}}));
      EXPECT_EQ(ProcessState(pid), "");
      signal(SIGCHLD, previous);
    }
  }
  // Ignoring SIGCHLD, an editor that dies is found gone too.
  signal(SIGCHLD, SIG_IGN);
  Open();
  const pid_t pid = StubPid();
  kill(pid, SIGKILL);
  EXPECT_TRUE(Until([&] { return Idle() == 1; }));
  Close();
  signal(SIGCHLD, SIG_DFL);
}

// Without a program to run, the UI says where it looked and ends at once;
// `thudly` on PATH stands in for an unusable editor-program.
TEST_F(UiTest, WithoutAProgramTheUiSaysWhyAndEnds) {
  const fs::path onPath = bundle_ / "bin";
  fs::create_directory(onPath);
  fs::create_symlink(THUDLY_STUB_EDITOR, onPath / "thudly");
  const std::string garbage = (bundle_ / "garbage").string();
  std::ofstream(garbage) << "not a program";
  fs::permissions(garbage, fs::perms::owner_all);
  const struct {
    const char* what;
    std::function<void()> make;
    const char* why;
  } cases[] = {
      {"no file", [&] { fs::remove(bundle_ / "editor-program"); }, "No such file"},
      {"a relative path", [&] { SetProgram("bin/thudly\n"); }, "not an absolute path"},
      {"a folder",
       [&] {
         fs::remove(bundle_ / "editor-program");
         fs::create_directory(bundle_ / "editor-program");
       },
       "not a regular file"},
      {"a huge file", [&] { SetProgram("/" + std::string(kMaxPath + 10, 'a')); },
       "not a regular file"},
      {"no executable", [&] { SetProgram("/etc/passwd\n"); }, "is not an executable"},
      {"a NUL", [&] { SetProgram(THUDLY_STUB_EDITOR + std::string(1, '\0') + "x"); },
       "not an absolute path"},
  };
  const std::string path = getenv("PATH");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    c.make();
    logText_.clear();
    setenv("PATH", "/nonexistent", 1);
    Open();
    EXPECT_EQ(Idle(), 1);
    EXPECT_NE(logText_.find("the editor could not start"), std::string::npos) << logText_;
    EXPECT_NE(logText_.find(c.why), std::string::npos) << logText_;
    EXPECT_NE(logText_.find("PATH=/nonexistent"), std::string::npos) << logText_;
    // The container, where the user looks for the editor, says it too.
    EXPECT_TRUE(Until([&] { return LitPixels(Container()) > 100; }));
    Close();

    logText_.clear();
    setenv("PATH", ("relative:" + onPath.string()).c_str(), 1);
    Open();
    EXPECT_TRUE(UntilLogged("fds 0 1 2 3")) << logText_;
    EXPECT_NE(logText_.find((onPath / "thudly").string()), std::string::npos) << logText_;
    EXPECT_EQ(Idle(), 0);
    Close();
  }
  setenv("PATH", path.c_str(), 1);

  // A file that does not run: the spawn says so at once.
  logText_.clear();
  SetProgram(garbage + "\n");
  Open();
  EXPECT_NE(logText_.find("the editor could not start: " + garbage + ": " + strerror(ENOEXEC)),
            std::string::npos)
      << logText_;
  EXPECT_EQ(Idle(), 1);
}

// The host resizes the container, through the resize interface or as an X
// window; the editor hears each new size once. The editor asks for the size
// its window needs (on a scaled screen): the container takes it, the host
// is asked for it, and the editor is told nothing back.
TEST_F(UiTest, TheContainersSizeReachesTheEditor) {
  Open();
  auto size = [&] {
    Window root;
    int x, y;
    unsigned w, h, border, depth;
    XGetGeometry(x_, Container(), &root, &x, &y, &w, &h, &border, &depth);
    return std::to_string(w) + " " + std::to_string(h);
  };
  EXPECT_EQ(size(), "561 559");
  const auto* resize =
      static_cast<const LV2UI_Resize*>(UiDescriptor()->extension_data(LV2_UI__resize));
  ASSERT_NE(resize, nullptr);
  EXPECT_EQ(resize->ui_resize(handle_, 700, 600), 0);
  EXPECT_NE(resize->ui_resize(handle_, 0, 600), 0);
  EXPECT_EQ(size(), "700 600");
  ASSERT_TRUE(UntilLogged("got size 700 600")) << StubLog();
  XResizeWindow(x_, Container(), 640, 480);
  XSync(x_, False);
  ASSERT_TRUE(UntilLogged("got size 640 480")) << StubLog();
  const std::string log = StubLog();
  EXPECT_EQ(log.find("got size 700 600"), log.rfind("got size 700 600")) << log;

  sizesAsked_.clear();
  for (const char* c : {"size 0 500", "size 640 480", "size 842 839"}) Command(c);
  ASSERT_TRUE(Until([&] { return size() == "842 839"; })) << StubLog();
  PortEvent(kFirstSliderPort, Float(3), 0);  // after any size sent back
  ASSERT_TRUE(UntilLogged("got port " + std::to_string(kFirstSliderPort) + " 3")) << StubLog();
  EXPECT_EQ(sizesAsked_, (std::vector<std::pair<int, int>>{{842, 839}}));
  EXPECT_FALSE(Logged("got size 842 839")) << StubLog();
}

// A click in the editor's window asks its container for the keyboard
// (XEMBED, as Qt's embedded windows do): it gets the focus and is told so.
TEST_F(UiTest, TheEditorsWindowGetsTheKeyboard) {
  Open();
  Command("window");
  ASSERT_TRUE(UntilLogged("did window")) << StubLog();
  const std::string log = StubLog();
  const Window editor = std::strtoul(log.c_str() + log.find("window ") + 7, nullptr, 10);
  Command("askfocus");
  ASSERT_TRUE(UntilLogged("xembed 4")) << StubLog();
  EXPECT_TRUE(Logged("xembed 1")) << StubLog();
  EXPECT_EQ(Focus(), editor);
  EXPECT_EQ(Idle(), 0);
}

// A window manager that focuses a window at every click in it (Openbox)
// gives the focus to the host's window at a click in the editor, and the
// host's toolkit moves it to a focus window of its own, both with the
// click's time and either before or after the UI hears the editor's
// request: neither takes the keyboard from the editor. The host's own
// widgets, clicked, or another window keep the focus they get.
TEST_F(UiTest, AClickInTheEditorKeepsTheKeyboardThere) {
  Open();
  Command("window");
  ASSERT_TRUE(UntilLogged("did window")) << StubLog();
  const std::string log = StubLog();
  const Window editor = std::strtoul(log.c_str() + log.find("window ") + 7, nullptr, 10);
  const Window root = DefaultRootWindow(x_);
  auto pointerAt = [&](Window w, int x, int y) {
    XWarpPointer(x_, 0, w, 0, 0, 0, 0, x, y);
    XSync(x_, False);
  };
  auto idleAWhile = [&] {
    for (int i = 0; i < 10; ++i, std::this_thread::sleep_for(std::chrono::milliseconds(10))) Idle();
  };
  // The server's time now, as a property change's notice tells it.
  auto serverTime = [&] {
    XSelectInput(x_, parent_, PropertyChangeMask);
    XChangeProperty(x_, parent_, XInternAtom(x_, "THUDLY_TEST_TIME", False), XA_STRING, 8,
                    PropModeReplace, nullptr, 0);
    XEvent event;
    XWindowEvent(x_, parent_, PropertyChangeMask, &event);
    XSelectInput(x_, parent_, NoEventMask);
    return event.xproperty.time;
  };

  // The request carries the click's time; the toolkit's change of that
  // time, handled after it, is void.
  pointerAt(root, 1000, 740);  // off the host's window
  const Time click = serverTime();
  std::this_thread::sleep_for(std::chrono::milliseconds(5));
  Command("askfocus " + std::to_string(click));
  ASSERT_TRUE(Until([&] { return Focus() == editor; })) << StubLog();
  XSetInputFocus(x_, parent_, RevertToParent, click);
  XSync(x_, False);
  idleAWhile();
  EXPECT_EQ(Focus(), editor);

  // Changes after the request: the keyboard comes back from the host's own
  // window alone, and only with the pointer over the editor.
  const Window other = XCreateSimpleWindow(x_, root, 850, 0, 100, 100, 0, 0, 0);
  XMapWindow(x_, other);
  const struct {
    const char* what;
    Window to, pointerIn;
    int x, y;
    bool back;
  } cases[] = {
      {"the host's window, the pointer over the editor", parent_, editor, 50, 50, true},
      {"the host's window, the pointer over its own widgets", parent_, parent_, 700, 650, false},
      {"another window, the pointer over the editor", other, editor, 50, 50, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // No focus until the request is heard; sent before the request, or the
    // UI's answer could reach the server first and be undone.
    XSetInputFocus(x_, None, RevertToNone, CurrentTime);
    XSync(x_, False);
    Command("askfocus");
    ASSERT_TRUE(Until([&] { return Focus() == editor; })) << StubLog();
    pointerAt(c.pointerIn, c.x, c.y);
    XSetInputFocus(x_, c.to, RevertToParent, CurrentTime);
    XSync(x_, False);
    if (c.back) {
      EXPECT_TRUE(Until([&] { return Focus() == editor; }));
    } else {
      idleAWhile();
      EXPECT_EQ(Focus(), c.to);
    }
  }
  XDestroyWindow(x_, other);
  EXPECT_EQ(Idle(), 0);
}

// The real editor, `thudly --lv2-editor`: inside the container the host
// gave; without one, a window of its own. Cleanup ends it.
TEST_F(UiTest, TheRealEditorEmbedsOrOpensAWindowOfItsOwn) {
  if (!fs::exists(THUDLY_PROGRAM)) GTEST_SKIP() << "the program is not built in this tree";
  SetProgram(THUDLY_PROGRAM "\n");
  auto editorIn = [&](Window under) { return RealEditorIn(under); };
  for (const bool withParent : {true, false}) {
    SCOPED_TRACE(withParent ? "in the container" : "a window of its own");
    Open(withParent);
    const Window under = withParent ? Container() : DefaultRootWindow(x_);
    ASSERT_TRUE(Until([&] { return editorIn(under) != 0; }));
    EXPECT_EQ(Idle(), 0);
    Close();
    // Closed, the UI is not idled: the window's end is waited for here.
    for (int i = 0; i < 500 && !withParent && editorIn(under) != 0; ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    if (!withParent) {
      EXPECT_EQ(editorIn(under), Window(0));
    }
  }

  // On a screen scaled by 2 the editor needs twice the pixels: the
  // container grows to them, and the host is asked for them.
  setenv("QT_SCALE_FACTOR", "2", 1);
  Open();
  unsetenv("QT_SCALE_FACTOR");
  auto containerSize = [&] {
    Window root;
    int x, y;
    unsigned w, h, border, depth;
    XGetGeometry(x_, Container(), &root, &x, &y, &w, &h, &border, &depth);
    return std::pair{int(w), int(h)};
  };
  const std::pair twice{2 * kPanelWidth, 2 * kPanelHeight};
  EXPECT_TRUE(Until([&] { return containerSize() == twice; }));
  EXPECT_EQ(sizesAsked_.back(), twice);
  Close();
}

// The real editor asks for the keyboard at every click in it, also while
// it believes it has it (told so by XEMBED, or before Qt hears that the
// focus went): a window manager that focuses the host's window at each
// click (Openbox) has just taken it away.
TEST_F(UiTest, TheRealEditorAsksForTheKeyboardAtEveryClick) {
  if (!fs::exists(THUDLY_PROGRAM)) GTEST_SKIP() << "the program is not built in this tree";
  SetProgram(THUDLY_PROGRAM "\n");
  Open();
  Window editor = 0;
  ASSERT_TRUE(Until([&] { return (editor = RealEditorIn(Container())) != 0; }));
  XSetInputFocus(x_, parent_, RevertToParent, CurrentTime);
  XEvent focusIn{};
  focusIn.xclient.type = ClientMessage;
  focusIn.xclient.window = editor;
  focusIn.xclient.message_type = XInternAtom(x_, "_XEMBED", False);
  focusIn.xclient.format = 32;
  focusIn.xclient.data.l[1] = 4;  // XEMBED_FOCUS_IN
  XSendEvent(x_, editor, False, NoEventMask, &focusIn);
  XSync(x_, False);
  for (int i = 0; i < 20; ++i, std::this_thread::sleep_for(std::chrono::milliseconds(10))) Idle();
  ASSERT_EQ(Focus(), parent_);
  // A click on the editor's bare ground.
  const std::string click =
      "xdotool mousemove --window " + std::to_string(editor) + " 530 440 click 1";
  ASSERT_EQ(std::system(click.c_str()), 0);
  EXPECT_TRUE(Until([&] { return Focus() == editor; }));
  Close();
}

// A sample matched in the real editor (Ctrl+M, its dialog answered from the
// keyboard) reaches the plugin as the UI writes it: the control ports and
// the nodes of the very kick the matcher finds for that sample and budget.
TEST_F(UiTest, AMatchInTheRealEditorReachesThePortsAndNodes) {
  if (!fs::exists(THUDLY_PROGRAM)) GTEST_SKIP() << "the program is not built in this tree";
  const std::string sample = (bundle_ / "Techno Punch.wav").string();
  const std::string render = std::string(THUDLY_PROGRAM) + " render '" + THUDLY_FACTORY_PRESETS +
                             "/Techno Punch.tdy' -o '" + sample + "'";
  ASSERT_EQ(std::system(render.c_str()), 0);
  const KickState expected = match::MatchKick(ReadKickSample(sample).samples, {.renders = 48}).kick;
  ASSERT_NE(expected, InitKick());
  SetProgram(THUDLY_PROGRAM "\n");
  setenv("THUDLY_MATCH_RENDERS", "48", 1);
  Open();
  unsetenv("THUDLY_MATCH_RENDERS");
  Window editor = 0;
  ASSERT_TRUE(Until([&] { return (editor = RealEditorIn(Container())) != 0; }));
  const std::string id = std::to_string(editor);
  ASSERT_EQ(std::system(("xdotool mousemove --window " + id + " 530 440 click 1").c_str()), 0);
  ASSERT_TRUE(Until([&] { return Focus() == editor; }));
  ASSERT_EQ(std::system("xdotool key ctrl+m"), 0);
  ASSERT_TRUE(Until([&] {
    return std::system("xdotool search --onlyvisible --name '^Match sample$' >/dev/null") == 0;
  }));
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  ASSERT_EQ(std::system(("xdotool type --delay 10 '" + sample + "'").c_str()), 0);
  ASSERT_EQ(std::system("xdotool key Return"), 0);

  // The host's kick: Init, as the editor began, with what the UI wrote.
  auto hostKick = [&] {
    KickState kick = InitKick();
    for (const Write& w : writes_) {
      if (w.format == 0 && w.port >= kFirstSliderPort && w.port < kPortCount) {
        float value;
        std::memcpy(&value, w.bytes.data(), sizeof value);
        if (w.port < kFirstSwitchPort) {
          const ControlRow& row = kControls[w.port - kFirstSliderPort];
          kick.controls[row.id] = PositionOf(row, value);
        } else {
          const auto s = Toggle(w.port - kFirstSwitchPort);
          SetKickSwitch(kick.controls, s, SwitchOn(s, value));
        }
      } else if (w.port == kEventsPort) {
        const Decoded d = Decode(w);
        if (d.property != Map(kNodesUri.data()) || d.ints.empty()) continue;
        kick.nodes.clear();
        for (std::size_t i = 0; i + 1 < d.ints.size(); i += 2)
          kick.nodes.push_back({d.ints[i], d.ints[i + 1]});
      }
    }
    return kick;
  };
  EXPECT_TRUE(Until([&] { return hostKick() == expected; }));
  EXPECT_EQ(hostKick(), expected);
  Close();
}

}  // namespace
}  // namespace thudly::lv2
