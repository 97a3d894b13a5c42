#!/usr/bin/env bash
# Builds Python wheels and puts them into dist/:
#   quorvil-<version>-py3-none-<platform>.whl  for Linux x86-64 (preset release), Linux aarch64
#   (linux-aarch64), Windows x64 (windows-x64) and Windows x86 (windows-x86).
# Each preset is configured and only its libraries and wheel are built (the wheel target,
# python/cmake/QuorvilWheel.cmake); each wheel holds that platform's quorvil and quorvil_ext
# libraries inside the package. The Linux wheels are tagged manylinux2014 only when the
# libraries need nothing newer than glibc 2.17 (read with objdump at build time), else
# linux_<arch>. Usage:
#   bash scripts/build-wheels.sh              all four (needs the cross toolchains of
#                                             scripts/install-deps.sh, GoogleTest and Benchmark)
#   bash scripts/build-wheels.sh --native     this machine's wheel alone, from the preset wheel
#                                             (the libraries only: a compiler, CMake, Ninja and
#                                             Python's setuptools, wheel and build; see
#                                             scripts/install-deps.sh wheel)
#   bash scripts/build-wheels.sh PRESET...    the wheels of those presets
# dist/ then holds exactly the wheels built. Quiet when it works: one line per wheel; a failing
# step prints all it said. Parallel build jobs: QUORVIL_JOBS, else one per processor.
set -euo pipefail
cd "$(dirname "$0")/.."

presets=("$@")
if [ ${#presets[@]} -eq 0 ]; then
  presets=(release linux-aarch64 windows-x64 windows-x86)
elif [ ${#presets[@]} -eq 1 ] && [ "${presets[0]}" = --native ]; then
  presets=(wheel)
fi

log=$(mktemp)
trap 'rm -f "$log"' EXIT
mkdir -p dist
rm -f dist/quorvil-*.whl
for preset in "${presets[@]}"; do
  if ! { cmake --preset "${preset}" &&
         cmake --build --preset "${preset}" -j "${QUORVIL_JOBS:-$(nproc)}" --target quorvil_wheel; } \
       >"$log" 2>&1; then
    cat "$log" >&2
    echo "build-wheels: the wheel of preset ${preset} failed" >&2
    exit 1
  fi
  built=(build/"${preset}"/python/dist/quorvil-*.whl)
  if [ ${#built[@]} -ne 1 ] || [ ! -f "${built[0]}" ]; then
    cat "$log" >&2
    echo "build/${preset}/python/dist should hold one wheel, holds: ${built[*]}" >&2
    exit 1
  fi
  cp "${built[0]}" dist/
  echo "build-wheels: ${preset}: dist/$(basename "${built[0]}")"
done
