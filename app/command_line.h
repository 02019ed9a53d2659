// What `thudly ARGS` asks for: the window (with a preset to open, perhaps),
// the help, the version, `thudly render ...`, `thudly match ...`, or the
// plugin's editor, which only the plugin's UI starts
// (`thudly --lv2-editor FD WINDOW`). Qt's own options
// (-platform, -display, -style, ...) are left for Qt to take.
#pragma once

#include <string>
#include <vector>

namespace thudly {

struct CommandLine {
  enum class Action { Window, Help, Version, Render, Match, PluginEditor, Error };
  Action action = Action::Window;
  std::string presetPath;         // Window: a preset to load once shown, or ""
  std::vector<std::string> rest;  // Render, Match: the words after the command
  int linkFd = -1;                // PluginEditor: the link to the plugin's UI
  unsigned long container = 0;    // PluginEditor: the host's window for it, or 0
  std::string error;              // Error: what is wrong
};

// `args` are the words after the program's name.
CommandLine ParseCommandLine(const std::vector<std::string>& args);

extern const char* const kProgramUsage;

}  // namespace thudly
