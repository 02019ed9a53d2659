#!/usr/bin/env bash
# The bundle's Turtle, presets included, against LV2's own schemas
# (lv2_validate), and as hosts read it: lv2ls finds the plugin and lv2info
# lists every port and every preset.
#   turtle_test.sh BUNDLE_DIR FIXTURE_BUNDLE_DIR     (with LV2_PATH set)
set -uo pipefail
bundle=$1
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

[ $status -eq 0 ] && echo "${#ports[@]} ports, the presets and the schemas: passed"
exit $status
