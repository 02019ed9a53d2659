// What `thudly ARGS` asks for: the window (with a preset to open, perhaps),
// the help, the version, or `thudly render ...`. Qt's own options
// (-platform, -display, -style, ...) are left for Qt to take.
#pragma once

#include <string>
#include <vector>

namespace thudly {

struct CommandLine {
  enum class Action { Window, Help, Version, Render, Error } action = Action::Window;
  std::string presetPath;         // Window: a preset to load once shown, or ""
  std::vector<std::string> rest;  // Render: the words after "render"
  std::string error;              // Error: what is wrong
};

// `args` are the words after the program's name.
CommandLine ParseCommandLine(const std::vector<std::string>& args);

extern const char* const kProgramUsage;

}  // namespace thudly
