// The synthesis controls, one row each: range, Init, keys, texts, units and
// port; how a position maps to a field of VoiceParams, and the text of each
// value label.
//
// The window builds its sliders from kControls and runs one handler for all
// of them: write the field, write the label, run the follow-up, render. The
// plugin's ports and the preset files list the controls in the table's
// order. Everything here is a pure function of its arguments.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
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

// Everything about one slider of the kick. Its value, in its label and as
// a plugin port, is position * multiplier / 10^decimals in `unit`; a label
// with a formatter of its own (decay, volume, cutoff) says more than that.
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
  std::string_view unit;        // "Hz", "ms", "%", "dB" or none
  std::string_view portSymbol;  // the plugin's port
};

// Keys match in any case when read, so "Bodyfreq" as other tools spell it
// is the body frequency too. Its fallback, 20, lies below the slider and so
// reads as the lowest position, 20.00 Hz.
inline constexpr std::array<ControlRow, kControlCount> kControls = {{
    {Control::StartFreq, "startFreq", "Startfreq", "Start frequency: where the sweep begins", 20,
     10000, 1000, 2000, 1, FollowUp::None, "Startfreq", 2000, 0, 1, "Hz", "startfreq"},
    {Control::BodyFreq, "bodyFreq", "Bodyfreq",
     "Body frequency: where the sweep ends and the body rings (the arrows step by note)", 2000,
     10000, 6541, 6541, 0, FollowUp::None, "BodyFreq", 20, 2, 1, "Hz", "bodyfreq"},
    {Control::SweepTime, "sweepTime", "Sweeptime",
     "Sweep time: how long the fall from start to body frequency takes", 10, 250, 25, 150, 0,
     FollowUp::Duration, "Sweeptime", 25, 0, 1, "ms", "sweeptime"},
    {Control::SweepSpeed, "sweepSpeed", "Sweepspeed",
     "Sweep speed: the shape of the fall, from gentle to sudden", 100, 1000, 100, 500, 0,
     FollowUp::None, "Sweepspeed", 100, 2, 1, "", "sweepspeed"},
    {Control::BodyTime, "bodyTime", "Bodytime",
     "Body time: how long the body rings after the sweep", 0, 2500, 189, 0, 1, FollowUp::Duration,
     "Bodytime", 275, 0, 1, "ms", "bodytime"},
    {Control::Distortion, "distortion", "Distortion",
     "Distortion: how hard the waveshaper is driven", 0, 200, 0, 0, 1, FollowUp::None, "Distortion",
     0, 2, 1, "", "distortion"},
    {Control::DistortionHardness, "distortionHardness", "Distortion hardness",
     "Distortion hardness: the knee of the waveshaper, soft to hard", 1, 100, 1, 1, 1,
     FollowUp::None, "Distortion hardness", 1, 2, 1, "", "distortion_hardness"},
    {Control::Decay, "decay", "Decay", "Decay: the share of the kick that fades out at its end", 0,
     100, 10, 30, 0, FollowUp::None, "Decay", 10, 0, 1, "%", "decay"},
    {Control::Volume, "volume", "Volume", "Volume of the kick", -430, 0, 0, 0, 0, FollowUp::None,
     "Volume", 0, 1, 1, "dB", "volume"},
    {Control::Cutoff, "cutoff", "Cutoff",
     "Cutoff of the 24 dB low-pass filter (with \"LP 24dB\" on)", 0, 1000, 1000, 1000, 1,
     FollowUp::None, "Cutoff", 1000, 0, 22, "Hz", "cutoff"},
    {Control::Resonance, "resonance", "Resonance", "Resonance of the low-pass filter", 0, 100, 0, 0,
     1, FollowUp::None, "Reso", 0, 2, 1, "", "reso"},
}};

constexpr const ControlRow& RowOf(Control c) { return kControls[static_cast<std::size_t>(c)]; }
std::int32_t ClampPosition(Control c, std::int32_t position);

// A position's value in the control's unit: position * multiplier /
// 10^decimals, in extended precision.
long double ControlValue(const ControlRow& row, std::int32_t position);

// The volume's level in dB: p / 10 as a single, or minus infinity where the
// gain is 0 (below -42 dB).
float VolumeDb(std::int32_t position);
// The cutoff's nominal frequency in Hz, 22 * p exactly.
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

// DurationMs from the two times; the duration and sample-count texts.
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

// The "Init" controls: the kick at start-up and after "Init preset".
ControlState InitControls();

// The voice that the control handlers derive from a control state: every
// position limited to its slider's range, the sweep type's constants, the
// duration. The window's handlers and the command line give the same voice.
//
// At another sample rate (an export at 48000 Hz, say) the same formulas run
// with that rate for the sample counts, and the low-pass coefficient is
// matched so that the filter sounds the same:
// Cutoff_R = single(1 - (1 - Cutoff)^(44100 / R)), which is Cutoff at 44100.
VoiceParams VoiceFor(const ControlState& controls, std::int32_t sampleRate = kSampleRate);

// The export sample rates, the first the default.
inline constexpr std::array<std::int32_t, 4> kExportRates = {44100, 48000, 88200, 96000};

// Formats `value` with `decimals` places and the given decimal separator,
// as printf's "%.Nf" does.
std::string FormatFixed(long double value, int decimals, std::string_view decimal);

}  // namespace thudly
