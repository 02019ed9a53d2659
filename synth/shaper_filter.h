// The two per-sample stages of the kick: a drive-and-knee waveshaper that
// every oscillator sample passes first, and a resonant four-stage low-pass
// that every sample passes last.
//
// Both are inline: they run once per kick sample inside the render loops.
// Arithmetic is extended, rounded to single where a value is stored.
#pragma once

#include "synth/exact_math.h"
#include "synth/voice_params.h"

namespace thudly {

// The identity up to the knee at +-Hardness (on y = x * Drive), then the
// straight line from (Hardness, Hardness) to (Drive, 1): full scale in stays
// full scale out.
inline float Waveshape(float x, const VoiceParams& v) {
  if (!(v.Drive > 0)) return x;
  float y = float(Ext(x) * v.Drive);
  const Ext hardness = v.Hardness;
  if (y > v.Hardness) {
    y = float(hardness + float((y - hardness) * (1 - hardness) / (Ext(v.Drive) - hardness)));
  } else if (y < -v.Hardness) {
    y = float(-hardness - float((-Ext(y) - hardness) * (1 - hardness) / (Ext(v.Drive) - hardness)));
  }
  return y;
}

// Four one-pole stages in cascade (24 dB per octave); the difference of the
// first two stages, scaled by Feedback, is fed back into the first.
struct FilterState {
  float s1 = 0, s2 = 0, s3 = 0, s4 = 0;
  float Feedback = 0;
};

// Clears the stages and derives the feedback, filter on or off. Needs
// Cutoff < 1, which the cutoff control's range keeps.
inline void ResetFilter(FilterState& f, const VoiceParams& v) {
  f.s1 = f.s2 = f.s3 = f.s4 = 0;
  f.Feedback = float(Ext(v.Resonance) / (1 - Ext(v.Cutoff)) + v.Resonance);
}

inline float LowPass24(FilterState& f, const VoiceParams& v, float x) {
  if (!v.FilterOn) return x;
  // The tiny offset keeps stage 1 off exact zero; it is added in extended
  // precision before the rounding.
  constexpr Ext kOffset = 1e-24L;
  const Ext c = v.Cutoff;
  f.s1 = float(((Ext(x) - f.s1) + (Ext(f.s1) - f.s2) * f.Feedback) * c + f.s1 + kOffset);
  f.s2 = float((Ext(f.s1) - f.s2) * c + f.s2);
  f.s3 = float((Ext(f.s2) - f.s3) * c + f.s3);
  f.s4 = float((Ext(f.s3) - f.s4) * c + f.s4);
  return f.s4;
}

}  // namespace thudly
