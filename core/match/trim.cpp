#include "core/match/trim.h"

#include <algorithm>
#include <cmath>

namespace thudly {

namespace {

// The onset: the first sample within 20 dB of the peak, taken back to the
// zero crossing its half-wave starts from. A lower level would start the
// kick in a resampler's ringing or a lossy codec's pre-echo, milliseconds
// ahead of the attack.
constexpr float kOnsetLevel = 0.1f;
// The end: below 80 dB under the kick's own peak.
constexpr float kEndLevel = 1e-4f;
// The next onset, seen on the level of 512-sample frames (11.6 ms, longer
// than a quarter period of a 20 Hz body, so a low sine's own zero crossings
// barely move it): a frame 20 dB above the quieter of the two before it,
// and within 40 dB of the kick's peak so far, so that a noise floor's
// flicker is no hit. The kick's own attack (its first two frames) is not.
constexpr std::size_t kFrame = 512;
constexpr float kRise = 10.0f;
constexpr float kHitLevel = 1e-2f;

float Peak(std::span<const float> x) {
  float peak = 0;
  for (float s : x) peak = std::max(peak, std::abs(s));
  return peak;
}

// The start of the half-wave that holds x[i]: back over the samples of its
// sign, and onto the zero crossing before them when that is below `quiet`.
std::size_t HalfWaveStart(std::span<const float> x, std::size_t i, float quiet) {
  const bool positive = x[i] > 0;
  while (i > 0 && x[i - 1] != 0 && (x[i - 1] > 0) == positive) --i;
  if (i > 0 && std::abs(x[i - 1]) < quiet) --i;
  return i;
}

// The length of the kick that starts `kick`: up to the next hit, or all.
std::size_t UpToNextOnset(std::span<const float> kick) {
  const std::size_t frames = kick.size() / kFrame;
  if (frames < 3) return kick.size();
  auto level = [&](std::size_t f) { return Peak(kick.subspan(f * kFrame, kFrame)); };
  float before2 = level(0), before1 = level(1);
  float peak = std::max(before2, before1);
  for (std::size_t f = 2; f < frames; ++f) {
    const float now = level(f), floor = std::min(before2, before1);
    if (now >= kRise * floor && now >= kHitLevel * peak) {
      // The hit starts where the level first leaves the floor twice over.
      std::size_t i = (f - 1) * kFrame;
      while (std::abs(kick[i]) <= 2 * floor) ++i;
      return HalfWaveStart(kick, i, 2 * floor);
    }
    peak = std::max(peak, now);
    before2 = before1;
    before1 = now;
  }
  return kick.size();
}

}  // namespace

std::size_t KickOnset(std::span<const float> mono44k) {
  if (!std::all_of(mono44k.begin(), mono44k.end(), [](float s) { return std::isfinite(s); }))
    return mono44k.size();
  const float peak = Peak(mono44k);
  if (peak < kSilentPeak) return mono44k.size();
  std::size_t i = 0;
  while (std::abs(mono44k[i]) < kOnsetLevel * peak) ++i;
  return HalfWaveStart(mono44k, i, kOnsetLevel * peak);
}

std::vector<float> TrimKick(std::span<const float> mono44k) {
  const std::size_t onset = KickOnset(mono44k);
  if (onset == mono44k.size()) return {};
  std::span<const float> kick = mono44k.subspan(onset);
  kick = kick.first(std::min(UpToNextOnset(kick), kLongestKick));
  const float end = kEndLevel * Peak(kick);
  std::size_t length = kick.size();
  while (length > 0 && std::abs(kick[length - 1]) < end) --length;
  return {kick.begin(), kick.begin() + length};
}

}  // namespace thudly
