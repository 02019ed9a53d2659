// The parts every shell puts beside the panel: the Kick and preset buttons
// with their places in the designed panel, their tooltips and their keys,
// and the preset name's panel.
#pragma once

#include <QFont>
#include <QKeyCombination>
#include <QPushButton>
#include <QRect>
#include <QShortcut>

namespace thudly {

// The font of a shell and the panel in it: 11 pixels, at any scale.
inline QFont ShellFont() {
  QFont font("Sans Serif");
  font.setStyleHint(QFont::SansSerif);
  font.setPixelSize(11);
  return font;
}

// A button of a shell and the key that does what it does, anywhere in the
// shell's window (Space and Escape, which widgets keep for themselves, each
// shell reads on its own).
struct ShellButton {
  const char* caption;
  QRect place;  // in the designed 561 x 559 panel
  const char* help;
  QKeyCombination key = {};  // none when left out
};

inline constexpr ShellButton kKickButton = {
    "Kick", {12, 160, 41, 25}, "Plays the kick once (Space)"};
inline constexpr ShellButton kLoadPresetButton = {
    "Load preset", {12, 480, 75, 25}, "Loads a preset (Ctrl+O)", Qt::CTRL | Qt::Key_O};
inline constexpr ShellButton kSavePresetButton = {
    "Save preset", {88, 480, 75, 25}, "Saves the kick as a preset (Ctrl+S)", Qt::CTRL | Qt::Key_S};
inline constexpr ShellButton kInitPresetButton = {
    "Init preset", {12, 506, 75, 25}, "Starts again from the Init kick (Ctrl+Z brings yours back)"};
// The browser, in the free space beside the preset buttons.
inline constexpr ShellButton kPreviousPresetButton = {
    "<",
    {166, 480, 37, 25},
    "Loads the previous preset: factory kicks, then yours (Ctrl+Left)",
    Qt::CTRL | Qt::Key_Left};
inline constexpr ShellButton kNextPresetButton = {
    ">",
    {204, 480, 37, 25},
    "Loads the next preset: factory kicks, then yours (Ctrl+Right)",
    Qt::CTRL | Qt::Key_Right};

// The button in `shell`, not yet placed, and its key: both run `action`.
template <class Shell>
QPushButton* AddShellButton(Shell* shell, const ShellButton& b, void (Shell::*action)()) {
  auto* button = new QPushButton(b.caption, shell);
  button->setToolTip(b.help);
  QObject::connect(button, &QPushButton::clicked, shell, action);
  if (b.key != QKeyCombination())
    QObject::connect(new QShortcut(b.key, shell), &QShortcut::activated, shell, action);
  return button;
}

// The status bar's middle panel, which names the preset.
inline constexpr QRect kPresetNamePlace(180, 540, 250, 19);

}  // namespace thudly
