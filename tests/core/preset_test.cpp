/*
 * Checks the conversion between a KickState and preset text in both directions. Tests of single
 * entries go through Load, which parses a string in memory, while tests of saving, refusal and
 * round trips write a file in a TempFolder and read it back. States are compared through
 * ExpectSame and NodesOf, and NodeText builds the node sections for the list tests. The last test
 * also renders a loaded state, which ties node rows to the level that is heard.
 */
#include "core/io/preset.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>

#include "core/io/atomic_file.h"
#include "tests/file_test_util.h"

namespace thudly {
namespace {

using test_util::ReadText;
using test_util::TempFolder;
using test_util::WriteText;
using Nodes = std::vector<std::pair<int, int>>;

// ExpectSame walks this list, so a control left out of it is not compared and its loss in a round
// trip would go unnoticed.
constexpr Control kPresetControls[] = {
    Control::StartFreq, Control::BodyFreq,  Control::SweepTime,  Control::SweepSpeed,
    Control::BodyTime,  Control::Decay,     Control::Distortion, Control::DistortionHardness,
    Control::Cutoff,    Control::Resonance, Control::Volume,
};

// Pixels become pairs because pairs compare with == and print readably when an expectation fails.
Nodes NodesOf(const KickState& s) {
  Nodes n;
  for (const Envelope::Pixel& p : s.nodes) n.emplace_back(p.x, p.y);
  return n;
}

KickState Load(const std::string& text) { return PresetFromIni(IniFile::Parse(text)); }

// bypassEnvelope is left out of the comparison because a preset does not carry it.
void ExpectSame(const KickState& a, const KickState& b) {
  for (Control c : kPresetControls) EXPECT_EQ(a.controls[c], b.controls[c]) << RowOf(c).name;
  EXPECT_EQ(a.controls.sweepType, b.controls.sweepType);
  EXPECT_EQ(a.controls.filterOn, b.controls.filterOn);
  EXPECT_EQ(NodesOf(a), NodesOf(b));
}

TEST(Preset, InitIsWrittenInTheTablesOrderAndLoadsBack) {
  TempFolder dir;
  const std::string path = dir / "Init.tdy";
  WritePresetFile(path, InitKick());
  // The whole text is compared, so section order, key order, key spelling and blank lines are
  // fixed here. The order is not that of kPresetControls: Decay, for instance, follows the
  // distortion keys.
  EXPECT_EQ(ReadText(path),
            "[Thudly]\nVersion=v0.0.3 (alpha)\n\n"
            "[Settings]\nStartfreq=2000\nBodyFreq=6541\nSweeptime=150\nSweepspeed=500\n"
            "Bodytime=0\nDistortion=0\nDistortion hardness=1\nDecay=30\nVolume=0\nSweeptype=A\n"
            "Cutoff=1000\nReso=0\nFilter=0\nNodeCount=2\n\n"
            "[Node 0]\npx=0\npy=0\n\n"
            "[Node 1]\npx=372\npy=0\n");
  const KickState loaded = ReadPresetFile(path);
  ExpectSame(loaded, InitKick());
  // Literals back up the comparison above, since a change to InitKick would shift both of its
  // sides at once.
  EXPECT_EQ(NodesOf(loaded), (Nodes{{0, 0}, {372, 0}}));
  EXPECT_EQ(PresetNameOf(path), "Init");
}

// These defaults are not the values of InitKick: Sweeptime is 25 here against 150 there, and
// Bodytime 275 against 0. A missing entry therefore does not mean the initial kick's value.
TEST(Preset, AFileWithoutEntriesLoadsTheTableDefaults) {
  const KickState s = Load("");
  const std::pair<Control, std::int32_t> expected[] = {
      {Control::StartFreq, 2000}, {Control::BodyFreq, 2000},  // 20, limited: 20.00 Hz
      {Control::SweepTime, 25},   {Control::SweepSpeed, 100},       {Control::BodyTime, 275},
      {Control::Distortion, 0},   {Control::DistortionHardness, 1}, {Control::Decay, 10},
      {Control::Volume, 0},       {Control::Cutoff, 1000},          {Control::Resonance, 0},
  };
  for (auto [c, p] : expected) EXPECT_EQ(s.controls[c], p) << RowOf(c).name;
  EXPECT_EQ(s.controls.sweepType, SweepType::A);
  EXPECT_FALSE(s.controls.filterOn);
  EXPECT_EQ(NodesOf(s), (Nodes{{0, 0}, {372, 0}}));
}

// A file that gives none of a preset's settings is refused, naming it; one
// that gives any of them loads, whatever it leaves out.
TEST(Preset, AFileGivingNoSettingIsNoPreset) {
  TempFolder dir;
  const std::string path = dir / "kick.tdy";
  const std::string header = "[Thudly]\nVersion=v0.0.3 (alpha)\n\n";
  const struct {
    const char* what;
    // A std::string rather than a char pointer, because the last case contains zero bytes. It
    // passes its length, 17, explicitly; without it the text would end after RIFF.
    std::string text;
  } refused[] = {
      {"empty", ""},
      {"a text file", "Kick drums, a list:\n- deep = long\n"},
      {"cut before its settings", header + "[Sett"},
      {"cut after the settings' header", header + "[Settings]\n"},
      {"the settings file", "[Settings]\nBpm=140\nAlwaysOnTop=0\n"},
      {"a key outside its section", "Startfreq=3000\n[Node 0]\npx=5\npy=9\n"},
      {"bytes", std::string("RIFF\0\0\0\0WAVEfmt \x10", 17)},
  };
  for (const auto& c : refused) {
    SCOPED_TRACE(c.what);
    WriteText(path, c.text);
    try {
      ReadPresetFile(path);
      // ADD_FAILURE records the failure without leaving the test, so the remaining cases still
      // run.
      ADD_FAILURE() << "loaded";
    } catch (const FileError& e) {
      EXPECT_STREQ(e.what(), (path + ": not a Thudly preset").c_str());
    }
  }
  // Any one key makes a preset, malformed or not, in any case.
  std::vector<std::string> keys = {"Sweeptype", "FILTER", "nodecount"};
  // The table supplies the remaining keys, so a row added to kControls is covered without a change
  // here. The section is written in lower case below, which shows that its name is matched in any
  // case too.
  for (const ControlRow& control : kControls) keys.emplace_back(control.presetKey);
  for (const std::string& key : keys) {
    SCOPED_TRACE(key);
    WriteText(path, header + "[settings]\n" + key + "=x\n");
    EXPECT_NO_THROW(ReadPresetFile(path));
  }
}

// A number outside the slider's range moves to the nearer end, so Volume=-500 gives -430, whereas
// text that is no number gives the default. Both $ and 0x introduce hex: $1F4 is 256 + 240 + 4 =
// 500. The two cases at the limits of 32 bits show that clamping survives extreme values.
TEST(Preset, ValuesAreReadAndLimitedToTheirSliders) {
  const struct {
    const char* entry;
    Control control;
    std::int32_t position;
  } cases[] = {
      {"Bodyfreq=6541", Control::BodyFreq, 6541},  // written BodyFreq, read in any case
      {"BODYFREQ=3000", Control::BodyFreq, 3000},
      {"Volume=-500", Control::Volume, -430},
      {"Startfreq=5", Control::StartFreq, 20},
      {"Startfreq=99999", Control::StartFreq, 10000},
      {"Startfreq=$1F4", Control::StartFreq, 500},
      {"Sweeptime=0x64", Control::SweepTime, 100},
      {"Decay=ten", Control::Decay, 10},  // malformed: the default
      {"Distortion hardness=-2147483648", Control::DistortionHardness, 1},
      {"Reso=2147483647", Control::Resonance, 100},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.entry);
    EXPECT_EQ(Load(std::string("[Settings]\n") + c.entry + "\n").controls[c.control], c.position);
  }
}

// Sweeptype gives A for the exact capital letter; a, AB and an empty value give B, while a missing
// entry gives A, as the Filter cases show. Filter is on for the number 1, decimal or hex, and off
// for 2 and -1.
TEST(Preset, SweepTypeAndFilterSwitches) {
  const struct {
    const char* entry;
    SweepType type;
    bool filterOn;
  } cases[] = {
      {"Sweeptype=A", SweepType::A, false}, {"Sweeptype=a", SweepType::B, false},
      {"Sweeptype=", SweepType::B, false},  {"Sweeptype=AB", SweepType::B, false},
      {"Filter=1", SweepType::A, true},     {"Filter=$1", SweepType::A, true},
      {"Filter=2", SweepType::A, false},    {"Filter=-1", SweepType::A, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.entry);
    const KickState s = Load(std::string("[Settings]\n") + c.entry + "\n");
    EXPECT_EQ(s.controls.sweepType, c.type);
    EXPECT_EQ(s.controls.filterOn, c.filterOn);
    EXPECT_FALSE(s.controls.bypassEnvelope);
  }
}

// NodeCount n and the sections "Node 0" .. "Node m-1".
std::string NodeText(const std::string& count, const Nodes& nodes) {
  // The count is passed as text of its own, so it can disagree with the sections that follow or be
  // empty, which several cases rely on.
  std::string text = "[Settings]\nNodeCount=" + count + "\n";
  for (std::size_t i = 0; i < nodes.size(); ++i)
    text += "[Node " + std::to_string(i) + "]\npx=" + std::to_string(nodes[i].first) +
            "\npy=" + std::to_string(nodes[i].second) + "\n";
  return text;
}

TEST(Preset, LoadedNodeListsKeepTheEnvelopesInvariants) {
  Nodes twenty;
  // Nodes 12 to 19 are dropped. Node 11, read as (110, 11), becomes the last one and moves to
  // column 372, keeping its row.
  for (int i = 0; i < 20; ++i) twenty.emplace_back(10 * i, i);
  Nodes firstTwelve(twenty.begin(), twenty.begin() + 12);
  firstTwelve.back().first = 372;

  // The flat line that results when the count is negative, empty or 1; the sections present in the
  // text are then ignored.
  const Nodes ends = {{0, 0}, {372, 0}};
  // In the clamped case (300, -5) becomes (300, 0), (9999, 9999) becomes (372, 184) and (-7, 50)
  // becomes (0, 50); sorting by column then gives the expected list. An inner node on column 0 is
  // moved to column 1, also when its section is missing and it was read as (0, 0).
  const struct {
    std::string name, text;
    Nodes nodes;
  } cases[] = {
      {"twenty nodes: the first twelve", NodeText("20", twenty), firstTwelve},
      {"negative count", NodeText("-3", {{5, 5}, {9, 9}}), ends},
      {"count missing", NodeText("", {{5, 5}, {9, 9}}), ends},
      {"one node", NodeText("1", {{5, 5}}), ends},
      {"sections missing", NodeText("3", {}), {{0, 0}, {1, 0}, {372, 0}}},
      {"inner node off column 0",
       NodeText("3", {{0, 0}, {0, 90}, {372, 0}}),
       {{0, 0}, {1, 90}, {372, 0}}},
      {"clamped, sorted, ends on the edges",
       NodeText("4", {{300, -5}, {9999, 9999}, {-7, 50}, {100, 20}}),
       {{0, 50}, {100, 20}, {300, 0}, {372, 184}}},
      {"hex pixels, section names in any case",
       NodeText("2", {}) + "[node 0]\npx=$0\npy=0x20\n[NODE 1]\npx=0x174\npy=$5\n",
       {{0, 32}, {372, 5}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(NodesOf(Load(c.text)), c.nodes);
  }
}

// The count is limited before any section is read: a loader that read
// 2147483647 sections first would take minutes and gigabytes. A child
// process does the load, with 10 s to live.
TEST(PresetDeathTest, AHugeNodeCountReadsTwelveSectionsAtMost) {
  Nodes twenty;
  for (int i = 0; i < 20; ++i) twenty.emplace_back(10 * i, i);
  // The text holds twenty sections, more than the limit, so a result of 12 comes from the limit
  // and not from a lack of sections.
  const std::string text = NodeText("2147483647", twenty);
  EXPECT_EXIT(
      {
        ::alarm(10);
        std::_Exit(Load(text).nodes.size() == 12 ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
}

TEST(Preset, SavingKeepsTheFilesOtherEntries) {
  TempFolder dir;
  const std::string path = dir / "deep.tdy";
  Nodes eight;
  for (int i = 0; i < 8; ++i) eight.emplace_back(i == 7 ? 372 : 40 * i, 7);
  // The text has two Settings headers, one here and one from NodeText. The size check below shows
  // that the NodeCount under the second is found.
  WriteText(path, "; tuned by ear\n[Settings]\nBodyfreq=3000\n" + NodeText("8", eight) +
                      "[Other tool]\nColour=red\n");

  KickState s = ReadPresetFile(path);
  EXPECT_EQ(s.nodes.size(), 8u);
  // Going from eight nodes to two leaves the sections Node 2 to Node 7 in the file. NodeCount=2 is
  // what keeps them out of the next load. The existing key also keeps its spelling, Bodyfreq,
  // though a new file gets BodyFreq.
  s.nodes = InitKick().nodes;
  s.controls[Control::Volume] = -60;
  WritePresetFile(path, s);

  const std::string text = ReadText(path);
  for (const char* kept :
       {"; tuned by ear\n", "[Node 7]\npx=372\npy=7\n", "[Other tool]\nColour=red\n",
        "Bodyfreq=3000\n", "NodeCount=2\n", "Volume=-60\n"})
    EXPECT_NE(text.find(kept), std::string::npos) << kept;
  ExpectSame(ReadPresetFile(path), s);
}

// Just the last extension is removed, and a dot in a folder name does not count as one. A name
// that is nothing but an extension gives an empty string.
TEST(Preset, NameIsTheFileNameWithoutItsExtension) {
  const std::pair<const char*, const char*> cases[] = {
      {"/home/a/Thudly/Presets/deep.tdy", "deep"},
      {"x.y.tdy", "x.y"},
      {"noext", "noext"},
      {"dir.d/kick", "kick"},
      {"dir/.tdy", ""},
  };
  for (auto [path, name] : cases) EXPECT_EQ(PresetNameOf(path), name) << path;
}

// The kick a loaded preset renders has its envelope in effect: silence over
// the first half of the sweep, full level from its end on.
TEST(Preset, RenderAppliesTheEnvelope) {
  KickState s = InitKick();
  s.controls[Control::BodyTime] = 50;
  // Row 184, the bottom, is silence and row 0 is full level. Column 186 is half of 372, so silence
  // lasts for about 3307 of the 6615 sweep samples; the loop below stops at 3300 to stay clear of
  // the bend.
  s.nodes = {{0, 184}, {186, 184}, {372, 0}};
  IniFile ini;
  WritePresetEntries(ini, s);
  ini.WriteInteger("Settings", "Bypass", 1);  // no such entry: a preset never bypasses
  const KickState loaded = PresetFromIni(ini);
  EXPECT_FALSE(loaded.controls.bypassEnvelope);
  const KickRender kick = RenderState(loaded);
  // The sweep is 150 ms at 44.1 samples per ms, which is 6615. ASSERT stops here because the loops
  // below index by this length.
  ASSERT_EQ(kick.sweepLength, 6615);
  for (int i = 0; i < 3300; ++i) ASSERT_EQ(kick.sampleBuffer[std::size_t(i)], 0.0f) << i;
  float body = 0;
  for (int i = kick.sweepLength; i < kick.kickLength; ++i)
    body = std::max(body, std::abs(kick.sampleBuffer[std::size_t(i)]));
  EXPECT_GT(body, 0.5f);
  EXPECT_EQ(loaded.nodes.size(), 3u);
}

}  // namespace
}  // namespace thudly
