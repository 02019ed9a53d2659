// The kick's undo history: every change of the kick is a step that holds the
// kick before and after it, as whole KickStates (a few hundred bytes), so
// that undoing gives back exactly the kick there was, bit for bit.
//
// Steps of one gesture merge into one: a slider's drag, a run of wheel
// notches or arrow keys on one slider, an envelope node's add-and-drag.
#pragma once

#include <QUndoCommand>
#include <functional>

#include "core/model/kick_session.h"

namespace thudly {

class KickStep final : public QUndoCommand {
 public:
  using Apply = std::function<void(const KickState&)>;

  // `gesture` groups steps that merge: 0 for a step that merges with
  // nothing. The change is already made: the first redo does nothing.
  KickStep(KickState before, KickState after, int gesture, Apply apply);

  void undo() override { apply_(before_); }
  void redo() override;
  int id() const override { return gesture_ == 0 ? -1 : 1; }
  bool mergeWith(const QUndoCommand* other) override;

 private:
  KickState before_, after_;
  int gesture_;
  Apply apply_;
  bool done_ = true;
};

}  // namespace thudly
