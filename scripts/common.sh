# Shared by setup.sh and test.sh.
set -euo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
JOBS="$(nproc)"

# Installs every package of scripts/packages.txt that is missing; apt-get
# update runs once, and only when something has to be installed.
install_packages() {
    local missing=()
    while read -r pkg; do
        [[ -z "$pkg" || "$pkg" == \#* ]] && continue
        dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q "install ok installed" || missing+=("$pkg")
    done < "$ROOT/scripts/packages.txt"
    if ((${#missing[@]})); then
        echo "Installing: ${missing[*]}"
        local sudo=""
        [[ "$(id -u)" != 0 ]] && sudo="sudo"
        $sudo apt-get update -qq
        DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
    fi
    # The icon font the program carries comes from the npm registry.
    "$ROOT/scripts/fonts.sh" icon >/dev/null
}

# configure_build DIR [cmake args...]
configure_build() {
    local dir="$1"; shift
    cmake -S "$ROOT" -B "$dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo "$@" >/dev/null
    # Progress lines are dropped; warnings and errors stay.
    cmake --build "$dir" -j "$JOBS" 2>&1 | { grep -v -E '^\[ *[0-9]+%\] (Building|Linking|Built target)' || true; }
}
