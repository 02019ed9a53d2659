#include "qt/waveform_view.h"

#include <QMouseEvent>
#include <QPainter>
#include <algorithm>
#include <cmath>
#include <vector>

#include "core/dsp/vector_state.h"

namespace thudly {

namespace {

// Coverage of a pixel at `distance` pixels across the trace: full within
// half a pixel, fading to nothing at one and a half. The trace is thus about
// two pixels wide with soft edges.
float Coverage(double distance) { return float(std::clamp(1.5 - distance, 0.0, 1.0)); }

// Draws the trace through pixel centres into `image` over the ground. The
// trace's points stand in whole columns and its segments join a column to
// itself or to the next, so it is drawn row by row: each row of a segment
// covers the few pixels around the line's position in that row (a flat
// segment, column by column). Each pixel takes the largest coverage any
// segment gives it, so joins do not darken or thicken the line.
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
    if (a.y == b.y) {
      for (int x = std::min(a.x, b.x); x <= std::max(a.x, b.x); ++x)
        for (int dy = -1; dy <= 1; ++dy) mark(x, a.y + dy, Coverage(std::abs(dy)));
      continue;
    }
    const double columnsPerRow = double(b.x - a.x) / (b.y - a.y);
    for (int y = std::min(a.y, b.y); y <= std::max(a.y, b.y); ++y) {
      const double centre = a.x + (y - a.y) * columnsPerRow;
      const int left = int(centre);  // never negative
      for (int x = left - 1; x <= left + 2; ++x) mark(x, y, Coverage(std::fabs(x - centre)));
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

WaveformView::WaveformView(QWidget* parent, int width, int height)
    : QWidget(parent), image_(width, height, QImage::Format_ARGB32_Premultiplied) {
  setFixedSize(width, height);
  setAttribute(Qt::WA_OpaquePaintEvent);  // the image covers every pixel
  Clear();
}

void WaveformView::Clear() {
  image_.fill(kWaveGround);
  update();
}

void WaveformView::DrawWaveform(std::span<const float> samples, std::int32_t kickLength,
                                std::int32_t sweepLength, bool sweepOnly) {
  ClearUpperVectorState();  // Qt may have left the vector registers dirty
  // Never read past the buffer, whatever the counts say.
  kickLength = std::clamp<std::int32_t>(kickLength, 0, std::int32_t(samples.size()));
  trace_ = TraceWaveform(samples.data(), kickLength, sweepLength, image_.width(), image_.height(),
                         sweepOnly);

  image_.fill(kWaveGround);
  ClearUpperVectorState();  // after Qt's fill, before our own loops
  DrawTrace(image_, trace_.points, kWaveGround, kWaveTrace);
  // The sweep-end line, full height.
  for (int y = 0; y < image_.height(); ++y) image_.setPixel(trace_.markerColumn, y, kWaveSweepEnd);
  repaint();  // shown at once, as the drag step or slider step happens
}

void WaveformView::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.drawImage(0, 0, image_);
}

void WaveformView::mousePressEvent(QMouseEvent* event) {
  if (onMouseDown) onMouseDown(event);
}

void WaveformView::mouseMoveEvent(QMouseEvent* event) {
  if (onMouseMove) onMouseMove(event);
}

void WaveformView::mouseReleaseEvent(QMouseEvent* event) {
  if (onMouseUp) onMouseUp(event);
}

}  // namespace thudly
