// `thudly match SAMPLE... -o OUT`: rebuilds kick samples as presets
// without a display, each the kick of the controls that sounds closest to
// its sample.
#pragma once

#include <ostream>
#include <string>
#include <vector>

namespace thudly {

// `args` are the words after "match". The help and a line per sample (its
// name, the distance of its match and the time taken) go to `out`,
// messages to `err`. Returns the exit status: 0 when every preset was
// written, 1 when a sample could not be read or a preset not written, 2
// for a command line that does not parse.
int RunMatchCommand(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);

}  // namespace thudly
