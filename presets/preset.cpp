#include "presets/preset.h"

#include <algorithm>
#include <span>

namespace thudly {

namespace {

constexpr std::string_view kHeaderSection = "Thudly";
constexpr std::string_view kSettings = "Settings";

struct PositionKey {
  std::string_view key;
  Control control;
  std::int32_t fallback;  // when the entry is missing or malformed
};

// In the order a preset is written. Keys match in any case, so "Bodyfreq"
// as other tools spell it is the body frequency too. Its default, 20, lies
// below the slider and so reads as the lowest position, 20.00 Hz.
constexpr PositionKey kSweepKeys[] = {
    {"Startfreq", Control::fStart, 2000},
    {"BodyFreq", Control::fEnd, 20},
    {"Sweeptime", Control::Sweep, 25},
    {"Sweepspeed", Control::VSweep, 100},
    {"Bodytime", Control::End, 275},
    {"Distortion", Control::Dist, 0},
    {"Distortion hardness", Control::DistHardness, 1},
    {"Decay", Control::Decay, 10},
    {"Volume", Control::Volume, 0},
};
// After "Sweeptype".
constexpr PositionKey kFilterKeys[] = {
    {"Cutoff", Control::Cut, 1000},
    {"Reso", Control::Res, 0},
};

std::string NodeSection(int i) { return "Node " + std::to_string(i); }

// The default grid, as the window's editor has it.
Envelope DesignGrid() {
  Envelope grid;
  grid.ResetEnvelope(kEnvelopeEditorWidth, kEnvelopeEditorHeight);
  return grid;
}

}  // namespace

PresetState InitPreset() { return {InitControls(), NodePixels(DesignGrid())}; }

PresetState PresetFromIni(const IniFile& ini) {
  PresetState s;
  s.controls = InitControls();  // for the tempo; every preset field is set below
  const auto readPositions = [&](std::span<const PositionKey> keys) {
    for (const PositionKey& k : keys)
      s.controls[k.control] =
          ClampPosition(k.control, ini.ReadInteger(kSettings, k.key, k.fallback));
  };
  readPositions(kSweepKeys);
  readPositions(kFilterKeys);
  // Only "A" exactly, case included, selects type A; a missing key reads "A".
  s.controls.sweepType =
      ini.ReadString(kSettings, "Sweeptype", "A") == "A" ? SweepType::A : SweepType::B;
  s.controls.filterOn = ini.ReadInteger(kSettings, "Filter", 0) == 1;
  s.controls.bypassEnvelope = false;

  // A count below 2 (also a negative or missing one) gives the two default
  // end nodes; SetNodes brings the rest within the list's invariants.
  const int count = std::clamp(ini.ReadInteger(kSettings, "NodeCount", 0), 0, kMaxNodes);
  std::vector<Envelope::Pixel> pixels;
  for (int i = 0; i < count; ++i) {
    const std::string section = NodeSection(i);
    // An inner node on column 0 would lie under the first node, out of the
    // editor's reach; SetNodes puts the first node back on column 0.
    pixels.push_back(
        {std::max(ini.ReadInteger(section, "px", 0), 1), ini.ReadInteger(section, "py", 0)});
  }
  Envelope grid = DesignGrid();
  grid.SetNodes(pixels);
  s.nodes = NodePixels(grid);
  return s;
}

void WritePresetEntries(IniFile& ini, const PresetState& preset) {
  const ControlState& c = preset.controls;
  ini.WriteString(kHeaderSection, "Version", kPresetVersion);
  for (const PositionKey& k : kSweepKeys) ini.WriteInteger(kSettings, k.key, c[k.control]);
  ini.WriteString(kSettings, "Sweeptype", c.sweepType == SweepType::A ? "A" : "B");
  for (const PositionKey& k : kFilterKeys) ini.WriteInteger(kSettings, k.key, c[k.control]);
  ini.WriteBool(kSettings, "Filter", c.filterOn);
  ini.WriteInteger(kSettings, "NodeCount", std::int32_t(preset.nodes.size()));
  for (std::size_t i = 0; i < preset.nodes.size(); ++i) {
    const std::string section = NodeSection(int(i));
    ini.WriteInteger(section, "px", preset.nodes[i].x);
    ini.WriteInteger(section, "py", preset.nodes[i].y);
  }
}

PresetState ReadPresetFile(const std::string& path) { return PresetFromIni(ReadIniFile(path)); }

void WritePresetFile(const std::string& path, const PresetState& preset) {
  UpdateIniFile(path, [&](IniFile& ini) { WritePresetEntries(ini, preset); });
}

std::string PresetNameOf(std::string_view path) {
  const std::size_t slash = path.rfind('/');
  std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
  const std::size_t dot = name.rfind('.');
  if (dot != std::string_view::npos) name = name.substr(0, dot);
  return std::string(name);
}

std::vector<Envelope::Pixel> NodePixels(const Envelope& envelope) {
  std::vector<Envelope::Pixel> pixels;
  for (int i = 0; i < envelope.NodeCount(); ++i)
    pixels.push_back({envelope.Node(i).PixelX, envelope.Node(i).PixelY});
  return pixels;
}

void ApplyNodes(const PresetState& preset, Envelope& envelope) { envelope.SetNodes(preset.nodes); }

void RenderPreset(const PresetState& preset, Envelope& envelope, FilterState& filter,
                  KickRender& out) {
  ApplyNodes(preset, envelope);
  ControlState controls = preset.controls;
  controls.bypassEnvelope = false;  // a loaded preset always has the envelope in effect
  RenderKick(VoiceFor(controls), envelope, filter, out);
}

}  // namespace thudly
