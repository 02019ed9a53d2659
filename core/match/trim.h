// Where a kick sample's kick is: from its first onset to where it ends.
#pragma once

#include <span>
#include <vector>

namespace thudly {

// The longest kick the controls make (sweep time plus body time at their
// ends), in samples at kSampleRate: 2.75 s.
inline constexpr std::size_t kLongestKick = 121275;

// A sound whose peak is below this (-80 dBFS) holds no kick: silence,
// dither or a noise floor.
inline constexpr float kSilentPeak = 1e-4f;

// The kick in `mono44k` (mono, at kSampleRate): from its first onset, the
// start of the first half-wave that comes within 20 dB of the peak, to the
// earliest of where it falls below -80 dB of its own peak for good, the
// next onset (a sudden rise of 20 dB or more), and kLongestKick samples.
// Empty when the sound is silent (a peak below kSilentPeak) or not finite.
std::vector<float> TrimKick(std::span<const float> mono44k);

// Where TrimKick starts the kick in `mono44k`, or mono44k.size() when it is
// silent or not finite. The reader of a long file stops once it has the
// onset and kLongestKick samples after it.
std::size_t KickOnset(std::span<const float> mono44k);

}  // namespace thudly
