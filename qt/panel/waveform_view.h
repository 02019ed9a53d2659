// The waveform view: the kick of the latest render as a yellow trace on a
// grey-teal ground, with a red line where the sweep ends, and behind it, when
// given, a reference sound in a muted colour. The picture is composed in the
// view's own image and shown in one piece.
#pragma once

#include <QImage>
#include <QWidget>
#include <optional>
#include <span>

#include "qt/panel/waveform_trace.h"

namespace thudly {

inline constexpr QRgb kWaveGround = qRgb(116, 137, 139);
inline constexpr QRgb kWaveTrace = qRgb(255, 255, 0);
inline constexpr QRgb kWaveSweepEnd = qRgb(255, 0, 0);
inline constexpr QRgb kWaveReference = qRgb(172, 186, 168);

// Draws the trace through the points' pixel centres into `image`, in device
// pixels (`scale` of them to the view's pixel): a line about two view pixels
// wide with soft edges, blended over `ground`, which the image must hold
// wherever the line passes, or with none over each pixel as it is (another
// trace beneath).
void DrawTrace(QImage& image, std::span<const TracePoint> points, double scale,
               std::optional<QRgb> ground, QRgb colour);

class WaveformView : public QWidget {
  Q_OBJECT

 public:
  WaveformView(QWidget* parent, int width, int height);

  // Fills the whole picture with the ground colour.
  void Clear();

  // Draws the first kickLength samples: the whole kick, or with sweepOnly a
  // close-up of its first sweepLength samples and a little beyond. The
  // reference, from its start, is traced behind it on the same scale.
  void DrawWaveform(std::span<const float> samples, std::int32_t kickLength,
                    std::int32_t sweepLength, bool sweepOnly,
                    std::span<const float> reference = {});

  const QImage& Image() const { return image_; }
  const WaveformTrace& Trace() const { return trace_; }

 signals:
  // The view's mouse events; the view itself gives them no meaning.
  void mousePressed(QMouseEvent* event);
  void mouseMoved(QMouseEvent* event);
  void mouseReleased(QMouseEvent* event);

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;

 private:
  QImage image_;
  WaveformTrace trace_;
};

}  // namespace thudly
