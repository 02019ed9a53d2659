// `thudly render [PRESET.tdy ...] -o OUT`: renders presets to WAV files
// without a display, through the same path as the window's export.
#pragma once

#include <ostream>
#include <string>
#include <vector>

namespace thudly {

// `args` are the words after "render". The help goes to `out`, messages to
// `err`; `-o -` writes the WAV image to the process's standard output
// itself (file descriptor 1). Returns the exit status: 0 when every file was
// written, 1 when a file could not be read or written (or the standard
// output is a terminal), 2 for a command line that does not parse.
int RunRenderCommand(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);

}  // namespace thudly
