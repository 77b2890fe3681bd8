#!/usr/bin/env bash
# Builds the Debian package (cpack) and, when run as root with debootstrap at hand, installs it
# into a freshly made Debian 12 root and starts the programs there, the way a user who installs
# the .deb meets them. Prints the package's size and the install time.
#
# Usage: scripts/package.sh [--build-dir DIR] [--no-check] [--keep-root]
#   --build-dir DIR  where to build (default: build-package in the source folder)
#   --no-check       only build the package
#   --keep-root      leave the Debian root behind for a look (its path is printed)
# KAVLO_DEBIAN_MIRROR overrides the mirror the Debian root is made from (default: the first
# Debian mirror of this machine's apt sources). Downloaded packages are kept in
# /var/cache/kavlo-debootstrap, so a second run makes the root from that local cache.
set -euo pipefail

src="$(cd "$(dirname "$0")/.." && pwd)"
build="$src/build-package"
check=1
keep=0
while [ $# -gt 0 ]; do
    case "$1" in
        --build-dir) build="$2"; shift 2 ;;
        --no-check) check=0; shift ;;
        --keep-root) keep=1; shift ;;
        -h|--help) sed -n '2,12p' "$0" | sed 's/^# \{0,1\}//'; exit 0 ;;
        *) echo "package.sh: unknown option $1" >&2; exit 2 ;;
    esac
done

say() { printf '== %s\n' "$*"; }

launcher=()
if command -v ccache >/dev/null 2>&1; then
    launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DCMAKE_C_COMPILER_LAUNCHER=ccache)
    # Lets a build in another folder reuse what the developer build compiled.
    export CCACHE_BASEDIR="$src"
fi
say "building in $build"
cmake -S "$src" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKAVLO_BUILD_TESTS=OFF \
    -DKAVLO_BUILD_BENCH=OFF "${launcher[@]}" >/dev/null
cmake --build "$build" -j "$(nproc)"
rm -f "$build"/kavlo_*.deb
(cd "$build" && cpack -G DEB >/dev/null)
deb="$(ls "$build"/kavlo_*.deb)"
say "package: $deb"
say "package size: $(stat -c %s "$deb") bytes ($(du -h "$deb" | cut -f1))"
dpkg-deb --field "$deb" Version Installed-Size Depends | sed 's/^/   /'
dpkg-deb --contents "$deb" | awk '{print "   " $6}' | grep -E 'bin/|man1/|completions/|applications/|apps/' || true

[ "$check" -eq 1 ] || exit 0
if [ "$(id -u)" -ne 0 ]; then
    say "not root: cannot make a clean Debian 12 root to install the package into; run as root to check it"
    exit 0
fi
if ! command -v debootstrap >/dev/null 2>&1; then
    say "debootstrap is not installed (apt-get install debootstrap): the install check was not done"
    exit 0
fi

mirror="${KAVLO_DEBIAN_MIRROR:-}"
if [ -z "$mirror" ]; then
    mirror="$(grep -rhoE '^URIs: *[^ ]+/debian/?$' /etc/apt/sources.list.d/*.sources 2>/dev/null | head -1 |
        sed 's/^URIs: *//')" || true
fi
if [ -z "$mirror" ]; then
    mirror="$(grep -hoE '^deb +[^ ]+/debian/? +bookworm' /etc/apt/sources.list 2>/dev/null | head -1 |
        awk '{print $2}')" || true
fi
[ -n "$mirror" ] || { say "no Debian mirror known (set KAVLO_DEBIAN_MIRROR): the install check was not done"; exit 1; }

root="$(mktemp -d /var/tmp/kavlo-deb-check.XXXXXX)"
# shellcheck disable=SC2317 # called by the EXIT trap
cleanup() {
    for m in dev/pts dev proc; do
        mountpoint -q "$root/$m" && umount -l "$root/$m"
    done
    if [ "$keep" -eq 1 ]; then
        say "Debian root kept at $root"
    else
        rm -rf --one-file-system "$root"
    fi
}
trap cleanup EXIT
cache=/var/cache/kavlo-debootstrap
mkdir -p "$cache"

say "making a clean Debian 12 root from $mirror"
t0=$(date +%s.%N)
debootstrap --variant=minbase --cache-dir="$cache" bookworm "$root" "$mirror" >"$root.log" 2>&1 ||
    { tail -20 "$root.log"; say "debootstrap failed (log: $root.log)"; exit 1; }
t1=$(date +%s.%N)
rm -f "$root.log"
cat >"$root/etc/apt/sources.list" <<SOURCES
deb $mirror bookworm main
deb $mirror bookworm-updates main
SOURCES
mount -t proc proc "$root/proc"
mount --bind /dev "$root/dev"
mount --bind /dev/pts "$root/dev/pts"
cp "$deb" "$root/tmp/"
"$build/bin/kavlo-fixtures" mov-h264-aac "$root/tmp/clip.mov" >/dev/null

in_root() { chroot "$root" env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin HOME=/root LANG=C.UTF-8 "$@"; }
in_root apt-get -o APT::Sandbox::User=root update -q >/dev/null
say "installing the package and its dependencies"
t2=$(date +%s.%N)
in_root env DEBIAN_FRONTEND=noninteractive apt-get -o APT::Sandbox::User=root install -y -q --no-install-recommends \
    "/tmp/$(basename "$deb")" >"$root/tmp/install.log" 2>&1 ||
    { tail -30 "$root/tmp/install.log"; say "installing the package failed"; exit 1; }
t3=$(date +%s.%N)
grep -E '^[0-9]+ upgraded|^Need to get|^After this operation' "$root/tmp/install.log" | sed 's/^/   /'

failed=0
run() {
    say "$*"
    if ! in_root "$@"; then
        say "FAILED: $*"
        failed=1
    fi
}
run sh -c 'kavlo-convert --help | head -3'
run kavlo --version
run kavlo-probe --version
run sh -c 'kavlo-convert --quiet --json --profile "ipod video h.264" --trim 0,1 -o /tmp/out /tmp/clip.mov'
run sh -c 'kavlo-probe /tmp/out/*.mp4 | head -4'
run sh -c 'ls /usr/share/man/man1/kavlo*.1 /usr/share/bash-completion/completions/kavlo-convert \
    /usr/share/applications/kavlo.desktop /usr/share/icons/hicolor/scalable/apps/kavlo.svg'
run sh -c 'man -l /usr/share/man/man1/kavlo-convert.1 2>/dev/null | head -3 || true'

printf '== making the root: %.1f s; installing the package with its dependencies: %.1f s\n' \
    "$(awk "BEGIN{print $t1 - $t0}")" "$(awk "BEGIN{print $t3 - $t2}")"
if [ "$failed" -eq 0 ]; then
    say "install check passed"
else
    say "install check FAILED"
fi
exit "$failed"
