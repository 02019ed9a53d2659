#include "core/match/matcher.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <map>
#include <mutex>
#include <nlopt.hpp>
#include <thread>

#include "core/match/analysis.h"

namespace thudly::match {

namespace {

// Inner nodes the search moves up and down, at fixed columns over the sweep.
constexpr int kInnerNodes = 4;
// How often progress is told, in renders.
constexpr std::int32_t kProgressEvery = 32;

// A search's coordinates, each 0 .. 1, and the kick they stand for. Times
// and frequencies go on log scales, as they are heard; the body's time is
// the kick's length less the sweep's, so that a longer sweep leaves the
// length alone.
class Space {
 public:
  Space(SweepType type, bool filter, const KickState& start) : type_(type), filter_(filter) {
    for (const Envelope::Pixel& p : start.nodes) columns_.push_back(p.x);
  }

  int Dimensions() const { return kFixed + (filter_ ? 2 : 0) + int(columns_.size()); }

  KickState Decode(const std::vector<double>& u) const {
    KickState k;
    ControlState& c = k.controls;
    c = InitControls();
    c.sweepType = type_;
    c.filterOn = filter_;
    c.bypassEnvelope = false;
    c[Control::StartFreq] = Log(u[0], Control::StartFreq);
    c[Control::BodyFreq] = Log(u[1], Control::BodyFreq);
    c[Control::SweepTime] = Log(u[2], Control::SweepTime);
    c[Control::SweepSpeed] = Linear(u[3], Control::SweepSpeed);
    const double lengthMs =
        std::exp(std::log(kShortestMs) + u[4] * std::log(kLongestMs / kShortestMs));
    c[Control::BodyTime] = ClampPosition(
        Control::BodyTime, std::int32_t(std::lround(lengthMs)) - c[Control::SweepTime]);
    c[Control::Decay] = Linear(u[5], Control::Decay);
    c[Control::Distortion] = Linear(u[6], Control::Distortion);
    c[Control::DistortionHardness] = Linear(u[7], Control::DistortionHardness);
    c[Control::Volume] = 0;
    int i = kFixed;
    if (filter_) {
      c[Control::Cutoff] = ClampPosition(
          Control::Cutoff, std::int32_t(std::lround(kLowestCutoff * std::pow(1000.0 / kLowestCutoff,
                                                                             u[std::size_t(i)]))));
      c[Control::Resonance] = Linear(u[std::size_t(i + 1)], Control::Resonance);
      i += 2;
    } else {
      c[Control::Cutoff] = RowOf(Control::Cutoff).max;
      c[Control::Resonance] = 0;
    }
    for (std::int32_t x : columns_) {
      const std::int32_t y =
          std::int32_t(std::lround(u[std::size_t(i++)] * (kEnvelopeGridHeight - 1)));
      k.nodes.push_back({x, std::clamp(y, 0, kEnvelopeGridHeight - 1)});
    }
    return k;
  }

  std::vector<double> Encode(const KickState& k) const {
    const ControlState& c = k.controls;
    std::vector<double> u(static_cast<std::size_t>(Dimensions()));
    u[0] = UnLog(c[Control::StartFreq], Control::StartFreq);
    u[1] = UnLog(c[Control::BodyFreq], Control::BodyFreq);
    u[2] = UnLog(c[Control::SweepTime], Control::SweepTime);
    u[3] = UnLinear(c[Control::SweepSpeed], Control::SweepSpeed);
    const double lengthMs =
        std::max(kShortestMs, double(c[Control::SweepTime] + c[Control::BodyTime]));
    u[4] = std::log(lengthMs / kShortestMs) / std::log(kLongestMs / kShortestMs);
    u[5] = UnLinear(c[Control::Decay], Control::Decay);
    u[6] = UnLinear(c[Control::Distortion], Control::Distortion);
    u[7] = UnLinear(c[Control::DistortionHardness], Control::DistortionHardness);
    std::size_t i = kFixed;
    if (filter_) {
      u[i++] = std::log(std::max<double>(c[Control::Cutoff], kLowestCutoff) / kLowestCutoff) /
               std::log(1000.0 / kLowestCutoff);
      u[i++] = UnLinear(c[Control::Resonance], Control::Resonance);
    }
    for (std::size_t n = 0; n < columns_.size(); ++n)
      u[i++] = n < k.nodes.size() ? double(k.nodes[n].y) / (kEnvelopeGridHeight - 1) : 0;
    for (double& v : u) v = std::clamp(v, 0.0, 1.0);
    return u;
  }

 private:
  static constexpr int kFixed = 8;
  static constexpr double kShortestMs = 10, kLongestMs = 2750;
  static constexpr double kLowestCutoff = 5;

  static std::int32_t Linear(double u, Control c) {
    const ControlRow& r = RowOf(c);
    return ClampPosition(c, std::int32_t(std::lround(r.min + u * (r.max - r.min))));
  }
  static double UnLinear(std::int32_t p, Control c) {
    const ControlRow& r = RowOf(c);
    return double(p - r.min) / (r.max - r.min);
  }
  static std::int32_t Log(double u, Control c) {
    const ControlRow& r = RowOf(c);
    return ClampPosition(c, std::int32_t(std::lround(r.min * std::pow(double(r.max) / r.min, u))));
  }
  static double UnLog(std::int32_t p, Control c) {
    const ControlRow& r = RowOf(c);
    return std::log(double(p) / r.min) / std::log(double(r.max) / r.min);
  }

  SweepType type_;
  bool filter_;
  std::vector<std::int32_t> columns_;
};

// A kick's key for the render cache: the search rounds to positions, so
// nearby coordinates often name the same kick.
std::vector<std::int32_t> Key(const KickState& k) {
  std::vector<std::int32_t> key(k.controls.position.begin(), k.controls.position.end());
  key.push_back(k.controls.sweepType == SweepType::B);
  key.push_back(k.controls.filterOn);
  for (const Envelope::Pixel& p : k.nodes) {
    key.push_back(p.x);
    key.push_back(p.y);
  }
  return key;
}

// What every search shares: the sample's spectrograms, the count of renders
// and the best kick so far for progress.
struct Shared {
  MelSet sampleSearch;
  std::stop_token stop;
  const ProgressFn* progress = nullptr;
  std::int32_t total = 0;
  std::atomic<std::int32_t> renders{0};
  std::mutex lock;  // guards the best so far and the progress calls
  double bestDistance = INFINITY;
  KickState best;

  void Told(double distance, const KickState& kick) {
    const std::int32_t done = renders.fetch_add(1) + 1;
    const std::lock_guard<std::mutex> guard(lock);
    if (distance < bestDistance) {
      bestDistance = distance;
      best = kick;
    }
    if (*progress && done % kProgressEvery == 0)
      (*progress)(Progress{done, total, bestDistance}, best);
  }
};

// One search: a fixed budget of renders from one start, in one space.
struct Search {
  Space space;
  KickState start;
  std::int32_t budget = 0;
  // Its outcome.
  KickState best;
  double bestDistance = INFINITY;
  std::int32_t renders = 0;
};

double SearchDistance(const KickState& k, const MelSet& sample, KickRender& render) {
  Envelope env;
  env.SetNodes(k.nodes);
  RenderKick(VoiceFor(k.controls), env, render);
  return MelDistanceDb(sample, MelSpectrograms(ExportedSamples(render), kSearchResolutions));
}

void RunSearch(Search& s, Shared& shared) {
  KickRender render;
  std::map<std::vector<std::int32_t>, double> seen;
  nlopt::opt opt(nlopt::LN_SBPLX, unsigned(s.space.Dimensions()));
  auto objective = [&](const std::vector<double>& u) {
    if (s.renders >= s.budget || shared.stop.stop_requested()) {
      opt.set_force_stop(1);
      return s.bestDistance;
    }
    const KickState k = s.space.Decode(u);
    const auto [at, fresh] = seen.try_emplace(Key(k), 0.0);
    if (!fresh) return at->second;
    const double d = SearchDistance(k, shared.sampleSearch, render);
    at->second = d;
    ++s.renders;
    if (d < s.bestDistance) {
      s.bestDistance = d;
      s.best = k;
    }
    shared.Told(d, k);
    return d;
  };
  using Objective = decltype(objective);
  opt.set_min_objective([](const std::vector<double>& u, std::vector<double>&,
                           void* data) { return (*static_cast<Objective*>(data))(u); },
                        &objective);
  opt.set_lower_bounds(0.0);
  opt.set_upper_bounds(1.0);
  opt.set_initial_step(0.15);
  opt.set_maxeval(s.budget * 20);
  std::vector<double> u = s.space.Encode(s.start);
  double value = 0;
  try {
    opt.optimize(u, value);
  } catch (const nlopt::forced_stop&) {
  } catch (const std::exception&) {
    // A roundoff or other limit of the method ends this search; its best stays.
  }
  if (s.renders == 0) s.best = s.start;
}

}  // namespace

Result MatchKick(std::span<const float> sample, const Options& options, std::stop_token stop,
                 const ProgressFn& progress) {
  Result result;
  const SampleTraits traits = AnalyseSample(sample);
  const KickState guess = FirstGuess(traits, kInnerNodes);

  // The searches: each sweep type with the filter off and on.
  std::vector<Search> searches;
  for (const SweepType type : {SweepType::A, SweepType::B}) {
    for (const bool filter : {false, true}) {
      KickState start = guess;
      start.controls.sweepType = type;
      start.controls.filterOn = filter;
      searches.push_back({Space(type, filter, start), start});
    }
  }
  const std::int32_t budget = std::max<std::int32_t>(options.renders, 0);
  const std::int32_t searchBudget =
      std::max<std::int32_t>(budget - std::int32_t(searches.size()), 0);
  for (std::size_t i = 0; i < searches.size(); ++i)
    searches[i].budget = searchBudget / std::int32_t(searches.size()) +
                         (std::int32_t(i) < searchBudget % std::int32_t(searches.size()) ? 1 : 0);

  Shared shared;
  shared.sampleSearch = MelSpectrograms(sample, kSearchResolutions);
  shared.stop = stop;
  shared.progress = &progress;
  shared.total = budget;

  const int threads =
      std::clamp(options.threads > 0 ? options.threads : int(std::thread::hardware_concurrency()),
                 1, int(searches.size()));
  std::atomic<std::size_t> next{0};
  {
    std::vector<std::jthread> pool;
    for (int t = 0; t < threads; ++t)
      pool.emplace_back([&] {
        for (std::size_t i; (i = next.fetch_add(1)) < searches.size();)
          RunSearch(searches[i], shared);
      });
  }

  // The judging distance picks among the searches' bests, in their order.
  const MelSet judged = MelSpectrograms(sample, kJudgingResolutions);
  result.distanceDb = INFINITY;
  for (Search& s : searches) {
    result.renders += s.renders;
    if (stop.stop_requested() && s.renders == 0) continue;
    Envelope env;
    env.SetNodes(s.best.nodes);
    KickRender render;
    RenderKick(VoiceFor(s.best.controls), env, render);
    ++result.renders;
    const double d =
        MelDistanceDb(judged, MelSpectrograms(ExportedSamples(render), kJudgingResolutions));
    if (d < result.distanceDb) {
      result.distanceDb = d;
      result.kick = s.best;
    }
  }
  if (!std::isfinite(result.distanceDb)) {
    result.kick = guess;
    result.distanceDb = KickDistanceDb(sample, ExportedSamples(RenderState(guess)));
    ++result.renders;
  }
  result.cancelled = stop.stop_requested();
  return result;
}

}  // namespace thudly::match
