#!/usr/bin/env bash
# Usage: scripts/screenshots.sh DIR [--scale N]
# Builds the program and writes a PNG of every window (the main window in each skin, menus,
# dialogs) into DIR, on a real X server (Xvfb) with a throw-away home so no user setting is read
# or written. Without --scale, pictures are made at 1x into DIR/1x and at 2x into DIR/2x.
set -euo pipefail
cd "$(dirname "$0")/.."
if [ $# -lt 1 ]; then
  echo "Usage: $0 DIR [--scale N]" >&2
  exit 2
fi
out="$(realpath -m "$1")"
shift
scales=(1 2)
if [ "${1:-}" = "--scale" ] && [ -n "${2:-}" ]; then
  scales=("$2")
fi
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build --target kavlo-screenshots
home="$(mktemp -d)"
trap 'rm -rf "$home"' EXIT
# No session bus: X11 accessibility would otherwise have libdbus start one, which can hang.
for scale in "${scales[@]}"; do
  dir="$out"
  if [ ${#scales[@]} -gt 1 ]; then dir="$out/${scale}x"; fi
  mkdir -p "$dir"
  HOME="$home" XDG_CONFIG_HOME="$home/.config" XDG_CACHE_HOME="$home/.cache" \
    QT_QPA_PLATFORM=xcb QT_SCALE_FACTOR="$scale" SDL_AUDIODRIVER=dummy \
    DBUS_SESSION_BUS_ADDRESS=unix:path=/nonexistent/no-session-bus \
    xvfb-run -a -s "-screen 0 2560x1600x24" ./build/bin/kavlo-screenshots "$dir"
done
