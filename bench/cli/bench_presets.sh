#!/usr/bin/env bash
# Encode speed and picture fidelity of the General and Web presets, side by side in one run
# with the installed ffmpeg program given the equivalent settings (the yardstick):
#  - frames a second of each preset on a 1080p clip (so users can choose a preset for their
#    machine), our wall time over the yardstick's, and SSIM of each output against the source
#    (ours and the yardstick's);
#  - the source is a real camera clip when one is given, otherwise a moving, detailed clip made
#    with the ffmpeg program.
#
#   bash bench/cli/bench_presets.sh [BUILD_DIR] [SECONDS] [CODES] [SOURCE]
#
# BUILD_DIR defaults to build, SECONDS (length of the made clip) to 5, CODES to the 1080p
# General presets and the Web presets. Each preset runs once per tool (an encode of several
# seconds leaves little to chance); the user's settings are not touched.
set -euo pipefail
build="${1:-build}"
seconds="${2:-5}"
codes="${3:-2904 2905 3004 3005 3104 3105 3200 3202 3203}"
source_clip="${4:-}"
export QT_QPA_PLATFORM="${QT_QPA_PLATFORM:-offscreen}"
convert="$build/bin/kavlo-convert"
[ -x "$convert" ] || { echo "missing $convert (build it first)" >&2; exit 1; }
command -v ffmpeg >/dev/null || { echo "the ffmpeg program is needed as the yardstick" >&2; exit 1; }

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
export HOME="$work/home" XDG_CONFIG_HOME="$work/config" XDG_CACHE_HOME="$work/cache"
mkdir -p "$HOME" "$work/out"

src="$work/src.mov"
if [ -n "$source_clip" ]; then
  src="$source_clip"
else
  echo "making a ${seconds} s 1080p30 source ..."
  ffmpeg -v error -f lavfi -i "testsrc2=s=1920x1080:r=30:d=$seconds" \
    -f lavfi -i "sine=f=440:d=$seconds:r=48000" \
    -vf "noise=alls=12:allf=t+u" -c:v libx264 -preset veryfast -crf 14 -c:a aac -b:a 192k "$src"
fi
frames="$(ffprobe -v error -count_packets -select_streams v:0 -show_entries stream=nb_read_packets -of csv=p=0 "$src")"

# Wall seconds of one command.
timed() {
  TIMEFORMAT='%R'
  { time "$@" > /dev/null 2> "$work/err"; } 2>&1 || { cat "$work/err" >&2; exit 1; }
}
# SSIM (All) of a file against the source, both brought to the file's picture size.
ssim() {
  local size
  size="$(ffprobe -v error -select_streams v:0 -show_entries stream=width,height -of csv=s=x:p=0 "$1")"
  ffmpeg -v info -i "$1" -i "$src" -lavfi "[1:v]scale=${size}:flags=bicubic,format=yuv420p[ref];[0:v]format=yuv420p[out];[out][ref]ssim" \
    -f null - 2>&1 | sed -n 's/.*All:\([0-9.]*\).*/\1/p' | tail -1
}
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", a / b }'; }
fps() { awk -v f="$frames" -v t="$1" 'BEGIN { printf "%.1f", f / t }'; }

# The yardstick's arguments for a preset: the same encoder, quality, speed and size rule.
yardstick() {
  local scale="scale=w='min(iw,1920)':h='min(ih,1080)':force_original_aspect_ratio=decrease:force_divisible_by=2"
  local a_mp4=(-c:a aac -b:a 160k -ar 48000 -ac 2) a_webm=(-c:a libopus -b:a 128k -ar 48000 -ac 2)
  case "$1" in
    2904) echo -vf "$scale" -c:v libx264 -crf 23 -preset faster -pix_fmt yuv420p "${a_mp4[@]}" ;;
    2905) echo -vf "$scale" -c:v libx264 -crf 20 -preset medium -pix_fmt yuv420p "${a_mp4[@]}" ;;
    3004) echo -vf "$scale" -c:v libx265 -crf 26 -preset veryfast -tag:v hvc1 -pix_fmt yuv420p "${a_mp4[@]}" ;;
    3005) echo -vf "$scale" -c:v libx265 -crf 22 -preset medium -tag:v hvc1 -pix_fmt yuv420p "${a_mp4[@]}" ;;
    3104) echo -vf "$scale" -c:v libsvtav1 -crf 35 -preset 10 -pix_fmt yuv420p "${a_mp4[@]}" ;;
    3105) echo -vf "$scale" -c:v libsvtav1 -crf 30 -preset 6 -pix_fmt yuv420p "${a_mp4[@]}" ;;
    3200) echo -vf "$scale" -c:v libx264 -crf 21 -preset fast -pix_fmt yuv420p -movflags +faststart "${a_mp4[@]}" ;;
    3202) echo -vf "$scale" -c:v libvpx-vp9 -crf 31 -b:v 0 -cpu-used 4 -row-mt 1 -deadline good -pix_fmt yuv420p "${a_webm[@]}" ;;
    3203) echo -vf "$scale" -c:v libsvtav1 -crf 32 -preset 10 -pix_fmt yuv420p "${a_webm[@]}" ;;
    *) return 1 ;;
  esac
}

echo "source: $frames frames, $(nproc) CPU cores"
printf '%-44s %8s %8s %8s %7s %8s %8s\n' preset "fps" "ff fps" "time/ff" "size/ff" "SSIM" "ff SSIM"
for code in $codes; do
  ext="$(grep -A3 "^\[formatInfo$code\]" "$build/bin/kavlomovmp4format.ini" | sed -n 's/^FileExt=//p')"
  name="$("$convert" --list-profiles | awk -F'\t' -v c="$code" '$1 == c { print $3 }')"
  rm -rf "$work/out" && mkdir -p "$work/out"
  ours_t="$(timed "$convert" -q --profile "$code" -o "$work/out" "$src")"
  ours="$(ls "$work/out"/*."$ext")"
  read -r -a args <<< "$(yardstick "$code")"
  ff_t="$(timed ffmpeg -v error -y -i "$src" "${args[@]}" "$work/ff.$ext")"
  printf '%-44s %8s %8s %8s %7s %8s %8s\n' "$code $name" "$(fps "$ours_t")" "$(fps "$ff_t")" \
    "$(ratio "$ours_t" "$ff_t")" "$(ratio "$(stat -c %s "$ours")" "$(stat -c %s "$work/ff.$ext")")" \
    "$(ssim "$ours")" "$(ssim "$work/ff.$ext")"
done
