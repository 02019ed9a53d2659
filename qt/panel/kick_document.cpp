/*
 * Applies changes to the session and records the edits that alter its sound as undo steps. Edits,
 * set states and undo or redo all render before they emit changed, so listeners find the new
 * samples. The place of the kick shown is shared with the steps that touch it, so a tag set later
 * reaches them too.
 */
#include "qt/panel/kick_document.h"

namespace thudly {

KickDocument::KickDocument(QObject* parent) : QObject(parent) {}

void KickDocument::Edit(const std::function<Changes(KickSession&)>& operation, int gesture) {
  KickState before = session_.State();
  const Changes changes = operation(session_);
  if (changes.sound) {
    Render();
    // The new kick's place starts with the shell's tag as it stands.
    HistoryPlace beforePlace = std::exchange(place_, NewHistoryPlace(*place_));
    Push(std::move(before), std::move(beforePlace), session_.State(), place_, gesture);
    lastGesture_ = gesture;
  }
  if (changes.Any()) emit changed(changes);
}

void KickDocument::SetState(const KickState& state) {
  lastGesture_ = 0;
  const Changes changes = session_.Apply(state);
  if (changes.sound) Render();
  emit changed(changes);
}

void KickDocument::SetTag(const QVariant& tag) { *place_ = tag; }

void KickDocument::OfferOlderKicks(const std::vector<OlderKick>& kicks) {
  // Pushed oldest first: each step goes from a kick to the next newer one,
  // the newest to the kick shown.
  std::vector<HistoryPlace> places;
  // Neighbouring steps must share a place, so all are made first: two kicks push kicks[1] to
  // kicks[0], then kicks[0] to the kick shown.
  for (const OlderKick& kick : kicks) places.push_back(NewHistoryPlace(kick.tag));
  for (std::size_t i = kicks.size(); i-- > 0;) {
    const KickState& newer = i == 0 ? session_.State() : kicks[i - 1].state;
    Push(kicks[i].state, places[i], newer, i == 0 ? place_ : places[i - 1], 0);
  }
}

void KickDocument::Push(KickState before, HistoryPlace beforePlace, KickState after,
                        HistoryPlace afterPlace, int gesture) {
  // The stack owns the step and calls its redo at once, which does nothing that first time.
  history_.push(new KickStep(
      std::move(before), std::move(beforePlace), std::move(after), std::move(afterPlace), gesture,
      [this](const KickState& from, const KickState& to, const HistoryPlace& place) {
        ApplyFromHistory(from, to, place);
      }));
}

void KickDocument::ApplyFromHistory(const KickState& from, const KickState& to,
                                    const HistoryPlace& place) {
  lastGesture_ = 0;
  // Set before the signal, so that a listener calling SetTag writes to the restored kick's place.
  place_ = place;
  emit tagRestored(*place);
  const Changes changes = session_.Apply(StepOnto(session_.State(), from, to));
  if (changes.sound) Render();
  emit changed(changes);
}

void KickDocument::Render() {
  emit aboutToRender();
  // The signal goes out even when the session finds nothing to render; only real renders count.
  if (session_.Render()) ++renderCount_;
}

}  // namespace thudly
