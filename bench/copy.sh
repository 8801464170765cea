#!/usr/bin/env bash
# Copy benchmark: every mode of SLICEPCM (/B /F /M /U) and a FMTMEND repair
# against dd and the kernel's own copy, on a 512 MiB WAV file.
#
#   bench/copy.sh                              programs from build/bin
#   ROUNDS=21 COLD_ROUNDS=5 BIN=build-rel/bin bench/copy.sh
#   SIZE_MIB=128 bench/copy.sh                 a smaller source
#   FS=xfs BASE_BIN=build-base/bin bench/copy.sh
#                                              on a loop-mounted XFS image, beside
#                                              the ordinary copy of an older build
#   FS=ext4 ONTO="new old" MODES="/B mend" ANCHORS=ddsync BASE_BIN=build-base/bin bench/copy.sh
#                                              on an ext4 image, each mode to a new
#                                              name and onto an existing output
#
# Both sources (the cutter's, and the repair's, whose byte rate is one too
# high) are made the same way: one stream through dd in page-aligned writes
# of 1 MiB, so both sit in the page cache alike. Each mode copies its own
# byte range of the data: /B drops 100 s-units from the end, /F as many
# from the start (its source range then starts 316 bytes into a page, unlike
# its output), /M keeps all it can from the start, /U all it can from the
# end (again off the page phase), and the repair copies all the data.
# Every program run has four anchors over the same range: dd (bs=655360,
# the programs' 20 chunks of 32768 bytes) into byte 0 of a new file, dd44
# into byte 44 behind a header, where the programs must put it, and
# sendfile (bench/sendfile_copy.c) behind a header. The programs' data reach
# the disk before they report success, so dd with conv=fdatasync into a new
# file (ddsync) stands beside them as the durable anchor. Where the file
# system shares blocks (XFS with reflink, btrfs), `cp --reflink=always` of the
# whole source is timed too, and BASE_BIN names an older build whose copy
# (which never shares blocks) is timed beside the programs as "base". The
# disk space each command took is the file system's used space after it,
# synced, less before it.
#
# With ONTO="new old" every mode runs twice: to a new name, and (the mode
# named with "+old") onto an output that is there already, as large as the
# new one and with blocks of its own, made with fallocate before each run
# and replaced by it; the program's own anchors, dd and ddsync, then write
# onto such a file as well (dd truncates it first).
#
# Warm rounds run every command in turns, the order rotating from round to
# round, each after a sync so none pays for another's writeback. Cold rounds
# do the same with the page cache dropped before every command; they need
# /proc/sys/vm/drop_caches to be writable (root), and are left out with a
# note where it is not. Printed: per mode the median time and throughput,
# the median of the per-round ratios to each anchor, warm and cold, the
# peak resident memory (/usr/bin/time -v), and whether the goals are met.
# This is a measurement, never a test: it is not run by CTest or CI.
#
# Environment: BIN (the programs' directory), ROUNDS (warm, odd is best),
# COLD_ROUNDS (0 leaves them out), SIZE_MIB (512), MODES (some of
# "/B /F /M /U mend"; all by default), ONTO ("new", "old" or both: to a new
# name, onto an existing output; "new" by default), ANCHORS (some of
# "dd dd44 sendfile ddsync"; all by default), BENCH_DIR (where the temporary
# directory goes; about 3 x SIZE_MIB are needed), FS (xfs, btrfs, ext4 or
# tmpfs: a file system of its own, on a loop-mounted image or a tmpfs mount,
# made and removed by the script; root only), BASE_BIN (an older build's
# programs, timed as "base").
set -euo pipefail

repo=$(cd "$(dirname "$0")/.." && pwd)
bin=${BIN:-$repo/build/bin}
[ -d "$bin" ] && bin=$(cd "$bin" && pwd)     # the commands run inside the temporary directory
rounds=${ROUNDS:-11}
cold_rounds=${COLD_ROUNDS:-3}
size_mib=${SIZE_MIB:-512}
block=655360
source_size=$((size_mib * 1048576))
data_size=$((source_size - 44))
# The programs' data reach the disk before they report success, and they
# send them there while they copy: against dd with conv=fdatasync, which
# writes everything first and then waits for the disk, they must be ahead.
goal_warm=0.90
goal_cold=0.90
goal_rss_kib=2048
onto=${ONTO:-new}
anchors=${ANCHORS:-dd dd44 sendfile ddsync}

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
command -v cc >/dev/null || { say "cc is needed to build the sendfile copy"; exit 1; }

have_slicepcm=false have_fmtmend=false
[ -x "$bin/slicepcm" ] && have_slicepcm=true || say "note: $bin/slicepcm is not built; its modes are left out"
[ -x "$bin/fmtmend" ] && have_fmtmend=true || say "note: $bin/fmtmend is not built; the repair is left out"
$have_slicepcm || $have_fmtmend || { say "nothing to measure in $bin"; exit 1; }

cold=false
if [ "$cold_rounds" -gt 0 ]; then
    if [ -w /proc/sys/vm/drop_caches ] && (sync && echo 3 >/proc/sys/vm/drop_caches) 2>/dev/null; then
        cold=true
    else
        say "note: /proc/sys/vm/drop_caches cannot be written here, so there are no cold rounds"
    fi
fi

base_bin=${BASE_BIN:-}
[ -n "$base_bin" ] && base_bin=$(cd "$base_bin" && pwd)
fs=${FS:-}
mount_point=
loop_device=
cleanup() {
    rm -rf "$work"
    if [ -n "$mount_point" ]; then
        umount "$mount_point" 2>/dev/null || umount -l "$mount_point"
        [ -n "$loop_device" ] && losetup -d "$loop_device"
        rm -rf "$(dirname "$mount_point")"
    fi
}
if [ -n "$fs" ]; then
    [ "$(id -u)" = 0 ] || { say "FS=$fs needs root to mount"; exit 1; }
    place=$(mktemp -d "${TMPDIR:-/tmp}/wave-copy-fs.XXXXXX")
    mount_point=$place/mnt
    mkdir "$mount_point"
    image_mib=$((4 * size_mib + 512))
    case $fs in
    tmpfs) mount -t tmpfs -o size=${image_mib}m tmpfs "$mount_point" ;;
    xfs | btrfs | ext4)
        truncate -s ${image_mib}M "$place/image"
        case $fs in
        xfs) mkfs.xfs -q -f -m reflink=1 "$place/image" ;;
        btrfs) mkfs.btrfs -q -f "$place/image" ;;
        ext4) mkfs.ext4 -q -F "$place/image" ;;
        esac
        # The loop device writes to its image with direct I/O where it can,
        # so that what reaches the loop device goes on to the disk below as
        # to a disk of its own, not into a second page cache that only the
        # final sync would empty.
        loop_device=$(losetup -f --show --direct-io=on "$place/image" 2>/dev/null) ||
            { loop_device=$(losetup -f --show "$place/image"); say "note: the loop device writes through the page cache"; }
        mount "$loop_device" "$mount_point"
        ;;
    *) say "FS is one of xfs, btrfs, ext4, tmpfs"; exit 1 ;;
    esac
    BENCH_DIR=$mount_point
fi
work=$(mktemp -d "${BENCH_DIR:-${TMPDIR:-/tmp}}/wave-copy-bench.XXXXXX")
trap cleanup EXIT
cc -O2 -o "$work/sendfile_copy" "$repo/bench/sendfile_copy.c"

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
# make_source NAME BYTE_RATE: header and data in one stream, written by dd
# in 1 MiB blocks at 1 MiB boundaries.
make_source() {
    {
        wav_header $data_size 44100 2 16 "$2"
        for ((i = 0; i < size_mib - 1; i++)); do cat "$work/mib"; done
        head -c $((1048576 - 44)) "$work/mib"
    } | dd of="$work/$1" bs=1M iflag=fullblock status=none
    [ "$(stat -c %s "$work/$1")" = $source_size ] || { say "$1 has the wrong size"; exit 1; }
}
say "making two $size_mib MiB 44100 Hz 16-bit stereo sources in $work"
head -c 1048576 /dev/urandom >"$work/mib"
make_source SOURCE.WAV 176400
make_source BROKEN.WAV 176401     # the repair's: the sizes stand, the whole data is copied
rm "$work/mib"

# --- the modes and their byte ranges --------------------------------------------
# A time t of the cutter is t * 176400 / 100 = t * 1764 bytes here.
cut_time=100
cut_bytes=$((cut_time * 1764))
keep_head_time=$((data_size / 1764))
keep_tail_time=$(((data_size - cut_bytes) / 1764))
modes=()
declare -A args offset bytes src output input existing
add_mode() { # name source output stdin offset bytes program args...
    local name=$1 way key
    if [ -n "${MODES:-}" ] && [[ " $MODES " != *" $name "* ]]; then return; fi
    for way in $onto; do
        case $way in
        new) key=$name existing[$key]=false ;;
        old) key=$name+old existing[$key]=true ;;
        *) say "ONTO is new, old or both"; exit 1 ;;
        esac
        modes+=("$key")
        src[$key]=$2 output[$key]=$3 input[$key]=$4 offset[$key]=$5 bytes[$key]=$6
        args[$key]="${*:7}"
    done
}
if $have_slicepcm; then
    add_mode /B SOURCE.WAV OUT.WAV "" 44 $((data_size - cut_bytes)) slicepcm /B SOURCE.WAV OUT.WAV $cut_time
    add_mode /F SOURCE.WAV OUT.WAV "" $((44 + cut_bytes)) $((data_size - cut_bytes)) slicepcm /F SOURCE.WAV OUT.WAV $cut_time
    add_mode /M SOURCE.WAV OUT.WAV "" 44 $((keep_head_time * 1764)) slicepcm /M SOURCE.WAV OUT.WAV $keep_head_time
    add_mode /U SOURCE.WAV OUT.WAV "" $((44 + data_size - keep_tail_time * 1764)) $((keep_tail_time * 1764)) \
        slicepcm /U SOURCE.WAV OUT.WAV $keep_tail_time
fi
# y: update; Enter: keep the rate; the input's end answers no twice.
$have_fmtmend && add_mode mend BROKEN.WAV BROKEN.WA_ 'y\n' 44 $data_size fmtmend BROKEN.WAV

# --- one timed run -------------------------------------------------------------
# run_timed KEY STDIN_TEXT COMMAND...: runs COMMAND in $work with STDIN_TEXT
# piped in (none when empty), adds its wall time in microseconds to
# times[KEY] and keeps the peak resident set in KiB; fails the benchmark on
# a non-zero exit.
declare -A times rss_peak space
phase=warm
run_timed() {
    local key=$1 input=$2 status=0 t0 t1
    shift 2
    sync
    if [ $phase = cold ]; then echo 3 >/proc/sys/vm/drop_caches; fi
    local timer=()
    [ -n "$time_tool" ] && timer=("$time_tool" -v -o "$work/time.txt")
    local used0 used1
    used0=$(df -B1 --output=used "$work" | tail -n 1)
    t0=${EPOCHREALTIME/./}
    if [ -n "$input" ]; then
        printf "$input" | (cd "$work" && "${timer[@]}" "$@" >/dev/null) || status=$?
    else
        (cd "$work" && "${timer[@]}" "$@" >/dev/null) || status=$?
    fi
    t1=${EPOCHREALTIME/./}
    [ $status = 0 ] || { say "$key exited with $status"; exit 1; }
    times[$phase:$key]+="$((t1 - t0)) "
    sync
    used1=$(df -B1 --output=used "$work" | tail -n 1)
    space[$key]=$(((used1 - used0) / 1024))
    if [ -n "$time_tool" ]; then
        local kib
        kib=$(sed -n 's/.*Maximum resident set size (kbytes): //p' "$work/time.txt")
        if [ -z "${rss_peak[$key]:-}" ] || [ "$kib" -gt "${rss_peak[$key]}" ]; then
            rss_peak[$key]=$kib
        fi
    fi
}

expect_size() { # file bytes
    local size
    size=$(stat -c %s "$work/$1")
    [ "$size" = "$2" ] || { say "$1 is $size bytes, not $2"; exit 1; }
}
# expect_data FILE AT MODE: FILE holds, from byte AT on, exactly the mode's
# byte range of its source.
expect_data() {
    local m=$3
    expect_size "$1" $(($2 + bytes[$m]))
    cmp -s -i "$2:${offset[$m]}" -n "${bytes[$m]}" "$work/$1" "$work/${src[$m]}" ||
        { say "$1 ($m) does not hold the source's bytes"; exit 1; }
}

# prepare_output MODE FILE: FILE is not there, or for a mode onto an existing
# output, there with as many bytes as the mode writes and blocks of its own.
prepare_output() {
    rm -f "$work/$2"
    if ${existing[$1]}; then
        fallocate -l $((44 + bytes[$1])) "$work/$2" 2>/dev/null || truncate -s $((44 + bytes[$1])) "$work/$2"
        sync "$work/$2"
    fi
}

check=false
run_program() {
    local m=$1 key=${2:-$1} from=${3:-$bin}
    prepare_output "$m" "${output[$m]}"
    # shellcheck disable=SC2086
    set -- ${args[$m]}
    local program=$1
    shift
    run_timed "$key" "${input[$m]}" "$from/$program" "$@"
    if $check; then
        expect_data "${output[$m]}" 44 "$m"
        if [ $m = mend ]; then
            [ "$(od -An -tu4 -j28 -N4 "$work/BROKEN.WA_" | tr -d ' ')" = 176400 ] ||
                { say "fmtmend did not rebuild the byte rate"; exit 1; }
        fi
    else
        expect_size "${output[$m]}" $((44 + bytes[$m]))
    fi
    rm -f "$work/${output[$m]}"
}
run_dd() {
    local m=$1
    prepare_output "$m" dd.out
    run_timed "dd:$m" "" dd if="${src[$m]}" of=dd.out bs=$block \
        iflag=skip_bytes,count_bytes skip="${offset[$m]}" count="${bytes[$m]}" status=none
    if $check; then expect_data dd.out 0 "$m"; else expect_size dd.out "${bytes[$m]}"; fi
    rm -f "$work/dd.out"
}
run_dd44() {
    local m=$1
    rm -f "$work/dd44.out"
    head -c 44 "$work/${src[$m]}" >"$work/dd44.out"
    run_timed "dd44:$m" "" dd if="${src[$m]}" of=dd44.out bs=$block conv=notrunc \
        iflag=skip_bytes,count_bytes skip="${offset[$m]}" count="${bytes[$m]}" oflag=seek_bytes seek=44 status=none
    if $check; then expect_data dd44.out 44 "$m"; else expect_size dd44.out $((44 + bytes[$m])); fi
    rm -f "$work/dd44.out"
}
run_ddsync() {
    local m=$1
    prepare_output "$m" ddsync.out
    run_timed "ddsync:$m" "" dd if="${src[$m]}" of=ddsync.out bs=$block conv=fdatasync \
        iflag=skip_bytes,count_bytes skip="${offset[$m]}" count="${bytes[$m]}" status=none
    if $check; then expect_data ddsync.out 0 "$m"; else expect_size ddsync.out "${bytes[$m]}"; fi
    rm -f "$work/ddsync.out"
}
run_sendfile() {
    local m=$1
    rm -f "$work/sendfile.out"
    run_timed "sendfile:$m" "" "$work/sendfile_copy" "${src[$m]}" "${offset[$m]}" "${bytes[$m]}" sendfile.out
    if $check; then expect_data sendfile.out 44 "$m"; else expect_size sendfile.out $((44 + bytes[$m])); fi
    rm -f "$work/sendfile.out"
}
# The older build's ordinary copy, and the whole file shared by cp.
run_base() {
    run_program "$1" "base:$1" "$base_bin"
}
run_reflink() {
    local m=$1
    rm -f "$work/reflink.out"
    run_timed "reflink:$m" "" cp --reflink=always "${src[$m]}" reflink.out
    rm -f "$work/reflink.out"
}
commands=(run_program)
for a in $anchors; do
    case $a in
    dd | dd44 | sendfile | ddsync) commands+=("run_$a") ;;
    *) say "ANCHORS are some of dd dd44 sendfile ddsync"; exit 1 ;;
    esac
done
[ -n "$base_bin" ] && commands+=(run_base)
reflink=false
if cp --reflink=always "$work/SOURCE.WAV" "$work/reflink.out" 2>/dev/null; then
    reflink=true
    commands+=(run_reflink)
fi
rm -f "$work/reflink.out"

# The outputs are checked once, byte for byte, before any timing; this also
# warms the page cache.
check=true
for m in "${modes[@]}"; do
    for c in "${commands[@]}"; do "$c" "$m"; done
done
check=false
times=()
rss_peak=()

# rounds PHASE COUNT
rounds() {
    phase=$1
    local r m j
    for ((r = 0; r < $2; r++)); do
        for m in "${modes[@]}"; do
            for ((j = 0; j < ${#commands[@]}; j++)); do
                "${commands[(j + r) % ${#commands[@]}]}" "$m"
            done
        done
        printf '.'
    done
    printf '\n'
}
say "warm rounds: $rounds"
rounds warm "$rounds"
if $cold; then
    say "cold rounds: $cold_rounds (the page cache dropped before every command)"
    rounds cold "$cold_rounds"
fi

# --- report --------------------------------------------------------------------
median() { tr ' ' '\n' | grep . | sort -g | awk '{v[NR] = $1} END {print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2}'; }
ratio() { # times of a, times of b -> median of the per-round ratios a / b, 3 decimals; - without b
    [ -n "$2" ] || { printf -; return; }
    paste <(tr ' ' '\n' <<<"$1" | grep .) <(tr ' ' '\n' <<<"$2" | grep .) | awk '{printf "%.6f ", $1 / $2}' |
        median | awk '{printf "%.3f", $1}'
}
above() { [ "$1" != - ] && awk -v x="$1" -v g="$2" 'BEGIN {exit !(x > g)}'; }

say ""
say "machine: $(nproc) CPUs, $(sed -n 's/^model name[[:space:]]*: //p' /proc/cpuinfo | head -n 1)," \
    "$(awk '/MemTotal/ {printf "%.0f GiB", $2 / 1048576}' /proc/meminfo)," \
    "$(df -T "$work" | awk 'NR == 2 {print $2}') under $work${fs:+ (a loop image or mount of its own)}, Linux $(uname -r)"
# The programs' data are on disk before they report success, so their goals
# are set against the durable anchor, dd with conv=fdatasync.
say "goals: every mode <= $goal_warm x ddsync warm and <= $goal_cold x ddsync cold; peak RSS <= $goal_rss_kib KiB"
say "anchors over the same range: dd to byte 0 of a new file, dd44 and sendfile to byte 44 behind a header, ddsync (conv=fdatasync) to byte 0"
say "ratios: the median of the rounds' ratios of the program's time to the anchor's"
printf '%-8s %10s %8s %7s | %6s %6s %8s %6s | %6s %8s %8s | %8s\n' mode bytes 'warm s' 'MiB/s' dd dd44 sendfile ddsync \
    'cold dd' sendfile 'cold s' 'RSS KiB'
verdict=met
kernel_wins=0 kernel_losses=0
for m in "${modes[@]}"; do
    w=${times[warm:$m]}
    med=$(median <<<"$w")
    r_dd=$(ratio "$w" "${times[warm:dd:$m]:-}")
    r_dd44=$(ratio "$w" "${times[warm:dd44:$m]:-}")
    r_sf=$(ratio "$w" "${times[warm:sendfile:$m]:-}")
    r_ds=$(ratio "$w" "${times[warm:ddsync:$m]:-}")
    c_dd=- c_sf=- c_med=- c_ds=-
    if $cold; then
        c=${times[cold:$m]}
        c_dd=$(ratio "$c" "${times[cold:dd:$m]:-}")
        c_ds=$(ratio "$c" "${times[cold:ddsync:$m]:-}")
        c_sf=$(ratio "$c" "${times[cold:sendfile:$m]:-}")
        c_med=$(median <<<"$c" | awk '{printf "%.3f", $1 / 1e6}')
    fi
    printf '%-8s %10s %8.3f %7.0f | %6s %6s %8s %6s | %6s %8s %8s | %8s\n' "$m" "${bytes[$m]}" \
        "$(awk -v us="$med" 'BEGIN {print us / 1e6}')" \
        "$(awk -v b="${bytes[$m]}" -v us="$med" 'BEGIN {print b / 1048576 / (us / 1e6)}')" \
        "$r_dd" "$r_dd44" "$r_sf" "$r_ds" "$c_dd" "$c_sf" "$c_med" "${rss_peak[$m]:-n/a}"
    extra="  $m: new space ${space[$m]:-?} KiB (dd ${space[dd:$m]:-?})"
    if [ -n "$base_bin" ]; then
        extra+="; x base $(ratio "$w" "${times[warm:base:$m]}") warm"
        $cold && extra+=", $(ratio "$c" "${times[cold:base:$m]}") cold"
        extra+=" (base $(median <<<"${times[warm:base:$m]}" | awk '{printf "%.4f", $1 / 1e6}') s, ${space[base:$m]:-?} KiB)"
    fi
    if $reflink; then
        extra+="; x cp --reflink $(ratio "$w" "${times[warm:reflink:$m]}") warm"
        $cold && extra+=", $(ratio "$c" "${times[cold:reflink:$m]}") cold"
    fi
    extra+="; x ddsync cold ${c_ds}; program cold ${c_med} s"
    say "$extra"
    above "$r_ds" $goal_warm && { say "  $m: MISSED the warm goal ($r_ds > $goal_warm x ddsync)"; verdict=missed; }
    if $cold && above "$c_ds" $goal_cold; then
        say "  $m: MISSED the cold goal ($c_ds > $goal_cold x ddsync)"
        verdict=missed
    fi
    if [ -n "${rss_peak[$m]:-}" ] && [ "${rss_peak[$m]}" -gt $goal_rss_kib ]; then
        say "  $m: MISSED the memory goal (${rss_peak[$m]} KiB)"
        verdict=missed
    fi
    # The kernel's copy would only be worth taking where it never loses.
    for x in "$r_sf" "$c_sf"; do
        [ "$x" = - ] && continue
        if above "$x" 1.00; then kernel_wins=$((kernel_wins + 1)); else kernel_losses=$((kernel_losses + 1)); fi
    done
done
printf '%-8s %10s %8s %7s | %6s %6s %8s %6s | %6s %8s %8s | %8s\n' dd '' '' '' '' '' '' '' '' '' "${rss_peak[dd:${modes[0]}]:-n/a}"
$cold || say "  (no cold rounds: the cold goal is not measured)"
say "sendfile faster than the program in $kernel_wins of $((kernel_wins + kernel_losses)) mode and cache cases"
say "goal $verdict"
