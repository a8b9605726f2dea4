# Shared by setup.sh and test.sh.
set -euo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
# ORVANE_JOBS caps the parallel jobs on a machine shared with other builds.
JOBS="${ORVANE_JOBS:-$(nproc)}"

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
        # No package may start a service while it installs (nginx-light would serve
        # port 80); a policy of our own only when the machine has none.
        local policy=/usr/sbin/policy-rc.d own_policy=0
        if [[ ! -e "$policy" ]]; then
            printf '#!/bin/sh\nexit 101\n' | $sudo tee "$policy" >/dev/null
            $sudo chmod 0755 "$policy"
            own_policy=1
        fi
        local rc=0 before
        before="$(dpkg-query -W -f='${Package}\n' | sort)"
        DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}" || rc=$?
        ((own_policy)) && $sudo rm -f "$policy"
        ((rc == 0)) || return $rc
        # Services often come with a dependency (nginx's with nginx-common).
        disable_services $(comm -13 <(echo "$before") <(dpkg-query -W -f='${Package}\n' | sort))
    fi
    # The icon font the program carries comes from the npm registry.
    "$ROOT/scripts/fonts.sh" icon >/dev/null
}

# disable_services PKG...: stops and disables every service the packages ship; the
# benchmarks start their own servers on free ports.
disable_services() {
    local sudo=""
    [[ "$(id -u)" != 0 ]] && sudo="sudo"
    local name
    while read -r name; do
        [[ -n "$name" ]] || continue
        echo "Disabling the service $name"
        if [[ -d /run/systemd/system ]]; then
            $sudo systemctl disable --now "$name" >/dev/null 2>&1 || true
        else
            $sudo update-rc.d "$name" disable >/dev/null 2>&1 || true
            [[ -x "/etc/init.d/$name" ]] && $sudo "/etc/init.d/$name" stop >/dev/null 2>&1 || true
        fi
    done < <(for pkg in "$@"; do dpkg -L "$pkg" 2>/dev/null; done |
        grep -E '^/etc/init\.d/[^/]+$|^/lib/systemd/system/[^/]+\.service$' |
        sed -e 's|.*/||' -e 's|\.service$||' | sort -u)
}

# configure_build DIR [cmake args...]
configure_build() {
    local dir="$1"; shift
    cmake -S "$ROOT" -B "$dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo "$@" >/dev/null
    # Progress lines are dropped; warnings and errors stay.
    cmake --build "$dir" -j "$JOBS" 2>&1 | { grep -v -E '^\[ *[0-9]+%\] (Building|Linking|Built target)' || true; }
}

# Whether this machine lets root mount overlays in a private mount namespace (a
# container may not).
overlays_possible() {
    command -v unshare >/dev/null || return 1
    local probe ok=1
    probe="$(mktemp -d /tmp/orvane-overlay-probe.XXXXXX)"
    mkdir -p "$probe/l" "$probe/u" "$probe/w" "$probe/m"
    unshare -m --propagation private \
        mount -t overlay overlay -o "lowerdir=$probe/l,upperdir=$probe/u,workdir=$probe/w" "$probe/m" \
        >/dev/null 2>&1 && ok=0
    rm -rf "$probe"
    return $ok
}

# guard_default_roots CMD...: runs the command so that it cannot touch the machine's
# own roots of the program (/var/lib/orvane, /etc/orvane, ~/.local/share/orvane), and
# fails when it tried. As root, the command runs in a private mount namespace whose
# /var/lib, /etc and ~/.local/share are overlays: what it writes there lands in this
# run's own upper folders, which are then looked at, so other runs on the machine
# neither disturb the check nor see the writes. Without root (or where overlays cannot
# be mounted), the roots are compared before and after instead (a concurrent run there
# can then be blamed wrongly).
guard_default_roots() {
    local home_share="${HOME:-/root}/.local/share"
    local roots=(/var/lib/orvane /etc/orvane "$home_share/orvane")
    if [[ "$(id -u)" == 0 ]] && overlays_possible; then
        mkdir -p "$home_share"
        local upper rc=0
        upper="$(mktemp -d /tmp/orvane-roots-guard.XXXXXX)"
        ORVANE_GUARD_UPPER="$upper" ORVANE_GUARD_HOME_SHARE="$home_share" \
            unshare -m --propagation private bash -c '
                set -e
                i=0
                for lower in /var/lib /etc "$ORVANE_GUARD_HOME_SHARE"; do
                    mkdir -p "$ORVANE_GUARD_UPPER/$i/u" "$ORVANE_GUARD_UPPER/$i/w"
                    mount -t overlay overlay \
                        -o "lowerdir=$lower,upperdir=$ORVANE_GUARD_UPPER/$i/u,workdir=$ORVANE_GUARD_UPPER/$i/w" "$lower"
                    i=$((i + 1))
                done
                set +e
                "$@"' guard "$@" || rc=$?
        local touched=()
        local i=0
        for root in "${roots[@]}"; do
            [[ -e "$upper/$i/u/orvane" ]] && touched+=("$root")
            i=$((i + 1))
        done
        rm -rf "$upper"
        if ((${#touched[@]})); then
            echo "FAILED: a test touched the machine's own roots: ${touched[*]}" >&2
            return 1
        fi
        return $rc
    fi
    local before after rc=0
    before="$(find "${roots[@]}" -printf '%p %s %T@\n' 2>/dev/null | sort)"
    "$@" || rc=$?
    after="$(find "${roots[@]}" -printf '%p %s %T@\n' 2>/dev/null | sort)"
    if [[ "$before" != "$after" ]]; then
        echo "FAILED: the machine's own roots changed during the tests:" >&2
        diff <(echo "$before") <(echo "$after") >&2 || true
        return 1
    fi
    return $rc
}
