#!/usr/bin/env bash
# The bundle's Turtle, presets included, against LV2's own schemas
# (lv2_validate), and as hosts read it: lv2ls finds the plugin and lv2info
# lists every port and every preset, and no claim of hard real time;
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

# run() may wait for the worker while the host free-wheels.
grep -q "hardRTCapable" <<<"$info" && fail "lv2info lists lv2:hardRTCapable"

for label in "fixture punch" "fixture-sub" "fixture-click"; do
  grep -q "$label" <<<"$info" || fail "lv2info lists no preset $label"
done

prefix=$(mktemp -d)
clash=$(mktemp -d)
trap 'rm -rf "$prefix" "$clash"' EXIT
cmake --install "$build" --prefix "$prefix" >/dev/null || fail "cmake --install"
installed=$(find "$prefix" -type d -name thudly.lv2)
[ "$installed" = "$prefix/lib/lv2/thudly.lv2" ] || fail "installed as ${installed:-nothing}"
[ "$(LV2_PATH="$prefix/lib/lv2" lv2info urn:thudly:kick 2>&1 | sed -n 's/^\s*Binary:\s*//p')" = \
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
