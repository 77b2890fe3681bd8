#!/usr/bin/env bash
# Builds the libFuzzer targets (clang, AddressSanitizer + UBSan) in build-fuzz and runs each for
# SECONDS (default 60), one at a time at the lowest priority, then prints per target the
# executions, the coverage (cov = code edges, ft = features) and the findings. Inputs that
# crash, leak, hang or blow up memory land in build-fuzz/findings/<target>/; the corpus each
# run grows is kept in build-fuzz/corpus/work/<target> for the next run.
#
#   scripts/fuzz.sh [SECONDS]     a campaign; exit status 1 when anything was found
#   scripts/fuzz.sh --smoke       the CI check: every target replays its seeds without a finding
#                                 (the exit status), then fuzzes 3 s each (reported only)
# KAVLO_FUZZ_TARGETS="fuzz_ini fuzz_cli" limits the run to those targets; KAVLO_FUZZ_BUILD names
# another build folder.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
smoke=""
seconds=${1:-60}
if [ "$seconds" = "--smoke" ]; then smoke=1; seconds=3; fi
build=${KAVLO_FUZZ_BUILD:-$root/build-fuzz}

launcher=()
if command -v ccache > /dev/null; then
  launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DCMAKE_C_COMPILER_LAUNCHER=ccache)
fi
# -O1 with line tables: quick to build, fast enough to fuzz, stack traces with lines; asserts stay.
CC=clang CXX=clang++ cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKAVLO_FUZZ=ON \
  -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O1 -gline-tables-only" -DCMAKE_C_FLAGS_RELWITHDEBINFO="-O1 -gline-tables-only" \
  -DKAVLO_BUILD_TESTS=OFF -DKAVLO_BUILD_BENCH=OFF "${launcher[@]}" > /dev/null
nice -n 19 ninja -C "$build" kavlo_fuzz kavlo-fixtures
bash scripts/fuzz-corpus.sh "$build" ${smoke:+small}

targets=${KAVLO_FUZZ_TARGETS:-$(cd "$build/fuzz" && ls fuzz_* | grep -v '\.' | sort)}
# Media targets: a slow valid file is cut short inside the target; these limits catch the rest.
limits() {
  case $1 in
    fuzz_probe | fuzz_convert) echo "-timeout=30 -rss_limit_mb=2560 -max_len=600000" ;;
    # Settings files are re-read for every value: a few hundred lines say all a larger one would.
    fuzz_ini) echo "-timeout=10 -rss_limit_mb=1024 -max_len=3000" ;;
    # Whole settings files: read once, so a large one costs what its parse costs.
    fuzz_settings) echo "-timeout=10 -rss_limit_mb=1024 -max_len=65536" ;;
    # The input only names a container and a byte; each run is a real (small) conversion.
    fuzz_write_failure) echo "-timeout=30 -rss_limit_mb=2560 -max_len=16" ;;
    *) echo "-timeout=10 -rss_limit_mb=1024 -max_len=8192" ;;
  esac
}
dict() {
  case $1 in
    fuzz_options) echo "-dict=$root/fuzz/options.dict" ;;
    fuzz_ini | fuzz_settings) echo "-dict=$root/fuzz/ini.dict" ;;
    fuzz_cli) echo "-dict=$root/fuzz/cli.dict" ;;
    fuzz_feed_xml) echo "-dict=$root/fuzz/xml.dict" ;;
  esac
}

export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:allocator_may_return_null=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
export LSAN_OPTIONS=${LSAN_OPTIONS:-suppressions=$root/tests/lsan.supp:print_suppressions=0}
summary=()
failed=0
for t in $targets; do
  work=$build/corpus/work/$t
  seeds=$build/corpus/seed/$t
  found=$build/findings/$t
  log=$build/logs/$t.log
  mkdir -p "$work" "$seeds" "$found" "$build/logs"
  before=$(ls "$found" | wc -l)
  # shellcheck disable=SC2046
  args=($(limits "$t") $(dict "$t") -artifact_prefix="$found/" -print_final_stats=1)
  if [ -n "$smoke" ]; then
    if ! nice -n 19 "$build/fuzz/$t" "${args[@]}" -runs=0 "$seeds" > "$log.seeds" 2>&1; then
      echo "$t: a seed input fails (see $log.seeds)"
      failed=1
    fi
  fi
  # A finding ends a libFuzzer run; the rest of the time goes to a fresh one (at most 5).
  start=$SECONDS
  execs=0
  : > "$log"
  for round in 1 2 3 4 5; do
    left=$((seconds - (SECONDS - start)))
    [ "$left" -gt 0 ] || break
    nice -n 19 "$build/fuzz/$t" "${args[@]}" -max_total_time="$left" "$work" "$seeds" >> "$log" 2>&1 || true
    n=$(grep -o 'stat::number_of_executed_units: [0-9]*' "$log" | tail -1 | awk '{print $2}')
    execs=$((execs + ${n:-0}))
    # A run that ended without a finding used its time.
    grep -q -e '^==[0-9]*==ERROR' -e 'SUMMARY: libFuzzer' -e 'runtime error:' <(tail -n 200 "$log") || break
    echo "--- round $round ended with a finding" >> "$log"
  done
  cov=$(grep -o 'cov: [0-9]* ft: [0-9]*' "$log" | tail -1)
  new=$(($(ls "$found" | wc -l) - before))
  summary+=("$(printf '%-16s execs %-10s %-22s findings %s' "$t" "$execs" "${cov:-cov: ? ft: ?}" "$new")")
  if [ "$new" -gt 0 ] && [ -z "$smoke" ]; then failed=1; fi
done
echo
echo "== fuzzing, ${seconds}s per target (findings in $build/findings) =="
printf '%s\n' "${summary[@]}"
exit $failed
