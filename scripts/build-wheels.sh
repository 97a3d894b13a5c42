#!/usr/bin/env bash
# Builds the Python wheel of every platform and puts them into dist/:
#   quorvil-<version>-py3-none-<platform>.whl  for Linux x86-64 (preset release), Linux aarch64
#   (linux-aarch64), Windows x64 (windows-x64) and Windows x86 (windows-x86).
# Each preset is configured and only its libraries and wheel are built (the wheel target,
# python/cmake/QuorvilWheel.cmake); each wheel holds that platform's quorvil and quorvil_ext
# libraries inside the package. The Linux wheels are tagged manylinux2014 only when the
# libraries need nothing newer than glibc 2.17 (read with objdump at build time), else
# linux_<arch>. Usage:
#   bash scripts/build-wheels.sh [PRESET...]     (default: all four; dist/ then holds their wheels)
# Parallel build jobs: QUORVIL_JOBS, else one per processor.
set -euo pipefail
cd "$(dirname "$0")/.."

presets=("$@")
if [ ${#presets[@]} -eq 0 ]; then
  presets=(release linux-aarch64 windows-x64 windows-x86)
fi

mkdir -p dist
rm -f dist/quorvil-*.whl
for preset in "${presets[@]}"; do
  echo "--- wheel: ${preset}"
  cmake --preset "${preset}" >/dev/null
  cmake --build --preset "${preset}" -j "${QUORVIL_JOBS:-$(nproc)}" --target quorvil_wheel
  built=(build/"${preset}"/python/dist/quorvil-*.whl)
  if [ ${#built[@]} -ne 1 ] || [ ! -f "${built[0]}" ]; then
    echo "build/${preset}/python/dist should hold one wheel, holds: ${built[*]}" >&2
    exit 1
  fi
  cp "${built[0]}" dist/
done
echo "--- wheels in dist/:"
ls -1 dist/quorvil-*.whl
