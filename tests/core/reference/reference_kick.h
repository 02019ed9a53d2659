// A slow, literal model of the kick: control positions in, rendered kick out.
//
// Written independently of the engine, formula by formula, with every
// intermediate in 80-bit extended precision (long double on x86-64) and a
// rounding to single only where a value lands in a single-precision field,
// local or array element. Nothing is cached, folded or reordered, so that a
// bit-for-bit comparison with the fast renderer tests the engine's arithmetic
// and not merely its shape.
#pragma once

#include <cstdint>
#include <vector>

namespace thudly::reference {

// The positions and states of the controls that shape a kick, and the
// envelope nodes in pixels of the editor's drawing area.
struct Controls {
  std::int32_t startFreq = 2000;
  std::int32_t bodyFreq = 6541;
  std::int32_t sweepTime = 150;
  std::int32_t sweepSpeed = 500;
  std::int32_t bodyTime = 0;
  std::int32_t decay = 30;
  std::int32_t distortion = 0;
  std::int32_t distortionHardness = 1;
  std::int32_t cutoff = 1000;
  std::int32_t resonance = 0;
  std::int32_t volume = 0;
  bool typeB = false;
  bool filterOn = false;
  bool bypassEnvelope = false;

  struct Node {
    std::int32_t pixelX;
    std::int32_t pixelY;
  };
  // 2 .. 12 nodes, the first in column 0, the last in column GridWidth - 1,
  // columns non-decreasing, rows 0 .. GridHeight - 1.
  std::vector<Node> nodes{{0, 0}, {372, 0}};
  std::int32_t gridWidth = 373;
  std::int32_t gridHeight = 185;
};

// The synthesis fields the controls map to.
struct Params {
  std::int32_t sampleRate = 0;
  std::int32_t startFreq = 0;
  float bodyFreq = 0;
  float sweepTimeMs = 0;
  float bodyTimeMs = 0;
  float durationMs = 0;
  bool typeB = false;
  float curveTop = 0;
  float curveOffset = 0;
  float curveStep = 0;
  float curveBase = 0;
  float sweepSpeed = 0;
  std::int32_t decayPercent = 0;
  float volume = 0;
  float drive = 0;
  float hardness = 0;
  float cutoff = 0;
  float resonance = 0;
  bool filterOn = false;
  bool bypassEnvelope = false;
};

struct Kick {
  std::vector<float> sampleBuffer;  // kickLength samples, then 1000 zeros
  std::vector<float> freqTrace;     // sweepLength entries
  std::vector<float> phaseTrace;    // kickLength entries, fresh zeros where unwritten
  std::int32_t sweepLength = 0;
  std::int32_t kickLength = 0;
};

// Slider ranges, Min and Max.
struct Range {
  std::int32_t min;
  std::int32_t max;
};
inline constexpr Range kStartFreqRange{20, 10000};
inline constexpr Range kBodyFreqRange{2000, 10000};
inline constexpr Range kSweepTimeRange{10, 250};
inline constexpr Range kSweepSpeedRange{100, 1000};
inline constexpr Range kBodyTimeRange{0, 2500};
inline constexpr Range kDecayRange{0, 100};
inline constexpr Range kDistortionRange{0, 200};
inline constexpr Range kDistortionHardnessRange{1, 100};
inline constexpr Range kCutoffRange{0, 1000};
inline constexpr Range kResonanceRange{0, 100};
inline constexpr Range kVolumeRange{-430, 0};

// Body-frequency positions that stand on a note (E1 .. G3, ascending).
std::vector<std::int32_t> NotePositions();

Params MapControls(const Controls& c);

Kick RenderKick(const Controls& c);

}  // namespace thudly::reference
