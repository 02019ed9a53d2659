/*
 * Switches sweep type and its dependent curve constants together.
 */
#include "core/dsp/voice_params.h"

#include "core/dsp/exact_math.h"

namespace thudly {

void SetSweepType(VoiceParams& v, SweepType type) {
  v.type = type;
  v.curveTop = type == SweepType::A ? 0.1f : 1.0f;
  v.curveOffset = type == SweepType::A ? 0.01f : 0.1f;
  // Rounded to single only when stored: about 0.00009 for A, 0.0009 for B.
  v.curveStep = float((Ext(v.curveTop) - v.curveOffset) / 1000);
  v.curveBase = float(Ext(v.curveOffset) + v.curveTop);
}

}  // namespace thudly
