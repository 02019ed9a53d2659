#include "core/dsp/filter_response.h"

#include <algorithm>
#include <cmath>
#include <complex>
#include <numbers>

namespace thudly {

double LowPassGain(const VoiceParams& v, double hz, double rate) {
  // Stages 2 to 4: s += (in - s) * c, so H = c / (1 - (1 - c) z^-1).
  // Stage 1 feeds back feedback * (s1 - s2) before its own step:
  // G = c / (1 - (1 - c + c F) z^-1 + c F H z^-1). In all, G H^3.
  const double c = v.cutoff;
  const double feedback = v.resonance / (1 - c) + v.resonance;  // as the filter derives it
  const std::complex<double> zInv = std::polar(1.0, -2 * std::numbers::pi * hz / rate);
  const std::complex<double> h = c / (1.0 - (1 - c) * zInv);
  const std::complex<double> g =
      c / (1.0 - (1 - c + c * feedback) * zInv + c * feedback * h * zInv);
  return std::abs(g * h * h * h);
}

std::optional<double> LowPassCornerHz(const VoiceParams& v, double rate) {
  const double nyquist = rate / 2, half = std::sqrt(0.5);
  if (v.cutoff <= 0) return 0.0;
  if (LowPassGain(v, nyquist, rate) > half) return std::nullopt;
  // Up in steps of 1% to the first point below -3 dB (rate / 2 at most),
  // then halve the step.
  double below = 0, above = 1;
  while (LowPassGain(v, above, rate) > half) {
    below = above;
    above = std::min(above * 1.01, nyquist);
  }
  while (above - below > 0.01) {
    const double mid = (below + above) / 2;
    (LowPassGain(v, mid, rate) > half ? below : above) = mid;
  }
  return (below + above) / 2;
}

}  // namespace thudly
