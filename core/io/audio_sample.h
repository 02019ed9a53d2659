// Kick samples from audio files: any file libsndfile reads (WAV, AIFF, FLAC,
// Ogg Vorbis and Opus, MP3), at any rate, made ready for matching.
#pragma once

#include <string>
#include <vector>

namespace thudly {

// A kick sample ready for matching: mono, at kSampleRate (44100 Hz), from
// its first onset to where it ends (see TrimKick).
struct KickSample {
  std::vector<float> samples;
  std::string name;  // the file's name without its extension, as a preset is named
};

// The rates a sample may have; any of them is converted to kSampleRate.
inline constexpr int kMinSampleRate = 8000;
inline constexpr int kMaxSampleRate = 768000;

// Reads the kick in `path`: its channels mixed to mono, converted to
// kSampleRate and trimmed. A long file is decoded only as far as the kick
// needs; the kick must start within its first 30 s. Throws FileError
// ("PATH: reason") for anything that is not a readable, finite, non-silent
// sound: a missing or unreadable file, a folder, a pipe or a device, an
// empty file, one that is no audio, a rate outside kMinSampleRate to
// kMaxSampleRate, samples that are NaN or infinite, silence.
KickSample ReadKickSample(const std::string& path);

}  // namespace thudly
