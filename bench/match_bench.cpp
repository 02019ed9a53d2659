// The matcher's quality and speed, on kicks the controls made and on the
// kick samples of Debian's hydrogen-drumkits.
//
//   thudly_match_bench [--renders N] [--threads T] [--random N] [--samples]
//                      [--kits DIR] [--only TEXT]
//
// For kicks it made: random settings across every range, both sweep types,
// the filter on and off, 2 to 12 nodes; the match's distance to each, the
// median and the worst. For the samples: each match's distance, the closest
// factory kick's, their ratio and the time. Pin it with taskset to measure
// on a given number of cores.
#include <sndfile.h>
#include <soxr.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "core/io/preset.h"
#include "core/match/distance.h"
#include "core/match/matcher.h"

namespace fs = std::filesystem;
using namespace thudly;
using Clock = std::chrono::steady_clock;

namespace {

double Seconds(Clock::time_point since) {
  return std::chrono::duration<double>(Clock::now() - since).count();
}

// A span owns nothing, so the samples are copied out before `r` goes away.
std::vector<float> Exported(const KickState& k) {
  const KickRender r = RenderState(k);
  const std::span<const float> s = ExportedSamples(r);
  return {s.begin(), s.end()};
}

// A small loader of its own: libsndfile, mono, 44100 Hz by libsoxr, from
// the first sample above -40 dB of the peak to where the level stays below
// -80 dB, at most 2.75 s.
std::vector<float> LoadKick(const std::string& path) {
  // libsndfile expects the info to be cleared before a file is opened for reading.
  SF_INFO info{};
  SNDFILE* f = sf_open(path.c_str(), SFM_READ, &info);
  // An empty result stands for a file that does not open, and below for silence; main skips such a
  // sample.
  if (!f) return {};
  // The samples are interleaved: with two channels, frame 3 lies at 6 and 7.
  std::vector<float> frames(std::size_t(info.frames) * std::size_t(info.channels));
  sf_readf_float(f, frames.data(), info.frames);
  sf_close(f);
  std::vector<float> mono(std::size_t(info.frames));
  for (std::size_t i = 0; i < mono.size(); ++i) {
    float s = 0;
    for (int c = 0; c < info.channels; ++c)
      s += frames[i * std::size_t(info.channels) + std::size_t(c)];
    mono[i] = s / float(info.channels);
  }
  if (info.samplerate != kSampleRate) {
    // The length scales with the rates, and 16 samples more leave room for rounding: 48000 samples
    // at 48000 Hz get 44100 + 16. `done` then cuts the vector to what was really made.
    std::vector<float> out(std::size_t(double(mono.size()) * kSampleRate / info.samplerate) + 16);
    std::size_t done = 0;
    const soxr_quality_spec_t q = soxr_quality_spec(SOXR_HQ, 0);
    soxr_oneshot(info.samplerate, kSampleRate, 1, mono.data(), mono.size(), nullptr, out.data(),
                 out.size(), &done, nullptr, &q, nullptr);
    out.resize(done);
    mono = std::move(out);
  }
  float peak = 0;
  for (float s : mono) peak = std::max(peak, std::fabs(s));
  // Silence has no peak for the thresholds below to be measured against.
  if (!(peak > 0)) return {};
  // With a peak of 0.5 the kick starts at the first sample of at least 0.005 and ends after the
  // last of at least 0.00005. The peak itself passes both tests, so the range holds at least one
  // sample.
  std::size_t first = 0;
  while (first < mono.size() && std::fabs(mono[first]) < peak * 0.01f) ++first;
  std::size_t last = mono.size();
  while (last > first && std::fabs(mono[last - 1]) < peak * 1e-4f) --last;
  // The limit counts from the onset, not from the start of the file: 121275 samples at 44100 Hz.
  last = std::min(last, first + std::size_t(2.75 * kSampleRate));
  return {mono.begin() + std::ptrdiff_t(first), mono.begin() + std::ptrdiff_t(last)};
}

// One sample file, named relative to its kit's folder. `electronic` is set when the folder's name
// contains "Electr", and puts the sample's ratio into a second list besides the common one.
struct KitSample {
  std::string kit, file;
  bool electronic;
};

// Every kick of every kit: instruments named as kicks or bass drums.
std::vector<KitSample> KitKicks(const fs::path& kits) {
  std::vector<KitSample> found;
  // [\s\S] matches line breaks too, which "." does not, and the lazy *? stops at the nearest
  // closing tag, so that one match does not swallow several instruments.
  const std::regex instrument("<instrument>([\\s\\S]*?)</instrument>");
  const std::regex name("<name>([^<]*)</name>");
  const std::regex file("<filename>([^<]*)</filename>");
  const std::regex kick("kick|bass ?drum", std::regex::icase);
  std::vector<fs::path> dirs;
  for (const auto& e : fs::directory_iterator(kits)) dirs.push_back(e.path());
  // directory_iterator promises no order; sorting keeps the list, and so the samples that --every
  // picks, the same from run to run.
  std::sort(dirs.begin(), dirs.end());
  for (const fs::path& dir : dirs) {
    // A folder without a drumkit.xml gives an empty text and so adds no samples.
    std::ifstream in(dir / "drumkit.xml");
    const std::string xml((std::istreambuf_iterator<char>(in)), {});
    const std::string kit = dir.filename().string();
    const bool electronic = kit.find("Electr") != std::string::npos;
    for (auto it = std::sregex_iterator(xml.begin(), xml.end(), instrument);
         it != std::sregex_iterator(); ++it) {
      // This has to be a string of its own that outlives the searches: `m` and the file iterators
      // point into it.
      const std::string body = (*it)[1];
      std::smatch m;
      // The first name in the instrument decides; the left search must run first, as it fills `m`
      // for the right one.
      if (!std::regex_search(body, m, name) || !std::regex_search(m.str(1), kick)) continue;
      // An instrument with several files gives an entry for each.
      for (auto f = std::sregex_iterator(body.begin(), body.end(), file);
           f != std::sregex_iterator(); ++f)
        found.push_back({kit, (*f)[1], electronic});
    }
  }
  return found;
}

// Builds a kick from the draws of `rng` alone. The order of the draws is part of what a seed
// means: one added or moved gives other kicks from there on.
KickState RandomKick(std::mt19937& rng) {
  KickState k = InitKick();
  for (const ControlRow& row : kControls) {
    std::uniform_int_distribution<std::int32_t> d(row.min, row.max);
    k.controls[row.id] = d(rng);
  }
  // Set after the loop, so that it replaces a volume drawn there from the full range.
  k.controls[Control::Volume] = std::uniform_int_distribution<std::int32_t>(-200, 0)(rng);
  k.controls.sweepType = rng() % 2 ? SweepType::B : SweepType::A;
  k.controls.filterOn = rng() % 2;
  // The remainder runs from 0 to 10, so the count runs from 2 to 12.
  const int count = 2 + int(rng() % 11);
  std::vector<Envelope::Pixel> nodes;
  for (int i = 0; i < count; ++i)
    nodes.push_back(
        {std::int32_t(rng() % kEnvelopeGridWidth), std::int32_t(rng() % kEnvelopeGridHeight)});
  Envelope e;
  // The points are drawn in no order, and the kick takes them back from the Envelope instead of
  // using the raw draws.
  e.SetNodes(nodes);
  k.nodes = NodePixels(e);
  return k;
}

std::string Describe(const KickState& k) {
  std::string s;
  for (const ControlRow& row : kControls)
    s += std::string(row.name) + " " + std::to_string(k.controls[row.id]) + " ";
  s += k.controls.sweepType == SweepType::B ? "B" : "A";
  s += k.controls.filterOn ? " filter" : "";
  s += " nodes";
  for (const Envelope::Pixel& p : k.nodes)
    s += " " + std::to_string(p.x) + "," + std::to_string(p.y);
  return s;
}

// The mark to beat: a naive differential evolution (rand/1/bin, 50 kicks,
// F 0.7, CR 0.9) over 16 settings, the ten sliders that shape the sound,
// both switches and four nodes at even columns, for `renders` renders judged
// by the judging distance itself, each generation on `threads` threads.
match::Result NaiveSearch(std::span<const float> sample, std::int32_t renders, int threads) {
  // A point of the search is 16 numbers from 0 to 1: 0 to 9 are the sliders in the order listed
  // here, 10 the sweep type, 11 the filter, and 12 to 15 the heights of the nodes. decode relies
  // on this layout, so a slider added here moves the indices after it.
  constexpr int kSettings = 16, kPopulation = 50;
  const Control sliders[] = {Control::StartFreq,          Control::BodyFreq, Control::SweepTime,
                             Control::SweepSpeed,         Control::BodyTime, Control::Distortion,
                             Control::DistortionHardness, Control::Decay,    Control::Cutoff,
                             Control::Resonance};
  auto decode = [&](const std::vector<double>& u) {
    KickState k = InitKick();
    for (int i = 0; i < 10; ++i) {
      const ControlRow& row = RowOf(sliders[i]);
      // Stretches 0 to 1 over the row's range: in a row from 0 to 200, 0.25 gives 50.
      k.controls[sliders[i]] =
          std::int32_t(std::lround(row.min + u[std::size_t(i)] * (row.max - row.min)));
    }
    // Volume is no part of the search and is the same for every point.
    k.controls[Control::Volume] = 0;
    k.controls.sweepType = u[10] < 0.5 ? SweepType::A : SweepType::B;
    k.controls.filterOn = u[11] >= 0.5;
    k.nodes.clear();
    // The nodes stand at x = 0, 124, 248 and 372; only their heights, from 0 to 184, are searched.
    for (int n = 0; n < 4; ++n)
      k.nodes.push_back(
          {std::int32_t(n * 124), std::int32_t(std::lround(u[std::size_t(12 + n)] * 184))});
    return k;
  };
  // The seed is fixed and the workers draw no random numbers, so their timing does not change the
  // result.
  std::mt19937 rng(5);
  std::uniform_real_distribution<double> unit(0, 1);
  std::vector<std::vector<double>> pop(kPopulation, std::vector<double>(kSettings));
  for (auto& p : pop)
    for (double& v : p) v = unit(rng);
  std::vector<double> cost(kPopulation);
  // Judges all points, and returns once every worker has joined. Each worker takes the next index
  // from the shared counter until none is left, so a slow point does not hold up the rest. An
  // index goes to one worker only, so `out` needs no lock, but it must already be as long as
  // `points`.
  auto evaluate = [&](const std::vector<std::vector<double>>& points, std::vector<double>& out) {
    std::atomic<std::size_t> next{0};
    std::vector<std::thread> pool;
    for (int t = 0; t < threads; ++t)
      pool.emplace_back([&] {
        for (std::size_t i; (i = next++) < points.size();)
          out[i] = match::KickDistanceDb(sample, Exported(decode(points[i])));
      });
    for (std::thread& t : pool) t.join();
  };
  evaluate(pop, cost);
  // The first population counts as spent, and is judged even for a budget below 50. After it only
  // whole generations run: a budget of 120 stops at 100, since 150 would be over.
  std::int32_t done = kPopulation;
  while (done + kPopulation <= renders) {
    // Starting from a copy, a trial keeps its parent's value wherever the crossover below does not
    // replace it.
    std::vector<std::vector<double>> trial = pop;
    for (int i = 0; i < kPopulation; ++i) {
      int a, b, c;
      // Draws again until a, b, c and i are four different points, which needs a population of at
      // least four to end.
      do a = int(rng() % kPopulation);
      while (a == i);
      do b = int(rng() % kPopulation);
      while (b == i || b == a);
      do c = int(rng() % kPopulation);
      while (c == i || c == a || c == b);
      // This setting takes the mutated value whatever the draw says, so that no trial passes
      // through the crossover untouched.
      const int forced = int(rng() % kSettings);
      // With 0.8 at a, 0.9 at b and 0.4 at c, the new value is 0.8 + 0.7 * 0.5 = 1.15, which the
      // clamp brings back to 1, the end of the range that decode expects.
      for (int d = 0; d < kSettings; ++d)
        if (d == forced || unit(rng) < 0.9)
          trial[std::size_t(i)][std::size_t(d)] = std::clamp(
              pop[std::size_t(a)][std::size_t(d)] +
                  0.7 * (pop[std::size_t(b)][std::size_t(d)] - pop[std::size_t(c)][std::size_t(d)]),
              0.0, 1.0);
    }
    std::vector<double> trialCost(kPopulation);
    evaluate(trial, trialCost);
    done += kPopulation;
    // Parents are replaced only after the whole generation is judged, and only by a strictly
    // closer trial, so the cost at an index never rises.
    for (int i = 0; i < kPopulation; ++i)
      if (trialCost[std::size_t(i)] < cost[std::size_t(i)])
        pop[std::size_t(i)] = trial[std::size_t(i)],
        cost[std::size_t(i)] = trialCost[std::size_t(i)];
  }
  const std::size_t best = std::size_t(std::min_element(cost.begin(), cost.end()) - cost.begin());
  match::Result r;
  r.kick = decode(pop[best]);
  r.distanceDb = cost[best];
  // The renders really spent, a multiple of 50, and not the budget asked for.
  r.renders = done;
  return r;
}

// Sorts a copy, so the caller's order stays. An even count gives the upper of the two middle
// values, v[2] of four, and an empty list gives 0.
double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : v[v.size() / 2];
}

}  // namespace

// Runs the random kicks, then the kit samples, each only when asked for. Both use the same match
// options, so --renders and --threads hold for either.
int main(int argc, char** argv) {
  match::Options options;
  int random = 0;
  bool samples = false, verbose = false;
  std::int32_t naive = 0;  // renders of the naive search beside each match, or none
  int every = 1;           // every how many samples
  std::string kits = "/usr/share/hydrogen/data/drumkits", only;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    // Moves `i` on to the value, so it may be called only in the branch of an option that takes
    // one.
    auto next = [&] { return i + 1 < argc ? std::string(argv[++i]) : std::string(); };
    if (a == "--renders")
      options.renders = std::stoi(next());
    else if (a == "--threads")
      options.threads = std::stoi(next());
    else if (a == "--random")
      random = std::stoi(next());
    else if (a == "--samples")
      samples = true;
    else if (a == "--naive")
      naive = std::stoi(next());
    else if (a == "--every")
      every = std::stoi(next());
    else if (a == "--verbose")
      verbose = true;
    else if (a == "--kits")
      kits = next();
    else if (a == "--only")
      only = next();
  }

  if (random > 0) {
    // A fixed seed draws the same kicks in each run with the same standard library, so that
    // results can be compared.
    std::mt19937 rng(28);
    std::vector<double> d;
    double time = 0;
    for (int i = 0; i < random; ++i) {
      const KickState k = RandomKick(rng);
      const std::vector<float> s = Exported(k);
      // The clock starts once the kick is rendered, so the time is that of the match alone.
      const auto t0 = Clock::now();
      const match::Result r = match::MatchKick(s, options);
      const double t = Seconds(t0);
      time += t;
      d.push_back(r.distanceDb);
      std::printf("random %2d  type %c filter %d nodes %2zu  %5.0f ms  %6.3f dB  %5.2f s\n", i,
                  k.controls.sweepType == SweepType::B ? 'B' : 'A', int(k.controls.filterOn),
                  k.nodes.size(), s.size() * 1000.0 / kSampleRate, r.distanceDb, t);
      if (verbose)
        std::printf("  made    %s\n  matched %s\n", Describe(k).c_str(), Describe(r.kick).c_str());
      std::fflush(stdout);
    }
    std::printf("random kicks: median %.3f dB, worst %.3f dB, mean time %.2f s\n", Median(d),
                *std::max_element(d.begin(), d.end()), time / random);
  }

  if (samples) {
    std::vector<std::pair<std::string, std::vector<float>>> factory;
    for (const auto& e : fs::directory_iterator(THUDLY_FACTORY_PRESETS))
      factory.emplace_back(e.path().stem().string(), Exported(ReadPresetFile(e.path().string())));
    // Sorted by name, so that of two factory kicks equally close the first in the alphabet is
    // reported: only a smaller distance replaces the closest one below.
    std::sort(factory.begin(), factory.end());
    std::vector<double> ratios, electronicRatios;
    int beaten = 0, count = 0;
    double time = 0;
    std::vector<double> naiveRatios, matchToNaive;
    int index = 0;
    for (const KitSample& k : KitKicks(kits)) {
      const std::string label = k.kit + "/" + k.file;
      if (!only.empty() && label.find(only) == std::string::npos) continue;
      // `index` counts the samples that passed --only: with --every 3 the first, fourth and
      // seventh of those are taken.
      if (index++ % every != 0) continue;
      const std::vector<float> s = LoadKick((fs::path(kits) / k.kit / k.file).string());
      if (s.empty()) continue;
      double closest = INFINITY;
      std::string closestName;
      for (const auto& [name, f] : factory) {
        const double d = match::KickDistanceDb(s, f);
        if (d < closest) closest = d, closestName = name;
      }
      const auto t0 = Clock::now();
      const match::Result r = match::MatchKick(s, options);
      const double t = Seconds(t0);
      time += t;
      ++count;
      beaten += r.distanceDb < closest;
      // Below 1 the match is closer than the closest factory kick: 1.5 dB against 3.0 dB gives
      // 0.5.
      ratios.push_back(r.distanceDb / closest);
      if (k.electronic) electronicRatios.push_back(r.distanceDb / closest);
      std::printf("%-60s %5.0f ms  match %6.3f dB  factory %6.3f dB (%s)  ratio %.3f  %5.2f s\n",
                  label.c_str(), s.size() * 1000.0 / kSampleRate, r.distanceDb, closest,
                  closestName.c_str(), r.distanceDb / closest, t);
      if (verbose) std::printf("  matched %s\n", Describe(r.kick).c_str());
      if (naive > 0) {
        const auto n0 = Clock::now();
        // With no threads NaiveSearch would start no worker and leave each cost at zero, so a
        // count that is not positive becomes 2.
        const match::Result n = NaiveSearch(s, naive, options.threads > 0 ? options.threads : 2);
        const double nt = Seconds(n0);
        if (verbose) std::printf("  naive   %s\n", Describe(n.kick).c_str());
        naiveRatios.push_back(n.distanceDb / closest);
        // Here below 1 means that the matcher came closer than the naive search, so the largest
        // value is its worst showing.
        matchToNaive.push_back(r.distanceDb / n.distanceDb);
        std::printf(
            "  naive search: %6.3f dB, ratio to factory %.3f, %d renders, %.1f s; "
            "match / naive %.3f, time ratio %.3f\n",
            n.distanceDb, n.distanceDb / closest, n.renders, nt, r.distanceDb / n.distanceDb,
            t / nt);
      }
      std::fflush(stdout);
    }
    if (!naiveRatios.empty())
      std::printf(
          "naive search: ratio to factory median %.3f; match / naive median %.3f, worst %.3f\n",
          Median(naiveRatios), Median(matchToNaive),
          *std::max_element(matchToNaive.begin(), matchToNaive.end()));
    std::printf(
        "samples: %d, match closer than the closest factory kick on %d; ratio median %.3f, "
        "worst %.3f; electronic median %.3f, worst %.3f; mean time %.2f s\n",
        count, beaten, Median(ratios), *std::max_element(ratios.begin(), ratios.end()),
        Median(electronicRatios),
        electronicRatios.empty()
            ? 0
            : *std::max_element(electronicRatios.begin(), electronicRatios.end()),
        time / std::max(count, 1));
  }
  return 0;
}
