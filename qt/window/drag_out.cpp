#include "qt/window/drag_out.h"

#include <QApplication>
#include <QDrag>
#include <QKeyEvent>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QStyleHints>
#include <QTimer>
#include <QUrl>
#include <cmath>
#include <cstdlib>
#include <numbers>

#include "qt/panel/waveform_view.h"

namespace thudly {

void DragDetection::Begin(int x, int y, std::uint64_t timeMs) {
  active_ = true;
  x0_ = x;
  y0_ = y;
  t0_ = timeMs;
}

bool DragDetection::Move(int x, int y, std::uint64_t timeMs) {
  if (!active_) return false;
  const bool outside = std::abs(x - x0_) > distance_ || std::abs(y - y0_) > distance_;
  // Time stamps only grow; one from before the press is not late enough.
  const bool late = timeMs >= t0_ && timeMs - t0_ >= kDelayMs;
  if (outside && late) active_ = false;
  return outside && late;
}

DragDetector::DragDetector(QWidget* view, std::function<void()> onDrag)
    : QObject(view),
      view_(view),
      onDrag_(std::move(onDrag)),
      detection_(QGuiApplication::styleHints()->startDragDistance()),
      hold_(new QTimer(this)) {
  hold_->setObjectName("dragHoldTimer");
  hold_->setSingleShot(true);
  hold_->setInterval(DragDetection::kHoldMs);
  connect(hold_, &QTimer::timeout, this, [this] { StartDrag(); });
}

void DragDetector::Press(QMouseEvent* event) {
  if (detection_.Active()) {
    Stop();  // another button first: a click
    return;
  }
  // Only the left and right buttons drag; the middle one always clicks.
  if (!(event->buttons() & (Qt::LeftButton | Qt::RightButton))) return;
  const QPoint p = event->position().toPoint();
  detection_.Begin(p.x(), p.y(), event->timestamp());
  qApp->installEventFilter(this);
  hold_->start();
}

void DragDetector::Move(QMouseEvent* event) {
  if (!detection_.Active()) return;
  const QPoint p = event->position().toPoint();
  if (detection_.Move(p.x(), p.y(), event->timestamp())) {
    StartDrag();
  } else {
    hold_->start();
  }
}

bool DragDetector::eventFilter(QObject* watched, QEvent* event) {
  switch (event->type()) {
    case QEvent::MouseButtonRelease: Stop(); break;
    case QEvent::KeyPress:
      if (static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape) {
        Stop();
      } else {
        hold_->start();
      }
      break;
    case QEvent::WindowDeactivate:
      if (watched == view_->window()) Stop();
      break;
    default: break;
  }
  return false;  // the event goes on: a release still reaches the view
}

void DragDetector::Stop() {
  detection_.End();
  hold_->stop();
  qApp->removeEventFilter(this);
}

void DragDetector::StartDrag() {
  Stop();
  onDrag_();
}

QImage DragImage() {
  constexpr int kWidth = 32, kHeight = 12;
  constexpr QRgb kTeal = qRgb(0, 128, 128);
  QImage image(kWidth, kHeight, QImage::Format_ARGB32);
  image.fill(kTeal);
  QPolygon wave;
  for (int x = 0; x < kWidth; ++x) {
    // A kick in miniature: three periods whose pitch falls (the phase grows
    // slower than time) and whose level dies to a twelfth.
    const double t = double(x) / kWidth;
    const double level = std::exp(-2.5 * t);
    const double y = 5.5 - 5.5 * level * std::sin(2 * std::numbers::pi * 3 * std::pow(t, 0.8));
    wave << QPoint(x, int(std::lround(y)));
  }
  // Crisp pixels: at this size antialiasing only blurs the wave.
  QPainter p(&image);
  p.setPen(QColor(kWaveTrace));
  p.drawPolyline(wave);
  return image;
}

QDrag* MakeFileDrag(QObject* source, const QString& path) {
  auto* data = new QMimeData;
  data->setUrls({QUrl::fromLocalFile(path)});
  auto* drag = new QDrag(source);
  drag->setMimeData(data);
  drag->setPixmap(QPixmap::fromImage(DragImage()));
  return drag;
}

Qt::DropAction RunFileDrag(QDrag& drag) { return drag.exec(Qt::CopyAction, Qt::CopyAction); }

}  // namespace thudly
