// The WAV image: how a rendered kick leaves the program, whether saved to a
// file, copied to the clipboard or dragged out.
//
// A RIFF container with exactly two chunks: a 16-byte "fmt " chunk (no
// extension field, no "fact" chunk) and a "data" chunk. By default 32-bit
// IEEE float mono at 44100 Hz, the samples copied unchanged; an export may
// choose another rate and 24- or 16-bit PCM.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/dsp/renderer.h"
#include "core/io/atomic_file.h"

namespace thudly {

inline constexpr std::size_t kWaveHeaderSize = 44;

// How a kick is written as a WAV file: its rate and its sample format.
enum class SampleFormat { Float32, Pcm24, Pcm16 };
struct WaveFormat {
  std::int32_t sampleRate = kSampleRate;
  SampleFormat format = SampleFormat::Float32;
};

// "float32", "pcm24", "pcm16": the names on the command line and in the
// settings file.
std::string_view NameOf(SampleFormat format);
std::optional<SampleFormat> FormatNamed(std::string_view name);

// An image and how many of its samples were clipped to fit the format (PCM
// only; float samples are written as they are).
struct WaveImage {
  std::vector<std::uint8_t> bytes;
  std::size_t clipped = 0;
};

// The whole image: the 44-byte header (a 16-byte "fmt " chunk, format tag 3
// for float, 1 for PCM), then the samples. PCM samples are the float times
// 2^(N-1), rounded to nearest with ties to even and limited to the format's
// range; 16-bit ones get TPDF dither of one step first, from a fixed seed.
WaveImage BuildWaveImage(std::span<const float> samples, const WaveFormat& format);

// The float image at 44100 Hz.
std::vector<std::uint8_t> BuildWaveStream(std::span<const float> samples);

// Writes the image to `fileName`, replacing any file there only once the
// whole image is written (see WriteFileAtomically). Returns the number of
// clipped samples. Throws FileError.
std::size_t WriteWaveFile(const std::string& fileName, std::span<const float> samples,
                          const WaveFormat& format = {},
                          SpecialTarget special = SpecialTarget::Refuse);

}  // namespace thudly
