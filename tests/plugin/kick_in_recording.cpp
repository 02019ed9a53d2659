// Whether a recording of the plugin (native floats, from jack_float_rec)
// holds a kick bit for bit: `kick_in_recording RECORDING KICK.wav` looks for
// a place after silence where every sample of the 32-bit float WAV file,
// from its first that is not zero, comes again. Prints what it found; exit status 0
// when every sample is equal.
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

std::string ReadFile(const char* path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

template <class T>
T At(const std::string& bytes, std::size_t at) {
  T value{};
  if (at + sizeof value <= bytes.size()) std::memcpy(&value, bytes.data() + at, sizeof value);
  return value;
}

// The samples of a mono 32-bit float WAV file, read from its bytes.
bool WavFloats(const std::string& bytes, std::vector<float>& samples) {
  if (bytes.size() < 12 || bytes.compare(0, 4, "RIFF") || bytes.compare(8, 4, "WAVE")) return false;
  bool isFloat = false;
  for (std::size_t at = 12; at + 8 <= bytes.size();) {
    const std::string id = bytes.substr(at, 4);
    const auto size = At<std::uint32_t>(bytes, at + 4);
    if (id == "fmt ") {
      const auto tag = At<std::uint16_t>(bytes, at + 8),
                 channels = At<std::uint16_t>(bytes, at + 10),
                 bits = At<std::uint16_t>(bytes, at + 22);
      isFloat = (tag == 3 || tag == 0xFFFE) && channels == 1 && bits == 32;
    } else if (id == "data" && isFloat) {
      const std::size_t n = std::min<std::size_t>(size, bytes.size() - at - 8) / sizeof(float);
      samples.resize(n);
      std::memcpy(samples.data(), bytes.data() + at + 8, n * sizeof(float));
      return true;
    }
    at += 8 + size + (size & 1);
  }
  return false;
}

std::size_t FirstSound(const std::vector<float>& s) {
  std::size_t i = 0;
  while (i < s.size() && s[i] == 0.0f) ++i;
  return i;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: kick_in_recording RECORDING KICK.wav\n");
    return 2;
  }
  const std::string recorded = ReadFile(argv[1]);
  std::vector<float> recording(recorded.size() / sizeof(float)), kick;
  std::memcpy(recording.data(), recorded.data(), recording.size() * sizeof(float));
  if (!WavFloats(ReadFile(argv[2]), kick)) {
    std::printf("%s is no mono 32-bit float WAV file\n", argv[2]);
    return 1;
  }
  // Where the kick begins: after silence, on the kick's first sound. The
  // recording may begin inside a kick.
  const std::size_t kickOnset = FirstSound(kick), n = kick.size() - kickOnset;
  std::size_t best = 0, bestLength = 0;
  for (std::size_t at = 1; at + n <= recording.size(); ++at) {
    if (recording[at - 1] != 0.0f) continue;
    std::size_t same = 0;
    while (same < n &&
           std::memcmp(&recording[at + same], &kick[kickOnset + same], sizeof(float)) == 0)
      ++same;
    if (same > bestLength) best = at, bestLength = same;
    if (same == n) break;
  }
  if (bestLength == 0) {
    std::printf("no kick begins in the recording\n");
    return 1;
  }
  if (bestLength < n) {
    std::printf("sample %zu of the kick: recorded %.9g, rendered %.9g\n", kickOnset + bestLength,
                double(recording[best + bestLength]), double(kick[kickOnset + bestLength]));
    return 1;
  }
  std::printf("the kick, bit for bit: %zu samples\n", n);
  return 0;
}
