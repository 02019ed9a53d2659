/*
 * Renders presets, or the initial kick when none is named, to WAV files or the standard output.
 * RunRenderCommand goes by stages: it parses the words, checks rate, format and output, reads the
 * presets, works out the targets, and only then renders and writes one kick after the other. A
 * mistake in the command line ends with status 2 before a preset is read, while a FileError from a
 * later stage is caught in one place and gives status 1. presets[i] and targets[i] belong
 * together.
 */
#include "app/render_command.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <map>
#include <span>

#include "app/command_options.h"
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
  -o, --output OUT   where to write (required); - writes one kick to the
                     standard output, unless that is a terminal
  --rate HZ          44100 (the default), 48000, 88200 or 96000
  --format FORMAT    float32 (the default), pcm24 or pcm16 (dithered)
  -h, --help         show this help

An option's value follows it as the next word or after "=" (--rate=48000);
each option may be given once.

Examples:
  thudly render ~/Thudly/Presets/deep.tdy -o deep.wav
  thudly render ~/Thudly/Presets/deep.tdy -o - | aplay
)";

constexpr const char* kCommand = "thudly render: ";
// The output that names the standard output, and what messages call it.
constexpr std::string_view kStandardOutput = "-";
constexpr const char* kStandardOutputName = "standard output";

int UsageError(std::ostream& err, const std::string& message) {
  err << kCommand << message << " (see thudly render --help)\n";
  return 2;
}

// Writes the whole image to the standard output, which may be a pipe: no
// seeking back to fill in the header, and a reader that has gone away is
// an error (EPIPE), not a signal that ends the program.
void WriteStandardOutput(std::span<const std::uint8_t> bytes) {
  // This holds for the whole process and is not put back afterwards.
  std::signal(SIGPIPE, SIG_IGN);
  while (!bytes.empty()) {
    // write may take fewer bytes than it is offered: if 600 of 1000 go out, subspan leaves 400 for
    // the next round.
    const ssize_t n = ::write(STDOUT_FILENO, bytes.data(), bytes.size());
    // A signal that came before a byte was written is no failure; the same bytes are offered
    // again.
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) throw FileError(kStandardOutputName, errno);
    bytes = bytes.subspan(std::size_t(n));
  }
}

// The options that take a value, each under all its names.
enum class Option { Output, Rate, Format };
// Values are stored by Option and not by name, so "-o a --output b" counts as one option given
// twice.
constexpr OptionName<Option> kOptions[] = {{"-o", Option::Output, "a file name"},
                                           {"--output", Option::Output, "a file name"},
                                           {"--rate", Option::Rate, "a value"},
                                           {"--format", Option::Format, "a value"}};

}  // namespace

int RunRenderCommand(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
  auto parsed = ParseCommand(args, kOptions);
  if (parsed.help) {
    out << kUsage;
    return 0;
  }
  if (!parsed.error.empty()) return UsageError(err, parsed.error);
  const std::vector<std::string>& presetPaths = parsed.inputs;
  std::map<Option, std::string>& values = parsed.values;

  WaveFormat format;
  if (const auto rate = values.find(Option::Rate); rate != values.end()) {
    // The text is compared with each rate's own spelling, so "048000" is refused although the
    // number would fit.
    const auto known = std::find_if(kExportRates.begin(), kExportRates.end(), [&](std::int32_t r) {
      return std::to_string(r) == rate->second;
    });
    if (known == kExportRates.end()) return UsageError(err, "no export rate " + rate->second);
    format.sampleRate = *known;
  }
  if (const auto name = values.find(Option::Format); name != values.end()) {
    const auto named = FormatNamed(name->second);
    if (!named) return UsageError(err, "no format " + name->second);
    format.format = *named;
  }
  if (!values.contains(Option::Output)) return UsageError(err, "missing -o OUT");
  // operator[] needs a map that is not const; the test above ensures that the key is there, so
  // nothing is inserted.
  const std::string& output = values[Option::Output];
  const bool toStandardOutput = output == kStandardOutput;
  if (toStandardOutput && presetPaths.size() > 1)
    return UsageError(err, "-o - writes one kick; several presets need a folder");
  // Status 1 and not 2, because the command line itself parses; it is the terminal that does not
  // suit.
  if (toStandardOutput && ::isatty(STDOUT_FILENO)) {
    err << kCommand
        << "not writing a WAV file to a terminal; redirect the standard output, "
           "or write to a file with -o OUT\n";
    return 1;
  }

  try {
    // Every preset is read before anything is written, so that a bad name
    // on the command line leaves no output at all.
    std::vector<KickState> presets;
    for (const std::string& path : presetPaths) presets.push_back(ReadPresetFile(path));
    if (presets.empty()) presets.push_back(InitKick());

    std::vector<std::string> targets;
    // Without a path `presets` still holds the initial kick, so none and one both need exactly one
    // target.
    if (presetPaths.size() <= 1) {
      targets.push_back(toStandardOutput ? kStandardOutputName : output);
    } else {
      // Clashing names throw here, before MakeFolder, so that a refused command makes no folder.
      targets = FolderTargets(output, presetPaths, ".wav");
      MakeFolder(output);
    }

    for (std::size_t i = 0; i < presets.size(); ++i) {
      const KickRender kick = RenderState(presets[i], format.sampleRate);
      std::size_t clipped = 0;
      if (toStandardOutput) {
        const WaveImage image = BuildWaveImage(ExportedSamples(kick), format);
        WriteStandardOutput(image.bytes);
        clipped = image.clipped;
      } else {
        // -o may name a pipe, as Unix tools allow.
        clipped =
            WriteWaveFile(targets[i], ExportedSamples(kick), format, SpecialTarget::WriteInto);
      }
      // Clipping is only a warning: the kick is already written and the status stays 0.
      if (clipped > 0)
        err << kCommand << "warning: " << targets[i] << ": " << clipped << " samples clipped\n";
    }
  } catch (const FileError& e) {
    // The first failure ends the run; the files written for earlier presets stay.
    err << kCommand << e.what() << "\n";
    return 1;
  }
  return 0;
}

}  // namespace thudly
