// The kick being edited with its undo history. Every change of the kick
// goes through it, as a step of the history (Edit) or as a state set from
// outside it (SetState); undo and redo change only what their own step
// changed (see KickStep). Each kick of the history carries its owner's tag
// on it, which undo and redo bring back.
//
// It holds no widget: the panel turns gestures into edits, and everyone
// who shows the kick hears `changed`.
#pragma once

#include <QObject>
#include <QUndoStack>
#include <functional>
#include <vector>

#include "core/model/kick_session.h"
#include "qt/panel/kick_history.h"

namespace thudly {

class KickDocument : public QObject {
  Q_OBJECT

 public:
  // The Init kick, not yet rendered, with an empty history.
  explicit KickDocument(QObject* parent = nullptr);

  // Runs one operation on the kick as a step of the history, merged with
  // the last step when both carry the same gesture (0 merges with nothing).
  void Edit(const std::function<Changes(KickSession&)>& operation, int gesture = 0);
  // A state set without a step of the history: a change made elsewhere,
  // which the history keeps as it is.
  void SetState(const KickState& state);
  // The owner's tag on the kick now shown, for undo and redo to bring back.
  void SetTag(const QVariant& tag);
  // Kicks before the oldest step, each with its tag, the newest first: one
  // undo step back for each.
  struct OlderKick {
    KickState state;
    QVariant tag;
  };
  void OfferOlderKicks(const std::vector<OlderKick>& kicks);

  // A new gesture's number, for the steps that merge into one.
  int NewGesture() { return ++gestures_; }
  // The gesture of the newest step, while nothing else changed the kick
  // since: 0 after a step of no gesture, an undo, a redo or a set state.
  int LastGesture() const { return lastGesture_; }

  // Renders the kick if it changed since the last render.
  void Render();

  const KickSession& Session() const { return session_; }
  QUndoStack* History() { return &history_; }
  int RenderCount() const { return renderCount_; }

 signals:
  // Before the kick is rendered again, which replaces its samples: whoever
  // reads them in place lets go of them.
  void aboutToRender();
  // After every change of the kick, from any source: what changed.
  void changed(const thudly::Changes& changes);
  // Undo or redo came to a kick: the tag on it, before `changed`.
  void tagRestored(const QVariant& tag);

 private:
  // A state from the history, with its place: applied, not recorded.
  void ApplyFromHistory(const KickState& from, const KickState& to, const HistoryPlace& place);
  void Push(KickState before, HistoryPlace beforePlace, KickState after, HistoryPlace afterPlace,
            int gesture);

  KickSession session_;
  QUndoStack history_;
  HistoryPlace place_ = NewHistoryPlace();  // the kick now shown
  int gestures_ = 0;
  int lastGesture_ = 0;
  int renderCount_ = 0;
};

}  // namespace thudly
