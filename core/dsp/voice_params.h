// The synthesis parameters of the one kick being edited.
#pragma once

#include <cstdint>

namespace thudly {

enum class SweepType { A, B };

// Every field is driven by one control of the window (see controls.h); the
// renderer, the waveshaper and the filter read it. Floating-point fields are
// singles: the kick is defined on their single-precision values.
struct VoiceParams {
  std::int32_t sampleRate = 0;  // Hz, 44100 once the program has started
  std::int32_t startFreq = 0;   // Hz, where the sweep starts
  float bodyFreq = 0;           // Hz, where the sweep ends and the body stays
  float sweepTimeMs = 0;
  float bodyTimeMs = 0;
  float durationMs = 0;  // sweepTimeMs + bodyTimeMs, kept by UpdateDuration
  SweepType type = SweepType::A;
  // Curve constants of the sweep type, set by SetSweepType.
  float curveTop = 0;
  float curveOffset = 0;
  float curveBase = 0;
  float curveStep = 0;
  float sweepSpeed = 0;           // shape of the sweep curve
  std::int32_t decayPercent = 0;  // length of the final linear fade, % of the kick
  float volume = 0;               // linear output gain
  float drive = 0;                // waveshaper input gain
  float hardness = 0;             // waveshaper knee
  float cutoff = 0;               // low-pass coefficient: Hz / 22050
  float resonance = 0;
  bool filterOn = false;
  bool bypassEnvelope = false;
};

inline constexpr std::int32_t kSampleRate = 44100;

// Sets the type and its curve constants (curveTop and curveOffset as given,
// curveStep and curveBase derived from them). sweepSpeed is left to the
// sweep-speed control, which reads the new constants.
void SetSweepType(VoiceParams& v, SweepType type);

}  // namespace thudly
