#!/usr/bin/env bash
# Installs the Debian 12 packages that building and testing Thudly need,
# skipping those already present.
set -euo pipefail

packages=(
  g++ cmake ninja-build pkg-config lld
  libgtest-dev libgmock-dev libbenchmark-dev
  sox sndfile-programs libsndfile1-dev  # WAV readers to check against; reads kick samples
  libfftw3-dev libnlopt-cxx-dev         # the matcher's spectrograms and search
  libsoxr-dev hydrogen-drumkits         # kick samples at any rate; real kicks for the matcher's bench
  clang libclang-rt-14-dev              # libFuzzer for the fuzz run
  qt6-base-dev libgl-dev libxcb1-dev                     # the window
  libpulse-dev                                           # playback
  xvfb xauth x11-utils imagemagick fonts-dejavu-core     # the window's tests on a real X server
  pulseaudio pulseaudio-utils                            # a private sound server for the playback tests
  xclip xdotool desktop-file-utils shared-mime-info      # the exports' and desktop entry's tests
  lv2-dev liblilv-dev libx11-dev                         # the LV2 instrument, its UI and test hosts
  lilv-utils sordi jalv jackd2                           # lv2ls, lv2info, lv2_validate, a real host
  openbox xfwm4 dbus                                     # window managers for the editor's keys in jalv
  libjack-jackd2-dev                                     # the tests' own JACK client that records floats
  ardour                                                 # its headless session tool, ardour7-lua
  dpkg-dev lintian appstream man-db file                 # the Debian package, its checks, the manual page
  bsdutils util-linux                                    # script (a terminal), setpriv (another user), unshare (a full disk)
)

# One query for all of them: the test command runs this every time.
installed="$(dpkg-query -W -f='${Package} ${Status}\n' "${packages[@]}" 2>/dev/null |
  sed -n 's/ install ok installed$//p' || true)"
missing=()
for p in "${packages[@]}"; do
  grep -qxF "$p" <<<"$installed" || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

echo "Installing: ${missing[*]}"
sudo=""
[ "$(id -u)" -ne 0 ] && sudo="sudo"
export DEBIAN_FRONTEND=noninteractive
$sudo apt-get update -qq
$sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
