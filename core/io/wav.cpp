#include "core/io/wav.h"

#include <algorithm>
#include <bit>
#include <limits>
#include <stdexcept>
#include <string_view>

#include "core/io/atomic_file.h"

namespace thudly {

namespace {

// The format of every image: constants of the encoder, not of playback.
constexpr std::uint16_t kFormatIeeeFloat = 3;
constexpr std::uint16_t kChannels = 1;
constexpr std::uint32_t kRate = kSampleRate;
constexpr std::uint16_t kBitsPerSample = 32;
constexpr std::uint16_t kBlockAlign = kChannels * kBitsPerSample / 8;
constexpr std::uint32_t kBytesPerSecond = kRate * kBlockAlign;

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

void Set32(std::vector<std::uint8_t>& out, std::size_t at, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) out[at + std::size_t(i)] = std::uint8_t(v >> (8 * i));
}

}  // namespace

std::span<const float> ExportedSamples(const KickRender& kick) {
  const std::size_t n =
      std::min(std::size_t(std::max(kick.KickLength, 0)), kick.SampleBuffer.size());
  return std::span<const float>(kick.SampleBuffer).first(n);
}

std::vector<std::uint8_t> BuildWaveStream(std::span<const float> samples) {
  static_assert(sizeof(float) == 4 && std::numeric_limits<float>::is_iec559);
  const std::size_t dataBytes = samples.size() * 4;
  if (dataBytes > std::numeric_limits<std::uint32_t>::max() - (kWaveHeaderSize - 8))
    throw std::length_error("too many samples for a WAV file");

  std::vector<std::uint8_t> out;
  out.reserve(kWaveHeaderSize + dataBytes);
  // The RIFF header comes last, from the size the image really has.
  out.resize(12);
  PutTag(out, "fmt ");
  Put32(out, 16);
  Put16(out, kFormatIeeeFloat);
  Put16(out, kChannels);
  Put32(out, kRate);
  Put32(out, kBytesPerSecond);
  Put16(out, kBlockAlign);
  Put16(out, kBitsPerSample);
  PutTag(out, "data");
  Put32(out, std::uint32_t(dataBytes));
  for (float s : samples) Put32(out, std::bit_cast<std::uint32_t>(s));

  const std::string_view riff = "RIFF", wave = "WAVE";
  std::copy(riff.begin(), riff.end(), out.begin());
  Set32(out, 4, std::uint32_t(out.size() - 8));
  std::copy(wave.begin(), wave.end(), out.begin() + 8);
  return out;
}

void WriteWaveFile(const std::string& fileName, std::span<const float> samples,
                   SpecialTarget special) {
  const std::vector<std::uint8_t> image = BuildWaveStream(samples);
  WriteFileAtomically(fileName,
                      std::string_view(reinterpret_cast<const char*>(image.data()), image.size()),
                      special);
}

}  // namespace thudly
