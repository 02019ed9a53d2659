/*
 * Runs the plugin's UI module against a private X server and a scripted editor process, and
 * records what the UI does. The X server must start first, since the host's constructor connects
 * to the display named in the environment. Open then instantiates the UI with a feature list whose
 * callbacks append to the host's own records, and commands go to the editor through a FIFO while
 * its log file is read back whole. Nothing advances by itself: the waiting methods call the UI's
 * idle function between checks. Forged atoms stand in for the plugin's messages.
 */
#include "tests/plugin/ui_host.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <lv2/atom/forge.h>
#include <lv2/patch/patch.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <thread>

#include "lv2/interface/ports.h"
#include "tests/plugin/log_text.h"

// Xlib last: its macros (None, Bool, Status) would rename the names above.
#include <X11/Xlib.h>

namespace thudly::lv2 {

namespace fs = std::filesystem;

bool XServer::Start() {
  int out[2];
  if (pipe(out) != 0) return false;
  // Kept even when the start fails, so that Stop can still reap the child. A failed fork leaves
  // -1, which Stop must not pass to kill, as it would signal every process it may.
  pid_ = fork();
  if (pid_ == 0) {
    const std::string fd = std::to_string(out[1]);
    const int quiet = open("/dev/null", O_WRONLY);  // its notes on displays in use
    dup2(quiet, 1);
    dup2(quiet, 2);
    execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-noreset", "-nolisten", "tcp", "-screen", "0",
           "1024x768x24", static_cast<char*>(nullptr));
    _exit(127);
  }
  // Without this the parent would hold a write end itself, and the read below would never see end
  // of file if Xvfb died before printing its number.
  close(out[1]);
  std::string number;
  char c;
  while (read(out[0], &c, 1) == 1 && c != '\n') number += c;
  close(out[0]);
  if (number.empty()) return false;
  setenv("DISPLAY", (":" + number).c_str(), 1);
  return true;
}

void XServer::Stop() {
  if (pid_ > 0) kill(pid_, SIGTERM), waitpid(pid_, nullptr, 0);
  pid_ = 0;
}

const LV2UI_Descriptor* UiDescriptor() {
  // Loaded once per process and kept loaded, so the descriptor stays valid across hosts.
  static void* module = dlopen(THUDLY_UI_MODULE, RTLD_NOW | RTLD_LOCAL);
  if (!module) return nullptr;
  auto get = reinterpret_cast<LV2UI_DescriptorFunction>(dlsym(module, "lv2ui_descriptor"));
  return get ? get(0) : nullptr;
}

std::string ReadFile(const fs::path& file) {
  std::ifstream in(file);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

UiHost::UiHost()
    : map_{this, [](LV2_URID_Map_Handle h,
                    const char* uri) { return static_cast<UiHost*>(h)->Map(uri); }},
      log_(LogInto(logText_)),
      resize_{this,
              [](LV2UI_Feature_Handle h, int width, int height) {
                static_cast<UiHost*>(h)->sizesAsked_.push_back({width, height});
                return 0;
              }},
      touch_{this, [](LV2UI_Feature_Handle h, std::uint32_t port, bool grabbed) {
               static_cast<UiHost*>(h)->touches_.push_back({port, grabbed});
             }} {
  char name[] = "/tmp/thudly-ui-XXXXXX";
  if (!mkdtemp(name)) std::abort();
  bundle_ = name;
  SetProgram(THUDLY_STUB_EDITOR "\n");
  mkfifo((bundle_ / "commands").c_str(), 0600);
  // Read and write, so that on Linux the open does not wait for a reader and commands written
  // before the stub starts stay queued in the FIFO.
  commands_ = open((bundle_ / "commands").c_str(), O_RDWR | O_CLOEXEC);
  setenv("THUDLY_STUB_DIR", bundle_.c_str(), 1);
  x_ = XOpenDisplay(nullptr);
  if (!x_) std::abort();
  parent_ = XCreateSimpleWindow(x_, DefaultRootWindow(x_), 0, 0, 800, 700, 0, 0, 0);
  XMapWindow(x_, parent_);
  // The UI has its own connection to the server, so the parent window must exist there before its
  // id is handed over.
  XSync(x_, False);
}

UiHost::~UiHost() {
  Close();
  close(commands_);
  XCloseDisplay(x_);
  fs::remove_all(bundle_);
}

LV2_URID UiHost::Map(const std::string& uri) {
  // Ids start at 1, since 0 is no valid URID. A known URI keeps its id: mapping A, B, A gives 1,
  // 2, 1.
  return ids_.emplace(uri, LV2_URID(ids_.size() + 1)).first->second;
}

void UiHost::SetProgram(const std::string& text) {
  fs::remove_all(bundle_ / "editor-program");
  std::ofstream(bundle_ / "editor-program") << text;
}

void UiHost::Open(bool withParent) {
  // The stub appends to its log, so an old one would let a line from an earlier run satisfy
  // Logged.
  fs::remove(bundle_ / "log");
  features_.clear();
  features_.push_back({LV2_URID__map, &map_});
  features_.push_back({LV2_LOG__log, &log_});
  if (withParent) {
    features_.push_back({LV2_UI__parent, reinterpret_cast<void*>(parent_)});
    features_.push_back({LV2_UI__resize, &resize_});
  }
  features_.push_back({LV2_UI__touch, &touch_});
  std::vector<const LV2_Feature*> list;
  // Pointers are taken only once the vector is complete, since a push_back may move its elements.
  for (const LV2_Feature& f : features_) list.push_back(&f);
  list.push_back(nullptr);
  widget_ = nullptr;
  const LV2UI_Descriptor* d = UiDescriptor();
  handle_ =
      d->instantiate(d, kPluginUri.data(), bundle_.c_str(), WriteTo, this, &widget_, list.data());
  if (!handle_) std::abort();
  idle_ = static_cast<const LV2UI_Idle_Interface*>(d->extension_data(LV2_UI__idleInterface));
}

void UiHost::Close() {
  if (handle_) UiDescriptor()->cleanup(handle_);
  handle_ = nullptr;
}

void UiHost::PortEvent(std::uint32_t port, const Bytes& buffer, std::uint32_t format) {
  UiDescriptor()->port_event(handle_, port, std::uint32_t(buffer.size()), format, buffer.data());
}

Window UiHost::Container() const { return Window(reinterpret_cast<std::uintptr_t>(widget_)); }

void UiHost::Command(const std::string& line) {
  const std::string text = line + "\n";
  if (write(commands_, text.data(), text.size()) != ssize_t(text.size())) std::abort();
}

std::string UiHost::StubLog() const { return ReadFile(bundle_ / "log"); }

bool UiHost::Logged(const std::string& line) const {
  // The added newline lets the first line match like the others. Only whole lines count: "got
  // play" is not found in "got play 1", nor in a line still lacking its newline.
  std::string text = "\n";
  text += StubLog();
  return text.find('\n' + line + '\n') != std::string::npos;
}

bool UiHost::Until(const std::function<bool()>& done) {
  // 5000 rounds of 2 ms make 10 s of sleep; the time spent in idle and in the check comes on top.
  for (int i = 0; i < 5000; ++i) {
    Idle();
    if (done()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return false;
}

bool UiHost::UntilLogged(const std::string& line) {
  return Until([&] { return Logged(line); });
}

pid_t UiHost::StubPid() {
  // The stub logs its pid and arguments before its descriptors, so once this line begins the pid
  // is complete.
  if (!Until([&] { return StubLog().find("\nfds") != std::string::npos; })) return 0;
  return std::atoi(StubLog().c_str() + 4);  // "pid N" comes first
}

Bytes UiHost::Float(float value) {
  Bytes b(sizeof value);
  std::memcpy(b.data(), &value, sizeof value);
  return b;
}

UiHost::Report UiHost::NodesReport(std::vector<std::int32_t> ints, std::vector<float> controls) {
  return {Map(LV2_PATCH__Put),   Map(LV2_PATCH__body), Map(kNodesUri.data()),
          Map(LV2_ATOM__Vector), Map(LV2_ATOM__Int),   4,
          std::move(ints),       std::move(controls)};
}

// Builds the object in a local buffer and returns a copy. Offsets follow from the layout: the
// outer atom and object headers take 16 bytes and the first property's key and context 8, so the
// body atom starts at 24; the same again puts the vector atom at 48 and its child size at 56.
Bytes UiHost::Forge(const Report& r) {
  alignas(8) std::uint8_t buffer[1024];
  LV2_Atom_Forge forge;
  lv2_atom_forge_init(&forge, &map_);
  lv2_atom_forge_set_buffer(&forge, buffer, sizeof buffer);
  LV2_Atom_Forge_Frame put, body;
  auto* atom = reinterpret_cast<LV2_Atom*>(lv2_atom_forge_object(&forge, &put, 0, r.otype));
  lv2_atom_forge_key(&forge, r.bodyKey);
  lv2_atom_forge_object(&forge, &body, 0, 0);
  lv2_atom_forge_key(&forge, r.nodesKey);
  // The element count follows from the child size: four ints are 16 bytes, so 4 children of 4
  // bytes or 2 of 8. The child size must not be 0 here.
  const auto bytes = std::uint32_t(r.ints.size() * sizeof r.ints[0]);
  const std::int32_t none = 0;  // an empty vector's elements, never null
  lv2_atom_forge_vector(&forge, r.childSize, r.childType, bytes / r.childSize,
                        r.ints.empty() ? &none : r.ints.data());
  if (!r.controls.empty()) {
    lv2_atom_forge_key(&forge, Map(kControlsUri.data()));
    lv2_atom_forge_vector(&forge, sizeof(float), Map(LV2_ATOM__Float),
                          std::uint32_t(r.controls.size()), r.controls.data());
  }
  lv2_atom_forge_pop(&forge, &body);
  lv2_atom_forge_pop(&forge, &put);
  // The forge always writes the standard vector type, so the report's own type is put over it
  // afterwards, which lets a test send a wrong one.
  reinterpret_cast<LV2_Atom*>(buffer + kValueSizeAt)->type = r.vectorType;
  return Bytes(buffer, buffer + lv2_atom_total_size(atom));
}

void UiHost::WriteTo(LV2UI_Controller c, std::uint32_t port, std::uint32_t size,
                     std::uint32_t format, const void* buffer) {
  const auto* bytes = static_cast<const std::uint8_t*>(buffer);
  // Copies the bytes, so the record does not depend on the UI's buffer after the call.
  static_cast<UiHost*>(c)->writes_.push_back({port, format, Bytes(bytes, bytes + size)});
}

}  // namespace thudly::lv2
