#include "core/model/tempo.h"

#include <algorithm>

#include "core/dsp/exact_math.h"
#include "core/model/controls.h"

namespace thudly {

std::int32_t TimerIntervalMs(std::int32_t bpm) { return 60000 / std::max(bpm, 1); }

std::string StepsLabel(float durationMs, std::int32_t bpm, std::string_view decimal) {
  // The length of a sixteenth note in seconds, kept as a single.
  const float sixteenth = float(Ext(240) / bpm / 16);
  return FormatFixed(Ext(durationMs) / 1000 / sixteenth, 2, decimal) + " Steps";
}

}  // namespace thudly
