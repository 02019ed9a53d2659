// The parts the window and the plugin's editor both put beside the panel:
// the Kick and preset buttons with their places in the designed panel and
// their tooltips, the preset name's panel, and the preset files' dialogs.
#pragma once

#include <QFont>
#include <QRect>
#include <QStringList>

namespace thudly {

// The font of a shell and the panel in it: 11 pixels, at any scale.
inline QFont ShellFont() {
  QFont font("Sans Serif");
  font.setStyleHint(QFont::SansSerif);
  font.setPixelSize(11);
  return font;
}

struct ShellButton {
  const char* caption;
  QRect place;  // in the designed 561 x 559 panel
  const char* help;
};

inline constexpr ShellButton kKickButton = {
    "Kick", {12, 160, 41, 25}, "Plays the kick once (Space)"};
inline constexpr ShellButton kLoadPresetButton = {
    "Load preset", {12, 480, 75, 25}, "Loads a preset (Ctrl+O)"};
inline constexpr ShellButton kSavePresetButton = {
    "Save preset", {88, 480, 75, 25}, "Saves the kick as a preset (Ctrl+S)"};
inline constexpr ShellButton kInitPresetButton = {
    "Init preset", {12, 506, 75, 25}, "Starts again from the Init kick (Ctrl+Z brings yours back)"};
// The browser, in the free space beside the preset buttons.
inline constexpr ShellButton kPreviousPresetButton = {
    "<", {166, 480, 37, 25}, "Loads the previous preset: factory kicks, then yours (Ctrl+Left)"};
inline constexpr ShellButton kNextPresetButton = {
    ">", {204, 480, 37, 25}, "Loads the next preset: factory kicks, then yours (Ctrl+Right)"};

// The status bar's middle panel, which names the preset.
inline constexpr QRect kPresetNamePlace(180, 540, 250, 19);

inline const QStringList kPresetFilters = {"Thudly presets (*.tdy)", "All files (*)"};
inline constexpr const char* kLoadPresetTitle = "Load Thudly preset";
inline constexpr const char* kSavePresetTitle = "Save Thudly preset";

}  // namespace thudly
