/*
 * Turns the words after the program's name into one CommandLine by trying three readings in order:
 * a command as the first word, the plugin editor's own three words, and at last the window's
 * options with at most one preset. The result starts out as Window, so a loop that reaches its end
 * means the window. Qt's options are recognised only to be skipped with their values, so that they
 * are not taken for presets or mistakes. Nothing is printed here: an error goes back to the caller
 * as text.
 */
#include "app/command_line.h"

#include <algorithm>
#include <charconv>
#include <string_view>

namespace thudly {

const char* const kProgramUsage = R"(Usage: thudly [PRESET.tdy]
       thudly render [PRESET.tdy ...] -o OUT
       thudly match SAMPLE... -o OUT

Thudly, a kick drum synthesizer. Without a command it opens the window, and
loads PRESET.tdy when one is given.

Options:
  -h, --help      show this help
  -v, --version   show the version
  render          render presets to WAV files without a display
                  (see thudly render --help)
  match           rebuild kick samples as presets without a display
                  (see thudly match --help)

Qt's own options, such as -platform, -display and -style, are accepted too.
)";

namespace {

// Qt's options (QGuiApplication, QApplication, the X11 platform), taken with
// one dash or two; those in the first list take a value.
constexpr std::string_view kQtOptionsWithValue[] = {
    "platform",     "platformpluginpath", "platformtheme", "plugin",  "qwindowgeometry",
    "qwindowicon",  "qwindowtitle",       "session",       "display", "geometry",
    "style",        "stylesheet",         "name",          "title",   "visual",
    "qmljsdebugger"};
constexpr std::string_view kQtFlags[] = {"reverse", "widgetcount", "nograb", "dograb", "sync"};

template <std::size_t N>
bool Among(std::string_view name, const std::string_view (&names)[N]) {
  return std::find(std::begin(names), std::end(names), name) != std::end(names);
}

// A whole decimal number and nothing else.
template <class T>
bool ReadNumber(const std::string& text, T& value) {
  // from_chars stops at the first character that does not fit and calls that success, so the
  // second test is what refuses "12x": there `end` points at the x.
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  return error == std::errc() && end == text.data() + text.size();
}

}  // namespace

CommandLine ParseCommandLine(const std::vector<std::string>& args) {
  CommandLine line;
  // A command counts only as the first word; further on, "render" is read as a preset's path.
  if (!args.empty() && (args[0] == "render" || args[0] == "match")) {
    line.action = args[0] == "render" ? CommandLine::Action::Render : CommandLine::Action::Match;
    line.rest.assign(args.begin() + 1, args.end());
    return line;
  }
  auto fail = [&line](std::string error) {
    line.action = CommandLine::Action::Error;
    line.error = std::move(error);
    return line;
  };
  if (!args.empty() && args[0] == "--lv2-editor") {
    // The count is tested first, which keeps args[1] and args[2] in range.
    if (args.size() != 3 || !ReadNumber(args[1], line.linkFd) || line.linkFd < 0 ||
        !ReadNumber(args[2], line.container))
      return fail("--lv2-editor is for the plugin's UI: --lv2-editor FD WINDOW");
    line.action = CommandLine::Action::PluginEditor;
    return line;
  }
  bool optionsEnded = false;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    // A lone "-" is too short for an option and so counts as a preset's path.
    if (optionsEnded || a.size() < 2 || a[0] != '-') {
      if (!line.presetPath.empty()) return fail("more than one preset: " + a);
      line.presetPath = a;
      continue;
    }
    if (a == "--") {
      optionsEnded = true;
      continue;
    }
    if (a == "-h" || a == "--help") {
      line.action = CommandLine::Action::Help;
      return line;
    }
    if (a == "-v" || a == "--version") {
      line.action = CommandLine::Action::Version;
      return line;
    }
    std::string_view name(a);
    name.remove_prefix(name.starts_with("--") ? 2 : 1);
    // For "--style=fusion" eq is 5 and `bare` is "style"; without "=" eq is npos and substr keeps
    // the whole name.
    const std::size_t eq = name.find('=');
    const std::string_view bare = name.substr(0, eq);
    if (Among(bare, kQtOptionsWithValue)) {
      // The value is stepped over here only when it is a word of its own, not joined by "=".
      if (eq == std::string_view::npos && ++i == args.size()) return fail(a + " needs a value");
      continue;
    }
    // The whole name is compared, so a flag with a value, such as "-sync=1", ends as unknown.
    if (Among(name, kQtFlags)) continue;
    return fail("unknown option " + a);
  }
  return line;
}

}  // namespace thudly
