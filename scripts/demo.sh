#!/usr/bin/env bash
# Runs the built download manager in a private "C:" root against the maker's
# services on loopback: a local HTTPS server (tools/MakerServices) with a
# release made from a small product tree. Nothing but 127.0.0.1 is contacted.
# With a display it runs windowed (download, installation info, installation,
# finished: the user clicks through), otherwise the silent road. The demo
# folder is kept, so the installed tree and logfile.txt can be looked at.
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"
BUILD="${BUILD:-$ROOT/build}"
DEPLOYMENT="$ROOT/deploy/orvane.ini"
RELEASE_NAME="Orvane_24_0"
SIGNED_HOST="signed-storage.orvane.test"

DEMO="$(mktemp -d)"
SERVER_PID=""
stop_server() {
    if [[ -n "$SERVER_PID" ]] && kill -0 "$SERVER_PID" 2>/dev/null; then
        kill -TERM "$SERVER_PID" 2>/dev/null || true
        for _ in $(seq 100); do
            kill -0 "$SERVER_PID" 2>/dev/null || break
            sleep 0.1
        done
        kill -0 "$SERVER_PID" 2>/dev/null && kill -KILL "$SERVER_PID" 2>/dev/null
        wait "$SERVER_PID" 2>/dev/null || true
    fi
    SERVER_PID=""
}
trap 'stop_server' EXIT
trap 'exit 130' INT TERM

mkdir -p "$DEMO/drive_c" "$DEMO/app" "$DEMO/services/storage" "$DEMO/services/content" "$DEMO/product/bin"
# The screens' Windows fonts, as Debian's stand-ins under their Windows names.
"$ROOT/scripts/fonts.sh" windows "$DEMO/drive_c/Windows/Fonts"

# A small product tree, released as a split, password-protected setup archive
# with its CRC list in signed storage.
printf 'Orvane demo build\n' > "$DEMO/product/readme.txt"
head -c 300000 /dev/urandom > "$DEMO/product/bin/Orvane.exe"
printf '{"demo": true}\n' > "$DEMO/product/bin/settings.json"
python3 "$ROOT/tools/make_release.py" --root "$DEMO/services" --tree "$DEMO/product" \
    --deployment "$DEPLOYMENT" --name "$RELEASE_NAME" --storage-path Setup/Release \
    --token demo-token --signed --host "$SIGNED_HOST" --part-size 100k > "$DEMO/release.json"
echo "Demo release: $(cat "$DEMO/release.json")"
# Service content of the release: meta.json with a screen image, the two
# translation files and the release channels naming this very build.
mkdir -p "$DEMO/content/core"
python3 -c 'import sys, struct, zlib
def chunk(kind, data):
    return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))
raw = b"".join(b"\0" + b"\x2a\x6f\xb4\xff" * 16 for _ in range(16))
sys.stdout.buffer.write(b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", 16, 16, 8, 6, 0, 0, 0))
                        + chunk(b"IDAT", zlib.compress(raw)) + chunk(b"IEND", b""))' > "$DEMO/content/core/logo.png"
python3 "$ROOT/tools/make_release.py" --root "$DEMO/services" --tree "$DEMO/content" \
    --deployment "$DEPLOYMENT" --name "$RELEASE_NAME" --kind content \
    --cache-out "$DEMO/release.cache" > /dev/null

"$BUILD/bin/MakerServices" --root "$DEMO/services" --deployment "$DEPLOYMENT" \
    > "$DEMO/services/server.out" 2>&1 &
SERVER_PID=$!
READY="$DEMO/services/ready.json"
for _ in $(seq 300); do
    [[ -s "$READY" ]] && break
    kill -0 "$SERVER_PID" 2>/dev/null || { cat "$DEMO/services/server.out" >&2; echo "MakerServices ended at start" >&2; exit 1; }
    sleep 0.1
done
[[ -s "$READY" ]] || { echo "MakerServices did not start in time" >&2; exit 1; }
read -r PORT CA < <(python3 -c 'import json,sys; r=json.load(open(sys.argv[1])); print(r["port"], r["ca"])' "$READY")
echo "Maker's services on 127.0.0.1:$PORT (request log: $DEMO/services/requests.log)"

# Every host of the deployment, and the release's storage host, goes to the
# local server; the offline switch keeps any other name from being looked up.
HOSTS=$(python3 - "$DEPLOYMENT" "$SIGNED_HOST" <<'PY'
import configparser, sys, urllib.parse
parser = configparser.ConfigParser(interpolation=None)
parser.optionxform = str
parser.read(sys.argv[1])
hosts = [v for k, v in parser["deployment"].items() if k.endswith("Host") and v]
web = urllib.parse.urlsplit(parser["deployment"].get("MakerWebAddress", "")).hostname
if web:
    hosts.append(web)
hosts.append(sys.argv[2])
print("\n".join(dict.fromkeys(hosts)))
PY
)
{
    echo "[drives]"
    echo "C = $DEMO/drive_c"
    echo "[http]"
    echo "offline = 1"
    echo "ca_file = $CA"
    echo "[hosts]"
    while read -r host; do
        [[ -n "$host" ]] && echo "$host:443 = 127.0.0.1:$PORT"
    done <<< "$HOSTS"
} > "$DEMO/platform.ini"

cp "$BUILD/bin/"*.exe "$DEMO/app/"
export ORVANE_PLATFORM="$DEMO/platform.ini"
if [[ -n "${DISPLAY:-}" || -n "${WAYLAND_DISPLAY:-}" ]]; then
    ROAD="windowed"
    ARGS=(-l)
else
    # The silent road installs from the setup archive and the cache beside
    # the executable, as an administrator's copy of a downloaded setup would.
    ROAD="silent"
    ARGS=(-s -e -l)
    python3 - "$DEMO/release.json" "$DEMO/app" <<'PY'
import json, os, shutil, sys
release = json.load(open(sys.argv[1]))
for part in release["parts"]:
    shutil.copyfile(os.path.join(release["folder"], part),
                    os.path.join(sys.argv[2], "Orvane_24_0_Download" + part[part.rfind("."):]))
PY
    cp "$DEMO/release.cache" "$DEMO/app/Orvane_24_0_Download.cache"
fi
set +e
"$DEMO/app/Orvane_24_0_Download.exe" "${ARGS[@]}" "$@"
CODE=$?
set -e
REQUESTS=$(grep -c '"phase":"end"' "$DEMO/services/requests.log" 2>/dev/null || true)
echo "Requests served by the maker's services: ${REQUESTS:-0}"
INSTALLED=$(find "$DEMO/drive_c/Program Files" -mindepth 1 -maxdepth 1 -type d -name 'Orvane *' -print -quit 2>/dev/null || true)
echo "Demo: the $ROAD road; installed tree: ${INSTALLED:-(none: not installed)}; logfile.txt: $DEMO/app/logfile.txt"
exit "$CODE"
