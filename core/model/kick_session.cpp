/*
 * Keeps the kick being edited and renders it on demand. An edit that takes effect updates the
 * controls or the envelope, marks the render stale and returns what changed; a control edit also
 * recomputes the voice, which rendering reads in place of the controls. Render() clears the mark,
 * so several edits in a row cost one render. The free functions do the same work on stored states,
 * without a session.
 */
#include "core/model/kick_session.h"

namespace thudly {

Changes& Changes::operator|=(const Changes& o) {
  labels |= o.labels;
  noteName = noteName || o.noteName;
  duration = duration || o.duration;
  nodes = nodes || o.nodes;
  sound = sound || o.sound;
  controls = controls || o.controls;
  return *this;
}

void RenderKick(const VoiceParams& v, const Envelope& nodes, KickRender& out) {
  // Bypassing hands on an empty curve, not one filled with zeros.
  const std::vector<float> curve =
      v.bypassEnvelope ? std::vector<float>() : nodes.SampleEnvelope(SweepSamples(v));
  RenderKick(v, curve, out);
}

KickState InitKick() { return {InitControls(), NodePixels(Envelope())}; }

// If a step moved a slider from 10 to 20 and it now stands at 35, it goes to 20; had the step left
// it at 10, the 35 would stay.
KickState StepOnto(const KickState& current, const KickState& from, const KickState& to) {
  auto take = [](auto& field, const auto& was, const auto& becomes) {
    if (was != becomes) field = becomes;
  };
  KickState state = current;
  for (std::size_t i = 0; i < kControlCount; ++i)
    take(state.controls.position[i], from.controls.position[i], to.controls.position[i]);
  for (const SwitchRow& row : kSwitches)
    if (row.isOn(from.controls) != row.isOn(to.controls))
      row.setOn(state.controls, row.isOn(to.controls));
  // The list is taken whole: a step that moved one node replaces every node in `current`.
  take(state.nodes, from.nodes, to.nodes);
  return state;
}

KickSession::KickSession() : controls_(InitControls()) {
  envelope_.SetNodes(InitKick().nodes);
  UpdateVoice();
}

void KickSession::UpdateVoice() { voice_ = VoiceFor(controls_); }

Changes KickSession::SetPosition(Control c, std::int32_t position) {
  // Clamping comes before the comparison, so dragging on past the end of a slider reports no
  // change.
  position = ClampPosition(c, position);
  if (controls_[c] == position) return {};
  controls_[c] = position;
  UpdateVoice();
  Changes changes;
  changes.labels.set(std::size_t(c));
  changes.noteName = c == Control::BodyFreq;
  switch (RowOf(c).followUp) {
    case FollowUp::None: break;
    case FollowUp::Duration:
      changes.duration = true;
      changes.labels.set(std::size_t(Control::Decay));  // its milliseconds
      break;
  }
  changes.sound = stale_ = true;
  return changes;
}

Changes KickSession::SetSwitch(Switch s, bool on) {
  const SwitchRow& row = RowOf(s);
  if (row.isOn(controls_) == on) return {};
  row.setOn(controls_, on);
  UpdateVoice();
  Changes changes;
  if (row.relabels) changes.labels.set(std::size_t(*row.relabels));
  changes.sound = stale_ = true;
  return changes;
}

namespace {

// A refused edit must not clear the mark left by an earlier one, hence the "or" with `stale`.
Changes NodesChanged(bool changed, bool& stale) {
  Changes changes;
  changes.nodes = changes.sound = changed;
  stale = stale || changed;
  return changes;
}

}  // namespace

Changes KickSession::AddNode(int px, int py) {
  return NodesChanged(envelope_.AddNode(px, py), stale_);
}

Changes KickSession::DeleteNode(int i) { return NodesChanged(envelope_.DeleteNode(i), stale_); }

Changes KickSession::MoveNode(int i, int px, int py, const Envelope::DragLimits& limits) {
  return NodesChanged(envelope_.MoveNode(i, px, py, limits), stale_);
}

Changes KickSession::Apply(const KickState& state) {
  for (const ControlRow& control : kControls)
    controls_[control.id] = ClampPosition(control.id, state.controls[control.id]);
  for (const SwitchRow& row : kSwitches) row.setOn(controls_, row.isOn(state.controls));
  // SetNodes may clamp, sort or cut the list, so State() can differ from the state passed in.
  envelope_.SetNodes(state.nodes);
  UpdateVoice();
  Changes changes;
  // Nothing is compared with the old state: even an equal one reports everything changed and
  // forces a render.
  changes.labels.set();
  changes.noteName = changes.duration = changes.nodes = changes.controls = true;
  changes.sound = stale_ = true;
  return changes;
}

KickState KickSession::State() const { return {controls_, NodePixels(envelope_)}; }

bool KickSession::Render() {
  if (!stale_) return false;
  RenderKick(voice_, envelope_, kick_);
  stale_ = false;
  return true;
}

KickRender RenderState(const KickState& state, std::int32_t sampleRate) {
  // VoiceFor limits every position to its range; SetNodes brings the nodes
  // within the list's rules.
  Envelope nodes;
  nodes.SetNodes(state.nodes);
  KickRender kick;
  RenderKick(VoiceFor(state.controls, sampleRate), nodes, kick);
  return kick;
}

}  // namespace thudly
