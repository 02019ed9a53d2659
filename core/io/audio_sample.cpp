#include "core/io/audio_sample.h"

#include <fcntl.h>
#include <sndfile.h>
#include <soxr.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <memory>
#include <type_traits>
#include <vector>

#include "core/dsp/voice_params.h"
#include "core/io/atomic_file.h"
#include "core/io/preset.h"
#include "core/match/trim.h"

namespace thudly {

namespace {

// How far into a file its kick may start.
constexpr std::size_t kLeadIn = 30 * std::size_t(kSampleRate);
constexpr const char* kLeadInText = "no kick in its first 30 s";
// How much more is decoded between two looks for the onset.
constexpr std::size_t kLookEvery = kLongestKick / 4;

// An open sound file; libsndfile is given the descriptor and leaves it to
// us to close.
struct SoundFile {
  int fd = -1;
  SNDFILE* file = nullptr;
  SF_INFO info{};
  SoundFile() = default;
  SoundFile(const SoundFile&) = delete;
  SoundFile& operator=(const SoundFile&) = delete;
  ~SoundFile() {
    if (file) sf_close(file);
    if (fd >= 0) ::close(fd);
  }
};

struct DeleteResampler {
  void operator()(soxr_t s) const { soxr_delete(s); }
};

// libsndfile's reason, without its closing full stop.
std::string SoundFileReason(SNDFILE* file) {
  std::string reason = sf_strerror(file);
  while (!reason.empty() && (reason.back() == '.' || reason.back() == '\n')) reason.pop_back();
  return reason;
}

// Opens `path` for reading as a sound file into `sound`. Non-blocking and
// checked before libsndfile sees it, so that a pipe with no writer or a
// device never blocks or streams without end.
void OpenSoundFile(const std::string& path, SoundFile& sound) {
  sound.fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (sound.fd < 0) throw FileError(path, errno);
  struct stat st;
  if (::fstat(sound.fd, &st) != 0) throw FileError(path, errno);
  if (S_ISDIR(st.st_mode)) throw FileError(path, EISDIR);
  if (!S_ISREG(st.st_mode)) throw FileError(path, "not a regular file");
  if (st.st_size == 0) throw FileError(path, "empty file");
  sound.file = sf_open_fd(sound.fd, SFM_READ, &sound.info, SF_FALSE);
  if (sound.file) return;
  const std::string reason = SoundFileReason(nullptr);
  // What libsndfile says of a header with a sample rate or channel count of 0.
  if (reason.find("SF_INFO struct incomplete") != std::string::npos)
    throw FileError(path, "no sample rate or no channels in its header");
  throw FileError(path, "not an audio file Thudly reads (" + reason + ")");
}

}  // namespace

KickSample ReadKickSample(const std::string& path) {
  SoundFile file;
  OpenSoundFile(path, file);
  const SF_INFO& info = file.info;
  if (info.samplerate < kMinSampleRate || info.samplerate > kMaxSampleRate)
    throw FileError(path, "sample rate " + std::to_string(info.samplerate) + " Hz, not within " +
                              std::to_string(kMinSampleRate) + " to " +
                              std::to_string(kMaxSampleRate) + " Hz");
  if (info.channels < 1 || info.channels > 1024)
    throw FileError(path, std::to_string(info.channels) + " channels");

  std::unique_ptr<std::remove_pointer_t<soxr_t>, DeleteResampler> resampler;
  if (info.samplerate != kSampleRate) {
    soxr_error_t error = nullptr;
    const soxr_quality_spec_t quality = soxr_quality_spec(SOXR_HQ, 0);
    resampler.reset(
        soxr_create(info.samplerate, kSampleRate, 1, &error, nullptr, &quality, nullptr));
    if (error) throw FileError(path, std::string("cannot convert its rate: ") + error);
  }

  const std::size_t channels = std::size_t(info.channels);
  const std::size_t blockFrames = std::max<std::size_t>(1, 65536 / channels);
  std::vector<float> frames(blockFrames * channels), mono(blockFrames), converted;
  std::vector<float> sound;  // mono, at kSampleRate
  // Appends the resampler's output for `in` (nothing: the end of the input).
  auto convert = [&](const float* in, std::size_t count) {
    if (!resampler) {
      sound.insert(sound.end(), in, in + count);
      return;
    }
    converted.resize(std::size_t(double(count) * kSampleRate / info.samplerate) + 1024);
    while (true) {
      std::size_t used = 0, made = 0;
      const soxr_error_t error = soxr_process(resampler.get(), in, count, &used, converted.data(),
                                              converted.size(), &made);
      if (error) throw FileError(path, std::string("cannot convert its rate: ") + error);
      sound.insert(sound.end(), converted.begin(), converted.begin() + std::ptrdiff_t(made));
      in = in ? in + used : in;
      count -= used;
      if (in ? count == 0 : made == 0) return;
    }
  };

  bool ended = false, anyFrame = false;
  std::size_t lookedAt = 0;
  while (true) {
    const sf_count_t got = sf_readf_float(file.file, frames.data(), sf_count_t(blockFrames));
    if (got <= 0) {
      if (sf_error(file.file) != SF_ERR_NO_ERROR)
        throw FileError(path, "damaged audio data (" + SoundFileReason(file.file) + ")");
      ended = true;
      break;
    }
    anyFrame = true;
    for (std::size_t i = 0; i < std::size_t(got); ++i) {
      double sum = 0;
      for (std::size_t c = 0; c < channels; ++c) sum += frames[i * channels + c];
      if (!std::isfinite(sum)) throw FileError(path, "holds NaN or infinite samples");
      mono[i] = float(sum / double(channels));
    }
    convert(mono.data(), std::size_t(got));
    // Enough once the kick is whole: its onset and the longest kick after it.
    if (sound.size() >= lookedAt + kLookEvery) {
      lookedAt = sound.size();
      if (sound.size() >= std::min(KickOnset(sound), kLeadIn) + kLongestKick) break;
    }
  }
  if (ended) convert(nullptr, 0);
  if (!anyFrame) throw FileError(path, "holds no samples");

  KickSample kick;
  if (!ended && KickOnset(sound) >= kLeadIn) throw FileError(path, kLeadInText);
  kick.samples = TrimKick(sound);
  if (kick.samples.empty()) throw FileError(path, "silent");
  kick.name = PresetNameOf(path);
  return kick;
}

}  // namespace thudly
