#!/usr/bin/env bash
# The whole suite under AddressSanitizer with UndefinedBehaviorSanitizer (any report fails its
# test), then under ThreadSanitizer: the asan and tsan presets, built with clang, each checked to
# have instrumented the library itself before its tests run. Both run even when the first fails.
set -uo pipefail
cd "$(dirname "$0")/../.."
# shellcheck source=configurations.sh
source scripts/ci/configurations.sh

# The library itself must carry the instrumentation: a preset that lost its flags would
# otherwise pass every test unchecked.
instrumented() {
  local library="build/$1/src/libquorvil.so" symbols
  shift
  symbols=$(nm -D --undefined-only "${library}") || return 1
  for prefix in "$@"; do
    if ! grep -q " ${prefix}" <<<"${symbols}"; then
      echo "FAIL: ${library} calls nothing named ${prefix}*: not instrumented"
      return 1
    fi
  done
}
declare -A runtime=([asan]="__asan_init __ubsan_handle_" [tsan]="__tsan_init")

failed=()
for preset in asan tsan; do
  # shellcheck disable=SC2086
  run_configuration "${preset}" instrumented "${preset}" ${runtime[${preset}]}
done
if [ ${#failed[@]} -gt 0 ]; then
  echo "sanitizer builds that failed: ${failed[*]}"
  exit 1
fi
