// The two per-sample stages of the kick: a drive-and-knee waveshaper that
// every oscillator sample passes first, and a resonant four-stage low-pass
// that every sample passes last.
//
// Both are defined in extended arithmetic, rounded to single where a value
// is stored. They run once per kick sample, so they are inline and take the
// double fast path of SingleOf wherever a rounding is not already exact; the
// renderer's block loops use the two-lane shaper and the block filter.
#pragma once

#include <cmath>
#include <cstdint>

#include "core/dsp/exact_math.h"
#include "core/dsp/voice_params.h"

namespace thudly {

// The identity up to the knee at +-hardness (on y = x * drive), then the
// straight line from (hardness, hardness) to (drive, 1): full scale in stays
// full scale out.
inline float Waveshape(float x, const VoiceParams& v) {
  const float drive = v.drive, hardness = v.hardness;
  if (!(drive > 0)) return x;
  // A product or sum of two singles rounds the same from double as from
  // extended: both hold the exact result to well over twice single's bits.
  const float y = float(double(x) * drive);
  if (!(y > hardness || y < -hardness)) return y;
  const float over = y > hardness ? y : -y;  // |y|, above the knee
  // single((|y| - hardness) * (1 - hardness) / (drive - hardness))
  const double q = (double(over) - hardness) * (1.0 - hardness) / (double(drive) - hardness);
  const float bend = SingleOf(q, std::fabs(q), [&] {
    return (Ext(over) - hardness) * (1 - Ext(hardness)) / (Ext(drive) - hardness);
  });
  return y > hardness ? hardness + bend : -hardness - bend;
}

// Waveshape for two lanes at once, for the renderer's block loop: x holds
// two singles within [-1, 1] (sines) as doubles. Lanes whose knee quotient
// is in doubt are cleared in `sure` (see RoundingSure), for the caller to
// take again through Waveshape. Needs drive > 0 and a hardness that is not
// negative, so that the knee is where |y| > hardness.
class WaveshapePair {
 public:
  static bool Fits(const VoiceParams& v) { return v.drive > 0 && !(v.hardness < 0); }

  explicit WaveshapePair(const VoiceParams& v)
      : drive_(v.drive),
        hardness_(v.hardness),
        slope_((1.0 - v.hardness) / (double(v.drive) - v.hardness)),
        exactKnee_(v.drive == 1 && v.hardness >= 0x1p-8f) {}

  Double2 operator()(Double2 x, __m128i& sure) const {
    const Double2 y = RoundToSingle(x * drive_);  // exact product, one rounding
    const Double2 over = Abs(y);
    const Double2 knee = _mm_cmpgt_pd(over, _mm_set1_pd(hardness_));
    // single((|y| - hardness) * (1 - hardness) / (drive - hardness)) with the
    // fixed ratio taken once. |y| - hardness is exact over the control
    // ranges and one rounding off at worst; with the ratio's and the
    // product's it stays far inside the check's tolerance. Lanes below the
    // knee check 0, which is sure.
    const Double2 q = _mm_and_pd(knee, (over - hardness_) * slope_);
    // At drive 1 the quotient is |y| - hardness itself, in extended as in
    // double: with hardness >= 2^-8, both differences are whole multiples of
    // 2^-31 below 1, so their product fits extended's 64 bits, and the
    // division by the second one returns the first. A tie then rounds alike,
    // and there is nothing to check.
    if (!exactKnee_) sure &= RoundingSure(q, Abs(q) * kSlack);
    // single(hardness + bend): a sum of two singles, which rounds the same
    // from double; the negative knee is its mirror image.
    const Double2 bent = RoundToSingle(hardness_ + RoundToSingle(q));
    const Double2 sign = _mm_and_pd(y, _mm_set1_pd(-0.0));
    return Select(knee, _mm_xor_pd(bent, sign), y);
  }

 private:
  double drive_, hardness_, slope_;
  bool exactKnee_;
};

// Four one-pole stages in cascade (24 dB per octave); the difference of the
// first two stages, scaled by feedback, is fed back into the first.
struct FilterState {
  float s1 = 0, s2 = 0, s3 = 0, s4 = 0;
  float feedback = 0;
  // Derived by ResetFilter for the fast path of LowPass24 (see there).
  double c = 0;       // cutoff
  double keep = 0;    // 1 - cutoff
  double s1Gain = 0;  // 1 - cutoff + feedback * cutoff
  double s2Gain = 0;  // feedback * cutoff
};

// Clears the stages and derives the feedback, filter on or off. Needs
// cutoff < 1, which the cutoff control's range keeps.
inline void ResetFilter(FilterState& f, const VoiceParams& v) {
  f.s1 = f.s2 = f.s3 = f.s4 = 0;
  f.feedback = float(Ext(v.resonance) / (1 - Ext(v.cutoff)) + v.resonance);
  f.c = v.cutoff;
  f.keep = 1 - f.c;
  f.s2Gain = double(f.feedback) * f.c;
  f.s1Gain = f.keep + f.s2Gain;
}

namespace detail {

// One filter step as defined, in extended precision.
inline float LowPass24Exact(FilterState& f, const VoiceParams& v, float x) {
  // The tiny offset keeps stage 1 off exact zero; it is added in extended
  // precision before the rounding.
  constexpr Ext kOffset = 1e-24L;
  const Ext c = v.cutoff;
  f.s1 = float(((Ext(x) - f.s1) + (Ext(f.s1) - f.s2) * f.feedback) * c + f.s1 + kOffset);
  f.s2 = float((Ext(f.s1) - f.s2) * c + f.s2);
  f.s3 = float((Ext(f.s2) - f.s3) * c + f.s3);
  f.s4 = float((Ext(f.s3) - f.s4) * c + f.s4);
  return f.s4;
}

}  // namespace detail

// Runs the filter over `count` samples in place when it is on.
//
// The fast path computes each stage in double from the old states, ordered
// so that only one product and one subtraction of stage 1 wait on s2, and
// checks every rounding as SingleOf does; if any is in doubt, the step is
// taken again as defined. Every value sits in both lanes of a Double2: the
// packed conversions write whole registers, so that no rounding waits on a
// register's old contents, and the four checks take two packed ones.
inline void LowPass24(FilterState& f, const VoiceParams& v, float* samples, std::int32_t count) {
  if (!v.filterOn) return;
  const Double2 c = _mm_set1_pd(f.c), keep = _mm_set1_pd(f.keep);
  const Double2 s1Gain = _mm_set1_pd(f.s1Gain), s2Gain = _mm_set1_pd(f.s2Gain);
  const double termGain = 1 + f.s1Gain + f.s2Gain;
  Double2 s1 = _mm_set1_pd(f.s1), s2 = _mm_set1_pd(f.s2), s3 = _mm_set1_pd(f.s3),
          s4 = _mm_set1_pd(f.s4);
  for (std::int32_t i = 0; i < count; ++i) {
    const Double2 x = _mm_set1_pd(samples[i]);
    // s1 = ((x - s1) + (s1 - s2) * feedback) * cutoff + s1 + 1e-24
    const Double2 d1 = x * c + 1e-24 + s1 * s1Gain - s2 * s2Gain;
    const Double2 n1 = RoundToSingle(d1);
    // Each later stage: s = (stage before - s) * cutoff + s
    const Double2 d2 = n1 * c + s2 * keep;
    const Double2 n2 = RoundToSingle(d2);
    const Double2 d3 = n2 * c + s3 * keep;
    const Double2 n3 = RoundToSingle(d3);
    const Double2 d4 = n3 * c + s4 * keep;
    const Double2 n4 = RoundToSingle(d4);
    // The size of each stage's terms; stage 1's bound covers feedback's.
    const Double2 m1 = Abs(x) + (Abs(s1) + Abs(s2)) * termGain + 1e-24;
    const Double2 m2 = Abs(n1) + Abs(s2), m3 = Abs(n2) + Abs(s3), m4 = Abs(n3) + Abs(s4);
    const __m128i sure = RoundingSure(_mm_unpacklo_pd(d1, d2), _mm_unpacklo_pd(m1, m2) * kSlack) &
                         RoundingSure(_mm_unpacklo_pd(d3, d4), _mm_unpacklo_pd(m3, m4) * kSlack);
    if (Doubts(sure)) [[unlikely]] {
      f.s1 = float(s1[0]), f.s2 = float(s2[0]), f.s3 = float(s3[0]), f.s4 = float(s4[0]);
      samples[i] = detail::LowPass24Exact(f, v, samples[i]);
      s1 = _mm_set1_pd(f.s1), s2 = _mm_set1_pd(f.s2), s3 = _mm_set1_pd(f.s3),
      s4 = _mm_set1_pd(f.s4);
      continue;
    }
    s1 = n1, s2 = n2, s3 = n3, s4 = n4;
    _mm_store_ss(samples + i, _mm_cvtpd_ps(d4));
  }
  f.s1 = float(s1[0]), f.s2 = float(s2[0]), f.s3 = float(s3[0]), f.s4 = float(s4[0]);
}

// Advances the filter by one sample when it is on; otherwise passes x.
inline float LowPass24(FilterState& f, const VoiceParams& v, float x) {
  LowPass24(f, v, &x, 1);
  return x;
}

}  // namespace thudly
