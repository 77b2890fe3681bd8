#!/usr/bin/env bash
# Stream copy speed of kavlo-convert, side by side in one run:
#  - a 60 s 1080p H.264 + AAC QuickTime file to MP4 with the copying profile, against the
#    installed ffmpeg program doing a plain stream copy of the same file (the yardstick) and
#    against our own H.264 re-encode of it (the same profile with the H264 encoder chosen);
#  - a batch of short phone-style clips copied to MP4, in files a second;
#  - a trimmed copy (--trim) of the long file against the plain copy.
#
#   bash bench/cli/bench_copy.sh [BUILD_DIR] [CLIPS] [REPEATS]
#
# BUILD_DIR defaults to build, CLIPS (the batch) to 100, REPEATS (runs of each single-file
# timing; the fastest counts) to 3. The source files are made with the installed ffmpeg program
# once per run. The user's settings are not touched: the runs use a private settings folder.
set -euo pipefail
build="${1:-build}"
clips="${2:-100}"
repeats="${3:-3}"
export QT_QPA_PLATFORM="${QT_QPA_PLATFORM:-offscreen}"
convert="$build/bin/kavlo-convert"
[ -x "$convert" ] || { echo "missing $convert (build it first)" >&2; exit 1; }
command -v ffmpeg >/dev/null || { echo "the ffmpeg program is needed as the yardstick" >&2; exit 1; }

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
export HOME="$work/home" XDG_CONFIG_HOME="$work/config" XDG_CACHE_HOME="$work/cache"
mkdir -p "$HOME" "$work/clips"

echo "making the sources ..."
ffmpeg -v error -f lavfi -i "testsrc2=s=1920x1080:r=30:d=60" -f lavfi -i "sine=f=440:d=60:r=48000" \
  -c:v libx264 -preset veryfast -g 60 -b:v 8M -c:a aac -b:a 128k "$work/long.mov"
ffmpeg -v error -f lavfi -i "testsrc2=s=1280x720:r=30:d=1" -f lavfi -i "sine=f=440:d=1:r=48000" \
  -c:v libx264 -preset ultrafast -g 30 -c:a aac "$work/clips/clip0.mov"
for i in $(seq 1 $((clips - 1))); do cp "$work/clips/clip0.mov" "$work/clips/clip$i.mov"; done

# The fastest wall time of N runs of a command, in seconds: best_of N COMMAND...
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

ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", a / b }'; }

ff="$(best_of "$repeats" ffmpeg -v error -i "$work/long.mov" -c copy -map 0 "$work/out/ff.mp4")"
copy="$(best_of "$repeats" "$convert" -q --profile 2800 -o "$work/out" "$work/long.mov")"
trim="$(best_of "$repeats" "$convert" -q --profile 2800 --trim 29,20 -o "$work/out" "$work/long.mov")"
enc="$(best_of 1 "$convert" -q --profile 2800 --set VideoEncoder=H264 -o "$work/out" "$work/long.mov")"

echo "60 s 1080p H.264 + AAC MOV to MP4, $(nproc) CPU cores, fastest of $repeats"
printf '%-38s %8s %10s\n' run "wall s" "ratio"
printf '%-38s %8.2f %10s\n' "ffmpeg -c copy (yardstick)" "$ff" "1.00"
printf '%-38s %8.2f %10s\n' "kavlo-convert copy profile" "$copy" "$(ratio "$copy" "$ff")"
printf '%-38s %8.2f %10s\n' "kavlo-convert copy, trimmed 20 s" "$trim" "$(ratio "$trim" "$copy") of copy"
printf '%-38s %8.2f %10s\n' "kavlo-convert H.264 re-encode" "$enc" "$(ratio "$enc" "$copy") x copy"

rm -rf "$work/out"
TIMEFORMAT='%R'
batch="$( { time "$convert" -q --profile 2800 -o "$work/out" "$work"/clips/*.mov > /dev/null 2> "$work/err"; } 2>&1 )" ||
  { cat "$work/err" >&2; exit 1; }
done_files="$(find "$work/out" -type f -size +0 | wc -l)"
[ "$done_files" -eq "$clips" ] || { echo "only $done_files of $clips copied" >&2; exit 1; }
printf '%-38s %8.2f %10s\n' "batch of $clips 1 s clips copied" "$batch" \
  "$(awk -v n="$clips" -v w="$batch" 'BEGIN { printf "%.1f/s", n / w }')"
