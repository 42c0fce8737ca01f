# SPDX-License-Identifier: BSD-2-Clause
# shellcheck shell=bash
# Sourced by the scripts in this folder: installs the Debian packages a
# script needs, only those that are missing.
#
#   ac3krn_require_packages PACKAGE...
#
# As root it runs apt-get directly, otherwise through sudo when sudo exists;
# anywhere else it names the missing packages and fails.
#
# What the build needs, for everything it builds (the README says what each
# library is for):
ac3krn_build_packages=(
  cmake ninja-build g++ pkg-config
  libgtest-dev libbenchmark-dev liba52-0.7.4-dev      # tests, benchmarks, the decoder they check with
  libflac-dev libsndfile1-dev libsoxr-dev libebur128-dev  # ac3enc's inputs, resampling, loudness
  libasound2-dev                                      # the ALSA plugin
  libgstreamer1.0-dev libgstreamer-plugins-base1.0-dev  # the GStreamer element
)
# What the test suite needs beyond that: the fuzzers and the formatting check,
# aplay for the plugin's tests, mkvmerge (mkvtoolnix) that reads ac3enc's
# streams, and the GStreamer tools and elements of the element's tests
# (wavparse, audioconvert, audioresample, ac3parse, Matroska, a52dec).
# scripts/cross.sh installs the cross compilers and qemu itself.
ac3krn_test_packages=(
  clang libclang-rt-14-dev clang-format
  alsa-utils mkvtoolnix
  gstreamer1.0-tools gstreamer1.0-plugins-base gstreamer1.0-plugins-good gstreamer1.0-plugins-ugly
)
# What scripts/pipewire.sh needs: PipeWire, its session manager, its
# PulseAudio server and a PulseAudio client, and dbus-run-session for a
# private session bus. Always without recommends: PipeWire's recommend the
# ALSA plugins package, which must never be installed here (one of its
# plugins wraps a library holding another AC-3 encoder).
ac3krn_pipewire_packages=(pipewire pipewire-bin wireplumber pipewire-pulse pulseaudio-utils dbus-daemon)
# What scripts/web.sh needs for the WebAssembly module, its package and the
# demo page's test: clang 19 for wasm32-wasi with wasi-libc and libc++ for
# it, binaryen (wasm-opt, which clang runs on the module), chromium, and
# flac for a FLAC file to give the page.
ac3krn_web_packages=(
  clang-19 lld-19 wasi-libc libc++-19-dev-wasm32 libc++abi-19-dev-wasm32 libclang-rt-19-dev-wasm32
  binaryen chromium flac
)
# What scripts/package.sh needs to build the Debian packages and check them
# (lintian), and what scripts/installed-test.sh adds: abidiff and abidw for
# the ABI check, man to open the installed manual pages.
ac3krn_package_packages=(debhelper dpkg-dev lintian)
ac3krn_installed_test_packages=(abigail-tools man-db)

ac3krn_missing_packages() {
  local pkg
  for pkg in "$@"; do
    if [[ "$(dpkg-query -W -f='${db:Status-Status}' "$pkg" 2>/dev/null)" != installed ]]; then
      printf '%s\n' "$pkg"
    fi
  done
}

ac3krn_require_packages() {
  if ! command -v dpkg-query >/dev/null 2>&1; then
    # Not a Debian system: the packages cannot be checked, only the tools.
    local tool
    for tool in cmake ninja c++ pkg-config; do
      if ! command -v "$tool" >/dev/null 2>&1; then
        echo "error: '$tool' not found; install the equivalents of: $*" >&2
        return 1
      fi
    done
    return 0
  fi

  local missing
  missing=$(ac3krn_missing_packages "$@")
  [[ -z "$missing" ]] && return 0
  # shellcheck disable=SC2086 # one package name per word
  set -- $missing

  local -a apt
  if [[ "$(id -u)" -eq 0 ]]; then
    apt=(env DEBIAN_FRONTEND=noninteractive apt-get)
  elif command -v sudo >/dev/null 2>&1; then
    apt=(sudo env DEBIAN_FRONTEND=noninteractive apt-get)
  else
    echo "error: these Debian packages are missing: $*" >&2
    echo "       install them as root: apt-get install --no-install-recommends $*" >&2
    return 1
  fi
  # Another apt run (a second script of this project, say) holds the lock
  # for a while; wait for it rather than fail.
  apt+=(-o DPkg::Lock::Timeout=600)
  echo "==> installing missing packages: $*"
  "${apt[@]}" update -q
  # Nothing that carries an AC-3 encoder may come along (ffmpeg's codec
  # libraries and the GStreamer and ALSA plugin packages built on them):
  # the install is simulated first.
  local refused
  refused=$("${apt[@]}" install -s -q --no-install-recommends "$@" </dev/null |
    awk '/^Inst / {print $2}' |
    grep -E '^(ffmpeg|libavcodec|libavformat|libavfilter|libavdevice|gstreamer1\.0-libav|libasound2-plugins)' ||
    true)
  if [[ -n "$refused" ]]; then
    echo "error: installing $* would bring in: $refused" >&2
    return 1
  fi
  "${apt[@]}" install -y -q --no-install-recommends "$@" </dev/null
}
