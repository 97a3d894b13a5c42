#!/usr/bin/env bash
# Builds the npm package quorvil and writes dist/quorvil-<version>.tgz: the wasm preset builds
# both WebAssembly modules and stages the package in build/wasm/js/package (its version the
# project's, from CMake), and npm pack packs it. The tarball has no dependencies, so
# `npm install ./dist/quorvil-<version>.tgz` works offline in any folder.
#
#   scripts/build-npm.sh          the package
#   scripts/build-npm.sh --chart  also the web chart in build/wasm/web, with the charting library
#                                 from the npm registry (npm ci in js/, from js/package-lock.json)
set -euo pipefail
cd "$(dirname "$0")/.."
repository=$PWD
jobs=${QUORVIL_JOBS:-$(nproc)}

log=$(mktemp)
trap 'rm -f "$log"' EXIT
quietly() {
  "$@" >"$log" 2>&1 || { cat "$log"; echo "build-npm: failed: $*" >&2; exit 1; }
}

quietly cmake --preset wasm
quietly cmake --build --preset wasm -j "$jobs"
if [ "${1:-}" = "--chart" ]; then
  [ -d js/node_modules/lightweight-charts ] || (cd js && quietly npm ci --no-audit --no-fund)
  quietly cmake --build --preset wasm -j "$jobs" --target web_chart
  echo "build-npm: the web chart is in build/wasm/web (python3 -m http.server -d build/wasm/web)"
fi

version=$(node -p 'require("./build/wasm/js/package/package.json").version')
mkdir -p dist
rm -f "dist/quorvil-${version}.tgz"
(cd build/wasm/js/package && quietly npm pack --pack-destination "$repository/dist")
[ -f "dist/quorvil-${version}.tgz" ] || { echo "build-npm: npm pack wrote no dist/quorvil-${version}.tgz" >&2; exit 1; }
echo "dist/quorvil-${version}.tgz"
