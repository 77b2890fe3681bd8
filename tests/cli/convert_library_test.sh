#!/usr/bin/env bash
# convert-library.sh on this machine: GNU parallel's ":" login runs the jobs here, no ssh.
# Usage: convert_library_test.sh SCRIPT KAVLO-CONVERT KAVLO-FIXTURES
set -uo pipefail
script="$1" convert="$2" fixtures="$3"
if ! command -v parallel >/dev/null 2>&1; then
    echo "GNU parallel is not installed; skipped"
    exit 77
fi
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
export HOME="$work/home" XDG_CONFIG_HOME="$work/home/config" XDG_CACHE_HOME="$work/home/cache"
mkdir -p "$HOME" "$work/lib/sub dir"
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

# Names a shell would split or expand, in a subfolder, a damaged file and a file that is no video.
"$fixtures" mov-h264-aac "$work/lib/plain.mov" >/dev/null || exit 1
"$fixtures" mp4-h264-aac "$work/lib/sub dir/it's \$HOME & more.MP4" >/dev/null || exit 1
"$fixtures" avi-mpeg4-mp3 "$work/lib/sub dir/-looks-like-an-option.avi" >/dev/null || exit 1
printf 'not a movie' >"$work/lib/broken.mov"
printf 'notes' >"$work/lib/notes.txt"

"$script" --sshlogin : --jobs 2 --output-dir "$work/out" --report "$work/report.jsonl" \
    --joblog "$work/jobs.log" --program "$convert" "$work/lib" -- --profile "psp h.264" --trim 0,0.4
status=$?
[ "$status" -eq 1 ] || fail "exit status $status with a damaged file, expected 1"

lines=$(wc -l <"$work/report.jsonl")
[ "$lines" -eq 4 ] || fail "$lines report lines for 4 videos: $(cat "$work/report.jsonl")"
for name in "plain.mov" "it's \$HOME & more.MP4" "-looks-like-an-option.avi"; do
    grep -F -e "$name" "$work/report.jsonl" | grep -q '"status":"converted"' || fail "$name not converted"
done
grep -F "broken.mov" "$work/report.jsonl" | grep -q '"status":"failed"' || fail "broken.mov not reported failed"
grep -q "notes" "$work/report.jsonl" && fail "a text file was handed to the converter"
outputs=$(find "$work/out" -type f -name '*.mp4' | wc -l)
[ "$outputs" -eq 3 ] || fail "$outputs outputs, expected 3: $(ls -R "$work/out")"

# The library's folders are made again under the output folder, so equal names stay apart.
mkdir -p "$work/shape/a/b" "$work/shape/c"
"$fixtures" mov-h264-aac "$work/shape/a/b/clip.mov" >/dev/null || exit 1
"$fixtures" mov-h264-aac "$work/shape/c/clip.mov" >/dev/null || exit 1
"$script" --sshlogin : --output-dir "$work/shaped" --report "$work/shape.jsonl" --program "$convert" \
    "$work/shape" -- --profile "psp h.264" --trim 0,0.4 || fail "the shaped library did not convert"
for sub in a/b c; do
    found=$(find "$work/shaped/$sub" -maxdepth 1 -type f -name 'clip*.mp4' 2>/dev/null | wc -l)
    [ "$found" -eq 1 ] || fail "$found outputs in $sub: $(find "$work/shaped" -type f)"
done
[ -z "$(find "$work/shaped" -maxdepth 1 -type f)" ] || fail "outputs left at the top: $(ls "$work/shaped")"
grep -q '_(new_1)' "$work/shape.jsonl" && fail "equal names in different folders were renumbered"

# A second run with --resume and the job log converts nothing that already finished.
rm -f "$work/out"/*
"$script" --sshlogin : --output-dir "$work/out" --report "$work/again.jsonl" --joblog "$work/jobs.log" \
    --resume --program "$convert" "$work/lib" -- --profile "psp h.264" --trim 0,0.4
again=$(wc -l <"$work/again.jsonl")
[ "$again" -eq 0 ] || fail "--resume converted $again files again: $(cat "$work/again.jsonl")"

"$script" --program "$convert" "$work/nowhere" 2>/dev/null
[ $? -eq 2 ] || fail "a missing folder is not a usage error"

if [ "$failures" -eq 0 ]; then
    echo "convert-library: 1 passed, 0 failed"
    exit 0
fi
echo "convert-library: 0 passed, 1 failed"
exit 1
