# shellcheck shell=bash
# Sourced by the scripts in this folder: installs the Debian packages a
# script needs, only those that are missing.
#
#   ac3krn_require_packages PACKAGE...
#
# As root it runs apt-get directly, otherwise through sudo when sudo exists;
# anywhere else it names the missing packages and fails.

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
    echo "       install them as root: apt-get install $*" >&2
    return 1
  fi
  echo "==> installing missing packages: $*"
  "${apt[@]}" update -q
  "${apt[@]}" install -y -q --no-install-recommends "$@" </dev/null
}
