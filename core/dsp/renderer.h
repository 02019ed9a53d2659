// The kick renderer: VoiceParams and the envelope curve in, the whole kick
// out.
//
// A kick is a sine sweep from startFreq to bodyFreq (type A: a power curve,
// a new frequency every sample; type B: an exponential fall held for one
// whole period at a time) followed by a body at bodyFreq. Every sample passes
// the waveshaper, the volume and a linear fade (one product), the envelope
// over the sweep, and the low-pass filter; a short fade from the last zero
// crossing closes the kick.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "core/dsp/shaper_filter.h"
#include "core/dsp/voice_params.h"

namespace thudly {

// Zero samples after the kick: played, but never exported or counted.
inline constexpr std::int32_t kTailPadding = 1000;

// Samples in `ms` milliseconds: Round(sampleRate / 1000 * ms) in extended
// precision, ties to even (175 ms gives 7717, 25 ms gives 1102).
std::int32_t SamplesForMs(std::int32_t sampleRate, float ms);

// The result of the last render, kept until the next one.
struct KickRender {
  // kickLength samples, then kTailPadding zeros; samples are not clipped.
  std::vector<float> sampleBuffer;
  std::vector<float> freqTrace;   // oscillator frequency, one per sweep sample
  std::vector<float> phaseTrace;  // oscillator phase, one per kick sample
  std::int32_t sweepLength = 0;
  std::int32_t kickLength = 0;
};

// The exported part of a render: its first kickLength samples, without the
// tail padding.
std::span<const float> ExportedSamples(const KickRender& kick);

// The sweep's length in samples, at least 2: the envelope is sampled once
// per sweep sample.
std::int32_t SweepSamples(const VoiceParams& v);

// Renders the kick of the selected sweep type into `out`, with a filter
// state of its own. `attenuation` is the envelope sampled over the sweep,
// SweepSamples(v) values (0 = full level, 1 = silence); it is not read while
// the envelope is bypassed, and a curve of another length counts as none.
void RenderKick(const VoiceParams& v, std::span<const float> attenuation, KickRender& out);

}  // namespace thudly
