// How far apart two kicks sound: mel spectrograms at several resolutions,
// in dB over an 80 dB range, each sound normalised to its own peak, and the
// mean absolute difference of the two.
//
// The matcher judges every candidate against one sample, so the sample's
// side is computed once (MelSet) and compared with each render's.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "core/dsp/voice_params.h"

namespace thudly::match {

// One resolution: a Hann window of fftSize samples every hop samples, its
// power summed into `bands` mel bands, for sounds at `rate`.
struct Resolution {
  int fftSize;
  int hop;
  int bands;
  std::int32_t rate = kSampleRate;
};

// The judging resolutions: long windows tell the body's pitch to a few
// hertz, the shortest the click and the sweep. None is much shorter than a
// period of the lowest bodies: a window within one period measures where in
// the period it falls, a phase the ear does not hear, and would call two
// kicks a hundredth of a hertz apart different.
inline constexpr Resolution kJudgingResolutions[] = {
    {4096, 1024, 128}, {2048, 512, 96}, {1024, 256, 64}};
// The search renders and compares at half the rate, where a kick renders
// in half the time, with one resolution of the same window and hop in
// milliseconds as the judges' middle one: it tracks the judging distance
// at a fraction of its cost.
inline constexpr std::int32_t kSearchRate = kSampleRate / 2;
inline constexpr Resolution kSearchResolutions[] = {{1024, 256, 64, kSearchRate}};

// A sound at kSampleRate brought to kSearchRate: low-passed below the new
// half rate, then every other sample.
std::vector<float> HalfRate(std::span<const float> sound);

// The floor below each sound's peak, in dB.
inline constexpr float kRangeDb = 80;

// A sound's mel spectrogram in dB relative to its peak, clamped to
// [-kRangeDb, 0]: frames x bands, frame by frame. Frame i is centred on
// sample i * hop; the sound is silent outside its samples.
struct MelDb {
  int frames = 0;
  int bands = 0;
  std::vector<float> db;
};

// A sound's spectrograms at each resolution of a set.
using MelSet = std::vector<MelDb>;

// The spectrograms of `sound`; the FFT plans are made once per size and
// shared by every thread.
MelSet MelSpectrograms(std::span<const float> sound, std::span<const Resolution> resolutions);

// The mean absolute difference in dB, over the longer of the two in each
// resolution (the shorter one is silent beyond its end), averaged over the
// resolutions. Both sets must come from the same resolutions.
double MelDistanceDb(const MelSet& a, const MelSet& b);

// The judging distance, symmetric and 0 for equal sounds.
double KickDistanceDb(std::span<const float> a, std::span<const float> b);

}  // namespace thudly::match
