#include "qt/envelope_view.h"

#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <cmath>

#include "core/model/controls.h"
#include "qt/value_label.h"

namespace thudly {

namespace {

void SetReadout(ValueLabel* label, const std::string& text) {
  label->SetCaption(QString::fromStdString(text));
}

// A one-pixel line from `from` towards `to`, without its end point: one
// pixel per step along the major axis.
void DrawLineWithoutEnd(QImage& image, QPoint from, QPoint to, QRgb colour) {
  const int dx = to.x() - from.x(), dy = to.y() - from.y();
  const int steps = std::max(std::abs(dx), std::abs(dy));
  for (int k = 0; k < steps; ++k) {
    const int x = from.x() + int(std::lround(double(dx) * k / steps));
    const int y = from.y() + int(std::lround(double(dy) * k / steps));
    if (image.valid(x, y)) image.setPixel(x, y, colour);
  }
}

}  // namespace

EnvelopeEditor::EnvelopeEditor(QWidget* parent, const KickSession& session, ValueLabel* nodeInfo,
                               ValueLabel* freqInfo, Hooks hooks)
    : QWidget(parent),
      session_(session),
      nodeInfo_(nodeInfo),
      freqInfo_(freqInfo),
      hooks_(std::move(hooks)),
      image_(kEnvelopeEditorWidth, kEnvelopeEditorHeight, QImage::Format_ARGB32) {
  setFixedSize(image_.size());
  setAttribute(Qt::WA_OpaquePaintEvent);
  setMouseTracking(true);  // the read-outs follow the pointer
  image_.fill(Qt::black);
}

void EnvelopeEditor::DrawEnvelopeBackground() {
  background_.emplace(width(), height(), QImage::Format_ARGB32);
  QImage& bg = *background_;
  bg.fill(kEnvelopeGround);
  const int w = Nodes().EnvelopeWidth(), h = Nodes().EnvelopeHeight();
  auto row = [&](int y, QRgb colour) {
    if (y < 0 || y >= bg.height()) return;
    for (int x = kNodeMargin; x < w + kNodeMargin && x < bg.width(); ++x) bg.setPixel(x, y, colour);
  };
  row(kNodeMargin, kEnvelopeFrame);
  for (int level : kEnvelopeGridLevels) row(EnvelopeGridRow(level, h), kEnvelopeGrid);
  row(h + kNodeMargin - 1, kEnvelopeFrame);
}

void EnvelopeEditor::DrawNodeHandle(int cx, int cy) {
  for (int y = cy - 3; y <= cy + 3; ++y)
    for (int x = cx - 3; x <= cx + 2; ++x)
      if (image_.valid(x, y)) image_.setPixel(x, y, kEnvelopeNode);
}

void EnvelopeEditor::DrawEnvelope() {
  // Before start-up has made the background, only the nodes are drawn.
  if (background_) image_ = background_->copy();
  QPoint previous;
  bool first = true;
  for (int i = 0; i < Nodes().NodeCount(); ++i) {
    if (!Nodes().IsShown(i)) continue;
    const QPoint centre(Nodes().Node(i).PixelX + kNodeMargin, Nodes().Node(i).PixelY + kNodeMargin);
    DrawNodeHandle(centre.x(), centre.y());
    if (!first) DrawLineWithoutEnd(image_, centre, previous, kEnvelopeNode);
    previous = centre;
    first = false;
  }
  repaint();
}

void EnvelopeEditor::ShowNodeLevel(int i) {
  const float level = float(1 - double(Nodes().Node(i).Y));
  SetReadout(nodeInfo_, LevelText(level, "dB", hooks_.decimal()));
  nodeInfo_->show();
}

void EnvelopeEditor::ShowCursorLevel(int y) {
  const float level = float(1 - (long double)(y - kNodeMargin) / (Nodes().EnvelopeHeight() - 1));
  if (level < 0 || level > 1) {
    nodeInfo_->hide();
    return;
  }
  SetReadout(nodeInfo_, LevelText(level, "db", hooks_.decimal()));
  nodeInfo_->show();
}

void EnvelopeEditor::ShowFrequencyAt(float x) {
  const std::span<const float> freqs = hooks_.freqTrace();
  if (!(x >= 0 && x <= 1) || freqs.empty()) {
    freqInfo_->hide();
    nodeInfo_->hide();
    return;
  }
  const auto index = std::size_t(std::nearbyint((long double)(freqs.size() - 1) * x));
  SetReadout(freqInfo_, FormatFixed(freqs[index], 2, hooks_.decimal()) + " Hz");
  freqInfo_->setVisible(nodeInfo_->isVisible());
}

void EnvelopeEditor::Press(Qt::MouseButton button, int x, int y) {
  if (button != Qt::LeftButton) return;
  hooks_.gestureStarts();
  // On empty ground a new node, which the drag then takes.
  if (Nodes().NodeAt(x, y) == -1) hooks_.edit([x, y](KickSession& s) { return s.AddNodeAt(x, y); });
  dragNode_ = Nodes().NodeAt(x, y);
  if (dragNode_ == -1) return;
  const EnvelopeNode& n = Nodes().Node(dragNode_);
  dragOffsetX_ = x - n.PixelX;
  dragOffsetY_ = y - n.PixelY;
  dragLimits_ = Nodes().DragLimitsOf(dragNode_);
  ShowNodeLevel(dragNode_);
  ShowFrequencyAt(n.X);
}

void EnvelopeEditor::MoveTo(int x, int y) {
  if (dragNode_ >= 0) {
    bool moved = false;
    hooks_.edit([&](KickSession& s) {
      const Changes c = s.MoveNode(dragNode_, x - dragOffsetX_, y - dragOffsetY_, dragLimits_);
      moved = c.nodes;
      return c;
    });
    if (!moved) return;
    ShowNodeLevel(dragNode_);
    ShowFrequencyAt(Nodes().Node(dragNode_).X);
    return;
  }
  const int i = Nodes().NodeAt(x, y);
  if (i >= 0) {
    ShowNodeLevel(i);
    ShowFrequencyAt(Nodes().Node(i).X);
  } else {
    ShowCursorLevel(y);
    ShowFrequencyAt(float((long double)(x - kNodeMargin) / (Nodes().EnvelopeWidth() - 1)));
  }
}

void EnvelopeEditor::Release(Qt::MouseButton button, int x, int y) {
  dragNode_ = -1;
  nodeInfo_->hide();
  if (button != Qt::RightButton) return;
  hooks_.gestureStarts();
  hooks_.edit([x, y](KickSession& s) { return s.DeleteNodeAt(x, y); });
}

void EnvelopeEditor::Leave() { nodeInfo_->hide(); }

void EnvelopeEditor::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.drawImage(0, 0, image_);
}

void EnvelopeEditor::mousePressEvent(QMouseEvent* event) {
  const QPoint pos = event->position().toPoint();
  Press(event->button(), pos.x(), pos.y());
}

void EnvelopeEditor::mouseMoveEvent(QMouseEvent* event) {
  // While the left button is held after a press here, Qt keeps sending the
  // moves to this widget, also from outside it, in its own coordinates.
  const QPoint pos = event->position().toPoint();
  MoveTo(pos.x(), pos.y());
}

void EnvelopeEditor::mouseReleaseEvent(QMouseEvent* event) {
  const QPoint pos = event->position().toPoint();
  Release(event->button(), pos.x(), pos.y());
}

void EnvelopeEditor::leaveEvent(QEvent*) { Leave(); }

}  // namespace thudly
