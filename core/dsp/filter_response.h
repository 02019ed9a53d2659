// The low-pass filter's frequency response, for telling a user where it
// really cuts: the cutoff control's value is the filter's nominal setting,
// and with four stages in cascade the response is 3 dB down well below it.
#pragma once

#include <optional>

#include "core/dsp/voice_params.h"

namespace thudly {

// The filter's gain (linear; 1 at 0 Hz) at `hz`, for a kick rendered at
// `rate`: the small-signal response of LowPass24 with this voice's cutoff
// and resonance.
double LowPassGain(const VoiceParams& v, double hz, double rate);

// The lowest frequency at which the response has fallen to -3 dB (1/sqrt 2)
// of its level at 0 Hz, found to within 0.01 Hz; nothing when it stays above
// that up to rate / 2, as it does near the top of the cutoff's range.
std::optional<double> LowPassCornerHz(const VoiceParams& v, double rate);

}  // namespace thudly
