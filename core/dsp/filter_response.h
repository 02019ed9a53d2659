// The low-pass filter's frequency response, for telling a user where it
// really cuts: the cutoff control's value is the filter's nominal setting,
// and with four stages in cascade the response is 3 dB down well below it.
#pragma once

#include "core/dsp/voice_params.h"

namespace thudly {

// The filter's gain (linear; 1 at 0 Hz) at `hz`, for a kick rendered at
// `rate`: the small-signal response of LowPass24 with this voice's Cutoff
// and Resonance.
double LowPassGain(const VoiceParams& v, double hz, double rate);

// The lowest frequency at which the response has fallen to -3 dB (1/sqrt 2)
// from its pass band, found to within 0.01 Hz; rate / 2 when it never does.
double LowPassCornerHz(const VoiceParams& v, double rate);

}  // namespace thudly
