/*
 * Converts a kick's state to INI entries and back, driven by the tables kControls and kSwitches,
 * so reading and writing go through the same rows. Preset files and kept kicks share PresetFromIni
 * and WritePresetEntries; a kept kick adds the switches with a kept key, the preset's name and its
 * modified mark. Reading checks that the text holds the expected entries before converting it,
 * because the conversion fills every gap with a fallback and would turn unrelated INI text into a
 * kick.
 */
#include "core/io/preset.h"

#include <algorithm>

#include "core/io/atomic_file.h"
#include "core/version.h"

namespace thudly {

namespace {

constexpr std::string_view kHeaderSection = "Thudly";
constexpr std::string_view kSettings = "Settings";
// The key of "Settings" besides the controls' own.
constexpr std::string_view kNodeCountKey = "NodeCount";

std::string NodeSection(int i) { return "Node " + std::to_string(i); }

// A missing entry reads as off in all three forms. They differ on odd values: a Choice is on for
// any text but the first choice, a Number only for 1, a Flag for any non-zero integer, so 2 is off
// as a Number and on as a Flag.
bool ReadSwitch(const IniFile& ini, const SwitchRow& row, std::string_view key) {
  switch (row.entry) {
    case SwitchEntry::Choice:
      return ini.ReadString(kSettings, key, row.choices[0]) != row.choices[0];
    case SwitchEntry::Number: return ini.ReadInteger(kSettings, key, 0) == 1;
    case SwitchEntry::Flag: return ini.ReadBool(kSettings, key, false);
  }
  return false;
}

// `on` indexes the choices, off being 0 and on 1. Number and Flag rows both store 1 or 0, which
// ReadSwitch takes back either way.
void WriteSwitch(IniFile& ini, const SwitchRow& row, std::string_view key, bool on) {
  if (row.entry == SwitchEntry::Choice)
    ini.WriteString(kSettings, key, row.choices[on]);
  else
    ini.WriteBool(kSettings, key, on);
}

// The switches' preset entries that go just before slider `before`'s, or
// with none, after all the sliders'.
void WritePresetSwitches(IniFile& ini, const ControlState& c, std::optional<Control> before) {
  for (const SwitchRow& row : kSwitches)
    if (!row.presetKey.empty() && row.presetBefore == before)
      WriteSwitch(ini, row, row.presetKey, row.isOn(c));
}

}  // namespace

KickState PresetFromIni(const IniFile& ini) {
  KickState s;
  for (const ControlRow& control : kControls) {
    s.controls[control.id] = ClampPosition(
        control.id, ini.ReadInteger(kSettings, control.presetKey, control.presetFallback));
  }
  // A switch without a preset key is turned off here; ReadKeptKick sets those with a kept key
  // afterwards.
  for (const SwitchRow& row : kSwitches)
    row.setOn(s.controls, !row.presetKey.empty() && ReadSwitch(ini, row, row.presetKey));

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

// New keys go after the last line of their section, so the order of these calls is the order of
// entries in a new file.
void WritePresetEntries(IniFile& ini, const KickState& preset) {
  const ControlState& c = preset.controls;
  ini.WriteString(kHeaderSection, "Version", kVersion);
  for (const ControlRow& control : kControls) {
    WritePresetSwitches(ini, c, control.id);
    ini.WriteInteger(kSettings, control.presetKey, c[control.id]);
  }
  WritePresetSwitches(ini, c, std::nullopt);
  // The count decides which node sections are read back: after saving 3 nodes over 5, "Node 3" and
  // "Node 4" remain but are ignored.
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
         std::any_of(kSwitches.begin(), kSwitches.end(),
                     [&](const SwitchRow& row) {
                       return !row.presetKey.empty() && holds(row.presetKey);
                     }) ||
         holds(kNodeCountKey);
}

KickState ReadPresetFile(const std::string& path) {
  const IniFile ini = ReadIniFile(path);
  if (!HoldsPresetEntries(ini)) throw FileError(path, "not a Thudly preset");
  return PresetFromIni(ini);
}

void WritePresetFile(const std::string& path, const KickState& preset) {
  UpdateIniFile(path, [&](IniFile& ini) { WritePresetEntries(ini, preset); });
}

// Starts from an empty IniFile, so unlike WritePresetFile it carries nothing over from the file it
// replaces.
void WriteKeptKick(const std::string& path, const KeptKick& kept) {
  IniFile ini;
  WritePresetEntries(ini, kept.kick);
  for (const SwitchRow& row : kSwitches)
    if (!row.keptKey.empty()) WriteSwitch(ini, row, row.keptKey, row.isOn(kept.kick.controls));
  ini.WriteString(kSettings, "PresetName", kept.presetName);
  ini.WriteBool(kSettings, "PresetModified", kept.modified);
  WriteFileAtomically(path, ini.Text());
}

std::optional<KeptKick> ReadKeptKick(const std::string& path) {
  try {
    const IniFile ini = ReadIniFile(path);
    // WritePresetEntries always writes the node count, so text without one was not kept whole.
    if (!ini.ReadValue(kSettings, kNodeCountKey)) return std::nullopt;
    KeptKick kept;
    kept.kick = PresetFromIni(ini);
    // Must follow PresetFromIni, which sets every switch itself.
    for (const SwitchRow& row : kSwitches)
      if (!row.keptKey.empty()) row.setOn(kept.kick.controls, ReadSwitch(ini, row, row.keptKey));
    if (const auto name = ini.ReadValue(kSettings, "PresetName")) {
      kept.presetName = *name;
      kept.modified = ini.ReadBool(kSettings, "PresetModified", true);
    }
    return kept;
  } catch (const FileError&) {
    return std::nullopt;
  }
}

// The folder is cut first, so a dot in its name does not count: "/kits/v1.2/Deep.Sub.tdy" gives
// "Deep.Sub".
std::string PresetNameOf(std::string_view path) {
  const std::size_t slash = path.rfind('/');
  std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
  const std::size_t dot = name.rfind('.');
  if (dot != std::string_view::npos) name = name.substr(0, dot);
  return std::string(name);
}

}  // namespace thudly
