#include "qt/panel/envelope_editor.h"

#include <QLabel>
#include <QLocale>
#include <QMouseEvent>
#include <QPainter>
#include <cmath>

#include "core/dsp/exact_math.h"
#include "core/model/controls.h"
#include "qt/panel/value_label.h"

namespace thudly {

namespace {

void SetReadout(ValueLabel* label, const std::string& text) {
  label->SetCaption(QString::fromStdString(text));
}

// A level (1 = full, 0 = silence) as the read-outs show it: "-6.02 dB", or
// "-inf dB" for practical silence. `unit` is "dB" for a node and "db" for
// the pointer.
std::string LevelText(float level, std::string_view unit) {
  if (std::fabs(level) <= 0.0001f) return std::string("-inf ") + std::string(unit);
  return FormatFixed(20 * std::log10(Ext(level)), 2, LocaleDecimal()) + " " + std::string(unit);
}

// num / den to the nearest whole number, ties to even; den > 0. In whole
// numbers, so that a tie is a tie.
int RoundRatio(long long num, long long den) {
  long long q = num / den, r = num % den;
  if (r < 0) {  // q the floor, also left of the margin
    r += den;
    --q;
  }
  if (2 * r > den || (2 * r == den && q % 2 != 0)) ++q;
  return int(q);
}

// One axis: a grid of `cells` pixels spread over the `span` editor pixels
// inside the margins (at least `cells`), its first pixel on the first, its
// last on the last.
int GridToEditor(int v, int cells, int span) {
  return kNodeMargin + RoundRatio((long long)v * (span - 1), cells - 1);
}
int EditorToGrid(int v, int cells, int span) {
  return RoundRatio((long long)(v - kNodeMargin) * (cells - 1), span - 1);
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

QPoint EnvelopeGeometry::ToEditor(int px, int py) const {
  return {GridToEditor(px, kEnvelopeGridWidth, width - 2 * kNodeMargin),
          GridToEditor(py, kEnvelopeGridHeight, height - 2 * kNodeMargin)};
}

QPoint EnvelopeGeometry::ToGrid(QPoint p) const {
  return {EditorToGrid(p.x(), kEnvelopeGridWidth, width - 2 * kNodeMargin),
          EditorToGrid(p.y(), kEnvelopeGridHeight, height - 2 * kNodeMargin)};
}

int EnvelopeGeometry::NodeAt(const Envelope& nodes, QPoint p) const {
  for (int i = 0; i < nodes.NodeCount(); ++i) {
    if (!nodes.IsShown(i)) continue;
    if (Handle(ToEditor(nodes.Node(i).pixelX, nodes.Node(i).pixelY)).contains(p)) return i;
  }
  return -1;
}

int EnvelopeGeometry::LevelRow(int levelDb) const {
  const Ext gain = std::pow(10.0L, Ext(levelDb) / 20);
  return ToEditor(0, int(std::nearbyint((1 - gain) * kEnvelopeGridHeight))).y();
}

EnvelopeEditor::EnvelopeEditor(QWidget* parent, const KickSession& session, ValueLabel* nodeInfo,
                               ValueLabel* freqInfo, Edits edits)
    : QWidget(parent),
      session_(session),
      nodeInfo_(nodeInfo),
      freqInfo_(freqInfo),
      edits_(std::move(edits)),
      image_(kEnvelopeEditorWidth, kEnvelopeEditorHeight, QImage::Format_ARGB32) {
  setMinimumSize(image_.size());
  resize(image_.size());
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
  setAttribute(Qt::WA_OpaquePaintEvent);
  setMouseTracking(true);  // the read-outs follow the pointer
  image_.fill(Qt::black);
}

QSize EnvelopeEditor::DeviceSize() const {
  const double scale = devicePixelRatioF();
  return {int(std::lround(width() * scale)), int(std::lround(height() * scale))};
}

QImage EnvelopeEditor::NewImage() const {
  QImage image(DeviceSize(), QImage::Format_ARGB32);
  image.setDevicePixelRatio(devicePixelRatioF());
  return image;
}

void EnvelopeEditor::DrawEnvelopeBackground() {
  background_ = NewImage();
  QImage& bg = *background_;
  const DevicePixels d{bg.devicePixelRatio()};
  bg.fill(kEnvelopeGround);
  // The lines run over the grid's columns, from the first to the last.
  const EnvelopeGeometry g = Geometry();
  const QPoint first = g.ToEditor(0, 0);
  const QPoint last = g.ToEditor(kEnvelopeGridWidth - 1, kEnvelopeGridHeight - 1);
  auto row = [&](int y, QRgb colour) {
    const int top = d.At(y);
    Fill(bg, d.At(first.x()), top, d.At(last.x() + 1), top + d.Thickness(), colour);
  };
  row(first.y(), kEnvelopeFrame);
  for (int level : kEnvelopeGridLevels) row(g.LevelRow(level), kEnvelopeGrid);
  row(last.y(), kEnvelopeFrame);
}

void EnvelopeEditor::DrawNodeHandle(QPoint centre) {
  const QRect r = EnvelopeGeometry::Handle(centre);
  const DevicePixels d{image_.devicePixelRatio()};
  Fill(image_, d.At(r.left()), d.At(r.top()), d.At(r.left() + r.width()),
       d.At(r.top() + r.height()), kEnvelopeNode);
}

void EnvelopeEditor::DrawEnvelope() {
  Compose();
  repaint();
}

void EnvelopeEditor::Compose() {
  // Before start-up has made the background, only the nodes are drawn; a
  // background of another size or scale (the editor resized, the window
  // moved to another screen) is made again.
  if (background_ && (background_->devicePixelRatio() != devicePixelRatioF() ||
                      background_->size() != DeviceSize()))
    DrawEnvelopeBackground();
  image_ = background_ ? background_->copy() : NewImage();
  if (!background_) image_.fill(Qt::black);
  const DevicePixels d{image_.devicePixelRatio()};
  const EnvelopeGeometry g = Geometry();
  QPoint previous;
  bool first = true;
  for (int i = 0; i < Nodes().NodeCount(); ++i) {
    if (!Nodes().IsShown(i)) continue;
    const QPoint centre = g.ToEditor(Nodes().Node(i).pixelX, Nodes().Node(i).pixelY);
    DrawNodeHandle(centre);
    if (!first) DrawLineWithoutEnd(image_, d, centre, previous, kEnvelopeNode);
    previous = centre;
    first = false;
  }
}

void EnvelopeEditor::ShowNodeLevel(int i) {
  const float level = float(1 - double(Nodes().Node(i).y));
  SetReadout(nodeInfo_, LevelText(level, "dB"));
  nodeInfo_->show();
}

void EnvelopeEditor::ShowCursorLevel(int row) {
  const float level = float(1 - Ext(row) / (kEnvelopeGridHeight - 1));
  if (level < 0 || level > 1) {
    nodeInfo_->hide();
    return;
  }
  SetReadout(nodeInfo_, LevelText(level, "db"));
  nodeInfo_->show();
}

void EnvelopeEditor::ShowFrequencyAt(float x) {
  const std::vector<float>& freqs = session_.Kick().freqTrace;
  if (!(x >= 0 && x <= 1) || freqs.empty()) {
    freqInfo_->hide();
    nodeInfo_->hide();
    return;
  }
  const auto index = std::size_t(std::nearbyint(Ext(freqs.size() - 1) * x));
  SetReadout(freqInfo_, FormatFixed(freqs[index], 2, LocaleDecimal()) + " Hz");
  freqInfo_->setVisible(nodeInfo_->isVisible());
}

// Each position is taken to the grid before the node rules see it; only
// the handles are hit in the editor's own pixels, as they are drawn.
void EnvelopeEditor::Press(Qt::MouseButton button, int x, int y) {
  if (button != Qt::LeftButton) return;
  edits_.gestureStarts();
  const QPoint at = Geometry().ToGrid({x, y});
  dragNode_ = Geometry().NodeAt(Nodes(), {x, y});
  if (dragNode_ == -1) {
    // On empty ground a new node, which the drag then takes.
    bool added = false;
    edits_.edit([&](KickSession& s) {
      const Changes c = s.AddNode(at.x(), at.y());
      added = c.nodes;
      return c;
    });
    if (added) dragNode_ = Nodes().LastInColumn(at.x());
  }
  if (dragNode_ == -1) return;
  const EnvelopeNode& n = Nodes().Node(dragNode_);
  dragOffset_ = at - QPoint(n.pixelX, n.pixelY);
  dragLimits_ = Nodes().DragLimitsOf(dragNode_);
  ShowNodeLevel(dragNode_);
  ShowFrequencyAt(n.x);
}

void EnvelopeEditor::MoveTo(int x, int y) {
  const QPoint at = Geometry().ToGrid({x, y});
  if (dragNode_ >= 0) {
    const QPoint to = at - dragOffset_;
    bool moved = false;
    edits_.edit([&](KickSession& s) {
      const Changes c = s.MoveNode(dragNode_, to.x(), to.y(), dragLimits_);
      moved = c.nodes;
      return c;
    });
    if (!moved) return;
    ShowNodeLevel(dragNode_);
    ShowFrequencyAt(Nodes().Node(dragNode_).x);
    return;
  }
  const int i = Geometry().NodeAt(Nodes(), {x, y});
  if (i >= 0) {
    ShowNodeLevel(i);
    ShowFrequencyAt(Nodes().Node(i).x);
  } else {
    ShowCursorLevel(at.y());
    ShowFrequencyAt(float(Ext(at.x()) / (kEnvelopeGridWidth - 1)));
  }
}

void EnvelopeEditor::Release(Qt::MouseButton button, int x, int y) {
  dragNode_ = -1;
  nodeInfo_->hide();
  if (button != Qt::RightButton) return;
  edits_.gestureStarts();
  const int i = Geometry().NodeAt(Nodes(), {x, y});
  edits_.edit([i](KickSession& s) { return s.DeleteNode(i); });
}

void EnvelopeEditor::Leave() { nodeInfo_->hide(); }

void EnvelopeEditor::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.drawImage(0, 0, image_);
}

void EnvelopeEditor::resizeEvent(QResizeEvent*) { Compose(); }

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
