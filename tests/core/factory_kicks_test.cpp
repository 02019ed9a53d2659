// The factory kicks that come with the program: each a whole, sound preset
// whose name tells what it is.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>

#include "core/dsp/note_table.h"
#include "core/io/ini.h"
#include "core/io/preset.h"
#include "core/io/preset_library.h"
#include "core/io/wav.h"

namespace thudly {
namespace {

struct FactoryKick {
  std::string name;
  IniFile ini;
  KickState state;
  KickRender kick;
};

const std::vector<FactoryKick>& FactoryKicks() {
  static const std::vector<FactoryKick> kicks = [] {
    std::vector<FactoryKick> all;
    for (const std::string& path : ListPresets({THUDLY_FACTORY_PRESETS})) {
      FactoryKick k{PresetNameOf(path), ReadIniFile(path), ReadPresetFile(path), {}};
      k.kick = RenderState(k.state);
      all.push_back(std::move(k));
    }
    return all;
  }();
  return kicks;
}

bool Named(const FactoryKick& k, std::string_view word) {
  return k.name.find(word) != std::string::npos;
}

float DurationMs(const FactoryKick& k) { return VoiceFor(k.state.controls).DurationMs; }

TEST(FactoryKicksTest, EnoughOfThemAndEachPartOfTheRange) {
  const auto& kicks = FactoryKicks();
  EXPECT_GE(kicks.size(), 16u);
  int typeB = 0, filtered = 0, shaped = 0;
  for (const FactoryKick& k : kicks) {
    typeB += k.state.controls.sweepType == SweepType::B;
    filtered += k.state.controls.filterOn;
    shaped += k.state.nodes.size() > 2;
  }
  EXPECT_GE(typeB, 2);
  EXPECT_GE(filtered, 3);
  EXPECT_GE(shaped, 3);  // envelopes with several nodes
}

// Every entry is written and within its slider, so that the file says
// exactly the kick that loads, with nothing limited or left to a fallback.
TEST(FactoryKicksTest, EveryEntryIsPresentAndInRange) {
  for (const FactoryKick& k : FactoryKicks()) {
    SCOPED_TRACE(k.name);
    for (const ControlRow& c : kControls) {
      if (c.presetKey.empty()) continue;
      ASSERT_TRUE(k.ini.ReadValue("Settings", c.presetKey)) << c.presetKey;
      const std::int32_t p = k.ini.ReadInteger("Settings", c.presetKey, c.min - 1);
      EXPECT_TRUE(p >= c.min && p <= c.max) << c.presetKey << " " << p;
    }
    for (const char* key : {"Sweeptype", "Filter", "NodeCount"})
      EXPECT_TRUE(k.ini.ReadValue("Settings", key)) << key;
    const int count = k.ini.ReadInteger("Settings", "NodeCount", 0);
    ASSERT_EQ(std::size_t(count), k.state.nodes.size());
    for (int i = 0; i < count; ++i) {
      const std::string section = "Node " + std::to_string(i);
      EXPECT_EQ(k.ini.ReadInteger(section, "px", -1), k.state.nodes[std::size_t(i)].x) << i;
      EXPECT_EQ(k.ini.ReadInteger(section, "py", -1), k.state.nodes[std::size_t(i)].y) << i;
    }
  }
}

TEST(FactoryKicksTest, EachRendersItsOwnKickWithoutClipping) {
  const auto& kicks = FactoryKicks();
  for (std::size_t i = 0; i < kicks.size(); ++i) {
    SCOPED_TRACE(kicks[i].name);
    const auto samples = ExportedSamples(kicks[i].kick);
    ASSERT_GT(samples.size(), 0u);
    float peak = 0;
    for (float s : samples) {
      ASSERT_TRUE(std::isfinite(s));
      peak = std::max(peak, std::fabs(s));
    }
    // Loud, but leaving headroom: nothing clips in a PCM export.
    EXPECT_GT(peak, 0.25f);
    EXPECT_LE(peak, 1.0f);
    for (std::size_t j = 0; j < i; ++j)
      EXPECT_NE(kicks[i].kick.SampleBuffer, kicks[j].kick.SampleBuffer) << kicks[j].name;
  }
}

// A kick's name says what it is: a note in the name is the body's note,
// and the words of the styles match the settings.
TEST(FactoryKicksTest, NamesFitTheirSounds) {
  struct Word {
    const char* word;
    bool (*fits)(const FactoryKick&);
  };
  const Word words[] = {
      {"808", [](const FactoryKick& k) { return DurationMs(k) >= 1000; }},
      {"Boom", [](const FactoryKick& k) { return DurationMs(k) >= 800; }},
      {"Sub", [](const FactoryKick& k) { return VoiceFor(k.state.controls).BodyFreq < 45; }},
      {"Hardstyle",
       [](const FactoryKick& k) { return k.state.controls[Control::Distortion] >= 100; }},
      {"Crunch", [](const FactoryKick& k) { return k.state.controls[Control::Distortion] >= 100; }},
      {"Filtered", [](const FactoryKick& k) { return k.state.controls.filterOn; }},
      {"Click", [](const FactoryKick& k) { return k.state.controls[Control::StartFreq] >= 5000; }},
      {"Sweep B", [](const FactoryKick& k) { return k.state.controls.sweepType == SweepType::B; }},
      {"Gated", [](const FactoryKick& k) { return k.state.nodes.size() > 4; }},
      {"Double", [](const FactoryKick& k) { return k.state.nodes.size() > 2; }},
  };
  for (const char* shortOne : {"Punch", "Tight", "Click", "Blip", "Knock"})
    for (const FactoryKick& k : FactoryKicks())
      if (Named(k, shortOne)) {
        EXPECT_LE(DurationMs(k), 250) << k.name;
      }
  std::map<std::string, int> used;
  for (const FactoryKick& k : FactoryKicks()) {
    SCOPED_TRACE(k.name);
    for (const Word& w : words)
      if (Named(k, w.word)) {
        EXPECT_TRUE(w.fits(k)) << w.word;
        ++used[w.word];
      }
    // The last word, when it is a note: the body stands on it.
    const std::string last = k.name.substr(k.name.rfind(' ') + 1);
    const auto note = std::find(NoteNames.begin(), NoteNames.end(), last);
    if (note != NoteNames.end()) {
      ++used["note"];
      EXPECT_EQ(k.state.controls[Control::BodyFreq], NotePosition(int(note - NoteNames.begin())));
    }
  }
  EXPECT_GE(used["note"], 3);
  for (const Word& w : words) EXPECT_GE(used[w.word], 1) << "no kick named " << w.word;
}

}  // namespace
}  // namespace thudly
