#!/usr/bin/env bash
# Builds the libFuzzer targets of Tests/Fuzz (the `fuzz` preset, clang) and
# runs each for a bounded time, as many at once as there are cores.
#
# Usage: scripts/fuzz.sh [seconds per target] [target...]
#   default: 60 seconds, every target (names without the fuzz_ prefix)
#   FUZZ_JOBS=n   how many targets run at once (default: the number of cores)
#
# Fails when a target crashes, leaks, runs out of time or memory, or breaks
# one of its invariants. The log then shows the finding's report and its
# input (hex and base64); the input is kept under build/fuzz/findings/ and
# replays with `build/fuzz/Tests/Fuzz/fuzz_<target> <file>`. The corpus each
# run grows stays in build/fuzz/corpus/ for the next run; the seeds in
# Tests/Fuzz/corpus/ are only read.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds="${1:-60}"
shift || true

# Asks for root (through sudo) only when a package is missing.
./scripts/install-deps.sh

cmake --preset fuzz
cmake --build --preset fuzz

bin=build/fuzz/Tests/Fuzz
out=build/fuzz
mkdir -p "$out/corpus" "$out/findings" "$out/logs"

targets=("$@")
if [ ${#targets[@]} -eq 0 ]; then
  for exe in "$bin"/fuzz_*; do
    [ -x "$exe" ] && targets+=("${exe##*/fuzz_}")
  done
fi

export ASAN_OPTIONS="detect_leaks=1:abort_on_error=0"
export LSAN_OPTIONS="suppressions=$PWD/scripts/lsan.supp:print_suppressions=0"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"

run_target() {
  local name="$1"
  local seeds="Tests/Fuzz/corpus/$name"
  local dict="Tests/Fuzz/dict/$name.dict"
  local args=(-max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -max_len=4096
              -print_final_stats=1 -artifact_prefix="$out/findings/$name-")
  [ -f "$dict" ] && args+=(-dict="$dict")
  mkdir -p "$out/corpus/$name"
  rm -f "$out/findings/$name-"*
  local dirs=("$out/corpus/$name")
  [ -d "$seeds" ] && dirs+=("$seeds")
  if "$bin/fuzz_$name" "${args[@]}" "${dirs[@]}" >"$out/logs/$name.log" 2>&1; then
    echo 0 >"$out/logs/$name.status"
  else
    echo $? >"$out/logs/$name.status"
  fi
}

jobs="${FUZZ_JOBS:-$(nproc)}"
echo "Fuzzing ${#targets[@]} targets for ${seconds} s each, ${jobs} at once"
running=0
for name in "${targets[@]}"; do
  if [ ! -x "$bin/fuzz_$name" ]; then
    echo "no fuzz target fuzz_$name" >&2
    exit 2
  fi
  run_target "$name" &
  running=$((running + 1))
  if [ "$running" -ge "$jobs" ]; then
    wait -n
    running=$((running - 1))
  fi
done
wait

failed=()
for name in "${targets[@]}"; do
  log="$out/logs/$name.log"
  status="$(cat "$out/logs/$name.status")"
  runs="$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -1)"
  # A target that fails on a seed stops before libFuzzer prints any coverage:
  # finding none must not end the script before it shows the finding.
  cov="$({ grep -oE '(DONE|pulse|NEW|REDUCE|INITED) +cov: [0-9]+ ft: [0-9]+' "$log" || true; } | tail -1 |
         sed -E 's/.*cov: ([0-9]+) ft: ([0-9]+)/\1 edges, \2 features/')"
  if [ "$status" -eq 0 ]; then
    printf '%-24s ok      %10s runs, %s\n' "$name" "${runs:-?}" "${cov:-?}"
  else
    printf '%-24s FAILED  (exit %s) after %s runs\n' "$name" "$status" "${runs:-?}"
    failed+=("$name")
  fi
done

for name in "${failed[@]}"; do
  echo
  echo "=== fuzz_$name: finding"
  # The report, from the sanitizer's or the invariant's first line on.
  sed -n '/==ERROR\|==FUZZ==\|runtime error\|ERROR: libFuzzer\|ALARM: working on the last Unit/,$p' \
    "$out/logs/$name.log" | head -n 150
  for input in "$out/findings/$name-"*; do
    [ -f "$input" ] || continue
    echo "--- input $input ($(wc -c <"$input") bytes); replay: $bin/fuzz_$name $input"
    head -c 2048 "$input" | od -A d -t x1z -v
    echo "base64: $(head -c 4096 "$input" | base64 -w 0)"
  done
done

if [ ${#failed[@]} -gt 0 ]; then
  echo
  echo "fuzzing found faults in: ${failed[*]}" >&2
  exit 1
fi
