#include "qt/panel/waveform_trace.h"

#include <algorithm>
#include <cmath>

#include "core/dsp/exact_math.h"

namespace thudly {

namespace {
constexpr int kMargin = 5;  // pixels above +1 and below -1
}  // namespace

int WaveformRow(float v, int height) {
  const int a = (height - 2 * kMargin) / 2;
  const Ext row = std::fabs((Ext(v) - 1) * a) + kMargin;
  // Rows beyond the image are cut off by the drawing; keep the int sane.
  return int(std::nearbyint(std::clamp(row, Ext(-1e6), Ext(1e6))));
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
  for (int c = 0; c < width; ++c) {
    float max = prev, min = prev, last = prev;
    for (int k = 0; k < t.samplesPerColumn; ++k) {
      const float v = samples[i];
      last = v;
      max = std::max(max, v);
      min = std::min(min, v);
      ++i;
      if (i == s) t.markerColumn = c;
      if (i > t.count - 1) break;
    }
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
    if (i > t.count - 1) break;
  }
  return t;
}

}  // namespace thudly
