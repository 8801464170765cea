#!/usr/bin/env bash
# Copy benchmark: SLICEPCM and FMTMEND against dd on a 512 MiB WAV file.
#
#   bench/copy.sh                     programs from build/bin, 11 rounds
#   ROUNDS=21 BIN=build-rel/bin bench/copy.sh
#
# Every round runs, in turns, `slicepcm /M` keeping all but the last few
# hundred bytes of the data, and dd copying the same byte range (into a new
# file, and once more into a file behind a 44-byte header, where the data of
# a WAV file lie); then `fmtmend` repairing a copy whose byte rate is one too
# high (answers through a pipe), and dd copying its byte range the same two
# ways. The order rotates from round to round. Each command writes a fresh
# file in the temporary directory, after a sync, so none of them pays for
# another's writeback; the file is removed once its size is checked. Printed: the median ratio of each
# program's time to dd's, each one's throughput at its median time, the
# ratio of the fastest runs (less swayed by other load on the machine), and
# the peak resident memory from /usr/bin/time -v. A program that is not built
# is left out with a note. This is a measurement, never a test: it is not
# run by CTest or CI.
#
# Environment: BIN (the programs' directory), ROUNDS (odd is best),
# BENCH_DIR (where the temporary directory goes; 1.5 GiB are needed).
set -euo pipefail

repo=$(cd "$(dirname "$0")/.." && pwd)
bin=${BIN:-$repo/build/bin}
[ -d "$bin" ] && bin=$(cd "$bin" && pwd)     # the commands run inside the temporary directory
rounds=${ROUNDS:-11}
block=655360                 # dd's block: the programs' 20 chunks of 32768 bytes
source_size=$((512 * 1024 * 1024))
data_size=$((source_size - 44))
goal_ratio=1.10
goal_rss_kib=4096

say() { printf '%s\n' "$*"; }

# --- tools -----------------------------------------------------------------
time_tool=/usr/bin/time
if [ ! -x "$time_tool" ]; then
    if [ "$(id -u)" = 0 ] && command -v apt-get >/dev/null; then
        say "/usr/bin/time is missing: installing the Debian package time"
        DEBIAN_FRONTEND=noninteractive apt-get install -y -q time >/dev/null ||
            { apt-get update -q >/dev/null && DEBIAN_FRONTEND=noninteractive apt-get install -y -q time >/dev/null; } ||
            true
    fi
fi
if [ ! -x "$time_tool" ]; then
    say "/usr/bin/time is missing (apt-get install time): peak memory is not measured"
    time_tool=
fi

programs=()
for p in slicepcm fmtmend; do
    if [ -x "$bin/$p" ]; then
        programs+=("$p")
    else
        say "note: $bin/$p is not built; it is left out"
    fi
done
[ ${#programs[@]} -gt 0 ] || { say "nothing to measure in $bin"; exit 1; }

work=$(mktemp -d "${BENCH_DIR:-${TMPDIR:-/tmp}}/wave-copy-bench.XXXXXX")
trap 'rm -rf "$work"' EXIT

# --- the source files --------------------------------------------------------
le32() { # value -> 4 bytes, little-endian
    local v=$(($1 & 0xFFFFFFFF))
    printf "\\x$(printf %02x $((v & 255)))\\x$(printf %02x $((v >> 8 & 255)))"
    printf "\\x$(printf %02x $((v >> 16 & 255)))\\x$(printf %02x $((v >> 24 & 255)))"
}
le16() {
    printf "\\x$(printf %02x $(($1 & 255)))\\x$(printf %02x $(($1 >> 8 & 255)))"
}
wav_header() { # data_size rate channels bits byte_rate
    local align=$(($3 * $4 / 8))
    printf RIFF; le32 $(($1 + 36)); printf 'WAVEfmt '; le32 16
    le16 1; le16 "$3"; le32 "$2"; le32 "$5"; le16 $align; le16 "$4"
    printf data; le32 "$1"
}

say "making a 512 MiB 44100 Hz 16-bit stereo source in $work"
head -c 1048576 /dev/urandom >"$work/mib"
{
    wav_header $data_size 44100 2 16 176400
    for ((i = 0; i < 511; i++)); do cat "$work/mib"; done
    head -c $((1048576 - 44)) "$work/mib"
} >"$work/SOURCE.WAV"
rm "$work/mib"
# The repair's source: the same file with a byte rate one too high, so the
# sizes stand and the whole data is copied.
cp "$work/SOURCE.WAV" "$work/BROKEN.WAV"
le32 176401 | dd of="$work/BROKEN.WAV" bs=1 seek=28 conv=notrunc status=none
[ "$(stat -c %s "$work/SOURCE.WAV")" = $source_size ] || { say "source has the wrong size"; exit 1; }

# /M keeps time * 176400 / 100 bytes: the largest time that fits.
keep_time=$((data_size / 1764))
slice_bytes=$((keep_time * 1764))
mend_bytes=$data_size

# --- one timed run -------------------------------------------------------------
# run_timed NAME STDIN_TEXT COMMAND...: runs COMMAND in $work with STDIN_TEXT
# piped in (none when empty), records wall time in microseconds and the peak
# resident set in KiB; fails the benchmark on a non-zero exit.
declare -A times rss_peak
run_timed() {
    local name=$1 input=$2; shift 2
    sync
    local t0 t1 status=0
    t0=${EPOCHREALTIME/./}
    if [ -n "$time_tool" ]; then
        if [ -n "$input" ]; then
            printf "$input" | (cd "$work" && "$time_tool" -v -o "$work/time.txt" "$@" >/dev/null) || status=$?
        else
            (cd "$work" && "$time_tool" -v -o "$work/time.txt" "$@" >/dev/null) || status=$?
        fi
    else
        if [ -n "$input" ]; then
            printf "$input" | (cd "$work" && "$@" >/dev/null) || status=$?
        else
            (cd "$work" && "$@" >/dev/null) || status=$?
        fi
    fi
    t1=${EPOCHREALTIME/./}
    [ $status = 0 ] || { say "$name exited with $status"; exit 1; }
    times[$name]+="$((t1 - t0)) "
    if [ -n "$time_tool" ]; then
        local kib
        kib=$(sed -n 's/.*Maximum resident set size (kbytes): //p' "$work/time.txt")
        if [ -z "${rss_peak[$name]:-}" ] || [ "$kib" -gt "${rss_peak[$name]}" ]; then
            rss_peak[$name]=$kib
        fi
    fi
}

expect_size() { # file bytes
    local size
    size=$(stat -c %s "$work/$1")
    [ "$size" = "$2" ] || { say "$1 is $size bytes, not $2"; exit 1; }
}

run_slicepcm() {
    rm -f "$work/KEPT.WAV"
    run_timed slicepcm "" "$bin/slicepcm" /M SOURCE.WAV KEPT.WAV $keep_time
    expect_size KEPT.WAV $((slice_bytes + 44))
    drop KEPT.WAV
}
# The outputs are removed after the size check, except where the byte-for-byte
# check below still needs them.
drop() { [ -n "${keep_outputs:-}" ] || rm -f "$work/$1"; }
run_fmtmend() {
    rm -f "$work/BROKEN.WA_"
    # y: update; Enter: keep the rate; the input's end answers no twice.
    run_timed fmtmend 'y\n' "$bin/fmtmend" BROKEN.WAV
    expect_size BROKEN.WA_ $((mend_bytes + 44))
    drop BROKEN.WA_
}
# run_dd NAME SOURCE BYTES AT: dd copies BYTES of SOURCE from byte 44 on into
# a new file, at byte 0 (AT=0), or at byte 44 behind the source's header
# (AT=44), which is where a WAV file's data must go.
run_dd() {
    local name=$1 source=$2 bytes=$3 at=$4
    rm -f "$work/$name.out"
    if [ "$at" = 0 ]; then
        run_timed "$name" "" dd if="$source" of="$name.out" bs=$block \
            iflag=skip_bytes,count_bytes skip=44 count="$bytes" status=none
    else
        head -c 44 "$work/$source" >"$work/$name.out"
        run_timed "$name" "" dd if="$source" of="$name.out" bs=$block conv=notrunc \
            iflag=skip_bytes,count_bytes skip=44 count="$bytes" oflag=seek_bytes seek=44 status=none
    fi
    expect_size "$name.out" $((bytes + at))
    drop "$name.out"
}
run_dd_slice() { run_dd dd_slice SOURCE.WAV $slice_bytes 0; }
run_dd44_slice() { run_dd dd44_slice SOURCE.WAV $slice_bytes 44; }
run_dd_mend() { run_dd dd_mend BROKEN.WAV $mend_bytes 0; }
run_dd44_mend() { run_dd dd44_mend BROKEN.WAV $mend_bytes 44; }

# The outputs are checked once, byte for byte, before any timing.
keep_outputs=yes
have() { local p; for p in "${programs[@]}"; do [ "$p" = "$1" ] && return 0; done; return 1; }
if have slicepcm; then
    run_slicepcm
    cmp -s -i 44:44 -n $slice_bytes "$work/SOURCE.WAV" "$work/KEPT.WAV" ||
        { say "slicepcm's output data differ from the source"; exit 1; }
fi
if have fmtmend; then
    run_fmtmend
    cmp -s -i 44:44 "$work/BROKEN.WAV" "$work/BROKEN.WA_" ||
        { say "fmtmend's output data differ from the source"; exit 1; }
    [ "$(od -An -tu4 -j28 -N4 "$work/BROKEN.WA_" | tr -d ' ')" = 176400 ] ||
        { say "fmtmend did not rebuild the byte rate"; exit 1; }
fi
keep_outputs=
rm -f "$work/KEPT.WAV" "$work/BROKEN.WA_"

short() { case $1 in slicepcm) echo slice ;; fmtmend) echo mend ;; esac; }
# The checked runs above also warmed the page cache; dd gets one run of its own.
for p in "${programs[@]}"; do
    "run_dd_$(short $p)"
    "run_dd44_$(short $p)"
done
times=()
rss_peak=()

say "rounds: $rounds"
for ((r = 0; r < rounds; r++)); do
    for p in "${programs[@]}"; do
        order=("run_$p" "run_dd_$(short $p)" "run_dd44_$(short $p)")
        for ((j = 0; j < 3; j++)); do
            "${order[(j + r) % 3]}"
        done
    done
    printf '.'
done
printf '\n'

# --- report --------------------------------------------------------------------
median() { tr ' ' '\n' | grep . | sort -n | awk '{v[NR] = $1} END {print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2}'; }
fastest() { tr ' ' '\n' | grep . | sort -n | head -n 1; }
ratios() { # program times, dd times -> per-round ratios
    paste <(tr ' ' '\n' <<<"$1" | grep .) <(tr ' ' '\n' <<<"$2" | grep .) | awk '{printf "%.6f ", $1 / $2}'
}

row() { # name bytes reference-names...: one line of the table
    local name=$1 bytes=$2 med ratio best column=()
    shift 2
    med=$(median <<<"${times[$name]}")
    for reference in "$@"; do
        ratio=$(ratios "${times[$name]}" "${times[$reference]}" | median)
        best=$(awk -v a="$(fastest <<<"${times[$name]}")" -v b="$(fastest <<<"${times[$reference]}")" 'BEGIN {print a / b}')
        column+=("$(awk -v x="$ratio" 'BEGIN {printf "%.3f", x}')" "$(awk -v x="$best" 'BEGIN {printf "%.3f", x}')")
    done
    [ $# -gt 0 ] || column=(- - - -)
    [ $# -gt 1 ] || [ $# = 0 ] || column+=(- -)
    printf '%-11s %10s %8.3f %6.0f %8s %8s %8s %8s %9s\n' "$name" $bytes "$(awk -v us="$med" 'BEGIN {print us / 1e6}')" \
        "$(awk -v b=$bytes -v us="$med" 'BEGIN {print b / 1048576 / (us / 1e6)}')" "${column[@]}" "${rss_peak[$name]:-n/a}"
}

say ""
say "machine: $(nproc) CPUs, $(sed -n 's/^model name[[:space:]]*: //p' /proc/cpuinfo | head -n 1)"
say "goal: each program within ${goal_ratio} x of dd's time, peak RSS under 4 MiB ($goal_rss_kib KiB)"
say "dd copies the data to byte 0 of a new file; dd44 to byte 44, behind a header, as the programs must"
say "ratios: the median of the rounds' ratios, and the ratio of the fastest runs (less swayed by other load)"
printf '%-11s %10s %8s %6s %17s %17s %9s\n' '' '' median '' 'ratio to dd' 'ratio to dd44' 'peak RSS'
printf '%-11s %10s %8s %6s %8s %8s %8s %8s %9s\n' command bytes seconds MiB/s median fastest median fastest KiB
verdict=met
for p in "${programs[@]}"; do
    case $p in
    slicepcm) bytes=$slice_bytes ;;
    fmtmend) bytes=$mend_bytes ;;
    esac
    d=dd_$(short $p) d44=dd44_$(short $p)
    row "$p" $bytes "$d" "$d44"
    row "$d44" $bytes "$d"
    row "$d" $bytes
    ratio=$(ratios "${times[$p]}" "${times[$d]}" | median)
    if awk -v x="$ratio" -v g=$goal_ratio 'BEGIN {exit !(x > g)}'; then
        say "  $p: MISSED the time goal (median ratio $(awk -v x="$ratio" 'BEGIN {printf "%.3f", x}') > $goal_ratio)"
        verdict=missed
    fi
    if [ -n "${rss_peak[$p]:-}" ] && [ "${rss_peak[$p]}" -ge $goal_rss_kib ]; then
        say "  $p: MISSED the memory goal (${rss_peak[$p]} KiB)"
        verdict=missed
    fi
done
say "goal $verdict"
