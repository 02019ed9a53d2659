/*
 * Checks the path from typed text to a slider position, and from a position's label back to the
 * same position. Parse sets up a control state, derives the voice from it and hands both to
 * ParseTypedValue, whose result holds either a position or an error message. One test runs a table
 * of texts through it, another feeds it the labels ValueText writes for the whole range of every
 * control, and the last covers the loop's tempo, which has its own parser.
 */
#include "core/model/typed_value.h"

#include <gtest/gtest.h>

namespace thudly {
namespace {

// Lies far outside the positions used here, which run from -430 to 10000, so it cannot be mistaken
// for a real one.
constexpr std::int32_t kAtInit = -9999;  // the slider stands at its Init position

// The voice and the current position come from the same state, as they must: a bare number takes
// its unit from the label shown at that position.
TypedValue Parse(Control c, std::int32_t current, std::string_view text, std::string_view decimal) {
  ControlState state = InitControls();
  if (current != kAtInit) state[c] = current;
  return ParseTypedValue(VoiceFor(state), c, state[c], text, decimal);
}

TEST(TypedValue, TextsAndThePositionsTheyGive) {
  // Positions are whole steps of a size that depends on the control: 65.41 Hz is body position
  // 6541, -4.3 dB is volume position -43. The value is rounded to the nearest step, so 65.416
  // gives 6541.6 and then 6542, while an exact half such as 2000.5 goes down to 2000.
  const struct {
    Control c;
    // Matters for the cutoff, with steps of 22 Hz. At 1000 its label is in kHz, so "5" means 5000
    // / 22 = 227.3, position 227. At 45 the label is in Hz, so the same "5" is 0.23 of a step,
    // position 0.
    std::int32_t current;
    const char* text;
    // A string and not a single char, since a mark such as U+066B takes two bytes in UTF-8.
    const char* decimal;
    // Rows that expect an error put 0 here as a filler, which is not compared.
    std::int32_t position;  // when error is null
    // Matching only a part lets the rest of the wording change without breaking the row.
    const char* error;      // a part of the message
  } cases[] = {
      // Units, in any case, spaces optional; the label's unit by default.
      {Control::StartFreq, kAtInit, "2000", ".", 2000, nullptr},
      {Control::StartFreq, kAtInit, " 2000 Hz ", ".", 2000, nullptr},
      {Control::StartFreq, kAtInit, "2 kHz", ".", 2000, nullptr},
      {Control::StartFreq, kAtInit, "2KHZ", ".", 2000, nullptr},
      {Control::StartFreq, kAtInit, "+2000", ".", 2000, nullptr},
      {Control::BodyFreq, kAtInit, "65.41", ".", 6541, nullptr},
      {Control::BodyFreq, kAtInit, "0.06541 kHz", ".", 6541, nullptr},
      {Control::BodyFreq, kAtInit, "65.416", ".", 6542, nullptr},
      {Control::SweepTime, kAtInit, "150 ms", ".", 150, nullptr},
      {Control::SweepTime, kAtInit, "0.15s", ".", 150, nullptr},
      {Control::BodyTime, kAtInit, "2.5 s", ".", 2500, nullptr},
      {Control::SweepSpeed, kAtInit, "5", ".", 500, nullptr},
      {Control::Decay, kAtInit, "45%", ".", 45, nullptr},
      {Control::Decay, kAtInit, "45 %", ".", 45, nullptr},
      {Control::Decay, kAtInit, "30% = 45 ms", ".", 30, nullptr},  // its own label
      {Control::Distortion, kAtInit, "0.5", ".", 50, nullptr},
      {Control::DistortionHardness, kAtInit, "0.25", ".", 25, nullptr},
      {Control::Resonance, kAtInit, "1", ".", 100, nullptr},
      {Control::Volume, kAtInit, "-4.3", ".", -43, nullptr},
      {Control::Volume, kAtInit, "-4.3 dB", ".", -43, nullptr},
      {Control::Volume, kAtInit, "\u22124.3db", ".", -43, nullptr},
      // The cutoff's bare number is in the unit its label shows now.
      {Control::Cutoff, 1000, "16.96", ".", 771, nullptr},  // 16962 Hz
      {Control::Cutoff, 1000, "5", ".", 227, nullptr},      // 5 kHz
      {Control::Cutoff, 1000, "990 Hz", ".", 45, nullptr},
      {Control::Cutoff, 45, "990", ".", 45, nullptr},
      {Control::Cutoff, 45, "5", ".", 0, nullptr},  // 5 Hz
      {Control::Cutoff, 45, "16.96 kHz", ".", 771, nullptr},
      // Separators: "." always, the user's too, once.
      {Control::BodyFreq, kAtInit, "65,41 Hz", ",", 6541, nullptr},
      {Control::BodyFreq, kAtInit, "65.41", ",", 6541, nullptr},
      {Control::BodyFreq, kAtInit, "65\u066B41", "\u066B", 6541, nullptr},
      {Control::Volume, kAtInit, "-4,3 dB", ",", -43, nullptr},
      {Control::SweepTime, kAtInit, ",15 s", ",", 150, nullptr},
      {Control::BodyFreq, kAtInit, "65,41", ".", 0, "no thousands separators; \".\" for"},
      {Control::StartFreq, kAtInit, "1,000.5", ",", 0, "\".\" or \",\" for decimals"},
      {Control::StartFreq, kAtInit, "1.000.000", ".", 0, "no thousands separators"},
      {Control::StartFreq, kAtInit, "1'000", ".", 0, "no thousands separators"},
      // Out of range: the nearest end. Halfway: the lower position.
      {Control::StartFreq, kAtInit, "20000", ".", 10000, nullptr},
      {Control::StartFreq, kAtInit, "-5", ".", 20, nullptr},
      {Control::StartFreq, kAtInit, "2000.5", ".", 2000, nullptr},
      {Control::StartFreq, kAtInit, "2000.6", ".", 2001, nullptr},
      {Control::StartFreq, kAtInit, "123456789012345678901234567890", ".", 10000, nullptr},
      {Control::BodyFreq, kAtInit, "1 Hz", ".", 2000, nullptr},
      {Control::BodyTime, kAtInit, "3 s", ".", 2500, nullptr},
      {Control::Decay, kAtInit, "150%", ".", 100, nullptr},
      {Control::DistortionHardness, kAtInit, "0", ".", 1, nullptr},
      {Control::Cutoff, 1000, "30 kHz", ".", 1000, nullptr},
      {Control::Volume, kAtInit, "+3 dB", ".", 0, nullptr},
      {Control::Volume, kAtInit, "-42", ".", -420, nullptr},
      {Control::Volume, kAtInit, "-90 dB", ".", -420, nullptr},  // only -inf is silence
      // The volume's silence.
      {Control::Volume, kAtInit, "-inf", ".", -430, nullptr},
      {Control::Volume, kAtInit, "-INF dB", ".", -430, nullptr},
      {Control::Volume, kAtInit, "\u2212\u221E", ".", -430, nullptr},
      {Control::Volume, kAtInit, "inf", ".", 0, "not a number: \"inf\""},
      {Control::StartFreq, kAtInit, "-inf", ".", 0, "not a number"},
      // Not a number, and units that belong to another slider.
      {Control::StartFreq, kAtInit, "", ".", 0, "type a number"},
      {Control::StartFreq, kAtInit, "   ", ".", 0, "type a number"},
      {Control::StartFreq, kAtInit, "abc", ".", 0, "not a number: \"abc\""},
      {Control::StartFreq, kAtInit, "nan", ".", 0, "not a number"},
      {Control::StartFreq, kAtInit, "1e3", ".", 0, "not a number"},
      {Control::StartFreq, kAtInit, "5 apples", ".", 0, "not a number"},
      {Control::StartFreq, kAtInit, "-", ".", 0, "not a number"},
      {Control::StartFreq, kAtInit, ".", ".", 0, "not a number"},
      {Control::StartFreq, kAtInit, "2000 ms", ".", 0, "\"ms\" does not apply here: use Hz or kHz"},
      {Control::SweepTime, kAtInit, "150 Hz", ".", 0, "use ms or s"},
      {Control::SweepSpeed, kAtInit, "5 Hz", ".", 0, "type a plain number"},
      {Control::Volume, kAtInit, "-4 %", ".", 0, "use dB"},
      {Control::Decay, kAtInit, "45 ms", ".", 0, "use %"},
      {Control::Decay, kAtInit, "30% = 99 ms", ".", 0, "the length follows from the %"},
      {Control::Decay, kAtInit, "50% = 45 ms", ".", 0, "the length follows from the %"},
      {Control::Decay, kAtInit, "30% =", ".", 0, "the length follows from the %"},
  };
  for (const auto& k : cases) {
    // Names the control and both texts, as many rows share the same line of code and a failure
    // could not be told apart otherwise.
    SCOPED_TRACE(std::string(RowOf(k.c).name) + " \"" + k.text + "\" with \"" + k.decimal + "\"");
    const TypedValue got = Parse(k.c, k.current, k.text, k.decimal);
    // A result is one or the other: a position with an empty error, or no position and a message.
    if (k.error == nullptr) {
      EXPECT_EQ(got.position, k.position);
      EXPECT_EQ(got.error, "");
    } else {
      EXPECT_EQ(got.position, std::nullopt);
      EXPECT_NE(got.error.find(k.error), std::string::npos) << got.error;
    }
  }
}

// Every label typed back gives its own position, or one that shows the same
// label ("-inf" stands for ten positions).
TEST(TypedValue, EveryLabelReadsBackAsItsPosition) {
  // The label is written and parsed with the same decimal mark, so both marks have to survive the
  // round trip.
  for (const std::string_view decimal : {".", ","}) {
    for (const ControlRow& row : kControls) {
      ControlState state = InitControls();
      for (std::int32_t p = row.min; p <= row.max; ++p) {
        // The voice is rebuilt for each position because labels can depend on it, as the decay's
        // does when it adds a length in ms.
        state[row.id] = p;
        const VoiceParams v = VoiceFor(state);
        const std::string label = ValueText(v, row.id, p, decimal);
        const TypedValue got = ParseTypedValue(v, row.id, p, label, decimal);
        // Has to stop the test here, since the lines below read the position without a further
        // check.
        ASSERT_TRUE(got.position) << row.name << " \"" << label << "\": " << got.error;
        if (*got.position == p) continue;
        // Works on a copy, so the loop's own state keeps position p. Example: volume -425 shows
        // "-inf", which reads back as -430; that is accepted because -430 shows "-inf" too.
        ControlState other = state;
        other[row.id] = *got.position;
        ASSERT_EQ(ValueText(VoiceFor(other), row.id, *got.position, decimal), label)
            << row.name << " at " << p << " read back as " << *got.position;
      }
    }
  }
}

// The loop's tempo: whole beats per minute within its range.
TEST(TypedValue, TheTempoTakesWholeBeatsPerMinute) {
  // The decimal mark is a comma throughout, yet "140.6" is still read, as a point is accepted
  // beside it. "140,5" is halfway and goes down to 140, "140.6" goes up to 141, and 0 and 999 move
  // to the ends, 10 and 200.
  const struct {
    const char* text;
    // 0 is free to mean refusal because an accepted tempo is at least 10.
    std::int32_t bpm;  // 0: refused
  } cases[] = {{"120 BPM", 120}, {"120bpm", 120}, {"140,5", 140}, {"140.6", 141}, {"0", 10},
               {"999", 200},     {"120 Hz", 0},   {"fast", 0},    {"", 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    const TypedValue typed = ParseTypedBpm(c.text, ",");
    // Turns a missing position into 0, so refused and accepted rows share one comparison.
    EXPECT_EQ(typed.position.value_or(0), c.bpm);
    // The message must be empty exactly when the tempo was accepted, so a refusal without a reason
    // fails as well.
    EXPECT_EQ(typed.error.empty(), c.bpm != 0) << typed.error;
  }
}

}  // namespace
}  // namespace thudly
