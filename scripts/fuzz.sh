#!/usr/bin/env bash
# Builds the libFuzzer targets with clang and runs each for a short while.
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"
SECONDS_EACH="${FUZZ_SECONDS:-30}"
DIR="$ROOT/build-fuzz"
shopt -s nullglob
targets=("$ROOT"/tests/fuzz/*_fuzz.cpp)
((${#targets[@]})) || exit 0
CC=clang CXX=clang++ configure_build "$DIR" -DORVANE_FUZZ=ON -DORVANE_TESTS=OFF -DORVANE_BENCH=OFF
status=0
for src in "${targets[@]}"; do
    name="$(basename "$src" .cpp)"
    corpus="$DIR/corpus/$name"; mkdir -p "$corpus"
    echo "=== fuzz $name (${SECONDS_EACH}s) ==="
    "$DIR/fuzz/$name" -max_total_time="$SECONDS_EACH" -print_final_stats=0 "$corpus" >"$DIR/$name.log" 2>&1 \
        || { tail -50 "$DIR/$name.log"; status=1; }
done
exit $status
