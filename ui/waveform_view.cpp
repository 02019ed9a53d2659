#include "ui/waveform_view.h"

#include <QMouseEvent>
#include <QPainter>
#include <algorithm>
#include <cmath>
#include <vector>

namespace thudly {

namespace {

// Coverage of a pixel by the trace: full within half a pixel of a segment,
// fading to nothing at one and a half pixels. The trace is thus about two
// pixels wide with soft edges.
float Coverage(double distance) { return float(std::clamp(1.5 - distance, 0.0, 1.0)); }

// Draws the trace through pixel centres into `image` over the ground. Each
// pixel takes the largest coverage any segment gives it, so joins and the
// many vertical runs inside a column do not darken or thicken the line.
void DrawTrace(QImage& image, const std::vector<TracePoint>& points, QRgb ground, QRgb colour) {
  const int w = image.width(), h = image.height();
  std::vector<float> cover(std::size_t(w) * std::size_t(h), 0.0f);
  auto mark = [&](int x, int y, float c) {
    if (x < 0 || y < 0 || x >= w || y >= h) return;
    float& slot = cover[std::size_t(y) * std::size_t(w) + std::size_t(x)];
    slot = std::max(slot, c);
  };
  for (std::size_t i = 1; i < points.size(); ++i) {
    const TracePoint a = points[i - 1], b = points[i];
    const double dx = b.x - a.x, dy = b.y - a.y;
    const double length2 = dx * dx + dy * dy;
    if (length2 == 0) continue;
    // Walk the segment's longer axis, and across it only the few pixels
    // within reach of the line.
    const bool steep = std::fabs(dy) >= std::fabs(dx);
    const int from = steep ? std::min(a.y, b.y) : std::min(a.x, b.x);
    const int to = steep ? std::max(a.y, b.y) : std::max(a.x, b.x);
    for (int major = from - 2; major <= to + 2; ++major) {
      const double t0 = steep ? (major - a.y) / dy : (major - a.x) / dx;
      const double centre = steep ? a.x + std::clamp(t0, 0.0, 1.0) * dx : a.y + std::clamp(t0, 0.0, 1.0) * dy;
      for (int minor = int(std::floor(centre)) - 2; minor <= int(std::ceil(centre)) + 2; ++minor) {
        const double px = steep ? minor : major, py = steep ? major : minor;
        // Distance to the segment: to the line where the pixel projects
        // onto it, else to the nearer end.
        const double t = ((px - a.x) * dx + (py - a.y) * dy) / length2;
        const double ex = px - (a.x + std::clamp(t, 0.0, 1.0) * dx);
        const double ey = py - (a.y + std::clamp(t, 0.0, 1.0) * dy);
        const double d2 = ex * ex + ey * ey;
        if (d2 < 2.25) mark(int(px), int(py), Coverage(std::sqrt(d2)));
      }
    }
  }
  // Blend over the ground: both terms are positive, so adding a half and
  // truncating rounds.
  const float g[3] = {float(qRed(ground)), float(qGreen(ground)), float(qBlue(ground))};
  const float t[3] = {float(qRed(colour)), float(qGreen(colour)), float(qBlue(colour))};
  auto mix = [&](int k, float c) { return int(g[k] * (1 - c) + t[k] * c + 0.5f); };
  for (int y = 0; y < h; ++y) {
    auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
    const float* c = &cover[std::size_t(y) * std::size_t(w)];
    for (int x = 0; x < w; ++x)
      if (c[x] > 0) line[x] = qRgb(mix(0, c[x]), mix(1, c[x]), mix(2, c[x]));
  }
}

}  // namespace

TWaveformView::TWaveformView(QWidget* parent, int width, int height)
    : QWidget(parent), image_(width, height, QImage::Format_ARGB32_Premultiplied) {
  setFixedSize(width, height);
  setAttribute(Qt::WA_OpaquePaintEvent);  // the image covers every pixel
  Clear();
}

void TWaveformView::Clear() {
  image_.fill(kWaveGround);
  update();
}

void TWaveformView::DrawWaveform(std::span<const float> samples, std::int32_t kickLength,
                                 std::int32_t sweepLength, bool sweepOnly) {
  // Never read past the buffer, whatever the counts say.
  kickLength = std::clamp<std::int32_t>(kickLength, 0, std::int32_t(samples.size()));
  trace_ = TraceWaveform(samples.data(), kickLength, sweepLength, image_.width(), image_.height(),
                         sweepOnly);

  image_.fill(kWaveGround);
  DrawTrace(image_, trace_.points, kWaveGround, kWaveTrace);
  // The sweep-end line, full height.
  for (int y = 0; y < image_.height(); ++y) image_.setPixel(trace_.markerColumn, y, kWaveSweepEnd);
  repaint();  // shown at once, as the drag step or slider step happens
}

void TWaveformView::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.drawImage(0, 0, image_);
}

void TWaveformView::mousePressEvent(QMouseEvent* event) {
  if (onMouseDown) onMouseDown(event);
}

void TWaveformView::mouseMoveEvent(QMouseEvent* event) {
  if (onMouseMove) onMouseMove(event);
}

void TWaveformView::mouseReleaseEvent(QMouseEvent* event) {
  if (onMouseUp) onMouseUp(event);
}

}  // namespace thudly
