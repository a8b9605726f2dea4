#!/usr/bin/env bash
# own-display.sh COMMAND...: runs the command on a virtual display of its own,
# so tests that move the pointer and read the screen run side by side instead of
# taking turns on one display. Without a display to begin with (the windowed
# tests then skip) or for a listing of the tests, the command runs as it is.
set -uo pipefail
if [[ -z "${DISPLAY:-}" ]] || [[ " $* " == *" --gtest_list_tests "* ]]; then
    exec "$@"
fi
source "$(dirname "${BASH_SOURCE[0]}")/xvfb.sh"
shared="$DISPLAY"
unset DISPLAY
start_xvfb >/dev/null
if [[ -z "${DISPLAY:-}" ]]; then
    echo "own-display: no display of its own, the shared one is used" >&2
    export DISPLAY="$shared"
fi
"$@"
