// Any bytes read as a preset load into a state inside every slider's range
// with a valid node list, and that state, saved into the same text, loads
// back unchanged; the saved text is a preset, whatever the bytes were.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "core/io/ini.h"
#include "core/io/preset.h"
#include "core/model/envelope.h"

namespace {

using namespace thudly;

// Aborting makes the fuzzer report the input as a crash, and keeps the check active in builds that
// compile assert out.
void Require(bool ok, const char* what) {
  if (ok) return;
  std::fprintf(stderr, "invariant broken: %s\n", what);
  std::abort();
}

void CheckState(const KickState& s) {
  for (const ControlRow& control : kControls)
    Require(s.controls[control.id] >= control.min && s.controls[control.id] <= control.max,
            "slider range");
  Require(!s.controls.bypassEnvelope, "envelope in effect");

  const int width = kEnvelopeGridWidth;
  const int height = kEnvelopeGridHeight;
  const auto& n = s.nodes;
  Require(n.size() >= 2 && n.size() <= std::size_t(kMaxNodes), "2 to 12 nodes");
  Require(n.front().x == 0 && n.back().x == width - 1, "end nodes on the edges");
  for (std::size_t i = 0; i < n.size(); ++i) {
    Require(n[i].y >= 0 && n[i].y < height, "rows inside the area");
    Require(i == 0 || n[i].x >= n[i - 1].x, "columns in order");
    // Only the first node may stand on column 0; inner nodes may share a column with each other or
    // with the last node.
    Require(i == 0 || n[i].x >= 1, "inner nodes off column 0");
    Require(n[i].x < width, "columns inside the area");
  }

  // The envelope takes the list as it is and samples it within 0..1.
  Envelope envelope;
  envelope.SetNodes(s.nodes);
  Require(std::size_t(envelope.NodeCount()) == n.size(), "list applied whole");
  // Sampling runs the envelope's own arithmetic over the loaded nodes, so a division by a
  // zero-width segment would show here: a NaN fails both comparisons.
  for (float a : envelope.SampleEnvelope(441)) Require(a >= 0 && a <= 1, "attenuation in 0..1");
}

// Leaves out bypassEnvelope, which CheckState requires to be off in the loaded state.
bool Same(const KickState& a, const KickState& b) {
  if (a.controls.position != b.controls.position || a.controls.sweepType != b.controls.sweepType ||
      a.controls.filterOn != b.controls.filterOn || a.nodes.size() != b.nodes.size())
    return false;
  for (std::size_t i = 0; i < a.nodes.size(); ++i)
    if (a.nodes[i].x != b.nodes[i].x || a.nodes[i].y != b.nodes[i].y) return false;
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  IniFile ini = IniFile::Parse(std::string_view(reinterpret_cast<const char*>(data), size));
  const KickState loaded = PresetFromIni(ini);
  CheckState(loaded);

  WritePresetEntries(ini, loaded);
  const IniFile saved = IniFile::Parse(ini.Text());
  Require(HoldsPresetEntries(saved), "a saved preset is one");
  Require(Same(PresetFromIni(saved), loaded), "saved state loads back");
  return 0;
}
