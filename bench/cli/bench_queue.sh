#!/usr/bin/env bash
# Long queues in kavlo-convert: the same one-second 720p clip queued 100 times and 10,000 times (hard
# links in a temporary folder), converted two at a time under an open-file limit of 1,024.
# Prints, per queue length, the time from the start to the first finished output, the wall time,
# the files a second and the peak resident memory, and the ratios of the long queue to the
# short one (memory should stay flat: a queued file costs a few hundred bytes, not its set-up).
#
#   bash bench/cli/bench_queue.sh [BUILD_DIR] [COUNTS] [PROFILE] [STOP_AFTER]
#
# BUILD_DIR defaults to build, COUNTS to "100 10000", PROFILE to 2800 (MP4 same as source, a
# copy: the run measures the queue, not an encoder; give 1 for the default H.264 profile).
# STOP_AFTER (default 0 = never) sends Ctrl+C once that many outputs are finished, to time the
# start of a long queue and the memory of its first part without converting all of it (the
# whole queue is still named on the command line and held in memory).
# The user's settings are not touched: the runs use a private settings folder.
set -euo pipefail
build="${1:-build}"
counts="${2:-100 10000}"
profile="${3:-2800}"
stop_after="${4:-0}"
export QT_QPA_PLATFORM="${QT_QPA_PLATFORM:-offscreen}"
bin="$build/bin"
for tool in kavlo-convert kavlo-fixtures; do
  [ -x "$bin/$tool" ] || { echo "missing $bin/$tool (build it first)" >&2; exit 1; }
done

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
export HOME="$work/home" XDG_CONFIG_HOME="$work/config" XDG_CACHE_HOME="$work/cache"
mkdir -p "$HOME" "$work/clips"
"$bin/kavlo-fixtures" mov-720p "$work/clip.mov" > /dev/null

# Runs one queue: prints "first-output-seconds wall-seconds outputs peak-kB".
run_queue() {
  local n="$1" out="$work/out-$1"
  rm -rf "$work/clips" "$out"
  mkdir -p "$work/clips"
  python3 - "$bin/kavlo-convert" "$profile" "$out" "$stop_after" "$work/clips" "$work/clip.mov" "$n" <<'EOF'
import os, resource, signal, subprocess, sys, time
convert, profile, out, stop_after, folder, clip, n = sys.argv[1:8]
files = [os.path.join(folder, f"c{i:05d}.mov") for i in range(int(n))]
for f in files:
    os.link(clip, f)
def limit():
    resource.setrlimit(resource.RLIMIT_NOFILE, (1024, 1024))
start = time.monotonic()
p = subprocess.Popen([convert, "--json", "--jobs", "2", "--profile", profile, "-o", out] + files,
                     stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, preexec_fn=limit, text=True)
first, done = None, 0
for line in p.stdout:
    if '"converted"' not in line:
        continue
    done += 1
    if first is None:
        first = time.monotonic() - start
    if int(stop_after) and done == int(stop_after):
        p.send_signal(signal.SIGINT)
p.wait()
wall = time.monotonic() - start
peak = resource.getrusage(resource.RUSAGE_CHILDREN).ru_maxrss
print(f"{first if first is not None else -1:.2f} {wall:.2f} {done} {peak}")
EOF
}

echo "kavlo-convert queue of one 1 s clip, profile $profile, 2 at a time, open-file limit 1024, $(nproc) cores"
printf '%8s %14s %9s %8s %9s %12s\n' files "first output s" "wall s" outputs "files/s" "peak RSS MB"
base_first="" base_peak=""
for n in $counts; do
  read -r first wall done peak <<< "$(run_queue "$n")"
  rate="$(awk -v d="$done" -v w="$wall" 'BEGIN { printf "%.1f", d / w }')"
  printf '%8d %14.2f %9.2f %8d %9s %12.1f\n' "$n" "$first" "$wall" "$done" "$rate" \
    "$(awk -v k="$peak" 'BEGIN { print k / 1024 }')"
  if [ -z "$base_peak" ]; then
    base_first="$first" base_peak="$peak" base_n="$n"
  else
    echo "  $n vs $base_n files: peak memory $(awk -v a="$peak" -v b="$base_peak" 'BEGIN { printf "%.2f", a / b }')x," \
      "first output $(awk -v a="$first" -v b="$base_first" 'BEGIN { printf "%.2f", a / b }')x"
  fi
done
