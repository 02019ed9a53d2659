// Writes the bundle's Turtle at build time:
//   thudly_lv2_turtle BUNDLE_DIR [--binary MODULE --ui-binary UI_MODULE] [PRESET.tdy ...]
// With the modules' file names, the plugin's own bundle (manifest, plugin,
// presets);
// without, a bundle of presets alone for the plugin.
#include <strings.h>

#include <algorithm>
#include <fstream>
#include <iostream>

#include "core/io/atomic_file.h"
#include "core/io/preset.h"
#include "tools/lv2_turtle/turtle.h"

namespace {

void Write(const std::string& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary);
  out << text;
  out.close();
  if (!out) throw thudly::FileError(path, "cannot be written");
}

}  // namespace

int main(int argc, char** argv) {
  using namespace thudly;
  if (argc < 2) {
    std::cerr << "usage: thudly_lv2_turtle BUNDLE_DIR [--binary MODULE --ui-binary UI_MODULE] "
                 "[PRESET.tdy ...]\n";
    return 2;
  }
  const std::string bundle = argv[1];
  std::string binary, uiBinary;
  std::vector<lv2::NamedKick> presets;
  std::vector<std::string> names;
  try {
    for (int i = 2; i < argc; ++i) {
      const std::string arg = argv[i];
      if (arg == "--binary" && i + 1 < argc) {
        binary = argv[++i];
        continue;
      }
      if (arg == "--ui-binary" && i + 1 < argc) {
        uiBinary = argv[++i];
        continue;
      }
      names.push_back(PresetNameOf(arg));
      presets.push_back({names.back(), ReadPresetFile(arg)});
    }
    if (binary.empty() != uiBinary.empty()) {
      std::cerr << "thudly_lv2_turtle: --binary and --ui-binary come together\n";
      return 2;
    }
    // A preset that took another's URI would hide it in every host.
    if (const std::string clash = lv2::PresetUriClash(names); !clash.empty()) {
      std::cerr << "thudly_lv2_turtle: " << clash << "\n";
      return 1;
    }
    // As the window's browser lists them: case-insensitive.
    std::sort(presets.begin(), presets.end(), [](const auto& a, const auto& b) {
      return strcasecmp(a.name.c_str(), b.name.c_str()) < 0;
    });
    Write(bundle + "/manifest.ttl", lv2::ManifestTurtle(binary, uiBinary, presets));
    if (!binary.empty()) Write(bundle + "/" + std::string(lv2::kPluginFile), lv2::PluginTurtle());
    Write(bundle + "/" + std::string(lv2::kPresetsFile), lv2::PresetsTurtle(presets));
  } catch (const FileError& e) {
    std::cerr << "thudly_lv2_turtle: " << e.what() << "\n";
    return 1;
  }
  return 0;
}
