// The two per-sample stages of the kick: a drive-and-knee waveshaper that
// every oscillator sample passes first, and a resonant four-stage low-pass
// that every sample passes last.
//
// Both are defined in extended arithmetic, rounded to single where a value
// is stored. They run once per kick sample, so they are inline and take the
// double fast path of SingleOf wherever a rounding is not already exact.
#pragma once

#include <cmath>

#include "synth/exact_math.h"
#include "synth/voice_params.h"

namespace thudly {

// The identity up to the knee at +-Hardness (on y = x * Drive), then the
// straight line from (Hardness, Hardness) to (Drive, 1): full scale in stays
// full scale out.
inline float Waveshape(float x, const VoiceParams& v) {
  const float drive = v.Drive, hardness = v.Hardness;
  if (!(drive > 0)) return x;
  // A product or sum of two singles rounds the same from double as from
  // extended: both hold the exact result to well over twice single's bits.
  const float y = float(double(x) * drive);
  if (!(y > hardness || y < -hardness)) return y;
  const float over = y > hardness ? y : -y;  // |y|, above the knee
  // single((|y| - Hardness) * (1 - Hardness) / (Drive - Hardness))
  const double q = (double(over) - hardness) * (1.0 - hardness) / (double(drive) - hardness);
  const float bend = SingleOf(q, std::fabs(q), [&] {
    return (Ext(over) - hardness) * (1 - Ext(hardness)) / (Ext(drive) - hardness);
  });
  return y > hardness ? hardness + bend : -hardness - bend;
}

// Four one-pole stages in cascade (24 dB per octave); the difference of the
// first two stages, scaled by Feedback, is fed back into the first.
struct FilterState {
  float s1 = 0, s2 = 0, s3 = 0, s4 = 0;
  float Feedback = 0;
  // Derived by ResetFilter for the fast path of LowPass24 (see there).
  double c = 0;       // Cutoff
  double keep = 0;    // 1 - Cutoff
  double s1Gain = 0;  // 1 - Cutoff + Feedback * Cutoff
  double s2Gain = 0;  // Feedback * Cutoff
};

// Clears the stages and derives the feedback, filter on or off. Needs
// Cutoff < 1, which the cutoff control's range keeps.
inline void ResetFilter(FilterState& f, const VoiceParams& v) {
  f.s1 = f.s2 = f.s3 = f.s4 = 0;
  f.Feedback = float(Ext(v.Resonance) / (1 - Ext(v.Cutoff)) + v.Resonance);
  f.c = v.Cutoff;
  f.keep = 1 - f.c;
  f.s2Gain = double(f.Feedback) * f.c;
  f.s1Gain = f.keep + f.s2Gain;
}

// Advances the filter by one sample when it is on; otherwise passes x.
//
// Each stage is defined as a chain of extended operations that waits on the
// previous stage's rounding at its first step. The fast path expands it
// into products of the old states, so that only one multiply-add waits on
// the previous stage; SingleOf checks the rounding and falls back to the
// formula as written.
inline float LowPass24(FilterState& f, const VoiceParams& v, float x) {
  if (!v.FilterOn) return x;
  // The tiny offset keeps stage 1 off exact zero; it is added in extended
  // precision before the rounding.
  constexpr Ext kOffset = 1e-24L;
  const float s1 = f.s1, s2 = f.s2;
  f.s1 = SingleOf(double(x) * f.c + double(s1) * f.s1Gain - double(s2) * f.s2Gain + 1e-24,
                  std::fabs(double(x)) + std::fabs(double(s1)) * (1 + f.s1Gain + f.s2Gain) +
                      std::fabs(double(s2)) * f.s2Gain + 1e-24,
                  [&] {
                    return ((Ext(x) - s1) + (Ext(s1) - s2) * f.Feedback) * Ext(v.Cutoff) + s1 +
                           kOffset;
                  });
  // Every later stage: s = (previous stage - s) * Cutoff + s.
  const auto stage = [&](float in, float& s) {
    const float old = s;
    s = SingleOf(double(in) * f.c + double(old) * f.keep,
                 std::fabs(double(in)) + std::fabs(double(old)),
                 [&] { return (Ext(in) - old) * Ext(v.Cutoff) + old; });
  };
  stage(f.s1, f.s2);
  stage(f.s2, f.s3);
  stage(f.s3, f.s4);
  return f.s4;
}

}  // namespace thudly
