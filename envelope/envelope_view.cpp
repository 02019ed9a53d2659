/*
 * Draws the envelope into an off-screen image and turns mouse input into edits of the Envelope it
 * refers to. DrawEnvelope copies EnvelopeBackground into image_ and adds lines and handles;
 * paintEvent then only copies image_ to the widget. The Qt events hand their position to the pbEnv
 * handlers, which share the drag through envelope_.DragNode, -1 while no node is held. A node's
 * PixelX and PixelY count from the corner of the envelope area, editor coordinates from
 * kNodeMargin further out.
 */
#include "envelope/envelope_view.h"

#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <cmath>

#include "synth/controls.h"
#include "ui/value_label.h"

namespace thudly {

namespace {

void SetReadout(TValueLabel* label, const std::string& text) {
  label->SetCaption(QString::fromStdString(text));
}

// A one-pixel line from `from` towards `to`, without its end point: one
// pixel per step along the major axis.
void DrawLineWithoutEnd(QImage& image, QPoint from, QPoint to, QRgb colour) {
  const int dx = to.x() - from.x(), dy = to.y() - from.y();
  // From (0,0) to (4,2) this is 4 steps, setting (0,0), (1,1), (2,1) and (3,2). Equal points give
  // 0 steps, so the loop with its division by steps does not run.
  const int steps = std::max(std::abs(dx), std::abs(dy));
  for (int k = 0; k < steps; ++k) {
    const int x = from.x() + int(std::lround(double(dx) * k / steps));
    const int y = from.y() + int(std::lround(double(dy) * k / steps));
    if (image.valid(x, y)) image.setPixel(x, y, colour);
  }
}

}  // namespace

TEnvelopeView::TEnvelopeView(QWidget* parent, Envelope& envelope, TValueLabel* nodeInfo,
                             TValueLabel* freqInfo, Hooks hooks)
    : QWidget(parent),
      envelope_(envelope),
      nodeInfo_(nodeInfo),
      freqInfo_(freqInfo),
      hooks_(std::move(hooks)),
      image_(385, 197, QImage::Format_ARGB32) {
  setFixedSize(image_.size());
  // The fixed size is the image's, so paintEvent covers every pixel and Qt need not clear the
  // widget first.
  setAttribute(Qt::WA_OpaquePaintEvent);
  setMouseTracking(true);  // the read-outs follow the pointer
  // A new QImage has undefined pixels, and a paint may come before the first DrawEnvelope.
  image_.fill(Qt::black);
}

void TEnvelopeView::DrawEnvelopeBackground() {
  EnvelopeBackground.emplace(width(), height(), QImage::Format_ARGB32);
  QImage& bg = *EnvelopeBackground;
  bg.fill(kEnvelopeGround);
  const int w = envelope_.EnvelopeWidth(), h = envelope_.EnvelopeHeight();
  // Covers the envelope's own columns, margins left out, and clips to the image because setPixel
  // needs a valid position.
  auto row = [&](int y, QRgb colour) {
    if (y < 0 || y >= bg.height()) return;
    for (int x = kNodeMargin; x < w + kNodeMargin && x < bg.width(); ++x) bg.setPixel(x, y, colour);
  };
  row(kNodeMargin, kEnvelopeFrame);
  for (int level : kEnvelopeGridLevels) row(EnvelopeGridRow(level, h), kEnvelopeGrid);
  row(h + kNodeMargin - 1, kEnvelopeFrame);
}

void TEnvelopeView::DrawNodeHandle(int cx, int cy) {
  for (int y = cy - 3; y <= cy + 3; ++y)
    for (int x = cx - 3; x <= cx + 2; ++x)
      if (image_.valid(x, y)) image_.setPixel(x, y, kEnvelopeNode);
}

void TEnvelopeView::DrawEnvelope() {
  // Before start-up has made the background, only the nodes are drawn.
  if (EnvelopeBackground) image_ = EnvelopeBackground->copy();
  QPoint previous;
  bool first = true;
  for (int i = 0; i < envelope_.NodeCount(); ++i) {
    // `previous` stays as it is, so the line joins the shown nodes on either side of a hidden one.
    if (!envelope_.IsShown(i)) continue;
    const QPoint centre(envelope_.Node(i).PixelX + kNodeMargin,
                        envelope_.Node(i).PixelY + kNodeMargin);
    DrawNodeHandle(centre.x(), centre.y());
    // Runs back to the earlier node, whose handle already covers the end point left out.
    if (!first) DrawLineWithoutEnd(image_, centre, previous, kEnvelopeNode);
    previous = centre;
    first = false;
  }
  repaint();
}

void TEnvelopeView::ShowNodeLevel(int i) {
  // Y grows downwards: a node at Y 0.25 has level 0.75.
  const float level = float(1 - double(envelope_.Node(i).Y));
  SetReadout(nodeInfo_, LevelText(level, "dB", hooks_.decimal()));
  nodeInfo_->show();
}

void TEnvelopeView::ShowCursorLevel(int y) {
  // The top row of the area gives 1 and the bottom row 0; a pointer in the margin above or below
  // falls outside that range and hides the read-out.
  const float level = float(1 - (long double)(y - kNodeMargin) / (envelope_.EnvelopeHeight() - 1));
  if (level < 0 || level > 1) {
    nodeInfo_->hide();
    return;
  }
  SetReadout(nodeInfo_, LevelText(level, "db", hooks_.decimal()));
  nodeInfo_->show();
}

// Call this after the level read-out is set, since the frequency is shown only if nodeInfo_ is
// visible. The negated range test also turns away a NaN.
void TEnvelopeView::ShowFrequencyAt(float x) {
  const std::span<const float> freqs = hooks_.freqTrace();
  if (!(x >= 0 && x <= 1) || freqs.empty()) {
    freqInfo_->hide();
    nodeInfo_->hide();
    return;
  }
  // Scaling by size - 1 keeps x = 1 on the last entry: with 101 entries, 0.5 reads index 50.
  const auto index = std::size_t(std::nearbyint((long double)(freqs.size() - 1) * x));
  SetReadout(freqInfo_, FormatFixed(freqs[index], 2, hooks_.decimal()) + " Hz");
  freqInfo_->setVisible(nodeInfo_->isVisible());
}

void TEnvelopeView::pbEnvMouseDown(Qt::MouseButton button, int x, int y) {
  if (button != Qt::LeftButton) return;
  Envelope& e = envelope_;
  e.DragNode = e.NodeAt(x, y);
  if (e.DragNode == -1) e.AddNode(x, y);  // redraws and renders when added
  // Looked up again for the index of a node just added; still -1 if none was added here.
  e.DragNode = e.NodeAt(x, y);
  if (e.DragNode == -1) return;
  // The offset is taken from PixelX, so it includes kNodeMargin as well as where on the handle the
  // press fell.
  e.DragOffsetX = x - e.Node(e.DragNode).PixelX;
  e.DragOffsetY = y - e.Node(e.DragNode).PixelY;
  e.UpdateDragLimits(e.DragNode);
  ShowNodeLevel(e.DragNode);
  ShowFrequencyAt(e.Node(e.DragNode).X);
}

void TEnvelopeView::pbEnvMouseMove(int x, int y) {
  Envelope& e = envelope_;
  if (e.DragNode >= 0) {
    if (!e.MoveNode(e.DragNode, x, y)) return;
    DrawEnvelope();
    // Rendering comes before the read-outs, so that ShowFrequencyAt reads the trace of the moved
    // envelope.
    if (hooks_.regenerate) hooks_.regenerate();
    ShowNodeLevel(e.DragNode);
    ShowFrequencyAt(e.Node(e.DragNode).X);
    return;
  }
  const int i = e.NodeAt(x, y);
  if (i >= 0) {
    ShowNodeLevel(i);
    ShowFrequencyAt(e.Node(i).X);
  } else {
    ShowCursorLevel(y);
    ShowFrequencyAt(float((long double)(x - kNodeMargin) / (e.EnvelopeWidth() - 1)));
  }
}

void TEnvelopeView::pbEnvMouseUp(Qt::MouseButton button, int x, int y) {
  // Cleared before a deletion, which could leave the index pointing at another node or past the
  // end.
  envelope_.DragNode = -1;
  nodeInfo_->hide();
  if (button == Qt::RightButton) envelope_.DeleteNodeAt(x, y);  // redraws and renders
}

void TEnvelopeView::pbEnvMouseLeave() { nodeInfo_->hide(); }

void TEnvelopeView::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.drawImage(0, 0, image_);
}

void TEnvelopeView::mousePressEvent(QMouseEvent* event) {
  const QPoint pos = event->position().toPoint();
  pbEnvMouseDown(event->button(), pos.x(), pos.y());
}

void TEnvelopeView::mouseMoveEvent(QMouseEvent* event) {
  // While the left button is held after a press here, Qt keeps sending the
  // moves to this widget, also from outside it, in its own coordinates.
  const QPoint pos = event->position().toPoint();
  pbEnvMouseMove(pos.x(), pos.y());
}

void TEnvelopeView::mouseReleaseEvent(QMouseEvent* event) {
  const QPoint pos = event->position().toPoint();
  pbEnvMouseUp(event->button(), pos.x(), pos.y());
}

void TEnvelopeView::leaveEvent(QEvent*) { pbEnvMouseLeave(); }

}  // namespace thudly
