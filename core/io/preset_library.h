// The presets a browser steps through: the factory kicks that
// come with the program, then the user's own, each group in
// case-insensitive name order.
//
// The factory folder is only ever read: the user's presets are saved in
// the data folder's "Presets".
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace thudly {

// The factory kicks' folder for a program in `programFolder`: "presets"
// beside it in a build tree, or `installedRelative` (such as
// "../share/thudly/presets") from it once installed. Empty when neither
// is a folder.
std::string FactoryPresetFolder(const std::string& programFolder,
                                const std::string& installedRelative);

// The ".tdy" files (any case of the extension) directly in each folder, the
// folders in the order given and each folder's files in case-insensitive
// name order. A folder that is missing or cannot be read adds nothing.
std::vector<std::string> ListPresets(const std::vector<std::string>& folders);

// The preset `step` places (+1 or -1) from `current` in `presets`, wrapping
// at both ends. From a preset that is not in the list (the Init kick, a
// file opened from elsewhere), the next one is the first and the previous
// one the last. Nothing when the list is empty.
std::optional<std::string> StepPreset(const std::vector<std::string>& presets,
                                      const std::string& current, int step);

}  // namespace thudly
