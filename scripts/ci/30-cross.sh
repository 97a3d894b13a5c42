#!/usr/bin/env bash
# The cross targets, each configured, built, tested and packaged by its workflow preset: both
# Windows DLLs (mingw-w64, host program and export checks under wine) and the Linux aarch64
# library (under qemu-aarch64). Every target runs even when an earlier one fails.
set -uo pipefail
cd "$(dirname "$0")/../.."

failed=()
for preset in windows-x64 windows-x86 linux-aarch64; do
  echo "--- ${preset}"
  cmake --workflow --preset "${preset}" || failed+=("${preset}")
done
if [ ${#failed[@]} -gt 0 ]; then
  echo "cross targets that failed: ${failed[*]}"
  exit 1
fi
