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

# The Python benchmark of many series, small and once: each variant's results must be the
# one-series loop's bits (it stops with "results differ" otherwise).
QUORVIL_LIBRARY=build/release/src/libquorvil.so /usr/bin/python3 bench/python_batch.py --quick
