#include "ui/waveform_view.h"

#include <QMouseEvent>
#include <QPainter>
#include <QPolygon>
#include <algorithm>

namespace thudly {

TWaveformView::TWaveformView(QWidget* parent, int width, int height)
    : QWidget(parent), image_(width, height, QImage::Format_ARGB32) {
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
  QPainter p(&image_);
  QPolygon line;
  line.reserve(qsizetype(trace_.points.size()));
  for (const TracePoint& pt : trace_.points) line << QPoint(pt.x, pt.y);
  // One antialiased stroke about two pixels wide, through pixel centres.
  p.setRenderHint(QPainter::Antialiasing);
  p.translate(0.5, 0.5);
  p.setPen(QPen(QColor(kWaveTrace), 2.0, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
  p.drawPolyline(line);
  p.setRenderHint(QPainter::Antialiasing, false);
  p.resetTransform();
  p.setPen(QColor(kWaveSweepEnd));
  p.drawLine(trace_.markerColumn, 0, trace_.markerColumn, image_.height() - 1);
  p.end();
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
