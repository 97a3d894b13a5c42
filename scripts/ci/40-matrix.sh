#!/usr/bin/env bash
# The exactness matrix: g++ and clang++ at -O0, -O2 and -O3 -march=native, given through
# CMAKE_C_FLAGS / CMAKE_CXX_FLAGS with no build type, each build running every suite it has
# (the golden vectors through the export, the unit suites, the host programs). Benchmarks,
# examples and install rules are left out. Before its tests, each build is checked to put the
# library's arithmetic flags after the surrounding ones on every library source, which is what
# lets them win. Every configuration runs even when an earlier one fails.
set -uo pipefail
cd "$(dirname "$0")/../.."
# shellcheck source=configurations.sh
source scripts/ci/configurations.sh

# Passes when, for every file in src/, the compile command carries the build's own
# CMAKE_CXX_FLAGS first and the library's -ffp-contract=off and -fno-fast-math after them.
check_flag_order() {
  /usr/bin/python3 - "$1" <<'PY'
import json, pathlib, re, sys
build = pathlib.Path(sys.argv[1])
cache = (build / "CMakeCache.txt").read_text()
outer = re.search(r"^CMAKE_CXX_FLAGS:STRING=(.*)$", cache, re.M).group(1).strip()
library = re.search(r"^CMAKE_HOME_DIRECTORY:INTERNAL=(.*)$", cache, re.M).group(1).strip() + "/src/"
sources = [e for e in json.loads((build / "compile_commands.json").read_text())
           if e["file"].startswith(library)]
problems = [] if sources else ["no library sources in compile_commands.json"]
for entry in sources:
    command = entry["command"]
    start = command.find(outer)
    last_contract = command.rfind("-ffp-contract=")
    if start < 0:
        problems.append(f"{entry['file']}: the build's flags '{outer}' are missing")
    elif not command.startswith("-ffp-contract=off", last_contract) or last_contract < start + len(outer):
        problems.append(f"{entry['file']}: -ffp-contract=off does not come after '{outer}'")
    elif command.rfind("-fno-fast-math") < start + len(outer):
        problems.append(f"{entry['file']}: -fno-fast-math does not come after '{outer}'")
for p in problems:
    print("FAIL:", p)
print(f"flag order checked on {len(sources)} library sources")
sys.exit(1 if problems else 0)
PY
}

presets=()
for compiler in gcc clang; do
  for level in O0 O2 O3-native; do
    presets+=("matrix-${compiler}-${level}")
  done
done
# Surroundings built with fast-math: only the library and the host programs (the golden
# vectors through the export, and loading leaving the floating-point state alone).
presets+=(fastmath-gcc-Ofast fastmath-clang-ffast-math)

failed=()
for preset in "${presets[@]}"; do
  run_configuration "${preset}" check_flag_order "build/${preset}"
done

if [ ${#failed[@]} -gt 0 ]; then
  echo "matrix configurations that failed: ${failed[*]}"
  exit 1
fi
