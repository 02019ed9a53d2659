#!/usr/bin/env bash
# `cmake --install` puts the program, its desktop entry and its icon where a
# desktop's application menu finds them, with its AppStream entry and its
# manual page, and the installed program runs; the
# LV2 bundle goes into PREFIX/lib/lv2, or into ~/.lv2 for a prefix under the
# home folder, where hosts find it with no LV2_PATH. Every installed file is
# for every user: readable, in folders they can open, the program runnable.
set -euo pipefail
build="$1"
prefix=$(mktemp -d)
trap 'rm -rf "$prefix"' EXIT
fail() {
  echo "FAIL: $*"
  exit 1
}

# With the common umask, whoever runs the test.
(umask 022 && cmake --install "$build" --prefix "$prefix" >/dev/null)

# A system-wide install serves every user: each file readable by others,
# each folder open to them, the program runnable by them.
closed=$(find "$prefix" -mindepth 1 \( -type d ! -perm -o=rx \) -o \( -type f ! -perm -o=r \) \
  -printf '%M %P\n')
[ -z "$closed" ] || fail "not for every user: $closed"
[ "$(stat -c %A "$prefix/bin/thudly")" = -rwxr-xr-x ] || fail "the program: $(stat -c %A "$prefix/bin/thudly")"
# As another user, when the test may become one: every file read, the
# program run on a factory kick, the bundle found.
if [ "$(id -u)" = 0 ]; then
  chmod 755 "$prefix"
  other() { setpriv --reuid=nobody --regid=nogroup --clear-groups env HOME=/nonexistent "$@"; }
  other find "$prefix" -mindepth 1 -type f -exec cat {} + >/dev/null || fail "another user cannot read every file"
  kick="$prefix/share/thudly/presets/Techno Punch.tdy"
  other "$prefix/bin/thudly" render "$kick" -o - | cmp -s - <("$prefix/bin/thudly" render "$kick" -o -) ||
    fail "another user cannot render a factory kick"
  [ "$(other env LV2_PATH="$prefix/lib/lv2" lv2ls)" = urn:thudly:kick ] || fail "another user's lv2ls finds no bundle"
fi
entry="$prefix/share/applications/org.thudly.Thudly.desktop"
desktop-file-validate "$entry" || fail "the desktop entry is not valid"
grep -qx 'Categories=AudioVideo;Audio;' "$entry" || fail "not in the audio menu"
exec_name=$(sed -n 's/^Exec=\([^ ]*\).*/\1/p' "$entry")
grep -qx 'Exec=thudly %f' "$entry" || fail "a file manager cannot hand the entry a preset"
grep -qx 'MimeType=application/x-thudly-preset;' "$entry" || fail "the entry claims no preset type"
# The preset type, as a desktop's database takes it.
update-mime-database "$prefix/share/mime" || fail "the preset type does not install"
grep -q '<glob pattern="\*.tdy"/>' "$prefix/share/mime/application/x-thudly-preset.xml" ||
  fail "*.tdy is not a Thudly preset"
icon_name=$(sed -n 's/^Icon=//p' "$entry")
[ -x "$prefix/bin/$exec_name" ] || fail "Exec=$exec_name is not the installed program"
[ -s "$prefix/share/icons/hicolor/scalable/apps/$icon_name.svg" ] || fail "no icon named $icon_name"
"$prefix/bin/$exec_name" render -o "$prefix/kick.wav" >/dev/null
[ "$(stat -c %s "$prefix/kick.wav")" = 26504 ] || fail "the installed program did not render the Init kick"
# The factory kicks, found by the installed program.
presets="$prefix/share/thudly/presets"
[ "$(ls "$presets" | grep -c '\.tdy$')" -ge 16 ] || fail "factory kicks: $(ls "$presets")"
"$prefix/bin/$exec_name" --help | grep -qxF "Factory kicks: $presets" ||
  fail "the installed program does not find its factory kicks"
# The AppStream entry: valid, naming the desktop entry (whose file name is
# its id) and the preset type the entry opens.
metainfo=$(ls "$prefix"/share/metainfo/*.metainfo.xml)
report=$(appstreamcli validate --no-net "$metainfo" 2>&1) || true
! grep -q '^E:' <<<"$report" || fail "AppStream: $report"
app_id=$(sed -n 's|.*<id>\(.*\)</id>.*|\1|p' "$metainfo")
[ "$metainfo" = "$prefix/share/metainfo/$app_id.metainfo.xml" ] || fail "$metainfo is not named after $app_id"
grep -qF "<launchable type=\"desktop-id\">$(basename "$entry")</launchable>" "$metainfo" ||
  fail "the AppStream entry does not launch $(basename "$entry")"
[ "$(basename "$entry")" = "$app_id.desktop" ] || fail "the desktop entry is not named $app_id.desktop"
grep -qF "<mediatype>application/x-thudly-preset</mediatype>" "$metainfo" ||
  fail "the AppStream entry does not provide the preset type"
[ -s "$prefix/share/man/man1/thudly.1.gz" ] || fail "no manual page"

# A prefix outside the home folder: the bundle in PREFIX/lib/lv2.
[ -s "$prefix/lib/lv2/thudly.lv2/thudly.so" ] || fail "no bundle in PREFIX/lib/lv2: $(ls "$prefix/lib")"
[ "$(LV2_PATH="$prefix/lib/lv2" lv2ls)" = urn:thudly:kick ] ||
  fail "lv2ls does not find the bundle in PREFIX/lib/lv2"
# The plugin's UI beside it, naming the installed program as its editor.
[ -s "$prefix/lib/lv2/thudly.lv2/thudly_ui.so" ] || fail "no UI module in the bundle"
[ "$(cat "$prefix/lib/lv2/thudly.lv2/editor-program")" = "$prefix/bin/thudly" ] ||
  fail "editor-program: $(cat "$prefix/lib/lv2/thudly.lv2/editor-program")"

# A user's install, into a scratch home: the bundle in ~/.lv2, found with the
# LV2 defaults.
home="$prefix/home"
mkdir "$home"
HOME="$home" cmake --install "$build" --prefix "$home/.local" >/dev/null
[ -x "$home/.local/bin/thudly" ] || fail "the user's install has no program"
[ ! -e "$home/.local/lib/lv2" ] || fail "the user's install put a bundle into ~/.local/lib/lv2"
[ "$(cat "$home/.lv2/thudly.lv2/editor-program")" = "$home/.local/bin/thudly" ] ||
  fail "the user's editor-program: $(cat "$home/.lv2/thudly.lv2/editor-program")"
HOME="$home" env -u LV2_PATH lv2ls | grep -qx urn:thudly:kick ||
  fail "lv2ls without LV2_PATH does not find the user's bundle: $(ls -R "$home/.lv2" 2>&1)"
echo "1 passed, 0 failed"
