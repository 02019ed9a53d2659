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

#include "envelope/envelope.h"
#include "synth/controls.h"
#include "synth/renderer.h"
#include "tests/reference/reference_kick.h"

namespace thudly {
namespace {

using reference::Controls;

// Each kick setting is one reference::Controls value that goes down two paths, the model's own and
// the engine's, and the two results are compared by bit pattern. EngineParams turns the setting
// into the engine's voice. The field test stops there and compares parameters alone, while
// CompareKick goes on to build an envelope, render, and compare lengths, array sizes and then
// contents. The render tests feed CompareKick from fixed tables and from a seeded random
// generator. A failed render carries its setting as text, so it can be rebuilt by hand.
constexpr int kDefaultRandomCases = 1000;  // about 20 s in a Release build

// Prints raw slider positions rather than mapped values, so that a failing random setting can be
// typed into one of the fixed tables. A field added to Controls has to be added here too, or a
// report no longer pins down the kick.
std::string Describe(const Controls& c) {
  std::ostringstream s;
  s << "tbfStart " << c.fStart << ", tbfEnd " << c.fEnd << ", tbSweep " << c.Sweep << ", tbVSweep "
    << c.VSweep << ", tbEnd " << c.End << ", tbDecay " << c.Decay << ", tbDist " << c.Dist
    << ", tbDistHardness " << c.DistHardness << ", tbCut " << c.Cut << ", tbRes " << c.Res
    << ", tbVolume " << c.Volume << ", type " << (c.TypeB ? 'B' : 'A') << ", filter "
    << (c.FilterOn ? "on" : "off") << ", envelope " << (c.BypassEnvelope ? "bypassed" : "on")
    << ", nodes";
  for (const Controls::Node& n : c.Nodes) s << " (" << n.PixelX << "," << n.PixelY << ")";
  return s.str();
}

// Nine significant digits tell any two finite floats apart, and the hex shows which bits moved.
// The longest number, such as -1.17549435e-38, takes 15 characters and the bracketed bits another
// 11, so 48 bytes leave room.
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
  // These are the same eleven controls as in kSliders, in another order. A control missing here
  // would stay at the engine's default while the model's moved, and the field test would report
  // it.
  const std::pair<Control, std::int32_t> positions[] = {
      {Control::fEnd, c.fEnd},
      {Control::fStart, c.fStart},
      {Control::End, c.End},
      {Control::Sweep, c.Sweep},
      {Control::VSweep, c.VSweep},
      {Control::Decay, c.Decay},
      {Control::Volume, c.Volume},
      {Control::Dist, c.Dist},
      {Control::DistHardness, c.DistHardness},
      {Control::Cut, c.Cut},
      {Control::Res, c.Res},
  };
  for (auto [id, position] : positions) ApplyPosition(v, id, position);
  UpdateDuration(v);
  v.FilterOn = c.FilterOn;
  v.BypassEnvelope = c.BypassEnvelope;
  return v;
}

::testing::AssertionResult SameFields(const VoiceParams& v, const reference::Params& p) {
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
  // Comparing bits is stricter than ==: 0 and -0 are equal by value but differ as 00000000 and
  // 80000000. It also lets two identical NaNs match, which == never does.
  for (const auto& f : singles) {
    if (std::bit_cast<std::uint32_t>(f.engine) != std::bit_cast<std::uint32_t>(f.model)) {
      return ::testing::AssertionFailure()
             << f.name << ": engine " << Show(f.engine) << ", reference " << Show(f.model);
    }
  }
  // These two are compared by value, so they stay out of the table of floats above.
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
  // Neither vector is bounds-checked, so both must hold at least `count` entries; SameKick
  // compares the sizes first. The count is passed separately so that a caller can leave out a
  // tail.
  for (std::size_t i = 0; i < count; ++i) {
    if (std::bit_cast<std::uint32_t>(engine[i]) != std::bit_cast<std::uint32_t>(model[i])) {
      return ::testing::AssertionFailure() << name << "[" << i << "]: engine " << Show(engine[i])
                                           << ", reference " << Show(model[i]);
    }
  }
  return ::testing::AssertionSuccess();
}

::testing::AssertionResult SameKick(const KickRender& kick, const reference::Kick& model) {
  // Lengths come first because a wrong length would make each later difference a mere consequence
  // of it.
  if (kick.KickLength != model.KickLength || kick.SweepLength != model.SweepLength) {
    return ::testing::AssertionFailure()
           << "KickLength " << kick.KickLength << " / " << model.KickLength << ", SweepLength "
           << kick.SweepLength << " / " << model.SweepLength << " (engine / reference)";
  }
  // The final call compares length - 1 phases: of 441, entries 0 to 439 are checked and 440 is
  // left out. The subtraction is unsigned, so the kick must have at least one sample.
  const std::size_t length = static_cast<std::size_t>(model.KickLength);
  if (kick.SampleBuffer.size() != model.SampleBuffer.size() ||
      kick.FreqTrace.size() != model.FreqTrace.size() || kick.PhaseTrace.size() != length) {
    return ::testing::AssertionFailure()
           << "array sizes " << kick.SampleBuffer.size() << ", " << kick.FreqTrace.size() << ", "
           << kick.PhaseTrace.size() << "; reference " << model.SampleBuffer.size() << ", "
           << model.FreqTrace.size() << ", " << length;
  }
  // The samples are checked before the traces, and the first array that differs ends the
  // comparison. A report about FreqTrace therefore means the samples already matched.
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
  // Controls gives the size of the node grid, while ResetEnvelope takes the outer size, with
  // kNodeMargin added on both sides. Node pixels count from the grid's corner, so they are passed
  // on without the margin.
  envelope.ResetEnvelope(c.GridWidth + 2 * kNodeMargin, c.GridHeight + 2 * kNodeMargin);
  std::vector<Envelope::Pixel> pixels;
  for (const Controls::Node& n : c.Nodes) pixels.push_back({n.PixelX, n.PixelY});
  envelope.SetNodes(pixels);
  // The nodes are read back before rendering, so that an envelope altering its input is reported
  // as such and not as a renderer difference. The count is compared first and guards the loop,
  // which would otherwise index c.Nodes past its end.
  bool sameNodes = envelope.NodeCount() == static_cast<int>(c.Nodes.size());
  for (int i = 0; sameNodes && i < envelope.NodeCount(); ++i) {
    sameNodes = envelope.Node(i).PixelX == c.Nodes[i].PixelX &&
                envelope.Node(i).PixelY == c.Nodes[i].PixelY;
  }
  if (!sameNodes) return ::testing::AssertionFailure() << "SetNodes changed a valid node list";

  // A new filter state and a new output for each kick keep one case from influencing the next, so
  // a failing random setting also fails when run alone.
  FilterState filter;
  KickRender kick;
  RenderKick(v, envelope, filter, kick);

  ::testing::AssertionResult result = SameKick(kick, model);
  if (!result) result << "\n  setting: " << Describe(c);
  return result;
}

// Ties the engine's control id to the model's field through a member pointer, so one loop can
// drive both sides.
struct Slider {
  Control id;
  std::int32_t Controls::*position;
  reference::Range range;
};
// The ranges are the model's, which lets the field test check the engine's against them.
// RandomControls draws in this order, so moving or adding a row changes which settings a given
// seed produces.
constexpr Slider kSliders[] = {
    {Control::fStart, &Controls::fStart, reference::kfStartRange},
    {Control::fEnd, &Controls::fEnd, reference::kfEndRange},
    {Control::Sweep, &Controls::Sweep, reference::kSweepRange},
    {Control::VSweep, &Controls::VSweep, reference::kVSweepRange},
    {Control::End, &Controls::End, reference::kEndRange},
    {Control::Decay, &Controls::Decay, reference::kDecayRange},
    {Control::Dist, &Controls::Dist, reference::kDistRange},
    {Control::DistHardness, &Controls::DistHardness, reference::kDistHardnessRange},
    {Control::Cut, &Controls::Cut, reference::kCutRange},
    {Control::Res, &Controls::Res, reference::kResRange},
    {Control::Volume, &Controls::Volume, reference::kVolumeRange},
};

// Moves one slider at a time with the others at their defaults, for both sweep types; combinations
// are left to the render tests.
TEST(ReferenceKick, EverySliderPositionGivesTheSameFields) {
  for (bool typeB : {false, true}) {
    for (const Slider& s : kSliders) {
      SCOPED_TRACE(SpecOf(s.id).name);
      // A range mismatch is only noted and the sweep goes on over the model's range, whereas the
      // first differing position ends the whole test, sparing thousands of repeated failures.
      EXPECT_EQ(SpecOf(s.id).min, s.range.min);
      EXPECT_EQ(SpecOf(s.id).max, s.range.max);
      for (std::int32_t p = s.range.min; p <= s.range.max; ++p) {
        Controls c;
        c.TypeB = typeB;
        c.*s.position = p;
        ASSERT_TRUE(SameFields(EngineParams(c), reference::MapControls(c)))
            << "position " << p << ", type " << (typeB ? 'B' : 'A');
      }
    }
  }
}

// An envelope that dips, steps down in one column and ends in silence.
const std::vector<Controls::Node> kSteppedNodes{
    {0, 0}, {40, 120}, {100, 30}, {100, 184}, {372, 184}};
// Row 184 is silence. With the envelope bypassed the kick should ignore it, so if only one side
// honoured the switch the buffers would differ.
const std::vector<Controls::Node> kSilentNodes{{0, 184}, {372, 184}};

TEST(ReferenceKick, EdgeSettingsRenderBitForBit) {
  // Fields left out keep their defaults, and designated initializers must follow the order of
  // declaration in Controls. fStart is in hertz but fEnd in hundredths: the flat sweep pairs
  // fStart 100 with fEnd 10000, both 100 Hz.
  const struct {
    const char* name;
    Controls c;
  } cases[] = {
      {"Init", {}},
      {"longest kick, A, resonant filter",
       {.Sweep = 250, .End = 2500, .Res = 100, .FilterOn = true}},
      {"longest kick, B, resonant filter",
       {.Sweep = 250, .End = 2500, .Res = 100, .TypeB = true, .FilterOn = true}},
      {"A, 25 ms fast sweep, 189 ms body",
       {.fStart = 1000, .Sweep = 25, .VSweep = 1000, .End = 189}},
      {"A, 25 ms slow sweep", {.fStart = 1000, .Sweep = 25, .VSweep = 100, .End = 189}},
      {"B, 25 ms sweep, 189 ms body",
       {.fStart = 1000, .Sweep = 25, .VSweep = 1000, .End = 189, .TypeB = true}},
      {"B, sweep ends one short of the kick",
       {.fStart = 1000, .Sweep = 18, .VSweep = 1000, .End = 10, .TypeB = true}},
      {"B, no body: period cut short",
       {.fStart = 1000, .Sweep = 25, .VSweep = 1000, .TypeB = true}},
      {"shortest kick, A", {.Sweep = 10}},
      {"shortest kick, B", {.Sweep = 10, .TypeB = true}},
      {"175 ms rounds down", {.Sweep = 175, .End = 0}},
      {"no fade, A", {.End = 300, .Decay = 0}},
      {"fade over the whole kick, A", {.End = 300, .Decay = 100}},
      {"fade over the whole kick, B", {.End = 300, .Decay = 100, .TypeB = true}},
      {"silent: no sign change, A", {.Volume = -430}},
      {"silent: no sign change, B", {.End = 100, .Volume = -430, .TypeB = true}},
      {"quietest audible", {.End = 100, .Volume = -420}},
      {"drive 3, knee 0.5", {.End = 200, .Dist = 200, .DistHardness = 50}},
      {"hard clip", {.End = 200, .Dist = 200, .DistHardness = 100, .TypeB = true}},
      {"filter closed", {.End = 100, .Cut = 0, .FilterOn = true}},
      {"rising sweep from 20 Hz, B", {.fStart = 20, .End = 200, .TypeB = true}},
      {"flat sweep at 100 Hz", {.fStart = 100, .fEnd = 10000, .End = 100}},
      {"body off the note grid", {.fEnd = 2313, .End = 100}},
      {"stepped envelope, A", {.End = 100, .Nodes = kSteppedNodes}},
      {"stepped envelope, B", {.End = 100, .TypeB = true, .Nodes = kSteppedNodes}},
      {"bypassed silent envelope", {.End = 100, .BypassEnvelope = true, .Nodes = kSilentNodes}},
  };
  for (const auto& k : cases) EXPECT_TRUE(CompareKick(k.c)) << k.name;
}

// Pairs whose double rounding is in doubt and where the double result
// rounds otherwise than the extended one: each kick needs one of the
// renderer's three two-lane fallbacks to come out right.
TEST(ReferenceKick, DoubtfulPairsRenderBitForBit) {
  // These exact positions are what reaches the fallbacks. Nudging one slider gives other samples,
  // and the case could go on passing without testing a fallback at all.
  const struct {
    const char* name;
    Controls c;
  } cases[] = {
      {"A voice pair in doubt, shaped",
       {.fStart = 4038, .fEnd = 8138, .Sweep = 68, .VSweep = 149, .End = 32, .Decay = 29,
        .Dist = 21, .DistHardness = 28, .Volume = -264}},
      {"A voice pair in doubt, shaped, long fade",
       {.fStart = 2908, .fEnd = 9024, .Sweep = 76, .VSweep = 428, .End = 46, .Decay = 99,
        .Dist = 11, .DistHardness = 80, .Volume = -14}},
      {"B voice pair in doubt, shaped",
       {.fStart = 7697, .fEnd = 7873, .Sweep = 94, .VSweep = 979, .End = 39, .Dist = 180,
        .DistHardness = 20, .TypeB = true}},
      {"A body phase pair in doubt", {.fStart = 488, .fEnd = 7482, .Sweep = 31, .End = 97}},
      {"A body phase pair in doubt, 20 ms sweep",
       {.fStart = 9808, .fEnd = 6776, .Sweep = 20, .End = 138}},
      {"A body phase pair in doubt, 145 ms body",
       {.fStart = 4075, .fEnd = 8930, .Sweep = 83, .End = 145}},
      {"B body phase pair in doubt", {.fEnd = 7965, .Sweep = 11, .End = 1241, .TypeB = true}},
      {"B body phase pair in doubt, 10 ms sweep",
       {.fEnd = 7965, .Sweep = 10, .End = 1243, .TypeB = true}},
      {"B body phase pair in doubt, shortest",
       {.fStart = 7411, .fEnd = 7965, .Sweep = 10, .VSweep = 373, .End = 1237, .TypeB = true}},
  };
  for (const auto& k : cases) EXPECT_TRUE(CompareKick(k.c)) << k.name;
}

// An unset or empty variable gives the fallback; text that does not begin with a number reads as
// 0.
int EnvInt(const char* name, int fallback) {
  const char* text = std::getenv(name);
  return text != nullptr && *text != '\0' ? std::atoi(text) : fallback;
}

// Uniform over every range, with the ends, note positions, short kicks,
// shared envelope columns and the extreme rows drawn more often than chance
// would.
Controls RandomControls(std::mt19937& rng) {
  // Both bounds are included. The standard fixes the output of mt19937 but not how a distribution
  // uses it, so a seed repeats its settings only with the same standard library.
  auto uniform = [&rng](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
  auto oneIn = [&](int n) { return uniform(1, n) == 1; };

  Controls c;
  for (const Slider& s : kSliders) {
    // Of sixteen picks one forces the minimum and one the maximum; the other fourteen draw from
    // the whole range, ends included.
    const int pick = uniform(0, 15);
    c.*s.position = pick == 0   ? s.range.min
                    : pick == 1 ? s.range.max
                                : uniform(s.range.min, s.range.max);
  }
  if (oneIn(8)) {  // short kicks, where a low period can outlast the kick
    c.Sweep = uniform(reference::kSweepRange.min, 40);
    c.End = uniform(0, 20);
  }
  // Replaces the fEnd drawn above with a position exactly on a note.
  if (oneIn(4)) {
    const std::vector<std::int32_t> notes = reference::NotePositions();
    c.fEnd = notes[static_cast<std::size_t>(uniform(0, int(notes.size()) - 1))];
  }
  c.TypeB = oneIn(2);
  c.FilterOn = oneIn(2);
  c.BypassEnvelope = oneIn(4);

  const int last = c.GridWidth - 1;
  const int bottom = c.GridHeight - 1;
  // The top row comes up one time in eight, and the bottom row in a seventh of the remaining seven
  // eighths, which is again one in eight. The other three quarters are uniform.
  auto row = [&] { return oneIn(8) ? 0 : oneIn(7) ? bottom : uniform(0, bottom); };
  const int count = uniform(2, 12);
  std::vector<int> columns;
  // Stopping at last - 3 keeps the four crowded columns on the grid: with last at 372, the highest
  // start is 369 and its columns are 369 to 372. Five or more inner nodes must then share a
  // column.
  const int narrowFrom = uniform(1, last - 3);
  const bool crowded = oneIn(4);  // a few columns only, so that nodes share them
  for (int i = 0; i < count - 2; ++i)
    columns.push_back(crowded ? uniform(narrowFrom, narrowFrom + 3) : uniform(1, last));
  // Nodes have to run from left to right, and CompareKick expects SetNodes to keep the list as
  // given. Rows are drawn after the sort, so nodes sharing a column may step up or down.
  std::sort(columns.begin(), columns.end());
  c.Nodes = {{0, row()}};
  for (int x : columns) c.Nodes.push_back({x, row()});
  c.Nodes.push_back({last, row()});
  return c;
}

TEST(ReferenceKick, RandomSettingsRenderBitForBit) {
  const int cases = EnvInt("THUDLY_REFERENCE_CASES", kDefaultRandomCases);
  const int seed = EnvInt("THUDLY_REFERENCE_SEED", 20240611);
  std::mt19937 rng(static_cast<std::mt19937::result_type>(seed));
  int failures = 0;
  for (int n = 0; n < cases; ++n) {
    const Controls c = RandomControls(rng);
    const ::testing::AssertionResult same = CompareKick(c);
    // Each failure is counted but only the first ten are printed, so 25 failures give ten messages
    // and one total. Setting n comes back with the same seed and at least n + 1 cases, since each
    // setting depends on the draws before it.
    if (!same && ++failures <= 10) {
      ADD_FAILURE() << "random setting " << n << " of seed " << seed << ": " << same.message();
    }
  }
  EXPECT_EQ(failures, 0) << "of " << cases << " random settings";
}

}  // namespace
}  // namespace thudly
