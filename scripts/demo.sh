#!/usr/bin/env bash
# Runs the built download manager in a private "C:" root.
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"
BUILD="${BUILD:-$ROOT/build}"
DEMO="$(mktemp -d)"
trap 'rm -rf "$DEMO"' EXIT
mkdir -p "$DEMO/drive_c" "$DEMO/app"
cat > "$DEMO/platform.ini" <<INI
[drives]
C = $DEMO/drive_c
[network]
offline = true
INI
cp "$BUILD/bin/"*.exe "$DEMO/app/"
export ORVANE_PLATFORM="$DEMO/platform.ini"
"$DEMO/app/Orvane_24_0_Download.exe" -s -e "$@"
