// The bundle's Turtle: the plugin's description from the port tables and
// the control table, and one LV2 preset per preset file.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "core/model/kick_session.h"

namespace thudly::lv2 {

// A factory kick: its name (the file's, without the extension) and state.
struct NamedKick {
  std::string name;
  KickState kick;
};

// The last part of a preset's URI, made from its name: the name's ASCII
// letters (lower-case) and digits, each run of anything else one "-", none
// at either end. "808 Boom F2" gives "808-boom-f2". Hosts take a URI of
// these characters as it is typed; the preset's label keeps the name.
std::string PresetSlug(std::string_view name);

// The URI of the LV2 preset made from a preset file of this name.
std::string PresetUri(std::string_view name);

// Why these names cannot each have a URI of their own: a name without a
// letter or digit, or two names with one slug. Empty when they can.
std::string PresetUriClash(const std::vector<std::string>& names);

// manifest.ttl: the plugin and its UI (when `binary` is not empty: the
// file names of the two modules) and every preset, each pointing at the
// file that describes it.
std::string ManifestTurtle(std::string_view binary, std::string_view uiBinary,
                           const std::vector<NamedKick>& presets);

// thudly.ttl: the plugin, its ports and its preset-file parameter.
std::string PluginTurtle();

// presets.ttl: each kick's port values and its nodes as the plugin's state.
std::string PresetsTurtle(const std::vector<NamedKick>& presets);

inline constexpr std::string_view kPluginFile = "thudly.ttl";
inline constexpr std::string_view kPresetsFile = "presets.ttl";

}  // namespace thudly::lv2
