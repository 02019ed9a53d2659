#include "core/io/wav.h"

#include <gtest/gtest.h>
#include <sndfile.h>

#include <bit>
#include <cmath>
#include <cstring>
#include <limits>

#include "core/io/preset.h"
#include "tests/file_test_util.h"

namespace thudly {
namespace {

using test_util::Output;
using test_util::Quoted;
using test_util::ReadText;
using test_util::TempFolder;
using test_util::WriteText;

std::uint32_t U32At(const std::vector<std::uint8_t>& image, std::size_t at) {
  std::uint32_t v = 0;
  for (int i = 3; i >= 0; --i) v = v << 8 | image[at + std::size_t(i)];
  return v;
}

// The Init kick as the window exports it.
std::vector<float> InitSamples() {
  const KickRender kick = RenderState(InitKick());
  const auto samples = ExportedSamples(kick);
  return {samples.begin(), samples.end()};
}

TEST(Wav, HeaderOfA150MsKick) {
  const std::vector<std::uint8_t> image = BuildWaveStream(std::vector<float>(6615, 0.25f));
  ASSERT_EQ(image.size(), 26504u);
  const std::vector<std::uint8_t> header = {
      0x52, 0x49, 0x46, 0x46, 0x80, 0x67, 0x00, 0x00, 0x57, 0x41, 0x56, 0x45, 0x66, 0x6D, 0x74,
      0x20, 0x10, 0x00, 0x00, 0x00, 0x03, 0x00, 0x01, 0x00, 0x44, 0xAC, 0x00, 0x00, 0x10, 0xB1,
      0x02, 0x00, 0x04, 0x00, 0x20, 0x00, 0x64, 0x61, 0x74, 0x61, 0x5C, 0x67, 0x00, 0x00};
  EXPECT_EQ(std::vector<std::uint8_t>(image.begin(), image.begin() + 44), header);
}

TEST(Wav, SizesFollowTheSampleCount) {
  for (std::size_t n : {0u, 1u, 7u, 121275u}) {
    SCOPED_TRACE(n);
    const std::vector<std::uint8_t> image = BuildWaveStream(std::vector<float>(n));
    EXPECT_EQ(image.size(), 44 + 4 * n);
    EXPECT_EQ(U32At(image, 4), 36 + 4 * n);
    EXPECT_EQ(U32At(image, 40), 4 * n);
  }
}

TEST(Wav, SamplesAreCopiedUnchanged) {
  const std::vector<float> samples = {0.5f,
                                      -1.0f,
                                      1.5f,
                                      -2.75f,
                                      -0.0f,
                                      std::numeric_limits<float>::denorm_min(),
                                      std::numeric_limits<float>::infinity(),
                                      std::bit_cast<float>(0x7FC01234u)};
  const std::vector<std::uint8_t> image = BuildWaveStream(samples);
  for (std::size_t i = 0; i < samples.size(); ++i)
    EXPECT_EQ(U32At(image, 44 + 4 * i), std::bit_cast<std::uint32_t>(samples[i])) << i;
}

TEST(Wav, ExportLeavesOutTheTailPadding) {
  KickRender kick;
  kick.kickLength = 3;
  kick.sampleBuffer = {0.1f, 0.2f, 0.3f};
  kick.sampleBuffer.resize(3 + kTailPadding);
  EXPECT_EQ(ExportedSamples(kick).size(), 3u);
  EXPECT_EQ(ExportedSamples(kick).back(), 0.3f);
  EXPECT_EQ(ExportedSamples(KickRender{}).size(), 0u);
}

TEST(Wav, FileIsTheStreamAndReplacesALongerFile) {
  TempFolder dir;
  const std::string path = dir / "kick.wav";
  WriteText(path, std::string(100000, 'x'));
  const std::vector<float> samples = {0.25f, -0.5f, 1.0f};
  WriteWaveFile(path, samples);
  const std::vector<std::uint8_t> image = BuildWaveStream(samples);
  EXPECT_EQ(ReadText(path), std::string(image.begin(), image.end()));
  EXPECT_EQ(dir.Names(), std::set<std::string>{"kick.wav"});
}

// Other programs read what we write: sox, and libsndfile as Audacity uses it.
class WavReaders : public ::testing::Test {
 protected:
  void SetUp() override {
    samples = InitSamples();
    ASSERT_EQ(samples.size(), 6615u);  // 150 ms
    WriteWaveFile(path, samples);
  }
  TempFolder dir;
  const std::string path = dir / "init kick.wav";
  std::vector<float> samples;
};

TEST_F(WavReaders, Sox) {
  const std::string file = Quoted(path);
  EXPECT_EQ(Output("soxi -c " + file + " 2>/dev/null"), "1\n");
  EXPECT_EQ(Output("soxi -r " + file + " 2>/dev/null"), "44100\n");
  EXPECT_EQ(Output("soxi -s " + file + " 2>/dev/null"), "6615\n");
  EXPECT_EQ(Output("soxi -b " + file + " 2>/dev/null"), "32\n");
  EXPECT_EQ(Output("soxi -e " + file + " 2>/dev/null"), "Floating Point PCM\n");

  // sox carries samples as 32-bit integers: equal to within a float's step
  // at full scale.
  const std::string raw =
      Output("sox " + file + " -t raw -e floating-point -b 32 -L - 2>/dev/null");
  ASSERT_EQ(raw.size(), samples.size() * 4);
  for (std::size_t i = 0; i < samples.size(); ++i) {
    float v;
    std::memcpy(&v, raw.data() + 4 * i, 4);
    ASSERT_NEAR(v, samples[i], 0x1p-24) << i;
  }
}

TEST_F(WavReaders, Libsndfile) {
  SF_INFO info{};
  SNDFILE* f = sf_open(path.c_str(), SFM_READ, &info);
  ASSERT_NE(f, nullptr) << sf_strerror(nullptr);
  EXPECT_EQ(info.format, SF_FORMAT_WAV | SF_FORMAT_FLOAT);
  EXPECT_EQ(info.channels, 1);
  EXPECT_EQ(info.samplerate, 44100);
  EXPECT_EQ(info.frames, 6615);
  std::vector<float> read(samples.size() + 1);
  EXPECT_EQ(sf_readf_float(f, read.data(), sf_count_t(read.size())), 6615);
  sf_close(f);
  read.pop_back();
  for (std::size_t i = 0; i < samples.size(); ++i)
    ASSERT_EQ(std::bit_cast<std::uint32_t>(read[i]), std::bit_cast<std::uint32_t>(samples[i])) << i;
}

// The export choices, each read back by sox and libsndfile: the rate, the
// format and the frame count of the kick at that rate; PCM samples are the
// float render scaled, rounded to nearest (16-bit: dithered) and limited.
TEST(WavExport, RatesAndFormatsAsOtherProgramsReadThem) {
  TempFolder dir;
  const struct {
    std::int32_t rate;
    SampleFormat format;
    const char* bits;
    const char* encoding;
    int sndfileFormat;
  } cases[] = {
      {48000, SampleFormat::Float32, "32", "Floating Point PCM", SF_FORMAT_FLOAT},
      {96000, SampleFormat::Float32, "32", "Floating Point PCM", SF_FORMAT_FLOAT},
      {88200, SampleFormat::Pcm24, "24", "Signed Integer PCM", SF_FORMAT_PCM_24},
      {48000, SampleFormat::Pcm16, "16", "Signed Integer PCM", SF_FORMAT_PCM_16},
      {44100, SampleFormat::Pcm16, "16", "Signed Integer PCM", SF_FORMAT_PCM_16},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.rate) + " " + c.bits);
    const KickRender kick = RenderState(InitKick(), c.rate);
    // The Init kick is 150 ms at every rate: 7200 samples at 48000.
    ASSERT_EQ(kick.kickLength, c.rate * 150 / 1000);
    const std::string path = dir / "kick.wav", file = Quoted(path);
    const std::size_t clipped = WriteWaveFile(path, ExportedSamples(kick), {c.rate, c.format});
    if (c.format == SampleFormat::Float32) {
      EXPECT_EQ(clipped, 0u);
    }
    EXPECT_EQ(Output("soxi -r " + file + " 2>/dev/null"), std::to_string(c.rate) + "\n");
    EXPECT_EQ(Output("soxi -b " + file + " 2>/dev/null"), std::string(c.bits) + "\n");
    EXPECT_EQ(Output("soxi -e " + file + " 2>/dev/null"), std::string(c.encoding) + "\n");
    EXPECT_EQ(Output("soxi -s " + file + " 2>/dev/null"), std::to_string(kick.kickLength) + "\n");
    SF_INFO info{};
    SNDFILE* f = sf_open(path.c_str(), SFM_READ, &info);
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(info.format, SF_FORMAT_WAV | c.sndfileFormat);
    EXPECT_EQ(info.samplerate, c.rate);
    EXPECT_EQ(info.frames, kick.kickLength);
    sf_close(f);
  }
}

TEST(WavExport, PcmSamplesAreRoundedDitheredAndLimited) {
  const std::vector<float> samples = {0.0f, 0.5f, -1.0f, 1.0f, 1.5f, -2.0f, 0x1p-24f, -0.25f};
  auto values = [&](SampleFormat f, int bytes) {
    const WaveImage image = BuildWaveImage(samples, {44100, f});
    std::vector<std::int32_t> v;
    for (std::size_t i = kWaveHeaderSize; i < image.bytes.size(); i += std::size_t(bytes)) {
      std::uint32_t u = 0;
      for (int b = 0; b < bytes; ++b)
        u |= std::uint32_t(image.bytes[i + std::size_t(b)]) << (8 * b);
      v.push_back(std::int32_t(u << (32 - 8 * bytes)) >> (32 - 8 * bytes));  // sign-extended
    }
    return std::pair{v, image.clipped};
  };
  const auto [pcm24, clipped24] = values(SampleFormat::Pcm24, 3);
  EXPECT_EQ(pcm24, (std::vector<std::int32_t>{0, 4194304, -8388608, 8388607, 8388607, -8388608, 0,
                                              -2097152}));
  EXPECT_EQ(clipped24, 3u);  // 1.0, 1.5 and -2.0
  // 16-bit: within one step of the exact value (the dither), the same every
  // time, and the extremes still limited.
  const auto [pcm16, clipped16] = values(SampleFormat::Pcm16, 2);
  const double exact[] = {0, 16384, -32768, 32767, 32767, -32768, 0, -8192};
  for (std::size_t i = 0; i < samples.size(); ++i) EXPECT_NEAR(pcm16[i], exact[i], 1.0) << i;
  EXPECT_EQ(values(SampleFormat::Pcm16, 2).first, pcm16);
  EXPECT_GE(clipped16, 3u);
  // Float at 44100 is the image it always was.
  EXPECT_EQ(BuildWaveImage(samples, {}).bytes, BuildWaveStream(samples));
}

// 16-bit's dither is triangular (the sum of two uniform values): the error
// it leaves has the same mean (none) and power (1/4 of a step squared) at
// every level, so quiet tails carry no noise that follows the signal. A
// single uniform value would leave silence silent and a half step noisy.
TEST(WavExport, SixteenBitDitherLeavesTheSameNoiseAtEveryLevel) {
  constexpr int kCount = 40000;
  for (double steps : {0.0, 0.25, 0.5, -0.75}) {
    SCOPED_TRACE(steps);
    const std::vector<float> level(kCount, float(steps / 32768));
    const WaveImage image = BuildWaveImage(level, {44100, SampleFormat::Pcm16});
    double sum = 0, squares = 0;
    for (std::size_t i = kWaveHeaderSize; i < image.bytes.size(); i += 2) {
      const auto v = std::int16_t(image.bytes[i] | image.bytes[i + 1] << 8);
      const double error = v - steps;
      EXPECT_LE(std::abs(error), 1.5);
      sum += error;
      squares += error * error;
    }
    const double mean = sum / kCount;
    EXPECT_NEAR(mean, 0.0, 0.01);
    EXPECT_NEAR(squares / kCount - mean * mean, 0.25, 0.01);
  }
}

// At another rate the low-pass keeps its sound: the coefficient is matched,
// single(1 - (1 - cutoff)^(44100 / R)), and is cutoff itself at 44100.
TEST(WavExport, TheFilterCoefficientIsMatchedToTheRate) {
  ControlState c = InitControls();
  c.filterOn = true;
  for (std::int32_t p : {0, 45, 500, 1000}) {
    c[Control::Cutoff] = p;
    const float at44 = VoiceFor(c).cutoff;
    EXPECT_EQ(VoiceFor(c, 44100).cutoff, at44);
    for (std::int32_t rate : {48000, 88200, 96000}) {
      const long double k = 1 - std::exp(44100.0L / rate * std::log(1 - (long double)at44));
      EXPECT_EQ(VoiceFor(c, rate).cutoff, float(k)) << p << " at " << rate;
      EXPECT_LT(VoiceFor(c, rate).cutoff, at44 == 0 ? 1.0f : at44 + 1e-9f);
    }
  }
}

}  // namespace
}  // namespace thudly
