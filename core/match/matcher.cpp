#include "core/match/matcher.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <map>
#include <mutex>
#include <nlopt.hpp>
#include <thread>

#include "core/match/analysis.h"
#include "core/match/cma_es.h"

namespace thudly::match {

namespace {

// The most nodes the first guess places; the search moves them up and down.
constexpr int kMaxGuessNodes = kMaxNodes;
// The share of the budget, in percent, that the two sweep types have
// together before the closer one goes on alone.
constexpr std::int32_t kFirstShare = 40;
// How often progress is told, in renders.
constexpr std::int32_t kProgressEvery = 32;

// A search's coordinates, each 0 .. 1, and the kick they stand for. Times
// and frequencies go on log scales, as they are heard; the body's time is
// the kick's length less the sweep's, so that a longer sweep leaves the
// length alone. The cutoff's coordinate switches the filter off at its top.
class Space {
 public:
  Space(SweepType type, const KickState& start, const SampleTraits& traits)
      : type_(type),
        shortestMs_(std::clamp(traits.lengthMs * 0.85, 10.0, 2750.0)),
        longestMs_(std::clamp(traits.lengthMs * 1.1, 11.0, 2750.0)),
        lowestBody_(std::clamp(traits.bodyHz * 90, 2000.0, 9999.0)),
        highestBody_(std::clamp(traits.bodyHz * 110, 2001.0, 10000.0)) {
    for (const Envelope::Pixel& p : start.nodes) columns_.push_back(p.x);
  }

  int Dimensions() const { return kFixed + int(columns_.size()); }

  // How far the search first looks along each coordinate: little for what
  // the analysis reads well, more for the rest.
  std::vector<double> Scales() const {
    std::vector<double> s = {0.15, 0.1, 0.15, 0.15, 0.1, 0.3, 0.3, 0.3, 0.3, 0.3};
    s.resize(std::size_t(Dimensions()), 0.2);
    return s;
  }

  KickState Decode(const std::vector<double>& u) const {
    KickState k;
    ControlState& c = k.controls;
    c = InitControls();
    c.sweepType = type_;
    c.bypassEnvelope = false;
    c[Control::StartFreq] = Log(u[0], Control::StartFreq);
    c[Control::BodyFreq] = ClampPosition(
        Control::BodyFreq,
        std::int32_t(std::lround(lowestBody_ * std::pow(highestBody_ / lowestBody_, u[1]))));
    c[Control::SweepTime] = Log(u[2], Control::SweepTime);
    c[Control::SweepSpeed] = Linear(u[3], Control::SweepSpeed);
    const double lengthMs = shortestMs_ * std::pow(longestMs_ / shortestMs_, u[4]);
    c[Control::BodyTime] = ClampPosition(
        Control::BodyTime, std::int32_t(std::lround(lengthMs)) - c[Control::SweepTime]);
    c[Control::Decay] = Linear(u[5], Control::Decay);
    c[Control::Distortion] = Linear(u[6], Control::Distortion);
    c[Control::DistortionHardness] = Linear(u[7], Control::DistortionHardness);
    c[Control::Volume] = 0;
    c.filterOn = u[8] < kFilterOff;
    c[Control::Cutoff] =
        c.filterOn ? ClampPosition(
                         Control::Cutoff,
                         std::int32_t(std::lround(
                             kLowestCutoff * std::pow(1000.0 / kLowestCutoff, u[8] / kFilterOff))))
                   : RowOf(Control::Cutoff).max;
    c[Control::Resonance] = c.filterOn ? Linear(u[9], Control::Resonance) : 0;
    std::size_t i = kFixed;
    for (std::int32_t x : columns_) {
      const std::int32_t y = std::int32_t(std::lround(u[i++] * (kEnvelopeGridHeight - 1)));
      k.nodes.push_back({x, std::clamp(y, 0, kEnvelopeGridHeight - 1)});
    }
    return k;
  }

  std::vector<double> Encode(const KickState& k) const {
    const ControlState& c = k.controls;
    std::vector<double> u(static_cast<std::size_t>(Dimensions()));
    u[0] = UnLog(c[Control::StartFreq], Control::StartFreq);
    u[1] = std::log(c[Control::BodyFreq] / lowestBody_) / std::log(highestBody_ / lowestBody_);
    u[2] = UnLog(c[Control::SweepTime], Control::SweepTime);
    u[3] = UnLinear(c[Control::SweepSpeed], Control::SweepSpeed);
    const double lengthMs = std::max(1.0, double(c[Control::SweepTime] + c[Control::BodyTime]));
    u[4] = std::log(lengthMs / shortestMs_) / std::log(longestMs_ / shortestMs_);
    u[5] = UnLinear(c[Control::Decay], Control::Decay);
    u[6] = UnLinear(c[Control::Distortion], Control::Distortion);
    u[7] = UnLinear(c[Control::DistortionHardness], Control::DistortionHardness);
    u[8] = c.filterOn
               ? kFilterOff *
                     std::log(std::max<double>(c[Control::Cutoff], kLowestCutoff) / kLowestCutoff) /
                     std::log(1000.0 / kLowestCutoff) * 0.999
               : (1 + kFilterOff) / 2;
    u[9] = UnLinear(c[Control::Resonance], Control::Resonance);
    std::size_t i = kFixed;
    for (std::size_t n = 0; n < columns_.size(); ++n)
      u[i++] = n < k.nodes.size() ? double(k.nodes[n].y) / (kEnvelopeGridHeight - 1) : 0;
    for (double& v : u) v = std::clamp(v, 0.0, 1.0);
    return u;
  }

 private:
  static constexpr int kFixed = 10;
  static constexpr double kLowestCutoff = 5;
  static constexpr double kFilterOff = 0.9;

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
  // The kick's length in ms and the body frequency's positions: near what
  // the analysis read, which it reads well.
  double shortestMs_, longestMs_;
  double lowestBody_, highestBody_;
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
  int threads = 1;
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

double SearchDistance(const KickState& k, const MelSet& sample) {
  thread_local KickRender render;
  Envelope env;
  env.SetNodes(k.nodes);
  RenderKick(VoiceFor(k.controls), env, render);
  return MelDistanceDb(sample, MelSpectrograms(ExportedSamples(render), kSearchResolutions));
}

// One search: a CMA-ES in one space from one start, generation by
// generation, each generation's new kicks rendered on every thread.
struct Search {
  Search(SweepType type, const KickState& start, const SampleTraits& traits, std::uint64_t seed)
      : space(type, start, traits),
        es(space.Encode(start), space.Scales(), kLambda, seed),
        best(start) {}

  static constexpr int kLambda = 16;

  Space space;
  CmaEs es;
  KickState best;
  double bestDistance = INFINITY;
  std::int32_t renders = 0;
  std::map<std::vector<std::int32_t>, double> seen;

  // Runs generations until `budget` renders are spent in all or a stop is
  // asked for. A generation cut short by either is not told to the ES.
  void Run(std::int32_t budget, Shared& shared) {
    while (renders < budget && !shared.stop.stop_requested()) {
      const std::vector<std::vector<double>>& points = es.Ask();
      std::vector<KickState> kicks;
      std::vector<double> values(points.size(), 0.0);
      std::vector<int> source(points.size(), -1);  // the new kick each point renders, or -1
      std::vector<std::size_t> fresh;
      std::map<std::vector<std::int32_t>, std::size_t> inGeneration;
      for (std::size_t i = 0; i < points.size(); ++i) {
        kicks.push_back(space.Decode(points[i]));
        const std::vector<std::int32_t> key = Key(kicks.back());
        if (const auto it = seen.find(key); it != seen.end()) {
          values[i] = it->second;
        } else if (const auto g = inGeneration.find(key); g != inGeneration.end()) {
          source[i] = int(g->second);
        } else if (renders + std::int32_t(fresh.size()) < budget) {
          inGeneration.emplace(key, i);
          source[i] = int(i);
          fresh.push_back(i);
        } else {
          source[i] = -2;  // beyond the budget
        }
      }
      // Each thread takes the next new kick; a stop request leaves the rest.
      std::atomic<std::size_t> next{0};
      std::vector<char> rendered(fresh.size(), 0);
      {
        std::vector<std::jthread> pool;
        for (int t = 0; t < std::clamp(shared.threads, 1, int(fresh.size())); ++t)
          pool.emplace_back([&] {
            for (std::size_t f; (f = next.fetch_add(1)) < fresh.size();) {
              if (shared.stop.stop_requested()) return;
              const std::size_t i = fresh[f];
              values[i] = SearchDistance(kicks[i], shared.sampleSearch);
              rendered[f] = 1;
              shared.Told(values[i], kicks[i]);
            }
          });
      }
      bool whole = true;
      for (std::size_t f = 0; f < fresh.size(); ++f) {
        const std::size_t i = fresh[f];
        if (!rendered[f]) {
          whole = false;
          continue;
        }
        ++renders;
        seen.emplace(Key(kicks[i]), values[i]);
        if (values[i] < bestDistance) {
          bestDistance = values[i];
          best = kicks[i];
        }
      }
      for (std::size_t i = 0; i < points.size(); ++i) {
        if (source[i] == -2)
          whole = false;
        else if (source[i] >= 0 && std::size_t(source[i]) != i)
          values[i] = values[std::size_t(source[i])];
      }
      if (whole) es.Tell(values);
    }
  }
};

}  // namespace

Result MatchKick(std::span<const float> sample, const Options& options, std::stop_token stop,
                 const ProgressFn& progress) {
  Result result;
  const SampleTraits traits = AnalyseSample(sample);
  const std::int32_t budget = std::max<std::int32_t>(options.renders, 0);
  Shared shared;
  shared.sampleSearch = MelSpectrograms(sample, kSearchResolutions);
  shared.stop = stop;
  shared.progress = &progress;
  shared.total = budget;
  shared.threads = options.threads > 0 ? options.threads : int(std::thread::hardware_concurrency());

  // A search for each sweep type, then the closer one on with the rest of
  // the budget.
  std::vector<Search> searches;
  for (const SweepType type : {SweepType::A, SweepType::B})
    searches.emplace_back(type, FirstGuess(traits, type, kMaxGuessNodes), traits,
                          28 + searches.size());
  const std::int32_t judging = 1;
  const std::int32_t searching = std::max<std::int32_t>(budget - judging, 0);
  const std::int32_t each = searching * kFirstShare / 100 / 2;
  for (Search& s : searches) s.Run(each, shared);
  Search& closer = searches[searches[1].bestDistance < searches[0].bestDistance ? 1 : 0];
  closer.Run(searching - searches[0].renders - searches[1].renders + closer.renders, shared);
  for (const Search& s : searches) result.renders += s.renders;

  // The judging distance of the best kick.
  result.kick = closer.best;
  Envelope env;
  env.SetNodes(result.kick.nodes);
  KickRender render;
  RenderKick(VoiceFor(result.kick.controls), env, render);
  ++result.renders;
  result.distanceDb = KickDistanceDb(sample, ExportedSamples(render));
  result.cancelled = stop.stop_requested();
  return result;
}

}  // namespace thudly::match
