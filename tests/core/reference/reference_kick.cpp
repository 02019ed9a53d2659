/*
 * Renders a kick sample by sample from control positions. RenderKick maps the positions to
 * synthesis parameters, sizes the buffers, computes the fade length and envelope curve, resets the
 * filter and then runs RenderA or RenderB. Both loops work through one Render object, which
 * carries filter state, fade gain, held envelope level and the last zero crossing from sample to
 * sample, so samples must be produced in ascending order. Both end with FinalFade, which needs the
 * finished phase trace.
 */
#include "tests/core/reference/reference_kick.h"

#include <cmath>
#include <cstdint>
#include <numbers>
#include <vector>

namespace thudly::reference {
namespace {

// Every intermediate below is an Ext; a float takes part only after it has
// been widened, so no operation ever runs in single precision.
using Ext = long double;
static_assert(sizeof(Ext) >= 10, "the model needs the x87 80-bit extended type");

// These widenings are exact, as the 64-bit significand holds any of the three types. There is no
// overload for double, and passing one is ambiguous and fails to compile, so a double cannot enter
// a formula through E unnoticed.
Ext E(float v) { return static_cast<Ext>(v); }
Ext E(std::int64_t v) { return static_cast<Ext>(v); }
Ext E(std::int32_t v) { return static_cast<Ext>(v); }

// Storing into a single-precision variable: round to nearest, ties to even.
float Single(Ext v) { return static_cast<float>(v); }

// Nearest integer, ties to even.
std::int64_t Round(Ext v) {
  // floor keeps the fraction in 0 to 1 for negative values too: 2.5 gives 2, 3.5 gives 4, and -2.5
  // has whole -3 and fraction 0.5, so it goes up to -2.
  Ext whole = std::floor(v);
  const Ext frac = v - whole;
  if (frac > 0.5L || (frac == 0.5L && std::fmod(whole, Ext{2}) != 0)) whole += 1;
  return static_cast<std::int64_t>(whole);
}

// x^y: 1 for y = 0, 0 for x = 0 and y > 0; a whole exponent by repeated
// squaring (its reciprocal when negative); otherwise e^(y ln x).
Ext Power(Ext x, Ext y) {
  if (y == 0) return 1;
  if (x == 0 && y > 0) return 0;
  if (y == std::trunc(y) && std::fabs(y) <= 2147483647.0L) {
    // For y = 5 the result takes x, skips x^2 and takes x^4. The order of the products decides how
    // each one rounds, so regrouping them can change the last bits. The test on n below leaves out
    // a final squaring that nothing would use.
    std::int64_t n = static_cast<std::int64_t>(std::fabs(y));
    Ext result = 1;
    Ext square = x;
    while (n != 0) {
      if (n & 1) result = result * square;
      n >>= 1;
      if (n != 0) square = square * square;
    }
    return y < 0 ? 1 / result : result;
  }
  return std::exp(y * std::log(x));
}

// The single nearest to 2 pi, used for 2 pi everywhere.
const float kTwoPi = Single(2 * std::numbers::pi_v<Ext>);

constexpr std::int32_t kSampleRate = 44100;
constexpr std::int32_t kTailPadding = 1000;

// Round(sampleRate / 1000 * ms), quotient and product in extended.
std::int32_t SampleCount(std::int32_t sampleRate, float ms) {
  // 44.1 has no exact binary form, so the order of division and product can matter near a tie: 25
  // ms lands next to 1102.5 samples.
  const Ext perMs = E(sampleRate) / 1000;
  const Ext samples = perMs * E(ms);
  return static_cast<std::int32_t>(Round(samples));
}

// The note table: equal-tempered E1 .. G3 to three decimals, as singles.
constexpr float kNoteFreqs[28] = {
    20.602f, 21.827f, 23.125f, 24.5f,   25.957f, 27.5f,   29.135f, 30.868f, 32.703f, 34.648f,
    36.708f, 38.891f, 41.203f, 43.654f, 46.249f, 48.999f, 51.913f, 55.0f,   58.27f,  61.735f,
    65.406f, 69.296f, 73.416f, 77.782f, 82.407f, 87.307f, 92.499f, 97.999f,
};

std::int64_t NotePosition(float freq) {
  // A single times 100 fits a double exactly, so Round sees the unrounded product. 65.406 gives
  // 6540.6 and thus position 6541.
  return Round(static_cast<Ext>(static_cast<double>(freq) * 100.0));
}

// ---------------------------------------------------------------- envelope

struct EnvNode {
  float x;
  float y;
};

// Gives the envelope depth at n evenly spaced points from the first column to the last. 0 is the
// top row and callers use 1 minus the value as gain. n must be at least 2 because positions divide
// by n - 1; the shortest sweep, 10 ms, gives 441.
std::vector<float> SampleEnvelope(const Controls& c, std::int32_t n) {
  std::vector<EnvNode> nodes;
  for (const Controls::Node& p : c.nodes) {
    nodes.push_back(
        {Single(E(p.pixelX) / E(c.gridWidth - 1)), Single(E(p.pixelY) / E(c.gridHeight - 1))});
  }
  const int count = static_cast<int>(nodes.size());

  std::vector<float> curve(static_cast<std::size_t>(n), 0.0f);
  // b is the right-hand node of the current segment. It starts at 1 so that k - 1 is valid, and it
  // can be kept between samples because the positions do not decrease.
  int b = 1;
  for (std::int32_t i = 0; i < n; ++i) {
    const float at = Single(E(i) / E(n - 1));
    for (int k = b; k < count; ++k) {
      if (nodes[k].x < at) continue;
      b = k;
      // A hit on a node takes its value directly. This also covers nodes that share a column,
      // where the interpolation would divide by zero; the first match from b on is used.
      if (nodes[k].x == at) {
        curve[i] = nodes[k].y;
      } else {
        const EnvNode& l = nodes[k - 1];
        const EnvNode& r = nodes[k];
        // Between (0, 1) and (0.5, 0), position 0.25 gives 0.25 * -1 / 0.5 + 1 = 0.5.
        curve[i] = Single((E(at) - E(l.x)) * (E(r.y) - E(l.y)) / (E(r.x) - E(l.x)) + E(l.y));
      }
      break;
    }
  }
  return curve;
}

// ---------------------------------------------------------- shaper, filter

float Waveshape(const Params& p, float x) {
  if (!(p.drive > 0)) return x;
  float y = Single(E(x) * E(p.drive));
  if (y > p.hardness) {
    const float bent =
        Single((E(y) - E(p.hardness)) * (1 - E(p.hardness)) / (E(p.drive) - E(p.hardness)));
    y = Single(E(p.hardness) + E(bent));
  } else if (y < -p.hardness) {
    const float bent =
        Single((-E(y) - E(p.hardness)) * (1 - E(p.hardness)) / (E(p.drive) - E(p.hardness)));
    y = Single(-E(p.hardness) - E(bent));
  }
  return y;
}

struct Filter {
  float s1 = 0, s2 = 0, s3 = 0, s4 = 0;
  float feedback = 0;
};

void ResetFilter(Filter& f, const Params& p) {
  f.s1 = f.s2 = f.s3 = f.s4 = 0.0f;
  // The highest cutoff is 22000 / 22050, below 1, so the divisor stays above zero.
  f.feedback = Single(E(p.resonance) / (1 - E(p.cutoff)) + E(p.resonance));
}

// Four one-pole stages in series. Each later stage uses the value just computed for the one before
// it, while the feedback uses s1 and s2 from the previous sample, so the order of the assignments
// is part of the result. The small constant keeps s1 from staying exactly zero on silent input.
float LowPass24(Filter& f, const Params& p, float x) {
  if (!p.filterOn) return x;
  const Ext cutoff = E(p.cutoff);
  f.s1 =
      Single(((E(x) - E(f.s1)) + (E(f.s1) - E(f.s2)) * E(f.feedback)) * cutoff + E(f.s1) + 1e-24L);
  f.s2 = Single((E(f.s1) - E(f.s2)) * cutoff + E(f.s2));
  f.s3 = Single((E(f.s2) - E(f.s3)) * cutoff + E(f.s3));
  f.s4 = Single((E(f.s3) - E(f.s4)) * cutoff + E(f.s4));
  return f.s4;
}

// ------------------------------------------------------------------ render

// The state one render carries from sample to sample.
struct Render {
  Render(const Params& params, Kick& kick) : p(params), out(kick) {}

  const Params& p;
  Kick& out;
  Filter filter;
  std::vector<float> envelopeCurve;
  std::int32_t fadeLength = 0;
  float fadeGain = 1.0f;
  float envelopeHold = 1.0f;
  float previousSample = 0.0f;
  std::int32_t lastZeroCrossing = 0;
  float phase = 0.0f;  // the phase of the last sample computed

  void UpdateFadeGain(std::int32_t n) {
    // With 1000 samples and a fade of 300, sample 700 still has gain 1, 701 has 299/300 and 999
    // has 1/300. A fade length of 0 does not reach the division, since n stays below kickLength.
    if (n > out.kickLength - fadeLength) {
      fadeGain = Single((1 / E(fadeLength)) * E(out.kickLength - n));
    }
  }

  float Oscillator(float phi) const { return Waveshape(p, Single(std::sin(E(phi)))); }

  void TrackZeroCrossing(std::int32_t n, float v) {
    // Zero counts as positive, and the index kept is that of the first sample after the sign
    // change. The value seen is the filtered one, as it stands in the buffer.
    if ((previousSample < 0 && v >= 0) || (previousSample >= 0 && v < 0)) lastZeroCrossing = n;
    previousSample = v;
  }

  // The sweep sample chain up to the envelope; the envelope step is the
  // caller's, since it differs by sweep type.
  float SweepSample(std::int32_t i, float phi) {
    phase = phi;
    UpdateFadeGain(i);
    return Single(E(Oscillator(phi)) * E(p.volume) * E(fadeGain));
  }

  void FinishSweepSample(std::int32_t i, float v, float phi) {
    v = LowPass24(filter, p, v);
    out.sampleBuffer[i] = v;
    out.phaseTrace[i] = phi;
    TrackZeroCrossing(i, v);
  }

  void BodySample(std::int32_t j, float phi, float bodyGain) {
    phase = phi;
    UpdateFadeGain(j);
    const float v = LowPass24(filter, p, Single(E(Oscillator(phi)) * E(bodyGain) * E(fadeGain)));
    out.sampleBuffer[j] = v;
    out.phaseTrace[j] = phi;
    TrackZeroCrossing(j, v);
  }

  // The body keeps the level the envelope had at the end of the sweep. It is read once, after the
  // sweep loop, when envelopeHold has its final value.
  float BodyGain() const {
    return p.bypassEnvelope ? p.volume : Single(E(p.volume) * E(envelopeHold));
  }

  // Fades from the last zero crossing to the end in proportion to phase. If the crossing is at
  // phase 10 and the end at 12, a sample at phase 11 is halved and one at 12 becomes zero. A
  // crossing on the last sample, or a phase span near zero, leaves the buffer as it is; the latter
  // check also guards the division.
  void FinalFade() {
    const std::int32_t kick = out.kickLength;
    if (lastZeroCrossing >= kick - 1) return;
    const float endPhase = phase;
    const float zeroPhase = out.phaseTrace[lastZeroCrossing];
    const float span = Single(E(endPhase) - E(zeroPhase));
    if (std::fabs(span) <= 1e-4f) return;
    for (std::int32_t m = lastZeroCrossing; m < kick; ++m) {
      out.sampleBuffer[m] = Single((E(span) - (E(out.phaseTrace[m]) - E(zeroPhase))) *
                                   E(out.sampleBuffer[m]) / E(span));
    }
  }
};

void RenderA(Render& r, const Params& p) {
  Kick& out = r.out;
  const std::int32_t sweep = out.sweepLength;
  const std::int32_t bodyLength = out.kickLength - sweep;

  float f = Single(E(p.startFreq));
  const float sampleTime = Single(E(p.sweepTimeMs) / E(sweep) / 1000);
  // Starts one step before zero, so that the first addition in the loop brings the phase to about
  // 0.
  float phi = Single(-E(kTwoPi) * E(sampleTime) * E(f));
  for (std::int32_t i = 0; i < sweep; ++i) {
    phi = Single(E(kTwoPi) * E(sampleTime) * E(f) + E(phi));
    const float t = Single(E(i) / E(sweep));
    // The exponent is positive: at speed position 500 it is 0.11 - 0.055 = 0.055. At t = 0 the
    // power is 0 and f is startFreq; as t nears 1, f nears bodyFreq. A higher speed gives a
    // smaller exponent and a quicker drop. The new f takes effect in the next sample's phase.
    const Ext c = Power(E(t), E(p.curveBase) - E(p.sweepSpeed));
    f = Single((1 - c) * (E(p.startFreq) - E(p.bodyFreq)) + E(p.bodyFreq));

    float v = r.SweepSample(i, phi);
    if (!p.bypassEnvelope) {
      r.envelopeHold = Single(1 - E(r.envelopeCurve[i]));
      v = Single(E(v) * E(r.envelopeHold));
    }
    r.FinishSweepSample(i, v, phi);
    out.freqTrace[i] = f;
  }

  const float bodyGain = r.BodyGain();
  if (bodyLength > 0) {
    const float bodyStartPhase = phi;
    const float bodySampleTime = Single(E(p.bodyTimeMs) / E(bodyLength) / 1000);
    for (std::int32_t k = 0; k < bodyLength; ++k) {
      const std::int32_t j = sweep + k;
      // The phase is computed afresh from the sweep's end phase instead of being summed up. k + 1
      // is used because k = 0 would repeat the last sweep sample's phase.
      phi = Single(E(kTwoPi) * E(p.bodyFreq) * E(Single(E(k + 1) * E(bodySampleTime))) +
                   E(bodyStartPhase));
      r.BodySample(j, phi, bodyGain);
    }
  }
  r.FinalFade();
}

// Builds the sweep from whole cycles, each at a constant frequency and starting at phase 0. The
// last cycle may run past the nominal sweep end, and the body takes over where it stops.
void RenderB(Render& r, const Params& p) {
  Kick& out = r.out;
  const std::int32_t kick = out.kickLength;
  const std::int32_t originalSweep = out.sweepLength;
  std::int32_t sweep = originalSweep;  // the working sweepLength

  std::int32_t i = 0;
  bool kickFull = false;
  while (i < originalSweep && !kickFull) {
    const float t = Single(E(std::int64_t{i} * 100) / E(sweep));
    const float periodFreq = Single(
        Power(2, -E(p.sweepSpeed) * E(t)) * (E(p.startFreq) - E(p.bodyFreq)) + E(p.bodyFreq));
    // A cycle is a whole number of samples: 2000 Hz gives 22.05, so 22. The phase then runs from 0
    // to 21/22 of a turn, and the next cycle starts at 0 again.
    const std::int64_t periodLength = Round((1 / E(periodFreq)) * E(p.sampleRate));
    for (std::int64_t k = 0; k < periodLength; ++k) {
      const float u = Single(E(k) / E(periodLength));
      const float tau = Single((1 / E(periodFreq)) * E(u));
      const float phi = Single(E(kTwoPi) * E(tau) * E(periodFreq));

      float v = r.SweepSample(i, phi);
      if (!p.bypassEnvelope) {
        // The envelope curve and freqTrace have originalSweep entries, so past that point the last
        // gain is held and no frequency is stored.
        if (i < originalSweep) {
          v = Single((1 - E(r.envelopeCurve[i])) * E(v));
          r.envelopeHold = Single(1 - E(r.envelopeCurve[i]));
        } else {
          v = Single(E(v) * E(r.envelopeHold));
        }
      }
      r.FinishSweepSample(i, v, phi);
      if (i < originalSweep) out.freqTrace[i] = periodFreq;

      i = i + 1;
      // This comes before the growth of sweep below, so sweep does not pass kick and the body
      // length does not become negative.
      if (i == kick) {
        kickFull = true;
        break;
      }
      // Keeps sweep at i + 1 once the nominal end is reached. If the last cycle ends at i = 6700,
      // sweep is 6701 and the body starts at sweep - 1 = 6700.
      if (i == sweep) sweep = sweep + 1;
    }
  }

  const std::int32_t bodyLength = kick - sweep;
  const float bodySeconds = Single(E(bodyLength) / E(p.sampleRate));
  const float bodyGain = r.BodyGain();
  if (bodyLength > 0) {
    // The bound is inclusive because the body starts one sample before sweep; the last index is
    // then kick - 1.
    for (std::int32_t k = 0; k <= bodyLength; ++k) {
      const std::int32_t j = sweep - 1 + k;
      const float u = Single(E(k) / E(bodyLength));
      const float tau = Single(E(bodySeconds) * E(u));
      const float phi = Single(E(kTwoPi) * E(tau) * E(p.bodyFreq));
      r.BodySample(j, phi, bodyGain);
    }
  }
  r.FinalFade();
  out.sweepLength = originalSweep;
}

}  // namespace

std::vector<std::int32_t> NotePositions() {
  std::vector<std::int32_t> positions;
  for (float f : kNoteFreqs) positions.push_back(static_cast<std::int32_t>(NotePosition(f)));
  return positions;
}

Params MapControls(const Controls& c) {
  Params p;
  p.sampleRate = kSampleRate;

  p.typeB = c.typeB;
  p.curveTop = c.typeB ? 1.0f : 0.1f;
  p.curveOffset = c.typeB ? 0.1f : 0.01f;
  p.curveStep = Single((E(p.curveTop) - E(p.curveOffset)) / 1000);
  p.curveBase = Single(E(p.curveOffset) + E(p.curveTop));

  p.startFreq = c.startFreq;

  p.bodyFreq = Single(E(c.bodyFreq) / 100);
  for (float note : kNoteFreqs) {
    // A position that stands on a note takes the table's frequency: 6541 becomes 65.406 Hz instead
    // of 65.41.
    if (NotePosition(note) == std::int64_t{c.bodyFreq}) {
      p.bodyFreq = note;
      break;
    }
  }

  p.sweepTimeMs = Single(E(c.sweepTime));
  p.bodyTimeMs = Single(E(c.bodyTime));
  p.durationMs = Single(E(p.sweepTimeMs) + E(p.bodyTimeMs));

  // At position 500, type B gives 1 - 500 * 0.0009 = 0.55 and type A gives 0.1 - 500 * 0.00009 =
  // 0.055.
  p.sweepSpeed = Single(E(p.curveTop) - E(1000 - c.sweepSpeed) * E(p.curveStep));
  p.decayPercent = c.decay;

  const float decibels = Single(E(c.volume) / 10);
  // Positions are tenths of a decibel: -60 gives a gain of about 0.501. Below -42 dB the gain is
  // exactly 0, so the slider's lowest position, -430, is silent.
  p.volume = decibels >= -42.0f ? Single(Power(10, E(decibels) / 20)) : 0.0f;

  p.drive = Single(E(c.distortion) / 100 + 1);
  p.hardness = Single(E(c.distortionHardness) / 100);
  const float hertz = Single(E(c.cutoff) / 1000 * 22000);
  p.cutoff = Single(E(hertz) / 22050);
  p.resonance = Single(E(c.resonance) / 100);

  p.filterOn = c.filterOn;
  p.bypassEnvelope = c.bypassEnvelope;
  return p;
}

Kick RenderKick(const Controls& c) {
  const Params p = MapControls(c);
  Kick out;
  // Computed from the summed duration, not from two rounded lengths; the loops take the body as
  // what remains after the sweep.
  out.kickLength = SampleCount(p.sampleRate, p.durationMs);
  out.sweepLength = SampleCount(p.sampleRate, p.sweepTimeMs);
  out.sampleBuffer.assign(static_cast<std::size_t>(out.kickLength + kTailPadding), 0.0f);
  out.phaseTrace.assign(static_cast<std::size_t>(out.kickLength), 0.0f);
  out.freqTrace.assign(static_cast<std::size_t>(out.sweepLength), 0.0f);

  Render r{p, out};
  // 30 percent of 6615 samples is 1984.5, a tie that rounds to the even 1984.
  r.fadeLength =
      static_cast<std::int32_t>(Round(E(std::int64_t{out.kickLength} * p.decayPercent) / 100));
  // With bypass on the curve stays empty, so the loops must test bypassEnvelope before indexing
  // it.
  if (!p.bypassEnvelope) r.envelopeCurve = SampleEnvelope(c, out.sweepLength);
  ResetFilter(r.filter, p);

  if (p.typeB) {
    RenderB(r, p);
  } else {
    RenderA(r, p);
  }
  return out;
}

}  // namespace thudly::reference
