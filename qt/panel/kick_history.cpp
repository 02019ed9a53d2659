/*
 * Carries out one undo step by handing its two kick states to a callback, which applies the change
 * between them.
 */
#include "qt/panel/kick_history.h"

namespace thudly {

KickStep::KickStep(KickState before, HistoryPlace beforePlace, KickState after,
                   HistoryPlace afterPlace, int gesture, Apply apply)
    : before_(std::move(before)),
      after_(std::move(after)),
      beforePlace_(std::move(beforePlace)),
      afterPlace_(std::move(afterPlace)),
      gesture_(gesture),
      apply_(std::move(apply)) {}

void KickStep::redo() {
  if (std::exchange(done_, false)) return;
  apply_(before_, after_, afterPlace_);
}

bool KickStep::mergeWith(const QUndoCommand* other) {
  // The stack offers only steps with the same id.
  const auto* next = static_cast<const KickStep*>(other);
  if (next->gesture_ != gesture_) return false;
  // A to B, then B to C, becomes A to C.
  after_ = next->after_;
  afterPlace_ = next->afterPlace_;
  return true;
}

}  // namespace thudly
