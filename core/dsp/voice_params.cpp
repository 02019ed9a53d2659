/*
 * Switches a kick's sweep type and derives step and base from the chosen top and offset, about
 * 0.00009 and 0.11 for A.
 */
#include "core/dsp/voice_params.h"

#include "core/dsp/exact_math.h"

namespace thudly {

void SetSweepType(VoiceParams& v, SweepType type) {
  v.Type = type;
  v.CurveTop = type == SweepType::A ? 0.1f : 1.0f;
  v.CurveOffset = type == SweepType::A ? 0.01f : 0.1f;
  v.CurveStep = float((Ext(v.CurveTop) - v.CurveOffset) / 1000);
  v.CurveBase = float(Ext(v.CurveOffset) + v.CurveTop);
}

}  // namespace thudly
