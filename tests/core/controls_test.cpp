/*
 * Checks how slider positions turn into voice fields and label text, and pins the two tables that
 * describe the sliders and switches. Most slider tests go through InitVoice, which clamps a
 * position, applies it to a VoiceParams and, for the controls that affect length, updates the
 * duration; the labels are then read from that voice and the stored position. Switches are tested
 * on a ControlState instead, through the accessors in their rows. Expected numbers are written out
 * by hand, so a change in scaling, rounding or table order shows up as a failed comparison.
 */
#include "core/model/controls.h"

#include <gtest/gtest.h>

#include <cmath>

#include "core/dsp/renderer.h"
#include "core/model/tempo.h"

namespace thudly {
namespace {

// The voice after start-up: the Init positions.
struct InitVoice {
  VoiceParams v;
  // Holds clamped positions, indexed by the Control's numeric value. Label reads the position from
  // here and the rest from v, so the two must change together, through Set.
  std::array<std::int32_t, kControlCount> pos{};

  // The sweep type must be in place before the positions: the same sweep speed position gives a
  // different field under each type, 100 being 0.019 under A and 0.19 under B.
  InitVoice() {
    v.sampleRate = kSampleRate;
    SetSweepType(v, SweepType::A);
    for (const ControlRow& s : kControls) Set(s.id, s.init);
  }
  void Set(Control c, std::int32_t p) {
    pos[std::size_t(c)] = ClampPosition(c, p);
    ApplyPosition(v, c, pos[std::size_t(c)]);
    // The duration is derived from other controls, so it is brought up to date here for the rows
    // that ask for it. Labels such as the decay's "30% = 45 ms" depend on it.
    if (RowOf(c).followUp == FollowUp::Duration) UpdateDuration(v);
  }
  std::string Label(Control c, std::string_view decimal = ".") const {
    return ValueText(v, c, pos[std::size_t(c)], decimal);
  }
};

// The values that files and layouts written by earlier versions rely on,
// pinned here so that an edit of the tables shows: the order, in which
// presets list the controls and the plugin numbers its ports; each range and
// Init, which presets, kept kicks and hosts' states hold positions of; the
// design position and arrow-key step, which the panel's pixels and keys
// follow; the preset key and the fallback of a missing entry, and how a
// switch's entry is written and read; the port symbol, by which hosts keep
// the plugin's state. Captions, tooltips and labels have tests of their own.
TEST(Controls, TableIsPinned) {
  const struct {
    Control id;
    std::int32_t min, max, design, init, arrowStep;
    const char* presetKey;
    std::int32_t presetFallback;
    const char* portSymbol;
  } pinned[] = {
      {Control::StartFreq, 20, 10000, 1000, 2000, 1, "Startfreq", 2000, "startfreq"},
      {Control::BodyFreq, 2000, 10000, 6541, 6541, 0, "BodyFreq", 20, "bodyfreq"},
      {Control::SweepTime, 10, 250, 25, 150, 0, "Sweeptime", 25, "sweeptime"},
      {Control::SweepSpeed, 100, 1000, 100, 500, 0, "Sweepspeed", 100, "sweepspeed"},
      {Control::BodyTime, 0, 2500, 189, 0, 1, "Bodytime", 275, "bodytime"},
      {Control::Distortion, 0, 200, 0, 0, 1, "Distortion", 0, "distortion"},
      {Control::DistortionHardness, 1, 100, 1, 1, 1, "Distortion hardness", 1,
       "distortion_hardness"},
      {Control::Decay, 0, 100, 10, 30, 0, "Decay", 10, "decay"},
      {Control::Volume, -430, 0, 0, 0, 0, "Volume", 0, "volume"},
      {Control::Cutoff, 0, 1000, 1000, 1000, 1, "Cutoff", 1000, "cutoff"},
      {Control::Resonance, 0, 100, 0, 0, 1, "Reso", 0, "reso"},
  };
  // Stops the test on a different row count, since the loop below uses one index for both tables.
  ASSERT_EQ(std::size(pinned), kControls.size());
  for (std::size_t i = 0; i < kControls.size(); ++i) {
    const ControlRow& s = kControls[i];
    SCOPED_TRACE(s.name);
    EXPECT_EQ(s.id, pinned[i].id);
    // The enum value must equal the row's index; reordering either the enum or the table alone
    // fails here.
    EXPECT_EQ(std::size_t(s.id), i);
    EXPECT_EQ(s.min, pinned[i].min);
    EXPECT_EQ(s.max, pinned[i].max);
    EXPECT_EQ(s.designPosition, pinned[i].design);
    EXPECT_EQ(s.init, pinned[i].init);
    EXPECT_EQ(s.arrowStep, pinned[i].arrowStep);
    EXPECT_EQ(s.presetKey, pinned[i].presetKey);
    EXPECT_EQ(s.presetFallback, pinned[i].presetFallback);
    EXPECT_EQ(s.portSymbol, pinned[i].portSymbol);
  }
  EXPECT_EQ(ClampPosition(Control::StartFreq, 5), 20);
  EXPECT_EQ(ClampPosition(Control::Volume, -500), -430);

  // The switches: off in the Init kick; "Sweeptype" written "A" or "B"
  // just before the cutoff's entry, "Filter" 1 or 0 after the sliders, the
  // bypass in the kept kick alone.
  const struct {
    Switch id;
    const char* presetKey;
    std::optional<Control> presetBefore;
    const char* keptKey;
    SwitchEntry entry;
    const char* choices[2];
    const char* portSymbol;
  } switches[] = {
      {Switch::SweepType,
       "Sweeptype",
       Control::Cutoff,
       "",
       SwitchEntry::Choice,
       {"A", "B"},
       "sweeptype"},
      {Switch::Filter, "Filter", std::nullopt, "", SwitchEntry::Number, {"", ""}, "filter"},
      {Switch::BypassEnvelope,
       "",
       std::nullopt,
       "BypassEnvelope",
       SwitchEntry::Flag,
       {"", ""},
       "bypass_envelope"},
  };
  ASSERT_EQ(std::size(switches), kSwitches.size());
  const ControlState init = InitControls();
  for (std::size_t i = 0; i < kSwitches.size(); ++i) {
    const SwitchRow& s = kSwitches[i];
    SCOPED_TRACE(s.portSymbol);
    EXPECT_EQ(s.id, switches[i].id);
    EXPECT_EQ(std::size_t(s.id), i);
    // EachSwitchSetsItsOwnField builds on this: because the switches start off, one found on there
    // was turned on by another's setter.
    EXPECT_FALSE(s.isOn(init));
    EXPECT_EQ(s.presetKey, switches[i].presetKey);
    EXPECT_EQ(s.presetBefore, switches[i].presetBefore);
    EXPECT_EQ(s.keptKey, switches[i].keptKey);
    EXPECT_EQ(s.entry, switches[i].entry);
    EXPECT_EQ(s.choices[0], switches[i].choices[0]);
    EXPECT_EQ(s.choices[1], switches[i].choices[1]);
    EXPECT_EQ(s.portSymbol, switches[i].portSymbol);
  }
}

// Each switch's place in ControlState: on and off again, and no other.
TEST(Controls, EachSwitchSetsItsOwnField) {
  for (const SwitchRow& s : kSwitches) {
    SCOPED_TRACE(s.portSymbol);
    // A fresh state for each switch, so that nothing set for the previous one can hide a mix-up.
    ControlState c = InitControls();
    s.setOn(c, true);
    EXPECT_TRUE(s.isOn(c));
    for (const SwitchRow& other : kSwitches) {
      if (other.id != s.id) {
        EXPECT_FALSE(other.isOn(c)) << other.portSymbol;
      }
    }
    s.setOn(c, false);
    // Compares the whole state, so a setter that also disturbed a slider position would fail too.
    EXPECT_EQ(c, InitControls());
  }
}

TEST(Controls, LabelsAndFieldsAfterStartUp) {
  const InitVoice init;
  const VoiceParams& v = init.v;
  EXPECT_EQ(v.startFreq, 2000);
  // Position 6541 stands for 65.41 Hz, but as it names a note the field gets the finer 65.406; the
  // label rounds back to 65.41.
  EXPECT_EQ(v.bodyFreq, 65.406f);
  EXPECT_EQ(v.durationMs, 150.0f);
  // Under type A the speed is linear in the position: 0.01 + 500 * 0.00009 = 0.055.
  EXPECT_EQ(v.sweepSpeed, 0.055f);
  EXPECT_EQ(v.volume, 1.0f);
  EXPECT_EQ(v.drive, 1.0f);
  EXPECT_EQ(v.hardness, 0.01f);
  // The field is a fraction of half the sample rate. One position is 22 Hz, so 1000 gives 22000 of
  // 22050 Hz.
  EXPECT_EQ(v.cutoff, float(22000.0L / 22050));
  EXPECT_EQ(v.resonance, 0.0f);

  const std::pair<Control, const char*> labels[] = {
      {Control::StartFreq, "2000 Hz"},       {Control::BodyFreq, "65.41 Hz"},
      {Control::SweepTime, "150 ms"},        {Control::BodyTime, "0 ms"},
      {Control::SweepSpeed, "5.00"},         {Control::Decay, "30% = 45 ms"},
      {Control::Volume, "0.0 dB"},           {Control::Distortion, "0.00"},
      {Control::DistortionHardness, "0.01"}, {Control::Cutoff, "22.00 kHz"},
      {Control::Resonance, "0.00"},
  };
  for (auto [c, text] : labels) EXPECT_EQ(init.Label(c), text) << RowOf(c).name;
  EXPECT_EQ(NoteLabel(6541), "C3");
  EXPECT_EQ(DurationLabel(v), "150 ms");
  EXPECT_EQ(SampleCountLabel(v), "6615");
  // A step is a quarter of a beat: at 140 bpm it lasts 60000 / 140 / 4 = 107.14 ms, and 150 /
  // 107.14 = 1.40.
  EXPECT_EQ(StepsLabel(v.durationMs, kDefaultBpm, "."), "1.40 Steps");
}

TEST(Controls, PositionsToFieldsAndLabels) {
  // The rows sit at the edges where the mapping changes. Volume counts tenths of a dB down to
  // -420, and below that the gain is exactly 0. The cutoff's label turns to kHz at 1000 Hz,
  // between 45 * 22 = 990 and 46 * 22 = 1012. Body frequency 2312 names a note and gets 23.125,
  // while its neighbour 2313 names none and is just divided by 100.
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
      {Control::Cutoff, 45, float(990.0L / 22050), "990 Hz"},
      {Control::Cutoff, 46, float(1012.0L / 22050), "1.01 kHz"},
      {Control::Cutoff, 0, 0.0f, "0 Hz"},
      {Control::Cutoff, 1000, float(22000.0L / 22050), "22.00 kHz"},
      {Control::BodyFreq, 2312, 23.125f, "23.12 Hz"},
      {Control::BodyFreq, 2313, 23.13f, "23.13 Hz"},
      {Control::BodyFreq, 6541, 65.406f, "65.41 Hz"},
      {Control::Distortion, 200, 3.0f, "2.00"},
      {Control::Distortion, 1, 1.01f, "0.01"},
      {Control::DistortionHardness, 100, 1.0f, "1.00"},
      {Control::Resonance, 37, 0.37f, "0.37"},
      {Control::SweepTime, 10, 10.0f, "10 ms"},
      {Control::BodyTime, 2500, 2500.0f, "2500 ms"},
  };
  for (const Case& k : cases) {
    InitVoice init;
    init.Set(k.c, k.p);
    const VoiceParams& v = init.v;
    float field = 0;
    switch (k.c) {
      case Control::Volume: field = v.volume; break;
      case Control::Cutoff: field = v.cutoff; break;
      case Control::BodyFreq: field = v.bodyFreq; break;
      case Control::Distortion: field = v.drive; break;
      case Control::DistortionHardness: field = v.hardness; break;
      case Control::Resonance: field = v.resonance; break;
      case Control::SweepTime: field = v.sweepTimeMs; break;
      case Control::BodyTime: field = v.bodyTimeMs; break;
      // A row for a control without a case above fails here rather than being compared with the 0
      // that field starts from.
      default: FAIL();
    }
    SCOPED_TRACE(std::string(RowOf(k.c).name) + " at " + std::to_string(k.p));
    // Exact equality on purpose: the expected values are rounded to single precision once, and the
    // field must match to the last bit.
    EXPECT_EQ(field, k.field);
    EXPECT_EQ(init.Label(k.c), k.label);
  }
  EXPECT_EQ(NoteLabel(2312), "F#1");
  EXPECT_EQ(NoteLabel(2313), "");
}

// The cutoff's tooltip names the filter's real corner, in the label's units;
// from "21.10 kHz" up, where the response never falls 3 dB below half the
// rate, it says so instead of naming half the rate as a corner.
TEST(Controls, TheCutoffsCornerText) {
  const struct {
    std::int32_t cutoff, resonance;
    const char* decimal;
    const char* corner;
  } cases[] = {
      {45, 0, ".", "140 Hz"},             // "990 Hz"
      {909, 0, ".", "9.87 kHz"},          // "20.00 kHz"
      {958, 0, ",", "19,98 kHz"},         // "21.08 kHz"
      {959, 0, ".", "above 22.05 kHz"},   // "21.10 kHz"
      {959, 0, ",", "above 22,05 kHz"},   // the user's decimal separator
      {1000, 0, ".", "above 22.05 kHz"},  // "22.00 kHz"
      {1000, 50, ".", "15.14 kHz"},       // resonance pulls the corner down
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.cutoff) + " at resonance " + std::to_string(c.resonance));
    // Starts from Init for each row, so only the cutoff and resonance differ between rows.
    ControlState controls = InitControls();
    controls[Control::Cutoff] = c.cutoff;
    controls[Control::Resonance] = c.resonance;
    EXPECT_EQ(CutoffCornerText(VoiceFor(controls), c.decimal),
              std::string("The filter's -3 dB corner at this cutoff and resonance: ") + c.corner);
  }
}

TEST(Controls, LabelsUseTheGivenDecimalSeparator) {
  InitVoice init;
  init.Set(Control::Volume, -35);
  EXPECT_EQ(init.Label(Control::Volume, ","), "-3,5 dB");
  EXPECT_EQ(init.Label(Control::BodyFreq, ","), "65,41 Hz");
  EXPECT_EQ(StepsLabel(init.v.durationMs, kDefaultBpm, ","), "1,40 Steps");
}

TEST(Controls, SweepTypeSwitchKeepsThePositionAndItsLabel) {
  InitVoice init;
  init.Set(Control::SweepSpeed, 100);
  EXPECT_EQ(init.v.sweepSpeed, 0.019f);
  SetSweepType(init.v, SweepType::B);
  // The position is applied again after the type changes, so that the field is taken from the new
  // curve: 0.1 + 100 * 0.0009 = 0.19.
  init.Set(Control::SweepSpeed, 100);
  EXPECT_FLOAT_EQ(init.v.sweepSpeed, 0.19f);  // one single above 0.19
  // The label shows the position divided by 100, whatever the type, although the field is now ten
  // times larger.
  EXPECT_EQ(init.Label(Control::SweepSpeed), "1.00");
  init.Set(Control::SweepSpeed, 1000);
  EXPECT_EQ(init.v.sweepSpeed, init.v.curveTop);
  EXPECT_EQ(init.v.curveTop, 1.0f);
  EXPECT_EQ(init.v.curveBase, 1.1f);
  EXPECT_EQ(init.v.curveStep, 0.0009f);
  // Going back to A must restore all of its curve values, with nothing left over from B.
  SetSweepType(init.v, SweepType::A);
  init.Set(Control::SweepSpeed, 1000);
  EXPECT_EQ(init.v.sweepSpeed, 0.1f);
  EXPECT_EQ(init.v.curveBase, 0.11f);
  EXPECT_EQ(init.v.curveStep, 0.00009f);
}

// The two roundings differ. Sample counts drop the fraction: 175 ms is 7717.5 samples and shows
// 7717. Decay times round a half to the even number: 52.5 shows 52 and 2.5 shows 2, but 7.5 shows
// 8 and 27.5 shows 28.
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
    init.Set(Control::SweepTime, k.sweep);
    init.Set(Control::BodyTime, k.body);
    init.Set(Control::Decay, k.decay);
    SCOPED_TRACE(std::to_string(k.sweep) + "+" + std::to_string(k.body) + " ms");
    EXPECT_EQ(DurationLabel(init.v), k.duration);
    EXPECT_EQ(SampleCountLabel(init.v), k.samples);
    EXPECT_EQ(init.Label(Control::Decay), k.decayLabel);
    EXPECT_EQ(StepsLabel(init.v.durationMs, k.bpm, "."), k.steps);
  }
}

TEST(Controls, TimerInterval) {
  // One beat in whole milliseconds, fraction dropped: 60000 / 140 = 428.57 gives 428.
  EXPECT_EQ(TimerIntervalMs(140), 428);
  EXPECT_EQ(TimerIntervalMs(200), 300);
  EXPECT_EQ(TimerIntervalMs(10), 6000);
}

TEST(Controls, NoteStepping) {
  // From a position between two notes, a step goes to the nearest note in that direction, not a
  // semitone away from the position itself.
  EXPECT_EQ(NoteStep(6000, +1), 6174);
  EXPECT_EQ(NoteStep(6000, -1), 5827);
  EXPECT_EQ(NoteStep(2000, +1), 2060);
  // The next semitone up would be about 10383, past the maximum of 10000, so there is no step.
  // Likewise 2060 has its lower neighbour near 1944, under the minimum of 2000.
  EXPECT_EQ(NoteStep(9800, +1), std::nullopt);
  EXPECT_EQ(NoteStep(10000, +1), std::nullopt);
  EXPECT_EQ(NoteStep(2060, -1), std::nullopt);
  EXPECT_EQ(NoteStep(2000, -1), std::nullopt);
  EXPECT_EQ(NoteStep(6541, 0), std::nullopt);
}

}  // namespace
}  // namespace thudly
