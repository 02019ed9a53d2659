#include "core/dsp/shaper_filter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <vector>

#include "core/dsp/filter_response.h"
#include "core/model/controls.h"

namespace thudly {
namespace {

VoiceParams Shaper(float drive, float hardness) {
  VoiceParams v;
  v.drive = drive;
  v.hardness = hardness;
  return v;
}

TEST(Waveshape, KneeAndDrive) {
  struct Case {
    float drive, hardness, in, out;
  } cases[] = {
      // drive 3, knee at 0.5: the line from (0.5, 0.5) to (3, 1).
      {3, 0.5f, 0.5f, 0.7f},
      {3, 0.5f, -0.5f, -0.7f},
      {3, 0.5f, 1, 1},
      {3, 0.5f, -1, -1},
      {3, 0.5f, 0.1f, 0.3f},
      // hardness 1 is a hard clip at full scale.
      {2, 1, 0.3f, 0.6f},
      {2, 1, 0.5f, 1},
      {2, 1, 0.75f, 1},
      {2, 1, -0.9f, -1},
      // On the knee exactly: unchanged.
      {2, 0.5f, 0.25f, 0.5f},
      {2, 0.5f, -0.25f, -0.5f},
      // No drive at all: the input passes.
      {0, 0.5f, 0.9f, 0.9f},
  };
  for (const Case& c : cases) {
    const VoiceParams v = Shaper(c.drive, c.hardness);
    EXPECT_EQ(Waveshape(c.in, v), c.out)
        << "drive " << c.drive << " hardness " << c.hardness << " in " << c.in;
  }
}

TEST(Waveshape, UnityDriveIsTheIdentityForEveryHardness) {
  for (int h = 1; h <= 100; ++h) {
    const VoiceParams v = Shaper(1, float(h / 100.0L));
    for (float x = -1; x <= 1; x += 0.0625f) EXPECT_EQ(Waveshape(x, v), x) << h << " " << x;
  }
}

std::vector<float> Step(float cutoff, float resonance, int n) {
  VoiceParams v;
  v.cutoff = cutoff;
  v.resonance = resonance;
  v.filterOn = true;
  FilterState f;
  ResetFilter(f, v);
  std::vector<float> out;
  for (int i = 0; i < n; ++i) out.push_back(LowPass24(f, v, 1.0f));
  return out;
}

TEST(LowPass24, StepResponses) {
  EXPECT_EQ(Step(0.5f, 0, 3), (std::vector<float>{0.0625f, 0.1875f, 0.34375f}));
  EXPECT_EQ(Step(0.5f, 0.5f, 3), (std::vector<float>{0.0625f, 0.2109375f, 0.4228515625f}));
  // cutoff 0: the first stage creeps by 1e-24 a sample, nothing reaches the output.
  EXPECT_EQ(Step(0, 0, 4), (std::vector<float>(4, 0.0f)));
}

TEST(LowPass24, Feedback) {
  FilterState f;
  VoiceParams v;
  v.cutoff = 0.5f;
  v.resonance = 0.5f;
  ResetFilter(f, v);
  EXPECT_EQ(f.feedback, 1.5f);
  v.resonance = 0;
  ResetFilter(f, v);
  EXPECT_EQ(f.feedback, 0.0f);
  v.resonance = 1;
  v.cutoff = float(22000.0L / 22050);
  ResetFilter(f, v);
  EXPECT_NEAR(f.feedback, 442, 0.5);
}

TEST(LowPass24, OffPassesBitForBitAndKeepsTheResetState) {
  VoiceParams v;
  v.cutoff = 0.3f;
  v.resonance = 0.7f;
  FilterState f;
  ResetFilter(f, v);
  for (float x : {0.25f, -1e-30f, 3.5f, -0.0f}) {
    const float y = LowPass24(f, v, x);
    EXPECT_EQ(std::bit_cast<std::uint32_t>(y), std::bit_cast<std::uint32_t>(x));
  }
  EXPECT_EQ(f.s1, 0.0f);
  EXPECT_EQ(f.s4, 0.0f);
}

TEST(LowPass24, ResonanceRingsBeyondFullScaleUnclipped) {
  const std::vector<float> out = Step(0.3f, 1.0f, 200);
  float peak = 0;
  for (float y : out) peak = std::max(peak, std::fabs(y));
  EXPECT_GT(peak, 1.5f);
}

// The corner the cutoff's tooltip names is where the real filter passes a
// sine at 1/sqrt 2 of its level, measured by running one through it.
TEST(LowPass24, TheNamedCornerIsWhereASineComesOutThreeDecibelsDown) {
  struct Case {
    std::int32_t cutoff, resonance;  // slider positions
    double cornerLow, cornerHigh;    // Hz
  } cases[] = {
      {771, 0, 4900, 5100},  // "16.96 kHz"
      {45, 0, 135, 147},     // "990 Hz"
      {500, 50, 0, 1e9},
      {200, 90, 0, 1e9},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.cutoff);
    ControlState controls = InitControls();
    controls.filterOn = true;
    controls[Control::Cutoff] = c.cutoff;
    controls[Control::Resonance] = c.resonance;
    const VoiceParams v = VoiceFor(controls);
    const double corner = LowPassCornerHz(v, kSampleRate).value();
    EXPECT_GT(corner, c.cornerLow);
    EXPECT_LT(corner, c.cornerHigh);
    EXPECT_LT(corner, c.cutoff * 22.0);  // the nominal setting the label shows

    FilterState f;
    ResetFilter(f, v);
    constexpr int kSettle = 20000, kMeasure = 44100;
    double in = 0, out = 0;
    for (int i = 0; i < kSettle + kMeasure; ++i) {
      const double x = 0.01 * std::sin(2 * std::numbers::pi * corner * i / kSampleRate);
      const double y = LowPass24(f, v, float(x));
      if (i >= kSettle) in += x * x, out += y * y;
    }
    EXPECT_NEAR(std::sqrt(out / in), std::sqrt(0.5), 0.01);
  }
}

// Near the top of the cutoff's range the response stays above -3 dB up to
// half the rate: there is no corner to name. Wherever there is one, it lies
// below half the rate, also just below it.
TEST(LowPass24, ACornerOnlyWhereTheResponseFallsThreeDecibels) {
  const double nyquist = kSampleRate / 2.0, half = std::sqrt(0.5);
  for (std::int32_t resonance : {0, 50, 100}) {
    for (std::int32_t cutoff = 900; cutoff <= 1000; ++cutoff) {
      SCOPED_TRACE(std::to_string(cutoff) + " at resonance " + std::to_string(resonance));
      ControlState controls = InitControls();
      controls[Control::Cutoff] = cutoff;
      controls[Control::Resonance] = resonance;
      const VoiceParams v = VoiceFor(controls);
      const std::optional<double> corner = LowPassCornerHz(v, kSampleRate);
      EXPECT_EQ(corner.has_value(), LowPassGain(v, nyquist, kSampleRate) <= half);
      if (!corner) continue;
      EXPECT_LT(*corner, nyquist);
      EXPECT_LE(LowPassGain(v, *corner + 0.01, kSampleRate), half);
      EXPECT_GT(LowPassGain(v, *corner - 0.01, kSampleRate), half);
    }
  }
}

}  // namespace
}  // namespace thudly
