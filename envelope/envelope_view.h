// The envelope editor: the node list drawn as white handles joined by white
// lines over a grid of level lines, edited with the mouse. A left press on
// empty ground adds a node and drags it, on a node drags that node; a right
// release on an inner node deletes it. Every accepted step re-renders.
#pragma once

#include <QImage>
#include <QWidget>
#include <functional>
#include <optional>
#include <span>

#include "envelope/envelope.h"

namespace thudly {

class TValueLabel;

inline constexpr QRgb kEnvelopeGround = qRgb(116, 137, 139);
inline constexpr QRgb kEnvelopeFrame = qRgb(255, 255, 0);
inline constexpr QRgb kEnvelopeGrid = qRgb(0, 0, 0);
inline constexpr QRgb kEnvelopeNode = qRgb(255, 255, 255);

class TEnvelopeView : public QWidget {
 public:
  struct Hooks {
    std::function<void()> regenerate;                   // render the kick again
    std::function<std::span<const float>()> freqTrace;  // of the last render
    std::function<std::string()> decimal;               // the user's separator
  };

  TEnvelopeView(QWidget* parent, Envelope& envelope, TValueLabel* nodeInfo, TValueLabel* freqInfo,
                Hooks hooks);

  // Paints the grid into EnvelopeBackground, making it first.
  void DrawEnvelopeBackground();
  // Redraws the editor from the background and the node list, at once.
  void DrawEnvelope();

  const QImage& Image() const { return image_; }

  // The mouse handlers, in editor coordinates.
  void pbEnvMouseDown(Qt::MouseButton button, int x, int y);
  void pbEnvMouseMove(int x, int y);
  void pbEnvMouseUp(Qt::MouseButton button, int x, int y);
  void pbEnvMouseLeave();

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void leaveEvent(QEvent* event) override;

 private:
  void DrawNodeHandle(int cx, int cy);
  void ShowNodeLevel(int i);
  void ShowCursorLevel(int y);
  void ShowFrequencyAt(float x);

  Envelope& envelope_;
  TValueLabel* nodeInfo_;
  TValueLabel* freqInfo_;
  Hooks hooks_;
  QImage image_;
  std::optional<QImage> EnvelopeBackground;
};

}  // namespace thudly
