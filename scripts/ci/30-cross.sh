#!/usr/bin/env bash
# The cross targets, each configured, built, tested and packaged by its workflow preset: both
# Windows DLLs (mingw-w64, host program and export checks under wine) and the Linux aarch64
# library (under qemu-aarch64). Every target runs even when an earlier one fails.
set -uo pipefail
cd "$(dirname "$0")/../.."

# Quiet when a target passes: its test summary and the archive it made; all of the workflow's
# output when it fails.
failed=()
for preset in windows-x64 windows-x86 linux-aarch64; do
  start=$SECONDS
  log=$(mktemp)
  if cmake --workflow --preset "${preset}" >"${log}" 2>&1; then
    tests=$(grep -E '^[0-9]+% tests passed' "${log}" | tail -n 1)
    archive=$(grep -oE 'package: .* generated' "${log}" | tail -n 1)
    echo "--- ${preset}: ${tests}; ${archive:-no archive reported}; $((SECONDS - start)) s"
  else
    cat "${log}"
    echo "--- ${preset}: FAILED after $((SECONDS - start)) s"
    failed+=("${preset}")
  fi
  rm -f "${log}"
done
if [ ${#failed[@]} -gt 0 ]; then
  echo "cross targets that failed: ${failed[*]}"
  exit 1
fi
