// The fast renderer against the literal model in tests/reference: every
// field, every sample, bit for bit.
//
// The random sweep runs kDefaultRandomCases settings; set
// THUDLY_REFERENCE_CASES to run more (and THUDLY_REFERENCE_SEED to draw
// others) in a long manual run.
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "core/dsp/renderer.h"
#include "core/model/controls.h"
#include "core/model/envelope.h"
#include "core/model/kick_session.h"
#include "tests/core/reference/reference_kick.h"

namespace thudly {
namespace {

using reference::Controls;

constexpr int kDefaultRandomCases = 1000;  // about 20 s in a Release build

// Lists every slider, switch and node, enough to rebuild a failing setting by hand. The grid size
// is left out, since no test here changes it from its default.
std::string Describe(const Controls& c) {
  std::ostringstream s;
  s << "startFreq " << c.StartFreq << ", bodyFreq " << c.BodyFreq << ", sweepTime " << c.SweepTime
    << ", sweepSpeed " << c.SweepSpeed << ", bodyTime " << c.BodyTime << ", decay " << c.Decay
    << ", distortion " << c.Distortion << ", distortionHardness " << c.DistortionHardness
    << ", cutoff " << c.Cutoff << ", resonance " << c.Resonance << ", tbVolume " << c.Volume
    << ", type " << (c.TypeB ? 'B' : 'A') << ", filter " << (c.FilterOn ? "on" : "off")
    << ", envelope " << (c.BypassEnvelope ? "bypassed" : "on") << ", nodes";
  for (const Controls::Node& n : c.Nodes) s << " (" << n.PixelX << "," << n.PixelY << ")";
  return s.str();
}

// Nine significant digits tell any two different singles apart, and the hex pattern shows the
// exact bits, which helps when the values differ only in the last place.
std::string Show(float f) {
  char text[48];
  std::snprintf(text, sizeof text, "%.9g [%08" PRIx32 "]", double(f),
                std::bit_cast<std::uint32_t>(f));
  return text;
}

// The voice as the window builds it: sweep type first, then the sliders in
// start-up order (the sweep speed reads the type's constants), then the
// duration and the two switches.
VoiceParams EngineParams(const Controls& c) {
  VoiceParams v;
  v.SampleRate = kSampleRate;
  SetSweepType(v, c.TypeB ? SweepType::B : SweepType::A);
  // The array is walked from top to bottom, so the order of these rows is the order in which the
  // positions are applied.
  const std::pair<Control, std::int32_t> positions[] = {
      {Control::BodyFreq, c.BodyFreq},
      {Control::StartFreq, c.StartFreq},
      {Control::BodyTime, c.BodyTime},
      {Control::SweepTime, c.SweepTime},
      {Control::SweepSpeed, c.SweepSpeed},
      {Control::Decay, c.Decay},
      {Control::Volume, c.Volume},
      {Control::Distortion, c.Distortion},
      {Control::DistortionHardness, c.DistortionHardness},
      {Control::Cutoff, c.Cutoff},
      {Control::Resonance, c.Resonance},
  };
  for (auto [id, position] : positions) ApplyPosition(v, id, position);
  UpdateDuration(v);
  v.FilterOn = c.FilterOn;
  v.BypassEnvelope = c.BypassEnvelope;
  return v;
}

::testing::AssertionResult SameFields(const VoiceParams& v, const reference::Params& p) {
  // Each single-precision field is listed by hand with its name for the message. A float field
  // added to the model must get a row here, or a difference in it would pass unnoticed. The
  // switches and the sample rate are not compared.
  const struct {
    const char* name;
    float engine;
    float model;
  } singles[] = {
      {"BodyFreq", v.BodyFreq, p.BodyFreq},
      {"SweepTimeMs", v.SweepTimeMs, p.SweepTimeMs},
      {"BodyTimeMs", v.BodyTimeMs, p.BodyTimeMs},
      {"DurationMs", v.DurationMs, p.DurationMs},
      {"CurveTop", v.CurveTop, p.CurveTop},
      {"CurveOffset", v.CurveOffset, p.CurveOffset},
      {"CurveStep", v.CurveStep, p.CurveStep},
      {"CurveBase", v.CurveBase, p.CurveBase},
      {"SweepSpeed", v.SweepSpeed, p.SweepSpeed},
      {"Volume", v.Volume, p.Volume},
      {"Drive", v.Drive, p.Drive},
      {"Hardness", v.Hardness, p.Hardness},
      {"Cutoff", v.Cutoff, p.Cutoff},
      {"Resonance", v.Resonance, p.Resonance},
  };
  for (const auto& f : singles) {
    // Comparing bits is stricter than comparing values: 0 and -0 count as different, and two NaNs
    // with the same pattern count as equal, which == would judge the other way round.
    if (std::bit_cast<std::uint32_t>(f.engine) != std::bit_cast<std::uint32_t>(f.model)) {
      return ::testing::AssertionFailure()
             << f.name << ": engine " << Show(f.engine) << ", reference " << Show(f.model);
    }
  }
  // Whole numbers need no bit comparison; the message gives both pairs, engine first, whichever of
  // them differs.
  if (v.StartFreq != p.StartFreq || v.DecayPercent != p.DecayPercent) {
    return ::testing::AssertionFailure()
           << "StartFreq " << v.StartFreq << " / " << p.StartFreq << ", DecayPercent "
           << v.DecayPercent << " / " << p.DecayPercent;
  }
  return ::testing::AssertionSuccess();
}

// The first of `count` entries whose bits differ, as a failure message.
::testing::AssertionResult SameBits(const char* name, const std::vector<float>& engine,
                                    const std::vector<float>& model, std::size_t count) {
  // Both vectors must hold at least count entries, as nothing is checked here. SameKick compares
  // the sizes before it calls this.
  for (std::size_t i = 0; i < count; ++i) {
    if (std::bit_cast<std::uint32_t>(engine[i]) != std::bit_cast<std::uint32_t>(model[i])) {
      return ::testing::AssertionFailure() << name << "[" << i << "]: engine " << Show(engine[i])
                                           << ", reference " << Show(model[i]);
    }
  }
  return ::testing::AssertionSuccess();
}

::testing::AssertionResult SameKick(const KickRender& kick, const reference::Kick& model) {
  // Lengths come first, because with different lengths the samples no longer line up and a
  // sample-by-sample message would mislead.
  if (kick.KickLength != model.KickLength || kick.SweepLength != model.SweepLength) {
    return ::testing::AssertionFailure()
           << "KickLength " << kick.KickLength << " / " << model.KickLength << ", SweepLength "
           << kick.SweepLength << " / " << model.SweepLength << " (engine / reference)";
  }
  // Must be at least 1, since length - 1 is used below and the type is unsigned. The shortest
  // sweep, 10 ms, already gives 441 samples.
  const std::size_t length = static_cast<std::size_t>(model.KickLength);
  if (kick.SampleBuffer.size() != model.SampleBuffer.size() ||
      kick.FreqTrace.size() != model.FreqTrace.size() || kick.PhaseTrace.size() != length) {
    return ::testing::AssertionFailure()
           << "array sizes " << kick.SampleBuffer.size() << ", " << kick.FreqTrace.size() << ", "
           << kick.PhaseTrace.size() << "; reference " << model.SampleBuffer.size() << ", "
           << model.FreqTrace.size() << ", " << length;
  }
  // The count is the full buffer size, so the zeros after the kick are compared as well as the
  // kick itself.
  if (auto r = SameBits("SampleBuffer", kick.SampleBuffer, model.SampleBuffer,
                        model.SampleBuffer.size());
      !r) {
    return r;
  }
  if (auto r = SameBits("FreqTrace", kick.FreqTrace, model.FreqTrace, model.FreqTrace.size()); !r)
    return r;
  // A type-B sweep that ends one sample short of the kick leaves the last
  // phase unwritten, and what it holds is free.
  return SameBits("PhaseTrace", kick.PhaseTrace, model.PhaseTrace, length - 1);
}

::testing::AssertionResult CompareKick(const Controls& c) {
  const reference::Kick model = reference::RenderKick(c);

  const VoiceParams v = EngineParams(c);
  Envelope envelope;
  std::vector<Envelope::Pixel> pixels;
  for (const Controls::Node& n : c.Nodes) pixels.push_back({n.PixelX, n.PixelY});
  envelope.SetNodes(pixels);
  // The nodes are read back before rendering, so that a node list altered by SetNodes is reported
  // as such and not as a puzzling difference in the samples. The loop stops at the first node that
  // differs.
  bool sameNodes = envelope.NodeCount() == static_cast<int>(c.Nodes.size());
  for (int i = 0; sameNodes && i < envelope.NodeCount(); ++i) {
    sameNodes = envelope.Node(i).PixelX == c.Nodes[i].PixelX &&
                envelope.Node(i).PixelY == c.Nodes[i].PixelY;
  }
  if (!sameNodes) return ::testing::AssertionFailure() << "SetNodes changed a valid node list";

  KickRender kick;
  RenderKick(v, envelope, kick);

  ::testing::AssertionResult result = SameKick(kick, model);
  // The setting is added only on failure, which spares building the text for each kick that
  // matches.
  if (!result) result << "\n  setting: " << Describe(c);
  return result;
}

// Ties an engine control to the model's field and range. The member pointer lets one loop set any
// slider through c.*position.
struct Slider {
  Control id;
  std::int32_t Controls::*position;
  reference::Range range;
};
// The row order matters to the random test too: RandomControls draws a value for each row in turn,
// so moving a row gives other settings for the same seed.
constexpr Slider kSliders[] = {
    {Control::StartFreq, &Controls::StartFreq, reference::kStartFreqRange},
    {Control::BodyFreq, &Controls::BodyFreq, reference::kBodyFreqRange},
    {Control::SweepTime, &Controls::SweepTime, reference::kSweepTimeRange},
    {Control::SweepSpeed, &Controls::SweepSpeed, reference::kSweepSpeedRange},
    {Control::BodyTime, &Controls::BodyTime, reference::kBodyTimeRange},
    {Control::Decay, &Controls::Decay, reference::kDecayRange},
    {Control::Distortion, &Controls::Distortion, reference::kDistortionRange},
    {Control::DistortionHardness, &Controls::DistortionHardness,
     reference::kDistortionHardnessRange},
    {Control::Cutoff, &Controls::Cutoff, reference::kCutoffRange},
    {Control::Resonance, &Controls::Resonance, reference::kResonanceRange},
    {Control::Volume, &Controls::Volume, reference::kVolumeRange},
};

// Moves one slider at a time through its whole range, with the others at their defaults. Both
// sweep types are covered, as the type sets the curve constants from which SweepSpeed is derived.
TEST(ReferenceKick, EverySliderPositionGivesTheSameFields) {
  for (bool typeB : {false, true}) {
    for (const Slider& s : kSliders) {
      SCOPED_TRACE(RowOf(s.id).name);
      // The model keeps its own copy of the ranges, so a range changed in the engine alone fails
      // here, and the loop below would otherwise miss positions.
      EXPECT_EQ(RowOf(s.id).min, s.range.min);
      EXPECT_EQ(RowOf(s.id).max, s.range.max);
      for (std::int32_t p = s.range.min; p <= s.range.max; ++p) {
        Controls c;
        c.TypeB = typeB;
        c.*s.position = p;
        // Stops the test at the first mismatch, because one wrong formula would usually fail at a
        // long run of positions.
        ASSERT_TRUE(SameFields(EngineParams(c), reference::MapControls(c)))
            << "position " << p << ", type " << (typeB ? 'B' : 'A');
      }
    }
  }
}

// An envelope that dips, steps down in one column and ends in silence.
const std::vector<Controls::Node> kSteppedNodes{
    {0, 0}, {40, 120}, {100, 30}, {100, 184}, {372, 184}};
// Row 184 is the bottom of the default 185-row grid, so the envelope gain is 0 throughout unless
// the envelope is bypassed.
const std::vector<Controls::Node> kSilentNodes{{0, 184}, {372, 184}};

TEST(ReferenceKick, EdgeSettingsRenderBitForBit) {
  // Fields not named in a case keep their Controls defaults, and named ones must follow the order
  // of declaration. In the case that ends one short, the sweep has 794 samples and the kick 1235;
  // periods of 44, 516 and 674 samples fill 1234, which leaves the last one unwritten. In the case
  // without a body, 44 + 355 + 674 = 1073 of 1102 samples are filled, so the next period is cut
  // after 29.
  const struct {
    const char* name;
    Controls c;
  } cases[] = {
      {"Init", {}},
      {"longest kick, A, resonant filter",
       {.SweepTime = 250, .BodyTime = 2500, .Resonance = 100, .FilterOn = true}},
      {"longest kick, B, resonant filter",
       {.SweepTime = 250, .BodyTime = 2500, .Resonance = 100, .TypeB = true, .FilterOn = true}},
      {"A, 25 ms fast sweep, 189 ms body",
       {.StartFreq = 1000, .SweepTime = 25, .SweepSpeed = 1000, .BodyTime = 189}},
      {"A, 25 ms slow sweep",
       {.StartFreq = 1000, .SweepTime = 25, .SweepSpeed = 100, .BodyTime = 189}},
      {"B, 25 ms sweep, 189 ms body",
       {.StartFreq = 1000, .SweepTime = 25, .SweepSpeed = 1000, .BodyTime = 189, .TypeB = true}},
      {"B, sweep ends one short of the kick",
       {.StartFreq = 1000, .SweepTime = 18, .SweepSpeed = 1000, .BodyTime = 10, .TypeB = true}},
      {"B, no body: period cut short",
       {.StartFreq = 1000, .SweepTime = 25, .SweepSpeed = 1000, .TypeB = true}},
      {"shortest kick, A", {.SweepTime = 10}},
      {"shortest kick, B", {.SweepTime = 10, .TypeB = true}},
      {"175 ms rounds down", {.SweepTime = 175, .BodyTime = 0}},
      {"no fade, A", {.BodyTime = 300, .Decay = 0}},
      {"fade over the whole kick, A", {.BodyTime = 300, .Decay = 100}},
      {"fade over the whole kick, B", {.BodyTime = 300, .Decay = 100, .TypeB = true}},
      {"silent: no sign change, A", {.Volume = -430}},
      {"silent: no sign change, B", {.BodyTime = 100, .Volume = -430, .TypeB = true}},
      {"quietest audible", {.BodyTime = 100, .Volume = -420}},
      {"drive 3, knee 0.5", {.BodyTime = 200, .Distortion = 200, .DistortionHardness = 50}},
      {"hard clip", {.BodyTime = 200, .Distortion = 200, .DistortionHardness = 100, .TypeB = true}},
      {"filter closed", {.BodyTime = 100, .Cutoff = 0, .FilterOn = true}},
      {"rising sweep from 20 Hz, B", {.StartFreq = 20, .BodyTime = 200, .TypeB = true}},
      {"flat sweep at 100 Hz", {.StartFreq = 100, .BodyFreq = 10000, .BodyTime = 100}},
      {"body off the note grid", {.BodyFreq = 2313, .BodyTime = 100}},
      {"stepped envelope, A", {.BodyTime = 100, .Nodes = kSteppedNodes}},
      {"stepped envelope, B", {.BodyTime = 100, .TypeB = true, .Nodes = kSteppedNodes}},
      {"bypassed silent envelope",
       {.BodyTime = 100, .BypassEnvelope = true, .Nodes = kSilentNodes}},
  };
  // EXPECT rather than ASSERT lets the remaining cases run after a failure, so one run shows which
  // settings are affected.
  for (const auto& k : cases) EXPECT_TRUE(CompareKick(k.c)) << k.name;
}

// Pairs whose double rounding is in doubt and where the double result
// rounds otherwise than the extended one: each kick needs one of the
// renderer's three two-lane fallbacks to come out right.
TEST(ReferenceKick, DoubtfulPairsRenderBitForBit) {
  // The exact numbers matter here. With a slider moved by one step the doubtful pair may not
  // occur, and the case would still pass without reaching the fallback it stands for.
  const struct {
    const char* name;
    Controls c;
  } cases[] = {
      {"A voice pair in doubt, shaped",
       {.StartFreq = 4038,
        .BodyFreq = 8138,
        .SweepTime = 68,
        .SweepSpeed = 149,
        .BodyTime = 32,
        .Decay = 29,
        .Distortion = 21,
        .DistortionHardness = 28,
        .Volume = -264}},
      {"A voice pair in doubt, shaped, long fade",
       {.StartFreq = 2908,
        .BodyFreq = 9024,
        .SweepTime = 76,
        .SweepSpeed = 428,
        .BodyTime = 46,
        .Decay = 99,
        .Distortion = 11,
        .DistortionHardness = 80,
        .Volume = -14}},
      {"B voice pair in doubt, shaped",
       {.StartFreq = 7697,
        .BodyFreq = 7873,
        .SweepTime = 94,
        .SweepSpeed = 979,
        .BodyTime = 39,
        .Distortion = 180,
        .DistortionHardness = 20,
        .TypeB = true}},
      {"A body phase pair in doubt",
       {.StartFreq = 488, .BodyFreq = 7482, .SweepTime = 31, .BodyTime = 97}},
      {"A body phase pair in doubt, 20 ms sweep",
       {.StartFreq = 9808, .BodyFreq = 6776, .SweepTime = 20, .BodyTime = 138}},
      {"A body phase pair in doubt, 145 ms body",
       {.StartFreq = 4075, .BodyFreq = 8930, .SweepTime = 83, .BodyTime = 145}},
      {"B body phase pair in doubt",
       {.BodyFreq = 7965, .SweepTime = 11, .BodyTime = 1241, .TypeB = true}},
      {"B body phase pair in doubt, 10 ms sweep",
       {.BodyFreq = 7965, .SweepTime = 10, .BodyTime = 1243, .TypeB = true}},
      {"B body phase pair in doubt, shortest",
       {.StartFreq = 7411,
        .BodyFreq = 7965,
        .SweepTime = 10,
        .SweepSpeed = 373,
        .BodyTime = 1237,
        .TypeB = true}},
  };
  for (const auto& k : cases) EXPECT_TRUE(CompareKick(k.c)) << k.name;
}

// An unset or empty variable gives the fallback. Other text goes through atoi, so text that does
// not start with a number reads as 0.
int EnvInt(const char* name, int fallback) {
  const char* text = std::getenv(name);
  return text != nullptr && *text != '\0' ? std::atoi(text) : fallback;
}

// Uniform over every range, with the ends, note positions, short kicks,
// shared envelope columns and the extreme rows drawn more often than chance
// would.
Controls RandomControls(std::mt19937& rng) {
  // Both ends are included, so uniform(0, 15) has sixteen outcomes.
  auto uniform = [&rng](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
  auto oneIn = [&](int n) { return uniform(1, n) == 1; };

  Controls c;
  for (const Slider& s : kSliders) {
    // One draw in sixteen goes to each end of the range and the other fourteen are uniform. The
    // second number is drawn only in the uniform case.
    const int pick = uniform(0, 15);
    c.*s.position = pick == 0   ? s.range.min
                    : pick == 1 ? s.range.max
                                : uniform(s.range.min, s.range.max);
  }
  // Overwrites the two times drawn above. At most 60 ms remain, or 2646 samples, while a single 20
  // Hz period takes 2205 and the shortest sweep has 441.
  if (oneIn(8)) {  // short kicks, where a low period can outlast the kick
    c.SweepTime = uniform(reference::kSweepTimeRange.min, 40);
    c.BodyTime = uniform(0, 20);
  }
  // Chance alone would seldom hit a note, so a quarter of the settings take one of the table's
  // positions, which MapControls maps to the table's value instead of position / 100.
  if (oneIn(4)) {
    const std::vector<std::int32_t> notes = reference::NotePositions();
    c.BodyFreq = notes[static_cast<std::size_t>(uniform(0, int(notes.size()) - 1))];
  }
  c.TypeB = oneIn(2);
  c.FilterOn = oneIn(2);
  c.BypassEnvelope = oneIn(4);

  const int last = c.GridWidth - 1;
  const int bottom = c.GridHeight - 1;
  // Top and bottom each get an eighth: 1/8 for the top, then 7/8 * 1/7 = 1/8 for the bottom. The
  // remaining three quarters are uniform.
  auto row = [&] { return oneIn(8) ? 0 : oneIn(7) ? bottom : uniform(0, bottom); };
  const int count = uniform(2, 12);
  std::vector<int> columns;
  // Ends at last - 3 so that narrowFrom + 3 never passes the last column. With at most four
  // columns for up to ten inner nodes, several often land in the same one.
  const int narrowFrom = uniform(1, last - 3);
  const bool crowded = oneIn(4);  // a few columns only, so that nodes share them
  for (int i = 0; i < count - 2; ++i)
    columns.push_back(crowded ? uniform(narrowFrom, narrowFrom + 3) : uniform(1, last));
  // Node columns must not decrease from left to right. Rows are drawn only afterwards, so sorting
  // has no pairs to keep together.
  std::sort(columns.begin(), columns.end());
  c.Nodes = {{0, row()}};
  for (int x : columns) c.Nodes.push_back({x, row()});
  c.Nodes.push_back({last, row()});
  return c;
}

TEST(ReferenceKick, RandomSettingsRenderBitForBit) {
  const int cases = EnvInt("THUDLY_REFERENCE_CASES", kDefaultRandomCases);
  const int seed = EnvInt("THUDLY_REFERENCE_SEED", 20240611);
  // One generator serves all cases, so setting n depends on every draw before it and can be
  // reached only by running from the start. The same seed may also give other settings with
  // another standard library, as the distribution's algorithm is not fixed by the standard.
  std::mt19937 rng(static_cast<std::mt19937::result_type>(seed));
  int failures = 0;
  for (int n = 0; n < cases; ++n) {
    const Controls c = RandomControls(rng);
    const ::testing::AssertionResult same = CompareKick(c);
    // The counter goes up only on a mismatch. The first ten are reported in full and later ones
    // are just counted, which keeps a badly failing long run readable.
    if (!same && ++failures <= 10) {
      ADD_FAILURE() << "random setting " << n << " of seed " << seed << ": " << same.message();
    }
  }
  // Reports the total, including failures past the tenth, which have no message of their own.
  EXPECT_EQ(failures, 0) << "of " << cases << " random settings";
}

}  // namespace
}  // namespace thudly
