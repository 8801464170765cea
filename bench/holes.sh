#!/usr/bin/env bash
# Holes benchmark: slicepcm /B and /F over sources with holes, against an
# older build (BASE_BIN) whose copy reads every byte, on a file system where
# no blocks are shared (ext4 on a loop image, tmpfs).
#
#   BASE_BIN=build-base/bin bench/holes.sh
#   FS="ext4 tmpfs" ROUNDS=3 BIN=build/bin OTHER_BIN=build-skip-all/bin bench/holes.sh
#
# Sources, each a 44-byte header and data of:
#   dense    256 MiB written
#   sparse   2200 MiB, 8 MiB of it written in 8 pieces, the rest holes
#   prealloc 2200 MiB fallocate'd (unwritten extents), 4 MiB written
#   striped  256 MiB, every other 64 KiB a hole
# /B 100 copies from byte 44 (the output's phase), /F 100 from 17640 bytes
# on (another phase). Warm page cache; each run ends in the programs' own
# data sync. OTHER_BIN, where given, is timed as a third build. Printed: the
# median of ROUNDS runs for each build, and the blocks of the last output.
# Root only (mount). A measurement, never a test.
set -euo pipefail

repo=$(cd "$(dirname "$0")/.." && pwd)
bin=$(cd "${BIN:-$repo/build/bin}" && pwd)
base_bin=$(cd "${BASE_BIN:?BASE_BIN: the programs of an older build}" && pwd)
other_bin=${OTHER_BIN:+$(cd "$OTHER_BIN" && pwd)}
rounds=${ROUNDS:-3}
file_systems=${FS:-ext4 tmpfs}

work=$(mktemp -d "${BENCH_DIR:-/var/tmp}/wavesuite-holes.XXXXXX")
cleanup() {
    cd /
    mountpoint -q "$work/mnt" && umount "$work/mnt"
    rm -rf "$work"
}
trap cleanup EXIT

make_source() { # name kind
    python3 - "$1" "$2" <<'PY'
import os, struct, sys
name, kind = sys.argv[1], sys.argv[2]
mib = 1 << 20
size = {"dense": 256, "sparse": 2200, "prealloc": 2200, "striped": 256}[kind] * mib
h = (b"RIFF" + struct.pack("<I", 36 + size) + b"WAVEfmt " + struct.pack("<IHHIIHH", 16, 1, 2, 44100, 176400, 4, 16)
     + b"data" + struct.pack("<I", size))
piece = os.urandom(mib)
with open(name, "wb") as f:
    f.write(h)
    if kind == "dense":
        for _ in range(size // mib):
            f.write(piece)
    f.truncate(44 + size)
    if kind == "prealloc":
        os.posix_fallocate(f.fileno(), 0, 44 + size)
    if kind in ("sparse", "prealloc"):
        pieces = 8 if kind == "sparse" else 4
        for i in range(pieces):
            f.seek(44 + i * (size // pieces) + 12345)
            f.write(piece)
    if kind == "striped":
        for at in range(0, size, 128 * 1024):
            f.seek(44 + at)
            f.write(piece[: 64 * 1024])
    os.fsync(f.fileno())
PY
}

seconds() { # command...
    local start end
    start=$(date +%s.%N)
    "$@" > /dev/null
    end=$(date +%s.%N)
    echo "$start $end" | awk '{ printf "%.3f", $2 - $1 }'
}

median() { tr ' ' '\n' | grep . | sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }

mkdir -p "$work/mnt"
for fs in $file_systems; do
    case $fs in
    ext4)
        truncate -s 12G "$work/image"
        mkfs.ext4 -q -F "$work/image"
        mount -o loop "$work/image" "$work/mnt" ;;
    tmpfs)
        mount -t tmpfs -o size=12g tmpfs "$work/mnt" ;;
    *) echo "unknown FS $fs" >&2; exit 2 ;;
    esac
    cd "$work/mnt"
    echo "== $fs"
    printf '%-9s %-7s %10s %10s %10s %12s\n' source mode base new other "blocks new"
    for kind in dense sparse prealloc striped; do
        make_source S.WAV "$kind"
        for mode in /B /F; do
            b=() n=() o=()
            for ((r = 0; r < rounds; r++)); do
                rm -f O.WAV; sync
                b+=("$(seconds "$base_bin/slicepcm" "$mode" S.WAV O.WAV 100)")
                rm -f O.WAV; sync
                if [ -n "$other_bin" ]; then
                    o+=("$(seconds "$other_bin/slicepcm" "$mode" S.WAV O.WAV 100)")
                    rm -f O.WAV; sync
                fi
                n+=("$(seconds "$bin/slicepcm" "$mode" S.WAV O.WAV 100)")
            done
            other=-
            [ -n "$other_bin" ] && other=$(echo "${o[*]}" | median)
            printf '%-9s %-7s %10s %10s %10s %12s\n' "$kind" "$mode" "$(echo "${b[*]}" | median)" \
                "$(echo "${n[*]}" | median)" "$other" "$(stat -c %b O.WAV)"
            rm -f O.WAV
        done
        rm -f S.WAV
    done
    cd "$work"
    umount "$work/mnt"
    rm -f "$work/image"
done
