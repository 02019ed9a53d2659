#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <thread>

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

TEST(KickDistance, PropertiesThatMatter) {
  const std::vector<float> a = Render(InitKick());
  const std::vector<float> b = Render(
      Kick({{Control::BodyFreq, 4500}, {Control::BodyTime, 300}}, SweepType::B, false, kFlat));
  EXPECT_EQ(KickDistanceDb(a, a), 0);
  EXPECT_DOUBLE_EQ(KickDistanceDb(a, b), KickDistanceDb(b, a));
  std::vector<float> quiet = a;
  for (float& s : quiet) s *= 0.01f;  // 40 dB down
  EXPECT_LT(KickDistanceDb(a, quiet), 0.05);
  EXPECT_GT(KickDistanceDb(a, b), 5);
}

TEST(MatchKick, RoundTrip) {
  const Options options{.renders = 300, .threads = 2};
  const std::vector<KickState> kicks = {
      Kick({{Control::StartFreq, 800},
            {Control::BodyFreq, 5000},
            {Control::SweepTime, 60},
            {Control::BodyTime, 250},
            {Control::Decay, 60}},
           SweepType::A, false, kFlat),
      Kick({{Control::StartFreq, 3000},
            {Control::BodyFreq, 4000},
            {Control::SweepTime, 120},
            {Control::BodyTime, 400},
            {Control::Distortion, 80},
            {Control::Cutoff, 200}},
           SweepType::B, true, {{0, 0}, {120, 40}, {372, 90}}),
  };
  for (const KickState& k : kicks) {
    const Result r = MatchKick(Render(k), options);
    EXPECT_LT(r.distanceDb, 1.5);
    printf("%.3f dB, %d renders\n", r.distanceDb, r.renders);
  }
}

}  // namespace
}  // namespace thudly::match
