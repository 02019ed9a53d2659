#include "core/io/settings.h"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include "core/io/atomic_file.h"
#include "core/io/ini.h"
#include "core/model/tempo.h"

namespace thudly {

namespace {

constexpr std::string_view kSection = "Settings";

// Whether `path` is a regular file that cannot hold settings, so that
// updating it in place would either fail for ever (too large) or keep its
// garbage. A file that is missing, or cannot be read for another reason,
// is left to the update to report.
bool NotSettings(const std::string& path) {
  struct stat st;
  if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
  if (std::uintmax_t(st.st_size) > kMaxIniBytes) return true;
  std::string text;
  try {
    text = ReadFileBytes(path, kMaxIniBytes);
  } catch (const FileError&) {
    return false;
  }
  if (text.find('\0') != std::string::npos) return true;
  const bool blank = text.find_first_not_of(" \t\r\n") == std::string::npos;
  return !blank && !IniFile::Parse(text).HasEntries();
}

}  // namespace

std::string HomeFolder() {
  if (const char* home = std::getenv("HOME"); home && *home) return home;
  if (const passwd* pw = ::getpwuid(::getuid()); pw && pw->pw_dir && *pw->pw_dir) return pw->pw_dir;
  return "";
}

std::string DataFolder() {
  const std::string home = HomeFolder();
  return home.empty() ? "Thudly" : home + "/Thudly";
}

std::string SettingsFile(const std::string& dataFolder) { return dataFolder + "/Thudly.ini"; }

std::string KeptKickFile(const std::string& dataFolder, int window) {
  return dataFolder +
         (window == 1 ? "/LastKick.tdy" : "/LastKick-" + std::to_string(window) + ".tdy");
}

void MakeDataFolders(const std::string& dataFolder) {
  for (const char* sub : {kPresetsFolder, kDraggedKicksFolder, kSamplesFolder}) {
    std::error_code ignored;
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
  s.lastBpm = std::clamp(ini.ReadInteger(kSection, "LastBPM", s.lastBpm), kMinBpm, kMaxBpm);
  s.alwaysOnTop = ini.ReadBool(kSection, "AlwaysOnTop", s.alwaysOnTop);
  // An export choice that is not one of the choices reads as the default.
  const std::int32_t rate = ini.ReadInteger(kSection, "ExportRate", kSampleRate);
  if (std::find(kExportRates.begin(), kExportRates.end(), rate) != kExportRates.end())
    s.exportFormat.sampleRate = rate;
  const auto format = FormatNamed(ini.ReadString(kSection, "ExportFormat", ""));
  if (format) s.exportFormat.format = *format;
  return s;
}

std::optional<std::string> SaveSettings(const std::string& settingsFile, const Settings& settings) {
  std::optional<std::string> keptAs;
  if (NotSettings(settingsFile)) {
    keptAs = settingsFile + ".bad";
    if (std::rename(settingsFile.c_str(), keptAs->c_str()) != 0)
      throw FileError(settingsFile, errno);
  }
  UpdateIniFile(settingsFile, [&](IniFile& ini) {
    ini.WriteInteger(kSection, "LastBPM", settings.lastBpm);
    ini.WriteBool(kSection, "AlwaysOnTop", settings.alwaysOnTop);
    ini.WriteInteger(kSection, "ExportRate", settings.exportFormat.sampleRate);
    ini.WriteString(kSection, "ExportFormat", NameOf(settings.exportFormat.format));
  });
  return keptAs;
}

}  // namespace thudly
