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
  std::int32_t StartFreq = 2000;
  std::int32_t BodyFreq = 6541;
  std::int32_t SweepTime = 150;
  std::int32_t SweepSpeed = 500;
  std::int32_t BodyTime = 0;
  std::int32_t Decay = 30;
  std::int32_t Distortion = 0;
  std::int32_t DistortionHardness = 1;
  std::int32_t Cutoff = 1000;
  std::int32_t Resonance = 0;
  std::int32_t Volume = 0;
  bool TypeB = false;
  bool FilterOn = false;
  bool BypassEnvelope = false;

  struct Node {
    std::int32_t PixelX;
    std::int32_t PixelY;
  };
  // 2 .. 12 nodes, the first in column 0, the last in column GridWidth - 1,
  // columns non-decreasing, rows 0 .. GridHeight - 1.
  std::vector<Node> Nodes{{0, 0}, {372, 0}};
  std::int32_t GridWidth = 373;
  std::int32_t GridHeight = 185;
};

// The synthesis fields the controls map to.
struct Params {
  std::int32_t SampleRate = 0;
  std::int32_t StartFreq = 0;
  float BodyFreq = 0;
  float SweepTimeMs = 0;
  float BodyTimeMs = 0;
  float DurationMs = 0;
  bool TypeB = false;
  float CurveTop = 0;
  float CurveOffset = 0;
  float CurveStep = 0;
  float CurveBase = 0;
  float SweepSpeed = 0;
  std::int32_t DecayPercent = 0;
  float Volume = 0;
  float Drive = 0;
  float Hardness = 0;
  float Cutoff = 0;
  float Resonance = 0;
  bool FilterOn = false;
  bool BypassEnvelope = false;
};

struct Kick {
  std::vector<float> SampleBuffer;  // KickLength samples, then 1000 zeros
  std::vector<float> FreqTrace;     // SweepLength entries
  std::vector<float> PhaseTrace;    // KickLength entries, fresh zeros where unwritten
  std::int32_t SweepLength = 0;
  std::int32_t KickLength = 0;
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
