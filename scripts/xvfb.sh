#!/usr/bin/env bash
# Sourced by the test scripts: start_xvfb starts a virtual X server (Mesa
# llvmpipe renders into it) on a display number the server picks itself,
# exports DISPLAY and stops the server when the calling shell exits. -noreset:
# the server would otherwise reset whenever its last client leaves, and a
# program connecting in that moment fails to open the display. Quiet
# when Xvfb is missing: the windowed tests then skip.

start_xvfb() {
    command -v Xvfb >/dev/null 2>&1 || { echo "Xvfb not found: windowed tests skip"; return 0; }
    local numberFile
    numberFile="$(mktemp)"
    Xvfb -displayfd 3 -screen 0 1920x1080x24 -nolisten tcp -noreset 3>"$numberFile" >/dev/null 2>&1 &
    XVFB_PID=$!
    trap 'stop_xvfb' EXIT
    local i
    for i in $(seq 100); do
        [[ -s "$numberFile" ]] && break
        kill -0 "$XVFB_PID" 2>/dev/null || break
        sleep 0.1
    done
    if [[ -s "$numberFile" ]]; then
        export DISPLAY=":$(tr -d '[:space:]' <"$numberFile")"
        export LIBGL_ALWAYS_SOFTWARE=1
    else
        echo "Xvfb did not start: windowed tests skip"
        stop_xvfb
    fi
    rm -f "$numberFile"
}

stop_xvfb() {
    if [[ -n "${XVFB_PID:-}" ]]; then
        kill "$XVFB_PID" 2>/dev/null || true
        wait "$XVFB_PID" 2>/dev/null || true
        XVFB_PID=""
    fi
}
