// The synthesis controls, one row each: range, Init, keys, texts, units and
// port; how a position maps to a field of VoiceParams, and the text of each
// value label.
//
// One handler serves every row: a position sets its field of the voice and
// its label's text, and the row says what follows (a note name, the
// duration). Presets and ports list the controls in the table's order.
// Everything here is a pure function of its arguments.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "core/dsp/voice_params.h"

namespace thudly {

// The kick's sliders, in the order of the table below: the order a preset
// lists them and the plugin numbers its ports.
enum class Control {
  StartFreq,
  BodyFreq,
  SweepTime,
  SweepSpeed,
  BodyTime,
  Distortion,
  DistortionHardness,
  Decay,
  Volume,
  Cutoff,
  Resonance,
};
inline constexpr int kControlCount = 11;

// What a control's handler does after writing its field and label.
enum class FollowUp {
  None,
  Duration,  // UpdateDuration, then the decay label again
};

// What a value measures, and so the units it may be typed in.
enum class UnitFamily { None, Frequency, Time, Percent, Level, Tempo };

// A unit a value may be written in, and its factor to its family's first.
struct Unit {
  UnitFamily family;
  std::string_view name;  // as a label writes it
  long double factor;
};

// Every unit, family by family, each family's first the one its labels show.
inline constexpr Unit kUnits[] = {
    {UnitFamily::Frequency, "Hz", 1}, {UnitFamily::Frequency, "kHz", 1000},
    {UnitFamily::Time, "ms", 1},      {UnitFamily::Time, "s", 1000},
    {UnitFamily::Percent, "%", 1},    {UnitFamily::Level, "dB", 1},
    {UnitFamily::Tempo, "BPM", 1},
};

// The units of a family, its labels' first; none for a plain number.
constexpr std::span<const Unit> Units(UnitFamily family) {
  const auto in = [family](const Unit& u) { return u.family == family; };
  const Unit* first = std::find_if(std::begin(kUnits), std::end(kUnits), in);
  return {first, std::find_if_not(first, std::end(kUnits), in)};
}

// The unit a label of the family shows, or none.
constexpr std::string_view LabelUnit(UnitFamily family) {
  const std::span<const Unit> units = Units(family);
  return units.empty() ? std::string_view() : units.front().name;
}

// Everything about one slider of the kick. Its value, in its label and as
// a plugin port, is position * multiplier / 10^decimals in the first unit of
// `units`; a label with a formatter of its own (decay, volume, cutoff) says
// more than that.
struct ControlRow {
  Control id;
  std::string_view name;     // a name for the slider, "startFreq"
  std::string_view caption;  // the window's caption, also the port's name
  std::string_view help;     // what it does, for its tooltip
  std::int32_t min;
  std::int32_t max;
  std::int32_t designPosition;  // before start-up applies the Init state
  std::int32_t init;            // in the "Init" kick
  std::int32_t arrowStep;       // 0: the arrow keys do not move it
  FollowUp followUp;
  // The preset entry in section "Settings", and the position an entry that
  // is missing or malformed reads as, before it is limited to the range.
  std::string_view presetKey;
  std::int32_t presetFallback;
  int decimals;
  int multiplier;
  UnitFamily units;             // what its value measures
  std::string_view portSymbol;  // the plugin's port
};

// Keys match in any case when read, so "Bodyfreq" as other tools spell it
// is the body frequency too. Its fallback, 20, lies below the slider and so
// reads as the lowest position, 20.00 Hz.
inline constexpr std::array<ControlRow, kControlCount> kControls = {{
    {.id = Control::StartFreq,
     .name = "startFreq",
     .caption = "Startfreq",
     .help = "Start frequency: where the sweep begins",
     .min = 20,
     .max = 10000,
     .designPosition = 1000,
     .init = 2000,
     .arrowStep = 1,
     .followUp = FollowUp::None,
     .presetKey = "Startfreq",
     .presetFallback = 2000,
     .decimals = 0,
     .multiplier = 1,
     .units = UnitFamily::Frequency,
     .portSymbol = "startfreq"},
    {.id = Control::BodyFreq,
     .name = "bodyFreq",
     .caption = "Bodyfreq",
     .help = "Body frequency: where the sweep ends and the body rings (the arrows step by note)",
     .min = 2000,
     .max = 10000,
     .designPosition = 6541,
     .init = 6541,
     .arrowStep = 0,
     .followUp = FollowUp::None,
     .presetKey = "BodyFreq",
     .presetFallback = 20,
     .decimals = 2,
     .multiplier = 1,
     .units = UnitFamily::Frequency,
     .portSymbol = "bodyfreq"},
    {.id = Control::SweepTime,
     .name = "sweepTime",
     .caption = "Sweeptime",
     .help = "Sweep time: how long the fall from start to body frequency takes",
     .min = 10,
     .max = 250,
     .designPosition = 25,
     .init = 150,
     .arrowStep = 0,
     .followUp = FollowUp::Duration,
     .presetKey = "Sweeptime",
     .presetFallback = 25,
     .decimals = 0,
     .multiplier = 1,
     .units = UnitFamily::Time,
     .portSymbol = "sweeptime"},
    {.id = Control::SweepSpeed,
     .name = "sweepSpeed",
     .caption = "Sweepspeed",
     .help = "Sweep speed: the shape of the fall, from gentle to sudden",
     .min = 100,
     .max = 1000,
     .designPosition = 100,
     .init = 500,
     .arrowStep = 0,
     .followUp = FollowUp::None,
     .presetKey = "Sweepspeed",
     .presetFallback = 100,
     .decimals = 2,
     .multiplier = 1,
     .units = UnitFamily::None,
     .portSymbol = "sweepspeed"},
    {.id = Control::BodyTime,
     .name = "bodyTime",
     .caption = "Bodytime",
     .help = "Body time: how long the body rings after the sweep",
     .min = 0,
     .max = 2500,
     .designPosition = 189,
     .init = 0,
     .arrowStep = 1,
     .followUp = FollowUp::Duration,
     .presetKey = "Bodytime",
     .presetFallback = 275,
     .decimals = 0,
     .multiplier = 1,
     .units = UnitFamily::Time,
     .portSymbol = "bodytime"},
    {.id = Control::Distortion,
     .name = "distortion",
     .caption = "Distortion",
     .help = "Distortion: how hard the waveshaper is driven",
     .min = 0,
     .max = 200,
     .designPosition = 0,
     .init = 0,
     .arrowStep = 1,
     .followUp = FollowUp::None,
     .presetKey = "Distortion",
     .presetFallback = 0,
     .decimals = 2,
     .multiplier = 1,
     .units = UnitFamily::None,
     .portSymbol = "distortion"},
    {.id = Control::DistortionHardness,
     .name = "distortionHardness",
     .caption = "Distortion hardness",
     .help = "Distortion hardness: the knee of the waveshaper, soft to hard",
     .min = 1,
     .max = 100,
     .designPosition = 1,
     .init = 1,
     .arrowStep = 1,
     .followUp = FollowUp::None,
     .presetKey = "Distortion hardness",
     .presetFallback = 1,
     .decimals = 2,
     .multiplier = 1,
     .units = UnitFamily::None,
     .portSymbol = "distortion_hardness"},
    {.id = Control::Decay,
     .name = "decay",
     .caption = "Decay",
     .help = "Decay: the share of the kick that fades out at its end",
     .min = 0,
     .max = 100,
     .designPosition = 10,
     .init = 30,
     .arrowStep = 0,
     .followUp = FollowUp::None,
     .presetKey = "Decay",
     .presetFallback = 10,
     .decimals = 0,
     .multiplier = 1,
     .units = UnitFamily::Percent,
     .portSymbol = "decay"},
    {.id = Control::Volume,
     .name = "volume",
     .caption = "Volume",
     .help = "Volume of the kick",
     .min = -430,
     .max = 0,
     .designPosition = 0,
     .init = 0,
     .arrowStep = 0,
     .followUp = FollowUp::None,
     .presetKey = "Volume",
     .presetFallback = 0,
     .decimals = 1,
     .multiplier = 1,
     .units = UnitFamily::Level,
     .portSymbol = "volume"},
    {.id = Control::Cutoff,
     .name = "cutoff",
     .caption = "Cutoff",
     .help = "Cutoff of the 24 dB low-pass filter (with \"LP 24dB\" on)",
     .min = 0,
     .max = 1000,
     .designPosition = 1000,
     .init = 1000,
     .arrowStep = 1,
     .followUp = FollowUp::None,
     .presetKey = "Cutoff",
     .presetFallback = 1000,
     .decimals = 0,
     .multiplier = 22,
     .units = UnitFamily::Frequency,
     .portSymbol = "cutoff"},
    {.id = Control::Resonance,
     .name = "resonance",
     .caption = "Resonance",
     .help = "Resonance of the low-pass filter",
     .min = 0,
     .max = 100,
     .designPosition = 0,
     .init = 0,
     .arrowStep = 1,
     .followUp = FollowUp::None,
     .presetKey = "Reso",
     .presetFallback = 0,
     .decimals = 2,
     .multiplier = 1,
     .units = UnitFamily::None,
     .portSymbol = "reso"},
}};

constexpr const ControlRow& RowOf(Control c) { return kControls[static_cast<std::size_t>(c)]; }
std::int32_t ClampPosition(Control c, std::int32_t position);

// A position's value in the control's unit: position * multiplier /
// 10^decimals, in extended precision.
long double ControlValue(const ControlRow& row, std::int32_t position);

// The volume's level in dB, its row's value as a single, or minus infinity
// where the gain is 0 (below -42 dB).
float VolumeDb(std::int32_t position);
// The cutoff's nominal frequency in Hz, its row's value as a single: 22 * p
// exactly, as p / 1000 * 22000 in extended precision rounds at every position.
float CutoffHz(std::int32_t position);

// Writes the field `c` drives from slider position `position`.
void ApplyPosition(VoiceParams& v, Control c, std::int32_t position);

// The value label of `c` at `position`, once ApplyPosition has run (some
// labels read the fields). `decimal` is the user's decimal separator.
std::string ValueText(const VoiceParams& v, Control c, std::int32_t position,
                      std::string_view decimal);

// Where the low-pass really cuts, for the cutoff's tooltip: "The filter's
// -3 dB corner at this cutoff and resonance: 9.87 kHz", or "above 22.05 kHz"
// where the response stays above -3 dB up to half the rate.
std::string CutoffCornerText(const VoiceParams& v, std::string_view decimal);

// The name of the note at a body-frequency position, or empty.
std::string NoteLabel(std::int32_t position);

// durationMs from the two times; the duration and sample-count texts.
void UpdateDuration(VoiceParams& v);
std::string DurationLabel(const VoiceParams& v);
std::string SampleCountLabel(const VoiceParams& v);

// The body-frequency position the note up-down moves to from `position`
// (direction +1 up, -1 down), or nothing at either end of the note table.
std::optional<std::int32_t> NoteStep(std::int32_t position, int direction);

// The state of every synthesis control: what a preset stores and what the
// window's controls hold.
struct ControlState {
  std::array<std::int32_t, kControlCount> position{};
  SweepType sweepType = SweepType::A;
  bool filterOn = false;
  bool bypassEnvelope = false;

  std::int32_t& operator[](Control c) { return position[static_cast<std::size_t>(c)]; }
  std::int32_t operator[](Control c) const { return position[static_cast<std::size_t>(c)]; }
  bool operator==(const ControlState&) const = default;
};

// The kick's switches, in the order of the table below: the order the
// plugin numbers their ports.
enum class Switch { SweepType, Filter, BypassEnvelope };
inline constexpr int kSwitchCount = 3;

// How a switch's entry in section "Settings" is written and read.
enum class SwitchEntry {
  Choice,  // the choice's name; only the first's exactly, case included, reads as off
  Number,  // 1 or 0; only the number 1 reads as on
  Flag,    // 1 or 0; any number but 0 reads as on
};

// Everything about one switch of the kick. A missing entry reads as off.
struct SwitchRow {
  Switch id;
  std::string_view caption;    // the window's caption or check box, also the port's name
  std::string_view help = {};  // a check box's tooltip
  // The names of a switch between two choices (off, on), shown as two radio
  // buttons, each with its tooltip, and as the port's scale points. A switch
  // without them is a check box.
  std::array<std::string_view, 2> choices = {};
  std::array<std::string_view, 2> choiceHelp = {};
  // Its place in ControlState.
  bool (*isOn)(const ControlState&);
  void (*setOn)(ControlState&, bool on);
  std::optional<Control> relabels = {};  // a slider whose label reads this switch
  // The preset entry in section "Settings", or none, written just before
  // the entry of slider `presetBefore`, or after all the sliders'.
  std::string_view presetKey = {};
  std::optional<Control> presetBefore = {};
  // The kept kick's own entry, for a switch that no preset holds.
  std::string_view keptKey = {};
  SwitchEntry entry;
  std::string_view portSymbol;  // the plugin's port

  constexpr bool IsChoice() const { return !choices[0].empty(); }
};

inline constexpr std::array<SwitchRow, kSwitchCount> kSwitches = {{
    {.id = Switch::SweepType,
     .caption = "Sweeptype",
     .choices = {"A", "B"},
     .choiceHelp = {"Sweep type A: a new frequency on every sample, along a power curve",
                    "Sweep type B: an exponential fall, each frequency held for one period"},
     .isOn = [](const ControlState& c) { return c.sweepType == SweepType::B; },
     .setOn = [](ControlState& c, bool on) { c.sweepType = on ? SweepType::B : SweepType::A; },
     .relabels = Control::SweepSpeed,  // its label reads the type's curve
     .presetKey = "Sweeptype",
     .presetBefore = Control::Cutoff,
     .entry = SwitchEntry::Choice,
     .portSymbol = "sweeptype"},
    {.id = Switch::Filter,
     .caption = "LP 24dB",
     .help = "Switches the resonant 24 dB low-pass filter on",
     .isOn = [](const ControlState& c) { return c.filterOn; },
     .setOn = [](ControlState& c, bool on) { c.filterOn = on; },
     .presetKey = "Filter",
     .entry = SwitchEntry::Number,
     .portSymbol = "filter"},
    {.id = Switch::BypassEnvelope,
     .caption = "Bypass envelope",
     .help = "Plays the kick without the envelope below",
     .isOn = [](const ControlState& c) { return c.bypassEnvelope; },
     .setOn = [](ControlState& c, bool on) { c.bypassEnvelope = on; },
     .keptKey = "BypassEnvelope",
     .entry = SwitchEntry::Flag,
     .portSymbol = "bypass_envelope"},
}};

constexpr const SwitchRow& RowOf(Switch s) { return kSwitches[static_cast<std::size_t>(s)]; }

// The "Init" controls: the kick at start-up and after "Init preset".
ControlState InitControls();

// The voice that the control handlers derive from a control state: every
// position limited to its slider's range, the sweep type's constants, the
// duration. Every front end derives its voice here, so all give the same.
//
// At another sample rate (an export at 48000 Hz, say) the same formulas run
// with that rate for the sample counts, and the low-pass coefficient is
// matched so that the filter sounds the same:
// Cutoff_R = single(1 - (1 - cutoff)^(44100 / R)), which is cutoff at 44100.
VoiceParams VoiceFor(const ControlState& controls, std::int32_t sampleRate = kSampleRate);

// The export sample rates, the first the default.
inline constexpr std::array<std::int32_t, 4> kExportRates = {44100, 48000, 88200, 96000};

// Formats `value` with `decimals` places and the given decimal separator,
// as printf's "%.Nf" does.
std::string FormatFixed(long double value, int decimals, std::string_view decimal);

}  // namespace thudly
