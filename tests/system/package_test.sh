#!/usr/bin/env bash
# The Debian package, made by CPack from the build tree into a scratch
# folder: it holds every file an install needs, each for every user, passes
# lintian with no error, and, unpacked, its program renders the Init kick as
# the build's does, finds its factory kicks, and its LV2 bundle is found on
# LV2_PATH.
#   package_test.sh BUILD_DIR
set -euo pipefail
build="$(readlink -f "$1")"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() {
  echo "FAIL: $*"
  exit 1
}

(cd "$work" && umask 022 && cpack -G DEB -B "$work/out" --config "$build/CPackConfig.cmake" >"$work/cpack.log" 2>&1) ||
  fail "cpack: $(cat "$work/cpack.log")"
version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$build/CMakeCache.txt")
deb="$work/out/thudly_${version}_amd64.deb"
[ -s "$deb" ] || fail "no $deb: $(ls "$work/out")"

# The control fields.
field() { dpkg-deb -f "$deb" "$1"; }
[ "$(field Package)" = thudly ] && [ "$(field Version)" = "$version" ] || fail "$(dpkg-deb -I "$deb")"
[[ "$(field Maintainer)" =~ ^Thudly\ team\ \<[^@\ ]+@[^@\ ]+\>$ ]] || fail "Maintainer: $(field Maintainer)"
field Depends | grep -q 'libqt6widgets6' || fail "Depends, not from the binaries: $(field Depends)"
field Depends | grep -q 'libx11-6' || fail "Depends, not from the UI module: $(field Depends)"
[ "$(field Description | wc -l)" -gt 3 ] || fail "no long description"

# Every file an install needs.
listing=$(dpkg-deb -c "$deb" | sed -E 's|^([^ ]+ +){5}\./|/|')
for path in /usr/bin/thudly /usr/lib/lv2/thudly.lv2/thudly.so /usr/lib/lv2/thudly.lv2/manifest.ttl \
  /usr/lib/lv2/thudly.lv2/thudly.ttl /usr/lib/lv2/thudly.lv2/presets.ttl \
  /usr/lib/lv2/thudly.lv2/thudly_ui.so /usr/lib/lv2/thudly.lv2/editor-program \
  /usr/share/applications/org.thudly.Thudly.desktop \
  /usr/share/icons/hicolor/scalable/apps/thudly.svg /usr/share/mime/packages/thudly.xml \
  /usr/share/man/man1/thudly.1.gz /usr/share/metainfo/org.thudly.Thudly.metainfo.xml \
  /usr/share/doc/thudly/copyright /usr/share/doc/thudly/changelog.gz; do
  grep -qxF "$path" <<<"$listing" || fail "the package has no $path"
done
# Each for every user: folders drwxr-xr-x, files -rw-r--r-- (the LV2
# modules too, as Debian's own), the program -rwxr-xr-x.
wrong=$(dpkg-deb -c "$deb" | sed -E 's|^([^ ]+) +([^ ]+ +){4}\./|\1 /|' |
  awk '{ mode = $1; sub(/^[^ ]+ /, "")
         want = /\/$/ ? "drwxr-xr-x" : $0 == "/usr/bin/thudly" ? "-rwxr-xr-x" : "-rw-r--r--"
         if (mode != want) print mode, $0 }')
[ -z "$wrong" ] || fail "not for every user: $wrong"
[ "$(grep -c '^/usr/share/thudly/presets/.*\.tdy$' <<<"$listing")" = "$(ls "$build/presets" | grep -c '\.tdy$')" ] ||
  fail "the package does not hold every factory kick"

report=$(lintian "$deb" 2>&1) || fail "lintian: $report"
! grep -q '^E:' <<<"$report" || fail "lintian: $report"

# Unpacked, the package's files work.
root="$work/root"
dpkg -x "$deb" "$root"
doc="$root/usr/share/doc/thudly"
gzip -dc "$doc/changelog.gz" | head -n 1 | grep -q "^thudly ($version) " ||
  fail "the changelog's last entry is not $version"
grep -q '^License: GPL-3+$' "$doc/copyright" && grep -qF /usr/share/common-licenses/GPL-3 "$doc/copyright" ||
  fail "the copyright file does not name the GPL-3+"
[ "$("$root/usr/bin/thudly" --version)" = "$("$build/thudly" --version)" ] || fail "--version differs"
"$root/usr/bin/thudly" render -o "$work/packaged.wav" >/dev/null
"$build/thudly" render -o "$work/built.wav" >/dev/null
cmp "$work/packaged.wav" "$work/built.wav" || fail "the packaged program renders another Init kick"
"$root/usr/bin/thudly" --help | grep -qxF "Factory kicks: $root/usr/share/thudly/presets" ||
  fail "the packaged program does not find its factory kicks"
[ "$(LV2_PATH="$root/usr/lib/lv2" lv2ls)" = urn:thudly:kick ] || fail "lv2ls does not find the packaged bundle"
# The plugin's UI runs the packaged program as its editor.
[ "$(cat "$root/usr/lib/lv2/thudly.lv2/editor-program")" = /usr/bin/thudly ] ||
  fail "editor-program: $(cat "$root/usr/lib/lv2/thudly.lv2/editor-program")"
for module in thudly.so thudly_ui.so; do
  file "$root/usr/lib/lv2/thudly.lv2/$module" | grep -q ', stripped' || fail "$module is not stripped"
done
desktop-file-validate "$root/usr/share/applications/org.thudly.Thudly.desktop" ||
  fail "the packaged desktop entry is not valid"
report=$(appstreamcli validate --no-net "$root/usr/share/metainfo/org.thudly.Thudly.metainfo.xml" 2>&1) || true
! grep -q '^E:' <<<"$report" || fail "AppStream: $report"
warnings=$(MANWIDTH=80 man --warnings -l "$root/usr/share/man/man1/thudly.1.gz" 2>&1 >/dev/null)
[ -z "$warnings" ] || fail "man warns: $warnings"
echo "1 passed, 0 failed"
