// Thudly's entry point: the window, or `thudly render ...` without a display.
#include <xcb/xcb.h>

#include <QApplication>
#include <csignal>
#include <cstdlib>
#include <iostream>
#include <string>
#include <vector>

#include "app/render_command.h"
#include "presets/settings.h"
#include "ui/main_window.h"

namespace {

// Whether the window can be shown: Qt aborts the program when it cannot
// open its display, so look first.
bool DisplayAvailable() {
  if (const char* platform = std::getenv("QT_QPA_PLATFORM"); platform && *platform) return true;
  if (const char* wayland = std::getenv("WAYLAND_DISPLAY"); wayland && *wayland) return true;
  const char* display = std::getenv("DISPLAY");
  if (!display || !*display) return false;
  xcb_connection_t* connection = xcb_connect(display, nullptr);
  const bool ok = xcb_connection_has_error(connection) == 0;
  xcb_disconnect(connection);
  return ok;
}

}  // namespace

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
  if (!DisplayAvailable()) {
    std::cerr << "thudly: no display to open the window on; to render presets without one, "
                 "use thudly render (see thudly render --help)\n";
    return 1;
  }

  QApplication app(argc, argv);
  QApplication::setApplicationName("Thudly");
  // Ties the window to its desktop entry: the menu's icon in the task bar.
  QGuiApplication::setDesktopFileName("thudly");
  const std::string dataFolder = thudly::DataFolder();
  thudly::TfrmMain window({dataFolder, thudly::SettingsFile(dataFolder)});
  window.show();
  return QApplication::exec();
}
