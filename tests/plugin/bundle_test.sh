#!/usr/bin/env bash
# The bundle's Turtle, presets included, against LV2's own schemas
# (lv2_validate), and as hosts read it: lv2ls finds the plugin and lv2info
# lists every port and every preset; `cmake --install` puts it where hosts
# look.
#   bundle_test.sh BUILD_DIR FIXTURE_BUNDLE_DIR     (with LV2_PATH set)
set -uo pipefail
build=$1
bundle=$build/lv2/thudly.lv2
fixtures=$2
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

for label in "fixture punch" "fixture-sub" "fixture-click"; do
  grep -q "$label" <<<"$info" || fail "lv2info lists no preset $label"
done

prefix=$(mktemp -d)
trap 'rm -rf "$prefix"' EXIT
cmake --install "$build" --prefix "$prefix" >/dev/null || fail "cmake --install"
installed=$(find "$prefix" -type d -name thudly.lv2)
[ "$installed" = "$prefix/lib/lv2/thudly.lv2" ] || fail "installed as ${installed:-nothing}"
[ "$(LV2_PATH="$prefix/lib/lv2" lv2info urn:thudly:kick 2>&1 | sed -n 's/^\s*Binary:\s*//p')" = \
  "file://$installed/thudly.so" ] || fail "hosts do not find the installed plugin"

[ $status -eq 0 ] && echo "${#ports[@]} ports, the presets, the schemas and the installation: passed"
exit $status
