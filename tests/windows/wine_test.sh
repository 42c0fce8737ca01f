#!/usr/bin/env bash
# SPDX-License-Identifier: BSD-2-Clause
# The Windows tests, run under Wine by scripts/windows.sh:
#
#   tests/windows/wine_test.sh BUILD_DIR PACKAGE_DIR NATIVE_AC3ENC
#
# BUILD_DIR is the Windows build (for dll_encode.exe), PACKAGE_DIR the
# unpacked release archive (ac3enc.exe and libac3krn-1.dll as shipped),
# NATIVE_AC3ENC the Linux ac3enc of the same sources, against which
# ac3enc.exe must give the same bytes, messages and exit statuses. WINE,
# WINEPREFIX and WINEDEBUG come from the environment, the prefix already
# made. Prints one line per failed check and "wine tests: N passed, M failed";
# exits nonzero when a check failed.
set -uo pipefail
build=$(cd "$1" && pwd)
package=$(cd "$2" && pwd)
native=$(cd "$(dirname "$3")" && pwd)/$(basename "$3")
src=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
vectors=$src/tests/data/vectors
exe=$package/ac3enc.exe
dll=$package/libac3krn-1.dll
objdump=x86_64-w64-mingw32-objdump
wine=${WINE:-/usr/lib/wine/wine64}

scratch=$(mktemp -d "${TMPDIR:-/tmp}/ac3krn-wine-XXXXXX")
trap 'rm -rf "$scratch"' EXIT
cd "$scratch" || exit 1

passed=0
failed=0
# check NAME CONDITION-COMMAND...: counts a check, names it when it fails.
check() {
  local name=$1
  shift
  if "$@" >/dev/null 2>&1; then
    passed=$((passed + 1))
  else
    failed=$((failed + 1))
    echo "FAILED: $name"
  fi
}
same() { cmp -s "$1" "$2"; }
# starts_with FILE PREFIX-FILE
starts_with() { cmp -s -n "$(stat -c %s "$2")" "$1" "$2"; }
# The files of a directory, hidden ones too, one per line.
listing() { (cd "$1" && find . -mindepth 1 | sort); }

win() { "$wine" "$exe" "$@"; }

# --- The DLL: its exports, what it needs, and no aligned vector moves ------
exports=$("$objdump" -p "$dll" | sed -n '/\[Ordinal\/Name Pointer\] Table/,/^$/p' |
  awk '/\[/ && NR > 1 {print $NF}' | sort | tr '\n' ' ')
check "the DLL exports exactly the three functions (it exports: $exports)" \
  test "$exports" = "ac3_Krn_encode_frame ac3_Krn_init_encoder ac3_Krn_stop_encoder "
# Only system DLLs: the DLL needs the C runtime, ac3enc.exe carries its own
# C++ runtime and threads.
for binary in "$dll" "$exe"; do
  needed=$("$objdump" -p "$binary" | awk '/DLL Name:/ {print $3}' | sort | tr '\n' ' ')
  foreign=$(tr ' ' '\n' <<<"$needed" | grep -viE '^(KERNEL32|msvcrt)\.dll$' | grep . || true)
  check "$(basename "$binary") needs only system DLLs (it needs: $needed)" test -z "$foreign"
done
# GCC aligns a 32-byte vector on a Windows x64 stack to 16 bytes only; an
# aligned move of one there would fault at random. The build assembles
# every vector move unaligned.
aligned=$("$objdump" -d "$dll" "$exe" | grep -cE '\s(v?movap[sd]|v?movdqa(32|64)?|v?movntdqa)\s')
check "no aligned vector moves in the DLL and ac3enc.exe ($aligned found)" test "$aligned" -eq 0

# --- Every reference stream byte for byte ----------------------------------
# Through the DLL (dll_encode.exe, at the CPU's best level, AVX2 where it has
# it); at every CPU level of this CPU (levels_encode.exe, the C forms,
# SSE2, PCLMUL and AVX2 in turn); through ac3enc.exe from a file, from redirected standard input and
# from a pipe, compared with the native ac3enc and with the committed
# stream, which its output begins with (ac3enc ends with a closing frame;
# it puts silence where a frame does not fit, so a vector with such frames
# is compared with the native tool only).
# dll_encode.exe finds the DLL beside it, as a program shipped with it does.
mkdir dll
cp "$build/tests/windows/dll_encode.exe" "$dll" dll/
while read -r input rate kbps channels expected _ unfit _; do
  [[ "$input" == \#* || -z "$input" ]] && continue
  name=${expected%.ac3}
  got=$("$wine" dll/dll_encode.exe "$vectors/$input" "$rate" "$kbps" \
    "$channels" "dll-$name.ac3" 2>&1 | tr -d '\r')
  check "$name through the DLL" same "dll-$name.ac3" "$vectors/$expected"
  check "$name through the DLL: $unfit frames without fit ($got)" \
    test "$got" = "$unfit frames did not fit"
  levels=$("$wine" "$build/tests/windows/levels_encode.exe" "$vectors/$input" "$rate" "$kbps" \
    "$channels" "$vectors/$expected" 2>&1 | tr -d '\r' | tr '\n' ' ')
  check "$name at every CPU level ($levels)" \
    bash -c "[[ '$levels' == 'c same sse2 same '* && '$levels' != *differs* ]]"
  # The vectors are in A/52 channel order, raw input is in WAV order.
  raw=$vectors/$input
  if [[ "$channels" == 6 ]]; then
    perl -e 'binmode STDIN; binmode STDOUT; local $/ = \12;
      while (<STDIN>) { my @s = unpack "v6", $_; print pack "v6", @s[0, 2, 1, 5, 3, 4] }' \
      <"$raw" >"$name.raw"
    raw=$name.raw
  fi
  args=(--raw --rate "$rate" --channels "$channels" -b "$kbps" -q)
  "$native" "${args[@]}" "$raw" "native-$name.ac3" 2>/dev/null
  win "${args[@]}" "$raw" "file-$name.ac3" 2>/dev/null
  win "${args[@]}" - - <"$raw" >"stdin-$name.ac3" 2>/dev/null
  cat "$raw" | win "${args[@]}" - - 2>/dev/null | cat >"pipe-$name.ac3"
  for how in file stdin pipe; do
    check "$name by ac3enc.exe from a $how: as the native ac3enc" \
      same "$how-$name.ac3" "native-$name.ac3"
    [[ "$unfit" == 0 ]] &&
      check "$name by ac3enc.exe from a $how: the committed stream" \
        starts_with "$how-$name.ac3" "$vectors/$expected"
  done
done <"$vectors/MANIFEST.txt"

# --- WAV from a converter ---------------------------------------------------
# wav DATA-SIZE-FIELD PCM-FILE [RATE]: a stereo 16-bit WAV (48 kHz unless
# given) whose data chunk says the given size ("real", or 0 and 0xFFFFFFFF,
# which streaming converters write).
wav() {
  perl -e 'my ($n, $f, $rate) = @ARGV; my $len = -s $f; binmode STDOUT;
    print "RIFF", pack("V", $n ? 36 + $len : 0), "WAVEfmt ", pack("VvvVVvv", 16, 1, 2, $rate,
      4 * $rate, 4, 16), "data", pack("V", $n eq "real" ? $len : $n);
    open my $in, "<:raw", $f or die; local $/; print <$in>' "$1" "$2" "${3:-48000}"
}
pcm=$vectors/chirp_48000_2ch.s16le
wav real "$pcm" >in.wav
"$native" -q in.wav native-wav.ac3 2>/dev/null
check "WAV by ac3enc.exe from a file: as the native ac3enc" \
  bash -c "'$wine' '$exe' -q in.wav out-wav.ac3 && cmp -s out-wav.ac3 native-wav.ac3"
for size in 0 4294967295; do
  wav "$size" "$pcm" | win -q -b 192 - - 2>/dev/null | cat >"piped-$size.ac3"
  check "WAV piped with a data size of $size: the same stream" same "piped-$size.ac3" native-wav.ac3
done
# The -b 448 - "%d" command line of a converter.
wav 4294967295 "$pcm" | win -b 448 - "converter out.ac3" 2>/dev/null
"$native" -q -b 448 in.wav native-448.ac3 2>/dev/null
check 'a converter'\''s -b 448 - "%d" command line' same "converter out.ac3" native-448.ac3

# --- Messages and exit statuses as on Linux -----------------------------------
# Each case runs in a directory of its own, once with each tool, from the
# same files and with the same (relative) names; the exit status, standard
# error and the files left must agree.
mkdir -p cases
wav real "$pcm" >cases/in.wav
head -c 1000 cases/in.wav >cases/short.wav
printf 'not audio at all, just text\n' >cases/text.txt
: >cases/empty.wav
mkdir -p cases/dir cases/x
cp cases/in.wav cases/x/in.wav
cp cases/in.wav cases/b.wav
printf 'old' >cases/old.ac3
# A reduced rate, which only --rate encodes as it is.
wav real "$vectors/noise_8000_2ch.s16le" 22050 >cases/in22k.wav
differ=(
  ''
  'in.wav out.ac3 b.wav'
  '--frobnicate in.wav out.ac3'
  '-b 33 in.wav out.ac3'
  '-b fast in.wav out.ac3'
  '-b'
  '--raw --rate 48000 in.wav out.ac3'
  '--channels 2 in.wav out.ac3'
  '-j 0 -o outdir in.wav'
  '-o outdir -'
  '-o x in.wav x/in.wav'
  'in.wav in.wav'
  'in.wav dir'
  'missing.wav out.ac3'
  'dir out.ac3'
  'empty.wav out.ac3'
  'text.txt out.ac3'
  '-b 96 in.wav out.ac3'
  '-n in.wav old.ac3'
  'in.wav nodir/out.ac3'
  '-o in.wav b.wav'
  '- out.ac3'
  '--dialnorm 40 in.wav out.ac3'
  '--strict -b 32 in.wav out.ac3'
  'short.wav out.ac3'
  '--rate 22050 in22k.wav out.ac3'
)
run_case() {
  local tool=$1 dir=$2 words=$3 status
  rm -rf "$dir"
  cp -a cases "$dir"
  # shellcheck disable=SC2086 # the case's words are separate arguments
  (cd "$dir" && "$tool" $words </dev/null >stdout 2>stderr.raw)
  status=$?
  # Line ends and the speed of the run aside.
  tr -d '\r' <"$dir/stderr.raw" | sed 's/, [0-9.]*x realtime//' >"$dir/stderr"
  rm -f "$dir/stderr.raw"
  echo "$status" >"$dir/status"
  [[ -f "$dir/out.ac3" ]] && md5sum <"$dir/out.ac3" >"$dir/out.md5" && rm "$dir/out.ac3"
}
for words in "${differ[@]}"; do
  run_case "$native" linux "$words"
  run_case win windows "$words"
  check "'ac3enc $words': the same exit status ($(cat linux/status), $(cat windows/status))" \
    same linux/status windows/status
  check "'ac3enc $words': the same messages" same linux/stderr windows/stderr
  check "'ac3enc $words': the same files" test "$(listing linux)" = "$(listing windows)"
done

# What the Windows build leaves out says what it lacks, and writes nothing.
printf 'fLaC\0\0\0\042' >cases/in.flac
printf 'FORM\0\0\0\036AIFF' >cases/in.aiff
wav real "$vectors/noise_8000_2ch.s16le" 96000 >cases/in96k.wav
lacking=(
  'in.flac out.ac3|in.flac: FLAC input needs libFLAC'
  'in.aiff out.ac3|in.aiff: AIFF input needs libsndfile'
  'in96k.wav out.ac3|needs libsoxr'
  '--rate 32000 in.wav out.ac3|resampling 48000 Hz to 32000 Hz needs libsoxr'
  'in22k.wav out.ac3|22050 Hz to 44100 Hz needs libsoxr, which this build of ac3enc lacks; --rate 22050 encodes it at its own rate, as a reduced-rate stream'
  '--dialnorm auto in.wav out.ac3|--dialnorm auto needs libebur128'
)
for c in "${lacking[@]}"; do
  words=${c%%|*}
  run_case win windows "$words"
  check "'ac3enc $words' on Windows: exit status 1" test "$(cat windows/status)" = 1
  check "'ac3enc $words' on Windows: says '${c#*|}'" grep -qF -e "${c#*|}" windows/stderr
  check "'ac3enc $words' on Windows: no output" test ! -e windows/out.md5
done

# --- Files: replacing, read-only, no-clobber, Unicode and long names ----------
mkdir files && cd files || exit 1
cp ../in.wav .
printf 'old contents' >out.ac3
win -q in.wav out.ac3
check "an existing output is replaced by the new stream" same out.ac3 ../native-wav.ac3
printf 'keep' >ro.ac3
chmod 444 ro.ac3
win -q in.wav ro.ac3 2>ro.err
check "a read-only output is refused" grep -q 'is read-only, so it is not replaced' ro.err
check "a read-only output keeps its contents" test "$(cat ro.ac3)" = keep
win -q in.wav NUL
check "NUL is written as the device it is, no file made" test -z "$(find . -iname 'nul*')"
check "no temporary file is left behind" test -z "$(find . -name '.*ac3enc-*')"

uni='ñandú 音楽 😀 Ωmega'
cp in.wav "$uni.wav"
win -q "$uni.wav"
check "a Unicode input name gives NAME.ac3 beside it" same "$uni.ac3" ../native-wav.ac3
win -q -o "dír ✓/sub" "$uni.wav" in.wav
check "a Unicode -o DIR is made and filled" \
  bash -c "cmp -s 'dír ✓/sub/$uni.ac3' ../native-wav.ac3 && cmp -s 'dír ✓/sub/in.ac3' ../native-wav.ac3"
win -q "missing $uni.wav" 2>uni.err
"$native" -q "missing $uni.wav" 2>uni.native
tr -d '\r' <uni.err >uni.err.lf
check "a Unicode name in a message is UTF-8, as on Linux" same uni.err.lf uni.native

# Beyond 260 characters: nested directories (each name under 255 bytes).
long=$(printf 'a%.0s' {1..120})/$(printf 'b%.0s' {1..120})/$(printf 'c%.0s' {1..60})
mkdir -p "$long"
cp in.wav "$long/in.wav"
win -q "$PWD/$long/in.wav" "$PWD/$long/out.ac3"
check "a path of ${#PWD}+${#long} characters, absolute" same "$long/out.ac3" ../native-wav.ac3
win -q "$long/in.wav"
check "a long relative path, the output named after the input" same "$long/in.ac3" ../native-wav.ac3
win -q -o "$long/deeper/$(printf 'd%.0s' {1..100})" "$long/in.wav"
check "a long -o DIR is made" same "$long/deeper/$(printf 'd%.0s' {1..100})/in.ac3" \
  ../native-wav.ac3

# -j: a batch on several threads gives what single runs give.
for i in 1 2 3 4; do wav real "$vectors/noise_48000_2ch.s16le" >"batch$i.wav"; done
"$native" -q batch1.wav native-batch.ac3
win -q -j 3 -o batch batch1.wav batch2.wav batch3.wav batch4.wav
for i in 1 2 3 4; do
  check "-j 3 batch, file $i" same "batch/batch$i.ac3" native-batch.ac3
done
# cmd.exe passes wildcards on; ac3enc.exe expands them as a shell would.
win -q -o glob 'batch*.wav'
check "a wildcard names the batch's inputs" test "$(listing glob | tr '\n' ' ')" = \
  "./batch1.ac3 ./batch2.ac3 ./batch3.ac3 ./batch4.ac3 "
cd .. || exit 1

# --- The console ---------------------------------------------------------------
# Under a pseudo-terminal (script) Wine gives the program a console: the
# progress line is drawn there, and standard output on it is refused. The
# input pauses for a second, so that the line is drawn at least once; the
# console's own escape sequences are taken out before looking.
mkdir console && cd console || exit 1
cp ../in.wav .
script -qec "(head -c 100000 in.wav; sleep 1.2; tail -c +100001 in.wav) |
  '$wine' '$exe' - out.ac3" /dev/null </dev/null | perl -pe 's/\e\[[0-9;?]*[A-Za-z]//g' >progress.txt
check "the progress line on a console" grep -qE '\[[|/\\-]\]' progress.txt
check "the run on a console gives the stream" same out.ac3 ../native-wav.ac3
script -qec "'$wine' '$exe' in.wav -" /dev/null </dev/null >terminal.txt
check "standard output on a console is refused" \
  grep -q 'standard output: is a terminal; redirect it to a file or a pipe' terminal.txt
cd .. || exit 1

# --- Ctrl-C ------------------------------------------------------------------
# Wine turns SIGINT into CTRL_C_EVENT for the console handlers. The input
# comes from a FIFO that stays open, so the run is still going, with its
# temporary file, when the interrupt comes.
mkdir stop && cd stop || exit 1
mkfifo feed
(wav 4294967295 "$pcm"; sleep 30) >feed &
feeder=$!
"$wine" "$exe" -q - out.ac3 <feed 2>/dev/null &
encoder=$!
for _ in $(seq 100); do
  [[ -n "$(find . -name '.out.ac3.ac3enc-*')" ]] && break
  sleep 0.1
done
check "a run into a file has its temporary file" test -n "$(find . -name '.out.ac3.ac3enc-*')"
kill -INT "$encoder"
wait "$encoder"
status=$?
kill "$feeder" 2>/dev/null
wait "$feeder" 2>/dev/null
# STATUS_CONTROL_C_EXIT (0xC000013A), of which Wine passes the low byte.
check "Ctrl-C ends the run with STATUS_CONTROL_C_EXIT ($status)" test "$status" -eq 58
check "Ctrl-C leaves neither the output nor a temporary file" test "$(listing .)" = "./feed"
cd .. || exit 1

echo "wine tests: $passed passed, $failed failed"
[[ $failed -eq 0 ]]
