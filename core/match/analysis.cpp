#include "core/match/analysis.h"

#include <algorithm>
#include <cmath>
#include <nlopt.hpp>
#include <thread>

#include "core/dsp/exact_math.h"
#include "core/match/low_pass.h"

namespace thudly::match {

namespace {

constexpr double kMsPerSample = 1000.0 / kSampleRate;

double Median(std::vector<double> v) {
  if (v.empty()) return 0;
  const auto mid = v.begin() + std::ptrdiff_t(v.size() / 2);
  std::nth_element(v.begin(), mid, v.end());
  return *mid;
}

// A 4-pole Butterworth low-pass (two biquads), so that the filter's
// ringing and the shaper's harmonics do not cross zero between the
// fundamental's crossings.
std::vector<float> LowPass(std::span<const float> x, double hz) {
  std::vector<float> y(x.begin(), x.end());
  ButterworthLowPass(y, std::tan(M_PI * hz / kSampleRate), {0.5411961, 1.3065630});
  return y;
}

// Rising zero crossings, in samples, between samples.
std::vector<double> RisingCrossings(std::span<const float> x, float floor) {
  std::vector<double> at;
  for (std::size_t i = 1; i < x.size(); ++i)
    if (x[i - 1] < 0 && x[i] >= 0 && std::max(-x[i - 1], x[i]) > floor * 0.01f)
      at.push_back(double(i - 1) + x[i - 1] / (x[i - 1] - x[i]));
  return at;
}

// The pitch track's fit to a sweep: the sweep's frequencies summed into
// cycles at each crossing, against the crossings' own count, a constant
// offset aside (the variance of the difference).
struct SweepFit {
  SweepType type;
  double bodyHz;
  const std::vector<double>* crossings;  // in samples
  double lastSample;                     // fit the crossings before this
  std::stop_token stop;                  // a misfit takes up to a millisecond

  // Frequencies of the sweep of a start, time and speed, one per sample.
  double Misfit(double startHz, double sweepMs, std::int32_t speedPosition) const {
    VoiceParams v{};
    SetSweepType(v, type);
    v.sweepSpeed = float(Ext(v.curveTop) - Ext(1000 - speedPosition) * v.curveStep);
    const double sweep = sweepMs / kMsPerSample;
    const double span = startHz - bodyHz;
    double cycles = 0, sum = 0, sum2 = 0;
    std::size_t n = 0;
    auto add = [&](double at, std::size_t k) {
      const double d = at - double(k);
      sum += d, sum2 += d * d, ++n;
    };
    // Over the sweep sample by sample, then at the body's frequency.
    std::size_t k = 0;
    const std::vector<double>& c = *crossings;
    const double exponent = double(v.curveBase) - v.sweepSpeed;
    for (double i = 0; i < sweep && k < c.size() && c[k] < lastSample; i += 1) {
      const double t = i / sweep;
      const double f = type == SweepType::A
                           ? (1 - std::pow(t, exponent)) * span + bodyHz
                           : std::exp2(-double(v.sweepSpeed) * 100 * t) * span + bodyHz;
      const double next = cycles + f / kSampleRate;
      for (; k < c.size() && c[k] < i + 1; ++k) add(cycles + (next - cycles) * (c[k] - i), k);
      cycles = next;
    }
    const double from = std::ceil(sweep);
    for (; k < c.size() && c[k] < lastSample; ++k)
      add(cycles + (c[k] - from) * bodyHz / kSampleRate, k);
    if (n < 2) return 0;
    return sum2 / double(n) - (sum / double(n)) * (sum / double(n));
  }
};

struct FittedSweep {
  SampleTraits::Sweep sweep;
  double misfit = INFINITY;
};

// The misfit has a long narrow valley (a higher start with a faster fall
// counts the same cycles) and many local minima: a dense grid first, then
// a local search from each of its three best points.
FittedSweep FitSweep(const SweepFit& fit) {
  struct Point {
    double misfit;
    std::vector<double> u;  // log start frequency, log sweep time, speed position
  };
  std::vector<Point> grid;
  for (double start = 100; start <= 10000; start *= 2)
    for (double sweepMs = 10; sweepMs <= 250; sweepMs *= 1.8)
      for (std::int32_t speed = 100; speed <= 1000; speed += 150)
        if (start > fit.bodyHz && !fit.stop.stop_requested())
          grid.push_back({fit.Misfit(start, sweepMs, speed),
                          {std::log(start), std::log(sweepMs), double(speed)}});
  std::stable_sort(grid.begin(), grid.end(),
                   [](const Point& a, const Point& b) { return a.misfit < b.misfit; });
  FittedSweep best;
  for (std::size_t g = 0; g < std::min<std::size_t>(3, grid.size()) && !fit.stop.stop_requested();
       ++g) {
    nlopt::opt opt(nlopt::LN_SBPLX, 3);
    opt.set_lower_bounds({std::log(std::max(20.0, fit.bodyHz)), std::log(10.0), 100.0});
    opt.set_upper_bounds({std::log(10000.0), std::log(250.0), 1000.0});
    opt.set_initial_step({0.2, 0.2, 40});
    opt.set_maxeval(200);
    opt.set_min_objective(
        [](const std::vector<double>& u, std::vector<double>&, void* data) {
          if (static_cast<const SweepFit*>(data)->stop.stop_requested()) throw nlopt::forced_stop();
          return static_cast<const SweepFit*>(data)->Misfit(std::exp(u[0]), std::exp(u[1]),
                                                            std::int32_t(std::lround(u[2])));
        },
        const_cast<SweepFit*>(&fit));
    std::vector<double> u = grid[g].u;
    double value = grid[g].misfit;
    try {
      opt.optimize(u, value);
    } catch (const std::exception&) {
      // A roundoff limit or a stop request ends the fit where it is.
    }
    value = fit.Misfit(std::exp(u[0]), std::exp(u[1]), std::int32_t(std::lround(u[2])));
    if (value < best.misfit) {
      best.misfit = value;
      best.sweep = {ClampPosition(Control::StartFreq, std::int32_t(std::lround(std::exp(u[0])))),
                    ClampPosition(Control::SweepTime, std::int32_t(std::lround(std::exp(u[1])))),
                    ClampPosition(Control::SweepSpeed, std::int32_t(std::lround(u[2])))};
    }
  }
  return best;
}

// The frequency between 20 and 110 Hz where the sound from `from` on,
// below 200 Hz, is strongest: its Hann-windowed spectrum in steps of a
// quarter hertz, taken at an 882 Hz rate.
double StrongestLowPartial(std::span<const float> low, std::size_t from) {
  constexpr std::size_t kStep = 50;
  std::vector<double> y;
  for (std::size_t i = from; i < low.size(); i += kStep) y.push_back(low[i]);
  if (y.size() < 8) return 50;
  const double n = double(y.size());
  for (std::size_t i = 0; i < y.size(); ++i)
    y[i] *= 0.5 - 0.5 * std::cos(2 * M_PI * (double(i) + 0.5) / n);
  const double rate = double(kSampleRate) / kStep;
  double best = 50, most = -1;
  for (double f = 20; f <= 110; f += 0.25) {
    double re = 0, im = 0;
    const double w = 2 * M_PI * f / rate;
    for (std::size_t i = 0; i < y.size(); ++i)
      re += y[i] * std::cos(w * double(i)), im += y[i] * std::sin(w * double(i));
    if (re * re + im * im > most) most = re * re + im * im, best = f;
  }
  return best;
}

std::int32_t Position(Control c, double value) {
  return ClampPosition(c, std::int32_t(std::lround(value)));
}

}  // namespace

double LevelAt(const SampleTraits& t, double ms) {
  if (t.level.empty()) return 0;
  const double at = std::clamp(ms, 0.0, double(t.level.size() - 1));
  const std::size_t i = std::size_t(at);
  const double frac = at - double(i);
  return i + 1 < t.level.size() ? t.level[i] * (1 - frac) + t.level[i + 1] * frac : t.level[i];
}

SampleTraits AnalyseSample(std::span<const float> x, std::stop_token stop) {
  SampleTraits t;
  t.lengthMs = double(x.size()) * kMsPerSample;
  float peak = 0;
  for (float s : x) peak = std::max(peak, std::fabs(s));
  t.level.assign(std::size_t(t.lengthMs) + 1, 0.0f);
  if (!(peak > 0)) return t;

  // The level: the peak of each half period between crossings of the
  // sound below 2 kHz, straight between the half periods' middles.
  const std::vector<float> low = LowPass(x, 2000);
  {
    std::vector<std::pair<double, float>> peaks;  // ms, level
    std::size_t from = 0;
    for (std::size_t i = 1; i <= x.size(); ++i) {
      if (i < x.size() && (low[i - 1] < 0) == (low[i] < 0)) continue;
      float p = 0;
      for (std::size_t j = from; j < i; ++j) p = std::max(p, std::fabs(x[j]));
      peaks.push_back({double(from + i) / 2 * kMsPerSample, p / peak});
      from = i;
    }
    std::size_t k = 0;
    for (std::size_t ms = 0; ms < t.level.size(); ++ms) {
      while (k + 1 < peaks.size() && peaks[k + 1].first < double(ms)) ++k;
      const auto [t0, l0] = peaks[k];
      const auto [t1, l1] = k + 1 < peaks.size() ? peaks[k + 1] : peaks[k];
      t.level[ms] =
          t1 > t0 ? float(l0 + (l1 - l0) * std::clamp((double(ms) - t0) / (t1 - t0), 0.0, 1.0))
                  : l0;
    }
  }

  // The body: the periods of the sound below 200 Hz in its last third,
  // where the sweep has ended but for the shortest bodies; at least the
  // last three.
  const std::vector<float> low200 = LowPass(x, 200);
  const std::vector<double> bodyCrossings = RisingCrossings(low200, peak * 0.003f);
  std::vector<double> periods;
  for (std::size_t k = bodyCrossings.size(); k-- > 1;) {
    if (bodyCrossings[k] < double(x.size()) * 2 / 3 && periods.size() >= 3) break;
    periods.push_back(bodyCrossings[k] - bodyCrossings[k - 1]);
  }
  // The crossings tell a clean body to a hundredth of a hertz but miscount
  // a noisy or ringing one; the strongest low partial of the last two
  // thirds settles which.
  const double crossed = periods.empty() ? 0 : kSampleRate / Median(periods);
  const double partial = StrongestLowPartial(low200, x.size() / 3);
  t.bodyHz =
      std::clamp(std::fabs(crossed - partial) < 0.05 * partial ? crossed : partial, 20.0, 100.0);

  // The sweep of each type that follows the crossings of the first 400 ms,
  // of the sound itself or, where a filter's ringing or a click crosses
  // zero between the fundamental's crossings, of the sound below 2 kHz.
  const std::vector<double> crossingSets[] = {RisingCrossings(x, peak * 0.003f),
                                              RisingCrossings(low, peak * 0.003f)};
  // The two types side by side: each fit is pure, so the threads change
  // nothing of the result.
  auto fitType = [&](SweepType type) {
    FittedSweep best;
    for (const std::vector<double>& crossings : crossingSets) {
      const SweepFit fit{type, t.bodyHz, &crossings, std::min(double(x.size()), 0.4 * kSampleRate),
                         stop};
      const FittedSweep f = FitSweep(fit);
      if (f.misfit < best.misfit) best = f;
      if (best.misfit < 1e-3) break;  // within a thousandth of a cycle
    }
    t.sweeps[type == SweepType::B] = best.sweep;
    t.sweeps[type == SweepType::B].misfit = best.misfit;
  };
  {
    std::jthread b(fitType, SweepType::B);
    fitType(SweepType::A);
  }

  // The fade: a linear fade from the level after the sweep to 0 at the end
  // is at half that level halfway.
  const double sweepMs = t.sweeps[0].sweepTime;
  const double hold = std::max(LevelAt(t, sweepMs), 1e-3);
  double halfMs = t.lengthMs;
  for (double ms = sweepMs; ms < t.lengthMs; ms += 1) {
    if (LevelAt(t, ms) < hold / 2) {
      halfMs = ms;
      break;
    }
  }
  const double fadeFrom = std::max(0.0, 2 * halfMs - t.lengthMs);
  t.decayPercent = (t.lengthMs - fadeFrom) / t.lengthMs * 100;

  // Brightness: the power of the first difference, which weighs
  // frequencies as a rising slope, against a sine's at 1 kHz.
  double all = 0, high = 0;
  for (std::size_t i = 1; i < x.size(); ++i) {
    all += double(x[i]) * x[i];
    const double d = double(x[i]) - x[i - 1];
    high += d * d;
  }
  const double atOneKhz = std::pow(2 * std::sin(M_PI * 1000 / kSampleRate), 2);
  t.brightness = all > 0 ? std::min(1.0, high / all / atOneKhz) : 0;
  return t;
}

KickState FirstGuess(const SampleTraits& t, SweepType type, int maxNodes) {
  KickState k;
  k.controls = InitControls();
  ControlState& c = k.controls;
  c.sweepType = type;
  c.filterOn = false;
  c.bypassEnvelope = false;
  const SampleTraits::Sweep& sweep = t.sweeps[type == SweepType::B];
  // A fit cut short by a stop request may have left no sweep.
  c[Control::StartFreq] = Position(Control::StartFreq, sweep.startFreq);
  c[Control::BodyFreq] = Position(Control::BodyFreq, t.bodyHz * 100);
  c[Control::SweepTime] = Position(Control::SweepTime, sweep.sweepTime);
  c[Control::SweepSpeed] = Position(Control::SweepSpeed, sweep.sweepSpeed);
  c[Control::BodyTime] =
      Position(Control::BodyTime, std::round(t.lengthMs) - c[Control::SweepTime]);
  c[Control::Decay] = Position(Control::Decay, t.decayPercent);
  c[Control::Distortion] = Position(Control::Distortion, t.brightness * 100);
  c[Control::DistortionHardness] = 1;
  c[Control::Volume] = 0;
  c[Control::Cutoff] = RowOf(Control::Cutoff).max;
  c[Control::Resonance] = 0;

  // The nodes: the level over the sweep, relative to its highest, drawn
  // as straight lines between the fewest nodes that follow it within a few
  // pixels; a node is added where the lines miss the level most.
  const double sweepMs = c[Control::SweepTime];
  constexpr int kW = kEnvelopeGridWidth, kH = kEnvelopeGridHeight;
  std::vector<double> target(kW);
  double highest = 0;
  for (int px = 0; px < kW; ++px) highest = std::max(highest, LevelAt(t, sweepMs * px / (kW - 1)));
  for (int px = 0; px < kW; ++px)
    target[std::size_t(px)] =
        highest > 0 ? (1 - LevelAt(t, sweepMs * px / (kW - 1)) / highest) * (kH - 1) : 0;
  std::vector<int> columns = {0, kW - 1};
  while (int(columns.size()) < maxNodes) {
    double worst = 2;  // pixels
    int at = -1;
    for (std::size_t s = 0; s + 1 < columns.size(); ++s) {
      const int x0 = columns[s], x1 = columns[s + 1];
      for (int px = x0 + 1; px < x1; ++px) {
        const double line =
            target[std::size_t(x0)] +
            (target[std::size_t(x1)] - target[std::size_t(x0)]) * (px - x0) / (x1 - x0);
        if (std::fabs(line - target[std::size_t(px)]) > worst)
          worst = std::fabs(line - target[std::size_t(px)]), at = px;
      }
    }
    if (at < 0) break;
    columns.insert(std::upper_bound(columns.begin(), columns.end(), at), at);
  }
  for (const int px : columns)
    k.nodes.push_back(
        {px, std::clamp(std::int32_t(std::lround(target[std::size_t(px)])), 0, kH - 1)});
  return k;
}

}  // namespace thudly::match
