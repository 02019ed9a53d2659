#include "core/io/dragged_kicks.h"

#include <algorithm>
#include <charconv>
#include <filesystem>
#include <limits>

#include "core/io/settings.h"

namespace thudly {

namespace {

// The number a drag-out file's name carries, or 0.
std::int32_t NumberOf(std::string_view name) {
  const std::size_t underscore = name.find('_');
  if (underscore == std::string_view::npos) return 0;
  std::string_view rest = name.substr(underscore + 1);
  rest = rest.substr(0, rest.find('.'));
  std::int64_t value = 0;
  const auto [end, error] = std::from_chars(rest.data(), rest.data() + rest.size(), value);
  if (rest.empty() || error != std::errc() || end != rest.data() + rest.size()) return 0;
  // The next number must fit too: a file at the top of the range would
  // otherwise make it wrap to a negative one.
  if (value < 0 || value >= std::numeric_limits<std::int32_t>::max()) return 0;
  return std::int32_t(value);
}

}  // namespace

std::vector<std::string> DraggedKickNames(const std::string& folder) {
  std::vector<std::string> names;
  std::error_code error;
  for (std::filesystem::directory_iterator it(folder, error), end; !error && it != end;
       it.increment(error)) {
    std::error_code ignored;
    const std::string name = it->path().filename().string();
    if (name.starts_with(kDraggedKickPrefix) && !it->is_directory(ignored)) names.push_back(name);
  }
  return names;
}

std::int32_t NextDragNumber(std::span<const std::string> names) {
  std::int32_t highest = 0;
  for (const std::string& name : names) highest = std::max(highest, NumberOf(name));
  return highest + 1;
}

std::string DraggedKickPath(const std::string& dataFolder, std::int32_t n) {
  return dataFolder + "/" + kDraggedKicksFolder + "/" + std::string(kDraggedKickPrefix) +
         std::to_string(n) + ".wav";
}

}  // namespace thudly
