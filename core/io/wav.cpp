/*
 * Turns float samples into a complete mono WAV image in memory, and optionally into a file.
 * BuildWaveImage does the encoding; the stream and file functions are thin callers of it. Space
 * for the RIFF header is reserved first and filled in last, once the final size is known. Numbers
 * are stored by shifting out bytes, lowest first, so the image is little-endian whatever the host.
 */
#include "core/io/wav.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>
#include <random>
#include <stdexcept>
#include <string_view>

#include "core/io/atomic_file.h"

namespace thudly {

namespace {

constexpr std::uint16_t kFormatPcm = 1;
constexpr std::uint16_t kFormatIeeeFloat = 3;
constexpr std::uint16_t kChannels = 1;

int BitsOf(SampleFormat f) {
  switch (f) {
    case SampleFormat::Pcm16: return 16;
    case SampleFormat::Pcm24: return 24;
    case SampleFormat::Float32: break;
  }
  return 32;
}

// The dither of 16-bit PCM: the sum of two uniform values in [-0.5, 0.5)
// steps, from a generator of fixed seed, so that an export is repeatable.
class TpdfDither {
 public:
  double Next() { return Uniform() + Uniform(); }

 private:
  // The generator yields 32 bits, so dividing by 2^32 gives [0, 1) before the shift: 0 becomes
  // -0.5 and 2^31 becomes 0.
  double Uniform() { return double(generator_()) / 4294967296.0 - 0.5; }
  std::mt19937 generator_{20251216u};
};

void PutTag(std::vector<std::uint8_t>& out, std::string_view tag) {
  out.insert(out.end(), tag.begin(), tag.end());
}

void Put16(std::vector<std::uint8_t>& out, std::uint16_t v) {
  out.push_back(std::uint8_t(v));
  out.push_back(std::uint8_t(v >> 8));
}

void Put32(std::vector<std::uint8_t>& out, std::uint32_t v) {
  for (int shift = 0; shift < 32; shift += 8) out.push_back(std::uint8_t(v >> shift));
}

// Overwrites four bytes that must already exist; unlike Put32 it does not grow the vector.
void Set32(std::vector<std::uint8_t>& out, std::size_t at, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) out[at + std::size_t(i)] = std::uint8_t(v >> (8 * i));
}

// These names are stored in the settings file: after a rename, an older file's choice no longer
// matches and loads as the default.
constexpr std::pair<SampleFormat, std::string_view> kFormatNames[] = {
    {SampleFormat::Float32, "float32"},
    {SampleFormat::Pcm24, "pcm24"},
    {SampleFormat::Pcm16, "pcm16"},
};

}  // namespace

std::string_view NameOf(SampleFormat format) {
  for (auto [f, name] : kFormatNames)
    if (f == format) return name;
  return {};
}

// The match is exact, including case: "PCM16" or an empty name gives nothing.
std::optional<SampleFormat> FormatNamed(std::string_view name) {
  for (auto [f, n] : kFormatNames)
    if (n == name) return f;
  return std::nullopt;
}

WaveImage BuildWaveImage(std::span<const float> samples, const WaveFormat& format) {
  static_assert(sizeof(float) == 4 && std::numeric_limits<float>::is_iec559);
  const int bits = BitsOf(format.format);
  const std::size_t bytesPerSample = std::size_t(bits / 8);
  const std::size_t dataBytes = samples.size() * bytesPerSample;
  // The RIFF size field counts the data plus 36 header bytes and has to fit in 32 bits.
  if (dataBytes > std::numeric_limits<std::uint32_t>::max() - (kWaveHeaderSize - 8))
    throw std::length_error("too many samples for a WAV file");

  WaveImage image;
  std::vector<std::uint8_t>& out = image.bytes;
  out.reserve(kWaveHeaderSize + dataBytes);
  // The RIFF header comes last, from the size the image really has.
  out.resize(12);
  PutTag(out, "fmt ");
  Put32(out, 16);
  Put16(out, format.format == SampleFormat::Float32 ? kFormatIeeeFloat : kFormatPcm);
  Put16(out, kChannels);
  Put32(out, std::uint32_t(format.sampleRate));
  // Bytes per second: 44100 Hz in float gives 44100 * 1 * 4 = 176400.
  Put32(out, std::uint32_t(format.sampleRate) * kChannels * std::uint32_t(bytesPerSample));
  Put16(out, std::uint16_t(kChannels * bytesPerSample));
  Put16(out, std::uint16_t(bits));
  PutTag(out, "data");
  Put32(out, std::uint32_t(dataBytes));
  if (format.format == SampleFormat::Float32) {
    // Copying the bits keeps NaN and values beyond 1.0 intact, and clipped stays 0.
    for (float s : samples) Put32(out, std::bit_cast<std::uint32_t>(s));
  } else {
    // Each sample times 2^(N-1), rounded to nearest (ties to even), limited
    // to the format's range; 16-bit is dithered first.
    const double full = std::ldexp(1.0, bits - 1);
    TpdfDither dither;
    for (float s : samples) {
      double v = double(s) * full;
      if (format.format == SampleFormat::Pcm16) v += dither.Next();
      v = std::nearbyint(v);
      // The positive end is one step short: in 24 bits, 1.0 scales to 8388608, is limited to
      // 8388607 and counts as clipped, while -1.0 fits exactly.
      const double limited = std::clamp(v, -full, full - 1);
      image.clipped += limited != v || std::isnan(v);
      // NaN is written as silence, since converting it to an integer is undefined. Going through a
      // signed integer gives negatives their two's complement bytes: -1 ends as FF FF in 16 bits.
      const auto q = std::uint32_t(std::int32_t(std::isnan(v) ? 0 : limited));
      for (std::size_t b = 0; b < bytesPerSample; ++b) out.push_back(std::uint8_t(q >> (8 * b)));
    }
  }

  const std::string_view riff = "RIFF", wave = "WAVE";
  std::copy(riff.begin(), riff.end(), out.begin());
  // The size leaves out the tag and the field itself: 100 samples of 16 bits make 244 bytes,
  // stored as 236.
  Set32(out, 4, std::uint32_t(out.size() - 8));
  std::copy(wave.begin(), wave.end(), out.begin() + 8);
  return image;
}

std::vector<std::uint8_t> BuildWaveStream(std::span<const float> samples) {
  return BuildWaveImage(samples, {}).bytes;
}

std::size_t WriteWaveFile(const std::string& fileName, std::span<const float> samples,
                          const WaveFormat& format, SpecialTarget special) {
  // The image is built before the file is touched, so a length_error leaves an existing file as it
  // was.
  const WaveImage image = BuildWaveImage(samples, format);
  WriteFileAtomically(
      fileName,
      std::string_view(reinterpret_cast<const char*>(image.bytes.data()), image.bytes.size()),
      special);
  return image.clipped;
}

}  // namespace thudly
