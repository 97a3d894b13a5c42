#!/usr/bin/env bash
# The native release build, every suite registered with CTest: the README's command for the
# native build's own suites, the release workflow (configure, build, test), as written, with
# CTest's summary rather than a line per test.
set -uo pipefail
cd "$(dirname "$0")/../.."
# shellcheck source=configurations.sh
source scripts/ci/configurations.sh

echo "--- release"
start=$SECONDS
if ! quiet_workflow cmake --workflow --preset release; then
  echo "--- release: FAILED after $((SECONDS - start)) s"
  exit 1
fi
echo "--- release: passed in $((SECONDS - start)) s"

# The host declarations of examples/hosts are registered only where their compilers are
# (scripts/install-deps.sh installs them); here every one of them must have run.
registered=$(ctest --test-dir build/release -N -R '^hosts\.(csharp|pascal|ctypes)$' | grep -c 'Test *#' || true)
if [ "$registered" -ne 3 ]; then
  echo "only ${registered} of the 3 host declaration tests (hosts.csharp, hosts.pascal, hosts.ctypes) are registered: mcs, mono or fpc missing"
  exit 1
fi

# The proofs of the exp and cos error bounds are registered only where Gappa is
# (scripts/install-deps.sh installs it); here every one of them, and its tightened negative, must
# have run.
proofs=$(find src/elementary/gappa -name '*.g' | wc -l)
registered=$(ctest --test-dir build/release -N -R '^elementary\.gappa\.' | grep -c 'Test *#' || true)
if [ "$proofs" -eq 0 ] || [ "$registered" -ne $((2 * proofs)) ]; then
  echo "only ${registered} of the $((2 * proofs)) Gappa checks (elementary.gappa.*) are" \
    "registered: gappa missing"
  exit 1
fi
