#!/bin/sh
# Runs a Windows test program under wine: run_under_wine.sh WINE PROGRAM ARGS...
# On a loaded machine wine now and then fails to start a program at all: it
# ends at once, with an error code and without a byte of output. Such a run
# tested nothing, so it is tried again, up to three times; a run that wrote
# anything counts as it is, whatever its result.
wine=$1
shift
out=$(mktemp) || exit 1
err=$(mktemp) || exit 1
trap 'rm -f "$out" "$err"' EXIT
attempt=1
while :; do
    "$wine" "$@" >"$out" 2>"$err"
    code=$?
    if [ "$code" -eq 0 ] || [ -s "$out" ] || [ -s "$err" ] || [ "$attempt" -ge 3 ]; then
        cat "$out"
        cat "$err" >&2
        exit "$code"
    fi
    attempt=$((attempt + 1))
    sleep 1
done
