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

// Prints the raw slider positions and node pixels rather than converted values, so a failing
// random setting can be copied into one of the case tables below.
std::string Describe(const Controls& c) {
  std::ostringstream s;
  s << "startFreq " << c.startFreq << ", bodyFreq " << c.bodyFreq << ", sweepTime " << c.sweepTime
    << ", sweepSpeed " << c.sweepSpeed << ", bodyTime " << c.bodyTime << ", decay " << c.decay
    << ", distortion " << c.distortion << ", distortionHardness " << c.distortionHardness
    << ", cutoff " << c.cutoff << ", resonance " << c.resonance << ", tbVolume " << c.volume
    << ", type " << (c.typeB ? 'B' : 'A') << ", filter " << (c.filterOn ? "on" : "off")
    << ", envelope " << (c.bypassEnvelope ? "bypassed" : "on") << ", nodes";
  for (const Controls::Node& n : c.nodes) s << " (" << n.pixelX << "," << n.pixelY << ")";
  return s.str();
}

// Nine significant digits tell any two finite floats apart, and the hex word separates what
// decimal text hides, such as different NaNs: 1.0f shows as "1 [3f800000]".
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
  v.sampleRate = kSampleRate;
  SetSweepType(v, c.typeB ? SweepType::B : SweepType::A);
  const std::pair<Control, std::int32_t> positions[] = {
      {Control::BodyFreq, c.bodyFreq},
      {Control::StartFreq, c.startFreq},
      {Control::BodyTime, c.bodyTime},
      {Control::SweepTime, c.sweepTime},
      {Control::SweepSpeed, c.sweepSpeed},
      {Control::Decay, c.decay},
      {Control::Volume, c.volume},
      {Control::Distortion, c.distortion},
      {Control::DistortionHardness, c.distortionHardness},
      {Control::Cutoff, c.cutoff},
      {Control::Resonance, c.resonance},
  };
  for (auto [id, position] : positions) ApplyPosition(v, id, position);
  // The duration follows from the sweep and body times, so both sliders have to be applied first:
  // 25 ms and 189 ms make a 214 ms kick.
  UpdateDuration(v);
  v.filterOn = c.filterOn;
  v.bypassEnvelope = c.bypassEnvelope;
  return v;
}

::testing::AssertionResult SameFields(const VoiceParams& v, const reference::Params& p) {
  // Each row pairs an engine field with its counterpart in the model. The scan stops at the first
  // difference, so when one wrong value spreads to later fields, row order decides which name is
  // reported.
  const struct {
    const char* name;
    float engine;
    float model;
  } singles[] = {
      {"BodyFreq", v.bodyFreq, p.bodyFreq},
      {"SweepTimeMs", v.sweepTimeMs, p.sweepTimeMs},
      {"BodyTimeMs", v.bodyTimeMs, p.bodyTimeMs},
      {"DurationMs", v.durationMs, p.durationMs},
      {"CurveTop", v.curveTop, p.curveTop},
      {"CurveOffset", v.curveOffset, p.curveOffset},
      {"CurveStep", v.curveStep, p.curveStep},
      {"CurveBase", v.curveBase, p.curveBase},
      {"SweepSpeed", v.sweepSpeed, p.sweepSpeed},
      {"Volume", v.volume, p.volume},
      {"Drive", v.drive, p.drive},
      {"Hardness", v.hardness, p.hardness},
      {"Cutoff", v.cutoff, p.cutoff},
      {"Resonance", v.resonance, p.resonance},
  };
  for (const auto& f : singles) {
    // Comparing bit patterns is stricter than ==, which would accept 0.0 against -0.0, and it also
    // lets identical NaNs match.
    if (std::bit_cast<std::uint32_t>(f.engine) != std::bit_cast<std::uint32_t>(f.model)) {
      return ::testing::AssertionFailure()
             << f.name << ": engine " << Show(f.engine) << ", reference " << Show(f.model);
    }
  }
  // These two stay out of the table, whose columns are floats. A mismatch in either one prints
  // both pairs.
  if (v.startFreq != p.startFreq || v.decayPercent != p.decayPercent) {
    return ::testing::AssertionFailure()
           << "StartFreq " << v.startFreq << " / " << p.startFreq << ", DecayPercent "
           << v.decayPercent << " / " << p.decayPercent;
  }
  return ::testing::AssertionSuccess();
}

// The first of `count` entries whose bits differ, as a failure message.
::testing::AssertionResult SameBits(const char* name, const std::vector<float>& engine,
                                    const std::vector<float>& model, std::size_t count) {
  // Indexing is unchecked, so both vectors must hold at least `count` entries; callers compare
  // sizes first. A count of 0 succeeds.
  for (std::size_t i = 0; i < count; ++i) {
    if (std::bit_cast<std::uint32_t>(engine[i]) != std::bit_cast<std::uint32_t>(model[i])) {
      return ::testing::AssertionFailure() << name << "[" << i << "]: engine " << Show(engine[i])
                                           << ", reference " << Show(model[i]);
    }
  }
  return ::testing::AssertionSuccess();
}

::testing::AssertionResult SameKick(const KickRender& kick, const reference::Kick& model) {
  // Lengths go first because a different length shifts the fades and the array sizes, and a sample
  // mismatch would then hide the real cause.
  if (kick.kickLength != model.kickLength || kick.sweepLength != model.sweepLength) {
    return ::testing::AssertionFailure()
           << "KickLength " << kick.kickLength << " / " << model.kickLength << ", SweepLength "
           << kick.sweepLength << " / " << model.sweepLength << " (engine / reference)";
  }
  // Unsigned, and reduced by one for the phase comparison at the end, so the kick must have at
  // least one sample. A 10 ms sweep without a body already gives 441.
  const std::size_t length = static_cast<std::size_t>(model.kickLength);
  if (kick.sampleBuffer.size() != model.sampleBuffer.size() ||
      kick.freqTrace.size() != model.freqTrace.size() || kick.phaseTrace.size() != length) {
    return ::testing::AssertionFailure()
           << "array sizes " << kick.sampleBuffer.size() << ", " << kick.freqTrace.size() << ", "
           << kick.phaseTrace.size() << "; reference " << model.sampleBuffer.size() << ", "
           << model.freqTrace.size() << ", " << length;
  }
  // The count is the whole buffer and not the kick length, so the padding after the kick is
  // compared as well.
  if (auto r = SameBits("SampleBuffer", kick.sampleBuffer, model.sampleBuffer,
                        model.sampleBuffer.size());
      !r) {
    return r;
  }
  if (auto r = SameBits("FreqTrace", kick.freqTrace, model.freqTrace, model.freqTrace.size()); !r)
    return r;
  // A type-B sweep that ends one sample short of the kick leaves the last
  // phase unwritten, and what it holds is free.
  return SameBits("PhaseTrace", kick.phaseTrace, model.phaseTrace, length - 1);
}

::testing::AssertionResult CompareKick(const Controls& c) {
  // The model receives the raw controls and does its own mapping, while the engine goes through
  // EngineParams. A difference in either the mapping or the rendering therefore shows up here.
  const reference::Kick model = reference::RenderKick(c);

  const VoiceParams v = EngineParams(c);
  Envelope envelope;
  std::vector<Envelope::Pixel> pixels;
  for (const Controls::Node& n : c.nodes) pixels.push_back({n.pixelX, n.pixelY});
  envelope.SetNodes(pixels);
  bool sameNodes = envelope.NodeCount() == static_cast<int>(c.nodes.size());
  // With sameNodes in the loop condition, differing counts skip the loop altogether, which keeps
  // both index expressions in range.
  for (int i = 0; sameNodes && i < envelope.NodeCount(); ++i) {
    sameNodes = envelope.Node(i).pixelX == c.nodes[i].pixelX &&
                envelope.Node(i).pixelY == c.nodes[i].pixelY;
  }
  // Checked before rendering, since an altered node list would give two different envelopes and
  // the sample mismatch would point at the renderer instead.
  if (!sameNodes) return ::testing::AssertionFailure() << "SetNodes changed a valid node list";

  KickRender kick;
  RenderKick(v, envelope, kick);

  ::testing::AssertionResult result = SameKick(kick, model);
  // The setting has to be part of the message itself: the random test prints same.message() and
  // adds nothing but the case number and seed.
  if (!result) result << "\n  setting: " << Describe(c);
  return result;
}

// Ties an engine control id to the matching member of the model's Controls and to the model's own
// range, so that tests can set any slider in a loop.
struct Slider {
  Control id;
  std::int32_t Controls::*position;
  reference::Range range;
};
// RandomControls draws in this order, so moving, adding or removing a row changes which settings a
// given seed produces.
constexpr Slider kSliders[] = {
    {Control::StartFreq, &Controls::startFreq, reference::kStartFreqRange},
    {Control::BodyFreq, &Controls::bodyFreq, reference::kBodyFreqRange},
    {Control::SweepTime, &Controls::sweepTime, reference::kSweepTimeRange},
    {Control::SweepSpeed, &Controls::sweepSpeed, reference::kSweepSpeedRange},
    {Control::BodyTime, &Controls::bodyTime, reference::kBodyTimeRange},
    {Control::Decay, &Controls::decay, reference::kDecayRange},
    {Control::Distortion, &Controls::distortion, reference::kDistortionRange},
    {Control::DistortionHardness, &Controls::distortionHardness,
     reference::kDistortionHardnessRange},
    {Control::Cutoff, &Controls::cutoff, reference::kCutoffRange},
    {Control::Resonance, &Controls::resonance, reference::kResonanceRange},
    {Control::Volume, &Controls::volume, reference::kVolumeRange},
};

// Moves one slider at a time and leaves the others at their defaults, for both sweep types. It
// compares mapped fields without rendering, which is what makes walking every position affordable.
TEST(ReferenceKick, EverySliderPositionGivesTheSameFields) {
  for (bool typeB : {false, true}) {
    for (const Slider& s : kSliders) {
      SCOPED_TRACE(RowOf(s.id).name);
      // The engine's table and the model state their limits separately; if they differed, the walk
      // below would cover the model's range and miss engine positions.
      EXPECT_EQ(RowOf(s.id).min, s.range.min);
      EXPECT_EQ(RowOf(s.id).max, s.range.max);
      for (std::int32_t p = s.range.min; p <= s.range.max; ++p) {
        Controls c;
        c.typeB = typeB;
        c.*s.position = p;
        // ASSERT ends the whole test at the first bad position, because a broken mapping would
        // otherwise repeat its failure for position after position.
        ASSERT_TRUE(SameFields(EngineParams(c), reference::MapControls(c)))
            << "position " << p << ", type " << (typeB ? 'B' : 'A');
      }
    }
  }
}

// An envelope that dips, steps down in one column and ends in silence.
const std::vector<Controls::Node> kSteppedNodes{
    {0, 0}, {40, 120}, {100, 30}, {100, 184}, {372, 184}};
// Flat along the silent bottom row. Applying it would mute the kick, so the bypass case that uses
// it shows whether the switch is honoured.
const std::vector<Controls::Node> kSilentNodes{{0, 184}, {372, 184}};

// Settings at the ends of ranges and at rounding or period boundaries. For instance, 175 ms at
// 44100 Hz is exactly 7717.5 samples, and the count must come out as 7717.
TEST(ReferenceKick, EdgeSettingsRenderBitForBit) {
  const struct {
    const char* name;
    // Fields left out keep the defaults of Controls, so changing a default changes these cases.
    // Designated initializers must follow declaration order, which is why nodes come last.
    Controls c;
  } cases[] = {
      {"Init", {}},
      {"longest kick, A, resonant filter",
       {.sweepTime = 250, .bodyTime = 2500, .resonance = 100, .filterOn = true}},
      {"longest kick, B, resonant filter",
       {.sweepTime = 250, .bodyTime = 2500, .resonance = 100, .typeB = true, .filterOn = true}},
      {"A, 25 ms fast sweep, 189 ms body",
       {.startFreq = 1000, .sweepTime = 25, .sweepSpeed = 1000, .bodyTime = 189}},
      {"A, 25 ms slow sweep",
       {.startFreq = 1000, .sweepTime = 25, .sweepSpeed = 100, .bodyTime = 189}},
      {"B, 25 ms sweep, 189 ms body",
       {.startFreq = 1000, .sweepTime = 25, .sweepSpeed = 1000, .bodyTime = 189, .typeB = true}},
      {"B, sweep ends one short of the kick",
       {.startFreq = 1000, .sweepTime = 18, .sweepSpeed = 1000, .bodyTime = 10, .typeB = true}},
      {"B, no body: period cut short",
       {.startFreq = 1000, .sweepTime = 25, .sweepSpeed = 1000, .typeB = true}},
      {"shortest kick, A", {.sweepTime = 10}},
      {"shortest kick, B", {.sweepTime = 10, .typeB = true}},
      {"175 ms rounds down", {.sweepTime = 175, .bodyTime = 0}},
      {"no fade, A", {.bodyTime = 300, .decay = 0}},
      {"fade over the whole kick, A", {.bodyTime = 300, .decay = 100}},
      {"fade over the whole kick, B", {.bodyTime = 300, .decay = 100, .typeB = true}},
      {"silent: no sign change, A", {.volume = -430}},
      {"silent: no sign change, B", {.bodyTime = 100, .volume = -430, .typeB = true}},
      {"quietest audible", {.bodyTime = 100, .volume = -420}},
      {"drive 3, knee 0.5", {.bodyTime = 200, .distortion = 200, .distortionHardness = 50}},
      {"hard clip", {.bodyTime = 200, .distortion = 200, .distortionHardness = 100, .typeB = true}},
      {"filter closed", {.bodyTime = 100, .cutoff = 0, .filterOn = true}},
      {"rising sweep from 20 Hz, B", {.startFreq = 20, .bodyTime = 200, .typeB = true}},
      {"flat sweep at 100 Hz", {.startFreq = 100, .bodyFreq = 10000, .bodyTime = 100}},
      {"body off the note grid", {.bodyFreq = 2313, .bodyTime = 100}},
      {"stepped envelope, A", {.bodyTime = 100, .nodes = kSteppedNodes}},
      {"stepped envelope, B", {.bodyTime = 100, .typeB = true, .nodes = kSteppedNodes}},
      {"bypassed silent envelope",
       {.bodyTime = 100, .bypassEnvelope = true, .nodes = kSilentNodes}},
  };
  for (const auto& k : cases) EXPECT_TRUE(CompareKick(k.c)) << k.name;
}

// Pairs whose double rounding is in doubt and where the double result
// rounds otherwise than the extended one: each kick needs one of the
// renderer's three two-lane fallbacks to come out right.
TEST(ReferenceKick, DoubtfulPairsRenderBitForBit) {
  // These positions are exact triggers. A nudged value, or a changed default for an omitted field,
  // could still pass while no longer reaching the fallback it is here to exercise.
  const struct {
    const char* name;
    Controls c;
  } cases[] = {
      {"A voice pair in doubt, shaped",
       {.startFreq = 4038,
        .bodyFreq = 8138,
        .sweepTime = 68,
        .sweepSpeed = 149,
        .bodyTime = 32,
        .decay = 29,
        .distortion = 21,
        .distortionHardness = 28,
        .volume = -264}},
      {"A voice pair in doubt, shaped, long fade",
       {.startFreq = 2908,
        .bodyFreq = 9024,
        .sweepTime = 76,
        .sweepSpeed = 428,
        .bodyTime = 46,
        .decay = 99,
        .distortion = 11,
        .distortionHardness = 80,
        .volume = -14}},
      {"B voice pair in doubt, shaped",
       {.startFreq = 7697,
        .bodyFreq = 7873,
        .sweepTime = 94,
        .sweepSpeed = 979,
        .bodyTime = 39,
        .distortion = 180,
        .distortionHardness = 20,
        .typeB = true}},
      {"A body phase pair in doubt",
       {.startFreq = 488, .bodyFreq = 7482, .sweepTime = 31, .bodyTime = 97}},
      {"A body phase pair in doubt, 20 ms sweep",
       {.startFreq = 9808, .bodyFreq = 6776, .sweepTime = 20, .bodyTime = 138}},
      {"A body phase pair in doubt, 145 ms body",
       {.startFreq = 4075, .bodyFreq = 8930, .sweepTime = 83, .bodyTime = 145}},
      {"B body phase pair in doubt",
       {.bodyFreq = 7965, .sweepTime = 11, .bodyTime = 1241, .typeB = true}},
      {"B body phase pair in doubt, 10 ms sweep",
       {.bodyFreq = 7965, .sweepTime = 10, .bodyTime = 1243, .typeB = true}},
      {"B body phase pair in doubt, shortest",
       {.startFreq = 7411,
        .bodyFreq = 7965,
        .sweepTime = 10,
        .sweepSpeed = 373,
        .bodyTime = 1237,
        .typeB = true}},
  };
  for (const auto& k : cases) EXPECT_TRUE(CompareKick(k.c)) << k.name;
}

// An unset or empty variable gives the fallback. Otherwise atoi reads the leading number, so
// "500x" counts as 500 and text without a number as 0.
int EnvInt(const char* name, int fallback) {
  const char* text = std::getenv(name);
  return text != nullptr && *text != '\0' ? std::atoi(text) : fallback;
}

// Uniform over every range, with the ends, note positions, short kicks,
// shared envelope columns and the extreme rows drawn more often than chance
// would.
Controls RandomControls(std::mt19937& rng) {
  // Both ends are inclusive, hence the "- 1" where the result serves as an index.
  auto uniform = [&rng](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
  auto oneIn = [&](int n) { return uniform(1, n) == 1; };

  Controls c;
  for (const Slider& s : kSliders) {
    const int pick = uniform(0, 15);
    // Two of sixteen picks go to the ends, so each limit gets at least a 1 in 16 chance however
    // wide the range is.
    c.*s.position = pick == 0   ? s.range.min
                    : pick == 1 ? s.range.max
                                : uniform(s.range.min, s.range.max);
  }
  if (oneIn(8)) {  // short kicks, where a low period can outlast the kick
    // Replaces the times drawn above. The kick is then at most 60 ms, and a 20 Hz period alone
    // takes 50 ms.
    c.sweepTime = uniform(reference::kSweepTimeRange.min, 40);
    c.bodyTime = uniform(0, 20);
  }
  if (oneIn(4)) {
    const std::vector<std::int32_t> notes = reference::NotePositions();
    c.bodyFreq = notes[static_cast<std::size_t>(uniform(0, int(notes.size()) - 1))];
  }
  c.typeB = oneIn(2);
  c.filterOn = oneIn(2);
  c.bypassEnvelope = oneIn(4);

  const int last = c.gridWidth - 1;
  const int bottom = c.gridHeight - 1;
  // Top and bottom are equally likely: 1/8 for row 0, then 1/7 of the remaining 7/8, which is 1/8
  // again. The other 3/4 are uniform.
  auto row = [&] { return oneIn(8) ? 0 : oneIn(7) ? bottom : uniform(0, bottom); };
  // Includes the two fixed end nodes, so there are 0 to 10 inner ones.
  const int count = uniform(2, 12);
  std::vector<int> columns;
  // Stopping at last - 3 keeps the four crowded columns on the grid. With more than four inner
  // nodes, some must share a column.
  const int narrowFrom = uniform(1, last - 3);
  const bool crowded = oneIn(4);  // a few columns only, so that nodes share them
  for (int i = 0; i < count - 2; ++i)
    columns.push_back(crowded ? uniform(narrowFrom, narrowFrom + 3) : uniform(1, last));
  // Nodes run from left to right, with equal columns allowed as steps. CompareKick treats any
  // change SetNodes makes to the list as a failure.
  std::sort(columns.begin(), columns.end());
  c.nodes = {{0, row()}};
  for (int x : columns) c.nodes.push_back({x, row()});
  c.nodes.push_back({last, row()});
  return c;
}

TEST(ReferenceKick, RandomSettingsRenderBitForBit) {
  const int cases = EnvInt("THUDLY_REFERENCE_CASES", kDefaultRandomCases);
  const int seed = EnvInt("THUDLY_REFERENCE_SEED", 20240611);
  // The standard fixes the generator's sequence but not how uniform_int_distribution uses it, so
  // one seed can give other settings under another standard library. The printed setting, not the
  // seed, is the portable record.
  std::mt19937 rng(static_cast<std::mt19937::result_type>(seed));
  int failures = 0;
  // All cases share one generator, so reproducing case n means drawing those before it too.
  for (int n = 0; n < cases; ++n) {
    const Controls c = RandomControls(rng);
    const ::testing::AssertionResult same = CompareKick(c);
    // The increment runs for every mismatch, but just the first ten are printed: 25 failures give
    // ten messages and a total of 25 below.
    if (!same && ++failures <= 10) {
      ADD_FAILURE() << "random setting " << n << " of seed " << seed << ": " << same.message();
    }
  }
  EXPECT_EQ(failures, 0) << "of " << cases << " random settings";
}

}  // namespace
}  // namespace thudly
