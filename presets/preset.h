// Preset files (.tdy): the position of every synthesis control and the
// envelope's nodes, as INI text.
//
// A preset stores control positions, not voice parameters: applying one sets
// the controls, and the voice follows from them (VoiceFor). Reading never
// fails on content: a missing or malformed entry reads as its default, every
// position is limited to its slider's range and the node list is brought
// within the envelope's invariants, so any file loads into a state that
// renders, draws and edits safely.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "envelope/envelope.h"
#include "presets/ini.h"
#include "synth/controls.h"
#include "synth/renderer.h"

namespace thudly {

inline constexpr std::string_view kPresetVersion = "v0.0.3 (alpha)";

// The envelope editor's size, whose drawing area (12 pixels smaller) holds
// the node pixels of a preset.
inline constexpr int kEnvelopeEditorWidth = 385;
inline constexpr int kEnvelopeEditorHeight = 197;

struct PresetState {
  // Every position inside its slider's range, the envelope in effect. The
  // tempo is not part of a preset: its position is left at the default.
  ControlState controls;
  // 2 to 12 nodes in pixels of the drawing area, in column order, the first
  // on column 0 and the last on the last column.
  std::vector<Envelope::Pixel> nodes;
};

// The "Init" state: the kick at start-up and after "Init preset".
PresetState InitPreset();

// The state a preset's entries give.
PresetState PresetFromIni(const IniFile& ini);

// Writes every entry of a preset into `ini`, in the file's order, updating
// entries already there and keeping all others.
void WritePresetEntries(IniFile& ini, const PresetState& preset);

// Reads a preset file. Throws FileError when the file cannot be read at all.
PresetState ReadPresetFile(const std::string& path);

// Saves a preset, keeping any other entries of a file already there (such as
// the node sections of an earlier save with more nodes). The file is
// replaced whole only once written. Throws FileError.
void WritePresetFile(const std::string& path, const PresetState& preset);

// The name shown for a preset file: its file name without the extension
// (from the last "." on).
std::string PresetNameOf(std::string_view path);

// The node list as pixels.
std::vector<Envelope::Pixel> NodePixels(const Envelope& envelope);

// Puts a preset's nodes into an envelope whose grid is already sized.
void ApplyNodes(const PresetState& preset, Envelope& envelope);

// The one path from a preset to its kick, for the window and the command
// line alike: the preset's nodes into `envelope`, its voice, the render.
void RenderPreset(const PresetState& preset, Envelope& envelope, FilterState& filter,
                  KickRender& out);

}  // namespace thudly
