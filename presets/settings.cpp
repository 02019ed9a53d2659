/*
 * Locates the user's data folder, creates its subfolders, and loads and saves the settings as INI
 * entries. DataFolder builds on HomeFolder, while the other functions work on whatever path they
 * are given. Loading turns a FileError into defaults; saving catches nothing.
 */
#include "presets/settings.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>

#include "output/atomic_file.h"
#include "presets/ini.h"
#include "synth/controls.h"

namespace thudly {

namespace {

constexpr std::string_view kSection = "Settings";

}  // namespace

std::string HomeFolder() {
  // An empty HOME counts as unset, so the user database is asked next.
  if (const char* home = std::getenv("HOME"); home && *home) return home;
  if (const passwd* pw = ::getpwuid(::getuid()); pw && pw->pw_dir && *pw->pw_dir) return pw->pw_dir;
  return "";
}

std::string DataFolder() {
  const std::string home = HomeFolder();
  // Without a home the path is relative and follows the working directory.
  return home.empty() ? "Thudly" : home + "/Thudly";
}

std::string SettingsFile(const std::string& dataFolder) { return dataFolder + "/Thudly.ini"; }

void MakeDataFolders(const std::string& dataFolder) {
  for (const char* sub : {kPresetsFolder, kDraggedKicksFolder, kSamplesFolder}) {
    std::error_code ignored;
    // The error_code overload reports failure without throwing, so one failed folder does not stop
    // the rest.
    std::filesystem::create_directories(std::filesystem::path(dataFolder) / sub, ignored);
  }
}

Settings LoadSettings(const std::string& settingsFile) {
  IniFile ini;
  try {
    ini = ReadIniFile(settingsFile);
  } catch (const FileError&) {
    // No settings yet, or none that can be read: the defaults.
  }
  Settings s;
  s.lastBpm = ClampPosition(Control::BPM, ini.ReadInteger(kSection, "LastBPM", s.lastBpm));
  s.alwaysOnTop = ini.ReadBool(kSection, "AlwaysOnTop", s.alwaysOnTop);
  return s;
}

void SaveSettings(const std::string& settingsFile, const Settings& settings) {
  UpdateIniFile(settingsFile, [&](IniFile& ini) {
    ini.WriteInteger(kSection, "LastBPM", settings.lastBpm);
    ini.WriteBool(kSection, "AlwaysOnTop", settings.alwaysOnTop);
  });
}

}  // namespace thudly
