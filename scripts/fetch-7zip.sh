#!/usr/bin/env bash
# fetch-7zip.sh DEST
# Fetches Debian's 7zip source package into DEST/src through a private APT
# configuration in DEST/apt: the source lists are the machine's own Debian
# entries (this release's suites) turned from deb into deb-src, so no archive
# address is kept anywhere but on the machine. Nothing of the system's APT
# state is touched. Prints the path of the unpacked source tree.
set -euo pipefail
DEST="$(mkdir -p "$1" && cd "$1" && pwd)"
APT="$DEST/apt"
SRC="$DEST/src"

found_tree() {
    local tree
    for tree in "$SRC"/7zip-*/; do
        [[ -f "$tree/CPP/7zip/UI/Common/Extract.cpp" ]] && { echo "${tree%/}"; return 0; }
    done
    return 1
}
if found_tree >/dev/null 2>&1; then found_tree; exit 0; fi

command -v dpkg-source >/dev/null || { echo "fetch-7zip: dpkg-source (dpkg-dev) is missing" >&2; exit 1; }
codename="$(. /etc/os-release && echo "${VERSION_CODENAME:-}")"
[[ -n "$codename" ]] || { echo "fetch-7zip: no release code name in /etc/os-release" >&2; exit 1; }

rm -rf "$APT"
mkdir -p "$APT/lists/partial" "$APT/cache/archives/partial" "$APT/sources.list.d"
sources="$APT/sources.list.d/debian-src.sources"
: >"$sources"

# The machine's deb822 files (*.sources): each stanza of type deb for a suite of
# this release, written again as deb-src.
shopt -s nullglob
for file in /etc/apt/sources.list.d/*.sources; do
    awk -v codename="$codename" '
        function flush() {
            if (n && isdeb && ours && enabled) {
                for (i = 1; i <= n; i++) {
                    if (tolower(lines[i]) ~ /^types:/) print "Types: deb-src"; else print lines[i]
                }
                print ""
            }
            n = 0; isdeb = 0; ours = 0; enabled = 1
        }
        BEGIN { n = 0; enabled = 1 }
        /^[ \t]*#/ { next }
        /^[ \t]*$/ { flush(); next }
        {
            lines[++n] = $0
            key = tolower($1)
            if (key == "types:") for (i = 2; i <= NF; i++) if ($i == "deb") isdeb = 1
            if (key == "suites:") for (i = 2; i <= NF; i++) if ($i == codename || index($i, codename "-") == 1) ours = 1
            if (key == "enabled:" && tolower($2) == "no") enabled = 0
        }
        END { flush() }' "$file" >>"$sources"
done
# One-line files (sources.list and *.list): "deb" lines of this release as "deb-src".
oneline="$APT/sources.list"
: >"$oneline"
for file in /etc/apt/sources.list /etc/apt/sources.list.d/*.list; do
    [[ -f "$file" ]] || continue
    awk -v codename="$codename" '
        $1 == "deb" {
            for (i = 2; i <= NF; i++) if ($i == codename || index($i, codename "-") == 1) { sub(/^deb/, "deb-src"); print; next }
        }' "$file" >>"$oneline"
done
[[ -s "$sources" || -s "$oneline" ]] || { echo "fetch-7zip: no Debian entry for $codename in the apt sources" >&2; exit 1; }

# The machine's own settings (proxies, credentials) still apply; only the
# source lists and the list and package caches are private.
opts=(-o "Dir::Etc::sourcelist=$oneline" -o "Dir::Etc::sourceparts=$APT/sources.list.d"
      -o "Dir::State::Lists=$APT/lists" -o "Dir::Cache=$APT/cache"
      -o "Debug::NoLocking=1" -o "APT::Sandbox::User=$(id -un)")
# A failing extra entry (a suite without sources) must not stop the fetch: the
# source request below tells whether 7zip was found.
apt-get "${opts[@]}" -qq update >"$APT/update.log" 2>&1 || echo "fetch-7zip: apt-get update reported problems (see $APT/update.log)" >&2
mkdir -p "$SRC"
(cd "$SRC" && apt-get "${opts[@]}" -qq source 7zip >"$APT/source.log" 2>&1) \
    || { cat "$APT/source.log" >&2; echo "fetch-7zip: apt-get source 7zip failed" >&2; exit 1; }
found_tree || { echo "fetch-7zip: no 7zip source tree in $SRC" >&2; exit 1; }
