// The clipboard as the kick's way into another application.
#pragma once

#include <cstdint>
#include <span>

namespace thudly {

// The names the wave format goes by on the Linux clipboard; a reader asks
// for one of them.
inline constexpr const char* kWaveClipboardFormat[] = {"audio/wav", "audio/x-wav"};

// Puts `stream` on the clipboard under every name of `format`, as its only
// content: whatever it held before is gone.
void CopyStreamToClipboard(std::span<const char* const> format,
                           std::span<const std::uint8_t> stream);

}  // namespace thudly
