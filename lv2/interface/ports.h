// The plugin's ports and identifiers, in one place: the Turtle generator
// writes the bundle from these tables, the plugin reads its ports through
// them, and the tests drive it with them.
//
// A slider's port shows the value its label shows (Hz, ms, dB ...) and maps
// back to the nearest slider position, so the kick of a set of port values is
// exactly the kick of the preset with those positions.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/model/controls.h"

namespace thudly::lv2 {

inline constexpr std::string_view kPluginUri = "urn:thudly:kick";
// The state key of the node list: an atom:Vector of atom:Int, x0 y0 x1 y1 ...
// Hosts keep it in the state; only the plugin's editor sets and reads it
// in patch messages, so no host is offered it as a parameter.
inline constexpr std::string_view kNodesUri = "urn:thudly:kick#nodes";
// The control inputs' values in the plugin's report of the kick: an
// atom:Vector of atom:Float, in port order from the first slider's.
inline constexpr std::string_view kControlsUri = "urn:thudly:kick#controls";
// The patch parameter that loads the nodes of a .tdy file: the one
// parameter hosts are offered, as a file chooser.
inline constexpr std::string_view kPresetFileUri = "urn:thudly:kick#preset";

// The plugin's editor: an X11 UI, a small Xlib module in the bundle (its
// file name is the build's) that runs the editor as a process of its own.
// The file beside it holds the path of the program that runs the editor.
inline constexpr std::string_view kUiUri = "urn:thudly:kick#ui";
inline constexpr std::string_view kEditorProgramFile = "editor-program";
// A message to the plugin (an atom:Object of this type) that plays the kick
// of the settings once, at full level: the editor's "Kick".
inline constexpr std::string_view kPlayUri = "urn:thudly:kick#play";

// The longest preset path a patch message may carry, and the atom ports'
// smallest buffer: room for such a message and its headers.
inline constexpr std::size_t kMaxPath = 4096;
inline constexpr std::size_t kAtomPortBytes = 2 * kMaxPath;

// The lowest and highest host rate the plugin accepts, in Hz.
inline constexpr double kMinRate = 22050;
inline constexpr double kMaxRate = 192000;

// Each slider of the control table is a port, in the table's order, whose
// value is the row's value (ControlValue) in the unit its label shows.

// The LV2 units: name of a value unit ("Hz" is "hz"), or empty.
std::string_view Lv2Unit(std::string_view unit);

// The on/off ports, toggles (a Switch is a row of the kick's table). The
// first are the kick's switches, in their table's order; velocity and key
// tracking are how notes play the kick; free-wheeling is the host's to set.
enum class Toggle { SweepType, Filter, BypassEnvelope, Velocity, KeyTracking, FreeWheeling };
static_assert(int(Toggle::SweepType) == int(thudly::Switch::SweepType) &&
                  int(Toggle::Filter) == int(thudly::Switch::Filter) &&
                  int(Toggle::BypassEnvelope) == int(thudly::Switch::BypassEnvelope) &&
                  int(Toggle::Velocity) == kSwitchCount,
              "the kick's switches first, as they are in kSwitches");

struct SwitchPort {
  Toggle id;
  std::string_view symbol;
  std::string_view name;
};

// The kick's switch of a port, or null for the plugin's own.
constexpr const SwitchRow* KickSwitchRow(Toggle s) {
  return int(s) < kSwitchCount ? &kSwitches[std::size_t(s)] : nullptr;
}

namespace detail {

inline constexpr SwitchPort kPluginSwitchPorts[] = {
    {Toggle::Velocity, "velocity", "Velocity"},
    {Toggle::KeyTracking, "key_tracking", "Key tracking"},
    {Toggle::FreeWheeling, "freewheel", "Free-wheeling"},
};

constexpr auto SwitchPorts() {
  std::array<SwitchPort, kSwitchCount + std::size(kPluginSwitchPorts)> ports{};
  for (std::size_t i = 0; i < kSwitches.size(); ++i)
    ports[i] = {Toggle(i), kSwitches[i].portSymbol, kSwitches[i].caption};
  for (std::size_t i = 0; i < std::size(kPluginSwitchPorts); ++i)
    ports[kSwitches.size() + i] = kPluginSwitchPorts[i];
  return ports;
}

}  // namespace detail

// A switch between two choices is an enumeration port: 0 the first, 1 the
// second.
inline constexpr auto kSwitchPorts = detail::SwitchPorts();

// Port indices: the three streams, then the sliders, then the switches.
enum : std::uint32_t { kEventsPort, kNotifyPort, kOutPort, kFirstSliderPort };
inline constexpr std::uint32_t kFirstSwitchPort = kFirstSliderPort + kControls.size();
inline constexpr std::uint32_t kPortCount = kFirstSwitchPort + kSwitchPorts.size();
// The control inputs, sliders and switches, from kFirstSliderPort on.
inline constexpr std::uint32_t kControlPortCount = kPortCount - kFirstSliderPort;

constexpr std::uint32_t PortOf(Control c) { return kFirstSliderPort + std::uint32_t(c); }
constexpr std::uint32_t PortOf(Toggle s) { return kFirstSwitchPort + std::uint32_t(s); }

// A slider position as the port's value, and as Turtle text: a decimal with
// no digits beyond the port's own ("65.41", "-43.0", "22000.0").
double PortValue(const ControlRow& row, std::int32_t position);
std::string PortValueText(const ControlRow& row, std::int32_t position);

// The nearest slider position to a port value, limited to the slider's range.
// NaN reads as the Init position; the infinities as the ends.
std::int32_t PositionOf(const ControlRow& row, float value);

// Whether a switch's port is on: a toggle above zero (as LV2 reads toggles),
// the sweep type at its nearer value, 1 (B). NaN is off, A.
bool SwitchOn(Toggle s, float value);

// The kick's switches in a control state (on: sweep type B); nothing for
// the others, which are not part of the kick.
std::optional<bool> KickSwitch(const ControlState& controls, Toggle s);
void SetKickSwitch(ControlState& controls, Toggle s, bool on);

// Everything the ports say about the kick. The switches' defaults are the
// Init kick's: off, sweep type A.
ControlState ControlsFromPorts(const float* const ports[kPortCount]);

}  // namespace thudly::lv2
