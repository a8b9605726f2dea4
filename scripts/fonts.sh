#!/usr/bin/env bash
# The fonts of the user interface.
#   fonts.sh icon            installs Font Awesome 5 Free Solid (npm) below .deps/
#   fonts.sh windows DIR     links the Debian stand-ins into DIR (an emulated
#                            "C:\Windows\Fonts") under the Windows file names
set -euo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
ICON_DIR="$ROOT/.deps/fontawesome"
ICON_FONT="$ICON_DIR/node_modules/@fortawesome/fontawesome-free/webfonts/fa-solid-900.ttf"

case "${1:-}" in
icon)
    [[ -s "$ICON_FONT" ]] && { echo "$ICON_FONT"; exit 0; }
    if ! command -v npm >/dev/null 2>&1; then
        sudo=""; [[ "$(id -u)" != 0 ]] && sudo="sudo"
        DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends npm >&2
    fi
    mkdir -p "$ICON_DIR"
    npm install --prefix "$ICON_DIR" --no-save --no-audit --no-fund --loglevel=error \
        "@fortawesome/fontawesome-free@5" >&2
    [[ -s "$ICON_FONT" ]] || { echo "Font Awesome 5 Free Solid was not installed" >&2; exit 1; }
    echo "$ICON_FONT"
    ;;
windows)
    dir="${2:?folder}"
    mkdir -p "$dir"
    while read -r name source; do
        [[ -z "$name" || "$name" == \#* ]] && continue
        ln -sfn "$source" "$dir/$name"
    done <"$ROOT/scripts/windows-fonts.txt"
    ;;
*)
    echo "usage: fonts.sh icon | windows DIR" >&2
    exit 2
    ;;
esac
