#include "core/io/preset_library.h"

#include <algorithm>
#include <filesystem>

namespace thudly {

namespace fs = std::filesystem;

namespace {

char Lower(char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; }

// Case-insensitive, and byte order between names that differ only in case,
// so that the order never depends on how the folder lists them.
bool NameBefore(const std::string& a, const std::string& b) {
  const auto folded = [](const std::string& s) {
    std::string f = s;
    std::transform(f.begin(), f.end(), f.begin(), Lower);
    return f;
  };
  const std::string fa = folded(a), fb = folded(b);
  return fa != fb ? fa < fb : a < b;
}

bool IsPresetFile(const fs::directory_entry& entry) {
  std::error_code error;
  if (!entry.is_regular_file(error)) return false;  // follows a link
  std::string extension = entry.path().extension().string();
  std::transform(extension.begin(), extension.end(), extension.begin(), Lower);
  return extension == ".tdy";
}

}  // namespace

std::string FactoryPresetFolder(const std::string& programFolder,
                                const std::string& installedRelative) {
  std::error_code error;
  for (const fs::path& candidate :
       {fs::path(programFolder) / "presets",
        (fs::path(programFolder) / installedRelative).lexically_normal()})
    if (fs::is_directory(candidate, error)) return candidate.string();
  return {};
}

std::vector<std::string> ListPresets(const std::vector<std::string>& folders) {
  std::vector<std::string> presets;
  for (const std::string& folder : folders) {
    if (folder.empty()) continue;
    std::vector<std::string> names;
    std::error_code error;
    for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error))
      if (IsPresetFile(*it)) names.push_back(it->path().filename().string());
    std::sort(names.begin(), names.end(), NameBefore);
    for (const std::string& name : names) presets.push_back((fs::path(folder) / name).string());
  }
  return presets;
}

std::optional<std::string> StepPreset(const std::vector<std::string>& presets,
                                      const std::string& current, int step) {
  if (presets.empty()) return std::nullopt;
  const auto n = std::ptrdiff_t(presets.size());
  // The same file by its name in the list, or else by another name of it
  // (relative to the working folder, or through a linked folder).
  const fs::path normal = fs::path(current).lexically_normal();
  auto at = std::find_if(presets.begin(), presets.end(), [&](const std::string& p) {
    return fs::path(p).lexically_normal() == normal;
  });
  std::error_code error;
  if (at == presets.end() && !current.empty())
    at = std::find_if(presets.begin(), presets.end(),
                      [&](const std::string& p) { return fs::equivalent(p, current, error); });
  if (at == presets.end()) return step > 0 ? presets.front() : presets.back();
  const std::ptrdiff_t i = ((at - presets.begin()) + (step > 0 ? 1 : -1) + n) % n;
  return presets[std::size_t(i)];
}

}  // namespace thudly
