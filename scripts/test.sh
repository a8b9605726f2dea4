#!/usr/bin/env bash
# Installs what is missing, then builds and runs every test: the normal build,
# an AddressSanitizer + UndefinedBehaviorSanitizer build, a ThreadSanitizer
# build of the threaded suites, the fuzz targets briefly and the benchmarks as
# a smoke run.
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"
source "$ROOT/scripts/xvfb.sh"
install_packages
# The windowed tests draw into a virtual display of their own.
[[ -z "${DISPLAY:-}" ]] && start_xvfb

status=0
# run_suite NAME DIR CTEST-FILTER [cmake args...]
run_suite() {
    local name="$1" dir="$2" filter="$3"; shift 3
    echo "=== $name ==="
    local start=$SECONDS
    configure_build "$dir" "$@"
    echo "--- $name: built in $((SECONDS - start)) s"
    start=$SECONDS
    (cd "$dir" && guard_default_roots ctest --output-on-failure -j "$JOBS" --timeout 600 ${filter:+-R "$filter"}) || status=1
    echo "--- $name: tests ran in $((SECONDS - start)) s"
}

run_suite "normal build" "$ROOT/build" ""
ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
    run_suite "address + undefined sanitizers" "$ROOT/build-asan" "" -DORVANE_SANITIZE="address;undefined" -DORVANE_BENCH=OFF
# Only the test programs that hold threaded suites are built here.
TSAN_OPTIONS=halt_on_error=1 \
    run_suite "thread sanitizer (threaded suites)" "$ROOT/build-tsan" "Threaded" -DORVANE_SANITIZE=thread -DORVANE_BENCH=OFF \
    -DORVANE_TESTS_WITH=Threaded

start=$SECONDS
"$ROOT/scripts/fuzz.sh" || status=1
echo "--- fuzz targets: $((SECONDS - start)) s"
start=$SECONDS
"$ROOT/scripts/bench.sh" --smoke || true
echo "--- benchmarks (smoke): $((SECONDS - start)) s"
exit $status
