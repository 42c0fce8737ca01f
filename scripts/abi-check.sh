#!/usr/bin/env bash
# SPDX-License-Identifier: BSD-2-Clause
# Compares the ABI of a built libac3krn.so.1 with the committed baseline of
# release 1.0.0 (abi/libac3krn-1.0.0.abi, abidw's description of the
# exported functions and every type they reach) and fails on any difference:
# a function added, removed or changed, a changed type, soname or symbol
# version.
#
#   scripts/abi-check.sh LIBRARY             # compare
#   scripts/abi-check.sh --update LIBRARY    # write the baseline anew
#
# LIBRARY must carry its debug information (a build with -g, not stripped):
# without it only the symbol names could be compared, and the check fails.
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."
baseline=abi/libac3krn-1.0.0.abi

update=0
if [[ "${1:-}" == --update ]]; then
  update=1
  shift
fi
if [[ $# -ne 1 ]]; then
  echo "usage: $0 [--update] LIBRARY" >&2
  exit 2
fi
lib=$1
if ! readelf -S "$lib" | grep -q '\.debug_info'; then
  echo "abi: $lib has no debug information (build it with -g and do not strip it)" >&2
  exit 1
fi

# Only the types the public header declares count; locations and paths
# would change with every edit and every build directory.
abidw_options=(--headers-dir include --drop-private-types --no-show-locs
  --no-corpus-path --no-comp-dir-path)
if [[ $update -eq 1 ]]; then
  abidw "${abidw_options[@]}" --out-file "$baseline" "$lib"
  echo "abi: wrote $baseline from $lib"
  exit 0
fi

status=0
abidiff --fail-no-debug-info --headers-dir2 include --drop-private-types --no-show-locs \
  "$baseline" "$lib" || status=$?
if [[ $status -ne 0 ]]; then
  echo "abi: $lib differs from $baseline (abidiff exit status $status)" >&2
  exit 1
fi
echo "abi: $lib has the ABI of $baseline"
