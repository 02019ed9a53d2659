// The envelope editor: the kick's node list drawn as white handles joined by
// white lines over a grid of level lines, edited with the mouse. A left press on
// empty ground adds a node and drags it, on a node drags that node; a right
// release on an inner node deletes it. Every accepted step re-renders.
#pragma once

#include <QImage>
#include <QWidget>
#include <functional>
#include <optional>
#include <span>

#include "core/model/kick_session.h"

namespace thudly {

class ValueLabel;

inline constexpr QRgb kEnvelopeGround = qRgb(116, 137, 139);
inline constexpr QRgb kEnvelopeFrame = qRgb(255, 255, 0);
inline constexpr QRgb kEnvelopeGrid = qRgb(0, 0, 0);
inline constexpr QRgb kEnvelopeNode = qRgb(255, 255, 255);

class EnvelopeEditor : public QWidget {
 public:
  struct Hooks {
    // Runs a node edit on the kick and shows what it changed (the editor
    // redrawn, the kick rendered).
    std::function<void(const std::function<Changes(KickSession&)>&)> edit;
    // A press begins a gesture: its edits are one step of the history.
    std::function<void()> gestureStarts;
    std::function<std::span<const float>()> freqTrace;  // of the last render
    std::function<std::string()> decimal;               // the user's separator
  };

  EnvelopeEditor(QWidget* parent, const KickSession& session, ValueLabel* nodeInfo,
                 ValueLabel* freqInfo, Hooks hooks);

  // Paints the grid into the background, making it first.
  void DrawEnvelopeBackground();
  // Redraws the editor from the background and the node list, at once.
  void DrawEnvelope();

  const QImage& Image() const { return image_; }

  // The mouse, in editor coordinates.
  void Press(Qt::MouseButton button, int x, int y);
  void MoveTo(int x, int y);
  void Release(Qt::MouseButton button, int x, int y);
  void Leave();

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void leaveEvent(QEvent* event) override;

 private:
  const Envelope& Nodes() const { return session_.Nodes(); }
  // An image of the editor's size in the screen's pixels.
  QImage NewImage() const;
  void DrawNodeHandle(int cx, int cy);
  void ShowNodeLevel(int i);
  void ShowCursorLevel(int y);
  void ShowFrequencyAt(float x);

  const KickSession& session_;
  ValueLabel* nodeInfo_;
  ValueLabel* freqInfo_;
  Hooks hooks_;
  QImage image_;
  std::optional<QImage> background_;

  // The drag under way: the node (-1 for none), the press position's offset
  // from it, and the columns it may take.
  int dragNode_ = -1;
  int dragOffsetX_ = 0, dragOffsetY_ = 0;
  Envelope::DragLimits dragLimits_{};
};

}  // namespace thudly
