#!/usr/bin/env bash
# Runs every benchmark, then prints the rows that set the program against the tool a
# user would use instead (whole processes, alternating rounds, min/median/max, load).
# With --smoke each runs briefly and nothing fails; its figures are no measurements.
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"
source "$ROOT/scripts/xvfb.sh"
# The frame benchmark draws into a virtual display of its own.
[[ -z "${DISPLAY:-}" ]] && start_xvfb
BUILD="${BUILD:-$ROOT/build}"
smoke=0; [[ "${1:-}" == --smoke ]] && smoke=1
rows="$(mktemp /tmp/orvane-bench-rows-XXXXXX)"
trap 'rm -f "$rows"' EXIT
shopt -s nullglob
for b in "$BUILD"/bench/*; do
    [[ -x "$b" ]] || continue
    name="$(basename "$b")"
    echo "=== bench $name ==="
    if ((smoke)); then
        ORVANE_BENCH_SMOKE=1 timeout 300 "$b" --benchmark_min_time=0.01 | tee -a "$rows" \
            || echo "(bench $name failed; smoke runs fail nothing)"
    else
        "$b" | tee -a "$rows"
    fi
done
echo "=== rows: the program against the user's own tools (below 1 is faster); load now $(cut -d' ' -f1-3 /proc/loadavg) ==="
((smoke)) && echo "(smoke run: tiny sizes; these figures are not measurements)"
# A row is its "row ..." line and the indented lines under it.
awk '/^row /{keep=1; print; next} keep && /^  /{print; next} {keep=0}' "$rows"
