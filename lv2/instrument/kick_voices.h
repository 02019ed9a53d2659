// The kicks sounding now: the one that plays and those fading out after a
// retrigger. Real-time code: it never allocates, and the samples it plays
// belong to their KickSet, which must outlive every voice that uses it.
#pragma once

#include <array>
#include <cstdint>
#include <span>

#include "lv2/instrument/kick_set.h"

namespace thudly::lv2 {

class KickVoices {
 public:
  // A retrigger fades the kick that was playing out over `fadeFrames`.
  explicit KickVoices(std::int32_t fadeFrames) : fadeFrames_(fadeFrames < 1 ? 1 : fadeFrames) {}

  // Starts `kick` at the next frame to render, scaled by `gain`; the kick
  // that was playing starts to fade out there.
  void Start(std::span<const float> kick, float gain, const KickSet* owner);
  // Writes the next n frames: the sum of the voices, 0 where none sounds.
  // A single voice at gain 1 gives its samples exactly.
  void Mix(float* out, std::uint32_t n);
  // Whether a voice still plays a kick of `owner`.
  bool Uses(const KickSet* owner) const;
  void Silence() { voices_ = {}; }

 private:
  struct Voice {
    std::span<const float> kick;
    std::size_t position = 0;
    float gain = 1;
    bool fading = false;
    std::int32_t fadeLeft = 0;  // frames still to play while fading
    float fadeStep = 0;         // gain / fadeFrames: the gain falls to 0 linearly
    const KickSet* owner = nullptr;
  };
  // One playing and up to three fading: beyond that, a new note cuts the
  // most faded voice short.
  static constexpr std::size_t kVoices = 4;

  std::array<Voice, kVoices> voices_{};
  std::int32_t fadeFrames_;
};

}  // namespace thudly::lv2
