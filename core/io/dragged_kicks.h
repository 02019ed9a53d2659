// The numbered files of the drag-out: DraggedKick_1.wav, DraggedKick_2.wav,
// ... in the data folder's DraggedKicks folder. A drop that completes as a
// copy keeps its file there; the numbers go on from the highest one left.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace thudly {

inline constexpr std::string_view kDraggedKickPrefix = "DraggedKick_";

// The names (without folder) of the files in `folder` that begin with
// kDraggedKickPrefix, hidden and read-only ones included; folders are not
// listed. A folder that cannot be read lists nothing.
std::vector<std::string> DraggedKickNames(const std::string& folder);

// The number for the next drag-out file, given the names DraggedKickNames
// lists: one more than the highest number among them, 1 for none. A name's
// number is the decimal integer between the first "_" and the first "." after
// it, any extension counting (DraggedKick_7.txt gives 7); a number that does
// not parse, a negative one, and one with no successor in 32 bits count as
// 0, so the result is always positive.
std::int32_t NextDragNumber(std::span<const std::string> names);

// dataFolder + "/DraggedKicks/DraggedKick_" + n + ".wav".
std::string DraggedKickPath(const std::string& dataFolder, std::int32_t n);

}  // namespace thudly
