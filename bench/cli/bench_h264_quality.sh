#!/usr/bin/env bash
# Picture quality for the bits spent: kavlo-convert's general H.264 profile against the installed
# ffmpeg program's own libx264 defaults (the yardstick) at the same size, frame rate and bit rate,
# side by side in one run, on real clips. For each clip and encoder: SSIM and PSNR of the output
# against the decoded source, the video's bit rate as written, and the wall time (fastest of
# REPEATS runs).
#
#   bash bench/cli/bench_h264_quality.sh [BUILD_DIR] [KBPS] [REPEATS] CLIP...
#
# BUILD_DIR defaults to build, KBPS to 4000, REPEATS to 2. The clips keep their size and frame
# rate. The user's settings are not touched: the runs use a private settings folder.
set -euo pipefail
build="${1:-build}"
kbps="${2:-4000}"
repeats="${3:-2}"
shift 3 || { echo "usage: $0 BUILD_DIR KBPS REPEATS CLIP..." >&2; exit 1; }
[ "$#" -gt 0 ] || { echo "no clips given" >&2; exit 1; }
export QT_QPA_PLATFORM="${QT_QPA_PLATFORM:-offscreen}"
convert="$build/bin/kavlo-convert"
[ -x "$convert" ] || { echo "missing $convert (build it first)" >&2; exit 1; }
command -v ffmpeg >/dev/null || { echo "the ffmpeg program is needed as the yardstick" >&2; exit 1; }
profile=2603 # H.264/MPEG-4 AVC Video (*.mp4): a profile for no particular device

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
export HOME="$work/home" XDG_CONFIG_HOME="$work/config" XDG_CACHE_HOME="$work/cache"
mkdir -p "$HOME"

# Fastest wall time of N runs, in seconds; the command writes into $work/out.
best_of() {
  local best="" t n="$1"
  shift
  for _ in $(seq 1 "$n"); do
    rm -rf "$work/out"
    mkdir -p "$work/out"
    TIMEFORMAT='%R'
    t="$( { time "$@" > /dev/null 2> "$work/err"; } 2>&1 )" || { cat "$work/err" >&2; exit 1; }
    if [ -z "$best" ] || awk -v a="$t" -v b="$best" 'BEGIN { exit !(a < b) }'; then best="$t"; fi
  done
  echo "$best"
}

# "SSIM PSNR kbit/s" of an output against its source; both start at 0 so that the pictures
# are paired by their place, whatever time the source's first picture carried. A source whose
# pictures come at uneven times (interlaced camera files with field pictures) pairs badly either
# way: compare such clips by their rows side by side only, not with the other clips.
measure() {
  local out="$1" src="$2" ssim psnr rate
  local log
  log="$(ffmpeg -hide_banner -nostats -i "$out" -i "$src" -lavfi \
    "[0:v]setpts=PTS-STARTPTS,split[a][b];[1:v]setpts=PTS-STARTPTS,split[c][d];[a][c]ssim;[b][d]psnr" -f null - 2>&1)"
  ssim="$(grep -o 'All:[0-9.]*' <<< "$log" | head -1 | cut -d: -f2)"
  psnr="$(grep -o 'average:[0-9.inf]*' <<< "$log" | head -1 | cut -d: -f2)"
  rate="$(ffprobe -v error -select_streams v:0 -show_entries stream=bit_rate -of csv=p=0 "$out")"
  echo "$ssim $psnr $(awk -v r="$rate" 'BEGIN { printf "%.0f", r / 1000 }')"
}

printf '%-44s %-22s %7s %7s %8s %7s %6s\n' clip encoder SSIM "PSNR dB" "kbit/s" "wall s" ratio
for src in "$@"; do
  name="$(basename "$src")"
  ff="$(best_of "$repeats" ffmpeg -v error -y -i "$src" -map 0:v:0 -map 0:a:0? -c:v libx264 -b:v "${kbps}k" \
    -pix_fmt yuv420p -c:a aac -b:a 128k "$work/out/ff.mp4")"
  cp "$work/out/ff.mp4" "$work/ff.mp4"
  ours="$(best_of "$repeats" "$convert" -q --profile "$profile" --set VideoEncoder=H264 \
    --set VideoBitRate="$kbps" --set "VideoSize=as source" --set "FrameRate=as source" -o "$work/out" "$src")"
  out="$(find "$work/out" -name '*.mp4' | head -1)"
  read -r s1 p1 r1 <<< "$(measure "$work/ff.mp4" "$src")"
  read -r s2 p2 r2 <<< "$(measure "$out" "$src")"
  printf '%-44s %-22s %7s %7s %8s %7.2f %6s\n' "$name" "ffmpeg defaults" "$s1" "$p1" "$r1" "$ff" "1.00"
  printf '%-44s %-22s %7s %7s %8s %7.2f %6s\n' "" "kavlo $profile" "$s2" "$p2" "$r2" "$ours" \
    "$(awk -v a="$ours" -v b="$ff" 'BEGIN { printf "%.2f", a / b }')"
done
