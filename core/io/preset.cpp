#include "core/io/preset.h"

#include <algorithm>

#include "core/io/atomic_file.h"
#include "core/version.h"

namespace thudly {

namespace {

constexpr std::string_view kHeaderSection = "Thudly";
constexpr std::string_view kSettings = "Settings";
// The keys of "Settings" besides the sliders' own.
constexpr std::string_view kSweepTypeKey = "Sweeptype";
constexpr std::string_view kFilterKey = "Filter";
constexpr std::string_view kNodeCountKey = "NodeCount";

// A preset lists the controls in the table's order, with "Sweeptype"
// between the body's and the filter's.
constexpr Control kFirstFilterControl = Control::Cutoff;

std::string NodeSection(int i) { return "Node " + std::to_string(i); }

}  // namespace

KickState PresetFromIni(const IniFile& ini) {
  KickState s;
  for (const ControlRow& control : kControls) {
    s.controls[control.id] = ClampPosition(
        control.id, ini.ReadInteger(kSettings, control.presetKey, control.presetFallback));
  }
  // Only "A" exactly, case included, selects type A; a missing key reads "A".
  s.controls.sweepType =
      ini.ReadString(kSettings, kSweepTypeKey, "A") == "A" ? SweepType::A : SweepType::B;
  s.controls.filterOn = ini.ReadInteger(kSettings, kFilterKey, 0) == 1;
  s.controls.bypassEnvelope = false;

  // A count below 2 (also a negative or missing one) gives the two default
  // end nodes; SetNodes brings the rest within the list's invariants.
  const int count = std::clamp(ini.ReadInteger(kSettings, kNodeCountKey, 0), 0, kMaxNodes);
  std::vector<Envelope::Pixel> pixels;
  for (int i = 0; i < count; ++i) {
    const std::string section = NodeSection(i);
    // An inner node on column 0 would lie under the first node, out of the
    // editor's reach; SetNodes puts the first node back on column 0.
    pixels.push_back(
        {std::max(ini.ReadInteger(section, "px", 0), 1), ini.ReadInteger(section, "py", 0)});
  }
  Envelope grid;
  grid.SetNodes(pixels);
  s.nodes = NodePixels(grid);
  return s;
}

void WritePresetEntries(IniFile& ini, const KickState& preset) {
  const ControlState& c = preset.controls;
  ini.WriteString(kHeaderSection, "Version", kVersion);
  for (const ControlRow& control : kControls) {
    if (control.id == kFirstFilterControl)
      ini.WriteString(kSettings, kSweepTypeKey, c.sweepType == SweepType::A ? "A" : "B");
    ini.WriteInteger(kSettings, control.presetKey, c[control.id]);
  }
  ini.WriteBool(kSettings, kFilterKey, c.filterOn);
  ini.WriteInteger(kSettings, kNodeCountKey, std::int32_t(preset.nodes.size()));
  for (std::size_t i = 0; i < preset.nodes.size(); ++i) {
    const std::string section = NodeSection(int(i));
    ini.WriteInteger(section, "px", preset.nodes[i].x);
    ini.WriteInteger(section, "py", preset.nodes[i].y);
  }
}

bool HoldsPresetEntries(const IniFile& ini) {
  const auto holds = [&ini](std::string_view key) {
    return ini.ReadValue(kSettings, key).has_value();
  };
  return std::any_of(kControls.begin(), kControls.end(),
                     [&](const ControlRow& control) { return holds(control.presetKey); }) ||
         holds(kSweepTypeKey) || holds(kFilterKey) || holds(kNodeCountKey);
}

KickState ReadPresetFile(const std::string& path) {
  const IniFile ini = ReadIniFile(path);
  if (!HoldsPresetEntries(ini)) throw FileError(path, "not a Thudly preset");
  return PresetFromIni(ini);
}

void WritePresetFile(const std::string& path, const KickState& preset) {
  UpdateIniFile(path, [&](IniFile& ini) { WritePresetEntries(ini, preset); });
}

void WriteKeptKick(const std::string& path, const KeptKick& kept) {
  IniFile ini;
  WritePresetEntries(ini, kept.kick);
  ini.WriteBool(kSettings, "BypassEnvelope", kept.kick.controls.bypassEnvelope);
  ini.WriteString(kSettings, "PresetName", kept.presetName);
  ini.WriteBool(kSettings, "PresetModified", kept.modified);
  WriteFileAtomically(path, ini.Text());
}

std::optional<KeptKick> ReadKeptKick(const std::string& path) {
  try {
    const IniFile ini = ReadIniFile(path);
    if (!ini.ReadValue(kSettings, "NodeCount")) return std::nullopt;
    KeptKick kept;
    kept.kick = PresetFromIni(ini);
    kept.kick.controls.bypassEnvelope = ini.ReadBool(kSettings, "BypassEnvelope", false);
    if (const auto name = ini.ReadValue(kSettings, "PresetName")) {
      kept.presetName = *name;
      kept.modified = ini.ReadBool(kSettings, "PresetModified", true);
    }
    return kept;
  } catch (const FileError&) {
    return std::nullopt;
  }
}

std::string PresetNameOf(std::string_view path) {
  const std::size_t slash = path.rfind('/');
  std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
  const std::size_t dot = name.rfind('.');
  if (dot != std::string_view::npos) name = name.substr(0, dot);
  return std::string(name);
}

}  // namespace thudly
