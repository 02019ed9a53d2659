// A first guess at a sample's kick, from what can be read off the sound: its
// length, the pitch track of the sweep and the body, and its level over
// time. The search starts from it.
#pragma once

#include <span>
#include <stop_token>
#include <vector>

#include "core/model/kick_session.h"

namespace thudly::match {

// What the analysis reads off a sample (mono, 44100 Hz, from its onset).
struct SampleTraits {
  double lengthMs = 0;
  double bodyHz = 0;  // where the pitch settles
  // The sweep of each type (A, B) that best follows the pitch track:
  // slider positions of the start frequency, sweep time and sweep speed.
  struct Sweep {
    std::int32_t startFreq = 0, sweepTime = 0, sweepSpeed = 0;
    // How far the crossings lie from the sweep's cycles: the variance of
    // the difference, in cycles squared.
    double misfit = 0;
  };
  Sweep sweeps[2];
  double decayPercent = 0;
  // The level relative to its peak, one value per millisecond from the
  // onset: each half period's peak, drawn straight between them.
  std::vector<float> level;
  // How much of the sound lies above 1 kHz: harmonics of a driven shaper,
  // or a click. 0 for a low sine, 1 for much.
  double brightness = 0;
};

// A stop request ends the sweep's fit where it is: the traits are then a
// rougher guess, but FirstGuess still makes a kick of them.
SampleTraits AnalyseSample(std::span<const float> sample, std::stop_token stop = {});

// The kick the traits suggest for a sweep type, with the filter off: every
// control within its range and up to `maxNodes` nodes that follow the level
// over the sweep.
KickState FirstGuess(const SampleTraits& traits, SweepType type, int maxNodes);

// The level of the traits at `ms`, 0 .. 1.
double LevelAt(const SampleTraits& traits, double ms);

}  // namespace thudly::match
