#!/usr/bin/env bash
# The benchmark program, built by the release preset, run once and briefly as a smoke test: it
# must start, run every benchmark and find each fast kernel's results equal to the plain path's
# (a benchmark whose results differ reports "results differ from RunPlain"). No timing is
# checked here; bench/report.py measures (docs/speed.md). Then the Python benchmark, once, which
# checks that every way of calling gives the raw call's bits (bench/python_bench.py measures;
# docs/python.md). Quiet when it passes: the summary only; a failure prints the whole output.
# Parallel build jobs: QUORVIL_JOBS, else one per processor.
set -euo pipefail
cd "$(dirname "$0")/../.."

log=$(mktemp)
trap 'rm -f "$log"' EXIT
fail() {
  cat "$log"
  echo "bench: FAILED: $*"
  exit 1
}
{ cmake --preset release &&
  cmake --build --preset release -j "${QUORVIL_JOBS:-$(nproc)}" --target quorvil_bench; } >"$log" 2>&1 ||
  fail "the benchmark program did not build"

# Debian's Google Benchmark is built with assertions on and says so on every run ("Library was
# built as DEBUG"); that concerns its own overhead, which these smoke runs do not measure.
build/release/bench/quorvil_bench --benchmark_min_time=0.001 >"$log" 2>&1 ||
  fail "the benchmark program failed"
if grep -q "results differ" "$log"; then
  fail "a fast kernel disagrees with the plain path"
fi
# Every series benchmark and every thread count ran.
runs=$(grep -c '^BM_' "$log" || true)
[ "$runs" -ge 29 ] || fail "only ${runs} benchmarks ran"
# The library's exp and cos beside the platform's (bench/elementary_bench.cpp).
elementary=$(grep -c -E '^BM_(Exp|Cos|CoefficientSets|CoefficientSetsInTable|CoefficientSetsBeyondTable|Call)_(Library|Platform)(/[0-9]+)? ' "$log" || true)
[ "$elementary" -eq 14 ] || fail "only ${elementary} of the 14 elementary function benchmarks ran"
if grep -q "results differ from this build's Quorvil\|cannot load Quorvil" "$log"; then
  fail "the export built with the C library's exp and cos did not run or disagrees"
fi
echo "bench: ${runs} benchmarks ran, every fast kernel's results equal to the plain path's"

# The Python benchmark, once and briefly: every way of calling must give the raw call's bits.
/usr/bin/python3 bench/python_bench.py --rounds 1 --sizes 10 100 >"$log" 2>&1 ||
  fail "the Python benchmark failed"
echo "bench: the Python benchmark's ways of calling all give the raw call's bits"

# The Python benchmark of many series, small and once: each variant's results must be the
# one-series loop's bits (it stops with "results differ" otherwise).
QUORVIL_LIBRARY=build/release/src/libquorvil.so /usr/bin/python3 bench/python_batch.py --quick \
  >"$log" 2>&1 || fail "the Python benchmark of many series failed"
echo "bench: the Python benchmark of many series ran, every variant's results equal to the loop's"
