// Preset files (.tdy): the position of every synthesis control and the
// envelope's nodes, as INI text.
//
// A preset stores control positions, not voice parameters: applying one sets
// the controls, and the voice follows from them (VoiceFor). A file that
// gives at least one of a preset's settings loads: a missing or malformed
// entry reads as its fallback, every position is limited to its slider's
// range and the node list is brought within the envelope's invariants, so
// it loads into a state that renders, draws and edits safely. A file that
// gives none of them (an empty file, a text file, one cut before its
// settings) is no preset, and is refused rather than loaded as a kick that
// is neither Init nor anything saved.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "core/io/ini.h"
#include "core/model/kick_session.h"

namespace thudly {

// The kick a preset's entries give, the envelope in effect.
KickState PresetFromIni(const IniFile& ini);

// Whether `ini` holds any entry a preset is read from: one of the keys of
// its "Settings" section, whatever its value.
bool HoldsPresetEntries(const IniFile& ini);

// Writes every entry of a preset into `ini`, in the file's order, updating
// entries already there and keeping all others.
void WritePresetEntries(IniFile& ini, const KickState& preset);

// Reads a preset file. Throws FileError when the file cannot be read, or
// holds no preset entry: "PATH: not a Thudly preset".
KickState ReadPresetFile(const std::string& path);

// Saves a preset, keeping any other entries of a file already there (such as
// the node sections of an earlier save with more nodes). The file is
// replaced whole only once written. Throws FileError.
void WritePresetFile(const std::string& path, const KickState& preset);

// The kick kept between runs, so that closing the window never loses it,
// with what the window said of it: the preset's name, and whether the kick
// differed from that preset ("*").
struct KeptKick {
  KickState kick;
  std::string presetName = "Init";
  bool modified = true;
};

// A preset's entries, the bypass switch and the name, written whole (see
// WriteFileAtomically). Throws FileError.
void WriteKeptKick(const std::string& path, const KeptKick& kept);

// The kept kick, or nothing when the file is missing, cannot be read or is
// not a kept kick. A file that names no preset (written by an older
// version) reads as a changed "Init".
std::optional<KeptKick> ReadKeptKick(const std::string& path);

// The name shown for a preset file: its file name without the extension
// (from the last "." on).
std::string PresetNameOf(std::string_view path);

}  // namespace thudly
