#!/usr/bin/env bash
# SPDX-License-Identifier: BSD-2-Clause
# The real-time stage of the test suite: the ALSA plugin under real clients,
# on the real-time test card (tests/alsa/rtcard.c, a card that plays by the
# clock and wakes once per period).
#
#   scripts/pipewire.sh [BUILD_DIR]      (default: build)
#
# PipeWire cases: a PipeWire instance of its own for each (a private
# runtime directory, configuration, state and D-Bus session; no system
# socket is used), with WirePlumber, and a sink made by alsa/pipewire/
# ac3krn-sink.conf on the device under test: ac3krn:, ac3krn_hdmi: and a
# definition of the test's own, at graph quanta of 128 to 2048 frames.
# 10 s of 5.1 (a tone per speaker) play through pw-play and through a
# PulseAudio client (paplay on pipewire-pulse). ALSA cases: rt_writer, a
# snd_pcm_set_params writer, at latencies of 20 to 500 ms in chunks of 256
# to 4096 frames. Every case must leave the card without an xrun, and
# burst_check must find its recording whole: bursts back to back, every
# channel in its place after liba52 decodes them, the length exact.
#
# A client that is late for a graph cycle gets silence in its place from
# PipeWire: such gaps of whole quanta are allowed, counted and reported
# (they are the scheduling of a busy machine, not the device), and the
# tone without them must still be exact.
#
# The cases run in parallel; one that fails runs once more, and both
# results are printed. Ends with "pipewire: N passed, M failed"; exits
# nonzero when a case failed twice.
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."
root=$PWD
# shellcheck source=scripts/deps.sh
source scripts/deps.sh

build=${1:-build}
ac3krn_require_packages "${ac3krn_build_packages[@]}" "${ac3krn_pipewire_packages[@]}"

if [[ ! -f "$build/CMakeCache.txt" ]]; then
  cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release
fi
cmake --build "$build" --target asound_module_pcm_ac3krn asound_module_pcm_ac3krn_rtcard \
  rt_writer burst_check a52check
plugin=$(find "$build/alsa" -name libasound_module_pcm_ac3krn.so | head -n 1)
card=$(find "$build/tests" -name libasound_module_pcm_ac3krn_rtcard.so | head -n 1)
writer=$build/tests/rt_writer
check=$build/tests/burst_check
[[ -n "$plugin" && -n "$card" && -x "$writer" && -x "$check" ]] || {
  echo "pipewire: the plugin, the card or the tools were not built" >&2
  exit 1
}
plugin=$(realpath "$plugin") card=$(realpath "$card")
writer=$(realpath "$writer") check=$(realpath "$check")

work=$(mktemp -d "${TMPDIR:-/tmp}/ac3krn-pipewire.XXXXXX")
trap '[[ -n "${AC3KRN_PIPEWIRE_KEEP:-}" ]] || rm -rf "$work"' EXIT
seconds=10
"$check" --wav "$work/tone.wav" "$seconds"

# alsa-lib's configuration of a case: only the plugin, the card and the
# shipped definitions, the card standing in for the S/PDIF and HDMI outputs.
asoundrc() {
  local dir=$1
  cat <<EOF
pcm_type.ac3krn { lib "$plugin" }
pcm_type.ac3krn_rtcard { lib "$card" }
defaults.pcm.iec958.card 0
defaults.pcm.iec958.device 0
defaults.namehint.basic on
EOF
  local out
  for out in iec958 hdmi; do
    cat <<EOF
pcm.$out {
  @args [ CARD DEV AES0 AES1 AES2 AES3 ]
  @args.CARD { type string; default none }
  @args.DEV { type integer; default 0 }
  @args.AES0 { type integer } @args.AES1 { type integer }
  @args.AES2 { type integer } @args.AES3 { type integer }
  type ac3krn_rtcard
  file "$dir/played.raw"
}
EOF
  done
  echo "pcm.livingroom { type ac3krn; slave.pcm { type ac3krn_rtcard; file \"$dir/played.raw\" } }"
  echo "<$root/alsa/50-ac3krn.conf>"
}

# The private configuration of PipeWire, its clients and WirePlumber: no
# D-Bus but the private session bus, no device monitors.
pipewire_config() {
  local dir=$1 device=$2 quantum=$3
  mkdir -p "$dir/config/pipewire/pipewire.conf.d" "$dir/wireplumber/main.lua.d" \
    "$dir/wireplumber/policy.lua.d" "$dir/run" "$dir/state"
  local f
  for f in client.conf client-rt.conf pipewire-pulse.conf; do
    sed 's/^context.properties = {/&\n    support.dbus = false/' \
      "/usr/share/pipewire/$f" >"$dir/config/pipewire/$f"
  done
  cat >"$dir/config/pipewire/pipewire.conf" <<EOF
context.properties = {
    support.dbus = false
    core.daemon = true
    core.name = pipewire-0
    default.clock.rate = 48000
    default.clock.quantum = $quantum
    default.clock.min-quantum = $quantum
    default.clock.max-quantum = $quantum
}
context.spa-libs = {
    audio.convert.* = audioconvert/libspa-audioconvert
    api.alsa.* = alsa/libspa-alsa
    support.* = support/libspa-support
}
context.modules = [
    { name = libpipewire-module-rt args = { nice.level = -11 } flags = [ ifexists nofail ] }
    { name = libpipewire-module-protocol-native }
    { name = libpipewire-module-metadata }
    { name = libpipewire-module-spa-node-factory }
    { name = libpipewire-module-client-node }
    { name = libpipewire-module-access }
    { name = libpipewire-module-adapter }
    { name = libpipewire-module-link-factory }
    { name = libpipewire-module-session-manager }
]
EOF
  # The sink as the README has it, on the device under test.
  sed "s|api.alsa.path     = \"ac3krn:CARD=0\"|api.alsa.path     = \"$device\"|" \
    "$root/alsa/pipewire/ac3krn-sink.conf" >"$dir/config/pipewire/pipewire.conf.d/ac3krn-sink.conf"
  grep -q "\"$device\"" "$dir/config/pipewire/pipewire.conf.d/ac3krn-sink.conf"

  local wp=/usr/share/wireplumber
  sed -e '/module-rt/,/^  }/d' -e '/bluetooth.lua/d' "$wp/wireplumber.conf" \
    >"$dir/wireplumber/wireplumber.conf"
  cp "$wp/main.conf" "$wp/policy.conf" "$dir/wireplumber/"
  cp "$wp"/main.lua.d/{00-functions,20-default-access,30-alsa-monitor,40-device-defaults}.lua \
    "$wp"/main.lua.d/{40-stream-defaults,50-alsa-config,50-default-access-config}.lua \
    "$root/alsa/wireplumber/51-ac3krn.lua" "$dir/wireplumber/main.lua.d/"
  cp "$wp"/policy.lua.d/*.lua "$dir/wireplumber/policy.lua.d/"
  cat >"$dir/wireplumber/main.lua.d/90-enable-all.lua" <<'EOF'
load_module("metadata")
default_access.enable()
device_defaults.enable()
stream_defaults.enable()
load_script("intended-roles.lua")
EOF
  asoundrc "$dir" >"$dir/asoundrc"
}

# Runs inside the case's D-Bus session: PipeWire, WirePlumber, the client.
session() {
  local dir=$1 client=$2 quantum=$3
  pipewire >"$dir/pipewire.log" 2>&1 &
  local pw=$! pulse='' status=0
  for _ in $(seq 100); do
    [[ -S $XDG_RUNTIME_DIR/pipewire-0 ]] && break
    sleep 0.1
  done
  wireplumber >"$dir/wireplumber.log" 2>&1 &
  local wp=$!
  # Until the session manager has made the sink the default one.
  for _ in $(seq 100); do
    pw-metadata 0 default.audio.sink 2>/dev/null | grep -q ac3krn-sink && break
    sleep 0.1
  done
  if [[ $client == paplay ]]; then
    pipewire -c pipewire-pulse.conf >"$dir/pulse.log" 2>&1 &
    pulse=$!
    for _ in $(seq 50); do
      [[ -S $XDG_RUNTIME_DIR/pulse/native ]] && break
      sleep 0.1
    done
    timeout 40 paplay --latency-msec=$((quantum * 1000 / 48000 + 1)) "$dir/../tone.wav" \
      >"$dir/client.log" 2>&1 || status=$?
  else
    timeout 40 pw-play --latency="$quantum" "$dir/../tone.wav" >"$dir/client.log" 2>&1 ||
      status=$?
  fi
  sleep 0.3
  kill "$wp" ${pulse:+"$pulse"} "$pw" 2>/dev/null || true
  wait
  return "$status"
}

pipewire_case() {
  local name=$1 device=$2 quantum=$3 client=$4
  local dir=$work/$name
  mkdir -p "$dir"
  pipewire_config "$dir" "$device" "$quantum"
  local status=0
  env -i PATH="$PATH" HOME="$dir" XDG_RUNTIME_DIR="$dir/run" XDG_CONFIG_HOME="$dir/config" \
    XDG_STATE_HOME="$dir/state" XDG_DATA_HOME="$dir/state" WIREPLUMBER_CONFIG_DIR="$dir/wireplumber" \
    ALSA_CONFIG_PATH="$dir/asoundrc" PULSE_SERVER="unix:$dir/run/pulse/native" \
    PULSE_RUNTIME_PATH="$dir/run/pulse" PULSE_STATE_PATH="$dir/state" \
    dbus-run-session -- bash -c "$(declare -f session); session '$dir' '$client' '$quantum'" \
    >"$dir/session.log" 2>&1 || status=$?
  verdict "$name" "$dir" "$status" "$quantum"
}

alsa_case() {
  local name=$1 latency=$2 chunk=$3
  local dir=$work/$name
  mkdir -p "$dir"
  asoundrc "$dir" >"$dir/asoundrc"
  local status=0
  ALSA_CONFIG_PATH="$dir/asoundrc" timeout 30 "$writer" ac3krn:CARD=0 6 "$latency" "$chunk" \
    "$seconds" >"$dir/client.log" 2>&1 || status=$?
  verdict "$name" "$dir" "$status"
}

# Writes the case's result to its directory: "ok" or why not.
verdict() {
  local name=$1 dir=$2 status=$3 quantum=${4:-} xruns=0 found
  [[ -f $dir/played.raw.xruns ]] && xruns=$(wc -l <"$dir/played.raw.xruns")
  if [[ ! -f $dir/played.raw ]]; then
    found="the card played nothing"
  else
    found=$("$check" "$dir/played.raw" "$seconds" ${quantum:+"$quantum"} 2>&1 || true)
  fi
  if [[ $status -eq 0 && $xruns -eq 0 && $found == ok:* ]]; then
    echo "ok ${found##*, }" >"$dir/result"
  else
    echo "FAILED $name: client status $status, $xruns xruns; $found $(tail -n 1 "$dir/client.log" 2>/dev/null)" >"$dir/result"
  fi
}

cases=()
for quantum in 128 256 512 1024 2048; do
  for device in ac3krn:CARD=0 ac3krn_hdmi:CARD=0 livingroom; do
    for client in pw-play paplay; do
      cases+=("pipewire_case ${client}-q${quantum}-${device%%:*} $device $quantum $client")
    done
  done
done
for latency in 20 30 50 100 500; do
  for chunk in 256 1000 1024 2048 4096; do
    cases+=("alsa_case alsa-${latency}ms-${chunk} $latency $chunk")
  done
done

# At most this many cases at once: each is mostly asleep, but at a quantum
# of 128 frames late wake-ups are what the stage looks for.
parallel=$(($(nproc) / 2))
((parallel > 8)) && parallel=8
((parallel < 3)) && parallel=3
run_cases() {
  local c running=0
  for c in "$@"; do
    # shellcheck disable=SC2086 # a case is its function and arguments
    $c &
    running=$((running + 1))
    if ((running >= parallel)); then
      wait -n || true
      running=$((running - 1))
    fi
  done
  wait
}
case_name() {
  local name=${1#* }
  echo "${name%% *}"
}
result_of() {
  cat "$work/$1/result" 2>/dev/null || echo "FAILED $1: the case did not finish"
}

start=$SECONDS
selected=()
for c in "${cases[@]}"; do
  [[ -n "${AC3KRN_PIPEWIRE_CASES:-}" && ! $c =~ ${AC3KRN_PIPEWIRE_CASES} ]] && continue
  selected+=("$c")
done
run_cases "${selected[@]}"

# A case that failed runs once more, and both results are shown: on a
# machine that others load, one scheduling stall of tens of milliseconds
# is an xrun for any device.
again=()
declare -A first
for c in "${selected[@]}"; do
  name=$(case_name "$c")
  result=$(result_of "$name")
  if [[ $result != ok* ]]; then
    first[$name]=$result
    rm -rf "${work:?}/$name"
    again+=("$c")
  fi
done
if [[ ${#again[@]} -gt 0 ]]; then
  echo "pipewire: running ${#again[@]} failed cases again"
  run_cases "${again[@]}"
fi

passed=0 failed=0 late=0 late_cases=0
for c in "${selected[@]}"; do
  name=$(case_name "$c")
  result=$(result_of "$name")
  if [[ $result == ok* ]]; then
    passed=$((passed + 1))
    if [[ $result =~ ok\ ([0-9]+)\ late ]] && ((BASH_REMATCH[1] > 0)); then
      late=$((late + BASH_REMATCH[1]))
      late_cases=$((late_cases + 1))
    fi
    [[ -n "${first[$name]:-}" ]] && echo "passed on the second run; the first: ${first[$name]}"
  else
    failed=$((failed + 1))
    [[ -n "${first[$name]:-}" ]] && echo "first run: ${first[$name]}"
    echo "$result"
  fi
done
echo "pipewire: $((passed + failed)) cases in $((SECONDS - start)) s, ${#again[@]} run twice;" \
  "clients late for a cycle (silence PipeWire put in, not a device xrun): $late times in" \
  "$late_cases cases"
echo "pipewire: $passed passed, $failed failed"
[[ $failed -eq 0 && $passed -gt 0 ]]
