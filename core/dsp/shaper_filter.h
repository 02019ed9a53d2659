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
  friend class WaveshapeQuad;  // its four-lane twin (wide_lanes.h)
  double drive_, hardness_, slope_;
  bool exactKnee_;
};

// Four one-pole stages in cascade (24 dB per octave); the difference of the
// first two stages, scaled by feedback, is fed back into the first.
struct FilterState {
  float s1 = 0, s2 = 0, s3 = 0, s4 = 0;
  float feedback = 0;
  // Derived by ResetFilter for the fast path of LowPassStream (see there).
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

// The filter step as defined, in extended precision, in its two halves:
// stages 1 and 2 take the input and return the new s2, stages 3 and 4 take
// that and return the output.
inline float LowPass12Exact(FilterState& f, const VoiceParams& v, float x) {
  // The tiny offset keeps stage 1 off exact zero; it is added in extended
  // precision before the rounding.
  constexpr Ext kOffset = 1e-24L;
  const Ext c = v.cutoff;
  f.s1 = float(((Ext(x) - f.s1) + (Ext(f.s1) - f.s2) * f.feedback) * c + f.s1 + kOffset);
  f.s2 = float((Ext(f.s1) - f.s2) * c + f.s2);
  return f.s2;
}
inline float LowPass34Exact(FilterState& f, const VoiceParams& v, float s2) {
  const Ext c = v.cutoff;
  f.s3 = float((Ext(s2) - f.s3) * c + f.s3);
  f.s4 = float((Ext(f.s3) - f.s4) * c + f.s4);
  return f.s4;
}

// One filter step as defined.
inline float LowPass24Exact(FilterState& f, const VoiceParams& v, float x) {
  return LowPass34Exact(f, v, LowPass12Exact(f, v, x));
}

}  // namespace detail

// The filter over a stream of samples, in place, for loops that take it one
// sample at a time, alone (LowPass24) or between other work (the renderer's
// voice loop, which fills the time each sample waits on the one before).
//
// The fast path computes each stage in double from the old states and
// checks every rounding as SingleOf does; if any is in doubt, the step is
// taken again as defined. The two lanes of a Double2 carry two stages at
// once: lane 0 stages 1 and 2 of sample i, lane 1 stages 3 and 4 of sample
// i - 2, whose input (the new s2 of that sample) is then two steps old and
// keeps the lanes from waiting on each other. Stage 1 is ordered so that
// only one product and one subtraction wait on s2: each sample waits on the
// roundings of stages 1 and 2, and the packed lanes halve the work around
// them. The first two samples' stages 1 and 2 and the last two samples'
// stages 3 and 4 are taken as defined.
class LowPassStream {
 public:
  // Takes the filter's state, which the stream keeps until Finish.
  explicit LowPassStream(const FilterState& f)
      : c_(_mm_set1_pd(f.c)),
        keep_(_mm_set1_pd(f.keep)),
        // The first stage of each lane is ((in * c + offset) + s * gain1) -
        // t * gain2, with in x or the new s2, s s1 or s3, t s2 or none; the
        // second stage is in * c + s * keep.
        offset_(_mm_setr_pd(1e-24, 0)),
        gain1_(_mm_setr_pd(f.s1Gain, f.keep)),
        gain2_(_mm_setr_pd(f.s2Gain, 0)),
        // The size of the terms of both stages of each lane: stage 1's bound
        // covers feedback's, and the second stage's new state is at most the
        // first one's plus its own old one.
        size1_(_mm_setr_pd(1 + f.s1Gain + f.s2Gain, 1)),
        size2_(_mm_setr_pd(2 + f.s1Gain + f.s2Gain, 1)),
        s13_(_mm_setr_pd(f.s1, f.s3)),
        s24_(_mm_setr_pd(f.s2, f.s4)) {}

  // Takes *sample and writes the output of the sample two before it, which
  // the stream took last but one (none for the first two).
  [[gnu::always_inline]] void Take(FilterState& f, const VoiceParams& v, float* sample) {
    if (taken_ < 2) [[unlikely]] {
      Save(f);
      older_ = old_;
      old_ = detail::LowPass12Exact(f, v, *sample);
      Load(f);
      ++taken_;
      return;
    }
    const Double2 in = _mm_setr_pd(*sample, older_);
    const Double2 lane0 = _mm_castsi128_pd(_mm_setr_epi32(-1, -1, 0, 0));
    const Double2 d1 = in * c_ + offset_ + s13_ * gain1_ - _mm_and_pd(s24_, lane0) * gain2_;
    const Double2 n1 = RoundToSingle(d1);
    const Double2 d2 = n1 * c_ + s24_ * keep_;
    const __m128 n2 = _mm_cvtpd_ps(d2);
    const Double2 tolerance =
        (Abs(in) + offset_ + Abs(s13_) * size1_ + Abs(s24_) * size2_) * kSlack;
    const __m128i sure = RoundingSure(d1, tolerance) & RoundingSure(d2, tolerance);
    older_ = old_;
    if (Doubts(sure)) [[unlikely]] {
      Save(f);
      sample[-2] = detail::LowPass34Exact(f, v, float(in[1]));
      old_ = detail::LowPass12Exact(f, v, float(in[0]));
      Load(f);
      return;
    }
    s13_ = n1, s24_ = _mm_cvtps_pd(n2);
    old_ = _mm_cvtss_f32(n2);
    sample[-2] = float(s24_[1]);
  }

  // Writes the outputs of the last two samples taken, which end at `end`,
  // and stores the state.
  void Finish(FilterState& f, const VoiceParams& v, float* end) {
    Save(f);
    if (taken_ > 1) end[-2] = detail::LowPass34Exact(f, v, older_);
    if (taken_ > 0) end[-1] = detail::LowPass34Exact(f, v, old_);
  }

 private:
  void Save(FilterState& f) const {
    f.s1 = float(s13_[0]), f.s3 = float(s13_[1]), f.s2 = float(s24_[0]), f.s4 = float(s24_[1]);
  }
  void Load(const FilterState& f) {
    s13_ = _mm_setr_pd(f.s1, f.s3), s24_ = _mm_setr_pd(f.s2, f.s4);
  }

  Double2 c_, keep_, offset_, gain1_, gain2_, size1_, size2_;
  Double2 s13_, s24_;          // s1 and s3, s2 and s4
  float older_ = 0, old_ = 0;  // s2 of the sample before last and of the last one
  std::int32_t taken_ = 0;     // up to 2
};

// Runs the filter over `count` samples in place when it is on.
inline void LowPass24(FilterState& f, const VoiceParams& v, float* samples, std::int32_t count) {
  if (!v.filterOn || count <= 0) return;
  LowPassStream stream(f);
  for (std::int32_t i = 0; i < count; ++i) stream.Take(f, v, samples + i);
  stream.Finish(f, v, samples + count);
}

// Advances the filter by one sample when it is on, a step as defined;
// otherwise passes x.
inline float LowPass24(FilterState& f, const VoiceParams& v, float x) {
  LowPass24(f, v, &x, 1);
  return x;
}

}  // namespace thudly
