// Drag-out of the waveform view: telling a drag from a click, and the file
// drag that offers a written kick to other applications.
#pragma once

#include <QImage>
#include <QObject>
#include <cstdint>
#include <functional>

class QDrag;
class QMouseEvent;
class QTimer;
class QWidget;

namespace thudly {

// Whether a press becomes a drag. It does on a move out of the drag
// rectangle (`distance` pixels to each side of the press point) at least
// kDelayMs after the press, or when kHoldMs pass without any input, which the
// caller times; anything else that comes first (a release, another button,
// Escape, a lost capture) makes the press a click. Early moves are passed
// over so that a hand that shakes as it clicks does not drag.
class DragDetection {
 public:
  static constexpr std::uint64_t kDelayMs = 200;
  static constexpr int kHoldMs = 500;

  explicit DragDetection(int distance) : distance_(distance) {}

  void Begin(int x, int y, std::uint64_t timeMs);
  // True when the move makes the press a drag; detection then ends.
  bool Move(int x, int y, std::uint64_t timeMs);
  void End() { active_ = false; }
  bool Active() const { return active_; }

 private:
  int distance_;
  bool active_ = false;
  int x0_ = 0, y0_ = 0;
  std::uint64_t t0_ = 0;
};

// Runs a DragDetection on the presses of one widget and calls `onDrag` when
// a press becomes a drag. A press that turns out a click is left alone, so
// its release reaches the widget as usual.
class DragDetector : public QObject {
 public:
  DragDetector(QWidget* view, std::function<void()> onDrag);

  // From the view's press and move handlers.
  void Press(QMouseEvent* event);
  void Move(QMouseEvent* event);

 protected:
  // While detecting: a release, Escape or the window's deactivation.
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void Stop();
  void StartDrag();

  QWidget* view_;
  std::function<void()> onDrag_;
  DragDetection detection_;
  QTimer* hold_;  // kHoldMs without input; restarted by every input
};

// The picture under the pointer while a kick is dragged: 32 x 12 pixels, a
// small yellow decaying wave on teal.
QImage DragImage();

// A drag of one file, offered as a URL (text/uri-list), with the drag image.
QDrag* MakeFileDrag(QObject* source, const QString& path);

// Runs the drag with copy as the only action, until it ends; returns the
// action the drop completed with (Qt::IgnoreAction for none).
Qt::DropAction RunFileDrag(QDrag& drag);

}  // namespace thudly
