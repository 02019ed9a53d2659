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
// The share of the budget, in percent, that the two first searches have
// together before the closer one goes on alone.
constexpr std::int32_t kFirstShare = 40;
// The share of the budget left to the closer type, in percent, that the
// compass search has; and its first and last step.
constexpr std::int32_t kPolishShare = 30;
constexpr double kFirstPolishStep = 0.02, kFinePolishStep = 0.004, kLastPolishStep = 0.0005;
// A pitch track misfit below this, in cycles squared, comes from a sweep
// like the voice's own: drive, a filter or a bumpy envelope move the
// crossings by a fraction of a cycle, a noisy or layered sound by many.
constexpr double kSureMisfit = 1.0;
// How often progress is told, in renders.
constexpr std::int32_t kProgressEvery = 32;

// A search's coordinates, each 0 .. 1, and the kick they stand for. Times
// and frequencies go on log scales, as they are heard; the body's time is
// the kick's length less the sweep's, so that a longer sweep leaves the
// length alone. The cutoff's coordinate switches the filter off at its top.
class Space {
 public:
  // Near the analysis, or over the whole ranges of the length and body.
  enum class Reach { kNear, kWide };

  Space(SweepType type, Reach reach, const KickState& start, const SampleTraits& traits)
      : type_(type), sure_(reach == Reach::kNear) {
    // Where the pitch track follows a sweep of the voice's own closely, the
    // kick's length and body frequency lie very near what the analysis
    // read. Elsewhere the search looks over their whole ranges from there:
    // an acoustic kick is often met best by a sweep that carries the whole
    // sound and a body far from its pitch, or silent.
    const double length[2] = {sure_ ? 0.97 : 0.0, sure_ ? 1.02 : 1e9};
    const double body[2] = {sure_ ? 0.985 : 0.0, sure_ ? 1.015 : 1e9};
    shortestMs_ = std::clamp(traits.lengthMs * length[0], 10.0, 2749.0);
    longestMs_ = std::clamp(traits.lengthMs * length[1], shortestMs_ + 1, 2750.0);
    lowestBody_ = std::clamp(traits.bodyHz * 100 * body[0], 2000.0, 9999.0);
    highestBody_ = std::clamp(traits.bodyHz * 100 * body[1], lowestBody_ + 1, 10000.0);
    for (const Envelope::Pixel& p : start.nodes) columns_.push_back(p.x);
  }

  int Dimensions() const { return kFixed + int(columns_.size()); }

  // How far the search first looks along each coordinate: little for what
  // the analysis reads well, more for the rest.
  std::vector<double> Scales() const {
    const double sweep = sure_ ? 0.15 : 0.3, known = sure_ ? 0.1 : 0.3;
    std::vector<double> s = {sweep, known, sweep, sweep, known, 0.3, 0.3, 0.3, 0.3, 0.3};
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
  bool sure_;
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
  // The sample's spectrograms for the ES, at kSearchRate, for the compass
  // search's last steps and for judging, at the full rate.
  MelSet sampleCoarse, sampleFine, sampleJudging;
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

// The two distances of the search: coarse, at half the rate, for the ES's
// wide look; fine, at the full rate with the long judging windows, for the
// compass search's last steps.
enum Fineness { kCoarse, kFine };
inline constexpr Resolution kFineResolutions[] = {{2048, 512, 96}};

double SearchDistance(const KickState& k, Fineness fineness, const Shared& shared) {
  thread_local KickRender render;
  Envelope env;
  env.SetNodes(k.nodes);
  if (fineness == kCoarse) {
    RenderKick(VoiceFor(k.controls, kSearchRate), env, render);
    return MelDistanceDb(shared.sampleCoarse,
                         MelSpectrograms(ExportedSamples(render), kSearchResolutions));
  }
  RenderKick(VoiceFor(k.controls), env, render);
  return MelDistanceDb(shared.sampleFine,
                       MelSpectrograms(ExportedSamples(render), kFineResolutions));
}

// One search in one space from one start: a CMA-ES, generation by
// generation, then a compass search around its best kick, each step's new
// kicks rendered on every thread.
struct Search {
  Search(SweepType type, Space::Reach reach, const KickState& start, const SampleTraits& traits,
         std::uint64_t seed)
      : space(type, reach, start, traits),
        es(space.Encode(start), space.Scales(), kLambda, seed),
        best(start),
        bestPoint(space.Encode(start)) {}

  static constexpr int kLambda = 16;

  Space space;
  CmaEs es;
  KickState best;
  std::vector<double> bestPoint;
  double bestDistance = INFINITY;
  std::int32_t renders = 0;
  Fineness fineness = kCoarse;
  std::map<std::vector<std::int32_t>, double> seen[2];  // each fineness's distances

  // The search distances of `points`, rendering each kick not yet seen
  // while the budget lasts. False when a point was left without a value:
  // beyond the budget, or after a stop request.
  bool Evaluate(const std::vector<std::vector<double>>& points, std::vector<double>& values,
                std::int32_t budget, Shared& shared) {
    std::vector<KickState> kicks;
    values.assign(points.size(), INFINITY);
    std::vector<int> source(points.size(), -1);  // the point whose render gives its value
    std::vector<std::size_t> fresh;
    std::map<std::vector<std::int32_t>, std::size_t> inStep;
    bool whole = true;
    for (std::size_t i = 0; i < points.size(); ++i) {
      kicks.push_back(space.Decode(points[i]));
      const std::vector<std::int32_t> key = Key(kicks.back());
      if (const auto it = seen[fineness].find(key); it != seen[fineness].end()) {
        values[i] = it->second;
      } else if (const auto g = inStep.find(key); g != inStep.end()) {
        source[i] = int(g->second);
      } else if (renders + std::int32_t(fresh.size()) < budget) {
        inStep.emplace(key, i);
        source[i] = int(i);
        fresh.push_back(i);
      } else {
        whole = false;
      }
    }
    // Each thread takes the next new kick; a stop request leaves the rest.
    std::atomic<std::size_t> next{0};
    std::vector<char> rendered(fresh.size(), 0);
    {
      std::vector<std::jthread> pool;
      for (int t = 0; t < std::min(shared.threads, int(fresh.size())); ++t)
        pool.emplace_back([&] {
          for (std::size_t f; (f = next.fetch_add(1)) < fresh.size();) {
            if (shared.stop.stop_requested()) return;
            const std::size_t i = fresh[f];
            values[i] = SearchDistance(kicks[i], fineness, shared);
            rendered[f] = 1;
            shared.Told(values[i], kicks[i]);
          }
        });
    }
    // The outcome in the points' order, whichever thread rendered what.
    for (std::size_t f = 0; f < fresh.size(); ++f) {
      const std::size_t i = fresh[f];
      if (!rendered[f]) {
        whole = false;
        values[i] = INFINITY;
        continue;
      }
      ++renders;
      seen[fineness].emplace(Key(kicks[i]), values[i]);
    }
    for (std::size_t i = 0; i < points.size(); ++i) {
      if (source[i] >= 0) values[i] = values[std::size_t(source[i])];
      if (values[i] < bestDistance) {
        bestDistance = values[i];
        best = kicks[i];
        bestPoint = points[i];
      }
    }
    return whole;
  }

  // CMA-ES generations until the search has spent `budget` renders or a
  // stop is asked for, from the start itself: the ES's first generation
  // lies around it, and may miss a start that is already close. A
  // generation cut short is not told to the ES.
  void Run(std::int32_t budget, Shared& shared) {
    std::vector<double> values;
    if (renders == 0 && budget > 0) Evaluate({bestPoint}, values, budget, shared);
    while (renders < budget && !shared.stop.stop_requested())
      if (Evaluate(es.Ask(), values, budget, shared)) es.Tell(values);
  }

  // A compass search from the best kick: both neighbours along every
  // coordinate at once, a move to the best of them that is closer, else
  // half the step, until the budget is spent or the step is below
  // `lastStep`; at the given fineness, from the best kick measured again.
  void Polish(std::int32_t budget, Fineness at, double firstStep, double lastStep, Shared& shared) {
    std::vector<double> values;
    if (fineness != at) {
      fineness = at;
      bestDistance = INFINITY;
      Evaluate({bestPoint}, values, budget, shared);
    }
    for (double step = firstStep;
         renders < budget && !shared.stop.stop_requested() && step >= lastStep;) {
      std::vector<std::vector<double>> around;
      for (std::size_t i = 0; i < bestPoint.size(); ++i)
        for (const double d : {-step, step}) {
          std::vector<double> u = bestPoint;
          u[i] = std::clamp(u[i] + d, 0.0, 1.0);
          around.push_back(std::move(u));
        }
      const double before = bestDistance;
      Evaluate(around, values, budget, shared);
      if (!(bestDistance < before)) step /= 2;
    }
  }
};

// The judging distances of `kicks`, each rendered at the full rate on the
// threads; INFINITY for those a stop request left.
std::vector<double> Judge(const std::vector<KickState>& kicks, const Shared& shared) {
  std::vector<double> values(kicks.size(), INFINITY);
  std::atomic<std::size_t> next{0};
  std::vector<std::jthread> pool;
  for (int t = 0; t < std::min(shared.threads, int(kicks.size())); ++t)
    pool.emplace_back([&] {
      KickRender render;
      for (std::size_t i; (i = next.fetch_add(1)) < kicks.size();) {
        if (i > 0 && shared.stop.stop_requested()) return;
        Envelope env;
        env.SetNodes(kicks[i].nodes);
        RenderKick(VoiceFor(kicks[i].controls), env, render);
        values[i] = MelDistanceDb(shared.sampleJudging,
                                  MelSpectrograms(ExportedSamples(render), kJudgingResolutions));
      }
    });
  return values;
}

}  // namespace

Result MatchKick(std::span<const float> sample, const Options& options, std::stop_token stop,
                 const ProgressFn& progress) {
  Result result;
  const SampleTraits traits = AnalyseSample(sample, stop);
  const std::int32_t budget = std::max<std::int32_t>(options.renders, 0);
  Shared shared;
  shared.sampleCoarse = MelSpectrograms(HalfRate(sample), kSearchResolutions);
  shared.sampleFine = MelSpectrograms(sample, kFineResolutions);
  shared.sampleJudging = MelSpectrograms(sample, kJudgingResolutions);
  shared.stop = stop;
  shared.progress = &progress;
  shared.total = budget;
  shared.threads = options.threads > 0 ? options.threads : int(std::thread::hardware_concurrency());

  // Two searches, then the closer one on with the rest of the budget: where
  // the pitch track follows one sweep type's cycles closely, that type near
  // the analysis and over the whole ranges; else each type over the whole
  // ranges.
  const double misfitA = traits.sweeps[0].misfit, misfitB = traits.sweeps[1].misfit;
  const SweepType likelier = misfitB < misfitA ? SweepType::B : SweepType::A;
  std::vector<Search> searches;
  auto add = [&](SweepType type, Space::Reach reach) {
    searches.emplace_back(type, reach, FirstGuess(traits, type, kMaxGuessNodes), traits,
                          28 + searches.size());
  };
  if (std::min(misfitA, misfitB) < kSureMisfit) {
    add(likelier, Space::Reach::kNear);
    add(likelier, Space::Reach::kWide);
  } else {
    add(SweepType::A, Space::Reach::kWide);
    add(SweepType::B, Space::Reach::kWide);
  }
  // The result is the closest by the judging distance of the kicks each
  // stage ended on and of the first guesses: the search distances only
  // track it, and a stage's best by them may lie further from the sample
  // than where it began.
  constexpr std::int32_t kCandidates = 6;
  const std::int32_t judging = std::clamp<std::int32_t>(budget, 1, kCandidates);
  const std::int32_t searching = std::max<std::int32_t>(budget - judging, 0);
  const KickState starts[2] = {searches[0].best, searches[1].best};
  for (Search& s : searches) s.Run(searching * kFirstShare / 100 / 2, shared);
  const KickState firstBests[2] = {searches[0].best, searches[1].best};
  Search& closer = searches[searches[1].bestDistance < searches[0].bestDistance ? 1 : 0];
  const std::int32_t left = searching - searches[0].renders - searches[1].renders;
  closer.Run(closer.renders + left * (100 - kPolishShare) / 100, shared);
  // The compass search at half the rate first, then its last steps at the
  // full rate, each with half of what is left.
  const std::int32_t end = searching - searches[0].renders - searches[1].renders + closer.renders;
  closer.Polish((closer.renders + end) / 2, kCoarse, kFirstPolishStep, kLastPolishStep, shared);
  const KickState polished = closer.best;
  closer.Polish(end, kFine, kFinePolishStep, kLastPolishStep, shared);
  for (const Search& s : searches) result.renders += s.renders;

  // After a stop request only the best so far is judged.
  std::vector<KickState> candidates;
  std::vector<std::vector<std::int32_t>> keys;
  for (const KickState* k : std::initializer_list<const KickState*>{
           &closer.best, &polished, &starts[0], &starts[1], &firstBests[0], &firstBests[1]}) {
    if (std::int32_t(candidates.size()) == (stop.stop_requested() ? 1 : judging)) break;
    if (std::find(keys.begin(), keys.end(), Key(*k)) != keys.end()) continue;
    keys.push_back(Key(*k));
    candidates.push_back(*k);
  }
  const std::vector<double> distances = Judge(candidates, shared);
  std::size_t pick = 0;
  for (std::size_t i = 1; i < candidates.size(); ++i)
    if (distances[i] < distances[pick]) pick = i;
  result.kick = candidates[pick];
  result.distanceDb = distances[pick];
  result.renders += std::int32_t(
      std::count_if(distances.begin(), distances.end(), [](double d) { return std::isfinite(d); }));
  result.cancelled = stop.stop_requested();
  return result;
}

}  // namespace thudly::match
