/*
 * Checks how integer slider positions become voice fields and the text shown for them. InitVoice
 * carries most tests: Set clamps a position, stores it, applies it to the voice and refreshes the
 * duration where the control calls for that, and Label then reads both the stored position and the
 * voice. Tempo is a control like the others here, so step labels take it from the voice. Tests
 * that need a voice build their own, so no state passes between them.
 */
#include "synth/controls.h"

#include <gtest/gtest.h>

#include <cmath>

#include "synth/renderer.h"

namespace thudly {
namespace {

// The voice after start-up: the Init positions at 140 BPM.
struct InitVoice {
  VoiceParams v;
  std::array<std::int32_t, kControlCount> pos{};

  // The sweep type is chosen before the positions are applied, because ApplyPosition gives the
  // same VSweep position a different speed under each type.
  InitVoice() {
    v.SampleRate = kSampleRate;
    SetSweepType(v, SweepType::A);
    const std::pair<Control, std::int32_t> init[] = {
        {Control::BPM, 140},        {Control::fEnd, 6541}, {Control::fStart, 2000},
        {Control::End, 0},          {Control::Sweep, 150}, {Control::VSweep, 500},
        {Control::Decay, 30},       {Control::Volume, 0},  {Control::Dist, 0},
        {Control::DistHardness, 1}, {Control::Cut, 1000},  {Control::Res, 0},
    };
    for (auto [c, p] : init) Set(c, p);
  }
  // The clamped value goes to both pos and the voice, so a label and its field describe the same
  // position. UpdateDuration comes last because it needs the new time; without it the duration,
  // sample count and step labels would keep the old length.
  void Set(Control c, std::int32_t p) {
    pos[std::size_t(c)] = ClampPosition(c, p);
    ApplyPosition(v, c, pos[std::size_t(c)]);
    if (SpecOf(c).followUp == FollowUp::Duration) UpdateDuration(v);
  }
  std::string Label(Control c, std::string_view decimal = ".") const {
    return ValueLabel(v, c, pos[std::size_t(c)], decimal);
  }
};

TEST(Controls, TableMatchesTheSliders) {
  for (std::size_t i = 0; i < kControls.size(); ++i) {
    const ControlSpec& s = kControls[i];
    // A control's number is its row in the table and also its slot in InitVoice::pos, so the enum
    // and the table must keep the same order.
    EXPECT_EQ(std::size_t(s.id), i) << s.name;
    EXPECT_LE(s.min, s.designPosition) << s.name;
    EXPECT_LE(s.designPosition, s.max) << s.name;
  }
  EXPECT_EQ(SpecOf(Control::Volume).min, -430);
  EXPECT_EQ(ClampPosition(Control::fStart, 5), 20);
  EXPECT_EQ(ClampPosition(Control::Volume, -500), -430);
}

TEST(Controls, LabelsAndFieldsAfterStartUp) {
  const InitVoice init;
  const VoiceParams& v = init.v;
  EXPECT_EQ(v.StartFreq, 2000);
  // 6541 hundredths would be 65.41 Hz, but this position stands for the note C3 and takes that
  // note's finer frequency.
  EXPECT_EQ(v.BodyFreq, 65.406f);
  EXPECT_EQ(v.DurationMs, 150.0f);
  // Type A speeds fit 0.01 + position * 0.00009, so 500 gives 0.055.
  EXPECT_EQ(v.SweepSpeed, 0.055f);
  EXPECT_EQ(v.Volume, 1.0f);
  EXPECT_EQ(v.Drive, 1.0f);
  EXPECT_EQ(v.Hardness, 0.01f);
  EXPECT_EQ(v.Cutoff, float(22000.0L / 22050));
  EXPECT_EQ(v.Resonance, 0.0f);

  const std::pair<Control, const char*> labels[] = {
      {Control::fStart, "2000 Hz"}, {Control::fEnd, "65.41 Hz"}, {Control::Sweep, "150 ms"},
      {Control::End, "0 ms"},       {Control::VSweep, "5.00"},   {Control::Decay, "30% = 45 ms"},
      {Control::Volume, "0.0 dB"},  {Control::Dist, "0.00"},     {Control::DistHardness, "0.01"},
      {Control::Cut, "22.00 kHz"},  {Control::Res, "0.00"},      {Control::BPM, "140"},
  };
  for (auto [c, text] : labels) EXPECT_EQ(init.Label(c), text) << SpecOf(c).name;
  EXPECT_EQ(NoteLabel(6541), "C3");
  EXPECT_EQ(DurationLabel(v), "150 ms");
  EXPECT_EQ(SampleCountLabel(v), "6615");
  // A step is a quarter of a beat: 60000 / 140 / 4 = 107.14 ms, and 150 / 107.14 = 1.40.
  EXPECT_EQ(StepsLabel(v, "."), "1.40 Steps");
}

TEST(Controls, PositionsToFieldsAndLabels) {
  // Volume counts tenths of a decibel: -420 is -42 dB, or 10^(-42/20) = 10^-2.1. One position
  // lower the gain is exactly zero and the label turns to -inf.
  struct Case {
    Control c;
    std::int32_t p;
    float field;  // the field the control drives
    const char* label;
  } cases[] = {
      {Control::Volume, -420, float(std::pow(10.0L, -2.1L)), "-42.0 dB"},
      {Control::Volume, -421, 0.0f, "-inf"},
      {Control::Volume, -430, 0.0f, "-inf"},
      {Control::Volume, 0, 1.0f, "0.0 dB"},
      {Control::Volume, -200, 0.1f, "-20.0 dB"},
      {Control::Cut, 45, float(990.0L / 22050), "990 Hz"},
      {Control::Cut, 46, float(1012.0L / 22050), "1.01 kHz"},
      {Control::Cut, 0, 0.0f, "0 Hz"},
      {Control::Cut, 1000, float(22000.0L / 22050), "22.00 kHz"},
      {Control::fEnd, 2312, 23.125f, "23.12 Hz"},
      {Control::fEnd, 2313, 23.13f, "23.13 Hz"},
      {Control::fEnd, 6541, 65.406f, "65.41 Hz"},
      {Control::Dist, 200, 3.0f, "2.00"},
      {Control::Dist, 1, 1.01f, "0.01"},
      {Control::DistHardness, 100, 1.0f, "1.00"},
      {Control::Res, 37, 0.37f, "0.37"},
      {Control::Sweep, 10, 10.0f, "10 ms"},
      {Control::End, 2500, 2500.0f, "2500 ms"},
  };
  // Cut moves 22 Hz per position and is stored as a fraction of 22050 Hz, half the sample rate.
  // Position 45 is 990 Hz; 46 is 1012 Hz, where the label changes to kHz.
  for (const Case& k : cases) {
    InitVoice init;
    init.Set(k.c, k.p);
    const VoiceParams& v = init.v;
    float field = 0;
    switch (k.c) {
      case Control::Volume: field = v.Volume; break;
      case Control::Cut: field = v.Cutoff; break;
      case Control::fEnd: field = v.BodyFreq; break;
      case Control::Dist: field = v.Drive; break;
      case Control::DistHardness: field = v.Hardness; break;
      case Control::Res: field = v.Resonance; break;
      case Control::Sweep: field = v.SweepTimeMs; break;
      case Control::End: field = v.BodyTimeMs; break;
      // FAIL leaves the whole test, so a control added to the cases without a branch here cannot
      // pass by comparing the placeholder 0.
      default: FAIL();
    }
    SCOPED_TRACE(std::string(SpecOf(k.c).name) + " at " + std::to_string(k.p));
    EXPECT_EQ(field, k.field);
    // 23.125 is exact in binary, so two decimals meet a true tie, which goes to the even digit:
    // 23.12.
    EXPECT_EQ(init.Label(k.c), k.label);
  }
  EXPECT_EQ(NoteLabel(2312), "F#1");
  EXPECT_EQ(NoteLabel(2313), "");
}

TEST(Controls, LabelsUseTheGivenDecimalSeparator) {
  InitVoice init;
  init.Set(Control::Volume, -35);
  EXPECT_EQ(init.Label(Control::Volume, ","), "-3,5 dB");
  EXPECT_EQ(init.Label(Control::fEnd, ","), "65,41 Hz");
  EXPECT_EQ(StepsLabel(init.v, ","), "1,40 Steps");
}

// The position is applied again after each change of type, and the speed then follows the new
// curve. The label depends on the position alone, so 100 reads 1.00 while the speed goes from
// 0.019 to 0.19.
TEST(Controls, SweepTypeSwitchKeepsThePositionAndItsLabel) {
  InitVoice init;
  init.Set(Control::VSweep, 100);
  EXPECT_EQ(init.v.SweepSpeed, 0.019f);
  SetSweepType(init.v, SweepType::B);
  init.Set(Control::VSweep, 100);
  EXPECT_FLOAT_EQ(init.v.SweepSpeed, 0.19f);  // one single above 0.19
  EXPECT_EQ(init.Label(Control::VSweep), "1.00");
  init.Set(Control::VSweep, 1000);
  EXPECT_EQ(init.v.SweepSpeed, init.v.CurveTop);
  EXPECT_EQ(init.v.CurveTop, 1.0f);
  EXPECT_EQ(init.v.CurveBase, 1.1f);
  EXPECT_EQ(init.v.CurveStep, 0.0009f);
  SetSweepType(init.v, SweepType::A);
  init.Set(Control::VSweep, 1000);
  EXPECT_EQ(init.v.SweepSpeed, 0.1f);
  EXPECT_EQ(init.v.CurveBase, 0.11f);
  EXPECT_EQ(init.v.CurveStep, 0.00009f);
}

// Sample counts drop the fraction: 175 ms * 44.1 = 7717.5 gives 7717. Decay times round ties to
// even instead: 1% of 2750 ms is 27.5 and shows 28, while 1% of 250 ms is 2.5 and shows 2.
TEST(Controls, DurationSampleCountDecayAndSteps) {
  struct Case {
    std::int32_t sweep, body, decay, bpm;
    const char* duration;
    const char* samples;
    const char* decayLabel;
    const char* steps;
  } cases[] = {
      {10, 0, 30, 140, "10 ms", "441", "30% = 3 ms", "0.09 Steps"},
      {175, 0, 30, 140, "175 ms", "7717", "30% = 52 ms", "1.63 Steps"},
      {250, 2500, 1, 140, "2750 ms", "121275", "1% = 28 ms", "25.67 Steps"},
      {250, 0, 1, 140, "250 ms", "11025", "1% = 2 ms", "2.33 Steps"},
      {150, 0, 5, 200, "150 ms", "6615", "5% = 8 ms", "2.00 Steps"},
      {25, 0, 10, 10, "25 ms", "1102", "10% = 2 ms", "0.02 Steps"},
  };
  for (const Case& k : cases) {
    InitVoice init;
    init.Set(Control::BPM, k.bpm);
    init.Set(Control::Sweep, k.sweep);
    init.Set(Control::End, k.body);
    init.Set(Control::Decay, k.decay);
    SCOPED_TRACE(std::to_string(k.sweep) + "+" + std::to_string(k.body) + " ms");
    EXPECT_EQ(DurationLabel(init.v), k.duration);
    EXPECT_EQ(SampleCountLabel(init.v), k.samples);
    EXPECT_EQ(init.Label(Control::Decay), k.decayLabel);
    EXPECT_EQ(StepsLabel(init.v, "."), k.steps);
  }
}

TEST(Controls, TimerInterval) {
  EXPECT_EQ(TimerIntervalMs(140), 428);
  EXPECT_EQ(TimerIntervalMs(200), 300);
  EXPECT_EQ(TimerIntervalMs(10), 6000);
}

// Steps go to the neighbouring note in hundredths of a hertz, even from a position between notes:
// 60.00 Hz lies between 58.27 and 61.74.
TEST(Controls, NoteStepping) {
  EXPECT_EQ(NoteStep(6000, +1), 6174);
  EXPECT_EQ(NoteStep(6000, -1), 5827);
  EXPECT_EQ(NoteStep(2000, +1), 2060);
  // The note above 98.00 Hz lies beyond the slider's top of 100 Hz, so there is no step to take.
  EXPECT_EQ(NoteStep(9800, +1), std::nullopt);
  EXPECT_EQ(NoteStep(10000, +1), std::nullopt);
  EXPECT_EQ(NoteStep(2060, -1), std::nullopt);
  EXPECT_EQ(NoteStep(2000, -1), std::nullopt);
  EXPECT_EQ(NoteStep(6541, 0), std::nullopt);
}

}  // namespace
}  // namespace thudly
