# Sourced by demo.sh: the clicks of --auto, one function per windowed road.
# Each gets the program's process id and its output file, waits for the
# screens by the program's "Next window state" lines and clicks their buttons
# (window coordinates of the 1080-pixel screen's layout). A screen that does
# not come in time ends the program, so the demo never hangs.

# Buttons: Start on the installation form; the button at the margins' corner
# (Yes, Exit of the uninstall screens); Exit of the finished screen.
AUTO_START=(843 432)
AUTO_CORNER=(846 431)
AUTO_EXIT=(696 431)

auto_wait_state() { # PID LOG STATE SECONDS
    local i
    for ((i = 0; i < $4 * 10; i++)); do
        grep -q "Next window state: $3 " "$2" 2>/dev/null && { sleep 1.5; return 0; } # the fade-in
        kill -0 "$1" 2>/dev/null || return 1
        sleep 0.1
    done
    return 1
}

auto_click() { # PID X Y
    local window x y
    window=$(xdotool search --onlyvisible --pid "$1" 2>/dev/null | head -n 1)
    [[ -n "$window" ]] || return 1
    eval "$(xdotool getwindowgeometry --shell "$window" | grep -E '^(X|Y)=')"
    xdotool windowraise "$window"
    xdotool mousemove $((X + $2)) $((Y + $3))
    sleep 0.15
    xdotool click 1
}

auto_give_up() { # PID LOG STATE
    echo "demo --auto: no $3 screen in time; ending the program (see $2)" >&2
    kill -TERM "$1" 2>/dev/null || true
    return 1
}

auto_install() {
    auto_wait_state "$1" "$2" ENTER_INSTALLATION_INFO 60 || { auto_give_up "$1" "$2" ENTER_INSTALLATION_INFO; return 1; }
    auto_click "$1" "${AUTO_START[@]}"
    auto_wait_state "$1" "$2" INSTALLATION_FINISHED 60 || { auto_give_up "$1" "$2" INSTALLATION_FINISHED; return 1; }
    auto_click "$1" "${AUTO_EXIT[@]}"
}

auto_update() {
    auto_wait_state "$1" "$2" INSTALLATION_FINISHED 60 || { auto_give_up "$1" "$2" INSTALLATION_FINISHED; return 1; }
    auto_click "$1" "${AUTO_EXIT[@]}"
}

auto_uninstall() {
    auto_wait_state "$1" "$2" ENTER_UNINSTALL 60 || { auto_give_up "$1" "$2" ENTER_UNINSTALL; return 1; }
    auto_click "$1" "${AUTO_CORNER[@]}"
    auto_wait_state "$1" "$2" UNINSTALL_FINISHED 60 || { auto_give_up "$1" "$2" UNINSTALL_FINISHED; return 1; }
    auto_click "$1" "${AUTO_CORNER[@]}"
}
