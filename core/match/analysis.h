// A first guess at a sample's kick, from what can be read off the sound: its
// length, the pitch track of the sweep and the body, and its level over
// time. The search starts from it.
#pragma once

#include <span>
#include <vector>

#include "core/model/kick_session.h"

namespace thudly::match {

// What the analysis reads off a sample (mono, 44100 Hz, from its onset).
struct SampleTraits {
  double lengthMs = 0;
  double startHz = 0;  // the sweep's first frequency, a guess
  double bodyHz = 0;   // where the pitch settles
  double sweepMs = 0;  // when the pitch comes within a tenth of the body's
  double decayPercent = 0;
  // The level relative to its peak at `levelStepMs` steps from the onset:
  // the peak of each step's samples.
  double levelStepMs = 1;
  std::vector<float> level;
  // The share of the sample's power above 1 kHz: harmonics of a driven
  // shaper, or a click.
  double brightness = 0;
};

SampleTraits AnalyseSample(std::span<const float> sample);

// The kick the traits suggest, of sweep type A with the filter off: every
// control within its range and `innerNodes` inner nodes evenly over the
// sweep, following the level.
KickState FirstGuess(const SampleTraits& traits, int innerNodes);

// The level of the traits at `ms`, 0 .. 1.
double LevelAt(const SampleTraits& traits, double ms);

}  // namespace thudly::match
