// The kick panel's size as designed, in pixels: the window's size, the
// smallest the panel lays out at, and the size the plugin's UI asks its
// host for.
#pragma once

namespace thudly {

inline constexpr int kPanelWidth = 561;
inline constexpr int kPanelHeight = 559;

}  // namespace thudly
