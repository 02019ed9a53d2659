// The factory kicks that come with the program: each a whole, sound preset
// whose name tells what it is.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <map>
#include <numbers>
#include <span>

#include "core/dsp/note_table.h"
#include "core/io/ini.h"
#include "core/io/preset.h"
#include "core/io/preset_library.h"
#include "core/io/wav.h"

namespace thudly {
namespace {

// What a listener meets in a kick's render at 44100 Hz float.
struct Sound {
  double peakDb = 0;      // the largest magnitude, in dBFS
  double highDb = 0;      // the share of the energy above 1 kHz, in dB
  double centroidHz = 0;  // the energy-weighted mean frequency
  double lengthMs = 0;    // the exported samples
};

// In-place radix-2 FFT; the size is a power of two.
void Fft(std::vector<std::complex<double>>& a) {
  const std::size_t n = a.size();
  for (std::size_t i = 1, j = 0; i < n; ++i) {
    std::size_t bit = n >> 1;
    for (; j & bit; bit >>= 1) j ^= bit;
    j ^= bit;
    if (i < j) std::swap(a[i], a[j]);
  }
  for (std::size_t len = 2; len <= n; len <<= 1) {
    const std::complex<double> turn = std::polar(1.0, -2 * std::numbers::pi / double(len));
    for (std::size_t i = 0; i < n; i += len) {
      std::complex<double> w = 1;
      for (std::size_t k = 0; k < len / 2; ++k, w *= turn) {
        const std::complex<double> u = a[i + k], v = a[i + k + len / 2] * w;
        a[i + k] = u + v;
        a[i + k + len / 2] = u - v;
      }
    }
  }
}

// The spectrum is the DFT of the exported samples, zero-padded to a power of
// two; each bin's energy counts at its frequency, negative ones mirrored.
Sound Measure(std::span<const float> samples) {
  Sound s;
  float peak = 0;
  for (float x : samples) peak = std::max(peak, std::fabs(x));
  s.peakDb = 20 * std::log10(double(peak));
  s.lengthMs = double(samples.size()) * 1000 / kSampleRate;
  std::size_t n = 1;
  while (n < samples.size()) n <<= 1;
  std::vector<std::complex<double>> bins(samples.begin(), samples.end());
  bins.resize(n);
  Fft(bins);
  double total = 0, high = 0, moment = 0;
  for (std::size_t k = 0; k < n; ++k) {
    const double hz = double(std::min(k, n - k)) * kSampleRate / double(n);
    const double e = std::norm(bins[k]);
    total += e;
    moment += hz * e;
    if (hz > 1000) high += e;
  }
  s.highDb = 10 * std::log10(high / total);
  s.centroidHz = moment / total;
  return s;
}

struct FactoryKick {
  std::string name;
  IniFile ini;
  KickState state;
  KickRender kick;
  Sound sound;
};

const std::vector<FactoryKick>& FactoryKicks() {
  static const std::vector<FactoryKick> kicks = [] {
    std::vector<FactoryKick> all;
    for (const std::string& path : ListPresets({THUDLY_FACTORY_PRESETS})) {
      FactoryKick k{PresetNameOf(path), ReadIniFile(path), ReadPresetFile(path), {}, {}};
      k.kick = RenderState(k.state);
      k.sound = Measure(ExportedSamples(k.kick));
      all.push_back(std::move(k));
    }
    return all;
  }();
  return kicks;
}

bool Named(const FactoryKick& k, std::string_view word) {
  return k.name.find(word) != std::string::npos;
}

float DurationMs(const FactoryKick& k) { return VoiceFor(k.state.controls).durationMs; }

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

// A producer retunes a kick with the note buttons, which step between note
// positions only: a body off the note table would be out of tune for good.
TEST(FactoryKicksTest, EveryBodyStandsOnANote) {
  for (const FactoryKick& k : FactoryKicks()) {
    const std::int32_t body = k.state.controls[Control::BodyFreq];
    EXPECT_GE(FindNote(body), 0) << k.name << ": BodyFreq " << body << ", notes at "
                                 << NoteStep(body, -1).value_or(0) << " and "
                                 << NoteStep(body, +1).value_or(0);
  }
}

TEST(FactoryKicksTest, EachRendersItsOwnKickAtOneDecibelBelowFullScale) {
  const auto& kicks = FactoryKicks();
  for (std::size_t i = 0; i < kicks.size(); ++i) {
    SCOPED_TRACE(kicks[i].name);
    const auto samples = ExportedSamples(kicks[i].kick);
    ASSERT_GT(samples.size(), 0u);
    for (float s : samples) ASSERT_TRUE(std::isfinite(s));
    // All equally loud, leaving headroom: switching kicks keeps the level,
    // and nothing clips in a PCM export.
    EXPECT_NEAR(kicks[i].sound.peakDb, -1.0, 0.1);
    for (std::size_t j = 0; j < i; ++j)
      EXPECT_NE(kicks[i].kick.sampleBuffer, kicks[j].kick.sampleBuffer) << kicks[j].name;
  }
}

// A kick's name says what it is: a note in the name is the body's note,
// and the words of the styles match the settings and the sound. A word may
// have several rows.
TEST(FactoryKicksTest, NamesFitTheirSounds) {
  struct Word {
    const char* word;
    const char* feature;
    bool (*fits)(const FactoryKick&);
  };
  // A click, a knock or grit is heard above 1 kHz.
  constexpr const char* kBright = "a share of -35 dB above 1 kHz";
  constexpr auto bright = +[](const FactoryKick& k) { return k.sound.highDb >= -35; };
  const Word words[] = {
      {"808", "lasts 1 s", [](const FactoryKick& k) { return DurationMs(k) >= 1000; }},
      {"Boom", "lasts 800 ms", [](const FactoryKick& k) { return DurationMs(k) >= 800; }},
      {"Sub", "body below 45 Hz",
       [](const FactoryKick& k) { return VoiceFor(k.state.controls).bodyFreq < 45; }},
      {"Sub", "centroid below 200 Hz",
       [](const FactoryKick& k) { return k.sound.centroidHz < 200; }},
      {"Hardstyle", "distortion 1.00",
       [](const FactoryKick& k) { return k.state.controls[Control::Distortion] >= 100; }},
      {"Crunch", "distortion 1.00",
       [](const FactoryKick& k) { return k.state.controls[Control::Distortion] >= 100; }},
      {"Crunch", kBright, bright},
      {"Distorted", kBright, bright},
      {"Filtered", "filter on", [](const FactoryKick& k) { return k.state.controls.filterOn; }},
      {"Click", "starts at 5 kHz",
       [](const FactoryKick& k) { return k.state.controls[Control::StartFreq] >= 5000; }},
      {"Click", kBright, bright},
      {"Knock", kBright, bright},
      {"Tight", "rendered in 150 ms", [](const FactoryKick& k) { return k.sound.lengthMs <= 150; }},
      {"Blip", "rendered in 150 ms", [](const FactoryKick& k) { return k.sound.lengthMs <= 150; }},
      {"Sweep B", "sweep type B",
       [](const FactoryKick& k) { return k.state.controls.sweepType == SweepType::B; }},
      {"Gated", "five nodes", [](const FactoryKick& k) { return k.state.nodes.size() > 4; }},
      {"Double", "three nodes", [](const FactoryKick& k) { return k.state.nodes.size() > 2; }},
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
        EXPECT_TRUE(w.fits(k)) << w.word << ": " << w.feature << "; peak " << k.sound.peakDb
                               << " dBFS, " << k.sound.highDb << " dB above 1 kHz, centroid "
                               << k.sound.centroidHz << " Hz, " << k.sound.lengthMs << " ms";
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
