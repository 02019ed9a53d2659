// The synthesis controls: their ranges, how a position maps to a field of
// VoiceParams, and the text of each value label.
//
// The window builds its sliders from kControls and runs one handler for all
// of them: write the field, write the label, run the follow-up, render.
// Everything here is a pure function of its arguments.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "synth/voice_params.h"

namespace thudly {

enum class Control {
  fStart,
  fEnd,
  Sweep,
  VSweep,
  End,
  Decay,
  Dist,
  DistHardness,
  Cut,
  Res,
  Volume,
  BPM,
};
inline constexpr int kControlCount = 12;

// What a control's handler does after writing its field and label.
enum class FollowUp {
  None,
  Duration,  // UpdateDuration, then the decay label again
  Tempo,     // loop timer interval and step label; never renders
};

struct ControlSpec {
  Control id;
  std::string_view name;   // "tbfStart"
  std::string_view label;  // its value label, "lbfStart"
  std::int32_t min;
  std::int32_t max;
  std::int32_t designPosition;  // before start-up applies the Init state
  std::int32_t arrowStep;       // 0: the arrow keys do not move it
  FollowUp followUp;
};

extern const std::array<ControlSpec, kControlCount> kControls;

const ControlSpec& SpecOf(Control c);
std::int32_t ClampPosition(Control c, std::int32_t position);

// Writes the field `c` drives from slider position `position`.
void ApplyPosition(VoiceParams& v, Control c, std::int32_t position);

// The value label of `c` at `position`, once ApplyPosition has run (some
// labels read the fields). `decimal` is the user's decimal separator.
std::string ValueLabel(const VoiceParams& v, Control c, std::int32_t position,
                       std::string_view decimal);

// lbNote: the name of the note at a body-frequency position, or empty.
std::string NoteLabel(std::int32_t position);

// UpdateDuration: DurationMs from the two times, and its two labels.
void UpdateDuration(VoiceParams& v);
std::string DurationLabel(const VoiceParams& v);
std::string SampleCountLabel(const VoiceParams& v);

// UpdateStepsLabel: the kick's length in sixteenth notes at the tempo.
std::string StepsLabel(const VoiceParams& v, std::string_view decimal);

// Loop timer interval: milliseconds per beat.
std::int32_t TimerIntervalMs(std::int32_t bpm);

// The body-frequency position the note up-down moves to from `position`
// (direction +1 up, -1 down), or nothing at either end of the note table.
std::optional<std::int32_t> NoteStep(std::int32_t position, int direction);

// The state of every synthesis control: what a preset stores and what the
// window's controls hold. The tempo's slider is part of the table but not of
// a preset; its entry here is used only by VoiceFor.
struct ControlState {
  std::array<std::int32_t, kControlCount> position{};
  SweepType sweepType = SweepType::A;
  bool filterOn = false;
  bool bypassEnvelope = false;

  std::int32_t& operator[](Control c) { return position[static_cast<std::size_t>(c)]; }
  std::int32_t operator[](Control c) const { return position[static_cast<std::size_t>(c)]; }
};

// The "Init" state: the kick at start-up and after "Init preset".
ControlState InitControls(std::int32_t bpm = 140);

// The voice that the control handlers derive from a control state: every
// position limited to its slider's range, the sweep type's constants, the
// duration. The window's handlers and the command line give the same voice.
VoiceParams VoiceFor(const ControlState& controls);

// Formats `value` with `decimals` places and the given decimal separator,
// as printf's "%.Nf" does.
std::string FormatFixed(long double value, int decimals, std::string_view decimal);

}  // namespace thudly
