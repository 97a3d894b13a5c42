#!/usr/bin/env bash
# The whole suite under AddressSanitizer with UndefinedBehaviorSanitizer (any report fails its
# test), then under ThreadSanitizer: the asan and tsan presets, built with clang. Both run even
# when the first fails.
set -uo pipefail
cd "$(dirname "$0")/../.."
jobs=$(nproc)

failed=()
for preset in asan tsan; do
  echo "--- ${preset}"
  start=$SECONDS
  if cmake --preset "${preset}" >/dev/null &&
     cmake --build --preset "${preset}" -- --quiet &&
     ctest --preset "${preset}" -j "${jobs}" 2>&1 |
       grep -v -E '^ *(Start +[0-9]+: |[0-9]+/[0-9]+ Test +#[0-9]+: .* Passed +[0-9.]+ sec$)'; then
    echo "--- ${preset}: passed in $((SECONDS - start)) s"
  else
    echo "--- ${preset}: FAILED after $((SECONDS - start)) s"
    failed+=("${preset}")
  fi
done
if [ ${#failed[@]} -gt 0 ]; then
  echo "sanitizer builds that failed: ${failed[*]}"
  exit 1
fi
