#include "core/match/analysis.h"

#include <algorithm>
#include <cmath>

namespace thudly::match {

namespace {

constexpr double kMsPerSample = 1000.0 / kSampleRate;

double Median(std::vector<double> v) {
  if (v.empty()) return 0;
  const auto mid = v.begin() + std::ptrdiff_t(v.size() / 2);
  std::nth_element(v.begin(), mid, v.end());
  return *mid;
}

// Rising zero crossings, in samples between samples, where the level is
// above 50 dB below the peak: noise in the tail would cross anywhere.
std::vector<double> RisingCrossings(std::span<const float> x, const SampleTraits& t) {
  std::vector<double> at;
  for (std::size_t i = 1; i < x.size(); ++i) {
    if (!(x[i - 1] < 0 && x[i] >= 0)) continue;
    if (LevelAt(t, double(i) * kMsPerSample) < 0.003) continue;
    at.push_back(double(i - 1) + x[i - 1] / (x[i - 1] - x[i]));
  }
  return at;
}

std::int32_t Position(Control c, double value) {
  return ClampPosition(c, std::int32_t(std::lround(value)));
}

}  // namespace

double LevelAt(const SampleTraits& t, double ms) {
  if (t.level.empty()) return 0;
  const std::size_t i =
      std::size_t(std::clamp(ms / t.levelStepMs, 0.0, double(t.level.size() - 1)));
  return t.level[i];
}

SampleTraits AnalyseSample(std::span<const float> x) {
  SampleTraits t;
  t.lengthMs = double(x.size()) * kMsPerSample;
  const std::size_t step = std::size_t(std::lround(t.levelStepMs / kMsPerSample));
  float peak = 0;
  for (std::size_t i = 0; i < x.size(); i += step) {
    float p = 0;
    for (std::size_t j = i; j < std::min(x.size(), i + step); ++j) p = std::max(p, std::fabs(x[j]));
    t.level.push_back(p);
    peak = std::max(peak, p);
  }
  if (!(peak > 0)) return t;
  for (float& l : t.level) l /= peak;

  // The pitch track: one frequency per period between rising crossings.
  const std::vector<double> crossings = RisingCrossings(x, t);
  std::vector<double> times, freqs;
  for (std::size_t k = 1; k < crossings.size(); ++k) {
    times.push_back((crossings[k] + crossings[k - 1]) / 2 * kMsPerSample);
    freqs.push_back(kSampleRate / (crossings[k] - crossings[k - 1]));
  }
  if (freqs.empty()) {
    t.bodyHz = 50;
    t.startHz = 200;
    t.sweepMs = std::min(50.0, t.lengthMs);
  } else {
    // The body: the later half of the periods.
    t.bodyHz =
        Median(std::vector<double>(freqs.begin() + std::ptrdiff_t(freqs.size() / 2), freqs.end()));
    t.startHz = std::max(freqs.front() * 1.5, t.bodyHz);
    t.sweepMs = times.back();
    for (std::size_t k = 0; k < freqs.size(); ++k) {
      if (freqs[k] < t.bodyHz * 1.1) {
        t.sweepMs = times[k];
        break;
      }
    }
  }
  t.sweepMs = std::clamp(t.sweepMs, 10.0, std::min(250.0, std::max(10.0, t.lengthMs)));

  // The fade: a linear fade from the level at the sweep's end to 0 at the
  // end is at half that level halfway.
  const double hold = std::max(LevelAt(t, t.sweepMs), 1e-3);
  double halfMs = t.lengthMs;
  for (double ms = t.sweepMs; ms < t.lengthMs; ms += t.levelStepMs) {
    if (LevelAt(t, ms) < hold / 2) {
      halfMs = ms;
      break;
    }
  }
  const double fadeFrom = std::max(0.0, 2 * halfMs - t.lengthMs);
  t.decayPercent = t.lengthMs > 0 ? (t.lengthMs - fadeFrom) / t.lengthMs * 100 : 0;

  // Brightness: the power above 1 kHz by a first difference, which weighs
  // frequencies as a rising slope; a pure low sine gives nearly 0.
  double all = 0, high = 0;
  for (std::size_t i = 1; i < x.size(); ++i) {
    all += double(x[i]) * x[i];
    const double d = double(x[i]) - x[i - 1];
    high += d * d;
  }
  // A sine at f has a difference power of (2 sin(pi f / rate))^2 times its own.
  const double atOneKhz = std::pow(2 * std::sin(M_PI * 1000 / kSampleRate), 2);
  t.brightness = all > 0 ? std::min(1.0, high / all / atOneKhz) : 0;
  return t;
}

KickState FirstGuess(const SampleTraits& t, int innerNodes) {
  KickState k;
  k.controls = InitControls();
  ControlState& c = k.controls;
  c.sweepType = SweepType::A;
  c.filterOn = false;
  c.bypassEnvelope = false;
  c[Control::StartFreq] = Position(Control::StartFreq, t.startHz);
  c[Control::BodyFreq] = Position(Control::BodyFreq, t.bodyHz * 100);
  c[Control::SweepTime] = Position(Control::SweepTime, t.sweepMs);
  c[Control::SweepSpeed] = 500;
  c[Control::BodyTime] = Position(Control::BodyTime, t.lengthMs - c[Control::SweepTime]);
  c[Control::Decay] = Position(Control::Decay, t.decayPercent);
  c[Control::Distortion] = Position(Control::Distortion, t.brightness * 100);
  c[Control::DistortionHardness] = 1;
  c[Control::Volume] = 0;
  c[Control::Cutoff] = 1000;
  c[Control::Resonance] = 0;

  const int count = innerNodes + 2;
  const double sweepMs = c[Control::SweepTime];
  for (int i = 0; i < count; ++i) {
    const std::int32_t px =
        std::int32_t(std::lround(double(i) * (kEnvelopeGridWidth - 1) / (count - 1)));
    const double level = LevelAt(t, sweepMs * px / (kEnvelopeGridWidth - 1));
    const std::int32_t py =
        std::clamp(std::int32_t(std::lround((1 - level) * (kEnvelopeGridHeight - 1))), 0,
                   kEnvelopeGridHeight - 1);
    k.nodes.push_back({px, py});
  }
  return k;
}

}  // namespace thudly::match
