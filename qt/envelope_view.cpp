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

// The editor's picture is drawn in device pixels, `scale` of them to the
// editor's pixel, so that it stays sharp on a scaled screen. A one-pixel
// line of the editor is max(1, round(scale)) device pixels thick wherever it
// lies, so that the grid's rows are evenly thick at 1.25 or 1.5.
struct DevicePixels {
  double scale;
  int Thickness() const { return std::max(1, int(std::lround(scale))); }
  int At(int v) const { return int(std::lround(v * scale)); }  // an editor pixel's first
  double Centre(int v) const { return (v + 0.5) * scale - 0.5; }
};

void Fill(QImage& image, int x0, int y0, int x1, int y1, QRgb colour) {
  for (int y = std::max(y0, 0); y < std::min(y1, image.height()); ++y)
    for (int x = std::max(x0, 0); x < std::min(x1, image.width()); ++x)
      image.setPixel(x, y, colour);
}

// A one-pixel line from `from` towards `to` (editor pixels), without its end
// point: one dot per device pixel along the major axis.
void DrawLineWithoutEnd(QImage& image, const DevicePixels& d, QPoint from, QPoint to, QRgb colour) {
  const double fx = d.Centre(from.x()), fy = d.Centre(from.y());
  const double dx = d.Centre(to.x()) - fx, dy = d.Centre(to.y()) - fy;
  const int steps = int(std::lround(std::max(std::fabs(dx), std::fabs(dy))));
  const int t = d.Thickness(), back = (t - 1) / 2;
  // Rounded from the start's own pixel, so that on an unscaled screen a
  // step that falls half way rounds as it always has.
  const int x0 = int(std::lround(fx)), y0 = int(std::lround(fy));
  for (int k = 0; k < steps; ++k) {
    const int x = x0 + int(std::lround(fx - x0 + dx * k / steps)) - back;
    const int y = y0 + int(std::lround(fy - y0 + dy * k / steps)) - back;
    Fill(image, x, y, x + t, y + t, colour);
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

QImage EnvelopeEditor::NewImage() const {
  const double scale = devicePixelRatioF();
  QImage image(int(std::lround(width() * scale)), int(std::lround(height() * scale)),
               QImage::Format_ARGB32);
  image.setDevicePixelRatio(scale);
  return image;
}

void EnvelopeEditor::DrawEnvelopeBackground() {
  background_ = NewImage();
  QImage& bg = *background_;
  const DevicePixels d{bg.devicePixelRatio()};
  bg.fill(kEnvelopeGround);
  const int w = Nodes().EnvelopeWidth(), h = Nodes().EnvelopeHeight();
  auto row = [&](int y, QRgb colour) {
    const int top = d.At(y);
    Fill(bg, d.At(kNodeMargin), top, d.At(w + kNodeMargin), top + d.Thickness(), colour);
  };
  row(kNodeMargin, kEnvelopeFrame);
  for (int level : kEnvelopeGridLevels) row(EnvelopeGridRow(level, h), kEnvelopeGrid);
  row(h + kNodeMargin - 1, kEnvelopeFrame);
}

void EnvelopeEditor::DrawNodeHandle(int cx, int cy) {
  // Six editor pixels wide and seven high, from (cx - 3, cy - 3).
  const DevicePixels d{image_.devicePixelRatio()};
  Fill(image_, d.At(cx - 3), d.At(cy - 3), d.At(cx + 3), d.At(cy + 4), kEnvelopeNode);
}

void EnvelopeEditor::DrawEnvelope() {
  // Before start-up has made the background, only the nodes are drawn; a
  // background of another scale (the window moved to another screen) is
  // made again.
  if (background_ && background_->devicePixelRatio() != devicePixelRatioF())
    DrawEnvelopeBackground();
  image_ = background_ ? background_->copy() : NewImage();
  if (!background_) image_.fill(Qt::black);
  const DevicePixels d{image_.devicePixelRatio()};
  QPoint previous;
  bool first = true;
  for (int i = 0; i < Nodes().NodeCount(); ++i) {
    if (!Nodes().IsShown(i)) continue;
    const QPoint centre(Nodes().Node(i).PixelX + kNodeMargin, Nodes().Node(i).PixelY + kNodeMargin);
    DrawNodeHandle(centre.x(), centre.y());
    if (!first) DrawLineWithoutEnd(image_, d, centre, previous, kEnvelopeNode);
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
