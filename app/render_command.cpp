/*
 * Runs the render command in stages: parse the words, read every preset, work out one target per
 * preset, then render and write them in order. `presets` and `targets` run in parallel, joined by
 * index. Mistakes in the options return 2 before any file is touched; a FileError from the later
 * stages ends the run with 1.
 */
#include "app/render_command.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <map>
#include <optional>

#include "core/io/atomic_file.h"
#include "core/io/preset.h"
#include "core/io/wav.h"
#include "core/model/kick_session.h"

namespace thudly {

namespace {

constexpr const char* kUsage = R"(Usage: thudly render [PRESET.tdy ...] -o OUT

Renders kicks to WAV files (mono; 32-bit float at 44100 Hz unless chosen
otherwise) without a display: the same kick, envelope in effect, that
loading the preset in the window and saving the sample would give.

  no preset       renders the "Init" state to the file OUT
  one preset      renders it to the file OUT
  several         renders each to OUT/NAME.wav, NAME being the preset's file
                  name without its extension; the folder OUT is made if missing

Options:
  -o, --output OUT   where to write (required)
  --rate HZ          44100 (the default), 48000, 88200 or 96000
  --format FORMAT    float32 (the default), pcm24 or pcm16 (dithered)
  -h, --help         show this help

Example:
  thudly render ~/Thudly/Presets/deep.tdy -o deep.wav
)";

constexpr const char* kCommand = "thudly render: ";

// Returns the exit status for a bad command line, so that callers can report and leave in one
// statement.
int UsageError(std::ostream& err, const std::string& message) {
  err << kCommand << message << " (see thudly render --help)\n";
  return 2;
}

// Makes the folder `path`, with its parents, unless it exists.
void MakeFolder(const std::string& path) {
  struct stat st;
  // stat follows symbolic links, so a link to a folder is accepted. When stat fails for whatever
  // reason, create_directories below tries and supplies the error to report.
  if (::stat(path.c_str(), &st) == 0) {
    if (!S_ISDIR(st.st_mode)) throw FileError(path, ENOTDIR);
    return;
  }
  std::error_code ec;
  std::filesystem::create_directories(path, ec);
  if (ec) throw FileError(path, ec.value());
}

}  // namespace

int RunRenderCommand(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
  std::vector<std::string> presetPaths;
  std::optional<std::string> output;
  WaveFormat format;
  bool optionsEnded = false;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    if (optionsEnded || a.size() < 2 || a[0] != '-') {
      presetPaths.push_back(a);
    } else if (a == "--") {
      optionsEnded = true;
    } else if (a == "-h" || a == "--help") {
      out << kUsage;
      return 0;
    } else if (a == "-o" || a == "--output") {
      if (i + 1 == args.size()) return UsageError(err, a + " needs a file name");
      // The next word is taken as it stands, even if it starts with a dash. When -o is repeated,
      // the last one wins.
      output = args[++i];
    } else if (a.starts_with("--output=")) {
      // 9 is the length of "--output=", so "--output=a.wav" leaves "a.wav". An empty rest is
      // refused after the loop, like a missing -o.
      output = a.substr(9);
    } else if (a == "--rate" || a == "--format") {
      if (i + 1 == args.size()) return UsageError(err, a + " needs a value");
      const std::string& value = args[++i];
      if (a == "--rate") {
        // Compares text rather than parsing a number, so "48000" matches while "048000" and
        // "48000.0" do not, and no value can overflow.
        const auto rate = std::find_if(kExportRates.begin(), kExportRates.end(),
                                       [&](std::int32_t r) { return std::to_string(r) == value; });
        if (rate == kExportRates.end()) return UsageError(err, "no export rate " + value);
        format.sampleRate = *rate;
      } else if (const auto named = FormatNamed(value)) {
        format.format = *named;
      } else {
        return UsageError(err, "no format " + value);
      }
    } else {
      return UsageError(err, "unknown option " + a);
    }
  }
  if (!output || output->empty()) return UsageError(err, "missing -o OUT");

  try {
    // Every preset is read before anything is written, so that a bad name
    // on the command line leaves no output at all.
    std::vector<KickState> presets;
    for (const std::string& path : presetPaths) presets.push_back(ReadPresetFile(path));
    // Only `presets` grows here; presetPaths stays empty, so the branch below still makes exactly
    // one target for the Init kick.
    if (presets.empty()) presets.push_back(InitKick());

    std::vector<std::string> targets;
    if (presetPaths.size() <= 1) {
      targets.push_back(*output);
    } else {
      std::map<std::string, std::string> source;  // target -> preset
      for (const std::string& path : presetPaths) {
        const std::string target = *output + "/" + PresetNameOf(path) + ".wav";
        // Presets from different folders can share a name: a/deep.tdy and b/deep.tdy both lead to
        // OUT/deep.wav. emplace keeps the first entry, which lets the message name both sources.
        // Giving the same path twice is refused as well.
        if (auto [it, added] = source.emplace(target, path); !added)
          throw FileError(target, "would be written for both " + it->second + " and " + path);
        targets.push_back(target);
      }
      // Made only after every target has proved distinct, so a clash leaves no new folder behind.
      MakeFolder(*output);
    }

    // The first failure leaves this loop for the catch below: later presets are not rendered, and
    // files already written are not removed here.
    for (std::size_t i = 0; i < presets.size(); ++i) {
      const KickRender kick = RenderState(presets[i], format.sampleRate);
      // -o may name a pipe, as Unix tools allow.
      const std::size_t clipped =
          WriteWaveFile(targets[i], ExportedSamples(kick), format, SpecialTarget::WriteInto);
      // Clipping is only a warning: the loop goes on and the exit status can still be 0.
      if (clipped > 0)
        err << kCommand << "warning: " << targets[i] << ": " << clipped << " samples clipped\n";
    }
  } catch (const FileError& e) {
    err << kCommand << e.what() << "\n";
    return 1;
  }
  return 0;
}

}  // namespace thudly
