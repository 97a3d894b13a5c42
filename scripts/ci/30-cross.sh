#!/usr/bin/env bash
# The cross targets, each configured, built, tested and packaged by the steps of its workflow
# preset: both Windows DLLs (mingw-w64, host program and export checks under wine) and the Linux
# libraries for aarch64, armhf, riscv64, ppc64le and s390x (host program under qemu-user, export
# checks with the target's binutils). Every target runs even when an earlier one fails. Parallel
# build and test jobs: QUORVIL_JOBS, else one per processor.
set -uo pipefail
cd "$(dirname "$0")/../.."
jobs=${QUORVIL_JOBS:-$(nproc)}

# The version resource checks need a PE parser (python3-pefile) and are registered only where it
# is: here they must have run for both DLLs.
registered() {
  case $1 in
    windows-*)
      local count
      count=$(ctest --test-dir "build/$1" -N -R '^exports\.(ext\.)?version_resource$' | grep -c 'Test *#')
      if [ "$count" -ne 2 ]; then
        echo "$1: only ${count} of the 2 version resource checks are registered: python3-pefile missing"
        return 1
      fi
      ;;
  esac
}

# The workflow's steps (cmake --workflow has no option for the number of jobs).
workflow() {
  cmake --preset "$1" && cmake --build --preset "$1" -j "${jobs}" &&
    ctest --preset "$1" -j "${jobs}" && cpack --preset "$1"
}

# Quiet when a target passes: its test summary, the archive it made, and any launch of a program
# that wine failed and its runner retried (cmake/toolchains/wine-run.sh); all of the output when
# it fails.
failed=()
for preset in windows-x64 windows-x86 linux-aarch64 linux-armhf linux-riscv64 linux-ppc64le linux-s390x; do
  start=$SECONDS
  log=$(mktemp)
  if workflow "${preset}" >"${log}" 2>&1 && registered "${preset}" >>"${log}"; then
    tests=$(grep -E '^[0-9]+% tests passed' "${log}" | tail -n 1)
    archive=$(grep -oE 'package: .* generated' "${log}" | tail -n 1)
    echo "--- ${preset}: ${tests}; ${archive:-no archive reported}; $((SECONDS - start)) s"
    retried=$(grep -h '^wine-run: launch failure' "build/${preset}/Testing/Temporary/LastTest.log" 2>/dev/null || true)
    [ -z "${retried}" ] || echo "${retried}" | sed "s/^/--- ${preset}: /"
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
