#!/usr/bin/env bash
# Listing benchmark: PLAYSPAN over directories of 1, 10, 1,000, 10,000 and
# 100,000 small WAV files against the least a lister can do
# (bench/minimal_list.c, compiled here with cc -O2: every directory entry
# read, and the first 44 bytes of each file), and against `soxi -D` given
# all the files at once where sox is installed (up to 10,000 files), and
# beside an older build's playspan where BASE_BIN names one.
#
#   bench/listing.sh                  playspan from build/bin, 11 rounds
#   ROUNDS=21 BIN=build-rel/bin bench/listing.sh
#   COUNTS="1 1000" bench/listing.sh  only these directory sizes
#   BASE_BIN=build-base/bin bench/listing.sh
#
# A round runs each command REPS times in a row, the commands in turns
# (their order rotates from round to round), and takes the ratio of
# playspan's time to the minimal loop's, of soxi's to playspan's and of
# playspan's to the older build's; printed are, per directory size, the
# median ratios, each command's median time per run, and playspan's peak
# resident memory (/usr/bin/time -v). REPS is chosen per size so that a round takes a
# measurable time, unless given. This is a measurement, never a test: it is
# not run by CTest or CI.
#
# Environment: BIN (the programs' directory), ROUNDS, REPS (runs per command
# and round), COUNTS (the directory sizes), BENCH_DIR (where the temporary
# directory goes), BASE_BIN (an older build's programs, timed as "base").
set -euo pipefail

repo=$(cd "$(dirname "$0")/.." && pwd)
bin=${BIN:-$repo/build/bin}
[ -d "$bin" ] && bin=$(cd "$bin" && pwd)     # the commands run inside the temporary directory
rounds=${ROUNDS:-11}
counts=${COUNTS:-1 10 1000 10000 100000}
# Up to 10 files a run is mostly the program's start; from 1,000 on the
# per-file work decides, where playspan does one call a file more than the
# loop (the fstat of what it opened). soxi -D must take at least twice
# playspan's time.
goal_for() { if [ "$1" -le 10 ]; then echo 1.05; else echo 1.15; fi; }
goal_soxi=2.00
goal_rss_kib=2048

say() { printf '%s\n' "$*"; }

[ -x "$bin/playspan" ] || { say "$bin/playspan is not built"; exit 1; }
base_bin=${BASE_BIN:-}
if [ -n "$base_bin" ]; then
    base_bin=$(cd "$base_bin" && pwd)
    [ -x "$base_bin/playspan" ] || { say "$base_bin/playspan is not built"; exit 1; }
fi
command -v cc >/dev/null || { say "cc is needed to build the minimal loop"; exit 1; }

work=$(mktemp -d "${BENCH_DIR:-${TMPDIR:-/tmp}}/wave-list-bench.XXXXXX")
trap 'rm -rf "$work"' EXIT
cc -O2 -o "$work/minimal_list" "$repo/bench/minimal_list.c"

if ! command -v soxi >/dev/null; then
    if [ -t 0 ] && [ "$(id -u)" = 0 ] && command -v apt-get >/dev/null; then
        read -r -p "sox is not installed; install it now (apt-get install sox) to compare with soxi -D? [y/N] " answer
        if [ "$answer" = y ] || [ "$answer" = Y ]; then
            DEBIAN_FRONTEND=noninteractive apt-get install -y -q sox >/dev/null ||
                { apt-get update -q >/dev/null && DEBIAN_FRONTEND=noninteractive apt-get install -y -q sox >/dev/null; } ||
                say "apt-get install sox failed"
        fi
    fi
fi
have_soxi=false
if command -v soxi >/dev/null; then
    have_soxi=true
else
    say "note: sox is not installed, so soxi -D is not measured (apt-get install sox)"
fi

# --- the files -------------------------------------------------------------------
# printf formats for little-endian fields; the format text of one header is
# built once per kind of file, the data is blanks.
le32() {
    local v=$(($1 & 0xFFFFFFFF))
    printf '\\x%02x\\x%02x\\x%02x\\x%02x' $((v & 255)) $((v >> 8 & 255)) $((v >> 16 & 255)) $((v >> 24 & 255))
}
le16() { printf '\\x%02x\\x%02x' $(($1 & 255)) $(($1 >> 8 & 255)); }
header_format() { # data_size rate channels bits
    local align=$(($3 * $4 / 8))
    printf 'RIFF%sWAVEfmt %s%s%s%s%s%s%sdata%s' "$(le32 $(($1 + 36)))" "$(le32 16)" "$(le16 1)" "$(le16 "$3")" \
        "$(le32 "$2")" "$(le32 $(($2 * align)))" "$(le16 $align)" "$(le16 "$4")" "$(le32 "$1")"
}
# Four kinds of small file, 1 to 4 KiB of data each.
kinds=("1764 44100 2 16" "2048 22050 1 8" "3840 48000 2 16" "4000 8000 1 8")
formats=()
for k in "${kinds[@]}"; do
    set -- $k
    formats+=("$(header_format "$@")%$1s")
done
make_files() { # count -> a directory $work/N<count> of that many files
    local dir=$work/N$1 i
    mkdir "$dir"
    for ((i = 0; i < $1; i++)); do
        printf "${formats[i % 4]}" "" >"$dir/$(printf 'T%07d.WAV' $i)"
    done
}

# --- the commands ----------------------------------------------------------------
run_playspan() { "$bin/playspan" >/dev/null; }
run_base() { "$base_bin/playspan" >/dev/null; }
run_minimal() { "$work/minimal_list" >/dev/null; }
run_soxi() { soxi -D ./*.WAV >/dev/null 2>&1; }

median() { tr ' ' '\n' | grep . | sort -g | awk '{v[NR] = $1} END {print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2}'; }
ratio_median() { # times of a, times of b -> median of the per-round ratios a / b
    paste <(tr ' ' '\n' <<<"$1" | grep .) <(tr ' ' '\n' <<<"$2" | grep .) | awk '{printf "%.6f ", $1 / $2}' | median
}

declare -A times result_lines
verdict=met
for files in $counts; do
    say "making $files small WAV files in $work/N$files"
    make_files "$files"
    cd "$work/N$files"
    # Each lists every file: checked once, which also warms the caches.
    "$bin/playspan" | tail -n 2 | head -n 1 | grep -q "^$files " ||
        { say "playspan did not list $files files"; exit 1; }
    "$work/minimal_list" | tail -n 1 | grep -q "^$files files" ||
        { say "the minimal loop did not list $files files"; exit 1; }
    commands=(playspan minimal)
    [ -n "$base_bin" ] && commands+=(base)
    if $have_soxi && [ "$files" -le 10000 ]; then
        [ "$(soxi -D ./*.WAV 2>/dev/null | wc -l)" -ge "$files" ] ||
            { say "soxi -D did not list $files files"; exit 1; }
        commands+=(soxi)
    fi
    rss=n/a
    if [ -x /usr/bin/time ]; then
        /usr/bin/time -v -o "$work/time.txt" "$bin/playspan" >/dev/null
        rss=$(sed -n 's/.*Maximum resident set size (kbytes): //p' "$work/time.txt")
    fi
    reps=${REPS:-$(( files >= 100000 ? 1 : files >= 10000 ? 3 : files >= 1000 ? 20 : 200 ))}
    times=()
    printf 'rounds: %s, each command %s times a round ' "$rounds" "$reps"
    for ((r = 0; r < rounds; r++)); do
        n=${#commands[@]}
        for ((j = 0; j < n; j++)); do
            c=${commands[(j + r) % n]}
            t0=${EPOCHREALTIME/./}
            for ((k = 0; k < reps; k++)); do "run_$c"; done
            t1=${EPOCHREALTIME/./}
            times[$c]+="$(((t1 - t0) / reps)) "
        done
        printf '.'
    done
    printf '\n'
    line=$(printf '%7s' "$files")
    for c in playspan minimal soxi base; do
        if [ -z "${times[$c]:-}" ]; then
            line+=$(printf ' %12s' -)
            continue
        fi
        line+=$(printf ' %12.3f' "$(awk -v us="$(median <<<"${times[$c]}")" 'BEGIN {print us / 1000}')")
    done
    p_ratio=$(awk -v x="$(ratio_median "${times[playspan]}" "${times[minimal]}")" 'BEGIN {printf "%.3f", x}')
    s_ratio=- b_ratio=-
    [ -n "${times[soxi]:-}" ] &&
        s_ratio=$(awk -v x="$(ratio_median "${times[soxi]}" "${times[playspan]}")" 'BEGIN {printf "%.3f", x}')
    [ -n "${times[base]:-}" ] &&
        b_ratio=$(awk -v x="$(ratio_median "${times[playspan]}" "${times[base]}")" 'BEGIN {printf "%.3f", x}')
    line+=$(printf ' %10s %10s %10s %9s' "$p_ratio" "$s_ratio" "$b_ratio" "$rss")
    result_lines[$files]=$line
    if awk -v x="$p_ratio" -v g="$(goal_for "$files")" 'BEGIN {exit !(x > g)}'; then
        result_lines[$files]+="  MISSED the time goal"
        verdict=missed
    fi
    if [ "$s_ratio" != - ] && awk -v x="$s_ratio" -v g="$goal_soxi" 'BEGIN {exit !(x < g)}'; then
        result_lines[$files]+="  MISSED the soxi goal"
        verdict=missed
    fi
    if [ "$rss" != n/a ] && [ "$rss" -gt $goal_rss_kib ]; then
        result_lines[$files]+="  MISSED the memory goal"
        verdict=missed
    fi
    cd "$work"
    rm -rf "$work/N$files"
done

# --- report ----------------------------------------------------------------------
say ""
say "machine: $(nproc) CPUs, $(sed -n 's/^model name[[:space:]]*: //p' /proc/cpuinfo | head -n 1)," \
    "$(df -T "$work" | awk 'NR == 2 {print $2}') under $work, Linux $(uname -r)"
say "goals: playspan within 1.05 x of the minimal loop's time up to 10 files and 1.15 x from 1,000 on," \
    "soxi -D at least $goal_soxi x playspan's time, peak RSS <= $goal_rss_kib KiB"
printf '%7s %12s %12s %12s %12s %10s %10s %10s %9s\n' '' 'playspan' 'minimal' 'soxi -D' 'base' 'playspan /' 'soxi /' \
    'playspan /' 'playspan'
printf '%7s %12s %12s %12s %12s %10s %10s %10s %9s\n' files 'ms/run' 'ms/run' 'ms/run' 'ms/run' minimal playspan base \
    'RSS KiB'
for files in $counts; do
    say "${result_lines[$files]}"
done
say "goal $verdict"
