#include "qt/panel/waveform_trace.h"

#include <algorithm>
#include <cmath>

#include "core/dsp/exact_math.h"

namespace thudly {

namespace {
constexpr int kMargin = 5;  // pixels above +1 and below -1

struct Extremes {
  float max, min;
};

// The largest and smallest of `from` and n samples, as std::max and
// std::min folded over them in order give them: a NaN sample changes
// nothing, a NaN `from` stays. Eight running pairs, so that the loop is not
// one chain of dependent steps; they may pick a different zero among +0 and
// -0, which compare and draw alike.
Extremes ExtremesFrom(float from, const float* v, std::int32_t n) {
  constexpr int kLanes = 8;
  float max[kLanes], min[kLanes];
  for (int j = 0; j < kLanes; ++j) max[j] = min[j] = from;
  std::int32_t k = 0;
  for (; k + kLanes <= n; k += kLanes)
    for (int j = 0; j < kLanes; ++j) {
      max[j] = std::max(max[j], v[k + j]);
      min[j] = std::min(min[j], v[k + j]);
    }
  for (; k < n; ++k) {
    max[0] = std::max(max[0], v[k]);
    min[0] = std::min(min[0], v[k]);
  }
  Extremes e{max[0], min[0]};
  for (int j = 1; j < kLanes; ++j) {
    e.max = std::max(e.max, max[j]);
    e.min = std::min(e.min, min[j]);
  }
  return e;
}

}  // namespace

int WaveformRow(float v, int height) {
  const int a = (height - 2 * kMargin) / 2;
  const Ext row = std::fabs((Ext(v) - 1) * a) + kMargin;
  // Rows beyond the image are cut off by the drawing; keep the int sane.
  // rint rounds as nearbyint does, without the cost of keeping the
  // inexact flag.
  return int(std::rint(std::clamp(row, Ext(-1e6), Ext(1e6))));
}

WaveformTrace TraceWaveform(const float* samples, std::int32_t kickLength, std::int32_t sweepLength,
                            int width, int height, bool sweepOnly) {
  WaveformTrace t;
  if (width <= 0) return t;
  const std::int32_t n = std::max(kickLength, 0);
  const std::int32_t s = std::clamp(sweepLength, 0, n);
  const std::int32_t c0 = sweepOnly ? s : n;
  t.samplesPerColumn = std::max(int(std::trunc(Ext(c0) / width + 1)), 1);
  t.count = sweepOnly ? std::min<std::int64_t>(std::int64_t{t.samplesPerColumn} * width, n) : n;

  const int a = (height - 2 * kMargin) / 2;
  t.points.reserve(std::size_t(3 * width + 1));
  t.points.push_back({0, a + kMargin});
  if (t.count == 0) return t;

  float prev = 0;
  std::int32_t i = 0;
  for (int c = 0; c < width && i < t.count; ++c) {
    const auto end =
        std::int32_t(std::min<std::int64_t>(std::int64_t{i} + t.samplesPerColumn, t.count));
    if (i < s && s <= end) t.markerColumn = c;
    const Extremes e = ExtremesFrom(prev, samples + i, end - i);
    const float max = e.max, min = e.min, last = samples[end - 1];
    i = end;
    if (max >= prev && min >= prev) {
      t.points.push_back({c, WaveformRow(max, height)});
      prev = max;
    } else if (max <= prev && min <= prev) {
      t.points.push_back({c, WaveformRow(min, height)});
      prev = min;
    } else {
      t.points.push_back({c, WaveformRow(max, height)});
      t.points.push_back({c, WaveformRow(min, height)});
      t.points.push_back({c, WaveformRow(last, height)});
      prev = last;
    }
  }
  return t;
}

}  // namespace thudly
