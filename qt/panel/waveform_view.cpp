#include "qt/panel/waveform_view.h"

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
// two pixels wide with soft edges. Distances are in the view's pixels, so on
// a scaled screen the line keeps its width and its edges stay one device
// pixel soft.
float Coverage(double distance) { return float(std::clamp(1.5 - distance, 0.0, 1.0)); }

// Floor and ceiling by casts: without SSE4.1 std::floor is a library call,
// and these run for every row of every segment.
int FloorInt(double v) {
  const int i = int(v);
  return i - (v < i);
}
int CeilInt(double v) {
  const int i = int(v);
  return i + (v > i);
}

// Draws the trace through pixel centres into `image` (device pixels, `scale`
// of them to the view's pixel) over what the image holds. The trace's points stand in
// whole columns and its segments join a column to itself or to the next, so
// it is drawn row by row: each device row of a segment covers the pixels
// around the line's position in that row (a flat segment, column by column).
// Each pixel takes the largest coverage any segment gives it, so joins do
// not darken or thicken the line.
void DrawTrace(QImage& image, const std::vector<TracePoint>& points, double scale, QRgb colour) {
  const int w = image.width(), h = image.height();
  std::vector<float> cover(std::size_t(w) * std::size_t(h), 0.0f);
  auto mark = [&](int x, int y, float c) {
    if (x < 0 || y < 0 || x >= w || y >= h) return;
    float& slot = cover[std::size_t(y) * std::size_t(w) + std::size_t(x)];
    slot = std::max(slot, c);
  };
  // A view pixel's centre, in device pixels.
  auto device = [scale](int v) { return (v + 0.5) * scale - 0.5; };
  const double reach = 1.5 * scale;  // where the coverage ends, not included
  const double perDevicePixel = 1 / scale;
  for (std::size_t i = 1; i < points.size(); ++i) {
    const double ax = device(points[i - 1].x), ay = device(points[i - 1].y);
    const double bx = device(points[i].x), by = device(points[i].y);
    if (points[i - 1].y == points[i].y) {
      for (int x = CeilInt(std::min(ax, bx)); x <= FloorInt(std::max(ax, bx)); ++x)
        for (int y = FloorInt(ay - reach) + 1; y < CeilInt(ay + reach); ++y)
          mark(x, y, Coverage(std::fabs(y - ay) * perDevicePixel));
      continue;
    }
    const double columnsPerRow = (bx - ax) / (by - ay);
    for (int y = CeilInt(std::min(ay, by)); y <= FloorInt(std::max(ay, by)); ++y) {
      const double centre = ax + (y - ay) * columnsPerRow;
      for (int x = FloorInt(centre - reach) + 1; x < CeilInt(centre + reach); ++x)
        mark(x, y, Coverage(std::fabs(x - centre) * perDevicePixel));
    }
  }
  // Blend over the pixel (the ground, or a trace behind): both terms are
  // positive, so adding a half and truncating rounds.
  const float t[3] = {float(qRed(colour)), float(qGreen(colour)), float(qBlue(colour))};
  auto mix = [&](float under, int k, float c) { return int(under * (1 - c) + t[k] * c + 0.5f); };
  for (int y = 0; y < h; ++y) {
    auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
    const float* c = &cover[std::size_t(y) * std::size_t(w)];
    for (int x = 0; x < w; ++x) {
      if (c[x] <= 0) continue;
      const QRgb under = line[x];
      line[x] = qRgb(mix(float(qRed(under)), 0, c[x]), mix(float(qGreen(under)), 1, c[x]),
                     mix(float(qBlue(under)), 2, c[x]));
    }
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
                                std::int32_t sweepLength, bool sweepOnly,
                                std::span<const float> reference) {
  ClearUpperVectorState();  // Qt may have left the vector registers dirty
  // Never read past the buffer, whatever the counts say.
  kickLength = std::clamp<std::int32_t>(kickLength, 0, std::int32_t(samples.size()));
  trace_ = TraceWaveform(samples.data(), kickLength, sweepLength, width(), height(), sweepOnly);

  // The picture in the screen's own pixels: sharp on a scaled screen.
  const double scale = devicePixelRatioF();
  const QSize device(int(std::lround(width() * scale)), int(std::lround(height() * scale)));
  if (image_.size() != device) image_ = QImage(device, QImage::Format_ARGB32_Premultiplied);
  image_.setDevicePixelRatio(scale);
  image_.fill(kWaveGround);
  ClearUpperVectorState();  // after Qt's fill, before our own loops
  if (!reference.empty() && kickLength > 0) {
    // On the kick's scale: the reference cut or padded with silence to the
    // kick's length.
    std::vector<float> onScale(std::size_t(kickLength), 0.0f);
    std::copy_n(reference.begin(), std::min(reference.size(), onScale.size()), onScale.begin());
    const WaveformTrace behind =
        TraceWaveform(onScale.data(), kickLength, sweepLength, width(), height(), sweepOnly);
    DrawTrace(image_, behind.points, scale, kWaveReference);
  }
  DrawTrace(image_, trace_.points, scale, kWaveTrace);
  // The sweep-end line, full height, one view pixel wide.
  const int left = int(std::lround(trace_.markerColumn * scale));
  const int lineWidth = std::max(1, int(std::lround(scale)));
  for (int x = left; x < left + lineWidth && x < image_.width(); ++x)
    for (int y = 0; y < image_.height(); ++y) image_.setPixel(x, y, kWaveSweepEnd);
  repaint();  // shown at once, as the drag step or slider step happens
}

void WaveformView::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.drawImage(0, 0, image_);
}

void WaveformView::mousePressEvent(QMouseEvent* event) { emit mousePressed(event); }

void WaveformView::mouseMoveEvent(QMouseEvent* event) { emit mouseMoved(event); }

void WaveformView::mouseReleaseEvent(QMouseEvent* event) { emit mouseReleased(event); }

}  // namespace thudly
