#!/usr/bin/env bash
# Runs every benchmark. With --smoke each runs briefly and nothing fails.
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"
source "$ROOT/scripts/xvfb.sh"
# The frame benchmark draws into a virtual display of its own.
[[ -z "${DISPLAY:-}" ]] && start_xvfb
BUILD="${BUILD:-$ROOT/build}"
smoke=0; [[ "${1:-}" == --smoke ]] && smoke=1
shopt -s nullglob
for b in "$BUILD"/bench/*; do
    [[ -x "$b" ]] || continue
    echo "=== bench $(basename "$b") ==="
    if ((smoke)); then
        ORVANE_BENCH_SMOKE=1 timeout 300 "$b" --benchmark_min_time=0.01 || echo "(bench $(basename "$b") failed; smoke runs fail nothing)"
    else
        "$b"
    fi
done
