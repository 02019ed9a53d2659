#include "synth/renderer.h"

#include <algorithm>
#include <climits>
#include <cmath>

#include "synth/exact_math.h"

namespace thudly {

namespace {

// Far beyond the longest kick the controls allow (2750 ms); it only keeps a
// voice set outside the control ranges from sizing absurd buffers. Indices
// stay below 2^24, so that every index is exact as a single.
constexpr std::int32_t kMaxKickLength = 60 * 192000;
static_assert(kMaxKickLength < (1 << 24));

// The final fade is skipped below this phase span (the single nearest 1e-4).
constexpr float kMinPhaseSpan = 1e-4f;

// The working values of one render and the sample chain shared by both
// sweep types. The voice and the filter state are copied in, so that the
// sample loop can keep them in registers while it writes the buffers.
class Pass {
 public:
  Pass(const VoiceParams& v, Envelope& envelope, FilterState& filter, KickRender& out)
      : v_(v), filterOut_(filter) {
    out.KickLength = SamplesForMs(v.SampleRate, v.DurationMs);
    out.SweepLength = SamplesForMs(v.SampleRate, v.SweepTimeMs);
    // The sweep needs two samples for the envelope, and the kick must hold
    // the sweep; the control ranges give 441 and more, and a body >= 0.
    out.SweepLength = std::clamp(out.SweepLength, 2, kMaxKickLength);
    out.KickLength = std::clamp(out.KickLength, out.SweepLength, kMaxKickLength);
    kick_ = out.KickLength;
    // KickLength * DecayPercent is an exact integer.
    const std::int32_t decay = std::clamp(v.DecayPercent, 0, 100);
    fadeLength_ = RoundClamped(Ext(std::int64_t{kick_} * decay) / 100, 0, kick_);
    if (fadeLength_ > 0) fadeStep_ = 1 / Ext(fadeLength_);

    if (!v.BypassEnvelope) {
      envelope.SampleEnvelope(out.SweepLength);
      curve_ = envelope.EnvelopeCurve().data();
    }
    out.SampleBuffer.assign(std::size_t(kick_) + kTailPadding, 0.0f);
    out.PhaseTrace.resize(std::size_t(kick_));
    out.FreqTrace.resize(std::size_t(out.SweepLength));
    buffer_ = out.SampleBuffer.data();
    phases_ = out.PhaseTrace.data();
    ResetFilter(filter_, v_);
  }
  ~Pass() { filterOut_ = filter_; }
  Pass(const Pass&) = delete;
  Pass& operator=(const Pass&) = delete;

  std::int32_t KickLength() const { return kick_; }
  bool EnvelopeOn() const { return curve_ != nullptr; }
  float Attenuation(std::int32_t i) const { return curve_[i]; }

  // The oscillator sample of phase `phase` after the waveshaper, times the
  // gain and the linear fade at index n.
  float Voice(std::int32_t n, float phase, float gain) {
    // The linear fade over the last FadeLength samples, counted by index.
    if (n > kick_ - fadeLength_) {
      const double d = double(kick_ - n) / fadeLength_;
      fadeGain_ = SingleOf(d, d, [&] { return fadeStep_ * Ext(kick_ - n); });
    }
    const float shaped = Waveshape(SineSingle(phase), v_);
    const double d = double(shaped) * gain * fadeGain_;
    return SingleOf(d, std::fabs(d), [&] { return Ext(shaped) * gain * fadeGain_; });
  }

  // The filter, then the stored sample, its phase and the zero-crossing
  // tracker: the last steps of every sample, sweep and body alike.
  void Emit(std::int32_t n, float sample, float phase) {
    sample = LowPass24(filter_, v_, sample);
    buffer_[n] = sample;
    phases_[n] = phase;
    lastPhase_ = phase;
    // 0.0 and -0.0 both count as non-negative.
    if ((previous_ < 0) != (sample < 0)) lastZeroCrossing_ = n;
    previous_ = sample;
  }

  // The gain of every body sample: the volume times the envelope's level at
  // the end of the sweep.
  float BodyGain(float hold) const {
    return v_.BypassEnvelope ? v_.Volume : float(Ext(v_.Volume) * hold);
  }

  // A fade from the last zero crossing to the end, linear in phase, applied
  // to the filtered output.
  void FinalFade() {
    if (lastZeroCrossing_ >= kick_ - 1) return;
    const float zeroPhase = phases_[lastZeroCrossing_];
    const float span = float(Ext(lastPhase_) - zeroPhase);
    if (std::fabs(span) <= kMinPhaseSpan) return;
    for (std::int32_t m = lastZeroCrossing_; m < kick_; ++m) {
      const float p = phases_[m], s = buffer_[m];
      const double factor = double(span) - (double(p) - zeroPhase);
      const double d = factor * s / span;
      buffer_[m] = SingleOf(d, (std::fabs(double(span)) + std::fabs(double(p)) + std::fabs(double(zeroPhase))) * std::fabs(double(s) / span),
                            [&] { return (span - (Ext(p) - zeroPhase)) * s / span; });
    }
  }

 private:
  const VoiceParams v_;
  FilterState filter_;
  FilterState& filterOut_;
  float* buffer_ = nullptr;
  float* phases_ = nullptr;
  const float* curve_ = nullptr;  // null while the envelope is bypassed
  std::int32_t kick_ = 0;
  std::int32_t fadeLength_ = 0;
  Ext fadeStep_ = 0;  // 1 / FadeLength
  float fadeGain_ = 1;
  float previous_ = 0;
  std::int32_t lastZeroCrossing_ = 0;
  float lastPhase_ = 0;
};

}  // namespace

std::int32_t SamplesForMs(std::int32_t sampleRate, float ms) {
  // The quotient 44100 / 1000 is rounded to 64 bits, just below 44.1.
  const Ext perMs = Ext(sampleRate) / 1000;
  return RoundClamped(perMs * ms, 0, kMaxKickLength);
}

void RenderSweepA(const VoiceParams& v, Envelope& envelope, FilterState& filter, KickRender& out) {
  Pass pass(v, envelope, filter, out);
  const std::int32_t sweepLength = out.SweepLength;
  const std::int32_t bodyLength = pass.KickLength() - sweepLength;
  float* freqs = out.FreqTrace.data();

  // The phase advances by 2 pi * SampleTime * f per sample, f from the
  // previous sample; the first step cancels down to a rounding residue.
  float f = float(v.StartFreq);
  const float sampleTime = float(Ext(v.SweepTimeMs) / sweepLength / 1000);
  const double step = double(kTwoPi) * sampleTime;  // exact: two singles
  float phase = float(-(Ext(step) * f));
  const Ext span = Ext(v.StartFreq) - v.BodyFreq;
  const Ext exponent = Ext(v.CurveBase) - v.SweepSpeed;
  float hold = 1;  // the envelope's gain at the latest sweep sample

  for (std::int32_t i = 0; i < sweepLength; ++i) {
    const double d = step * f + phase;
    phase = SingleOf(d, std::fabs(step * f) + std::fabs(double(phase)),
                     [&] { return Ext(step) * f + phase; });
    // f falls from StartFreq towards BodyFreq, which t = 1 would reach.
    const float t = float(double(i) / sweepLength);
    f = CurveFrequency(t, exponent, /*complement=*/true, span, v.BodyFreq);
    float sample = pass.Voice(i, phase, v.Volume);
    if (pass.EnvelopeOn()) {
      hold = float(1 - double(pass.Attenuation(i)));
      sample = float(double(sample) * hold);
    }
    pass.Emit(i, sample, phase);
    freqs[i] = f;
  }

  if (bodyLength > 0) {
    // The body's phase runs on from the sweep without a restart.
    const float startPhase = phase;
    const float bodySampleTime = float(Ext(v.BodyTimeMs) / bodyLength / 1000);
    const double omega = double(kTwoPi) * v.BodyFreq;  // exact: two singles
    const float gain = pass.BodyGain(hold);
    for (std::int32_t k = 0; k < bodyLength; ++k) {
      const std::int32_t j = sweepLength + k;
      const float tau = float(double(k + 1) * bodySampleTime);
      const double d = omega * tau + startPhase;
      phase = SingleOf(d, std::fabs(omega * tau) + std::fabs(double(startPhase)),
                       [&] { return Ext(omega) * tau + startPhase; });
      pass.Emit(j, pass.Voice(j, phase, gain), phase);
    }
  }
  pass.FinalFade();
}

void RenderSweepB(const VoiceParams& v, Envelope& envelope, FilterState& filter, KickRender& out) {
  Pass pass(v, envelope, filter, out);
  const std::int32_t kick = pass.KickLength();
  const std::int32_t originalSweepLength = out.SweepLength;
  std::int32_t sweepLength = originalSweepLength;  // grows with the last period
  float* freqs = out.FreqTrace.data();
  const Ext span = Ext(v.StartFreq) - v.BodyFreq;
  float hold = 1;
  float phase = 0;

  // Whole periods, each at one frequency and starting at phase 0, until the
  // sweep is covered; the period under way at its end runs to completion
  // unless the kick ends first.
  std::int32_t i = 0;
  while (i < originalSweepLength && i < kick) {
    const float t = float(Ext(std::int64_t{i} * 100) / sweepLength);
    const float periodFreq =
        CurveFrequency(2, -(Ext(v.SweepSpeed) * t), /*complement=*/false, span, v.BodyFreq);
    const Ext period = 1 / Ext(periodFreq);
    const double periodD = 1.0 / periodFreq;
    // A period shorter than a sample would never advance the sweep. A long
    // one is cut where the kick ends, but keeps its length in the phase.
    const std::int32_t periodLength = RoundClamped(period * v.SampleRate, 1, INT32_MAX);
    // k / PeriodLength is exact in double-then-single while both fit a single.
    const bool shortPeriod = periodLength < (1 << 24);
    for (std::int32_t k = 0; k < periodLength && i < kick; ++k) {
      const float u = shortPeriod ? float(double(k) / periodLength) : float(Ext(k) / periodLength);
      const double tauD = periodD * u;
      const float tau = SingleOf(tauD, tauD, [&] { return period * u; });
      const double d = double(kTwoPi) * tau * periodFreq;
      phase = SingleOf(d, d, [&] { return Ext(kTwoPi) * tau * periodFreq; });
      float sample = pass.Voice(i, phase, v.Volume);
      if (pass.EnvelopeOn()) {
        if (i < originalSweepLength) {
          const double gain = 1 - double(pass.Attenuation(i));  // exact
          const double d = gain * sample;
          sample = SingleOf(d, std::fabs(d), [&] { return Ext(gain) * sample; });
          hold = float(gain);
        } else {
          sample = float(double(sample) * hold);
        }
      }
      pass.Emit(i, sample, phase);
      if (i < originalSweepLength) freqs[i] = periodFreq;
      ++i;
      if (i != kick && i == sweepLength) ++sweepLength;
    }
  }

  // The body restarts at phase 0 on the sample after the last period and
  // spans BodyLength + 1 samples up to the end of the kick.
  const std::int32_t bodyLength = kick - sweepLength;
  if (bodyLength > 0) {
    const float bodySeconds = float(Ext(bodyLength) / v.SampleRate);
    const float gain = pass.BodyGain(hold);
    for (std::int32_t k = 0; k <= bodyLength; ++k) {
      const std::int32_t j = sweepLength - 1 + k;
      const float u = float(double(k) / bodyLength);
      const float tau = float(double(bodySeconds) * u);
      const double d = double(kTwoPi) * tau * v.BodyFreq;
      phase = SingleOf(d, d, [&] { return Ext(kTwoPi) * tau * v.BodyFreq; });
      pass.Emit(j, pass.Voice(j, phase, gain), phase);
    }
  } else if (i == kick - 1) {
    // The sweep stopped one short of the end and no body follows: the last
    // sample stays 0.0, and its phase reads as a fresh buffer's would.
    out.PhaseTrace[std::size_t(kick - 1)] = 0;
  }
  pass.FinalFade();
  out.SweepLength = originalSweepLength;
}

void RenderKick(const VoiceParams& v, Envelope& envelope, FilterState& filter, KickRender& out) {
  if (v.Type == SweepType::A)
    RenderSweepA(v, envelope, filter, out);
  else
    RenderSweepB(v, envelope, filter, out);
}

}  // namespace thudly
