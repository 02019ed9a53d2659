#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <thread>

#include "core/match/analysis.h"
#include "core/match/distance.h"
#include "core/match/matcher.h"
#include "core/model/envelope.h"

namespace thudly::match {
namespace {

std::vector<float> Render(const KickState& k) {
  const KickRender r = RenderState(k);
  const std::span<const float> s = ExportedSamples(r);
  return {s.begin(), s.end()};
}

KickState Kick(std::initializer_list<std::pair<Control, std::int32_t>> positions, SweepType type,
               bool filter, std::vector<Envelope::Pixel> nodes) {
  KickState k = InitKick();
  for (const auto& [c, p] : positions) k.controls[c] = p;
  k.controls.sweepType = type;
  k.controls.filterOn = filter;
  k.nodes = std::move(nodes);
  return k;
}

const std::vector<Envelope::Pixel> kFlat = {{0, 0}, {372, 0}};

// A kick any preset could hold: each position within its slider, the
// envelope on, and a node list the reader would leave as it is.
void ExpectWithinPresetRules(const KickState& k) {
  for (const ControlRow& row : kControls)
    EXPECT_EQ(ClampPosition(row.id, k.controls[row.id]), k.controls[row.id]) << row.name;
  EXPECT_FALSE(k.controls.bypassEnvelope);
  Envelope e;
  e.SetNodes(k.nodes);
  EXPECT_EQ(NodePixels(e), k.nodes);
}

TEST(KickDistance, PropertiesThatMatter) {
  const std::vector<float> a = Render(InitKick());
  const std::vector<float> b = Render(
      Kick({{Control::BodyFreq, 4500}, {Control::BodyTime, 300}}, SweepType::B, false, kFlat));
  EXPECT_EQ(KickDistanceDb(a, a), 0);
  // b is longer than a: the frames beyond a's end count for both orders.
  EXPECT_DOUBLE_EQ(KickDistanceDb(a, b), KickDistanceDb(b, a));
  std::vector<float> quiet = a;
  for (float& s : quiet) s *= 0.01f;  // 40 dB down
  EXPECT_LT(KickDistanceDb(a, quiet), 0.05);
  EXPECT_GT(KickDistanceDb(a, b), 2.5);
  // Silence lies on the floor everywhere, as far from a kick as any sound.
  const std::vector<float> silence(a.size(), 0.0f);
  EXPECT_GT(KickDistanceDb(a, silence), KickDistanceDb(a, b));
  EXPECT_EQ(KickDistanceDb({}, {}), 0);
}

// Kicks the controls made come back close, in the rules of a preset.
TEST(MatchKick, RoundTrip) {
  const Options options{.renders = 400, .threads = 2};
  struct Case {
    const char* what;
    KickState kick;
    double withinDb = 1.0;
  };
  const Case cases[] = {
      {"A, filter off, flat nodes", Kick({{Control::StartFreq, 800},
                                          {Control::BodyFreq, 5000},
                                          {Control::SweepTime, 60},
                                          {Control::BodyTime, 250},
                                          {Control::Decay, 60}},
                                         SweepType::A, false, kFlat)},
      {"B, filter on, three nodes", Kick({{Control::StartFreq, 3000},
                                          {Control::BodyFreq, 4000},
                                          {Control::SweepTime, 120},
                                          {Control::BodyTime, 400},
                                          {Control::Distortion, 80},
                                          {Control::Cutoff, 200}},
                                         SweepType::B, true, {{0, 0}, {120, 40}, {372, 90}})},
      {"A, filter on, driven, five nodes",
       Kick({{Control::StartFreq, 5000},
             {Control::BodyFreq, 6541},
             {Control::SweepTime, 80},
             {Control::SweepSpeed, 600},
             {Control::BodyTime, 350},
             {Control::Distortion, 60},
             {Control::DistortionHardness, 40},
             {Control::Cutoff, 400},
             {Control::Resonance, 20}},
            SweepType::A, true, {{0, 30}, {60, 0}, {150, 80}, {260, 20}, {372, 60}}),
       // The hardest kind for the search so far: drive, a resonant filter
       // and an uneven envelope together.
       2.5},
      {"B, filter off, long body", Kick({{Control::StartFreq, 1200},
                                         {Control::BodyFreq, 3000},
                                         {Control::SweepTime, 40},
                                         {Control::SweepSpeed, 800},
                                         {Control::BodyTime, 900},
                                         {Control::Decay, 90}},
                                        SweepType::B, false, {{0, 0}, {200, 100}, {372, 50}})},
      // At the ends of the ranges, where a search that steps past them
      // would leave a position no preset holds.
      {"sliders at their ends", Kick({{Control::StartFreq, 10000},
                                      {Control::BodyFreq, 10000},
                                      {Control::SweepTime, 10},
                                      {Control::SweepSpeed, 1000},
                                      {Control::BodyTime, 300},
                                      {Control::Distortion, 200},
                                      {Control::DistortionHardness, 100},
                                      {Control::Decay, 100},
                                      {Control::Resonance, 100}},
                                     SweepType::A, false, {{0, 0}, {372, 184}})},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const Result r = MatchKick(Render(c.kick), options);
    EXPECT_LT(r.distanceDb, c.withinDb);
    EXPECT_LE(r.renders, options.renders);
    EXPECT_FALSE(r.cancelled);
    ExpectWithinPresetRules(r.kick);
    EXPECT_DOUBLE_EQ(r.distanceDb, KickDistanceDb(Render(c.kick), Render(r.kick)));
  }
}

// Clean sweeps the analysis reads almost exactly: a longer search never
// ends further away than its first guesses, by the distance that judges it.
TEST(MatchKick, NeverEndsFurtherThanTheFirstGuess) {
  const KickState kicks[] = {Kick({{Control::StartFreq, 220},
                                   {Control::BodyFreq, 4365},
                                   {Control::SweepTime, 70},
                                   {Control::SweepSpeed, 300},
                                   {Control::BodyTime, 1400},
                                   {Control::Decay, 70}},
                                  SweepType::A, false, kFlat),
                             Kick({{Control::StartFreq, 160},
                                   {Control::BodyFreq, 4900},
                                   {Control::SweepTime, 120},
                                   {Control::SweepSpeed, 200},
                                   {Control::BodyTime, 2200},
                                   {Control::Distortion, 10},
                                   {Control::Decay, 85}},
                                  SweepType::A, false, kFlat)};
  for (const KickState& kick : kicks) {
    const std::vector<float> sample = Render(kick);
    const SampleTraits traits = AnalyseSample(sample);
    double guessed = INFINITY;
    for (const SweepType type : {SweepType::A, SweepType::B})
      guessed =
          std::min(guessed, KickDistanceDb(sample, Render(FirstGuess(traits, type, kMaxNodes))));
    const double once = MatchKick(sample, {.renders = 1, .threads = 2}).distanceDb;
    EXPECT_LE(once, guessed + 1e-9);
    for (const std::int32_t renders : {40, 300}) {
      SCOPED_TRACE(renders);
      EXPECT_LE(MatchKick(sample, {.renders = renders, .threads = 2}).distanceDb, once);
    }
  }
}

// The same kick, bit for bit, whatever the number of threads.
TEST(MatchKick, SameResultOnAnyNumberOfThreads) {
  const std::vector<float> sample =
      Render(Kick({{Control::BodyTime, 300}, {Control::Distortion, 40}}, SweepType::A, true,
                  {{0, 0}, {100, 60}, {372, 20}}));
  const Result one = MatchKick(sample, {.renders = 150, .threads = 1});
  const Result two = MatchKick(sample, {.renders = 150, .threads = 2});
  const Result five = MatchKick(sample, {.renders = 150, .threads = 5});
  EXPECT_EQ(one.kick, two.kick);
  EXPECT_EQ(one.kick, five.kick);
  EXPECT_EQ(one.distanceDb, two.distanceDb);
  EXPECT_EQ(one.renders, five.renders);
}

// Under AddressSanitizer a render takes several times as long, and so the
// last one that runs on after a stop.
#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define THUDLY_UNDER_ASAN 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__) || defined(THUDLY_UNDER_ASAN)
constexpr int kSlowdown = 4;
#else
constexpr int kSlowdown = 1;
#endif

// A stop request ends the longest kick's match at once with the best kick
// so far, whether it comes in the wide search or in the last steps at the
// full rate; progress comes while it runs, its best never worse than before.
TEST(MatchKick, StopsWithinATenthOfASecondWithTheBestSoFar) {
  const std::vector<float> sample =
      Render(Kick({{Control::SweepTime, 250}, {Control::BodyTime, 2500}}, SweepType::B, true,
                  {{0, 0}, {372, 40}}));
  struct Case {
    const char* when;
    std::int32_t budget, stopAfter;  // renders
  };
  for (const Case& c :
       {Case{"in the wide search", 100000, 96}, Case{"in the last steps", 400, 352}}) {
    SCOPED_TRACE(c.when);
    std::stop_source stop;
    std::vector<Progress> told;
    KickState lastBest;
    std::chrono::steady_clock::time_point asked;
    const Result r = MatchKick(sample, {.renders = c.budget, .threads = 2}, stop.get_token(),
                               [&](const Progress& p, const KickState& best) {
                                 told.push_back(p);
                                 lastBest = best;
                                 if (p.rendersDone >= c.stopAfter && !stop.stop_requested()) {
                                   asked = std::chrono::steady_clock::now();
                                   stop.request_stop();
                                 }
                               });
    const auto took = std::chrono::steady_clock::now() - asked;
    ASSERT_TRUE(stop.stop_requested());
    EXPECT_LT(took, kSlowdown * std::chrono::milliseconds(100));
    EXPECT_TRUE(r.cancelled);
    EXPECT_LT(r.renders, c.budget);
    ExpectWithinPresetRules(r.kick);
    ASSERT_FALSE(told.empty());
    for (std::size_t i = 1; i < told.size(); ++i) {
      EXPECT_GT(told[i].rendersDone, told[i - 1].rendersDone);
      EXPECT_LE(told[i].bestDistanceDb, told[i - 1].bestDistanceDb);
    }
    EXPECT_EQ(told.back().rendersTotal, c.budget);
    EXPECT_TRUE(std::isfinite(r.distanceDb));
  }
}

// Before the first render: the pitch fit of a kick with two hits and a
// long sweep takes seconds, and a stop request ends it too.
TEST(MatchKick, StopsWithinATenthOfASecondInTheAnalysis) {
  const std::vector<float> sample = Render(
      Kick({{Control::StartFreq, 1500},
            {Control::BodyFreq, 5500},
            {Control::SweepTime, 120},
            {Control::SweepSpeed, 500},
            {Control::BodyTime, 220},
            {Control::Decay, 45}},
           SweepType::A, false, {{0, 0}, {40, 0}, {55, 184}, {95, 184}, {105, 0}, {372, 0}}));
  for (const int waitMs : {0, 30}) {
    SCOPED_TRACE(waitMs);
    std::stop_source stop;
    std::chrono::steady_clock::time_point asked;
    std::jthread stopper([&] {
      std::this_thread::sleep_for(std::chrono::milliseconds(waitMs));
      asked = std::chrono::steady_clock::now();
      stop.request_stop();
    });
    bool told = false;
    const Result r = MatchKick(sample, {.threads = 2}, stop.get_token(),
                               [&](const Progress&, const KickState&) { told = true; });
    const auto took = std::chrono::steady_clock::now() - asked;
    stopper.join();
    EXPECT_LT(took, kSlowdown * std::chrono::milliseconds(100));
    EXPECT_FALSE(told) << "renders went on after the stop";
    EXPECT_TRUE(r.cancelled);
    EXPECT_LE(r.renders, 1);
    ExpectWithinPresetRules(r.kick);
    EXPECT_TRUE(std::isfinite(r.distanceDb));
  }
}

}  // namespace
}  // namespace thudly::match
