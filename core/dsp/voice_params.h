// The synthesis parameters of the one kick being edited.
#pragma once

#include <cstdint>

namespace thudly {

enum class SweepType { A, B };

// Every field is driven by one control of the window (see controls.h); the
// renderer, the waveshaper and the filter read it. Floating-point fields are
// singles: the kick is defined on their single-precision values.
struct VoiceParams {
  std::int32_t SampleRate = 0;  // Hz, 44100 once the program has started
  std::int32_t StartFreq = 0;   // Hz, where the sweep starts
  float BodyFreq = 0;           // Hz, where the sweep ends and the body stays
  float SweepTimeMs = 0;
  float BodyTimeMs = 0;
  float DurationMs = 0;  // SweepTimeMs + BodyTimeMs, kept by UpdateDuration
  SweepType Type = SweepType::A;
  // Curve constants of the sweep type, set by SetSweepType.
  float CurveTop = 0;
  float CurveOffset = 0;
  float CurveBase = 0;
  float CurveStep = 0;
  float SweepSpeed = 0;           // shape of the sweep curve
  std::int32_t DecayPercent = 0;  // length of the final linear fade, % of the kick
  float Volume = 0;               // linear output gain
  float Drive = 0;                // waveshaper input gain
  float Hardness = 0;             // waveshaper knee
  float Cutoff = 0;               // low-pass coefficient: Hz / 22050
  float Resonance = 0;
  bool FilterOn = false;
  bool BypassEnvelope = false;
};

inline constexpr std::int32_t kSampleRate = 44100;

// Sets the type and its curve constants (CurveTop and CurveOffset as given,
// CurveStep and CurveBase derived from them). SweepSpeed is left to the
// sweep-speed control, which reads the new constants.
void SetSweepType(VoiceParams& v, SweepType type);

}  // namespace thudly
