#!/usr/bin/env bash
# demo.sh [--auto] [ROAD...]
# Walks the download manager's roads in a private "C:" root against the maker's
# services on loopback (tools/MakerServices; nothing but 127.0.0.1 is
# contacted): install (download and install the release), bake (the compare
# tool makes the update package of the next build, which is then published),
# update (the updater downloads it, the update installer installs it) and
# uninstall. ROADs pick some of them, in that order. With a display each
# user's road is windowed and the user clicks through; --auto clicks with
# xdotool. Without one the roads run window-less. One line per road tells its
# outcome, a last line names the roads run. Everything lands in $DEMO_DIR
# (default build/demo), which the next run replaces.
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"
BUILD="${BUILD:-$ROOT/build}"
DEMO="${DEMO_DIR:-$BUILD/demo}"
DEPLOYMENT="$ROOT/deploy/orvane.ini"
# Debian's interpreter: the image drawing needs its python3-pil.
PY=/usr/bin/python3
RELEASE_NAME="Orvane_24_0"
UPDATE_NAME="Orvane_24_0_3"
SIGNED_HOST="signed-storage.orvane.test"
UPDATE_HOST="download-cdn.orvane.test"

AUTO=0
ROADS=()
for arg in "$@"; do
    case "$arg" in
        --auto) AUTO=1 ;;
        install|bake|update|uninstall) ROADS+=("$arg") ;;
        -h|--help) sed -n '2,12p' "$0" | sed 's/^# \{0,1\}//'; exit 0 ;;
        *) echo "demo: unknown argument $arg" >&2; exit 2 ;;
    esac
done
((${#ROADS[@]})) || ROADS=(install bake update uninstall)
wants() { local r; for r in "${ROADS[@]}"; do [[ "$r" == "$1" ]] && return 0; done; return 1; }

WINDOWED=0
[[ -n "${DISPLAY:-}" ]] && WINDOWED=1
if ((AUTO)) && { ((!WINDOWED)) || ! command -v xdotool >/dev/null; }; then
    echo "demo: --auto needs a display and xdotool; running window-less" >&2
    AUTO=0
    WINDOWED=0
fi
# The program's long fixed waits (the self-delete's minute, retry pauses) run
# at a tenth, but where the user clicks through.
TIME_SCALE=0.1
((WINDOWED && !AUTO)) && TIME_SCALE=1.0

SERVER_PID=""
PRODUCT_PID=""
stop_pid() {
    local pid="$1"
    [[ -n "$pid" ]] && kill -0 "$pid" 2>/dev/null || return 0
    kill -TERM "$pid" 2>/dev/null || true
    for _ in $(seq 50); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
    kill -KILL "$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
}
RUN_PID=""
cleanup() { stop_pid "$RUN_PID"; stop_pid "$PRODUCT_PID"; stop_pid "$SERVER_PID"; }
trap cleanup EXIT
trap 'exit 130' INT TERM

[[ -x "$BUILD/bin/Orvane_24_0_Download.exe" && -x "$BUILD/bin/MakerServices" ]] ||
    { echo "demo: build first (cmake --build $BUILD)" >&2; exit 1; }
case "$DEMO" in /|"$ROOT"|"$HOME") echo "demo: refusing DEMO_DIR=$DEMO" >&2; exit 2 ;; esac
rm -rf "$DEMO"
mkdir -p "$DEMO/drive_c" "$DEMO/app" "$DEMO/services" "$DEMO/logs"
DRIVE_C="$DEMO/drive_c"
"$ROOT/scripts/fonts.sh" windows "$DRIVE_C/Windows/Fonts"

# ---- the release: build 24.0.1 as a split, protected setup archive in signed
# storage; its service content (logos, slideshow, scripts, translations) in
# the content store and as the offline cache.
"$PY" "$ROOT/tools/make_demo_trees.py" product "$DRIVE_C/Builds/24.0.1" --version 24.0.1
"$PY" "$ROOT/tools/make_demo_trees.py" product "$DRIVE_C/Builds/24.0.3" --version 24.0.3
"$PY" "$ROOT/tools/make_demo_trees.py" content "$DEMO/content"
"$PY" "$ROOT/tools/make_release.py" --root "$DEMO/services" --tree "$DRIVE_C/Builds/24.0.1" \
    --deployment "$DEPLOYMENT" --name "$RELEASE_NAME" --storage-path Setup/Release \
    --token demo-token --signed --host "$SIGNED_HOST" --part-size 1m > "$DEMO/release.json"
"$PY" "$ROOT/tools/make_release.py" --root "$DEMO/services" --tree "$DEMO/content" \
    --deployment "$DEPLOYMENT" --name "$RELEASE_NAME" --kind content \
    --cache-out "$DEMO/release.cache" > /dev/null
echo "Demo release $RELEASE_NAME: $(du -sh "$DEMO/services/storage" | cut -f1) in $DEMO/services"

"$BUILD/bin/MakerServices" --root "$DEMO/services" --deployment "$DEPLOYMENT" \
    > "$DEMO/logs/services.out" 2>&1 &
SERVER_PID=$!
READY="$DEMO/services/ready.json"
for _ in $(seq 300); do
    [[ -s "$READY" ]] && break
    kill -0 "$SERVER_PID" 2>/dev/null || { cat "$DEMO/logs/services.out" >&2; echo "MakerServices ended at start" >&2; exit 1; }
    sleep 0.1
done
[[ -s "$READY" ]] || { echo "MakerServices did not start in time" >&2; exit 1; }
read -r PORT CA < <("$PY" -c 'import json,sys; r=json.load(open(sys.argv[1])); print(r["port"], r["ca"])' "$READY")
echo "Maker's services on 127.0.0.1:$PORT (request log: $DEMO/services/requests.log)"

# Every host of the deployment and of the releases goes to the local server;
# the offline switch keeps any other name from being looked up.
HOSTS=$("$PY" - "$DEPLOYMENT" "$SIGNED_HOST" "$UPDATE_HOST" <<'PY'
import configparser, sys, urllib.parse
parser = configparser.ConfigParser(interpolation=None)
parser.optionxform = str
parser.read(sys.argv[1])
hosts = [v for k, v in parser["deployment"].items() if k.endswith("Host") and v]
web = urllib.parse.urlsplit(parser["deployment"].get("MakerWebAddress", "")).hostname
if web:
    hosts.append(web)
hosts += sys.argv[2:]
print("\n".join(dict.fromkeys(hosts)))
PY
)
{
    echo "[drives]"
    echo "C = $DRIVE_C"
    echo "[system]"
    echo "administrator = 1"
    echo "time_scale = $TIME_SCALE"
    echo "[http]"
    echo "offline = 1"
    echo "ca_file = $CA"
    echo "[hosts]"
    while read -r host; do
        [[ -n "$host" ]] && echo "$host:443 = 127.0.0.1:$PORT"
    done <<< "$HOSTS"
} > "$DEMO/platform.ini"
export ORVANE_PLATFORM="$DEMO/platform.ini"

INSTALL_DIR="$DRIVE_C/Program Files/Orvane 2024"
UPDATER_DIR="$DRIVE_C/ProgramData/OrvaneUpdater"
source "$ROOT/scripts/demo-auto.sh"

# run LOGNAME EXE ARGS...: runs one program of the demo, its output in logs/.
# With --auto, the clicks of the road named by AUTO_ROAD go with it.
run() {
    local log="$DEMO/logs/$1.out"; shift
    local code=0
    if ((AUTO)) && [[ -n "${AUTO_ROAD:-}" ]]; then
        # In the background (so the clicks can go on), where Ctrl-C does not
        # reach it: the exit trap ends it then.
        "$@" > "$log" 2>&1 &
        RUN_PID=$!
        "auto_$AUTO_ROAD" "$RUN_PID" "$log" || true
        wait "$RUN_PID" || code=$?
        RUN_PID=""
    else
        "$@" > "$log" 2>&1 || code=$?
    fi
    return $code
}

# Tree digest without the bookkeeping the program keeps beside the product.
tree_equal() {
    diff -r -q -x 'uninstall000.*' -x 'update000.*' -x Various -x 'logfile.txt' "$1" "$2" > /dev/null
}

# logged LOG...: "; logged: Code: N -> text" for the first error record of the runs.
logged() {
    local first
    first=$({ grep -h -o 'Code: [0-9]* -> [^-]*' "$@" 2>/dev/null || true; } | head -n 1 | sed 's/ *$//')
    [[ -n "$first" ]] && echo "; logged: $first"
    return 0
}

OUTCOMES=()
FAILED=0
road() {
    OUTCOMES+=("$1")
    [[ "$2" == FAILED* ]] && FAILED=1
    printf 'Road %-10s %s\n' "$1:" "$2"
}

# ---- install: the download manager downloads the setup and installs it.
if wants install; then
    cp "$BUILD/bin/Orvane_24_0_Download.exe" "$DEMO/app/"
    code=0
    if ((WINDOWED)); then
        AUTO_ROAD=install run install "$DEMO/app/Orvane_24_0_Download.exe" -l || code=$?
    else
        # Window-less, the setup archive and cache lie beside the executable, as
        # an administrator's copy of a downloaded setup would.
        "$PY" - "$DEMO/release.json" "$DEMO/app" <<'PY'
import json, os, shutil, sys
release = json.load(open(sys.argv[1]))
for part in release["parts"]:
    shutil.copyfile(os.path.join(release["folder"], part),
                    os.path.join(sys.argv[2], "Orvane_24_0_Download" + part[part.rfind("."):]))
PY
        cp "$DEMO/release.cache" "$DEMO/app/Orvane_24_0_Download.cache"
        run install "$DEMO/app/Orvane_24_0_Download.exe" -s -e -l || code=$?
    fi
    if [[ -d "$INSTALL_DIR" ]] && tree_equal "$DRIVE_C/Builds/24.0.1" "$INSTALL_DIR" &&
        [[ -f "$INSTALL_DIR/uninstall000.exe" && -f "$INSTALL_DIR/update000.exe" ]]; then
        road install "installed build 24.0.1 in C:\\Program Files\\Orvane 2024 (exit $code$(logged "$DEMO/logs/install.out"))"
    else
        road install "FAILED (exit $code$(logged "$DEMO/logs/install.out")): see $DEMO/logs/install.out"
    fi
fi

# ---- bake: the compare tool turns builds 24.0.1 and 24.0.3 into an update
# package, published on the services with its update list and meta.json.
if wants bake; then
    code=0
    # Its own copy: the executable's name picks the mode.
    cp "$BUILD/bin/Orvane_24_0_Download.exe" "$DEMO/app/orvane_update_compare_tool.exe"
    run bake "$DEMO/app/orvane_update_compare_tool.exe" -s -e -c 'C:\Builds\24.0.1' -u 'C:\Builds\24.0.3' \
        -o 'C:\Builds\package' || code=$?
    if [[ -f "$DRIVE_C/Builds/package/installationData.json" ]]; then
        # The product asks with its own version; the administrator's download with
        # the major version alone and the long product code, its install with the
        # installation's version (the release's 2024.0, patch 0).
        for list in 24.0.1:PRO 24:ORV24PRO 24.0.0:ORV24PRO; do
            "$PY" "$ROOT/tools/make_release.py" --root "$DEMO/services" --tree "$DRIVE_C/Builds/package" \
                --deployment "$DEPLOYMENT" --kind update --name "$UPDATE_NAME" --storage-path "Updates/$UPDATE_NAME" \
                --token "?sv=demo" --password "demo-update-password" --version 24.0.3 --for-version "${list%%:*}" \
                --for-product "${list#*:}" --host "$UPDATE_HOST" --part-size 1m > /dev/null
        done
        mkdir -p "$DEMO/services/content/downloadmanager/updates/2024_0_3"
        echo '{"assets": {}}' > "$DEMO/services/content/downloadmanager/updates/2024_0_3/meta.json"
        changed=$("$PY" -c 'import json,sys; m=json.load(open(sys.argv[1]))
print("%d added, %d modified, %d deleted" % (len(m["filesAdded"]), len(m["filesModified"]), len(m["filesDeleted"])))' \
            "$DRIVE_C/Builds/package/installationData.json")
        road bake "update package 24.0.1 -> 24.0.3 ($changed) published as $UPDATE_NAME (exit $code$(logged "$DEMO/logs/bake.out"))"
    else
        road bake "FAILED (exit $code$(logged "$DEMO/logs/bake.out")): no package; see $DEMO/logs/bake.out"
    fi
fi

# ---- update: with the product "running" (a stand-in process), the updater
# downloads the update; once the product has ended, the update installer
# installs it. Window-less, the administrator's road installs it instead (the
# update installer has a window only): its download into a folder, then -j.
if wants update; then
    code=0
    if [[ ! -f "$INSTALL_DIR/update000.exe" ]]; then
        road update "SKIPPED: nothing installed"
    else
        sleep 600 &
        PRODUCT_PID=$!
        run update-download "$INSTALL_DIR/update000.exe" -u -p pro -v 24.0.1 -i "$PRODUCT_PID" -a -l || code=$?
        downloaded=0
        grep -q 'status *= *downloaded' "$UPDATER_DIR/pro/update.ini" 2>/dev/null && downloaded=1
        stop_pid "$PRODUCT_PID"
        if ((WINDOWED)); then
            AUTO_ROAD=update run update-install "$INSTALL_DIR/update000.exe" -s -p pro -v 24.0.1 \
                -i "$PRODUCT_PID" -a -l || code=$?
        else
            mkdir -p "$DRIVE_C/Updates"
            run update-admin-download "$DEMO/app/Orvane_24_0_Download.exe" -t -v 'C:\Updates' -w pro \
                -x 24.0.0 || code=$?
            run update-install "$INSTALL_DIR/update000.exe" -j -n 'C:\Updates' -l || code=$?
        fi
        PRODUCT_PID=""
        if tree_equal "$DRIVE_C/Builds/24.0.3" "$INSTALL_DIR"; then
            how="by the update installer"
            ((WINDOWED)) || how="by the administrator's download and install (-t, -j)"
            road update "$([[ $downloaded == 1 ]] && echo "downloaded by the updater, ")installed $how: the tree is build 24.0.3 (exit $code$(logged "$DEMO"/logs/update-*.out))"
        else
            road update "FAILED (exit $code$(logged "$DEMO"/logs/update-*.out)): the tree is not build 24.0.3; see $DEMO/logs/update-*.out"
        fi
    fi
fi

# ---- uninstall: the installed uninstaller removes the product.
if wants uninstall; then
    code=0
    if [[ ! -f "$INSTALL_DIR/uninstall000.exe" ]]; then
        road uninstall "SKIPPED: nothing installed"
    else
        if ((WINDOWED)); then
            AUTO_ROAD=uninstall run uninstall "$INSTALL_DIR/uninstall000.exe" || code=$?
        else
            run uninstall "$INSTALL_DIR/uninstall000.exe" -s -e || code=$?
        fi
        # The uninstaller's own copy goes with the self-delete task a (scaled)
        # minute after it ended.
        waits=$(awk -v s="$TIME_SCALE" 'BEGIN { print int(700 * s) + 50 }')
        for _ in $(seq "$waits"); do [[ -e "$INSTALL_DIR/uninstall000.exe" ]] || break; sleep 0.1; done
        left=$({ find "$INSTALL_DIR" -type f ! -name logfile.txt 2>/dev/null || true; } | wc -l)
        if ((left == 0)); then
            note=""
            [[ -e "$INSTALL_DIR/logfile.txt" ]] && note="; a logfile.txt written there after the installation stays"
            road uninstall "removed the product (exit $code$(logged "$DEMO/logs/uninstall.out")$note)"
        else
            road uninstall "FAILED (exit $code$(logged "$DEMO/logs/uninstall.out")): $left files left in $INSTALL_DIR; see $DEMO/logs/uninstall.out"
        fi
    fi
fi

REQUESTS=$(grep -c '"phase":"end"' "$DEMO/services/requests.log" 2>/dev/null || true)
echo "Requests served by the maker's services: ${REQUESTS:-0}; program output in $DEMO/logs"
MODE="window-less"
((WINDOWED)) && MODE="windowed"
((AUTO)) && MODE="windowed, clicked by xdotool"
echo "Demo ($MODE) ran the roads: ${OUTCOMES[*]}; files in $DEMO"
exit $FAILED
