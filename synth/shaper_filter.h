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

namespace detail {

// One filter step as defined, in extended precision.
inline float LowPass24Exact(FilterState& f, const VoiceParams& v, float x) {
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

}  // namespace detail

// Advances the filter by one sample when it is on; otherwise passes x.
//
// The fast path computes each stage in double, expanded into products of
// the old states so that only one multiply-add waits on the stage before,
// and checks every rounding as SingleOf does; if any is in doubt, the step
// is taken again as defined.
inline float LowPass24(FilterState& f, const VoiceParams& v, float x) {
  if (!v.FilterOn) return x;
  const double s1 = f.s1, s2 = f.s2, s3 = f.s3, s4 = f.s4;
  // s1 = ((x - s1) + (s1 - s2) * Feedback) * Cutoff + s1 + 1e-24
  const double d1 = double(x) * f.c + s1 * f.s1Gain - s2 * f.s2Gain + 1e-24;
  const double m1 =
      std::fabs(double(x)) + std::fabs(s1) * (1 + f.s1Gain + f.s2Gain) + std::fabs(s2) * f.s2Gain;
  const float n1 = float(d1);
  // Each later stage: s = (stage before - s) * Cutoff + s
  const double d2 = double(n1) * f.c + s2 * f.keep;
  const float n2 = float(d2);
  const double d3 = double(n2) * f.c + s3 * f.keep;
  const float n3 = float(d3);
  const double d4 = double(n3) * f.c + s4 * f.keep;
  const float n4 = float(d4);
  const std::uint32_t doubt =
      RoundingDoubt(d1, (m1 + 1e-24) * kSlack) |
      RoundingDoubt(d2, (std::fabs(double(n1)) + std::fabs(s2)) * kSlack) |
      RoundingDoubt(d3, (std::fabs(double(n2)) + std::fabs(s3)) * kSlack) |
      RoundingDoubt(d4, (std::fabs(double(n3)) + std::fabs(s4)) * kSlack);
  if (doubt) [[unlikely]]
    return detail::LowPass24Exact(f, v, x);
  f.s1 = n1;
  f.s2 = n2;
  f.s3 = n3;
  f.s4 = n4;
  return n4;
}

}  // namespace thudly
