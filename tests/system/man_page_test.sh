#!/usr/bin/env bash
# The manual page renders without a warning from man, and lists the same
# options as the help texts: those of `thudly --help` under OPTIONS, those of
# `thudly render --help` under "Render options", those of `thudly match
# --help` under "Match options".
#   man_page_test.sh THUDLY PAGE.1.gz
set -euo pipefail
thudly="$1"
page="$2"
fail() {
  echo "FAIL: $*"
  exit 1
}

warnings=$(MANWIDTH=80 man --warnings -l "$page" 2>&1 >/dev/null)
[ -z "$warnings" ] || fail "man warns: $warnings"
MANWIDTH=80 man -l "$page" 2>/dev/null | grep -q '^NAME' || fail "the page renders no NAME section"

# The option names (and commands) of a help's "Options:" block: the left
# column, up to the two spaces before the description.
help_options() {
  awk '/^Options:/ { on = 1; next } on && /^$/ { exit } on && /^  [^ ]/ {
         sub(/^  /, ""); sub(/  .*/, ""); print }' |
    tr ' ,' '\n\n' | grep -E '^-{0,2}[a-z][a-z-]*$' | sort -u
}
# The tags of the page's list items (.TP) in the section that starts at
# the line $1, up to the next section of the same level or higher.
page_options() {
  gzip -dc "$page" | awk -v start="$1" '
    $0 == start { on = 1; next }
    on && /^\.S[HS] / { exit }
    on && prev == ".TP" { print }
    { prev = $0 }' |
    sed -e 's/\\-/-/g' -e 's/\\f[BIPR]//g' -e 's/^\.[A-Z]* //' -e 's/[",]/ /g' |
    tr ' ' '\n' | grep -E '^-{0,2}[a-z][a-z-]*$' | sort -u
}

[ "$("$thudly" --help | help_options)" = "$(page_options '.SH OPTIONS')" ] ||
  fail "OPTIONS differs from thudly --help:
$(diff <("$thudly" --help | help_options) <(page_options '.SH OPTIONS'))"
[ "$("$thudly" render --help | help_options)" = "$(page_options '.SS "Render options"')" ] ||
  fail "Render options differs from thudly render --help:
$(diff <("$thudly" render --help | help_options) <(page_options '.SS "Render options"'))"
[ -n "$(page_options '.SS "Render options"')" ] || fail "the page lists no render option"
[ "$("$thudly" match --help | help_options)" = "$(page_options '.SS "Match options"')" ] ||
  fail "Match options differs from thudly match --help:
$(diff <("$thudly" match --help | help_options) <(page_options '.SS "Match options"'))"
[ -n "$(page_options '.SS "Match options"')" ] || fail "the page lists no match option"
echo "1 passed, 0 failed"
