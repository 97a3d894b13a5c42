#!/usr/bin/env bash
# The native release build, every suite registered with CTest: the release workflow's
# configure, build and test steps, with CTest's summary rather than a line per test.
set -uo pipefail
cd "$(dirname "$0")/../.."
# shellcheck source=configurations.sh
source scripts/ci/configurations.sh

failed=()
run_configuration release
[ ${#failed[@]} -eq 0 ]
