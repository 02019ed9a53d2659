// The WAV image: how a rendered kick leaves the program, whether saved to a
// file, copied to the clipboard or dragged out.
//
// A RIFF container with exactly two chunks: a 16-byte "fmt " chunk declaring
// 32-bit IEEE float mono at 44100 Hz (no extension field, no "fact" chunk),
// and a "data" chunk holding the samples as little-endian floats, copied
// unchanged: nothing is scaled, clipped or dithered.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "core/dsp/renderer.h"
#include "core/io/atomic_file.h"

namespace thudly {

inline constexpr std::size_t kWaveHeaderSize = 44;

// The exported part of a render: its first KickLength samples, without the
// tail padding.
std::span<const float> ExportedSamples(const KickRender& kick);

// The whole image: the 44-byte header, then the samples.
std::vector<std::uint8_t> BuildWaveStream(std::span<const float> samples);

// Writes the image to `fileName`, replacing any file there only once the
// whole image is written (see WriteFileAtomically). Throws FileError.
void WriteWaveFile(const std::string& fileName, std::span<const float> samples,
                   SpecialTarget special = SpecialTarget::Refuse);

}  // namespace thudly
