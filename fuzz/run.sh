#!/usr/bin/env bash
# Builds the libFuzzer targets in the build directory given (default
# build-fuzz) and runs each for a bounded time on a copy of its seed corpus,
# so the corpus in the repository stays as it is. Exits non-zero when a
# target finds a crash, a sanitizer report or a broken invariant; the input
# is kept in <build>/fuzz-findings/ and shown in hex.
#
#   bash fuzz/run.sh [build-dir]
#   FUZZ_SECONDS=300 bash fuzz/run.sh     a longer run (default 20 s each)
#   FUZZ_CXX=clang++-14 bash fuzz/run.sh  another clang (default clang++)
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-build-fuzz}
seconds=${FUZZ_SECONDS:-20}

# Debian: clang (or clang-14) and libclang-rt-14-dev, which holds libFuzzer.
cxx=${FUZZ_CXX:-$(command -v clang++ || command -v clang++-14 || true)}
if [ -z "$cxx" ]; then
  echo "fuzz: clang++ is needed (Debian packages clang and libclang-rt-14-dev)" >&2
  exit 1
fi
if ! ls "$("$cxx" -print-runtime-dir)"/libclang_rt.fuzzer-*.a >/dev/null 2>&1; then
  echo "fuzz: libFuzzer is missing from $cxx's runtime (Debian package libclang-rt-14-dev)" >&2
  exit 1
fi

generator=()
if command -v ninja >/dev/null && [ ! -f "$build/CMakeCache.txt" ]; then
  generator=(-G Ninja)
fi
cmake -S "$root" -B "$build" "${generator[@]}" -DCMAKE_CXX_COMPILER="$cxx" -DWAVE_FUZZ=ON
cmake --build "$build" -j 4

findings=$(cd "$build" && pwd)/fuzz-findings
rm -rf "$findings"
mkdir -p "$findings"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

failed=()
# target and the longest input worth trying
for entry in header:320 parse_long:300 cut_arithmetic:300; do
  target=${entry%%:*}
  max_len=${entry##*:}
  binary=$build/fuzz/fuzz_$target
  if [ ! -x "$binary" ]; then
    echo "fuzz: $target was not built" >&2
    failed+=("$target")
    continue
  fi
  corpus=$work/$target
  mkdir -p "$corpus"
  cp -R "$root/fuzz/corpus/$target/." "$corpus/"
  echo "fuzz: $target for $seconds s"
  if ! "$binary" -max_total_time="$seconds" -max_len="$max_len" -timeout=10 -use_value_profile=1 \
      -print_final_stats=1 -artifact_prefix="$findings/$target-" "$corpus" 2>"$work/$target.log"; then
    failed+=("$target")
    grep -E 'invariant broken|ERROR:|runtime error|SUMMARY' "$work/$target.log" >&2 || true
    tail -n 40 "$work/$target.log" >&2
  else
    grep -E '^(#[0-9]+ +DONE|stat::number_of_executed_units|stat::average_exec_per_sec)' "$work/$target.log" || true
  fi
done

for artifact in "$findings"/*; do
  [ -f "$artifact" ] || continue
  echo "fuzz: finding $artifact:" >&2
  od -A d -t x1 "$artifact" | head -n 20 >&2
done

if [ ${#failed[@]} -gt 0 ]; then
  echo "fuzz: findings in: ${failed[*]}" >&2
  exit 1
fi
echo "fuzz: no findings"
