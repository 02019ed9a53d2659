#include "core/dsp/renderer.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "core/dsp/exact_math.h"
#include "core/dsp/vector_state.h"
#include "core/dsp/wide_lanes.h"

namespace thudly {

namespace {

// Far beyond the longest kick the controls allow (2750 ms); it only keeps a
// voice set outside the control ranges from sizing absurd buffers. Indices
// stay below 2^24, so that every index is exact as a single.
constexpr std::int32_t kMaxKickLength = 60 * 192000;
static_assert(kMaxKickLength < (1 << 24));

// The final fade is skipped below this phase span (the single nearest 1e-4).
constexpr float kMinPhaseSpan = 1e-4f;

// Samples are rendered in blocks of this many: each block's phases, then
// its voice samples, then the envelope, all within the first-level cache;
// the filter follows a block behind (see Segment). It takes runs of
// kFilterRun samples between the voice's pairs: one filter sample per pair
// leaves too few registers for both and slows the render, while a run this
// short still lies within the core's reach of the voice's work around it.
constexpr std::int32_t kBlock = 256;
constexpr std::int32_t kFilterRun = 8;

// The voice and sweep A's body phases four samples at a time where the
// processor has AVX2, unless THUDLY_VOICE_LANES=2 asks for the two-lane loops
// that every x86-64 runs (the tests check both).
bool WideVoice() {
#if defined(__x86_64__)
  static const bool wide = [] {
    const char* lanes = std::getenv("THUDLY_VOICE_LANES");
    return __builtin_cpu_supports("avx2") && !(lanes && std::strcmp(lanes, "2") == 0);
  }();
  return wide;
#else
  return false;
#endif
}

// The working values of one render and the sample chain shared by both
// sweep types. The voice is copied in and the filter state is the pass's
// own, so that the sample loops can keep them in registers while they
// write the buffers.
class Pass {
 public:
  Pass(const VoiceParams& v, std::span<const float> attenuation, KickRender& out)
      : v_(v), filter_(ResetFor(v)), stream_(filter_), shaper_(v) {
    out.sweepLength = SweepSamples(v);
    // The kick must hold the sweep; the control ranges give a body >= 0.
    out.kickLength =
        std::clamp(SamplesForMs(v.sampleRate, v.durationMs), out.sweepLength, kMaxKickLength);
    kick_ = out.kickLength;
    // kickLength * decayPercent is an exact integer.
    const std::int32_t decay = std::clamp(v.decayPercent, 0, 100);
    fadeLength_ = RoundClamped(Ext(std::int64_t{kick_} * decay) / 100, 0, kick_);
    if (fadeLength_ > 0) fadeStep_ = 1 / Ext(fadeLength_);

    if (!v.bypassEnvelope && attenuation.size() == std::size_t(out.sweepLength))
      curve_ = attenuation.data();
    out.sampleBuffer.assign(std::size_t(kick_) + kTailPadding, 0.0f);
    out.phaseTrace.resize(std::size_t(kick_));
    out.freqTrace.resize(std::size_t(out.sweepLength));
    buffer_ = out.sampleBuffer.data();
    phases_ = out.phaseTrace.data();
  }
  Pass(const Pass&) = delete;
  Pass& operator=(const Pass&) = delete;

  std::int32_t KickLength() const { return kick_; }
  bool EnvelopeOn() const { return curve_ != nullptr; }
  float Attenuation(std::int32_t i) const { return curve_[i]; }
  float* Samples() { return buffer_; }
  float* Phases() { return phases_; }

  // Renders the `count` samples from `first` on, block by block: `phases(j,
  // n)` writes the phases of [j, j + n) to phaseTrace, the voice turns them
  // into samples with `gain`, and `envelope(j, n)` applies the envelope to
  // those samples. The filter comes last, a block behind, stepped by the
  // voice loop: each filter sample waits on the one before, and in one loop
  // the core fills those waits with the voice's arithmetic instead of adding
  // the two. Finish() filters the rest.
  template <class Phases, class EnvelopeStep>
  void Segment(std::int32_t first, std::int32_t count, float gain, Phases&& phases,
               EnvelopeStep&& envelope) {
    for (std::int32_t j = first, end = first + count; j < end; j += kBlock) {
      const std::int32_t n = std::min(kBlock, end - j);
      phases(j, n);
      Voice(j, n, gain);
      envelope(j, n);
    }
    if (count > 0) end_ = first + count;
  }

  // The gain of every body sample: the volume times the envelope's level at
  // the end of the sweep.
  float BodyGain(float hold) const {
    return v_.bypassEnvelope ? v_.volume : float(Ext(v_.volume) * hold);
  }

  // Filters the samples still waiting, then finds the last sign change of
  // the output and fades from there to the end, linear in phase.
  void Finish() {
    FilterUpTo(end_);
    if (v_.filterOn) stream_.Finish(filter_, v_, buffer_ + end_);
    const std::int32_t lastZeroCrossing = LastZeroCrossing();
    if (lastZeroCrossing >= kick_ - 1) return;
    const float zeroPhase = phases_[lastZeroCrossing];
    // The phase of the last sample computed.
    const float span = float(Ext(phases_[end_ - 1]) - zeroPhase);
    if (std::fabs(span) <= kMinPhaseSpan) return;
    for (std::int32_t m = lastZeroCrossing; m < kick_; ++m) {
      const float p = phases_[m], s = buffer_[m];
      const double factor = double(span) - (double(p) - zeroPhase);
      const double d = factor * s / span;
      const double magnitude =
          (std::fabs(double(span)) + std::fabs(double(p)) + std::fabs(double(zeroPhase))) *
          std::fabs(double(s) / span);
      buffer_[m] = SingleOf(d, magnitude, [&] { return (span - (Ext(p) - zeroPhase)) * s / span; });
    }
  }

 private:
  // The fade-gain rule: 1 up to index kickLength - FadeLength, then
  // single((1 / FadeLength) * (kickLength - n)).
  float FadeGain(std::int32_t n) const {
    if (n <= kick_ - fadeLength_) return 1;
    const double d = double(kick_ - n) / fadeLength_;
    return SingleOf(d, d, [&] { return fadeStep_ * Ext(kick_ - n); });
  }

  // Sample n of phase `phase`, one at a time: single(Waveshape(single(sin
  // phase)) * gain * FadeGain).
  float VoiceSample(std::int32_t n, float phase, float gain) const {
    const float fade = FadeGain(n);
    const float shaped = Waveshape(SineSingle(phase), v_);
    const double d = double(shaped) * gain * fade;
    return SingleOf(d, std::fabs(d), [&] { return Ext(shaped) * gain * fade; });
  }

  static FilterState ResetFor(const VoiceParams& v) {
    FilterState f;
    ResetFilter(f, v);
    return f;
  }

  // VoiceSample for the samples [first, first + count), in pairs where the
  // shaper allows, and the filter over the samples before `first` that it
  // has not yet taken.
  void Voice(std::int32_t first, std::int32_t count, float gain) {
    const std::int32_t end = first + count;
    // The first index that fades, within [first, end].
    const std::int32_t fadeFrom = std::clamp(kick_ - fadeLength_ + 1, first, end);
    const std::int32_t filterEnd = v_.filterOn ? first : filtered_;
    std::int32_t n = first;
#if defined(__x86_64__)
    const bool wide = WideVoice();
    if (wide && !(v_.drive > 0)) {
      n = VoiceQuads<false, false>(n, fadeFrom, gain, filterEnd);
      n = VoiceQuads<false, true>(n, end, gain, filterEnd);
    } else if (wide && WaveshapePair::Fits(v_)) {
      n = VoiceQuads<true, false>(n, fadeFrom, gain, filterEnd);
      n = VoiceQuads<true, true>(n, end, gain, filterEnd);
    }
#endif
    if (!(v_.drive > 0)) {
      n = VoicePairs<false, false>(n, fadeFrom, gain, filterEnd);
      n = VoicePairs<false, true>(n, end, gain, filterEnd);
    } else if (WaveshapePair::Fits(v_)) {
      n = VoicePairs<true, false>(n, fadeFrom, gain, filterEnd);
      n = VoicePairs<true, true>(n, end, gain, filterEnd);
    }
    for (; n < end; ++n) buffer_[n] = VoiceSample(n, phases_[n], gain);
    FilterUpTo(filterEnd);
  }

  // Feeds the filter the samples from filtered_ up to `end`, when it is on.
  void FilterUpTo(std::int32_t end) {
    if (!v_.filterOn) return;
    LowPassStream stream = stream_;  // a local, held in registers
    for (; filtered_ < end; ++filtered_) stream.Take(filter_, v_, buffer_ + filtered_);
    stream_ = stream;
  }

  // VoiceSample two at a time in double from n, while both samples lie before
  // `end`; a pair with any rounding in doubt is taken again one by one.
  // Every kFilterRun samples, the filter takes as many, while filtered_ is
  // that far short of filterEnd. Returns where it stopped. Without kFading,
  // no sample may fade.
  template <bool kShaping, bool kFading>
  std::int32_t VoicePairs(std::int32_t n, std::int32_t end, float gain, std::int32_t filterEnd) {
    // Locals, so that the stores below cannot make them reload.
    const WaveshapePair shaper = shaper_;
    const float* const phases = phases_;
    float* const out = buffer_;
    const std::int32_t kick = kick_, fadeLength = fadeLength_;
    const double fadeStep = fadeLength > 0 ? 1.0 / fadeLength : 0;
    LowPassStream stream = stream_;
    std::int32_t filtered = filtered_;
    for (const std::int32_t start = n; n + 2 <= end; n += 2) {
      if ((n - start) % kFilterRun == 0 && filtered + kFilterRun <= filterEnd) {
        for (std::int32_t k = 0; k < kFilterRun; ++k) stream.Take(filter_, v_, out + filtered + k);
        filtered += kFilterRun;
      }
      __m128i sure = _mm_set1_epi32(-1);
      const Double2 sine = RoundToSingle(SineNearSingle(LoadSingles(phases + n), sure));
      const Double2 shaped = kShaping ? shaper(sine, sure) : sine;
      Double2 d = shaped * double(gain);  // exact: two singles
      if constexpr (kFading) {
        // The fade gain where the distance from the end is below FadeLength
        // (else 1), then the product with it.
        const Double2 left = _mm_setr_pd(kick - n, kick - n - 1);
        const Double2 fading = _mm_cmplt_pd(left, _mm_set1_pd(fadeLength));
        const Double2 g = _mm_and_pd(fading, left * fadeStep);
        sure &= RoundingSure(g, g * kSlack);
        d = d * Select(fading, RoundToSingle(g), _mm_set1_pd(1.0));
        sure &= RoundingSure(d, Abs(d) * kSlack);
      }
      StoreSingles(out + n, d);
      if (Doubts(sure)) [[unlikely]] {
        out[n] = VoiceSample(n, phases[n], gain);
        out[n + 1] = VoiceSample(n + 1, phases[n + 1], gain);
      }
    }
    stream_ = stream;
    filtered_ = filtered;
    return n;
  }

#if defined(__x86_64__)
  // VoicePairs four at a time, for processors with AVX2: the same roundings
  // lane by lane. The filter takes four samples with each four, one between
  // each step of the voice's: the core holds only so many instructions that
  // wait on the filter's chain, and a run of them would keep the voice's
  // work behind them from starting.
  template <bool kShaping, bool kFading>
  [[gnu::target("avx2")]] std::int32_t VoiceQuads(std::int32_t n, std::int32_t end, float gain,
                                                  std::int32_t filterEnd) {
    const WaveshapeQuad shaper(shaper_);
    const float* const phases = phases_;
    float* const out = buffer_;
    const std::int32_t kick = kick_, fadeLength = fadeLength_;
    const double fadeStep = fadeLength > 0 ? 1.0 / fadeLength : 0;
    LowPassStream stream = stream_;
    std::int32_t filtered = filtered_;
    // Each lane's distance from the end, exact as a double.
    Double4 left = _mm256_setr_pd(kick - n, kick - n - 1, kick - n - 2, kick - n - 3);
    for (; n + 4 <= end; n += 4, left = left - 4.0) {
      const bool filtering = filtered + 4 <= filterEnd;
      auto take = [&](int k) {
        if (filtering) stream.Take(filter_, v_, out + filtered + k);
      };
      take(0);
      __m128i sure = _mm_set1_epi32(-1);
      const __m128 phase = _mm_loadu_ps(phases + n);
      take(1);
      const Double4 sine = RoundToSingle(SineNearSingle(phase, _mm256_cvtps_pd(phase), sure));
      take(2);
      const Double4 shaped = kShaping ? shaper(sine, sure) : sine;
      take(3);
      if (filtering) filtered += 4;
      Double4 d = shaped * double(gain);  // exact: two singles
      if constexpr (kFading) {
        const Double4 fading = _mm256_cmp_pd(left, _mm256_set1_pd(fadeLength), _CMP_LT_OS);
        const Double4 g = _mm256_and_pd(fading, left * fadeStep);
        sure &= RoundingSure(g, g * kSlack);
        d = d * Select(fading, RoundToSingle(g), _mm256_set1_pd(1.0));
        sure &= RoundingSure(d, Abs(d) * kSlack);
      }
      StoreSingles(out + n, d);
      if (Doubts4(sure)) [[unlikely]] {
        for (std::int32_t k = 0; k < 4; ++k) out[n + k] = VoiceSample(n + k, phases[n + k], gain);
      }
    }
    stream_ = stream;
    filtered_ = filtered;
    return n;
  }
#endif

  // The index just after the last sign change of the output, or 0. 0.0 and
  // -0.0 both count as non-negative, and so does the 0.0 before sample 0.
  std::int32_t LastZeroCrossing() const {
    for (std::int32_t n = end_ - 1; n > 0; --n)
      if ((buffer_[n - 1] < 0) != (buffer_[n] < 0)) return n;
    return 0;
  }

  const VoiceParams v_;
  FilterState filter_;  // the stages as defined, for the stream's slow steps
  LowPassStream stream_;
  const WaveshapePair shaper_;
  float* buffer_ = nullptr;
  float* phases_ = nullptr;
  const float* curve_ = nullptr;  // null while the envelope is bypassed
  std::int32_t kick_ = 0;
  std::int32_t end_ = 0;       // one past the last sample computed
  std::int32_t filtered_ = 0;  // one past the last sample the filter took
  std::int32_t fadeLength_ = 0;
  Ext fadeStep_ = 0;  // 1 / FadeLength
};

}  // namespace

std::int32_t SamplesForMs(std::int32_t sampleRate, float ms) {
  // The quotient 44100 / 1000 is rounded to 64 bits, just below 44.1.
  const Ext perMs = Ext(sampleRate) / 1000;
  return RoundClamped(perMs * ms, 0, kMaxKickLength);
}

namespace {

#if defined(__x86_64__)
// Sweep A's body phases from sample j while four lie before `end`, four at a
// time as RenderSweepA's pairs (see there), k the body's index of sample j;
// `exact(k)` takes a phase in doubt again. Returns where it stopped.
template <class Exact>
[[gnu::target("avx2")]] std::int32_t BodyPhaseQuads(float* phases, std::int32_t j, std::int32_t end,
                                                    std::int32_t k, double bodySampleTime,
                                                    double omega, double startPhase,
                                                    Exact&& exact) {
  Double4 next = _mm256_setr_pd(k + 1, k + 2, k + 3, k + 4);  // k + 1 of each lane, exact
  for (; j + 4 <= end; j += 4, k += 4, next = next + 4.0) {
    const Double4 tau = RoundToSingle(next * bodySampleTime);
    const Double4 turn = omega * tau;
    const Double4 d = turn + startPhase;
    StoreSingles(phases + j, d);
    if (Doubts4(RoundingSure(d, (Abs(turn) + std::fabs(startPhase)) * kSlack))) [[unlikely]] {
      for (std::int32_t m = 0; m < 4; ++m) phases[j + m] = exact(k + m);
    }
  }
  return j;
}
#endif

void RenderSweepA(const VoiceParams& v, std::span<const float> attenuation, KickRender& out) {
  Pass pass(v, attenuation, out);
  const std::int32_t sweepLength = out.sweepLength;
  const std::int32_t bodyLength = pass.KickLength() - sweepLength;
  float* samples = pass.Samples();
  float* phases = pass.Phases();
  float* freqs = out.freqTrace.data();

  // The phase advances by 2 pi * SampleTime * f per sample, f from the
  // previous sample; the first step cancels down to a rounding residue.
  float f = float(v.startFreq);
  const float sampleTime = float(Ext(v.sweepTimeMs) / sweepLength / 1000);
  const double step = double(kTwoPi) * sampleTime;  // exact: two singles
  float phase = float(-(Ext(step) * f));
  const CurveTerms curve = CurveTermsOf(Ext(v.curveBase) - v.sweepSpeed, /*complement=*/true,
                                        Ext(v.startFreq) - v.bodyFreq, v.bodyFreq);

  auto sweepPhases = [&](std::int32_t first, std::int32_t n) {
    for (std::int32_t i = first; i < first + n; ++i) {
      const double d = step * f + phase;
      phase = SingleOf(d, std::fabs(step * f) + std::fabs(double(phase)),
                       [&] { return Ext(step) * f + phase; });
      phases[i] = phase;
      // f falls from startFreq towards bodyFreq, which t = 1 would reach.
      const float t = float(double(i) / sweepLength);
      f = CurveFrequency(t, curve);
      freqs[i] = f;
    }
  };
  // EnvelopeHold = single(1 - EnvelopeCurve[i]), then the sample times it:
  // both exact from double.
  auto sweepEnvelope = [&](std::int32_t first, std::int32_t n) {
    if (!pass.EnvelopeOn()) return;
    for (std::int32_t i = first; i < first + n; ++i)
      samples[i] = float(double(samples[i]) * float(1 - double(pass.Attenuation(i))));
  };
  pass.Segment(0, sweepLength, v.volume, sweepPhases, sweepEnvelope);
  const float hold = pass.EnvelopeOn() ? float(1 - double(pass.Attenuation(sweepLength - 1))) : 1;

  if (bodyLength > 0) {
    // The body's phase runs on from the sweep without a restart:
    // single(2 pi * bodyFreq * single((k + 1) * BodySampleTime) + start).
    const double startPhase = phase;
    const float bodySampleTime = float(Ext(v.bodyTimeMs) / bodyLength / 1000);
    const double omega = double(kTwoPi) * v.bodyFreq;  // exact: two singles
    auto bodyPhase = [&](std::int32_t k) {
      const float tau = float(double(k + 1) * bodySampleTime);  // exact product
      const double d = omega * tau + startPhase;
      return SingleOf(d, std::fabs(omega * tau) + std::fabs(startPhase),
                      [&] { return Ext(omega) * tau + startPhase; });
    };
    // Two at a time in double; a pair in doubt is taken again one by one.
    auto bodyPhases = [&](std::int32_t first, std::int32_t n) {
      std::int32_t j = first;
#if defined(__x86_64__)
      if (WideVoice())
        j = BodyPhaseQuads(phases, j, first + n, j - sweepLength, bodySampleTime, omega, startPhase,
                           bodyPhase);
#endif
      for (; j + 2 <= first + n; j += 2) {
        const std::int32_t k = j - sweepLength;
        const Double2 tau = RoundToSingle(_mm_setr_pd(k + 1, k + 2) * double(bodySampleTime));
        const Double2 turn = omega * tau;
        const Double2 d = turn + startPhase;
        StoreSingles(phases + j, d);
        if (RoundingDoubt(d, (Abs(turn) + std::fabs(startPhase)) * kSlack)) [[unlikely]] {
          phases[j] = bodyPhase(k);
          phases[j + 1] = bodyPhase(k + 1);
        }
      }
      for (; j < first + n; ++j) phases[j] = bodyPhase(j - sweepLength);
    };
    pass.Segment(sweepLength, bodyLength, pass.BodyGain(hold), bodyPhases,
                 [](std::int32_t, std::int32_t) {});
  }
  pass.Finish();
}

void RenderSweepB(const VoiceParams& v, std::span<const float> attenuation, KickRender& out) {
  Pass pass(v, attenuation, out);
  const std::int32_t kick = pass.KickLength();
  const std::int32_t originalSweepLength = out.sweepLength;
  float* samples = pass.Samples();
  float* phases = pass.Phases();
  float* freqs = out.freqTrace.data();
  const Ext span = Ext(v.startFreq) - v.bodyFreq;
  // EnvelopeHold after the last sample of the original sweep, which the
  // samples of the last period beyond it keep.
  const float hold =
      pass.EnvelopeOn() ? float(1 - double(pass.Attenuation(originalSweepLength - 1))) : 1;

  // Whole periods, each at one frequency and starting at phase 0, until the
  // sweep is covered; the period under way at its end runs to completion
  // unless the kick ends first.
  std::int32_t i = 0;
  while (i < originalSweepLength && i < kick) {
    const float t = float(Ext(std::int64_t{i} * 100) / originalSweepLength);
    const float periodFreq =
        CurveFrequency(2, -(Ext(v.sweepSpeed) * t), /*complement=*/false, span, v.bodyFreq);
    const Ext period = 1 / Ext(periodFreq);
    const double periodD = 1.0 / periodFreq;
    // A period shorter than a sample would never advance the sweep. A long
    // one is cut where the kick ends, but keeps its length in the phase.
    const std::int32_t periodLength = RoundClamped(period * v.sampleRate, 1, INT32_MAX);
    const std::int32_t start = i;
    auto periodPhases = [&](std::int32_t first, std::int32_t n) {
      for (std::int32_t j = first; j < first + n; ++j) {
        // u = single(k / PeriodLength): the quotient of two whole numbers,
        // rounded first to double or to extended, both of more than twice
        // single's bits, then to single, gives the single nearest to it.
        const float u = float(double(j - start) / periodLength);
        const double tauD = periodD * u;
        const float tau = SingleOf(tauD, tauD, [&] { return period * u; });
        const double d = double(kTwoPi) * tau * periodFreq;
        phases[j] = SingleOf(d, d, [&] { return Ext(kTwoPi) * tau * periodFreq; });
        if (j < originalSweepLength) freqs[j] = periodFreq;
      }
    };
    // Within the original sweep single((1 - EnvelopeCurve[i]) * sample), the
    // factor unrounded; beyond it the sample times EnvelopeHold, exact.
    auto periodEnvelope = [&](std::int32_t first, std::int32_t n) {
      if (!pass.EnvelopeOn()) return;
      for (std::int32_t j = first; j < first + n; ++j) {
        const float s = samples[j];
        if (j < originalSweepLength) {
          const float a = pass.Attenuation(j);
          const double d = (1 - double(a)) * s;
          samples[j] = SingleOf(d, std::fabs(d), [&] { return (1 - Ext(a)) * s; });
        } else {
          samples[j] = float(double(s) * hold);
        }
      }
    };
    const std::int32_t count = std::min(periodLength, kick - i);
    pass.Segment(i, count, v.volume, periodPhases, periodEnvelope);
    i += count;
  }

  // sweepLength grew one ahead of the samples of the last period, unless the
  // kick ended first. The body restarts at phase 0 on the sample after the
  // last period and spans BodyLength + 1 samples up to the end of the kick.
  const std::int32_t sweepLength = i == kick ? kick : i + 1;
  const std::int32_t bodyLength = kick - sweepLength;
  if (bodyLength > 0) {
    const float bodySeconds = float(Ext(bodyLength) / v.sampleRate);
    // u = single(k / BodyLength), a quotient of whole numbers as in the
    // sweep; tau = single(BodySeconds * u), an exact product; then
    // single(2 pi * tau * bodyFreq), 2 pi * tau exact.
    auto bodyPhase = [&](std::int32_t k) {
      const float u = float(double(k) / bodyLength);
      const float tau = float(double(bodySeconds) * u);
      const double d = double(kTwoPi) * tau * v.bodyFreq;
      return SingleOf(d, std::fabs(d), [&] { return Ext(kTwoPi) * tau * v.bodyFreq; });
    };
    // Two at a time in double; a pair in doubt is taken again one by one.
    auto bodyPhases = [&](std::int32_t first, std::int32_t n) {
      std::int32_t j = first;
      for (; j + 2 <= first + n; j += 2) {
        const std::int32_t k = j - i;
        const Double2 u = RoundToSingle(_mm_setr_pd(k, k + 1) / double(bodyLength));
        const Double2 tau = RoundToSingle(u * double(bodySeconds));
        const Double2 d = double(kTwoPi) * tau * double(v.bodyFreq);
        StoreSingles(phases + j, d);
        if (RoundingDoubt(d, Abs(d) * kSlack)) [[unlikely]] {
          phases[j] = bodyPhase(k);
          phases[j + 1] = bodyPhase(k + 1);
        }
      }
      for (; j < first + n; ++j) phases[j] = bodyPhase(j - i);
    };
    pass.Segment(i, bodyLength + 1, pass.BodyGain(hold), bodyPhases,
                 [](std::int32_t, std::int32_t) {});
  } else if (i == kick - 1) {
    // The sweep stopped one short of the end and no body follows: the last
    // sample stays 0.0, and its phase reads as a fresh buffer's would.
    out.phaseTrace[std::size_t(kick - 1)] = 0;
  }
  pass.Finish();
  out.sweepLength = originalSweepLength;
}

}  // namespace

std::int32_t SweepSamples(const VoiceParams& v) {
  // The envelope needs two samples; the control ranges give 441 and more.
  return std::clamp(SamplesForMs(v.sampleRate, v.sweepTimeMs), 2, kMaxKickLength);
}

void RenderKick(const VoiceParams& v, std::span<const float> attenuation, KickRender& out) {
  ClearUpperVectorState();
  if (v.type == SweepType::A)
    RenderSweepA(v, attenuation, out);
  else
    RenderSweepB(v, attenuation, out);
}

std::span<const float> ExportedSamples(const KickRender& kick) {
  const std::size_t n =
      std::min(std::size_t(std::max(kick.kickLength, 0)), kick.sampleBuffer.size());
  return std::span<const float>(kick.sampleBuffer).first(n);
}

}  // namespace thudly
