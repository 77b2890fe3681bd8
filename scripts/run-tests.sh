#!/usr/bin/env bash
# Installs what is needed, builds with AddressSanitizer and UndefinedBehaviorSanitizer, and
# runs every test through ctest (the window tests a second time under Xvfb).
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
cmake -S . -B build-test -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKAVLO_SANITIZE=ON -DKAVLO_BUILD_BENCH=OFF
cmake --build build-test
export QT_QPA_PLATFORM=offscreen SDL_AUDIODRIVER=dummy
ctest --test-dir build-test --output-on-failure -j"$(nproc)"
# The fuzz targets keep building and pass their seeds and kept inputs; a few seconds of fuzzing each.
bash scripts/fuzz.sh --smoke
# The window tests once more on a real X server, so a window that only works offscreen is caught.
KAVLO_GUI_PLATFORM=xcb xvfb-run -a -s "-screen 0 1920x1200x24" \
  ctest --test-dir build-test --output-on-failure -L gui
