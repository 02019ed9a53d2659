#include "qt/panel/waveform_view.h"

#include <QMouseEvent>
#include <QPainter>
#include <algorithm>
#include <bit>
#include <cmath>
#include <optional>
#include <type_traits>
#include <vector>

#include "core/dsp/vector_state.h"

namespace thudly {

namespace {

// Coverage of a pixel at `distance` pixels across the trace: full within
// half a pixel, fading to nothing at one and a half. The trace is thus about
// two pixels wide with soft edges. Distances are in the view's pixels, so on
// a scaled screen the line keeps its width and its edges stay one device
// pixel soft.
// Clamped after the rounding to float, which keeps the order and 0 and 1 as
// they are, so the values are those of clamping first (but for the sign of
// a zero, which covers nothing either way); the compiler turns a choice
// between floats into vector code, not one between doubles.
float Coverage(double distance) { return std::min(std::max(float(1.5 - distance), 0.0f), 1.0f); }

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

// The first row of [lo, hi) where `holds` holds, or hi, for a test that
// fails on the rows before some row and holds from it on.
template <class Test>
int FirstRow(int lo, int hi, Test holds) {
  while (lo < hi) {
    const int mid = lo + (hi - lo) / 2;
    if (holds(mid))
      hi = mid;
    else
      lo = mid + 1;
  }
  return lo;
}

// Eight floats, or ints, in one vector: a column's values in eight rows,
// eight columns' values in a row, or the pixels they become. The compiler
// uses the widest registers the processor has, or pairs of narrower ones.
using Floats8 = float __attribute__((vector_size(32)));
using Ints8 = std::int32_t __attribute__((vector_size(32)));
using UnalignedFloats8 = float __attribute__((vector_size(32), aligned(alignof(float)), may_alias));
using UnalignedInts8 =
    std::int32_t __attribute__((vector_size(32), aligned(alignof(float)), may_alias));

// Eight columns of eight rows turned around in registers: afterwards
// vector r holds row r of every column, column j's value in lane j.
[[gnu::always_inline]] inline void Transpose8(Floats8 column[8]) {
  Floats8 a[8], b[8];
  for (int k = 0; k < 8; k += 2) {
    a[k] = __builtin_shufflevector(column[k], column[k + 1], 0, 8, 1, 9, 4, 12, 5, 13);
    a[k + 1] = __builtin_shufflevector(column[k], column[k + 1], 2, 10, 3, 11, 6, 14, 7, 15);
  }
  for (int k = 0; k < 8; k += 4)
    for (int m = 0; m < 2; ++m) {
      b[k + 2 * m] = __builtin_shufflevector(a[k + m], a[k + m + 2], 0, 1, 8, 9, 4, 5, 12, 13);
      b[k + 2 * m + 1] =
          __builtin_shufflevector(a[k + m], a[k + m + 2], 2, 3, 10, 11, 6, 7, 14, 15);
    }
  for (int r = 0; r < 4; ++r) {
    column[r] = __builtin_shufflevector(b[r], b[r + 4], 0, 1, 2, 3, 8, 9, 10, 11);
    column[r + 4] = __builtin_shufflevector(b[r], b[r + 4], 4, 5, 6, 7, 12, 13, 14, 15);
  }
}

// The trace's coverage, a few device columns at a time. Each column holds
// its values top to bottom and the rows they span. Once the segments have
// gone past their reach, columns are blended over the image a group at a
// time, so that the pixels go out a row of the group at once, and their
// rows go back to zero: only the rows the trace covers are ever touched.
// Its work is inlined, all of it, into each processor's clone of DrawTrace:
// on its own it would be built for the plainest processor.
class CoverageColumns {
 public:
  static constexpr int kGroup = 8;  // columns blended together

  // At least `columns` columns beside the group being filled, rounded up to
  // a power of two. Blends over `ground`, or with none over each pixel as
  // the image holds it.
  CoverageColumns(QImage& image, int columns, std::optional<QRgb> ground, QRgb colour)
      : pixels_(reinterpret_cast<QRgb*>(image.bits())),
        stride_(image.bytesPerLine() / int(sizeof(QRgb))),
        w_(image.width()),
        h_(image.height()),
        slots_(std::bit_ceil(unsigned(columns + kGroup))),
        cover_(std::size_t(slots_) * std::size_t(h_), 0.0f),
        lo_(slots_, h_),
        hi_(slots_, 0),
        over_(!ground),
        g_{float(qRed(ground.value_or(0))), float(qGreen(ground.value_or(0))),
           float(qBlue(ground.value_or(0)))},
        t_{float(qRed(colour)), float(qGreen(colour)), float(qBlue(colour))} {}

  // Raises rows [y0, y1) of column x to at least value(y), cut to the image.
  // Column x must not be left of the blended ones, nor `columns` or more
  // right of the first whole group not yet blended.
  template <class Value>
  [[gnu::always_inline]] void Raise(int x, int y0, int y1, Value value) {
    if (x < 0 || x >= w_) return;
    y0 = std::max(y0, 0);
    y1 = std::min(y1, h_);
    if (y0 >= y1) return;
    const std::size_t slot = unsigned(x) & (slots_ - 1);
    float* c = &cover_[slot * std::size_t(h_)];
    for (int y = y0; y < y1; ++y) c[y] = std::max(c[y], value(y));
    lo_[slot] = std::min(lo_[slot], y0);
    hi_[slot] = std::max(hi_[slot], y1);
  }

  // Blends every group of columns that lies left of x, and at the image's
  // right edge the columns that are left.
  [[gnu::always_inline]] void BlendBefore(int x) {
    for (x = std::min(x, w_); next_ + kGroup <= x || (x == w_ && next_ < x); next_ += kGroup)
      BlendGroup(next_, std::min(kGroup, w_ - next_));
  }

 private:
  // Both terms are positive, so adding a half and truncating rounds.
  int Mix(float under, int k, float c) const { return int(under * (1 - c) + t_[k] * c + 0.5f); }
  // Mix over the ground for eight values at once, into eight pixels side by
  // side.
  [[gnu::always_inline]] void Blend8(const Floats8& c, QRgb* out) const {
    Ints8 rgb = Ints8{} + std::int32_t(0xff000000u);
    for (int k = 0; k < 3; ++k)
      rgb |= __builtin_convertvector(g_[k] * (1 - c) + t_[k] * c + 0.5f, Ints8) << (16 - 8 * k);
    *reinterpret_cast<UnalignedInts8*>(out) = rgb;
  }

  // Blends columns [x0, x0 + n) over the rows any of them spans. A pixel of
  // no coverage keeps its colour: the ground's, or over a pixel its own.
  [[gnu::always_inline]] void BlendGroup(int x0, int n) {
    int lo = h_, hi = 0;
    for (int j = 0; j < n; ++j) {
      const std::size_t slot = unsigned(x0 + j) & (slots_ - 1);
      lo = std::min(lo, lo_[slot]);
      hi = std::max(hi, hi_[slot]);
    }
    if (lo >= hi) return;  // nothing in these columns
    // Row by row, the group's eight values of a row taken from their
    // columns and blended together into the row's eight pixels.
    const float* c = &cover_[std::size_t(unsigned(x0) & (slots_ - 1)) * std::size_t(h_)];
    auto blend = [&](auto columns) __attribute__((always_inline)) {
      int y = lo;
      // Eight rows at a time where the group is whole: the columns' values
      // turned into rows in registers rather than picked out one by one.
      if constexpr (std::is_same_v<decltype(columns), std::integral_constant<int, kGroup>>)
        for (; y + kGroup <= hi; y += kGroup) {
          Floats8 v[kGroup];
#pragma GCC unroll 8
          for (int j = 0; j < kGroup; ++j)
            v[j] = *reinterpret_cast<const UnalignedFloats8*>(c + std::size_t(j) * std::size_t(h_) +
                                                              std::size_t(y));
          Transpose8(v);
          for (int r = 0; r < kGroup; ++r)
            Blend8(v[r], pixels_ + std::ptrdiff_t(y + r) * stride_ + x0);
        }
      for (; y < hi; ++y) {
        QRgb* row = pixels_ + std::ptrdiff_t(y) * stride_ + x0;
        for (int j = 0; j < columns; ++j) {
          const float v = c[std::size_t(j) * std::size_t(h_) + std::size_t(y)];
          row[j] = qRgb(Mix(g_[0], 0, v), Mix(g_[1], 1, v), Mix(g_[2], 2, v));
        }
      }
    };
    if (over_) {
      for (int y = lo; y < hi; ++y) {
        QRgb* row = pixels_ + std::ptrdiff_t(y) * stride_ + x0;
        for (int j = 0; j < n; ++j) {
          const float v = c[std::size_t(j) * std::size_t(h_) + std::size_t(y)];
          const QRgb u = row[j];
          row[j] = qRgb(Mix(float(qRed(u)), 0, v), Mix(float(qGreen(u)), 1, v),
                        Mix(float(qBlue(u)), 2, v));
        }
      }
    } else {
      n == kGroup ? blend(std::integral_constant<int, kGroup>()) : blend(n);  // unrolled when whole
    }
    for (int j = 0; j < n; ++j) {
      const std::size_t slot = unsigned(x0 + j) & (slots_ - 1);
      float* column = &cover_[slot * std::size_t(h_)];
      std::fill(column + lo, column + hi, 0.0f);
      lo_[slot] = h_;
      hi_[slot] = 0;
    }
  }

  QRgb* const pixels_;
  const int stride_, w_, h_;
  const unsigned slots_;      // columns held at a time
  std::vector<float> cover_;  // slots_ columns of h_ rows
  std::vector<int> lo_, hi_;  // each column's span of rows that may hold coverage
  const bool over_;           // over the image's pixels, not the ground
  const float g_[3], t_[3];
  int next_ = 0;  // the first column not yet blended, at the start of a group
};

}  // namespace

// Where the processor has AVX2 the coverage loops run on twice the lanes:
// the same IEEE operations (and no fused multiply-add), so the same pixels.
#if defined(__x86_64__)
#define THUDLY_WIDER_VECTORS __attribute__((target_clones("avx2", "default")))
#else
#define THUDLY_WIDER_VECTORS
#endif

// The points stand in whole columns, left to right, and a segment joins a
// column to itself or to the next. Each device row of a segment between two
// rows covers the pixels around the line's position in that row: a
// vertical segment has the same position in every row, so each of its
// device columns takes one value down its rows; a slope's device columns
// each take the run of rows within reach. A flat segment takes one value
// per row across its columns. Each pixel takes the largest coverage any
// segment gives it, so joins do not darken or thicken the line. The
// segments go left to right, so a device column is complete, and blended,
// once a segment starts beyond its reach.
THUDLY_WIDER_VECTORS
void DrawTrace(QImage& image, std::span<const TracePoint> points, double scale,
               std::optional<QRgb> ground, QRgb colour) {
  if (image.width() <= 0 || image.height() <= 0 || points.size() < 2) return;
  // A view pixel's centre, in device pixels.
  auto device = [scale](int v) { return (v + 0.5) * scale - 0.5; };
  const double reach = 1.5 * scale;  // where the coverage ends, not included
  const double perDevicePixel = 1 / scale;
  // The device columns one segment reaches, with the reach on both sides.
  int widest = 0;
  for (std::size_t i = 1; i < points.size(); ++i)
    widest = std::max(widest, points[i].x - points[i - 1].x);
  CoverageColumns cover(image, CeilInt((widest + 3) * scale) + 2, ground, colour);
  for (std::size_t i = 1; i < points.size(); ++i) {
    const double ax = device(points[i - 1].x), ay = device(points[i - 1].y);
    const double bx = device(points[i].x), by = device(points[i].y);
    cover.BlendBefore(FloorInt(ax - reach) + 1);
    if (points[i - 1].y == points[i].y) {
      const int y0 = FloorInt(ay - reach) + 1, y1 = CeilInt(ay + reach);
      for (int x = CeilInt(std::min(ax, bx)); x <= FloorInt(std::max(ax, bx)); ++x)
        cover.Raise(x, y0, y1, [ay, perDevicePixel](int y) {
          return Coverage(std::fabs(y - ay) * perDevicePixel);
        });
      continue;
    }
    // Rows beyond the image give it nothing.
    const int y0 = std::max(CeilInt(std::min(ay, by)), 0);
    const int y1 = std::min(FloorInt(std::max(ay, by)) + 1, image.height());
    if (ax == bx) {
      for (int x = FloorInt(ax - reach) + 1; x < CeilInt(ax + reach); ++x) {
        const float c = Coverage(std::fabs(x - ax) * perDevicePixel);
        cover.Raise(x, y0, y1, [c](int) { return c; });
      }
      continue;
    }
    if (y0 >= y1) continue;
    // A slope: the line's position moves steadily from row to row, so each
    // device column it reaches is within reach of it in one run of rows,
    // found by halving: the position minus the reach is left of the column
    // in a run at one end of the rows, the position plus the reach is right
    // of it in a run at the other.
    const double columnsPerRow = (bx - ax) / (by - ay);
    auto centre = [ax, ay, columnsPerRow](int y) { return ax + (y - ay) * columnsPerRow; };
    const bool down = by > ay;  // the position moves right from row to row
    const double first = centre(y0), last = centre(y1 - 1);
    const int x1 = CeilInt(std::max(first, last) + reach);
    for (int x = FloorInt(std::min(first, last) - reach) + 1; x < x1; ++x) {
      auto leftOf = [&](int y) { return centre(y) - reach < x; };
      auto rightOf = [&](int y) { return x < centre(y) + reach; };
      const int from = down ? FirstRow(y0, y1, rightOf) : FirstRow(y0, y1, leftOf);
      const int to = down ? FirstRow(from, y1, [&](int y) { return !leftOf(y); })
                          : FirstRow(from, y1, [&](int y) { return !rightOf(y); });
      cover.Raise(x, from, to, [centre, x, perDevicePixel](int y) {
        return Coverage(std::fabs(x - centre(y)) * perDevicePixel);
      });
    }
  }
  cover.BlendBefore(image.width());
}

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
    DrawTrace(image_, behind.points, scale, kWaveGround, kWaveReference);
  }
  // Over the reference where there is one, else over the plain ground.
  const std::optional<QRgb> ground =
      reference.empty() || kickLength <= 0 ? std::optional(kWaveGround) : std::nullopt;
  DrawTrace(image_, trace_.points, scale, ground, kWaveTrace);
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
