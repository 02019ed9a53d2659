#include "core/dsp/renderer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

#include "core/dsp/wide_lanes.h"
#include "core/model/controls.h"
#include "core/model/kick_session.h"

namespace thudly {
namespace {

// The voice the renderer's worked examples use: a 1000 Hz start falling to
// 65.41 Hz over 25 ms, filter off, envelope bypassed, a clean shaper.
VoiceParams ExampleVoice(SweepType type, float speed, float sweepMs, float bodyMs) {
  VoiceParams v;
  v.sampleRate = kSampleRate;
  SetSweepType(v, type);
  v.startFreq = 1000;
  v.bodyFreq = 65.41f;
  v.sweepSpeed = speed;
  v.sweepTimeMs = sweepMs;
  v.bodyTimeMs = bodyMs;
  UpdateDuration(v);
  v.volume = 1;
  v.drive = 1;
  v.hardness = 1;  // no knee within full scale: the shaper passes the sine
  v.bypassEnvelope = true;
  return v;
}

// The kick of `v` with the editor's flat envelope.
struct Rendered {
  KickRender kick;
  explicit Rendered(const VoiceParams& v) { RenderKick(v, Envelope(), kick); }
};

TEST(Renderer, SampleCountsFollowTheExtendedRule) {
  const std::pair<float, std::int32_t> cases[] = {{10, 441},   {25, 1102},     {175, 7717},
                                                  {214, 9437}, {2750, 121275}, {150, 6615}};
  for (auto [ms, n] : cases) EXPECT_EQ(SamplesForMs(kSampleRate, ms), n) << ms << " ms";
}

TEST(Renderer, BufferLayoutForBothTypes) {
  for (SweepType type : {SweepType::A, SweepType::B}) {
    for (float body : {0.0f, 189.0f}) {
      const VoiceParams v = ExampleVoice(type, type == SweepType::A ? 0.1f : 1.0f, 25, body);
      Rendered r(v);
      SCOPED_TRACE(std::string(type == SweepType::A ? "A " : "B ") + std::to_string(body));
      EXPECT_EQ(r.kick.sweepLength, 1102);
      EXPECT_EQ(r.kick.kickLength, SamplesForMs(kSampleRate, v.durationMs));
      EXPECT_EQ(r.kick.sampleBuffer.size(), std::size_t(r.kick.kickLength + kTailPadding));
      EXPECT_EQ(r.kick.freqTrace.size(), 1102u);
      EXPECT_EQ(r.kick.phaseTrace.size(), std::size_t(r.kick.kickLength));
      for (std::size_t i = std::size_t(r.kick.kickLength); i < r.kick.sampleBuffer.size(); ++i)
        ASSERT_EQ(r.kick.sampleBuffer[i], 0.0f);
    }
  }
}

TEST(Renderer, TypeAFrequencyCurve) {
  Rendered fast(ExampleVoice(SweepType::A, 0.1f, 25, 0));
  EXPECT_EQ(fast.kick.freqTrace[0], 1000.0f);
  EXPECT_NEAR(fast.kick.freqTrace[1], 128.6, 0.05);
  EXPECT_NEAR(fast.kick.freqTrace[1101], 65.418, 0.0005);
  Rendered slow(ExampleVoice(SweepType::A, 0.019f, 25, 0));
  EXPECT_NEAR(slow.kick.freqTrace[1], 505.9, 0.05);
  // The first phase is the rounding residue of a cancelled step.
  EXPECT_LT(std::fabs(fast.kick.phaseTrace[0]), 1e-7f);
}

// Indices where the stored phase restarts at exactly 0: period starts of a
// type-B sweep, and the body's first sample.
std::vector<int> PhaseRestarts(const KickRender& k, int upTo) {
  std::vector<int> starts;
  for (int i = 0; i < upTo; ++i)
    if (k.phaseTrace[std::size_t(i)] == 0.0f) starts.push_back(i);
  return starts;
}

TEST(Renderer, TypeBWholePeriods) {
  Rendered r(ExampleVoice(SweepType::B, 1.0f, 25, 189));
  const KickRender& k = r.kick;
  ASSERT_EQ(k.kickLength, 9437);
  // Periods of 44, 355, 674 and 674 samples, then the body from 1747.
  EXPECT_EQ(PhaseRestarts(k, 9437), (std::vector<int>{0, 44, 399, 1073, 1747}));
  EXPECT_EQ(k.freqTrace[43], 1000.0f);
  EXPECT_NEAR(k.freqTrace[44], 124.12, 0.01);
  EXPECT_NEAR(k.freqTrace[399], 65.41, 0.01);
  EXPECT_EQ(k.freqTrace[1101], k.freqTrace[1073]);
  EXPECT_EQ(k.sweepLength, 1102);
  // Each period and the body start at phase 0, so at a sample of 0.0.
  for (int i : {0, 44, 399, 1073, 1747}) EXPECT_EQ(k.sampleBuffer[std::size_t(i)], 0.0f) << i;
  EXPECT_NE(k.sampleBuffer[9400], 0.0f);
}

TEST(Renderer, TypeBCutShortByTheKick) {
  // 18 + 10 ms: periods of 44, 516 and 674 samples cover 1234 of the 1235.
  Rendered r(ExampleVoice(SweepType::B, 1.0f, 18, 10));
  const KickRender& k = r.kick;
  ASSERT_EQ(k.kickLength, 1235);
  EXPECT_EQ(PhaseRestarts(k, 1234), (std::vector<int>{0, 44, 560}));
  EXPECT_EQ(k.sampleBuffer[1234], 0.0f);
  EXPECT_EQ(k.sweepLength, SamplesForMs(kSampleRate, 18));
  // Without a body the fourth period is cut where the kick ends.
  Rendered noBody(ExampleVoice(SweepType::B, 1.0f, 25, 0));
  EXPECT_EQ(noBody.kick.kickLength, 1102);
  EXPECT_EQ(PhaseRestarts(noBody.kick, 1102), (std::vector<int>{0, 44, 399, 1073}));
  EXPECT_NE(noBody.kick.sampleBuffer[1100], 0.0f);
}

// The linear fade, read off a kick whose shaper passes the sine: sample n is
// single(single(sin phase) * gain) away from the closing zero-crossing fade.
void ExpectFade(int decay, const std::function<float(int n, int kick)>& gain) {
  VoiceParams v = ExampleVoice(SweepType::A, 0.1f, 25, 100);
  v.decayPercent = decay;
  Rendered r(v);
  const KickRender& k = r.kick;
  for (int n = 0; n < k.kickLength / 2; ++n) {
    const float s = float(std::sin(static_cast<long double>(k.phaseTrace[std::size_t(n)])));
    ASSERT_EQ(k.sampleBuffer[std::size_t(n)],
              float(static_cast<long double>(s) * gain(n, k.kickLength)))
        << "decay " << decay << " sample " << n;
  }
}

TEST(Renderer, LinearFadeGain) {
  ExpectFade(0, [](int, int) { return 1.0f; });
  ExpectFade(100, [](int n, int kick) { return n == 0 ? 1.0f : float(1.0L / kick * (kick - n)); });
}

TEST(Renderer, FinalFadeEndsNearZero) {
  Rendered r(ExampleVoice(SweepType::A, 0.1f, 25, 100));
  const KickRender& k = r.kick;
  const float last = std::fabs(k.sampleBuffer[std::size_t(k.kickLength - 1)]);
  EXPECT_LT(last, 0.01f);
}

TEST(Renderer, EnvelopeAttenuatesTheSweepAndHoldsIntoTheBody) {
  VoiceParams v = ExampleVoice(SweepType::A, 0.1f, 25, 100);
  v.bypassEnvelope = false;
  for (SweepType type : {SweepType::A, SweepType::B}) {
    SetSweepType(v, type);
    Envelope env;
    env.SetNodes({{0, 0}, {372, 184}});  // full level falling to silence
    KickRender k;
    RenderKick(v, env, k);
    EXPECT_EQ(SweepSamples(v), 1102);
    // The body takes the envelope's level at the last sweep sample, which
    // is silence; so is the tail of the last type-B period.
    for (int i = 1300; i < k.kickLength; ++i) ASSERT_EQ(k.sampleBuffer[std::size_t(i)], 0.0f) << i;
    float early = 0;
    for (int i = 0; i < 100; ++i)
      early = std::max(early, std::fabs(k.sampleBuffer[std::size_t(i)]));
    EXPECT_GT(early, 0.5f);
  }
}

std::uint32_t Bits(float f) { return std::bit_cast<std::uint32_t>(f); }

// The two-lane sine the block loop takes: every lane it is sure of agrees
// with the extended sine, and a phase outside the kernel's range, or NaN, is
// never sure; SineSingle agrees everywhere.
constexpr float kInf = std::numeric_limits<float>::infinity();
constexpr struct {
  float phase;
  bool inRange;
} kSineEdges[] = {
    {0.0f, true},       {-0.0f, true},    {1e-30f, true},   {1.5707964f, true},
    {3.1415927f, true}, {-1000.5f, true}, {32768.0f, true}, {524287.97f, true},
    {524288.0f, false}, {-1e10f, false},  {kInf, false},    {NAN, false},
};

TEST(Renderer, TwoLaneSineAtTheEdges) {
  const auto& cases = kSineEdges;
  for (const auto& a : cases) {
    for (const auto& b : cases) {
      __m128i sure = _mm_set1_epi32(-1);
      float out[2];
      StoreSingles(out, SineNearSingle(_mm_setr_pd(a.phase, b.phase), sure));
      const int doubts = Doubts(sure);
      const float phases[2] = {a.phase, b.phase};
      const bool inRange[2] = {a.inRange, b.inRange};
      for (int lane : {0, 1}) {
        const float want = float(std::sin(static_cast<long double>(phases[lane])));
        const bool doubt = doubts >> lane & 1;
        if (!inRange[lane]) {
          EXPECT_TRUE(doubt) << phases[lane];
        }
        if (!doubt) {
          EXPECT_EQ(Bits(out[lane]), Bits(want)) << phases[lane];
        }
      }
    }
    EXPECT_EQ(Bits(SineSingle(a.phase)), Bits(float(std::sin(static_cast<long double>(a.phase)))))
        << a.phase;
  }
}

#if defined(__x86_64__)
// The four lanes of the wide voice loop's sine, rounded to singles, and the
// lanes it is in doubt of.
[[gnu::target("avx2")]] int FourLaneSine(const float (&phases)[4], float (&out)[4]) {
  __m128i sure = _mm_set1_epi32(-1);
  const __m128 single = _mm_loadu_ps(phases);
  StoreSingles(out, SineNearSingle(single, _mm256_cvtps_pd(single), sure));
  return Doubts4(sure);
}

// The four-lane sine holds the two-lane one's promises in every lane.
TEST(Renderer, FourLaneSineAtTheEdges) {
  if (!__builtin_cpu_supports("avx2")) GTEST_SKIP() << "no AVX2";
  for (const auto& a : kSineEdges) {
    for (const auto& b : kSineEdges) {
      const float phases[4] = {a.phase, b.phase, b.phase, a.phase};
      const bool inRange[4] = {a.inRange, b.inRange, b.inRange, a.inRange};
      float out[4];
      const int doubts = FourLaneSine(phases, out);
      for (int lane = 0; lane < 4; ++lane) {
        const bool doubt = doubts >> lane & 1;
        if (!inRange[lane]) {
          EXPECT_TRUE(doubt) << phases[lane] << " in lane " << lane;
        }
        if (!doubt) {
          EXPECT_EQ(Bits(out[lane]), Bits(float(std::sin(static_cast<long double>(phases[lane])))))
              << phases[lane] << " in lane " << lane;
        }
      }
    }
  }
}
#endif

// The two-lane shaper the block loop takes, against Waveshape over the
// control ranges and the sine's range: every lane it is sure of agrees bit
// for bit, knee points included, and it is sure of nearly all.
TEST(Renderer, TwoLaneShaperAgreesWithWaveshape) {
  const std::pair<std::int32_t, std::int32_t> settings[] = {
      // Dist and DistHardness positions
      {0, 1}, {0, 100}, {1, 1}, {50, 37}, {137, 99}, {200, 50}, {200, 100}, {200, 1},
  };
  for (auto [dist, hardness] : settings) {
    VoiceParams v;
    ApplyPosition(v, Control::Distortion, dist);
    ApplyPosition(v, Control::DistortionHardness, hardness);
    ASSERT_TRUE(WaveshapePair::Fits(v));
    const WaveshapePair shaper(v);
    std::vector<float> xs;
    for (int k = -20000; k <= 20000; ++k) xs.push_back(float(k / 20000.0));
    const float knee = float(double(v.hardness) / v.drive);
    for (float x : {knee, std::nextafter(knee, 2.0f), std::nextafter(knee, 0.0f), 0.0f, 1e-30f}) {
      if (x > 1) continue;
      xs.push_back(x);
      xs.push_back(-x);
    }
    int doubts = 0;
    for (std::size_t i = 0; i + 1 < xs.size(); ++i) {
      __m128i sure = _mm_set1_epi32(-1);
      float out[2];
      StoreSingles(out, shaper(_mm_setr_pd(xs[i], xs[i + 1]), sure));
      for (int lane : {0, 1}) {
        if (Doubts(sure) >> lane & 1) {
          ++doubts;
          continue;
        }
        const float x = xs[i + std::size_t(lane)];
        ASSERT_EQ(Bits(out[lane]), Bits(Waveshape(x, v)))
            << "Dist " << dist << ", DistHardness " << hardness << ", x " << x;
      }
    }
    EXPECT_LT(doubts, 100) << "Dist " << dist << ", DistHardness " << hardness;
  }
}

// The block filter against the step as defined, sample by sample, in blocks
// of uneven sizes as segments end, from a closed filter (where every fast
// step is in doubt) to the most resonant.
TEST(Renderer, BlockFilterFollowsTheDefinition) {
  const std::pair<std::int32_t, std::int32_t> settings[] = {
      // Cut and Res positions
      {0, 0}, {0, 100}, {500, 0}, {500, 50}, {731, 100}, {1000, 0}, {1000, 100},
  };
  // A falling sine burst, silence, then a step.
  std::vector<float> input(3000);
  for (std::size_t n = 0; n < 1500; ++n)
    input[n] = float(0.9 * std::sin(0.3 * double(n) - 1e-4 * double(n * n)));
  std::fill(input.begin() + 2000, input.end(), 1.0f);
  for (auto [cut, res] : settings) {
    VoiceParams v;
    v.filterOn = true;
    ApplyPosition(v, Control::Cutoff, cut);
    ApplyPosition(v, Control::Resonance, res);
    FilterState fast, exact;
    ResetFilter(fast, v);
    ResetFilter(exact, v);
    std::vector<float> out = input;
    for (std::size_t first = 0, size = 1; first < out.size();
         first += size, size = size * 7 % 300 + 1) {
      size = std::min(size, out.size() - first);
      LowPass24(fast, v, out.data() + first, std::int32_t(size));
    }
    for (std::size_t n = 0; n < input.size(); ++n) {
      ASSERT_EQ(Bits(out[n]), Bits(detail::LowPass24Exact(exact, v, input[n])))
          << "Cut " << cut << ", Res " << res << ", sample " << n;
    }
    EXPECT_EQ(Bits(fast.s1), Bits(exact.s1));
    EXPECT_EQ(Bits(fast.s4), Bits(exact.s4));
  }
}

TEST(Renderer, VoiceOutsideTheControlRangesStaysInBounds) {
  // Settings the controls never give: zero or negative times, a body time
  // that does not match the duration, periods shorter than a sample, a body
  // frequency of 0 as at the very first render, NaN.
  struct Case {
    float sweepMs, bodyMs, durationMs;
    std::int32_t start;
    float body;
    std::int32_t decay;
  } cases[] = {
      {0, 0, 0, 2000, 65.41f, 30},
      {150, 0, 20, 2000, 65.41f, 30},  // duration shorter than the sweep
      {25, -50, -25, 2000, 65.41f, 100},
      {25, 100, 125, 1000000, 65.41f, 30},  // periods below one sample
      {150, 0, 150, 2000, 0, 30},
      {25, 10, 35, 2000, NAN, 250},
      {NAN, NAN, NAN, 2000, 65.41f, -5},
  };
  for (const Case& c : cases) {
    for (SweepType type : {SweepType::A, SweepType::B}) {
      VoiceParams v = ExampleVoice(type, type == SweepType::A ? 0.1f : 1.0f, c.sweepMs, c.bodyMs);
      v.durationMs = c.durationMs;
      v.startFreq = c.start;
      v.bodyFreq = c.body;
      v.decayPercent = c.decay;
      v.bypassEnvelope = false;
      v.filterOn = true;
      v.cutoff = 0.5f;
      Rendered r(v);
      const KickRender& k = r.kick;
      EXPECT_GE(k.sweepLength, 2);
      EXPECT_GE(k.kickLength, k.sweepLength);
      EXPECT_EQ(k.sampleBuffer.size(), std::size_t(k.kickLength + kTailPadding));
      EXPECT_EQ(k.freqTrace.size(), std::size_t(k.sweepLength));
    }
  }
}

}  // namespace
}  // namespace thudly
