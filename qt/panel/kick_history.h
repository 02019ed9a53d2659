// The kick's undo history: every change of the kick is a step that holds the
// kick before and after it, as whole KickStates (a few hundred bytes), so
// that undoing gives back exactly the kick there was, bit for bit. A kick
// changed meanwhile from outside the history keeps that change: undo and
// redo change only what their step changed.
//
// Steps of one gesture merge into one: a slider's drag, a run of wheel
// notches or arrow keys on one slider, an envelope node's add-and-drag.
//
// Each kick the history can go back to is a place that also holds its
// owner's tag on it, which the history only carries. A step ends where the
// next begins, so a tag changed while a kick is current is what undo and
// redo bring back to that kick.
#pragma once

#include <QUndoCommand>
#include <QVariant>
#include <functional>
#include <memory>

#include "core/model/kick_session.h"

namespace thudly {

using HistoryPlace = std::shared_ptr<QVariant>;

inline HistoryPlace NewHistoryPlace(QVariant tag = {}) {
  return std::make_shared<QVariant>(std::move(tag));
}

class KickStep final : public QUndoCommand {
 public:
  // Takes the step from one kick to the other (StepOnto the kick shown), and
  // makes the place the current one.
  using Apply =
      std::function<void(const KickState& from, const KickState& to, const HistoryPlace&)>;

  // `gesture` groups steps that merge: 0 for a step that merges with
  // nothing. The change is already made: the first redo does nothing.
  KickStep(KickState before, HistoryPlace beforePlace, KickState after, HistoryPlace afterPlace,
           int gesture, Apply apply);

  void undo() override { apply_(after_, before_, beforePlace_); }
  void redo() override;
  int id() const override { return gesture_ == 0 ? -1 : 1; }
  bool mergeWith(const QUndoCommand* other) override;

 private:
  KickState before_, after_;
  HistoryPlace beforePlace_, afterPlace_;
  int gesture_;
  Apply apply_;
  bool done_ = true;
};

}  // namespace thudly
