#!/usr/bin/env bash
# Runs every benchmark executable in the build folder and prints its figures.
set -euo pipefail
build_dir="${1:-build}"
for bench in "$build_dir"/bench_*; do
  [[ -x "$bench" && -f "$bench" ]] || continue
  echo "== $(basename "$bench")"
  "$bench" --benchmark_counters_tabular=true
done
