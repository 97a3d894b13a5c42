#!/usr/bin/env bash
# The native release build, every suite registered with CTest.
set -euo pipefail
cmake --workflow --preset release
