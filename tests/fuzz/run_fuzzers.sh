#!/usr/bin/env bash
# Builds the fuzz configuration (clang, libFuzzer, AddressSanitizer and UndefinedBehavior-
# Sanitizer) and runs every fuzz target for a fixed time from a copy of its seed corpus.
# Usage: tests/fuzz/run_fuzzers.sh [seconds per target (default 20)] [target...]
# A finding stops the run with the fuzzer's report; the input that caused it is kept in
# build/fuzz/findings/. Each target's executions and executions per second are printed.
set -euo pipefail
cd "$(dirname "$0")/../.."
seconds=${1:-20}
shift || true
targets=("$@")
((${#targets[@]})) || targets=(bitmap_file profile ds_entry device_replies scan_params calibration_files)

bash scripts/build.sh fuzz
findings=build/fuzz/findings
mkdir -p "$findings"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

for target in "${targets[@]}"; do
  corpus="$work/$target"
  mkdir -p "$corpus"
  cp tests/fuzz/corpus/"$target"/* "$corpus"/
  log="$work/$target.log"
  mkdir -p "$work/tmp"
  if ! TMPDIR="$work/tmp" build/fuzz/bin/fuzz_"$target" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
      -max_len=4096 -print_final_stats=1 -artifact_prefix="$findings/$target-" "$corpus" \
      >"$log" 2>&1; then
    tail -n 60 "$log"
    echo "fuzz: $target found a fault; the input is in $findings/" >&2
    exit 1
  fi
  runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log")
  rate=$(sed -n 's/^stat::average_exec_per_sec: *//p' "$log")
  echo "fuzz: $target: $runs executions in ${seconds}s, $rate per second"
done
