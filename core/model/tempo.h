// The loop's tempo: a setting of the standalone window, not part of the
// kick. Its range, the loop's beat and the kick's length in steps.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace thudly {

inline constexpr std::int32_t kMinBpm = 10;
inline constexpr std::int32_t kMaxBpm = 200;
inline constexpr std::int32_t kDefaultBpm = 140;

// Loop timer interval: milliseconds per beat.
std::int32_t TimerIntervalMs(std::int32_t bpm);

// A kick of `durationMs` in sixteenth notes at the tempo: "1.40 Steps".
std::string StepsLabel(float durationMs, std::int32_t bpm, std::string_view decimal);

}  // namespace thudly
