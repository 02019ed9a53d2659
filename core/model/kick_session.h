// The kick being edited, owned in one place: the control state, the node
// list, the voice they give and the last render. It changes only through
// the operations below; each returns what it changed, so that a front end
// updates only that.
//
// An operation that changes the sound leaves the render stale until
// Render(): a front end that plays the render's buffer in place stops
// playback first.
#pragma once

#include <bitset>
#include <cstdint>
#include <vector>

#include "core/dsp/renderer.h"
#include "core/model/controls.h"
#include "core/model/envelope.h"

namespace thudly {

// Everything that makes the kick's sound and can be stored: the controls
// and the nodes in grid pixels. A preset, the Init kick, a step of the undo
// history.
struct KickState {
  ControlState controls;
  std::vector<Envelope::Pixel> nodes;
  bool operator==(const KickState&) const = default;
};

// The "Init" kick: the kick at start-up and after "Init preset".
KickState InitKick();

// A step of the history taken from `from` to `to` on a kick that may have
// changed meanwhile (a host set a control): what the step changed (each
// control, each switch, the node list) goes to `to`'s; the rest stays as
// `current` has it. On the kick the step left, this is `to` itself.
KickState StepOnto(const KickState& current, const KickState& from, const KickState& to);

// The kick of a voice and a node list: the nodes sampled over the sweep
// (unless the voice bypasses them), then the render.
void RenderKick(const VoiceParams& v, const Envelope& nodes, KickRender& out);

// The kick of a stored state, as a session that applies it renders it; at
// another sample rate, by the same formulas at that rate (see VoiceFor).
KickRender RenderState(const KickState& state, std::int32_t sampleRate = kSampleRate);

// What an operation changed.
struct Changes {
  std::bitset<kControlCount> labels;  // value labels to write again
  bool noteName = false;              // the note name of the body frequency
  bool duration = false;              // duration, sample count and steps
  bool nodes = false;                 // the node list
  bool sound = false;                 // the render is stale
  // The switches' and sliders' positions differ from what was shown: a
  // whole state was applied.
  bool controls = false;

  Changes& operator|=(const Changes& o);
  bool Any() const { return labels.any() || noteName || duration || nodes || sound || controls; }
};

class KickSession {
 public:
  // The Init kick, not yet rendered.
  KickSession();

  // A slider's position, limited to its range.
  Changes SetPosition(Control c, std::int32_t position);
  // A switch on (sweep type B) or off.
  Changes SetSwitch(Switch s, bool on);

  // The node edits, in grid pixels (see Envelope): a node added at
  // (px, py), inner node i deleted, node i moved to (px, py), each axis
  // only where `limits` allow.
  Changes AddNode(int px, int py);
  Changes DeleteNode(int i);
  Changes MoveNode(int i, int px, int py, const Envelope::DragLimits& limits);

  // A whole state: a loaded preset, Init, an undo.
  Changes Apply(const KickState& state);
  KickState State() const;

  // Renders the kick of the present state, if it changed since the last
  // render; true when it rendered.
  bool Render();

  const ControlState& Controls() const { return controls_; }
  std::int32_t Position(Control c) const { return controls_[c]; }
  const Envelope& Nodes() const { return envelope_; }
  const VoiceParams& Voice() const { return voice_; }
  const KickRender& Kick() const { return kick_; }

 private:
  void UpdateVoice();

  ControlState controls_;
  Envelope envelope_;
  VoiceParams voice_;
  KickRender kick_;
  bool stale_ = true;
};

}  // namespace thudly
