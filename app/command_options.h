// What the commands without a display (`thudly render`, `thudly match`)
// share: their words parsed into inputs and options, and the files they
// write for several inputs.
#pragma once

#include <algorithm>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace thudly {

// An option that takes a value, under one of its names.
template <class Option>
struct OptionName {
  std::string_view name;
  Option option;
  const char* needs;  // what a missing value is: "a file name"
};

template <class Option>
struct ParsedCommand {
  std::vector<std::string> inputs;       // the words that are no option
  std::map<Option, std::string> values;  // each option given, with its value
  bool help = false;                     // -h or --help
  std::string error;                     // what does not parse, or ""
};

// Reads `args`: "--" ends the options; an option's value follows it as the
// next word or, for a long one, after "=" (--rate=48000); each option may be
// given once.
template <class Option, std::size_t N>
ParsedCommand<Option> ParseCommand(const std::vector<std::string>& args,
                                   const OptionName<Option> (&options)[N]) {
  ParsedCommand<Option> parsed;
  bool optionsEnded = false;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    if (optionsEnded || a.size() < 2 || a[0] != '-') {
      parsed.inputs.push_back(a);
      continue;
    }
    if (a == "--") {
      optionsEnded = true;
      continue;
    }
    if (a == "-h" || a == "--help") {
      parsed.help = true;
      return parsed;
    }
    const std::size_t eq = a.starts_with("--") ? a.find('=') : std::string::npos;
    const std::string name = a.substr(0, eq);
    const auto known = std::find_if(std::begin(options), std::end(options),
                                    [&](const OptionName<Option>& o) { return o.name == name; });
    auto fail = [&parsed](std::string error) {
      parsed.error = std::move(error);
      return parsed;
    };
    if (known == std::end(options)) return fail("unknown option " + a);
    if (eq == std::string::npos && i + 1 == args.size())
      return fail(name + " needs " + known->needs);
    const std::string value = eq == std::string::npos ? args[++i] : a.substr(eq + 1);
    if (value.empty()) return fail(name + " needs " + known->needs);
    if (!parsed.values.emplace(known->option, value).second)
      return fail(name + " is given more than once");
  }
  return parsed;
}

// Makes the folder `path`, with its parents, unless it exists. Throws
// FileError.
void MakeFolder(const std::string& path);

// FOLDER/NAME.EXTENSION for each input, NAME being its file name without
// its extension. Throws FileError for two inputs of one name.
std::vector<std::string> FolderTargets(const std::string& folder,
                                       const std::vector<std::string>& inputs,
                                       std::string_view extension);

}  // namespace thudly
