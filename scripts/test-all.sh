#!/usr/bin/env bash
# Installs what is missing, then runs every test stage in scripts/ci/ in order (native builds,
# cross targets under wine and qemu, sanitizers, fuzzing, static analysis). Every stage runs
# even when an earlier one fails; the last line is the total of passed and failed stages.
set -uo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh || { echo "installing dependencies failed"; exit 1; }

passed=0
failed=0
failures=()
for stage in scripts/ci/[0-9][0-9]-*.sh; do
  name=$(basename "$stage" .sh)
  echo
  echo "=== stage ${name} ==="
  start=$SECONDS
  if bash "$stage"; then
    passed=$((passed + 1))
    echo "=== stage ${name}: passed in $((SECONDS - start)) s ==="
  else
    failed=$((failed + 1))
    failures+=("$name")
    echo "=== stage ${name}: FAILED after $((SECONDS - start)) s ==="
  fi
done

echo
if [ ${#failures[@]} -gt 0 ]; then
  echo "failed stages: ${failures[*]}"
fi
echo "stages: ${passed} passed, ${failed} failed"
[ "$failed" -eq 0 ]
