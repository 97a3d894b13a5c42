#!/usr/bin/env bash
# The benchmark program, built by the release preset, run once and briefly as a smoke test: it
# must start, run every benchmark and find each fast kernel's results equal to the plain path's
# (a benchmark whose results differ reports "results differ from RunPlain"). No timing is
# checked here; bench/report.py measures (see the README).
set -euo pipefail
cd "$(dirname "$0")/../.."

cmake --preset release
cmake --build --preset release --target quorvil_bench

output=$(build/release/bench/quorvil_bench --benchmark_min_time=0.001 2>&1) || {
  echo "$output"
  echo "the benchmark program failed"
  exit 1
}
echo "$output"
if grep -q "results differ" <<<"$output"; then
  echo "a fast kernel disagrees with the plain path"
  exit 1
fi
# Every series benchmark and every thread count ran.
runs=$(grep -c '^BM_' <<<"$output")
if [ "$runs" -lt 29 ]; then
  echo "only ${runs} benchmarks ran"
  exit 1
fi
# The library's exp and cos beside the platform's (bench/elementary_bench.cpp).
runs=$(grep -c -E '^BM_(Exp|Cos|CoefficientSets)_(Library|Platform) ' <<<"$output")
if [ "$runs" -ne 6 ]; then
  echo "only ${runs} of the 6 elementary function benchmarks ran"
  exit 1
fi
