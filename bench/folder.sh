#!/usr/bin/env bash
# Folder benchmark: a 1 MiB cut (slicepcm /B) and a fmtmend repair to a new
# name in a folder that also holds 100,000 other entries, against the same
# in a folder of their own.
#
#   bench/folder.sh                        programs from build/bin
#   ROUNDS=21 REPS=20 ENTRIES=100000 BIN=build/bin bench/folder.sh
#   BENCH_DIR=/var/tmp bench/folder.sh     where the two folders go
#
# Both folders hold the same two sources (the cut's, and the repair's, whose
# RIFF size is one too large) on the same file system; the crowded one also
# holds ENTRIES empty files. Each round times REPS runs of each command in
# each folder, back to back, the output removed after each run (untimed);
# an older output that a run replaces stays for the next; the order of the
# two folders rotates from round to round, and every
# command runs after a sync so none pays for another's write-back. Printed:
# per command the median time of one run in each folder and the median of
# the per-round ratios crowded / alone, and whether it meets the goal of
# 1.05. A cut over an older output is timed beside them, with no goal: it
# needs a hidden name, so it is the run that looks for abandoned copies,
# reading the folder where it may hold a subdirectory. Each run starts with posix_spawn and is waited for with waitpid, so
# the interpreter's own cost is the same few microseconds in both folders.
# This is a measurement, never a test: it is not run by CTest or CI.
#
# Environment: BIN (the programs' directory), ROUNDS (odd is best), REPS
# (runs per command and round), ENTRIES (the crowd), BENCH_DIR (where the
# temporary directory goes).
set -euo pipefail

repo=$(cd "$(dirname "$0")/.." && pwd)
bin=${BIN:-$repo/build/bin}
[ -d "$bin" ] && bin=$(cd "$bin" && pwd)
for program in slicepcm fmtmend; do
    [ -x "$bin/$program" ] || { printf '%s\n' "$bin/$program is missing: build first"; exit 1; }
done
command -v python3 >/dev/null || { printf '%s\n' "python3 is needed"; exit 1; }

work=$(mktemp -d "${BENCH_DIR:-/tmp}/folder-bench.XXXXXX")
trap 'rm -rf "$work"' EXIT

BIN="$bin" WORK="$work" ROUNDS=${ROUNDS:-11} REPS=${REPS:-20} ENTRIES=${ENTRIES:-100000} python3 - <<'EOF'
import os, statistics, struct, time

bin_dir, work = os.environ["BIN"], os.environ["WORK"]
rounds, reps, entries = int(os.environ["ROUNDS"]), int(os.environ["REPS"]), int(os.environ["ENTRIES"])

def wav(data_size, riff_extra=0):
    # 8-bit mono at 44100 Hz, the data a repeating ramp.
    header = b"RIFF" + struct.pack("<I", 36 + data_size + riff_extra) + b"WAVEfmt " + \
        struct.pack("<IHHIIHH", 16, 1, 1, 44100, 44100, 1, 8) + b"data" + struct.pack("<I", data_size)
    return header + bytes(i & 0xff for i in range(256)) * (data_size // 256)

data_size = 1048576 - 44 - (1048576 - 44) % 256
folders = {"alone": os.path.join(work, "alone"), "crowded": os.path.join(work, "crowded")}
for path in folders.values():
    os.mkdir(path)
    with open(os.path.join(path, "S.WAV"), "wb") as f:
        f.write(wav(data_size))
    with open(os.path.join(path, "X.WAV"), "wb") as f:
        f.write(wav(data_size, riff_extra=1))
    with open(os.path.join(path, "R.WAV"), "wb") as f:
        f.write(b"older output")
for i in range(entries):
    os.close(os.open(os.path.join(folders["crowded"], "entry%06d.dat" % i), os.O_CREAT | os.O_WRONLY, 0o644))
os.sync()

devnull = os.open(os.devnull, os.O_RDWR)
# name: (argv, answer on standard input, output, goal); an output of None is
# an older output that each run replaces, timed beside the goals.
commands = {
    "slicepcm /B, 1 MiB, new name": ([os.path.join(bin_dir, "slicepcm"), "/B", "S.WAV", "O.WAV", "100"], None, "O.WAV", True),
    "fmtmend repair, 1 MiB, new name": ([os.path.join(bin_dir, "fmtmend"), "X.WAV"], b"y\n", "X.WA_", True),
    "slicepcm /B, 1 MiB, over older": ([os.path.join(bin_dir, "slicepcm"), "/B", "S.WAV", "R.WAV", "100"], None, None, False),
}

def run(argv, answer, folder):
    read_end = devnull
    if answer is not None:
        read_end, write_end = os.pipe()
        os.write(write_end, answer)
        os.close(write_end)
    start = time.perf_counter()
    pid = os.posix_spawn(argv[0], argv, os.environ, file_actions=[
        (os.POSIX_SPAWN_DUP2, read_end, 0), (os.POSIX_SPAWN_DUP2, devnull, 1), (os.POSIX_SPAWN_DUP2, devnull, 2)])
    _, status = os.waitpid(pid, 0)
    elapsed = time.perf_counter() - start
    if read_end != devnull:
        os.close(read_end)
    if os.waitstatus_to_exitcode(status) != 0:
        raise SystemExit("%s failed in %s" % (argv, folder))
    return elapsed

def measure(argv, answer, output, folder):
    os.chdir(folders[folder])
    os.sync()
    total = 0.0
    for _ in range(reps):
        total += run(argv, answer, folder)
        if output:
            os.unlink(output)
    return total / reps

print("%d rounds of %d runs per command and folder; %d other entries in the crowded folder" % (rounds, reps, entries))
met = True
for name, (argv, answer, output, goal) in commands.items():
    times = {"alone": [], "crowded": []}
    ratios = []
    for r in range(rounds):
        order = ["alone", "crowded"] if r % 2 == 0 else ["crowded", "alone"]
        taken = {folder: measure(argv, answer, output, folder) for folder in order}
        for folder in taken:
            times[folder].append(taken[folder])
        ratios.append(taken["crowded"] / taken["alone"])
    ratio = statistics.median(ratios)
    if goal:
        met = met and ratio <= 1.05
    print("%-34s alone %7.3f ms  crowded %7.3f ms  crowded/alone %.3f (rounds %.3f-%.3f)  %s" % (
        name, statistics.median(times["alone"]) * 1e3, statistics.median(times["crowded"]) * 1e3, ratio,
        min(ratios), max(ratios), ("goal 1.05: met" if ratio <= 1.05 else "goal 1.05: missed") if goal else "no goal"))
print("goals met" if met else "goals missed")
EOF
