#!/usr/bin/env bash
# The bundle's Turtle, presets included, against LV2's own schemas
# (lv2_validate), and as hosts read it: lv2ls finds the plugin and lv2info
# lists every port and every preset, and no claim of hard real time; its
# maintainer, licence and version; the one parameter hosts are offered;
# `cmake --install` puts it where hosts look. The Turtle generator refuses
# preset names that would share a URI.
#   bundle_test.sh BUILD_DIR FIXTURE_BUNDLE_DIR GENERATOR    (with LV2_PATH set)
set -uo pipefail
build=$1
bundle=$build/lv2/thudly.lv2
fixtures=$2
generator=$3
presets=$(dirname "$0")/presets
status=0
fail() {
  echo "FAIL: $*"
  status=1
}

validation=$(lv2_validate "$bundle"/*.ttl "$fixtures"/*.ttl 2>&1)
grep -q "^Found 0 errors" <<<"$validation" || fail "lv2_validate: $validation"

lv2ls | grep -qx "urn:thudly:kick" || fail "lv2ls does not list urn:thudly:kick"

info=$(lv2info urn:thudly:kick 2>&1)
ports=(events notify out startfreq bodyfreq sweeptime sweepspeed bodytime distortion
       distortion_hardness decay volume cutoff reso sweeptype filter bypass_envelope
       velocity key_tracking freewheel)
for symbol in "${ports[@]}"; do
  grep -qE "^\s+Symbol:\s+$symbol$" <<<"$info" || fail "lv2info lists no port $symbol"
done
[ "$(grep -cE '^\s+Symbol:' <<<"$info")" -eq ${#ports[@]} ] || fail "lv2info lists other ports"

# The UI's module is where the Turtle says, and its editor's program too.
ui_binary=$(sed -n 's|^\s*Binary:\s*file://\(.*/thudly_ui\.so\)$|\1|p' <<<"$info")
[ -n "$ui_binary" ] && [ -s "$ui_binary" ] || fail "lv2info lists no UI module that exists: ${ui_binary:-none}"
[ -x "$(cat "$bundle/editor-program")" ] || fail "editor-program names no program: $(cat "$bundle/editor-program")"

# run() may wait for the worker while the host free-wheels.
grep -q "hardRTCapable" <<<"$info" && fail "lv2info lists lv2:hardRTCapable"

# Who made it, its licence, and a version hosts show as a release (LV2 takes
# an odd or zero minor version for a development one), whose micro version
# is the program's; the manifest says the same as the plugin's file.
grep -qE '^\s+Author:\s+Thudly team$' <<<"$info" || fail "lv2info names no maintainer"
triples=$(sordi "$bundle/thudly.ttl" 2>/dev/null)
value() {  # value FILE PREDICATE: the plugin's integer
  sordi "$1" 2>/dev/null | sed -n "s|^<urn:thudly:kick> <$2> \"\([0-9]*\)\".*|\1|p"
}
grep -qF '<urn:thudly:kick> <http://usefulinc.com/ns/doap#license> <https://spdx.org/licenses/GPL-3.0-or-later>' \
  <<<"$triples" || fail "the plugin names no licence GPL-3.0-or-later"
lv2=http://lv2plug.in/ns/lv2core
minor=$(value "$bundle/thudly.ttl" "$lv2#minorVersion")
micro=$(value "$bundle/thudly.ttl" "$lv2#microVersion")
version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$build/CMakeCache.txt")
[ -n "$minor" ] && [ $((minor % 2)) -eq 0 ] && [ "$minor" -gt 0 ] || fail "minor version ${minor:-none}"
[ "$micro" = "${version##*.}" ] || fail "micro version ${micro:-none}, the program's is $version"
[ "$(value "$bundle/manifest.ttl" "$lv2#minorVersion").$(value "$bundle/manifest.ttl" "$lv2#microVersion")" = \
  "$minor.$micro" ] || fail "the manifest's version is not $minor.$micro"

# Hosts are offered one parameter, the preset file, as a path (a file
# chooser); the node list is the editor's and the state's alone.
patch=http://lv2plug.in/ns/ext/patch
params=$(sed -nE "s,^<urn:thudly:kick> <$patch#(writable|readable)> <(.*)> \.\$,\1 \2,p" \
  <<<"$triples" | sort)
[ "$params" = $'readable urn:thudly:kick#preset\nwritable urn:thudly:kick#preset' ] ||
  fail "hosts are offered these parameters: $params"
grep -qF '<urn:thudly:kick#preset> <http://www.w3.org/2000/01/rdf-schema#range> <http://lv2plug.in/ns/ext/atom#Path>' \
  <<<"$triples" || fail "the preset file is not a path"

for label in "fixture punch" "fixture-sub" "fixture-click"; do
  grep -q "$label" <<<"$info" || fail "lv2info lists no preset $label"
done

prefix=$(mktemp -d)
clash=$(mktemp -d)
trap 'rm -rf "$prefix" "$clash"' EXIT
cmake --install "$build" --prefix "$prefix" >/dev/null || fail "cmake --install"
installed=$(find "$prefix" -type d -name thudly.lv2)
[ "$installed" = "$prefix/lib/lv2/thudly.lv2" ] || fail "installed as ${installed:-nothing}"
[ "$(LV2_PATH="$prefix/lib/lv2" lv2info urn:thudly:kick 2>&1 | sed -n 's/^\s*Binary:\s*//p' | head -1)" = \
  "file://$installed/thudly.so" ] || fail "hosts do not find the installed plugin"

# Two preset files whose names make one URI: the generator names them and
# writes nothing, which stops the build.
cp "$presets/fixture punch.tdy" "$clash/Fixture_Punch.tdy"
said=$("$generator" "$clash" "$presets/fixture punch.tdy" "$presets/fixture-sub.tdy" \
  "$clash/Fixture_Punch.tdy" 2>&1)
code=$?
[ $code -eq 1 ] || fail "the generator took two presets of one URI (exit status $code)"
grep -qF '"fixture punch" and "Fixture_Punch" make one URI' <<<"$said" ||
  fail "the generator says: $said"
[ -z "$(find "$clash" -name '*.ttl')" ] || fail "the generator wrote Turtle for them"

[ $status -eq 0 ] && echo "${#ports[@]} ports, the presets, the schemas, the installation and a clash of URIs: passed"
exit $status
