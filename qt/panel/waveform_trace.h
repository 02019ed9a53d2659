// The points of the waveform view's trace, worked out from the kick alone.
//
// Each column of the view condenses its share of samples into the extremes
// it reached and, where it went both above and below the level the column
// before ended on, the value it ended on: at most three points per column,
// whatever the kick's length.
#pragma once

#include <cstdint>
#include <vector>

namespace thudly {

struct TracePoint {
  int x, y;
};

struct WaveformTrace {
  std::vector<TracePoint> points;  // starts at the zero level, left edge
  int samplesPerColumn = 1;
  int count = 0;         // samples shown
  int markerColumn = 0;  // the column that takes the sweep's last sample
};

// Traces `samples` (at least kickLength of them) into a width x height view.
// The view shows the whole kick, or with `sweepOnly` a close-up of the sweep.
WaveformTrace TraceWaveform(const float* samples, std::int32_t kickLength, std::int32_t sweepLength,
                            int width, int height, bool sweepOnly);

// The row of sample value v: 1 at the top margin, 0 in the middle, -1 at the
// bottom margin; values above 1 fold back down.
int WaveformRow(float v, int height);

}  // namespace thudly
