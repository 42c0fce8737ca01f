#!/usr/bin/env bash
# SPDX-License-Identifier: BSD-2-Clause
# Installs the given ac3krn packages, checks that they work as installed,
# purges them and checks that nothing of theirs is left. Run as root, by
# scripts/installed-test.sh.
#
#   scripts/installed-checks.sh [--isolate] PACKAGE.deb...
#
# --isolate (inside a private mount namespace: `unshare --mount`) first lays
# overlays on scratch space over /usr, /etc and /var, so that what apt-get
# and dpkg change is seen by this process tree only.
#
# Every program runs with a clean environment: the system PATH, a fresh
# HOME, and none of LD_LIBRARY_PATH, PKG_CONFIG_PATH, CMAKE_PREFIX_PATH,
# GST_PLUGIN_PATH, ALSA_CONFIG_PATH or ALSA_PLUGIN_DIR, so that the
# programs, the library, the element and the plugin are found only where
# the packages put them. The checks read their inputs from the source tree
# (samples/demo.wav, the liba52 checker tests/decoder/a52check.c, the CMake
# host tests/packaging/host) but use nothing built in it.
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."
src=$PWD

work=$(mktemp -d /tmp/ac3krn-installed.XXXXXX)
scratch=""
cleanup() {
  [[ -n "$scratch" ]] && umount -l /usr /etc /var "$scratch" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT

# The overlays show the machine's package database as it is when they are
# made, so they wait until no dpkg or apt-get of the machine holds its lock
# and no installation is half done.
dpkg_busy() {
  local lock inode
  for lock in /var/lib/dpkg/lock-frontend /var/lib/dpkg/lock; do
    inode=$(stat -c %i "$lock" 2>/dev/null) || continue
    grep -qE "^[0-9]+: POSIX +[A-Z]+ +[A-Z]+ +[0-9]+ [0-9a-f]+:[0-9a-f]+:$inode " /proc/locks &&
      return 0
  done
  [[ -n "$(ls -A /var/lib/dpkg/updates 2>/dev/null)" ]]
}

if [[ "${1:-}" == --isolate ]]; then
  shift
  waited=0
  while dpkg_busy && [[ $waited -lt 600 ]]; do
    sleep 1
    waited=$((waited + 1))
  done
  [[ $waited -gt 0 ]] && echo "installed-checks: waited $waited s for the machine's dpkg"
  scratch=$work/overlay
  mkdir -p "$scratch"
  mount -t tmpfs tmpfs "$scratch" || exit 3
  for dir in usr etc var; do
    mkdir -p "$scratch/$dir/upper" "$scratch/$dir/work"
    # Exit status 3: no overlays here; the caller installs on the machine.
    mount -t overlay overlay \
      -o "lowerdir=/$dir,upperdir=$scratch/$dir/upper,workdir=$scratch/$dir/work" "/$dir" || exit 3
  done
  echo "installed-checks: /usr, /etc and /var are private overlays"
else
  echo "installed-checks: installing on the machine itself (no private overlays)"
fi

debs=()
for deb in "$@"; do debs+=("$(realpath "$deb")"); done
packages=()
for deb in "${debs[@]}"; do packages+=("$(dpkg-deb -f "$deb" Package)"); done
version=$(dpkg-deb -f "${debs[0]}" Version)

passed=0
failed=0
check() { # NAME COMMAND...: runs the check, its output to the log
  local name=$1 status
  shift
  # errexit holds inside the subshell only when its status is not tested
  # (no if, || or &&), so that every command of a check counts.
  set +e
  (
    set -e
    "$@"
  ) >"$work/$name.log" 2>&1
  status=$?
  set -e
  if [[ $status -eq 0 ]]; then
    echo "installed-checks $name: ok"
    passed=$((passed + 1))
  else
    echo "installed-checks $name: FAILED"
    sed 's/^/    /' "$work/$name.log" | tail -n 30
    failed=$((failed + 1))
  fi
}

home=$work/home
mkdir -p "$home"
# A program as a user starts it.
user() {
  env -i PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin HOME="$home" \
    LANG=C.UTF-8 "$@"
}

# What the packages bring that the system does not have yet: only those
# paths must be gone after the purge.
for deb in "${debs[@]}"; do
  dpkg-deb --fsys-tarfile "$deb" | tar -t | sed -e 's|^\./|/|' -e 's|/$||' | grep -v '^/\?$'
done | sort -u | while read -r path; do
  [[ -e "$path" || -L "$path" ]] || echo "$path"
done >"$work/new-paths"

install_packages() {
  DEBIAN_FRONTEND=noninteractive apt-get -o DPkg::Lock::Timeout=600 install -y -q \
    --no-install-recommends "${debs[@]}" </dev/null
  dpkg -L "${packages[@]}" | sort -u >"$work/owned"
}
check install install_packages

# The liba52 checker: decodes every frame and checks its CRCs.
cc -O2 -o "$work/a52check" "$src/tests/decoder/a52check.c" -la52

ac3enc_encodes() {
  [[ "$(user sh -c 'command -v ac3enc')" == /usr/bin/ac3enc ]]
  [[ "$(user ac3enc --version)" == "ac3enc $version" ]]
  user ac3enc -q "$src/samples/demo.wav" "$work/demo.ac3"
  "$work/a52check" "$work/demo.ac3"
}
check ac3enc ac3enc_encodes

# The example of the manual page, built with pkg-config's flags.
pkg_config_host() {
  [[ "$(user pkg-config --modversion ac3krn)" == "$version" ]]
  zcat /usr/share/man/man3/ac3krn.3.gz | sed -n '/^\.EX$/,/^\.EE$/p' | sed '1d;$d' |
    sed -n '1,/^}$/p' >"$work/tone.c"
  grep -q ac3_Krn_encode_frame "$work/tone.c"
  # shellcheck disable=SC2016 # expanded by the user's shell
  user sh -c 'cc -std=c99 -Wall -Werror "$1" $(pkg-config --cflags --libs ac3krn) -lm -o "$2"' \
    sh "$work/tone.c" "$work/tone"
  user ldd "$work/tone" | grep -E 'libac3krn\.so\.1 => (/usr)?/lib/[^ ]+/libac3krn\.so\.1 '
  user "$work/tone" >"$work/tone.ac3"
  "$work/a52check" "$work/tone.ac3"
}
check pkg-config pkg_config_host

find_package_host() {
  user cmake -S "$src/tests/packaging/host" -B "$work/host" -G Ninja
  user cmake --build "$work/host"
  user "$work/host/host"
}
check find_package find_package_host

# The element from GStreamer's own plugin directory; its stream is ac3enc's.
gstreamer_element() {
  user gst-inspect-1.0 ac3krnenc >"$work/inspect.txt"
  grep -E "^  Version +$version$" "$work/inspect.txt"
  grep -E '^  License +BSD$' "$work/inspect.txt"
  grep -E "^  Filename +(/usr)?/lib/[^/]+/gstreamer-1.0/libgstac3krn.so$" "$work/inspect.txt"
  user gst-launch-1.0 -q filesrc location="$src/samples/demo.wav" ! wavparse ! audioconvert \
    ! ac3krnenc ! filesink location="$work/gst.ac3"
  cmp "$work/demo.ac3" "$work/gst.ac3"
}
check gstreamer gstreamer_element

# A definition of the user's own, of type ac3krn: alsa-lib finds the plugin
# in its own directory. The shipped definitions are enabled, the a52 one is
# not.
alsa_plugin() {
  cat >"$home/.asoundrc" <<CONF
pcm.pkgtest {
  type ac3krn
  channels 2
  slave.pcm { type file; slave.pcm null; file "$work/alsa.iec"; format raw }
}
CONF
  user aplay -q -D pkgtest "$src/samples/demo.wav"
  user ac3enc -q --spdif "$src/samples/demo.wav" "$work/spdif.iec"
  cmp "$work/spdif.iec" "$work/alsa.iec"
  user aplay -L >"$work/devices.txt"
  grep -qx 'ac3krn' "$work/devices.txt"
  grep -qx 'ac3krn_hdmi' "$work/devices.txt"
  if grep '^a52' "$work/devices.txt"; then
    echo "the opt-in a52 definition is enabled"
    return 1
  fi
  rm "$home/.asoundrc"
  # Enabled as the README says, it defines a52; the purge below must take
  # the link along.
  mkdir -p /etc/alsa/conf.d
  ln -s /usr/share/alsa/alsa.conf.d/99-ac3krn-a52.conf /etc/alsa/conf.d/
  user aplay -L | grep -qx a52
}
check alsa alsa_plugin

manual_pages() {
  user man -P cat 1 ac3enc | grep -q 'encode WAV, FLAC'
  user man -P cat 3 ac3krn | grep -q 'ac3_Krn_stop_encoder'
}
check man manual_pages

# After the purge no path a package brought may be left, nor the link that
# enabled the a52 definition, and ALSA still opens its devices.
purge_leaves_nothing() {
  DEBIAN_FRONTEND=noninteractive apt-get -o DPkg::Lock::Timeout=600 purge -y -q \
    "${packages[@]}" </dev/null
  local left=0 path
  while read -r path; do
    if [[ -e "$path" || -L "$path" ]] && grep -qxF "$path" "$work/new-paths"; then
      echo "left behind: $path"
      left=1
    fi
  done <"$work/owned"
  [[ $left -eq 0 ]]
  [[ ! -L /etc/alsa/conf.d/99-ac3krn-a52.conf ]]
  user aplay -q -D null "$src/samples/demo.wav"
}
check purge purge_leaves_nothing

echo "installed-checks: $passed passed, $failed failed"
[[ $failed -eq 0 ]]
