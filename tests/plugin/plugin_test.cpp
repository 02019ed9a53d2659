// The plugin in a real lilv host, loaded from the build tree by LV2_PATH,
// against the core's render of the same kick, bit for bit.
#include <gtest/gtest.h>
#include <lv2/presets/presets.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <limits>
#include <random>

#include "core/dsp/note_table.h"
#include "core/io/preset.h"
#include "core/io/wav.h"
#include "plugin/kick_set.h"
#include "plugin/ports.h"
#include "plugin/turtle.h"
#include "tests/plugin/lv2_host.h"

namespace thudly::lv2 {
namespace {

namespace fs = std::filesystem;
using Worker = Lv2Host::Worker;

// Every preset file the plugin's presets come from: the test fixtures'
// bundle and the factory kicks.
std::vector<std::string> PresetFiles() {
  std::vector<std::string> files;
  for (const char* dir : {THUDLY_FIXTURE_PRESETS, THUDLY_FACTORY_PRESETS}) {
    if (!fs::is_directory(dir)) continue;
    for (const auto& entry : fs::directory_iterator(dir))
      if (entry.path().extension() == ".tdy") files.push_back(entry.path().string());
  }
  std::sort(files.begin(), files.end());
  return files;
}

std::string Fixture(const std::string& name) {
  return std::string(THUDLY_FIXTURE_PRESETS) + "/" + name + ".tdy";
}

// The kick's KickLength samples, as `thudly render` writes them.
std::vector<float> Kick(const KickState& state, std::int32_t rate) {
  const KickRender render = RenderState(state, rate);
  const std::span<const float> kick = ExportedSamples(render);
  return {kick.begin(), kick.end()};
}

// Silence with each kick placed at its frame.
std::vector<float> Placed(std::int64_t frames,
                          const std::vector<std::pair<std::int64_t, std::vector<float>>>& kicks) {
  std::vector<float> out(std::size_t(frames), 0.0f);
  for (const auto& [frame, kick] : kicks) std::copy(kick.begin(), kick.end(), out.begin() + frame);
  return out;
}

::testing::AssertionResult SameBits(const std::vector<float>& got, const std::vector<float>& want) {
  if (got.size() != want.size())
    return ::testing::AssertionFailure() << got.size() << " frames, not " << want.size();
  for (std::size_t i = 0; i < got.size(); ++i)
    if (std::memcmp(&got[i], &want[i], sizeof(float)) != 0)
      return ::testing::AssertionFailure()
             << "frame " << i << ": " << got[i] << ", not " << want[i];
  return ::testing::AssertionSuccess();
}

float LargestStep(const std::vector<float>& samples) {
  float step = 0;
  for (std::size_t i = 1; i < samples.size(); ++i)
    step = std::max(step, std::abs(samples[i] - samples[i - 1]));
  return step;
}

// --- ports -------------------------------------------------------------------

TEST(PluginPorts, EveryPositionComesBackFromItsPortValue) {
  for (const SliderPort& port : kSliderPorts) {
    SCOPED_TRACE(port.symbol);
    const ControlSpec& spec = SpecOf(port.control);
    for (std::int32_t p = spec.min; p <= spec.max; ++p) {
      // As a host holds it: a float, from the Turtle text or from the value.
      ASSERT_EQ(PositionOf(port, std::strtof(PortValueText(port, p).c_str(), nullptr)), p);
      ASSERT_EQ(PositionOf(port, float(PortValue(port, p))), p);
    }
  }
}

TEST(PluginPorts, ValuesOffTheSliderTakeItsEndsOrInit) {
  constexpr float kInf = std::numeric_limits<float>::infinity();
  for (const SliderPort& port : kSliderPorts) {
    SCOPED_TRACE(port.symbol);
    const ControlSpec& spec = SpecOf(port.control);
    EXPECT_EQ(PositionOf(port, std::nanf("")), spec.init);
    EXPECT_EQ(PositionOf(port, kInf), spec.max);
    EXPECT_EQ(PositionOf(port, -kInf), spec.min);
    EXPECT_EQ(PositionOf(port, 3e38f), spec.max);
    EXPECT_EQ(PositionOf(port, -3e38f), spec.min);
  }
}

// --- playing -------------------------------------------------------------------

struct Playing {
  std::int32_t rate;
  std::uint32_t block;
};

class BitExact : public ::testing::TestWithParam<Playing> {};

// The ports set from a preset, its nodes loaded by the preset parameter, and
// two notes: each plays the preset's render at its frame, in any block size.
TEST_P(BitExact, NotesPlayThePresetsRender) {
  const auto [rate, block] = GetParam();
  for (const char* name : {"fixture punch", "fixture-sub", "fixture-click"}) {
    SCOPED_TRACE(name);
    const std::string path = Fixture(name);
    const KickState preset = ReadPresetFile(path);
    const std::vector<float> kick = Kick(preset, rate);
    const std::int64_t first = 3, second = first + std::int64_t(kick.size()) + 41;
    const std::int64_t frames = second + std::int64_t(kick.size()) + 100;

    Lv2Host host(rate);
    ASSERT_TRUE(host.ok());
    host.SetControls(preset.controls);
    host.LoadPresetFile(0, path);
    host.NoteOn(first);
    host.NoteOn(second, 60, 1);
    EXPECT_TRUE(SameBits(host.Run(frames, block), Placed(frames, {{first, kick}, {second, kick}})));
    host.Run(1, 1);  // the load is reported in the block after the worker's answer
    EXPECT_EQ(host.ReportedPaths(), std::vector<std::string>{path});
  }
}

INSTANTIATE_TEST_SUITE_P(Blocks, BitExact,
                         ::testing::ValuesIn(std::vector<Playing>{{44100, 1},
                                                                  {44100, 17},
                                                                  {44100, 64},
                                                                  {44100, 4096},
                                                                  {48000, 1},
                                                                  {48000, 17},
                                                                  {48000, 64},
                                                                  {48000, 4096}}),
                         [](const auto& info) {
                           return std::to_string(info.param.rate) + "Hz_" +
                                  std::to_string(info.param.block);
                         });

// Free-wheeling, the worker runs inside schedule_work: a note plays the
// settings in effect at its frame, a preset file loaded earlier in the same
// block included.
TEST(Plugin, FreeWheelingNotesPlayTheSettingsAtTheirFrame) {
  const std::int32_t rate = 44100;
  const KickState click = ReadPresetFile(Fixture("fixture-click"));
  const KickState punch = ReadPresetFile(Fixture("fixture punch"));
  const KickState sub = ReadPresetFile(Fixture("fixture-sub"));
  Lv2Host host(rate);
  host.SetControls(click.controls);
  host.NoteOn(10);
  host.LoadPresetFile(1000, Fixture("fixture punch"));
  host.NoteOn(2000);
  const std::vector<float> clickKick = Kick({click.controls, InitKick().nodes}, rate);
  const std::vector<float> withPunchNodes = Kick({click.controls, punch.nodes}, rate);
  EXPECT_TRUE(
      SameBits(host.Run(8192, 8192), Placed(8192, {{10, clickKick}, {2000, withPunchNodes}})));

  host.SetControls(sub.controls);
  host.NoteOn(8192 + 5);
  const std::vector<float> kick = Kick({sub.controls, punch.nodes}, rate);
  EXPECT_TRUE(SameBits(host.Run(std::int64_t(kick.size()) + 5, 8192),
                       Placed(std::int64_t(kick.size()) + 5, {{5, kick}})));
}

// With a worker that has not run yet, a note plays the last complete kick.
TEST(Plugin, NotesBeforeTheWorkerHasRunPlayTheLastKick) {
  const std::int32_t rate = 48000;
  const KickState init = InitKick();
  const KickState punch = ReadPresetFile(Fixture("fixture punch"));
  Lv2Host host(rate, Worker::Deferred);
  host.SetControls(punch.controls);
  host.NoteOn(0);
  const std::vector<float> initKick = Kick(init, rate);
  const auto frames = std::int64_t(initKick.size());
  EXPECT_TRUE(SameBits(host.Run(frames, 64), Placed(frames, {{0, initKick}})));

  host.RunWorker();
  host.LoadPresetFile(frames + 1, Fixture("fixture punch"));
  host.NoteOn(frames + 2);
  const std::vector<float> punchControls = Kick({punch.controls, init.nodes}, rate);
  const auto later = std::int64_t(punchControls.size()) + 2;
  EXPECT_TRUE(SameBits(host.Run(later, 64), Placed(later, {{2, punchControls}})));

  host.RunWorker();  // loads the nodes
  host.Run(64, 64);  // asks for their render
  host.RunWorker();
  host.NoteOn(frames + later + 64);
  const std::vector<float> whole = Kick(punch, rate);
  EXPECT_TRUE(SameBits(host.Run(std::int64_t(whole.size()), 64), whole));
}

// Two kicks that both sweep fast can sum to a steeper slope than either has:
// the click a retrigger could add is in the old kick's part of the output,
// which must step no more than a kick does.
TEST(Plugin, RetriggerFadesTheOldKickWithoutAClick) {
  const std::int32_t rate = 48000;
  for (const char* name : {"fixture punch", "fixture-sub", "fixture-click"}) {
    const KickState preset = ReadPresetFile(Fixture(name));
    const std::vector<float> kick = Kick(preset, rate);
    for (double at : {0.05, 0.3, 0.6, 0.95}) {
      SCOPED_TRACE(std::string(name) + " retriggered at " + std::to_string(at));
      const auto second = std::int64_t(at * double(kick.size()));
      Lv2Host host(rate);
      host.SetControls(preset.controls);
      host.LoadPresetFile(0, Fixture(name));
      host.NoteOn(0);
      host.NoteOn(second);
      const std::int64_t frames = second + std::int64_t(kick.size());
      const std::vector<float> out = host.Run(frames, 64);
      std::vector<float> old = Placed(frames, {{second, kick}});
      for (std::size_t i = 0; i < old.size(); ++i) old[i] = out[i] - old[i];
      EXPECT_LE(LargestStep(old), LargestStep(kick));
      // 10 ms on, the old kick is gone.
      const std::size_t faded = std::size_t(second) + std::size_t(rate / 100);
      EXPECT_TRUE(
          SameBits({out.begin() + std::ptrdiff_t(faded), out.end()},
                   {kick.begin() + std::ptrdiff_t(faded - std::size_t(second)), kick.end()}));
    }
  }
}

TEST(Plugin, VelocityAndKeyTrackingWhenSwitchedOn) {
  const std::int32_t rate = 44100;
  const KickState sub = ReadPresetFile(Fixture("fixture-sub"));
  const std::vector<float> kick = Kick(sub, rate);
  auto scaled = [&](float gain) {
    std::vector<float> out = kick;
    for (float& x : out) x *= gain;
    return out;
  };
  auto tuned = [&](int note) {
    KickState s = sub;
    s.controls[Control::BodyFreq] = std::int32_t(NotePosition(TableNoteOf(note)));
    return Kick(s, rate);
  };
  struct Case {
    const char* what;
    bool velocity, keyTracking;
    std::uint8_t status, note, speed;
    std::vector<float> want;
  };
  const std::vector<Case> cases = {
      {"both off", false, false, 0x90, 36, 20, kick},
      {"velocity", true, false, 0x93, 36, 64, scaled(64.0f / 127.0f)},
      {"full velocity", true, false, 0x90, 36, 127, kick},
      {"key tracking, lowest note", false, true, 0x9F, 16, 90, tuned(16)},
      {"key tracking, C3", false, true, 0x90, 36, 90, tuned(36)},
      {"key tracking, highest note", false, true, 0x90, 43, 90, tuned(43)},
      {"key tracking, no such note", false, true, 0x90, 44, 90, kick},
      {"both", true, true, 0x90, 36, 127, tuned(36)},
  };
  ASSERT_EQ(NoteNames[std::size_t(TableNoteOf(36))], "C3");  // 65.406 Hz
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Lv2Host host(rate);
    host.SetControls(sub.controls);
    host.LoadPresetFile(0, Fixture("fixture-sub"));
    host.SetPort("velocity", c.velocity);
    host.SetPort("key_tracking", c.keyTracking);
    host.Midi(1, {c.status, c.note, c.speed});
    const auto frames = std::int64_t(c.want.size()) + 1;
    EXPECT_TRUE(SameBits(host.Run(frames, 256), Placed(frames, {{1, c.want}})));
  }
}

TEST(Plugin, RefusesRatesItCannotPlay) {
  const struct {
    double rate;
    bool plays;
  } cases[] = {{22050, true},    {192000, true}, {22049, false},       {192001, false},
               {44100.5, false}, {0, false},     {std::nan(""), false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.rate);
    Lv2Host host(c.rate);
    EXPECT_EQ(host.ok(), c.plays);
  }
  Lv2Host lowest(22050);
  lowest.NoteOn(0);
  const std::vector<float> kick = Kick(InitKick(), 22050);
  EXPECT_TRUE(SameBits(lowest.Run(std::int64_t(kick.size()), 512), kick));
}

// --- presets and state -------------------------------------------------------

TEST(PluginPresets, EveryPresetPlaysItsFile) {
  Lv2World& w = Lv2World::Get();
  const std::vector<std::string> files = PresetFiles();
  ASSERT_FALSE(files.empty());
  std::vector<std::string> want;
  for (const std::string& file : files) want.push_back(PresetUri(PresetNameOf(file)));
  std::vector<std::string> got = w.PresetUris();
  std::sort(want.begin(), want.end());
  std::sort(got.begin(), got.end());
  EXPECT_EQ(got, want);

  for (const std::string& file : files) {
    SCOPED_TRACE(file);
    LilvNode* uri = lilv_new_uri(w.world(), PresetUri(PresetNameOf(file)).c_str());
    lilv_world_load_resource(w.world(), uri);
    LilvState* preset = lilv_state_new_from_world(w.world(), w.map(), uri);
    lilv_node_free(uri);
    ASSERT_NE(preset, nullptr);
    for (std::int32_t rate : {44100, 48000}) {
      Lv2Host host(rate);
      host.Apply(preset);
      host.NoteOn(0);
      const std::vector<float> kick = Kick(ReadPresetFile(file), rate);
      EXPECT_TRUE(SameBits(host.Run(std::int64_t(kick.size()), 4096), kick));
    }
    lilv_state_free(preset);
  }
}

TEST(PluginState, SavedSessionRestoresIntoAFreshInstance) {
  const std::int32_t rate = 48000;
  Lv2World& w = Lv2World::Get();
  const KickState sub = ReadPresetFile(Fixture("fixture-sub"));
  const KickState punch = ReadPresetFile(Fixture("fixture punch"));
  std::string text;
  {
    Lv2Host host(rate);
    host.SetControls(sub.controls);
    host.LoadPresetFile(0, Fixture("fixture punch"));
    host.Run(64, 64);
    LilvState* saved = host.Save();
    char* turtle = lilv_state_to_string(w.world(), w.map(), w.unmap(), saved,
                                        "urn:thudly:test:session", nullptr);
    text = turtle;
    lilv_free(turtle);
    lilv_state_free(saved);
  }
  // Through the Turtle a host writes into its session.
  LilvState* restored = lilv_state_new_from_string(w.world(), w.map(), text.c_str());
  ASSERT_NE(restored, nullptr) << text;
  Lv2Host host(rate);
  host.Apply(restored);
  lilv_state_free(restored);
  host.NoteOn(0);
  host.AskPresetFile(1);
  const std::vector<float> kick = Kick({sub.controls, punch.nodes}, rate);
  EXPECT_TRUE(SameBits(host.Run(std::int64_t(kick.size()), 64), kick)) << text;
  ASSERT_FALSE(host.ReportedPaths().empty());
  EXPECT_EQ(host.ReportedPaths().back(), Fixture("fixture punch"));
}

// --- hostile inputs ------------------------------------------------------------

class Scratch : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() / ("thudly-plugin-" + std::to_string(::getpid()));
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }
  std::string Write(const std::string& name, const std::string& bytes) {
    const std::string path = (dir_ / name).string();
    std::ofstream(path, std::ios::binary) << bytes;
    return path;
  }
  fs::path dir_;
};

// A file that cannot be read leaves the nodes as they were and says why; any
// file that can be read gives its nodes, whatever it holds.
TEST_F(Scratch, HostilePresetFiles) {
  const std::int32_t rate = 44100;
  const KickState punch = ReadPresetFile(Fixture("fixture punch"));
  std::mt19937 random(7);
  std::string garbage(5000, '\0');
  for (char& c : garbage) c = char(random());
  const struct {
    const char* what;
    std::string path;
    bool readable;
  } cases[] = {
      {"missing", (dir_ / "missing.tdy").string(), false},
      {"a folder", dir_.string(), false},
      {"garbage", Write("garbage.tdy", garbage), true},
      {"empty", Write("empty.tdy", ""), true},
      {"nodes only", Write("nodes.tdy", "[Settings]\nNodeCount=99\n[Node 1]\npx=-7\npy=9999\n"),
       true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Lv2Host host(rate);
    host.SetControls(punch.controls);
    host.LoadPresetFile(0, Fixture("fixture punch"));
    host.LoadPresetFile(5, c.path);
    host.NoteOn(9);
    const KickState want{punch.controls, c.readable ? ReadPresetFile(c.path).nodes : punch.nodes};
    const std::vector<float> kick = Kick(want, rate);
    EXPECT_TRUE(SameBits(host.Run(std::int64_t(kick.size()) + 9, 64),
                         Placed(std::int64_t(kick.size()) + 9, {{9, kick}})));
    ASSERT_FALSE(host.ReportedPaths().empty());
    EXPECT_EQ(host.ReportedPaths().back(), c.readable ? c.path : Fixture("fixture punch"));
    EXPECT_EQ(host.Log().find(c.path) != std::string::npos, !c.readable) << host.Log();
  }
}

// Only a note-on of three bytes with a velocity starts the kick.
TEST(Plugin, HostileMidi) {
  const std::int32_t rate = 44100;
  KickState shortest = InitKick();
  shortest.controls[Control::SweepTime] = SpecOf(Control::SweepTime).min;
  const std::vector<float> kick = Kick(shortest, rate);
  const auto frames = std::int64_t(kick.size()) + 8;
  Lv2Host host(rate);
  host.SetControls(shortest.controls);
  std::vector<std::vector<std::uint8_t>> messages = {
      {}, {0x90, 36, 0}, {0x90, 0x80, 100}, {0x90, 36, 0xFF}};
  for (int status = 0; status < 256; ++status) {
    const std::uint8_t bytes[] = {std::uint8_t(status), 36, 100, 7};
    for (std::size_t length = 1; length <= 4; ++length)
      messages.emplace_back(bytes, bytes + length);
  }
  std::int64_t at = 0;
  for (std::vector<std::uint8_t>& message : messages) {
    const bool noteOn = message.size() == 3 && (message[0] & 0xF0) == 0x90 && message[1] < 0x80 &&
                        message[2] > 0 && message[2] < 0x80;
    SCOPED_TRACE(::testing::PrintToString(message));
    host.Midi(at + 2, message);
    EXPECT_TRUE(SameBits(host.Run(frames, 1024),
                         noteOn ? Placed(frames, {{2, kick}}) : Placed(frames, {})));
    at += frames;
  }
}

// Every control port at once: NaN reads as Init (switches off); values past
// either end as that end (switches on above, off below).
TEST(Plugin, HostileControlValues) {
  const std::int32_t rate = 44100;
  constexpr float kInf = std::numeric_limits<float>::infinity();
  for (float value : {std::nanf(""), kInf, -kInf, 3e38f, -3e38f, 1e9f, -1e9f}) {
    SCOPED_TRACE(value);
    ControlState want = InitControls();
    if (!std::isnan(value)) {
      for (const ControlSpec& spec : kControls)
        if (spec.id != Control::Tempo) want[spec.id] = value > 0 ? spec.max : spec.min;
      for (const SwitchPort& port : kSwitchPorts) SetKickSwitch(want, port.id, value > 0);
    }
    Lv2Host host(rate);
    for (const SliderPort& port : kSliderPorts) host.SetPort(std::string(port.symbol), value);
    for (const SwitchPort& port : kSwitchPorts) host.SetPort(std::string(port.symbol), value);
    // Note 100 has no key-tracked kick, velocity 127 a gain of 1.
    host.NoteOn(0, 100, 127);
    const std::vector<float> kick = Kick({want, InitKick().nodes}, rate);
    EXPECT_TRUE(SameBits(host.Run(std::int64_t(kick.size()), 4096), kick));
  }
}

}  // namespace
}  // namespace thudly::lv2
