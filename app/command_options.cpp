/*
 * Works out where the outputs of several inputs go and makes the folder for them, with both
 * functions reporting trouble by throwing FileError.
 */
#include "app/command_options.h"

#include <sys/stat.h>

#include <cerrno>
#include <filesystem>

#include "core/io/atomic_file.h"
#include "core/io/preset.h"

namespace thudly {

void MakeFolder(const std::string& path) {
  struct stat st;
  // stat follows symbolic links, so a link to a folder passes as one.
  if (::stat(path.c_str(), &st) == 0) {
    if (!S_ISDIR(st.st_mode)) throw FileError(path, ENOTDIR);
    return;
  }
  std::error_code ec;
  std::filesystem::create_directories(path, ec);
  if (ec) throw FileError(path, ec.value());
}

std::vector<std::string> FolderTargets(const std::string& folder,
                                       const std::vector<std::string>& inputs,
                                       std::string_view extension) {
  std::vector<std::string> targets;
  std::map<std::string, std::string> source;  // target -> input
  for (const std::string& path : inputs) {
    const std::string target = folder + "/" + PresetNameOf(path) + std::string(extension);
    // For a/kick.wav and b/kick.wav the second emplace adds nothing, and `it` still holds the
    // first input for the message.
    if (auto [it, added] = source.emplace(target, path); !added)
      throw FileError(target, "would be written for both " + it->second + " and " + path);
    targets.push_back(target);
  }
  return targets;
}

}  // namespace thudly
