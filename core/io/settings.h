// The data folder, its subfolders, and the settings file that carries the
// tempo and the "Always on top" choice from one run to the next.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "core/io/wav.h"
#include "core/model/controls.h"
#include "core/model/tempo.h"

namespace thudly {

// The folders made under the data folder at start-up.
inline constexpr const char* kPresetsFolder = "Presets";
inline constexpr const char* kDraggedKicksFolder = "DraggedKicks";
inline constexpr const char* kSamplesFolder = "Samples";

// The user's home folder: $HOME, or the password database's entry when HOME
// is unset or empty, or "" when neither is known.
std::string HomeFolder();

// The root of every file the program writes: the home folder + "/Thudly"
// (just "Thudly", inside the working folder, when there is no home folder).
std::string DataFolder();

// The settings file inside `dataFolder`: dataFolder + "/Thudly.ini".
std::string SettingsFile(const std::string& dataFolder);

// The kick kept between runs, inside `dataFolder`: "LastKick.tdy", the file
// of a window alone, or "LastKick-N.tdy" for the window numbered N (2 and
// up) among others running at the same time (see KeptKicks).
std::string KeptKickFile(const std::string& dataFolder, int window = 1);

// Makes the data folder and its three subfolders, with any missing parents.
// A folder that cannot be made is passed over: the writes into it report it.
void MakeDataFolders(const std::string& dataFolder);

struct Settings {
  std::int32_t lastBpm = kDefaultBpm;  // within the tempo's range
  bool alwaysOnTop = false;
  WaveFormat exportFormat;  // how a kick leaves the window
};

// The settings in `settingsFile`. A file that is missing or unreadable, or a
// key that is missing or malformed, gives the defaults; the tempo is limited
// to its slider's range.
Settings LoadSettings(const std::string& settingsFile);

// Writes both settings into `settingsFile`, keeping its other entries; the
// file is replaced whole only once written. A file that cannot be settings
// (larger than an INI file may be, holding NUL bytes, or with no section or
// key at all) is moved aside to settingsFile + ".bad", replacing an older
// one, and a fresh file is written: the path it was moved to is returned,
// so that the user can be told once. Throws FileError.
std::optional<std::string> SaveSettings(const std::string& settingsFile, const Settings& settings);

}  // namespace thudly
