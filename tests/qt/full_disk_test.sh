#!/usr/bin/env bash
# The kept kick on a full disk: the window's test of a kick that cannot be
# kept, run in a mount namespace of its own, where a small file system,
# filled up, is the data folder. Skipped (77) where no namespace can be had.
#   full_disk_test.sh UI_TESTS
set -euo pipefail
ui_tests="$1"
unshare --user --map-root-user --mount true 2>/dev/null || {
  echo "SKIPPED: no mount namespace of our own to be had"
  exit 77
}
disk=$(mktemp -d)
log="$disk.log"
trap 'rm -rf "$disk" "$log"' EXIT
# The private mount goes with the namespace; the folder stays empty outside.
unshare --user --map-root-user --mount sh -c '
  mount -t tmpfs -o size=64k thudly-full "$1" || exit 1
  head -c 1M /dev/zero >"$1/filler" 2>/dev/null
  THUDLY_FULL_DISK="$1" exec "$2" --gtest_filter=KeptKickTest.WhenTheKickCannotBeKept*' \
  sh "$disk" "$ui_tests" >"$log" 2>&1 || { cat "$log"; exit 1; }
cat "$log"
grep -q "^\[  PASSED  \] 1 test" "$log" || { echo "FAIL: the test did not run"; exit 1; }
