// A small Xlib host of the plugin's UI module, for its tests and its
// benchmark: it loads thudly_ui.so from the build's bundle as hosts do,
// gives it a window of its own as the parent, URID map, resize, touch and
// log, and records what the UI writes. The editor is a stand-in
// (stub_editor) named by the editor-program file of a scratch bundle; the
// host writes its commands and reads its log (see stub_editor.cpp).
#pragma once

#include <lv2/log/log.h>
#include <lv2/ui/ui.h>
#include <lv2/urid/urid.h>
#include <sys/types.h>

#include <cstdarg>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

// Xlib's types, without its macros in every file that includes this.
struct _XDisplay;

namespace thudly::lv2 {

using Display = ::_XDisplay;
using Window = unsigned long;
using Bytes = std::vector<std::uint8_t>;

// A private X server (Xvfb) for the process, DISPLAY set to it.
class XServer {
 public:
  // False when it does not start.
  bool Start();
  void Stop();

 private:
  pid_t pid_ = 0;
};

// The module's descriptor, or null when it does not load.
const LV2UI_Descriptor* UiDescriptor();

// What a file holds, or nothing.
std::string ReadFile(const std::filesystem::path& file);

class UiHost {
 public:
  UiHost();
  ~UiHost();
  UiHost(const UiHost&) = delete;
  UiHost& operator=(const UiHost&) = delete;

  LV2_URID Map(const std::string& uri);
  // The editor-program file's text.
  void SetProgram(const std::string& text);

  void Open(bool withParent = true);
  void Close();
  int Idle() { return idle_->idle(handle_); }
  void PortEvent(std::uint32_t port, const Bytes& buffer, std::uint32_t format);
  Window Container() const;

  // A command to the stub, and what it logged.
  void Command(const std::string& line);
  std::string StubLog() const;
  bool Logged(const std::string& line) const;
  // Calls idle, as a host's timer does, until `done`, for at most 10 s.
  bool Until(const std::function<bool()>& done);
  bool UntilLogged(const std::string& line);
  // The stub's pid once it has started, or 0.
  pid_t StubPid();

  // A float's bytes, a control port's value.
  static Bytes Float(float value);

  // The plugin's report of the kick, a patch:Put of a body of its nodes and,
  // when there are any, control values, as the plugin sends it, with what a
  // test changes in it.
  struct Report {
    LV2_URID otype, bodyKey, nodesKey, vectorType, childType;
    std::uint32_t childSize = 4;
    std::vector<std::int32_t> ints;
    std::vector<float> controls;
  };
  Report NodesReport(std::vector<std::int32_t> ints, std::vector<float> controls = {});
  Bytes Forge(const Report& r);
  // Offsets in a forged Report: the body's size, the nodes' value's size,
  // and the vector's child size.
  static constexpr std::size_t kBodySizeAt = 24, kValueSizeAt = 48, kChildSizeAt = 56;

  struct Write {
    std::uint32_t port, format;
    Bytes bytes;
  };

  std::filesystem::path bundle_;
  Display* x_ = nullptr;
  Window parent_ = 0;
  LV2UI_Handle handle_ = nullptr;
  LV2UI_Widget widget_ = nullptr;
  std::vector<Write> writes_;
  std::vector<std::pair<std::uint32_t, bool>> touches_;
  std::vector<std::pair<int, int>> sizesAsked_;
  std::string logText_;

 private:
  static void WriteTo(LV2UI_Controller c, std::uint32_t port, std::uint32_t size,
                      std::uint32_t format, const void* buffer);

  int commands_ = -1;
  const LV2UI_Idle_Interface* idle_ = nullptr;
  std::map<std::string, LV2_URID> ids_;
  LV2_URID_Map map_;
  LV2_Log_Log log_;
  LV2UI_Resize resize_;
  LV2UI_Touch touch_;
  std::vector<LV2_Feature> features_;
};

}  // namespace thudly::lv2
