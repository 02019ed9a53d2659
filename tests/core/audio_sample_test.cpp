// Kick samples read from real audio files of every kind a producer has,
// written by libsndfile and sox, and files that are no kick sample.
#include "core/io/audio_sample.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sndfile.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <limits>
#include <numbers>
#include <regex>

#include "core/dsp/voice_params.h"
#include "core/io/atomic_file.h"
#include "core/io/preset.h"
#include "core/io/wav.h"
#include "core/match/trim.h"
#include "tests/file_test_util.h"

namespace thudly {
namespace {

using test_util::Quoted;
using test_util::RunShell;
using test_util::TempFolder;
using test_util::WriteText;

// The test's kick at time t (s): 0.1 s of silence, then a sine swept from
// 150 Hz down to 50 Hz, falling away over half a second. Below 200 Hz, so
// that any rate and any codec carry it.
double KickAt(double t) {
  const double tau = t - 0.1;
  if (tau < 0) return 0;
  const double phase = 2 * std::numbers::pi * (50 * tau + 3 * (1 - std::exp(-tau / 0.03)));
  return 0.8 * std::exp(-tau / 0.06) * std::sin(phase);
}
constexpr double kSeconds = 0.8;

std::vector<float> KickAtRate(int rate) {
  std::vector<float> x(std::size_t(kSeconds * rate));
  for (std::size_t n = 0; n < x.size(); ++n) x[n] = float(KickAt(double(n) / rate));
  return x;
}

// Writes `mono` to `path` with libsndfile, channel c at gains[c].
void WriteSound(const std::string& path, const std::vector<float>& mono, int rate, int format,
                const std::vector<float>& gains = {1}) {
  SF_INFO info{};
  info.samplerate = rate;
  info.channels = int(gains.size());
  info.format = format;
  SNDFILE* file = sf_open(path.c_str(), SFM_WRITE, &info);
  ASSERT_NE(file, nullptr) << path << ": " << sf_strerror(nullptr);
  std::vector<float> frames;
  for (float s : mono)
    for (float g : gains) frames.push_back(s * g);
  ASSERT_EQ(sf_writef_float(file, frames.data(), sf_count_t(mono.size())), sf_count_t(mono.size()));
  sf_close(file);
}

float Peak(std::span<const float> x) {
  float peak = 0;
  for (float s : x) peak = std::max(peak, std::abs(s));
  return peak;
}

// The normalised correlation of two sounds over their common length, the
// best with `a` up to `lag` samples later or earlier.
double Correlation(std::span<const float> a, std::span<const float> b, int lag) {
  double best = -1;
  for (int d = -lag; d <= lag; ++d) {
    double ab = 0, aa = 0, bb = 0;
    for (std::size_t n = std::size_t(lag); n + lag < std::min(a.size(), b.size()); ++n) {
      const double x = a[n + d], y = b[n];
      ab += x * y;
      aa += x * x;
      bb += y * y;
    }
    best = std::max(best, ab / std::sqrt(aa * bb));
  }
  return best;
}

// How closely a file gives the kick back. Deep: its noise floor is far
// below the -80 dB end, so the kick has the same length. Shallow: 8 or 16
// bits, whose floor moves the end. Lossy: a codec's pre-echo may start the
// kick up to 3 ms early.
enum class Depth { Deep, Shallow, Lossy };

TEST(ReadKickSample, EveryFormatRateAndChannelCount) {
  TempFolder dir;
  const std::vector<float> expected = TrimKick(KickAtRate(kSampleRate));
  const std::string ref = dir / "ref.wav";
  WriteSound(ref, KickAtRate(kSampleRate), kSampleRate, SF_FORMAT_WAV | SF_FORMAT_FLOAT);
  const struct {
    std::string name;
    int rate, format;
    std::vector<float> gains;
    Depth depth;
  } written[] = {
      {"float.wav", 44100, SF_FORMAT_WAV | SF_FORMAT_FLOAT, {1}, Depth::Deep},
      {"pcm16 stereo.wav", 48000, SF_FORMAT_WAV | SF_FORMAT_PCM_16, {1, 0.5f}, Depth::Shallow},
      {"u8.wav", 22050, SF_FORMAT_WAV | SF_FORMAT_PCM_U8, {1}, Depth::Shallow},
      {"pcm24 5.1.wav",
       96000,
       SF_FORMAT_WAVEX | SF_FORMAT_PCM_24,
       {1, 1, 0.5f, 0, 0.5f, 0.5f},
       Depth::Deep},
      {"pcm32.wav", 88200, SF_FORMAT_WAV | SF_FORMAT_PCM_32, {1}, Depth::Deep},
      {"double.wav", 192000, SF_FORMAT_WAV | SF_FORMAT_DOUBLE, {1}, Depth::Deep},
      {"kick.aiff", 48000, SF_FORMAT_AIFF | SF_FORMAT_PCM_16, {1}, Depth::Shallow},
      {"kick.flac", 96000, SF_FORMAT_FLAC | SF_FORMAT_PCM_24, {0.5f, 1}, Depth::Deep},
      {"kick.ogg", 44100, SF_FORMAT_OGG | SF_FORMAT_VORBIS, {1, 1}, Depth::Lossy},
      {"kick.opus", 48000, SF_FORMAT_OGG | SF_FORMAT_OPUS, {1}, Depth::Lossy},
      {"kick.mp3", 44100, SF_FORMAT_MPEG | SF_FORMAT_MPEG_LAYER_III, {1}, Depth::Lossy},
      {"low.wav", 8000, SF_FORMAT_WAV | SF_FORMAT_FLOAT, {1}, Depth::Deep},
  };
  for (const auto& w : written)
    WriteSound(dir / w.name, KickAtRate(w.rate), w.rate, w.format, w.gains);
  // Another writer's files, from the reference: AIFF-C and 8-bit, at rates
  // libsndfile was not asked for.
  ASSERT_EQ(RunShell("sox " + Quoted(ref) + " -b 16 " + Quoted(dir / "sox.aifc") + " rate 32000"),
            0);
  ASSERT_EQ(
      RunShell("sox " + Quoted(ref) + " -D -b 8 " + Quoted(dir / "sox 8.wav") + " rate 11025"), 0);

  auto check = [&](const std::string& name, double gain, Depth depth) {
    SCOPED_TRACE(name);
    const KickSample kick = ReadKickSample(dir / name);
    EXPECT_EQ(kick.name, name.substr(0, name.rfind('.')));
    // At 44100 Hz, from the same onset (within a sample): alike sample by
    // sample, and as long as the format's noise floor lets it be.
    const double least[] = {0.9999, 0.999, 0.998};
    EXPECT_GT(Correlation(kick.samples, expected, depth == Depth::Lossy ? 132 : 1),
              least[int(depth)]);
    if (depth == Depth::Deep)
      EXPECT_NEAR(double(kick.samples.size()), double(expected.size()), 0.01 * expected.size());
    else
      EXPECT_LT(double(kick.samples.size()), 1.2 * expected.size());
    // Its channels' mean.
    if (depth != Depth::Lossy) {
      EXPECT_NEAR(Peak(kick.samples) / Peak(expected), gain, 0.02);
    }
  };
  for (const auto& w : written) {
    float mean = 0;
    for (float g : w.gains) mean += g / float(w.gains.size());
    check(w.name, mean, w.depth);
  }
  check("sox.aifc", 1, Depth::Shallow);
  check("sox 8.wav", 1, Depth::Shallow);
  // A float file at the kick's rate is the kick itself.
  EXPECT_EQ(ReadKickSample(dir / "float.wav").samples, expected);
}

// Each kind of file that holds no kick: one line naming the file and why.
TEST(ReadKickSample, FilesThatHoldNoKick) {
  TempFolder dir;
  const std::vector<float> kick = KickAtRate(kSampleRate);
  auto floatWav = [&](const std::string& name, std::vector<float> x) {
    WriteSound(dir / name, x, kSampleRate, SF_FORMAT_WAV | SF_FORMAT_FLOAT);
  };
  std::vector<float> nan = kick, inf = kick, faint = kick;
  nan[9000] = std::numeric_limits<float>::quiet_NaN();
  inf[9000] = std::numeric_limits<float>::infinity();
  for (float& s : faint) s *= 1e-4f;
  floatWav("nan.wav", nan);
  floatWav("inf.wav", inf);
  floatWav("faint.wav", faint);
  floatWav("silent.wav", std::vector<float>(44100));
  floatWav("no frames.wav", {});
  WriteText(dir / "empty.wav", "");
  WriteText(dir / "notes.wav", "kicks to sample:\n- an 808\n");
  const std::string good = test_util::ReadText(dir / "nan.wav");
  WriteText(dir / "cut.wav", good.substr(0, 30));
  // The header's sample rate (offset 24) and byte rate (28) set by hand.
  auto withRate = [&](const std::string& name, std::uint32_t rate) {
    std::string bytes = good;
    const std::uint32_t byteRate = rate * 4;
    bytes.replace(24, 4, reinterpret_cast<const char*>(&rate), 4);
    bytes.replace(28, 4, reinterpret_cast<const char*>(&byteRate), 4);
    WriteText(dir / name, bytes);
  };
  withRate("rate 0.wav", 0);
  withRate("rate 10 MHz.wav", 10'000'000);
  withRate("rate 7999.wav", 7999);
  ASSERT_EQ(::mkfifo((dir / "pipe.wav").c_str(), 0600), 0);
  ::mkdir((dir / "folder.wav").c_str(), 0700);

  const std::pair<std::string, std::string> cases[] = {
      {dir / "missing.wav", "No such file or directory"},
      {dir / "folder.wav", "Is a directory"},
      {dir / "pipe.wav", "not a regular file"},  // and it does not wait for a writer
      {"/dev/zero", "not a regular file"},
      {"/dev/null", "not a regular file"},
      {dir / "empty.wav", "empty file"},
      {dir / "notes.wav", "not an audio file Thudly reads (Format not recognised)"},
      {dir / "cut.wav",
       "not an audio file Thudly reads (Error in WAV file. No 'data' chunk marker)"},
      {dir / "no frames.wav", "holds no samples"},
      {dir / "rate 0.wav", "no sample rate or no channels in its header"},
      {dir / "rate 10 MHz.wav", "sample rate 10000000 Hz, not within 8000 to 768000 Hz"},
      {dir / "rate 7999.wav", "sample rate 7999 Hz, not within 8000 to 768000 Hz"},
      {dir / "nan.wav", "holds NaN or infinite samples"},
      {dir / "inf.wav", "holds NaN or infinite samples"},
      {dir / "silent.wav", "silent"},
      {dir / "faint.wav", "silent"},  // -82 dBFS at its peak
  };
  ::alarm(20);  // a reader that waits for the pipe's writer fails here
  for (const auto& [path, reason] : cases) {
    SCOPED_TRACE(path);
    try {
      ReadKickSample(path);
      ADD_FAILURE() << "read";
    } catch (const FileError& e) {
      EXPECT_EQ(std::string(e.what()), path + ": " + reason);
    }
  }
  ::alarm(0);
}

// A float WAV file whose header claims 2 GiB of samples: `head`, then
// zeros up to 2 GiB, stored sparsely.
void WriteHugeWav(const std::string& path, const std::vector<float>& head) {
  constexpr std::uint32_t kData = (std::uint32_t(1) << 31) - 64;
  auto u32 = [](std::uint32_t v) { return std::string(reinterpret_cast<const char*>(&v), 4); };
  auto u16 = [](std::uint16_t v) { return std::string(reinterpret_cast<const char*>(&v), 2); };
  std::string bytes = "RIFF" + u32(kData + 36) + "WAVEfmt " + u32(16) + u16(3) + u16(1) +
                      u32(kSampleRate) + u32(kSampleRate * 4) + u16(4) + u16(32) + "data" +
                      u32(kData);
  bytes.append(reinterpret_cast<const char*>(head.data()), head.size() * sizeof(float));
  WriteText(path, bytes);
  ASSERT_EQ(::truncate(path.c_str(), off_t(kData) + 44), 0);
}

// A huge file is decoded only as far as its kick needs: at 6 s, where a
// reader that went on would meet a NaN, the kick is long over. One with no
// kick in its first 30 s is refused there.
TEST(ReadKickSample, AHugeFileIsReadOnlyAsFarAsTheKick) {
  TempFolder dir;
  std::vector<float> sound = KickAtRate(kSampleRate);
  sound.resize(6 * kSampleRate);
  sound.push_back(std::numeric_limits<float>::quiet_NaN());
  WriteHugeWav(dir / "kick.wav", sound);
  WriteHugeWav(dir / "quiet.wav", {});
  EXPECT_EQ(ReadKickSample(dir / "kick.wav").samples, TrimKick(KickAtRate(kSampleRate)));
  try {
    ReadKickSample(dir / "quiet.wav");
    ADD_FAILURE() << "read";
  } catch (const FileError& e) {
    EXPECT_EQ(std::string(e.what()), dir / "quiet.wav" + ": no kick in its first 30 s");
  }
}

// How far `a` is from `b`, sample by sample over their common length: the
// energy of the difference, in dB under b's.
double ResidualDb(std::span<const float> a, std::span<const float> b) {
  double difference = 0, energy = 0;
  for (std::size_t n = 0; n < std::min(a.size(), b.size()); ++n) {
    difference += (double(a[n]) - b[n]) * (double(a[n]) - b[n]);
    energy += double(b[n]) * b[n];
  }
  return 10 * std::log10(difference / energy);
}

// Thudly's own kicks, their clicks and distortion reaching 22 kHz, taken to
// higher rates by sox and read back: the same kick, sample for sample, as
// only a conversion that keeps the whole band gives it (the clickiest kick
// comes back 52 dB under its level, and 45 dB with the band cut at 11 kHz).
TEST(ReadKickSample, FullBandKicksAtHigherRatesReadBackAsTheKick) {
  TempFolder dir;
  for (const char* name : {"Trance Click", "Hardstyle Distorted", "Sweep B Zap", "808 Long G2"}) {
    const KickState kick =
        ReadPresetFile(std::string(THUDLY_FACTORY_PRESETS) + "/" + name + ".tdy");
    const KickRender render = RenderState(kick);
    const std::span<const float> samples = ExportedSamples(render);
    const std::string path = dir / "kick.wav";
    WriteWaveFile(path, samples);
    for (const char* rate : {"48000", "96000", "192000"}) {
      SCOPED_TRACE(std::string(name) + " at " + rate);
      ASSERT_EQ(RunShell("sox " + Quoted(path) + " -V1 -b 24 " + Quoted(dir / "high.wav") +
                         " rate -v " + rate),
                0);
      const std::vector<float> read = ReadKickSample(dir / "high.wav").samples;
      EXPECT_LT(ResidualDb(read, samples), -50);
    }
  }
}

// Real kick samples (Debian's hydrogen-drumkits: electronic and acoustic,
// WAV, FLAC and AIFF, mono and stereo, 44100 and 48000 Hz), each kept whole:
// from its attack to where it falls 80 dB below its peak, as the file's own
// samples, read here without the reader, place them.
TEST(ReadKickSample, RealKicksAreKeptWhole) {
  const std::filesystem::path kits = "/usr/share/hydrogen/data/drumkits";
  if (!std::filesystem::exists(kits)) GTEST_SKIP() << "no " << kits;
  const std::regex kick("(.*kick.*|bd.*|.*bassdrum.*)\\.(wav|flac|aiff)", std::regex::icase);
  int count = 0;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(kits)) {
    if (!std::regex_match(entry.path().filename().string(), kick)) continue;
    SCOPED_TRACE(entry.path().string());
    ++count;
    SF_INFO info{};
    SNDFILE* file = sf_open(entry.path().c_str(), SFM_READ, &info);
    ASSERT_NE(file, nullptr);
    std::vector<float> frames(std::size_t(info.frames * info.channels)), mono;
    sf_readf_float(file, frames.data(), info.frames);
    sf_close(file);
    for (std::size_t n = 0; n < frames.size(); n += std::size_t(info.channels)) {
      double sum = 0;
      for (int c = 0; c < info.channels; ++c) sum += frames[n + std::size_t(c)];
      mono.push_back(float(sum / info.channels));
    }
    const float peak = Peak(mono);
    std::size_t attack = 0, end = mono.size();
    while (std::abs(mono[attack]) < 0.1f * peak) ++attack;
    while (std::abs(mono[end - 1]) < 1e-4f * peak) --end;
    const double seconds = double(end - attack) / info.samplerate;

    const double read = double(ReadKickSample(entry.path()).samples.size()) / kSampleRate;
    // Its attack's first half-wave starts up to 10 ms before the first
    // sample within 20 dB of the peak.
    EXPECT_GE(read, seconds - 0.002);
    EXPECT_LE(read, seconds + 0.01);
  }
  EXPECT_GE(count, 40);
}

}  // namespace
}  // namespace thudly
