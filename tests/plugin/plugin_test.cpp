// The plugin in a real lilv host, loaded from the build tree by LV2_PATH,
// against the core's render of the same kick, bit for bit.
#include <gtest/gtest.h>
#include <lv2/atom/forge.h>
#include <lv2/midi/midi.h>
#include <lv2/patch/patch.h>
#include <lv2/presets/presets.h>
#include <lv2/state/state.h>

#include <algorithm>
#include <chrono>
#include <climits>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <limits>
#include <map>
#include <optional>
#include <random>
#include <set>

#include "core/dsp/note_table.h"
#include "core/io/preset.h"
#include "core/io/wav.h"
#include "lv2/instrument/kick_set.h"
#include "lv2/interface/ports.h"
#include "tests/plugin/lv2_host.h"
#include "tools/lv2_turtle/turtle.h"

namespace thudly::lv2 {
namespace {

namespace fs = std::filesystem;
using Worker = Lv2Host::Worker;
using namespace std::chrono_literals;

LV2_URID Uri(std::string_view uri) { return Lv2World::Get().Map(std::string(uri)); }

// An atom, as `write` puts it together with a forge.
template <typename Write>
Bytes Forged(Write write) {
  std::vector<std::uint64_t> buffer(2048);
  LV2_Atom_Forge forge;
  lv2_atom_forge_init(&forge, Lv2World::Get().map());
  lv2_atom_forge_set_buffer(&forge, reinterpret_cast<std::uint8_t*>(buffer.data()),
                            buffer.size() * sizeof buffer[0]);
  write(forge);
  const auto* atom = reinterpret_cast<const std::uint8_t*>(buffer.data());
  return {atom, atom + sizeof(LV2_Atom) + reinterpret_cast<const LV2_Atom*>(atom)->size};
}

Bytes NoteOnAtom() {
  return Forged([](LV2_Atom_Forge& f) {
    const std::uint8_t note[] = {0x90, 36, 100};
    lv2_atom_forge_atom(&f, sizeof note, Uri(LV2_MIDI__MidiEvent));
    lv2_atom_forge_write(&f, note, sizeof note);
  });
}

// A plugin preset by its URI, from the world; null if there is none.
LilvState* PluginPreset(const std::string& uri) {
  Lv2World& w = Lv2World::Get();
  LilvNode* node = lilv_new_uri(w.world(), uri.c_str());
  lilv_world_load_resource(w.world(), node);
  LilvState* preset = lilv_state_new_from_world(w.world(), w.map(), node);
  lilv_node_free(node);
  return preset;
}

// A preset URI that hosts take as typed: the plugin's URI, ":preset:", and
// lower-case letters and digits, a single "-" between two of them.
bool PlainPresetUri(std::string_view uri) {
  const std::string prefix = std::string(kPluginUri) + ":preset:";
  if (!uri.starts_with(prefix)) return false;
  const std::string_view slug = uri.substr(prefix.size());
  const bool plainCharacters = std::all_of(slug.begin(), slug.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-';
  });
  return plainCharacters && !slug.empty() && slug.front() != '-' && slug.back() != '-' &&
         slug.find("--") == std::string_view::npos;
}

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

// The kick's kickLength samples, as `thudly render` writes them.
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

// A folder of the test's own, removed after it.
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

// Nodes out of the grid's order and off it, as a set may bring them.
const std::vector<std::int32_t> kSomeNodes = {0, 0, 200, 90, 100, 30, 500, -4, 372, 184};

// What the node list's rules make of pixels x0 y0 x1 y1 ...: their whole
// pairs, the first kMaxNodes.
std::vector<Envelope::Pixel> ValidNodes(const std::vector<std::int32_t>& xy) {
  std::vector<Envelope::Pixel> pixels;
  for (std::size_t i = 0; i + 1 < xy.size() && pixels.size() < std::size_t(kMaxNodes); i += 2)
    pixels.push_back({xy[i], xy[i + 1]});
  Envelope grid;
  grid.SetNodes(pixels);
  return NodePixels(grid);
}

// A report as the plugin makes it: the nodes, then the preset file at the
// same frame ("": none was set).
struct Params {
  std::vector<Envelope::Pixel> nodes;
  std::string path;
  bool operator==(const Params&) const = default;
};

void PrintTo(const Params& p, std::ostream* out) {
  *out << "{";
  for (const Envelope::Pixel& node : p.nodes) *out << " (" << node.x << ", " << node.y << ")";
  *out << " } \"" << p.path << "\"";
}

// The plugin's reports from the `from`th event on; anything else on the
// notify port (a path alone, an empty path) fails the test.
std::vector<Params> ParamsReported(const Lv2Host& host, std::size_t from = 0) {
  EXPECT_EQ(host.Malformed(), 0);
  const std::vector<Lv2Host::Report>& reports = host.Reports();
  std::vector<Params> params;
  for (std::size_t i = from; i < reports.size(); ++i) {
    if (!reports[i].nodes) {
      ADD_FAILURE() << "report " << i << " is a path without the kick";
      break;
    }
    params.push_back({*reports[i].nodes, ""});
    if (i + 1 < reports.size() && reports[i + 1].path && reports[i + 1].frame == reports[i].frame)
      params.back().path = *reports[++i].path;
  }
  return params;
}

// The body of an atom, its header left out: a state value.
Bytes BodyOf(const Bytes& atom) { return {atom.begin() + sizeof(LV2_Atom), atom.end()}; }

float LargestStep(const std::vector<float>& samples) {
  float step = 0;
  for (std::size_t i = 1; i < samples.size(); ++i)
    step = std::max(step, std::abs(samples[i] - samples[i - 1]));
  return step;
}

// --- ports -------------------------------------------------------------------

TEST(PluginPorts, EveryPositionComesBackFromItsPortValue) {
  for (const ControlRow& row : kControls) {
    SCOPED_TRACE(row.portSymbol);
    for (std::int32_t p = row.min; p <= row.max; ++p) {
      // As a host holds it: a float, from the Turtle text or from the value.
      ASSERT_EQ(PositionOf(row, std::strtof(PortValueText(row, p).c_str(), nullptr)), p);
      ASSERT_EQ(PositionOf(row, float(PortValue(row, p))), p);
    }
  }
}

TEST(PluginPorts, ValuesOffTheSliderTakeItsEndsOrInit) {
  constexpr float kInf = std::numeric_limits<float>::infinity();
  for (const ControlRow& row : kControls) {
    SCOPED_TRACE(row.portSymbol);
    EXPECT_EQ(PositionOf(row, std::nanf("")), row.init);
    EXPECT_EQ(PositionOf(row, kInf), row.max);
    EXPECT_EQ(PositionOf(row, -kInf), row.min);
    EXPECT_EQ(PositionOf(row, 3e38f), row.max);
    EXPECT_EQ(PositionOf(row, -3e38f), row.min);
  }
}

// One port changed between two blocks, whichever it is, plays from the first
// note of the block it comes in: each slider, each switch of the kick, key
// tracking, and a slider that goes to NaN (the Init position) or back.
TEST(PluginPorts, AChangeOfAnyOnePortPlaysFromTheBlockItComesIn) {
  const std::int32_t rate = 44100;
  const float nan = std::nanf("");
  struct Change {
    std::string symbol;
    float before, after;
    int note;
    KickState want;
  };
  std::vector<Change> changes;
  for (const ControlRow& row : kControls) {
    KickState want = InitKick();
    want.controls[row.id] = row.init == row.max ? row.min : row.max;
    const float init = float(PortValue(row, row.init));
    changes.push_back({std::string(row.portSymbol), init,
                       float(PortValue(row, want.controls[row.id])), 100, want});
  }
  for (const SwitchPort& port : kSwitchPorts) {
    if (!KickSwitchRow(port.id)) continue;
    KickState want = InitKick();
    SetKickSwitch(want.controls, port.id, true);
    changes.push_back({std::string(port.symbol), 0, 1, 100, want});
  }
  KickState tuned = InitKick();
  tuned.controls[Control::BodyFreq] = std::int32_t(NotePosition(TableNoteOf(36)));
  changes.push_back({"key_tracking", 0, 1, 36, tuned});
  const ControlRow& decay = RowOf(Control::Decay);
  KickState longest = InitKick();
  longest.controls[Control::Decay] = decay.max;
  const float longestDecay = float(PortValue(decay, decay.max));
  changes.push_back({std::string(decay.portSymbol), longestDecay, nan, 100, InitKick()});
  changes.push_back({std::string(decay.portSymbol), nan, longestDecay, 100, longest});
  ASSERT_NE(decay.init, decay.max);

  for (const Change& c : changes) {
    SCOPED_TRACE(c.symbol + " from " + std::to_string(c.before) + " to " + std::to_string(c.after));
    Lv2Host host(rate);
    host.SetPort(c.symbol, c.before);
    host.Run(64, 64);
    host.SetPort(c.symbol, c.after);
    host.NoteOn(64, c.note, 127);  // note 100 has no key-tracked kick
    const std::vector<float> kick = Kick(c.want, rate);
    EXPECT_TRUE(SameBits(host.Run(std::int64_t(kick.size()), 64), kick));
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

// Free-wheeling, a note plays the settings in effect at its frame, a preset
// file loaded or nodes set earlier in the same block included, however the
// host runs its worker.
struct WorkerMode {
  const char* name;
  Worker worker;
  std::chrono::milliseconds latency;
};

class FreeWheeling : public ::testing::TestWithParam<WorkerMode> {};

TEST_P(FreeWheeling, NotesPlayTheSettingsAtTheirFrame) {
  const std::int32_t rate = 44100;
  const KickState click = ReadPresetFile(Fixture("fixture-click"));
  const KickState punch = ReadPresetFile(Fixture("fixture punch"));
  const KickState sub = ReadPresetFile(Fixture("fixture-sub"));
  Lv2Host host(rate, GetParam().worker, GetParam().latency);
  host.SetPort("freewheel", 1);
  host.SetControls(click.controls);
  host.NoteOn(10);
  host.LoadPresetFile(1000, Fixture("fixture punch"));
  host.NoteOn(2000);
  host.SetNodes(4000, kSomeNodes);
  host.NoteOn(4000);
  const std::vector<float> clickKick = Kick({click.controls, InitKick().nodes}, rate);
  const std::vector<float> withPunchNodes = Kick({click.controls, punch.nodes}, rate);
  const std::vector<float> withSetNodes = Kick({click.controls, ValidNodes(kSomeNodes)}, rate);
  ASSERT_LT(clickKick.size(), 1990u);  // the kicks do not overlap
  EXPECT_TRUE(
      SameBits(host.Run(8192, 8192),
               Placed(8192, {{10, clickKick}, {2000, withPunchNodes}, {4000, withSetNodes}})));

  host.SetControls(sub.controls);
  host.NoteOn(8192 + 5);
  const std::vector<float> kick = Kick({sub.controls, ValidNodes(kSomeNodes)}, rate);
  EXPECT_TRUE(SameBits(host.Run(std::int64_t(kick.size()) + 5, 8192),
                       Placed(std::int64_t(kick.size()) + 5, {{5, kick}})));
}

INSTANTIATE_TEST_SUITE_P(Workers, FreeWheeling,
                         ::testing::ValuesIn(std::vector<WorkerMode>{
                             {"InPlace", Worker::FreeWheeling, 0ms},
                             {"Thread", Worker::Threaded, 0ms},
                             {"LateThread", Worker::Threaded, 20ms}}),
                         [](const auto& info) { return std::string(info.param.name); });

// A render still running when free-wheeling starts: the first note waits
// for it, and for the render of any change made since.
TEST(Plugin, FreeWheelingWaitsForTheRenderInFlight) {
  const std::int32_t rate = 44100;
  const KickState click = ReadPresetFile(Fixture("fixture-click"));
  const KickState sub = ReadPresetFile(Fixture("fixture-sub"));
  for (const ControlState& then : {click.controls, sub.controls}) {
    Lv2Host host(rate, Worker::Threaded, 50ms);
    host.SetControls(click.controls);
    host.Run(64, 64);
    host.SetControls(then);
    host.SetPort("freewheel", 1);
    host.NoteOn(64);
    const std::vector<float> kick = Kick({then, InitKick().nodes}, rate);
    EXPECT_TRUE(SameBits(host.Run(std::int64_t(kick.size()), 64), kick));
  }
}

// A host that runs its worker only after run() returns: run() waits for a
// bounded time once, not in every block, then the note plays the last
// complete kick.
TEST(Plugin, FreeWheelingWithAWorkerThatRunsAfterTheBlock) {
  const std::int32_t rate = 44100;
  const KickState click = ReadPresetFile(Fixture("fixture-click"));
  Lv2Host host(rate, Worker::Deferred);
  host.SetPort("freewheel", 1);
  host.SetControls(click.controls);
  host.NoteOn(0);
  const std::vector<float> initKick = Kick(InitKick(), rate);
  const auto frames = std::int64_t(initKick.size());
  const auto start = std::chrono::steady_clock::now();
  EXPECT_TRUE(SameBits(host.Run(frames, 64), initKick));  // over a hundred blocks
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));

  host.RunWorker();
  host.NoteOn(frames);
  const std::vector<float> clickKick = Kick({click.controls, InitKick().nodes}, rate);
  EXPECT_TRUE(SameBits(host.Run(std::int64_t(clickKick.size()), 4096), clickKick));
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

// A change of the nodes is one job for the worker, which stores and renders
// them: with a worker that keeps up, the next block's notes play them, with
// the settings of the block that sent the change.
TEST(Plugin, ANodeChangePlaysFromTheNextBlock) {
  const std::int32_t rate = 48000;
  const KickState click = ReadPresetFile(Fixture("fixture-click"));
  const KickState punch = ReadPresetFile(Fixture("fixture punch"));
  struct Case {
    const char* name;
    void (*change)(Lv2Host&, std::int64_t frame);
    std::vector<Envelope::Pixel> nodes;
  };
  const Case cases[] = {
      {"set", [](Lv2Host& h, std::int64_t f) { h.SetNodes(f, kSomeNodes); },
       ValidNodes(kSomeNodes)},
      {"load", [](Lv2Host& h, std::int64_t f) { h.LoadPresetFile(f, Fixture("fixture punch")); },
       punch.nodes},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Lv2Host host(rate, Worker::Deferred);
    host.Run(64, 64);
    host.SetControls(click.controls);
    c.change(host, 64 + 10);
    host.Run(64, 64);
    host.RunWorker();
    host.NoteOn(128);
    const std::vector<float> kick = Kick({click.controls, c.nodes}, rate);
    EXPECT_TRUE(SameBits(host.Run(std::int64_t(kick.size()), 64), kick));
  }
}

// A load that the worker's queue refuses is sent again in a later block.
TEST(Plugin, RefusedPresetLoadIsSentAgain) {
  const std::int32_t rate = 44100;
  const KickState punch = ReadPresetFile(Fixture("fixture punch"));
  const std::vector<float> kick = Kick({InitControls(), punch.nodes}, rate);
  for (int refusals : {1, 3}) {
    SCOPED_TRACE(refusals);
    Lv2Host host(rate);
    host.Run(64, 64);
    host.RefuseSchedules(refusals);
    host.LoadPresetFile(64, Fixture("fixture punch"));
    host.NoteOn(64 * 6);
    const std::int64_t frames = 64 * 5 + std::int64_t(kick.size());
    EXPECT_TRUE(SameBits(host.Run(frames, 64), Placed(frames, {{64 * 5, kick}})));
    EXPECT_EQ(host.ReportedPaths(), std::vector<std::string>{Fixture("fixture punch")});
  }
}

// A load that fails reports the path in effect, over the one the host sent.
TEST(Plugin, FailedPresetLoadReportsThePathInEffect) {
  const std::string missing = Fixture("no such preset");
  for (const std::string& before : {std::string(), Fixture("fixture punch")}) {
    SCOPED_TRACE(before);
    Lv2Host host(44100);
    if (!before.empty()) host.LoadPresetFile(0, before);
    host.Run(128, 64);
    const std::size_t reports = host.ReportedPaths().size();
    host.LoadPresetFile(128, missing);
    host.Run(128, 64);
    ASSERT_EQ(host.ReportedPaths().size(), reports + 1);
    EXPECT_EQ(host.ReportedPaths().back(), before);
  }
}

// The plugin's own clamp: an event past the block plays at its end, one out
// of order at the frame reached.
TEST(Plugin, EventsPastTheBlockOrOutOfOrderPlayAtOnce) {
  const std::int32_t rate = 44100;
  const std::vector<float> kick = Kick(InitKick(), rate);
  const auto frames = std::int64_t(kick.size());
  Lv2Host late(rate);
  std::vector<float> out = late.RunRaw(64, {{1000, NoteOnAtom()}});
  const std::vector<float> rest = late.Run(frames, 64);
  out.insert(out.end(), rest.begin(), rest.end());
  EXPECT_TRUE(SameBits(out, Placed(64 + frames, {{64, kick}})));

  Lv2Host unordered(rate);
  out = unordered.RunRaw(64, {{40, NoteOnAtom()}, {10, NoteOnAtom()}, {-5, NoteOnAtom()}});
  Lv2Host ordered(rate);
  for (int i = 0; i < 3; ++i) ordered.NoteOn(40);
  const std::vector<float> want = ordered.Run(64 + frames, 64);
  const std::vector<float> more = unordered.Run(frames, 64);
  out.insert(out.end(), more.begin(), more.end());
  EXPECT_TRUE(SameBits(out, want));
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

// The old kick fades out over 5 ms at the host's rate, whatever it is: it is
// heard through the fade's last frame and not after it.
TEST(Plugin, RetriggerFadeLastsFiveMillisecondsAtTheHostsRate) {
  const KickState preset = ReadPresetFile(Fixture("fixture punch"));
  const struct {
    std::int32_t rate;
    std::int64_t fade;  // frames
  } cases[] = {{22050, 110}, {48000, 240}, {96000, 480}, {192000, 960}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.rate);
    const std::vector<float> kick = Kick(preset, c.rate);
    const auto second = std::int64_t(kick.size() / 4);
    const std::int64_t frames = second + std::int64_t(kick.size());
    // Where the fade ends, and well after, the old kick would be loud.
    for (std::int64_t i : {c.fade - 1, c.fade, 2 * c.fade})
      ASSERT_GT(std::abs(kick[std::size_t(second + i)]), 0.05f) << i;
    Lv2Host host(c.rate);
    host.SetControls(preset.controls);
    host.LoadPresetFile(0, Fixture("fixture punch"));
    host.NoteOn(0);
    host.NoteOn(second);
    const std::vector<float> out = host.Run(frames, 64);
    // The last frame where the output is not the new kick's alone.
    const std::vector<float> alone = Placed(frames, {{second, kick}});
    std::int64_t heard = -1;
    for (std::int64_t i = second; i < frames; ++i)
      if (std::memcmp(&out[std::size_t(i)], &alone[std::size_t(i)], sizeof(float)) != 0) heard = i;
    EXPECT_EQ(heard - second, c.fade - 1);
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

// The editor's "Kick" plays the kick of the settings at its frame, at full
// level and untracked, whatever velocity and key tracking do to notes.
TEST(Plugin, PlayMessagePlaysTheKickOfTheSettings) {
  const std::int32_t rate = 48000;
  const KickState sub = ReadPresetFile(Fixture("fixture-sub"));
  const std::vector<float> kick = Kick(sub, rate);
  Lv2Host host(rate);
  host.SetControls(sub.controls);
  host.LoadPresetFile(0, Fixture("fixture-sub"));
  host.SetPort("velocity", 1);
  host.SetPort("key_tracking", 1);
  host.NoteOn(1, 36, 10);
  const std::int64_t at = 2 * std::int64_t(kick.size()) + 37;
  host.Play(at);
  const std::vector<float> out = host.Run(at + std::int64_t(kick.size()), 64);
  ASSERT_EQ(out[std::size_t(at - 1)], 0.0f);  // the note's kick is over
  EXPECT_FALSE(SameBits({out.begin() + 1, out.begin() + 1 + std::ptrdiff_t(kick.size())}, kick));
  EXPECT_TRUE(SameBits({out.begin() + at, out.end()}, kick));
}

// --- parameters ----------------------------------------------------------------

// Nodes set by patch:Set play as the core renders them, at any rate; they
// come from no preset file.
TEST(PluginParams, SetNodesPlayAsTheCoreRendersThem) {
  const KickState sub = ReadPresetFile(Fixture("fixture-sub"));
  for (std::int32_t rate : {44100, 48000, 96000}) {
    SCOPED_TRACE(rate);
    const std::vector<float> kick = Kick({sub.controls, ValidNodes(kSomeNodes)}, rate);
    Lv2Host host(rate);
    host.SetControls(sub.controls);
    host.LoadPresetFile(0, Fixture("fixture punch"));
    host.SetNodes(10, kSomeNodes);
    host.NoteOn(11);
    const std::int64_t frames = std::int64_t(kick.size()) + 11;
    EXPECT_TRUE(SameBits(host.Run(frames, 64), Placed(frames, {{11, kick}})));
    EXPECT_EQ(ParamsReported(host).back(), (Params{ValidNodes(kSomeNodes), ""}));
    const Lv2Host::StateValues saved = host.SaveValues();
    EXPECT_FALSE(saved.contains(Uri(kPresetFileUri)));
    EXPECT_EQ(saved.at(Uri(kNodesUri)).bytes,
              BodyOf(IntVectorOf({0, 0, 100, 30, 200, 90, 372, 0, 372, 184})));
  }
}

// patch:Get with no property or of the nodes or the preset file answers at
// its frame with the report, the control values in it; of anything else,
// with nothing.
TEST(PluginParams, GetAnswersWithTheReport) {
  const struct {
    std::string_view property;
    bool answers;
  } cases[] = {{"", true},
               {kNodesUri, true},
               {kPresetFileUri, true},
               {kPlayUri, false},
               {LV2_PATCH__value, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.property);
    Lv2Host host(44100);
    host.SetNodes(0, kSomeNodes);
    host.Run(128, 64);  // the set, then its report
    const std::size_t before = host.Reports().size();
    host.Ask(128 + 7, c.property);
    host.Run(64, 64);
    EXPECT_EQ(
        ParamsReported(host, before),
        (c.answers ? std::vector<Params>{{ValidNodes(kSomeNodes), ""}} : std::vector<Params>{}));
    if (c.answers) {
      EXPECT_EQ(host.Reports().back().frame, 128 + 7);
      EXPECT_TRUE(host.Reports().back().controls);
    }
  }
}

// Every change of the nodes or the preset file reports them, as patch:Get
// then answers. A restore (a host's preset or session) also sets the
// control ports: its report carries their values, a change of the nodes'
// does not.
TEST(PluginParams, EveryChangeReportsTheKick) {
  const std::string punchFile = Fixture("fixture punch");
  const std::vector<Envelope::Pixel> punch = ReadPresetFile(punchFile).nodes;
  const std::vector<Envelope::Pixel> sub = ReadPresetFile(Fixture("fixture-sub")).nodes;
  Lv2Host::StateValues saved;
  {
    Lv2Host host(44100);
    host.LoadPresetFile(0, punchFile);
    host.Run(64, 64);
    saved = host.SaveValues();
  }
  const std::vector<std::int32_t> many(40, 50);
  const struct {
    const char* what;
    std::function<void(Lv2Host&)> change;
    Params reported;
    bool controls;
  } cases[] = {
      {"a preset file",
       [&](Lv2Host& h) { h.LoadPresetFile(0, punchFile); },
       {punch, punchFile},
       false},
      {"nodes", [](Lv2Host& h) { h.SetNodes(0, kSomeNodes); }, {ValidNodes(kSomeNodes), ""}, false},
      {"nodes after a preset file",
       [&](Lv2Host& h) {
         h.LoadPresetFile(0, punchFile);
         h.SetNodes(0, kSomeNodes);
       },
       {ValidNodes(kSomeNodes), ""},
       false},
      {"a preset file that cannot be read",
       [&](Lv2Host& h) { h.LoadPresetFile(0, Fixture("no such preset")); },
       {InitKick().nodes, ""},
       false},
      {"a saved state", [&](Lv2Host& h) { h.RestoreValues(saved); }, {punch, punchFile}, true},
      {"a state of many nodes",
       [&](Lv2Host& h) {
         h.RestoreValues({{Uri(kNodesUri), {Uri(LV2_ATOM__Vector), 0, BodyOf(IntVectorOf(many))}}});
       },
       {ValidNodes(many), ""},
       true},
      {"a state of none of the plugin's values",
       [&](Lv2Host& h) { h.RestoreValues({}); },
       {InitKick().nodes, ""},
       true},
      {"a preset",
       [](Lv2Host& h) {
         LilvState* preset = PluginPreset(PresetUri("fixture-sub"));
         h.Apply(preset);
         lilv_state_free(preset);
       },
       {sub, ""},
       true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Lv2Host host(44100);
    c.change(host);
    host.Run(128, 64);
    const std::vector<Params> reported = ParamsReported(host);
    ASSERT_EQ(reported.size(), 1u);
    EXPECT_EQ(reported.back(), c.reported);
    EXPECT_EQ(host.Reports().front().controls.has_value(), c.controls);
    const std::size_t before = host.Reports().size();
    host.Ask(128);
    host.Run(64, 64);
    EXPECT_EQ(ParamsReported(host, before), std::vector<Params>{c.reported});
  }
}

// The control values of a report are what the plugin plays: each slider's
// value at its nearest position, each switch on (1) or off (0), however the
// host set the ports: by its preset, its session, or port values of its own
// off the ranges.
TEST(PluginParams, AReportCarriesTheControlsInEffect) {
  const KickState sub = ReadPresetFile(Fixture("fixture-sub"));
  const KickState punch = ReadPresetFile(Fixture("fixture punch"));
  // The ports' values, from kFirstSliderPort on, for these controls and the
  // note switches (free-wheeling on, as in the host's worker here).
  auto values = [](const ControlState& c, bool velocity, bool keyTracking) {
    std::vector<float> v(kControlPortCount);
    for (const ControlRow& row : kControls)
      v[PortOf(row.id) - kFirstSliderPort] = float(PortValue(row, c[row.id]));
    for (const SwitchPort& port : kSwitchPorts) {
      const bool on = port.id == Toggle::Velocity      ? velocity
                      : port.id == Toggle::KeyTracking ? keyTracking
                                                       : KickSwitch(c, port.id).value_or(true);
      v[PortOf(port.id) - kFirstSliderPort] = on ? 1.0f : 0.0f;
    }
    return v;
  };
  LilvState* session = nullptr;
  {
    Lv2Host host(44100);
    host.SetControls(punch.controls);
    host.SetPort("key_tracking", 1);
    session = host.Save();
  }
  ControlState ends = InitControls();
  for (const ControlRow& row : kControls) ends[row.id] = row.max;
  const struct {
    const char* what;
    std::function<void(Lv2Host&)> set;
    std::vector<float> reported;
  } cases[] = {
      {"a preset",
       [](Lv2Host& h) {
         h.SetPort("velocity", 1);
         LilvState* preset = PluginPreset(PresetUri("fixture-sub"));
         h.Apply(preset);
         lilv_state_free(preset);
       },
       values(sub.controls, true, false)},
      {"a session", [&](Lv2Host& h) { h.Apply(session); }, values(punch.controls, false, true)},
      {"values off the ranges",
       [&](Lv2Host& h) {
         for (const ControlRow& row : kControls) h.SetPort(std::string(row.portSymbol), 1e9f);
         for (const SwitchPort& port : kSwitchPorts) h.SetPort(std::string(port.symbol), -1e9f);
         h.SetPort("freewheel", 1);
         h.Ask(0);
       },
       values(ends, false, false)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Lv2Host host(44100);
    c.set(host);
    host.Run(64, 64);
    ASSERT_EQ(host.Reports().size(), 1u);
    EXPECT_EQ(host.Reports()[0].controls, c.reported);
  }
  lilv_state_free(session);
}

// With no room on the notify port for the whole report, none of it goes
// out: it waits for the next block.
TEST(PluginParams, ReportsWaitForRoomOnTheNotifyPort) {
  // The sequence's head, then the patch:Put: frame, object, its body's
  // property and object, the nodes' property and vector (Init's two nodes),
  // the control values' property and vector (68 bytes, padded).
  const std::uint32_t both = 16 + (8 + 16 + 16 + 8) + (16 + 8 + 16) + (16 + 8 + 72);
  for (std::uint32_t room : {both - 1, both - 96, 16u}) {
    SCOPED_TRACE(room);
    Lv2Host host(44100);
    host.SetNotifyCapacity(room);
    host.Ask(5);
    host.Run(64, 64);
    EXPECT_TRUE(host.Reports().empty());
    EXPECT_EQ(host.Malformed(), 0);
    host.SetNotifyCapacity(both);
    host.Run(64, 64);
    ASSERT_EQ(ParamsReported(host), (std::vector<Params>{{InitKick().nodes, ""}}));
    EXPECT_EQ(host.Reports().back().frame, 64);
  }
}

// A change of the nodes that the worker's queue refuses waits for the next
// block; a newer one takes its place.
TEST(PluginParams, ANewerChangeOfTheNodesReplacesOneNotSent) {
  const std::int32_t rate = 44100;
  const std::vector<float> kick = Kick({InitControls(), ValidNodes(kSomeNodes)}, rate);
  Lv2Host host(rate);
  host.Run(64, 64);
  host.RefuseSchedules(1);
  host.LoadPresetFile(64, Fixture("fixture punch"));
  host.SetNodes(64, kSomeNodes);
  host.NoteOn(65);
  const std::int64_t frames = std::int64_t(kick.size()) + 1;
  EXPECT_TRUE(SameBits(host.Run(frames, 64), Placed(frames, {{1, kick}})));
  EXPECT_EQ(ParamsReported(host), (std::vector<Params>{{ValidNodes(kSomeNodes), ""}}));
}

// --- presets and state -------------------------------------------------------

TEST(PluginPresets, UrisAreTheNamesInLettersDigitsAndDashes) {
  const struct {
    const char* name;
    const char* slug;
  } cases[] = {
      {"808 Boom F2", "808-boom-f2"},
      {"Lo-Fi Filtered", "lo-fi-filtered"},
      {"fixture punch", "fixture-punch"},
      {"  Sweep B -- Zap!  ", "sweep-b-zap"},
      {"kick_v2.1 (final)", "kick-v2-1-final"},
      {"100%20Boom", "100-20boom"},
      {"Caf\xC3\xA9 Noir", "caf-noir"},  // bytes beyond ASCII separate too
      {"TECHNO", "techno"},
      {"--- ...", ""},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(PresetSlug(c.name), c.slug) << c.name;
  EXPECT_EQ(PresetUri("808 Boom F2"), "urn:thudly:kick:preset:808-boom-f2");
}

// The Turtle generator refuses such names: a preset would hide another, or
// have no URI of its own.
TEST(PluginPresets, NamesThatShareAUriAreFound) {
  const struct {
    std::vector<std::string> names;
    const char* clash;
  } cases[] = {
      {{"Techno Punch", "Techno Rumble", "Punch 2", "2 Punch"}, ""},
      {{"Techno Punch", "Deep Sub", "techno-punch"},
       "\"Techno Punch\" and \"techno-punch\" make one URI, "
       "urn:thudly:kick:preset:techno-punch"},
      {{"A  b", "a_B"}, "\"A  b\" and \"a_B\" make one URI, urn:thudly:kick:preset:a-b"},
      {{"Kick", "Kick"}, "\"Kick\" and \"Kick\" make one URI, urn:thudly:kick:preset:kick"},
      {{"Kick", "!!!"}, "\"!!!\" has no letter or digit for its URI"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(PresetUriClash(c.names), c.clash) << ::testing::PrintToString(c.names);
}

// Every preset of the bundles as a host lists it: its URI is plain, its
// label the name of its file, and it plays that file's kick.
TEST(PluginPresets, EveryPresetPlaysItsFile) {
  std::map<std::string, std::string> files;  // by name
  for (const std::string& file : PresetFiles()) files[PresetNameOf(file)] = file;
  ASSERT_FALSE(files.empty());
  const std::vector<std::string> uris = Lv2World::Get().PresetUris();
  EXPECT_EQ(uris.size(), files.size());
  std::set<std::string> labels;
  for (const std::string& uri : uris) {
    SCOPED_TRACE(uri);
    EXPECT_TRUE(PlainPresetUri(uri));
    LilvState* preset = PluginPreset(uri);
    ASSERT_NE(preset, nullptr);
    ASSERT_NE(lilv_state_get_label(preset), nullptr);
    const std::string label = lilv_state_get_label(preset);
    ASSERT_TRUE(files.contains(label)) << label;
    labels.insert(label);
    const std::string& file = files.at(label);
    for (std::int32_t rate : {44100, 48000}) {
      Lv2Host host(rate);
      host.Apply(preset);
      host.NoteOn(0);
      const std::vector<float> kick = Kick(ReadPresetFile(file), rate);
      EXPECT_TRUE(SameBits(host.Run(std::int64_t(kick.size()), 4096), kick));
    }
    lilv_state_free(preset);
  }
  EXPECT_EQ(labels.size(), files.size());
}

// A state an earlier version saved (its keys are the plugin's for good):
// its controls and envelope play as saved.
TEST(PluginState, AStateAnEarlierVersionSavedRestores) {
  const std::int32_t rate = 48000;
  Lv2World& w = Lv2World::Get();
  LilvState* saved = lilv_state_new_from_file(w.world(), w.map(), nullptr, THUDLY_SAVED_STATE);
  ASSERT_NE(saved, nullptr);
  Lv2Host host(rate);
  host.Apply(saved);
  lilv_state_free(saved);
  host.NoteOn(0);
  const KickState kick{ReadPresetFile(Fixture("fixture-sub")).controls,
                       {{0, 0}, {40, 120}, {150, 60}, {372, 184}}};
  const std::vector<float> want = Kick(kick, rate);
  EXPECT_TRUE(SameBits(host.Run(std::int64_t(want.size()), 64), want));
  EXPECT_EQ(ParamsReported(host), (std::vector<Params>{{kick.nodes, ""}}));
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

// A host with a session folder stores the preset file's path relative to
// it. One that keeps the plugin's values itself hands restore() the path as
// stored: the plugin has the host make it absolute again through mapPath,
// and answers patch:Get with that.
class PluginStateInAFolder : public Scratch {};

TEST_F(PluginStateInAFolder, RestoredPathIsMadeAbsoluteByTheHost) {
  const std::int32_t rate = 48000;
  const std::string path = Fixture("fixture punch");
  const std::string session = (dir_ / "session").string();
  Lv2Host::StateValues values;
  {
    Lv2Host host(rate);
    host.LoadPresetFile(0, path);
    host.Run(64, 64);
    values = host.SaveValues(session);
  }
  const Lv2Host::StateValue& file = values.at(Uri(kPresetFileUri));
  EXPECT_NE(file.flags & LV2_STATE_IS_PORTABLE, 0u);
  const std::string stored(file.bytes.begin(), file.bytes.end());
  ASSERT_EQ(stored, fs::path(path).lexically_relative(session).string() + '\0');

  Lv2Host host(rate);
  host.RestoreValues(values, session);
  host.AskPresetFile(0);
  host.Run(64, 64);
  // The restore's own report, then the answer.
  EXPECT_EQ(host.ReportedPaths(), (std::vector<std::string>{path, path}));
}

// lilv, saving into a folder as jalv does, links the file there and stores
// the link's name; loading the folder, it gives restore() the link's path.
TEST_F(PluginStateInAFolder, LilvSessionFolderGivesAnAbsolutePath) {
  const std::int32_t rate = 48000;
  Lv2World& w = Lv2World::Get();
  const std::string path = Fixture("fixture punch");
  const std::string session = (dir_ / "session").string();
  {
    Lv2Host host(rate);
    host.LoadPresetFile(0, path);
    host.Run(64, 64);
    LilvState* saved = host.Save(session);
    ASSERT_NE(saved, nullptr);
    EXPECT_EQ(lilv_state_save(w.world(), w.map(), w.unmap(), saved, nullptr, session.c_str(),
                              "state.ttl"),
              0);
    lilv_state_free(saved);
  }
  std::ifstream file(session + "/state.ttl");
  const std::string text{std::istreambuf_iterator<char>(file), {}};
  ASSERT_EQ(text.find(THUDLY_FIXTURE_PRESETS), std::string::npos) << text;  // stored relative

  LilvState* restored =
      lilv_state_new_from_file(w.world(), w.map(), nullptr, (session + "/state.ttl").c_str());
  ASSERT_NE(restored, nullptr);
  Lv2Host host(rate);
  host.Apply(restored);
  lilv_state_free(restored);
  host.AskPresetFile(0);
  host.NoteOn(0);
  const std::vector<float> kick = Kick({InitControls(), ReadPresetFile(path).nodes}, rate);
  EXPECT_TRUE(SameBits(host.Run(std::int64_t(kick.size()), 64), kick));
  // The restore's own report, then the answer.
  ASSERT_EQ(host.ReportedPaths().size(), 2u);
  for (const fs::path reported : host.ReportedPaths()) {
    EXPECT_TRUE(reported.is_absolute()) << reported;
    std::error_code error;
    EXPECT_TRUE(fs::equivalent(reported, path, error)) << reported;
  }
}

// A preset holds nodes and no file: the file loaded before is no longer shown.
TEST(PluginState, APresetLeavesNoPresetFile) {
  const std::int32_t rate = 48000;
  Lv2Host host(rate);
  host.LoadPresetFile(0, Fixture("fixture punch"));
  host.Run(128, 64);
  ASSERT_EQ(host.ReportedPaths(), std::vector<std::string>{Fixture("fixture punch")});
  LilvState* preset = PluginPreset(PresetUri("fixture-sub"));
  ASSERT_NE(preset, nullptr);
  host.Apply(preset);
  lilv_state_free(preset);
  host.AskPresetFile(128);
  host.NoteOn(129);
  const std::vector<float> kick = Kick(ReadPresetFile(Fixture("fixture-sub")), rate);
  EXPECT_TRUE(SameBits(host.Run(std::int64_t(kick.size()) + 1, 64),
                       Placed(std::int64_t(kick.size()) + 1, {{1, kick}})));
  EXPECT_EQ(host.ReportedPaths().back(), "");
  EXPECT_FALSE(host.SaveValues().contains(Uri(kPresetFileUri)));
}

// Without mapPath the path is this machine's: stored as it is, not portable,
// and restored as it was.
TEST(PluginState, WithoutMapPathThePathIsKeptAsItIs) {
  const std::int32_t rate = 48000;
  const std::string path = Fixture("fixture punch");
  Lv2Host::StateValues values;
  {
    Lv2Host host(rate);
    host.LoadPresetFile(0, path);
    host.Run(64, 64);
    values = host.SaveValues();
  }
  ASSERT_TRUE(values.contains(Uri(kPresetFileUri)));
  const Lv2Host::StateValue& file = values.at(Uri(kPresetFileUri));
  EXPECT_EQ(file.type, Uri(LV2_ATOM__Path));
  EXPECT_EQ(file.flags & LV2_STATE_IS_PORTABLE, 0u);
  EXPECT_EQ(std::string(file.bytes.begin(), file.bytes.end()), path + '\0');
  EXPECT_NE(values.at(Uri(kNodesUri)).flags & LV2_STATE_IS_PORTABLE, 0u);

  Lv2Host host(rate);
  host.RestoreValues(values);
  host.AskPresetFile(0);
  host.NoteOn(0);
  const std::vector<float> kick = Kick({InitControls(), ReadPresetFile(path).nodes}, rate);
  EXPECT_TRUE(SameBits(host.Run(std::int64_t(kick.size()), 64), kick));
  EXPECT_EQ(host.ReportedPaths().back(), path);
}

// --- hostile inputs ------------------------------------------------------------

// A file that cannot be read, or is no preset, leaves the nodes as they were
// and says why; a preset gives its nodes, however broken they are.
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
      {"garbage", Write("garbage.tdy", garbage), false},
      {"empty", Write("empty.tdy", ""), false},
      {"nodes only", Write("nodes.tdy", "[Settings]\nNodeCount=99\n[Node 1]\npx=-7\npy=9999\n"),
       true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Lv2Host host(rate);
    host.SetControls(punch.controls);
    host.LoadPresetFile(0, Fixture("fixture punch"));
    host.Run(128, 64);
    const std::size_t reports = host.ReportedPaths().size();
    host.LoadPresetFile(128 + 5, c.path);
    host.NoteOn(128 + 9);
    const KickState want{punch.controls, c.readable ? ReadPresetFile(c.path).nodes : punch.nodes};
    const std::vector<float> kick = Kick(want, rate);
    EXPECT_TRUE(SameBits(host.Run(std::int64_t(kick.size()) + 9, 64),
                         Placed(std::int64_t(kick.size()) + 9, {{9, kick}})));
    // A report after the hostile one: the host shows what is in effect.
    ASSERT_GT(host.ReportedPaths().size(), reports);
    EXPECT_EQ(host.ReportedPaths().back(), c.readable ? c.path : Fixture("fixture punch"));
    EXPECT_EQ(host.Log().find(c.path) != std::string::npos, !c.readable) << host.Log();
  }
}

// Only a note-on of three bytes with a velocity starts the kick.
TEST(Plugin, HostileMidi) {
  const std::int32_t rate = 44100;
  KickState shortest = InitKick();
  shortest.controls[Control::SweepTime] = RowOf(Control::SweepTime).min;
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
      for (const ControlRow& row : kControls) want[row.id] = value > 0 ? row.max : row.min;
      for (const SwitchPort& port : kSwitchPorts) SetKickSwitch(want, port.id, value > 0);
    }
    Lv2Host host(rate);
    for (const ControlRow& row : kControls) host.SetPort(std::string(row.portSymbol), value);
    for (const SwitchPort& port : kSwitchPorts) host.SetPort(std::string(port.symbol), value);
    // Note 100 has no key-tracked kick, velocity 127 a gain of 1.
    host.NoteOn(0, 100, 127);
    const std::vector<float> kick = Kick({want, InitKick().nodes}, rate);
    EXPECT_TRUE(SameBits(host.Run(std::int64_t(kick.size()), 4096), kick));
  }
}

// Patch messages that are not a patch:Set of the preset file with a path
// load nothing and report nothing, though each names a real preset file.
TEST(Plugin, HostilePatchMessages) {
  const std::int32_t rate = 44100;
  const std::string path = Fixture("fixture punch");
  auto object = [](LV2_Atom_Forge& f, const char* type, auto body) {
    LV2_Atom_Forge_Frame frame;
    lv2_atom_forge_object(&f, &frame, 0, Uri(type));
    body(f);
    lv2_atom_forge_pop(&f, &frame);
  };
  auto property = [](LV2_Atom_Forge& f) {
    lv2_atom_forge_key(&f, Uri(LV2_PATCH__property));
    lv2_atom_forge_urid(&f, Uri(kPresetFileUri));
  };
  auto value = [](LV2_Atom_Forge& f) { lv2_atom_forge_key(&f, Uri(LV2_PATCH__value)); };
  auto pathValue = [&](const std::string& p) {
    return [&, p](LV2_Atom_Forge& f) {
      property(f);
      value(f);
      lv2_atom_forge_path(&f, p.c_str(), std::uint32_t(p.size()));
    };
  };
  const struct {
    const char* what;
    Bytes atom;
    bool loads;
  } cases[] = {
      {"a patch:Set of the file",
       Forged([&](auto& f) { object(f, LV2_PATCH__Set, pathValue(path)); }), true},
      {"a String, not a Path", Forged([&](auto& f) {
         object(f, LV2_PATCH__Set, [&](auto& g) {
           property(g);
           value(g);
           lv2_atom_forge_string(&g, path.c_str(), std::uint32_t(path.size()));
         });
       }),
       false},
      {"an empty path", Forged([&](auto& f) { object(f, LV2_PATCH__Set, pathValue("")); }), false},
      {"a path without its null", Forged([&](auto& f) {
         object(f, LV2_PATCH__Set, [&](auto& g) {
           property(g);
           value(g);
           lv2_atom_forge_atom(&g, std::uint32_t(path.size()), Uri(LV2_ATOM__Path));
           lv2_atom_forge_raw(&g, path.data(), std::uint32_t(path.size()));
           lv2_atom_forge_pad(&g, std::uint32_t(path.size()));
         });
       }),
       false},
      {"a path past the limit", Forged([&](auto& f) {
         std::string p = std::string(THUDLY_FIXTURE_PRESETS) + "/";
         while (p.size() <= kMaxPath) p += "./";
         object(f, LV2_PATCH__Set, pathValue(p + "fixture punch.tdy"));
       }),
       false},
      {"the property as an Int", Forged([&](auto& f) {
         object(f, LV2_PATCH__Set, [&](auto& g) {
           lv2_atom_forge_key(&g, Uri(LV2_PATCH__property));
           lv2_atom_forge_int(&g, std::int32_t(Uri(kPresetFileUri)));
           value(g);
           lv2_atom_forge_path(&g, path.c_str(), std::uint32_t(path.size()));
         });
       }),
       false},
      {"another property", Forged([&](auto& f) {
         object(f, LV2_PATCH__Set, [&](auto& g) {
           lv2_atom_forge_key(&g, Uri(LV2_PATCH__property));
           lv2_atom_forge_urid(&g, Uri(kNodesUri));
           value(g);
           lv2_atom_forge_path(&g, path.c_str(), std::uint32_t(path.size()));
         });
       }),
       false},
      {"no value", Forged([&](auto& f) { object(f, LV2_PATCH__Set, property); }), false},
      {"a patch:Put", Forged([&](auto& f) { object(f, LV2_PATCH__Put, pathValue(path)); }), false},
      {"a patch:Patch", Forged([&](auto& f) { object(f, LV2_PATCH__Patch, pathValue(path)); }),
       false},
  };
  const KickState punch = ReadPresetFile(path);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Lv2Host host(rate);
    host.Atom(0, c.atom);
    host.NoteOn(1);
    const std::vector<float> kick =
        Kick({InitControls(), c.loads ? punch.nodes : InitKick().nodes}, rate);
    const auto frames = std::int64_t(kick.size()) + 1;
    EXPECT_TRUE(SameBits(host.Run(frames, 64), Placed(frames, {{1, kick}})));
    EXPECT_EQ(host.ReportedPaths(),
              c.loads ? std::vector<std::string>{path} : std::vector<std::string>{});
  }
}

// Node values of any shape, restored or set, give what the node list's
// rules make of their whole pairs, or leave the nodes as they were, with a
// report of the nodes in effect or none; nothing is read past the value. A
// set's message may lie about its size too.
TEST(PluginParams, HostileNodeValues) {
  const std::int32_t rate = 44100;
  const KickState punch = ReadPresetFile(Fixture("fixture punch"));
  const LV2_URID atomInt = Uri(LV2_ATOM__Int), atomVector = Uri(LV2_ATOM__Vector);
  auto ints = [](const std::vector<std::int32_t>& xy, std::size_t extra = 0) {
    Bytes bytes(xy.size() * sizeof xy[0] + extra, 0x7F);
    if (!xy.empty()) std::memcpy(bytes.data(), xy.data(), xy.size() * sizeof xy[0]);
    return bytes;
  };
  std::vector<std::int32_t> million(1'000'000);
  for (std::size_t i = 0; i < million.size(); ++i) million[i] = std::int32_t(i * 37 % 300);
  const std::vector<std::int32_t> hundred(million.begin(), million.begin() + 100);
  const std::vector<std::int32_t> extremes = {INT_MIN, INT_MAX, INT_MAX, INT_MIN,
                                              0,       INT_MIN, INT_MAX, INT_MAX};
  const std::vector<std::int32_t> three = {0, 10, 50, 60, 300, 5};
  const Bytes threeNodes = IntVectorOf(three);
  enum class Lie { None, Value, Object };  // which size claims more than the message holds
  const struct {
    const char* what;
    Bytes value;                                     // the atom
    std::optional<std::vector<std::int32_t>> nodes;  // none: the nodes stay
    Lie lie = Lie::None;
  } cases[] = {
      {"no nodes", IntVectorOf({}), std::vector<std::int32_t>{}},
      {"one node", IntVectorOf({5, 5}), std::vector<std::int32_t>{5, 5}},
      {"an odd count", IntVectorOf({0, 10, 50, 60, 300}), std::vector<std::int32_t>{0, 10, 50, 60}},
      {"trailing bytes", VectorOf(atomInt, 4, ints(three, 7)), three},
      {"extreme coordinates", IntVectorOf(extremes), extremes},
      {"a hundred nodes", IntVectorOf(hundred), hundred},
      {"a million entries", IntVectorOf(million), million},
      {"float children", VectorOf(Uri(LV2_ATOM__Float), 4, ints(three)), std::nullopt},
      {"8-byte children", VectorOf(atomInt, 8, ints(three)), std::nullopt},
      {"shorter than its head", AtomOf(atomVector, {1, 2, 3}), std::nullopt},
      {"not a vector", AtomOf(Uri(LV2_ATOM__String), BodyOf(threeNodes)), std::nullopt},
      {"a value longer than the message", AtomOf(atomVector, BodyOf(threeNodes), 1 << 30),
       std::nullopt, Lie::Value},
      {"a value just past the message",
       AtomOf(atomVector, BodyOf(threeNodes), std::uint32_t(threeNodes.size())), std::nullopt,
       Lie::Value},
      {"a message longer than the sequence", threeNodes, std::nullopt, Lie::Object},
  };
  for (const bool set : {false, true}) {
    for (const auto& c : cases) {
      if (!set && c.lie != Lie::None) continue;  // a state value's size is the host's
      SCOPED_TRACE(std::string(set ? "set: " : "restored: ") + c.what);
      Lv2Host host(rate);
      host.LoadPresetFile(0, Fixture("fixture punch"));
      host.Run(128, 64);
      const std::size_t before = host.Reports().size();
      if (set) {
        // The last event of its block, for a message that claims more.
        Bytes message = PatchSetOf(kNodesUri, c.value);
        if (c.lie == Lie::Object) reinterpret_cast<LV2_Atom*>(message.data())->size += 64;
        host.Atom(128 + 5, message);
      } else {
        LV2_Atom head;
        std::memcpy(&head, c.value.data(), sizeof head);
        host.RestoreValues({{Uri(kNodesUri), {head.type, LV2_STATE_IS_POD, BodyOf(c.value)}}});
      }
      host.Run(64, 64);
      host.NoteOn(192);
      const std::vector<Envelope::Pixel> want = c.nodes ? ValidNodes(*c.nodes) : punch.nodes;
      const std::vector<float> kick = Kick({InitControls(), want}, rate);
      EXPECT_TRUE(SameBits(host.Run(std::int64_t(kick.size()), 64), kick));
      // A restore reports what is in effect however little it restored; a
      // set that changes nothing, nothing.
      const std::vector<Params> reported =
          c.nodes ? std::vector<Params>{{want, ""}}
          : set   ? std::vector<Params>{}
                  : std::vector<Params>{{punch.nodes, Fixture("fixture punch")}};
      EXPECT_EQ(ParamsReported(host, before), reported);
    }
  }
}

}  // namespace
}  // namespace thudly::lv2
