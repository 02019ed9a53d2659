// Thudly's entry point. The window is not built yet; `thudly render` works
// without one.
#include <csignal>
#include <cstdio>
#include <iostream>
#include <string>
#include <vector>

#include "app/render_command.h"

int main(int argc, char** argv) {
  // Past a file size limit, let the write fail and be reported rather than
  // have the signal end the program with a half-written temporary file.
  std::signal(SIGXFSZ, SIG_IGN);

  const std::vector<std::string> args(argv + 1, argv + argc);
  if (!args.empty() && args[0] == "render")
    return thudly::RunRenderCommand({args.begin() + 1, args.end()}, std::cout, std::cerr);
  if (!args.empty()) {
    std::cerr << "thudly: unknown command " << args[0] << " (try thudly render --help)\n";
    return 2;
  }
  std::puts("Thudly - v0.0.3 (alpha): the window arrives in a later version.");
  return 0;
}
