#!/usr/bin/env bash
# The fuzz target, built alone with the library instrumented for coverage, AddressSanitizer and
# UndefinedBehaviorSanitizer: every seed of tests/fuzz/corpus once, then a bounded run
# (QUORVIL_FUZZ_SECONDS, 90 in the fuzz preset). Any finding fails the stage; the input that
# caused it is printed and kept in build/fuzz/tests/fuzz/findings/. libFuzzer's progress lines
# are printed only when the stage fails; a passing run prints CTest's summary and the fuzzer's
# final statistics.
set -euo pipefail
cd "$(dirname "$0")/../.."
# Parallel build and test jobs: QUORVIL_JOBS, else one per processor.
jobs=${QUORVIL_JOBS:-$(nproc)}

start=$SECONDS
findings=build/fuzz/tests/fuzz/findings
rm -rf "${findings}"
cmake --preset fuzz >/dev/null
cmake --build --preset fuzz -j "${jobs}" -- --quiet
# The library must be instrumented too, or the fuzzer is blind to its branches and its reads.
symbols=$(nm -D --undefined-only build/fuzz/src/libquorvil.so)
for symbol in __sanitizer_cov_8bit_counters_init __asan_init __ubsan_handle_; do
  grep -q " ${symbol}" <<<"${symbols}" ||
    { echo "FAIL: build/fuzz/src/libquorvil.so is not instrumented (${symbol}*)"; exit 1; }
done
echo "--- fuzz target built in $((SECONDS - start)) s"
log=$(mktemp)
trap 'rm -f "${log}"' EXIT
if ! ctest --preset fuzz -j "${jobs}" >"${log}" 2>&1; then
  cat "${log}"
  for f in "${findings}"/*; do
    [ -e "$f" ] || continue
    echo "finding ${f} (base64): $(base64 -w0 "$f")"
  done
  echo "--- fuzz: FAILED after $((SECONDS - start)) s"
  exit 1
fi
{ grep -E '^[0-9]+% tests passed|stat::(number_of_executed_units|peak_rss_mb)' "${log}" || true; } |
  sed -E 's/^[0-9]+: //'
echo "--- fuzz: passed in $((SECONDS - start)) s"
