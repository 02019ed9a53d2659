// Where a sample's kick starts and ends, on small synthetic sounds whose
// right answer is known to the sample.
#include "core/match/trim.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <limits>
#include <numbers>

#include "core/dsp/voice_params.h"
#include "core/io/preset.h"

namespace thudly {
namespace {

// A kick-like sound: a sine at `hz` starting at phase 0 (so its first
// sample is 0), falling `dbPerSecond`, `seconds` long, at `level`.
std::vector<float> Tone(double hz, double seconds, double dbPerSecond, double level = 0.9) {
  std::vector<float> x(std::size_t(seconds * kSampleRate));
  for (std::size_t n = 0; n < x.size(); ++n) {
    const double t = double(n) / kSampleRate;
    x[n] = float(level * std::pow(10, -dbPerSecond * t / 20) *
                 std::sin(2 * std::numbers::pi * hz * t));
  }
  return x;
}

// `b` added into `a` from sample `at` on.
std::vector<float> Mix(std::vector<float> a, const std::vector<float>& b, std::size_t at) {
  a.resize(std::max(a.size(), at + b.size()));
  for (std::size_t n = 0; n < b.size(); ++n) a[at + n] += b[n];
  return a;
}

// A steady noise floor at `level`, from a fixed seed.
std::vector<float> Noise(std::size_t length, float level) {
  std::vector<float> x(length);
  std::uint32_t seed = 12345;
  for (float& s : x) {
    seed = seed * 1664525u + 1013904223u;
    s = level * (float(seed >> 8) / float(1 << 23) - 1);
  }
  return x;
}

// The index after the last sample at or above -80 dB of the peak.
std::size_t EndAt80Db(std::span<const float> x) {
  float peak = 0;
  for (float s : x) peak = std::max(peak, std::abs(s));
  std::size_t end = x.size();
  while (end > 0 && std::abs(x[end - 1]) < 1e-4f * peak) --end;
  return end;
}

std::vector<float> Part(const std::vector<float>& x, std::size_t from, std::size_t to) {
  return {x.begin() + std::ptrdiff_t(from), x.begin() + std::ptrdiff_t(to)};
}

TEST(TrimKick, StartsAtTheFirstOnsetAndEndsBelow80DbForGood) {
  // 0.2 s of a noise floor 70 dB down, then a kick falling 120 dB/s.
  const std::vector<float> kick = Tone(55, 1.2, 120);
  const std::size_t at = kSampleRate / 5;
  const std::vector<float> sound = Mix(Noise(at + kick.size() + 4000, 0.9f * 3e-4f), kick, at);
  // From the kick's first half-wave (the noise leaves a sample's doubt
  // where it crosses zero) to where the sum falls below -80 dB for the
  // last time, well inside the noise.
  const std::size_t onset = KickOnset(sound);
  EXPECT_NEAR(double(onset), double(at), 2);
  EXPECT_EQ(TrimKick(sound), Part(sound, onset, EndAt80Db(sound)));
  EXPECT_GT(EndAt80Db(sound), at + kick.size());

  // A quiet bump after the kick has died away (-70 dB: no hit, yet above
  // -80 dB) belongs to it: the end is the last time the sound is above.
  const std::vector<float> bump = Tone(200, 0.05, 0, 0.9 * 3e-4);
  const std::vector<float> tail = Mix(kick, bump, kick.size() + kSampleRate / 2);
  EXPECT_EQ(TrimKick(tail).size(), EndAt80Db(tail));
  EXPECT_GT(EndAt80Db(tail), kick.size() + kSampleRate / 2);
}

// A second hit ends the kick where it starts, also while the first still
// sounds: the cut lands within a millisecond of the hit's first sample.
TEST(TrimKick, EndsAtTheNextHit) {
  const std::vector<float> kick = Tone(60, 0.8, 80);
  const struct {
    double gap, level;  // the second hit: seconds after the first, its level
  } cases[] = {{0.3, 0.9}, {0.55, 0.1}, {0.7, 0.9}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.gap);
    const std::size_t second = 300 + std::size_t(c.gap * kSampleRate);
    std::vector<float> hit = kick;
    for (float& s : hit) s *= float(c.level / 0.9);
    const std::vector<float> sound = Mix(Mix(std::vector<float>(300), kick, 300), hit, second);
    const std::vector<float> trimmed = TrimKick(sound);
    EXPECT_EQ(KickOnset(sound), 300u);
    EXPECT_NEAR(double(trimmed.size()), double(second - 300), 44);
    EXPECT_EQ(trimmed, Part(sound, 300, 300 + trimmed.size()));
  }
}

// A kick's own wobble is no hit: the slow swell of a 20 Hz body, a level
// that falls and rises again by 12 dB, every factory kick.
TEST(TrimKick, KeepsAKickWholeThroughItsOwnRisesAndFalls) {
  std::vector<float> swell = Tone(20, 2, 0);
  for (std::size_t n = 0; n < swell.size(); ++n)
    swell[n] *= float(0.25 + 0.75 * std::pow(std::sin(std::numbers::pi * double(n) / 22050), 2));
  EXPECT_EQ(TrimKick(swell).size(), EndAt80Db(swell));

  for (const auto& entry : std::filesystem::directory_iterator(THUDLY_FACTORY_PRESETS)) {
    SCOPED_TRACE(entry.path().filename().string());
    const KickRender render = RenderState(ReadPresetFile(entry.path()));
    const std::span<const float> kick = ExportedSamples(render);
    const std::vector<float> trimmed = TrimKick(kick);
    ASSERT_EQ(KickOnset(kick), 0u);
    EXPECT_EQ(trimmed.size(), EndAt80Db(kick.subspan(KickOnset(kick))));
    EXPECT_GT(trimmed.size(), kick.size() * 99 / 100);
  }
}

// A click shorter than the frames the next hit is looked for in is kept
// whole; a drone stops at the longest kick the controls make.
TEST(TrimKick, ShortAndLongSounds) {
  for (std::size_t length : {2, 40, 700, 1500}) {
    const std::vector<float> click = Tone(3000, double(length) / kSampleRate, 0);
    const std::vector<float> sound = Mix(std::vector<float>(100), click, 100);
    EXPECT_EQ(TrimKick(sound), Part(sound, 100, 100 + EndAt80Db(click))) << length;
  }

  const std::vector<float> drone = Tone(45, 4, 0);
  EXPECT_EQ(TrimKick(drone), Part(drone, 0, kLongestKick));
  KickState longest = InitKick();
  for (Control c : {Control::SweepTime, Control::BodyTime}) longest.controls[c] = RowOf(c).max;
  EXPECT_EQ(std::size_t(RenderState(longest).kickLength), kLongestKick);
}

TEST(TrimKick, NothingInSilenceOrNumbersThatAreNone) {
  std::vector<float> faint = Tone(60, 0.5, 0, 0.9e-4);  // below -80 dBFS
  std::vector<float> nan = Tone(60, 0.5, 10), inf = nan;
  nan[1000] = std::numeric_limits<float>::quiet_NaN();
  inf[1000] = -std::numeric_limits<float>::infinity();
  for (const std::vector<float>& x :
       {std::vector<float>(), std::vector<float>(44100), faint, nan, inf})
    EXPECT_TRUE(TrimKick(x).empty());
}

}  // namespace
}  // namespace thudly
