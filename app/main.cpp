// Thudly's entry point: the window, or `thudly render ...` and `thudly match ...`
// without a display.
#include <xcb/xcb.h>

#include <QApplication>
#include <QMessageBox>
#include <QTimer>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <string>
#include <vector>

#include "app/command_line.h"
#include "app/match_command.h"
#include "app/render_command.h"
#include "core/io/preset_library.h"
#include "core/io/settings.h"
#include "core/version.h"
#include "qt/editor/run_editor.h"
#include "qt/window/main_window.h"

namespace {

// Whether the window can be shown: Qt aborts the program when it cannot
// open its display, so look first.
bool DisplayAvailable(const std::vector<std::string>& args) {
  for (std::size_t i = 0; i + 1 < args.size(); ++i)
    if (args[i] == "-platform" || args[i] == "--platform") return true;
  if (const char* platform = std::getenv("QT_QPA_PLATFORM"); platform && *platform) return true;
  if (const char* wayland = std::getenv("WAYLAND_DISPLAY"); wayland && *wayland) return true;
  const char* display = std::getenv("DISPLAY");
  if (!display || !*display) return false;
  xcb_connection_t* connection = xcb_connect(display, nullptr);
  const bool ok = xcb_connection_has_error(connection) == 0;
  xcb_disconnect(connection);
  return ok;
}

// The factory kicks beside the running program (a build tree) or where it
// is installed.
std::string FactoryPresets() {
  std::error_code error;
  const auto program = std::filesystem::read_symlink("/proc/self/exe", error);
  return error ? std::string()
               : thudly::FactoryPresetFolder(program.parent_path(), THUDLY_INSTALLED_PRESETS);
}

}  // namespace

int main(int argc, char** argv) {
  using thudly::CommandLine;
  // Past a file size limit, let the write fail and be reported rather than
  // have the signal end the program with a half-written temporary file.
  std::signal(SIGXFSZ, SIG_IGN);

  const std::vector<std::string> args(argv + 1, argv + argc);
  const CommandLine line = thudly::ParseCommandLine(args);
  switch (line.action) {
    case CommandLine::Action::Render:
      return thudly::RunRenderCommand(line.rest, std::cout, std::cerr);
    case CommandLine::Action::Match:
      return thudly::RunMatchCommand(line.rest, std::cout, std::cerr);
    case CommandLine::Action::Help: {
      const std::string factory = FactoryPresets();
      std::cout << thudly::kProgramUsage
                << "\nFactory kicks: " << (factory.empty() ? "none found" : factory) << "\n";
      return 0;
    }
    case CommandLine::Action::Version: std::cout << "thudly " << thudly::kVersion << "\n"; return 0;
    case CommandLine::Action::Error:
      std::cerr << "thudly: " << line.error << "\n\n" << thudly::kProgramUsage;
      return 2;
    case CommandLine::Action::Window:
    case CommandLine::Action::PluginEditor: break;
  }
  if (!DisplayAvailable(args)) {
    std::cerr << "thudly: no display to open the window on; to render presets without one, "
                 "use thudly render (see thudly render --help)\n";
    return 1;
  }

  if (line.action == CommandLine::Action::PluginEditor) {
    const std::string dataFolder = thudly::DataFolder();
    try {
      thudly::MakeDataFolders(dataFolder);
    } catch (const std::exception&) {
      // The presets' dialogs say so when they cannot use the folder.
    }
    return thudly::RunKickEditor(argc, argv, line.linkFd, line.container,
                                 {dataFolder + "/" + thudly::kPresetsFolder, FactoryPresets()});
  }
  QApplication app(argc, argv);
  QApplication::setApplicationName("Thudly");
  // Ties the window to its desktop entry: the menu's icon in the task bar.
  QGuiApplication::setDesktopFileName("org.thudly.Thudly");
  const std::string dataFolder = thudly::DataFolder();
  thudly::MainWindow window({dataFolder, thudly::SettingsFile(dataFolder), FactoryPresets()});
  QObject::connect(
      &window, &thudly::MainWindow::errorOccurred, &window,
      [&window](const QString& text) { QMessageBox::critical(&window, thudly::AppTitle(), text); });
  window.show();
  // Once the window is up, as "Load preset" would: an error box for a file
  // that cannot be read, and the Init kick stays.
  if (!line.presetPath.empty())
    QTimer::singleShot(0, &window,
                       [&window, path = line.presetPath] { window.LoadPresetFile(path); });
  return QApplication::exec();
}
