#!/usr/bin/env bash
# Builds the libFuzzer targets with clang and runs each for a short while.
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"
SECONDS_EACH="${FUZZ_SECONDS:-30}"
DIR="$ROOT/build-fuzz"
shopt -s nullglob
targets=("$ROOT"/tests/fuzz/*_fuzz.cpp)
((${#targets[@]})) || exit 0
CC=clang CXX=clang++ configure_build "$DIR" -DORVANE_FUZZ=ON -DORVANE_TESTS=OFF -DORVANE_BENCH=OFF
# Each target is one process on a core of its own: they run side by side, each
# for its full time, at most JOBS at once.
status=0
pids=() names=()
finish() {
    local pid="$1" name="$2"
    wait "$pid" || { echo "=== fuzz $name failed ==="; tail -50 "$DIR/$name.log"; status=1; }
}
for src in "${targets[@]}"; do
    name="$(basename "$src" .cpp)"
    corpus="$DIR/corpus/$name"; mkdir -p "$corpus"
    echo "=== fuzz $name (${SECONDS_EACH}s) ==="
    "$DIR/fuzz/$name" -max_total_time="$SECONDS_EACH" -print_final_stats=0 "$corpus" >"$DIR/$name.log" 2>&1 &
    pids+=("$!") names+=("$name")
    if ((${#pids[@]} >= JOBS)); then
        finish "${pids[0]}" "${names[0]}"
        pids=("${pids[@]:1}") names=("${names[@]:1}")
    fi
done
for i in "${!pids[@]}"; do
    finish "${pids[$i]}" "${names[$i]}"
done
exit $status
