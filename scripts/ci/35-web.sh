#!/usr/bin/env bash
# The web build, as users get it: the wasm preset's WebAssembly modules and the npm package
# (scripts/build-npm.sh, with the web chart), its Node suites on the staged package (CTest), the
# tarball installed offline into a fresh folder and every Node suite run against that copy from
# outside the checkout, compared there with the native library of a release build of the same
# checkout (digests over periods 1..100,000, stream bytes both ways), also with the s390x build
# under qemu (big-endian: the saved form's byte order), and the Chromium suites:
# the golden vectors in a page and the web chart with a fixture, screenshots in
# build/wasm/chromium. The npm packages of the tests (playwright-core, lightweight-charts) come
# from js/package-lock.json with npm ci; the browser is Debian's chromium, never a download.
set -uo pipefail
cd "$(dirname "$0")/../.."
repository=$PWD
# shellcheck source=configurations.sh
source scripts/ci/configurations.sh

log=$(mktemp)
scratch=$(mktemp -d)
trap 'rm -rf "$log" "$scratch"' EXIT
fail() {
  cat "$log"
  echo "web: FAILED: $*"
  exit 1
}

start=$SECONDS
echo "--- npm ci (the test tools and the charting library)"
(cd js && npm ci --no-audit --no-fund) >"$log" 2>&1 || fail "npm ci in js/"

echo "--- the wasm preset, the npm package and the web chart"
# The package alone first, then with the chart: both as the guides write them.
QUORVIL_JOBS=$jobs bash scripts/build-npm.sh >"$log" 2>&1 || fail "scripts/build-npm.sh"
QUORVIL_JOBS=$jobs bash scripts/build-npm.sh --chart >"$log" 2>&1 || fail "scripts/build-npm.sh --chart"
tarball=$(tail -n 1 "$log")
[ -f "$tarball" ] || fail "no tarball: $tarball"
quiet_ctest wasm || fail "the Node suites on the staged package (ctest --preset wasm)"

echo "--- the native library of this checkout (release preset)"
{ cmake --preset release &&
  cmake --build --preset release -j "$jobs" --target quorvil quorvil_ext quorvil_web_digests \
    quorvil_web_stream quorvil_web_timer; } >"$log" 2>&1 || fail "the native build"

echo "--- the same programs for s390x (run under qemu-s390x)"
{ cmake --preset linux-s390x &&
  cmake --build --preset linux-s390x -j "$jobs" --target quorvil_web_digests quorvil_web_stream; } \
  >"$log" 2>&1 || fail "the s390x build"

echo "--- $tarball installed offline in a fresh folder; every suite against it"
mkdir "$scratch/app"
(cd "$scratch/app" && npm init -y && npm install --offline --no-audit --no-fund "$repository/$tarball") \
  >"$log" 2>&1 || fail "npm install --offline $tarball"
installed="$scratch/app/node_modules/quorvil"
[ -f "$installed/quorvil.js" ] || fail "the installed package has no quorvil.js"
version=$(node -p "require('$installed/package.json').version")
cmake_version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' build/release/CMakeCache.txt)
[ "$version" = "$cmake_version" ] || fail "the package's version is $version, the project's $cmake_version"

# From outside the checkout, so that nothing resolves to the build tree's copy.
cd "$scratch/app"
env QUORVIL_PACKAGE="$installed" QUORVIL_NATIVE_BIN="$repository/build/release/tests/web" \
  QUORVIL_S390X_BIN="$repository/build/linux-s390x/tests/web" \
  QUORVIL_PYTHON_PACKAGE="$repository/python" QUORVIL_LIBRARY="$repository/build/release/src/libquorvil.so" \
  QUORVIL_TESTHOOKS_WASM="$repository/build/wasm/src/quorvil_testhooks.wasm" \
  QUORVIL_VECTORS="$repository/tests/vectors" QUORVIL_WEB="$repository/build/wasm/web" \
  QUORVIL_SCREENSHOTS="$repository/build/wasm/chromium" \
  node --test "$repository"/js/test/*.test.js >"$log" 2>&1
status=$?
cd "$repository"
grep -E '^# (tests|pass|fail|skipped|cancelled) ' "$log"
[ "$status" -eq 0 ] || fail "node --test on the installed package"
skipped=$(sed -n 's/^# skipped //p' "$log")
[ "${skipped:-1}" -eq 0 ] || fail "${skipped} suites were skipped: every one must run here"
grep -q '^ok .* (s390x)$' "$log" || fail "the s390x comparisons did not run"
grep -o 'HeadlessChrome/[0-9.]*' "$log" | sort -u | sed 's/^/browser: /'
ls build/wasm/chromium/*.png >/dev/null 2>&1 || fail "no screenshot in build/wasm/chromium"

echo "--- the speed of Node against the native library: a smoke run (too short to measure; docs/speed.md)"
node --expose-gc bench/web_speed.mjs --repetitions 3 --calls 5 --package "$installed" >"$log" 2>&1 ||
  fail "bench/web_speed.mjs"
cat "$log"
echo "web: passed in $((SECONDS - start)) s"
