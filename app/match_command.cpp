#include "app/match_command.h"

#include <sys/stat.h>

#include <cerrno>
#include <charconv>
#include <chrono>
#include <cstdio>
#include <filesystem>

#include "app/command_options.h"
#include "core/io/atomic_file.h"
#include "core/io/audio_sample.h"
#include "core/io/ini.h"
#include "core/io/preset.h"
#include "core/match/matcher.h"

namespace thudly {

namespace {

constexpr const char* kMatchUsage = R"(Usage: thudly match SAMPLE... -o OUT

Rebuilds kick samples (WAV, AIFF, FLAC, Ogg Vorbis or Opus, MP3; any rate,
any channels) as Thudly presets: for each, the setting of every control and
of the envelope whose kick sounds closest to the sample, from its first
onset to its end. A sound no setting makes, such as a noisy acoustic kick,
gives its closest kick. It prints each sample's name, how far its kick lies
from it (in dB, over a mel spectrogram) and the time taken.

  one sample      writes the preset to the file OUT
  several         write each to OUT/NAME.tdy, NAME being the sample's file
                  name without its extension; the folder OUT is made if
                  missing

Options:
  -o, --output OUT   where to write (required)
  --renders N        the kicks tried for each sample (default @RENDERS@): more
                     come closer and take longer; the same sample and N give
                     the same preset on any machine
  -h, --help         show this help

An option's value follows it as the next word or after "=" (--renders=500);
each option may be given once.

Examples:
  thudly match ~/Samples/808.wav -o ~/Thudly/Presets/808.tdy
  thudly match ~/Samples/kicks/*.wav -o ~/Thudly/Presets/matched
)";

constexpr const char* kMatchCommand = "thudly match: ";
// A budget far beyond any use, so that a typing slip cannot start a
// search of days.
constexpr std::int32_t kMaxRenders = 1'000'000;

std::string Usage() {
  std::string usage = kMatchUsage;
  const std::string mark = "@RENDERS@";
  usage.replace(usage.find(mark), mark.size(), std::to_string(match::Options{}.renders));
  return usage;
}

int MatchUsageError(std::ostream& err, const std::string& message) {
  err << kMatchCommand << message << " (see thudly match --help)\n";
  return 2;
}

enum class MatchOption { Output, Renders };
constexpr OptionName<MatchOption> kMatchOptions[] = {{"-o", MatchOption::Output, "a file name"},
                                           {"--output", MatchOption::Output, "a file name"},
                                           {"--renders", MatchOption::Renders, "a number"}};

// Throws unless `path` may take a preset, before any time goes into
// matching: a file that is missing (in a folder that is there), empty or a
// preset already is replaced; any other file stays, so that a slip
// (`-o kick.wav`) never overwrites a sample. Pipes and devices are left to
// the write, which names them.
void CheckPresetTarget(const std::string& path) {
  struct stat st;
  if (::stat(path.c_str(), &st) != 0) {
    const std::filesystem::path folder = std::filesystem::path(path).parent_path();
    if (::stat(folder.empty() ? "." : folder.c_str(), &st) != 0) throw FileError(path, errno);
    if (!S_ISDIR(st.st_mode)) throw FileError(path, ENOTDIR);
    return;
  }
  if (S_ISDIR(st.st_mode)) throw FileError(path, EISDIR);
  if (!S_ISREG(st.st_mode) || st.st_size == 0) return;
  IniFile ini;
  try {
    ini = ReadIniFile(path);
  } catch (const FileError& e) {
    if (e.errnum() != 0) throw;
  }
  if (!HoldsPresetEntries(ini))
    throw FileError(path, "not replacing a file that is no Thudly preset");
}

// "2.13 dB" and "3.2 s", as the line of a sample prints them.
std::string Fixed(double value, int decimals) {
  char text[32];
  std::snprintf(text, sizeof text, "%.*f", decimals, value);
  return text;
}

}  // namespace

int RunMatchCommand(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
  const auto parsed = ParseCommand(args, kMatchOptions);
  if (parsed.help) {
    out << Usage();
    return 0;
  }
  if (!parsed.error.empty()) return MatchUsageError(err, parsed.error);
  match::Options options;
  if (const auto renders = parsed.values.find(MatchOption::Renders); renders != parsed.values.end()) {
    const std::string& text = renders->second;
    const auto [end, error] =
        std::from_chars(text.data(), text.data() + text.size(), options.renders);
    if (error != std::errc() || end != text.data() + text.size() || options.renders < 1 ||
        options.renders > kMaxRenders)
      return MatchUsageError(err, "--renders takes a whole number from 1 to " +
                                 std::to_string(kMaxRenders) + ", not " + text);
  }
  const std::vector<std::string>& samplePaths = parsed.inputs;
  if (samplePaths.empty()) return MatchUsageError(err, "no sample to match");
  const auto output = parsed.values.find(MatchOption::Output);
  if (output == parsed.values.end()) return MatchUsageError(err, "missing -o OUT");
  if (output->second == "-")
    return MatchUsageError(err, "-o - is for thudly render; presets are written to files");

  try {
    // Every sample is read, and every target checked, before anything is
    // written, so that a bad name on the command line leaves no output at
    // all. The samples are read again one at a time to be matched, so that
    // a folder of them never fills the memory.
    for (const std::string& path : samplePaths) ReadKickSample(path);
    std::vector<std::string> targets{output->second};
    if (samplePaths.size() > 1) {
      targets = FolderTargets(output->second, samplePaths, ".tdy");
      MakeFolder(output->second);  // a folder made here is empty: every target is free
    }
    for (const std::string& target : targets) CheckPresetTarget(target);

    for (std::size_t i = 0; i < samplePaths.size(); ++i) {
      const auto start = std::chrono::steady_clock::now();
      const KickSample sample = ReadKickSample(samplePaths[i]);
      const match::Result result = match::MatchKick(sample.samples, options);
      WritePresetFile(targets[i], result.kick);
      const std::chrono::duration<double> taken = std::chrono::steady_clock::now() - start;
      out << sample.name << ": " << Fixed(result.distanceDb, 2) << " dB, "
          << Fixed(taken.count(), 1) << " s" << std::endl;
    }
  } catch (const FileError& e) {
    err << kMatchCommand << e.what() << "\n";
    return 1;
  }
  return 0;
}

}  // namespace thudly
