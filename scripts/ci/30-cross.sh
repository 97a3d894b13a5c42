#!/usr/bin/env bash
# The cross targets, each configured, built, tested and packaged by its workflow preset: both
# Windows DLLs (mingw-w64, host program and export checks under wine) and the Linux libraries for
# aarch64, armhf, riscv64, ppc64le and s390x (host program under qemu-user, export checks with
# the target's binutils). Every target runs even when an earlier one fails.
set -uo pipefail
cd "$(dirname "$0")/../.."

failed=()
for preset in windows-x64 windows-x86 linux-aarch64 linux-armhf linux-riscv64 linux-ppc64le linux-s390x; do
  start=$SECONDS
  echo "--- ${preset}"
  if cmake --workflow --preset "${preset}"; then
    echo "--- ${preset}: passed in $((SECONDS - start)) s"
  else
    echo "--- ${preset}: FAILED after $((SECONDS - start)) s"
    failed+=("${preset}")
  fi
done
if [ ${#failed[@]} -gt 0 ]; then
  echo "cross targets that failed: ${failed[*]}"
  exit 1
fi
