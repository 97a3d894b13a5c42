#!/usr/bin/env bash
# Static analysis of the library itself (src/, include/), every finding an error: clang-tidy
# with .clang-tidy, on the compile commands of clang configurations of the library alone (the
# native one, aarch64 for the NEON kernel and wasm32 for the SIMD128 kernel, configured only),
# and cppcheck with
# .cppcheck-suppressions. Both run even when the first fails. A tool that passes prints one
# summary line; one that fails prints all it said.
set -uo pipefail
cd "$(dirname "$0")/../.."

failed=()

# configure_lint BUILD_DIR [CMAKE_ARGS...]: a clang configuration of the library alone, made
# afresh each time (it only configures, so this is cheap; a configuration over an old cache can
# lose its toolchain file when CMake resets the cache for the compilers given again).
configure_lint() {
  local build=$1
  shift
  rm -rf "${build}"
  cmake -S . -B "${build}" -G Ninja -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
    -DCMAKE_EXPORT_COMPILE_COMMANDS=ON -DQUORVIL_BUILD_TESTS=OFF -DQUORVIL_BUILD_EXAMPLES=OFF \
    -DQUORVIL_BUILD_PYTHON=OFF -DQUORVIL_INSTALL=OFF "$@" >/dev/null
}

# The library sources that BUILD_DIR compiles (each architecture's kernels are compiled only
# for it).
configured_sources() {
  /usr/bin/python3 - "$1" <<'PY'
import json, pathlib, sys
build = pathlib.Path(sys.argv[1])
root = pathlib.Path.cwd().resolve()
seen = set()
for entry in json.loads((build / "compile_commands.json").read_text()):
    path = pathlib.Path(entry["directory"], entry["file"]).resolve()
    relative = path.relative_to(root) if path.is_relative_to(root) else None
    if relative and relative.parts[0] == "src" and str(relative) not in seen:
        seen.add(str(relative))
        print(relative)
PY
}

# clang_tidy ARGS...: clang-tidy, with what it printed kept for a failure. It counts the
# diagnostics it suppressed in the system headers on stderr ("71357 warnings generated."), even
# with --quiet: noise when it passes, part of the record when it does not.
tidy_output=""
clang_tidy() {
  local output
  output=$(clang-tidy --quiet "$@" 2>&1)
  local status=$?
  tidy_output+="${output}"$'\n'
  return ${status}
}

start=$SECONDS
mapfile -t sources < <(git ls-files 'src/*.cpp')
[ ${#sources[@]} -gt 0 ] || { echo "no library sources found"; exit 1; }
configure_lint build/lint || exit 1
configure_lint build/lint-aarch64 -DCMAKE_SYSTEM_NAME=Linux -DCMAKE_SYSTEM_PROCESSOR=aarch64 \
  -DCMAKE_C_COMPILER_TARGET=aarch64-linux-gnu -DCMAKE_CXX_COMPILER_TARGET=aarch64-linux-gnu \
  -DCMAKE_TRY_COMPILE_TARGET_TYPE=STATIC_LIBRARY || exit 1
configure_lint build/lint-wasm -DCMAKE_TOOLCHAIN_FILE=cmake/toolchains/wasm32.cmake || exit 1
mapfile -t native < <(configured_sources build/lint)
mapfile -t aarch64 < <(configured_sources build/lint-aarch64 | grep -vxF -f <(printf '%s\n' "${native[@]}"))
mapfile -t wasm < <(configured_sources build/lint-wasm | grep -vxF -f <(printf '%s\n' "${native[@]}"))
# Every tracked source is analysed by one of the configurations.
mapfile -t missed < <(printf '%s\n' "${sources[@]}" | grep -vxF -f <(printf '%s\n' "${native[@]}" "${aarch64[@]}" "${wasm[@]}"))
if [ ${#missed[@]} -gt 0 ]; then
  echo "sources that no lint configuration compiles: ${missed[*]}"
  failed+=(clang-tidy)
fi
# The dispatcher once more as the test variant of the library builds it (src/dispatch.cpp).
if clang_tidy -p build/lint "${native[@]}" &&
   clang_tidy -p build/lint --extra-arg=-DQUORVIL_TEST_HOOKS=1 src/dispatch.cpp &&
   { [ ${#aarch64[@]} -eq 0 ] || clang_tidy -p build/lint-aarch64 "${aarch64[@]}"; } &&
   # For wasm32, clang-tidy 14 reports the constants of the shared headers (the lane shapes'
   # constexpr members, the kernel records) as possibly dynamically initialised: a false report
   # of this target alone; the native configuration checks those declarations.
   { [ ${#wasm[@]} -eq 0 ] || clang_tidy -p build/lint-wasm --checks=-bugprone-dynamic-static-initializers "${wasm[@]}"; }; then
  echo "--- clang-tidy: ${#native[@]} + ${#aarch64[@]} (aarch64) + ${#wasm[@]} (wasm32) sources clean in $((SECONDS - start)) s"
else
  echo "${tidy_output}"
  echo "--- clang-tidy: FAILED after $((SECONDS - start)) s"
  failed+=(clang-tidy)
fi

start=$SECONDS
# cppcheck does not open the standard headers, so filter.h's check of FLT_EVAL_METHOD would stop
# it with #error: give it the value of every target it builds for. Information messages are on
# so that a file cppcheck could not analyse fails too, instead of passing unchecked.
# The kernel list that the build generates (kernel_list.h) is the native configuration's.
if output=$(cppcheck --std=c++17 --language=c++ -I include -I src -I build/lint/src/generated -DFLT_EVAL_METHOD=0 \
     --enable=warning,style,performance,portability,information --inline-suppr \
     --suppressions-list=.cppcheck-suppressions --error-exitcode=1 --quiet "${sources[@]}" 2>&1); then
  echo "--- cppcheck: ${#sources[@]} sources clean in $((SECONDS - start)) s"
else
  echo "${output}"
  echo "--- cppcheck: FAILED after $((SECONDS - start)) s"
  failed+=(cppcheck)
fi

if [ ${#failed[@]} -gt 0 ]; then
  echo "static analysis that failed: ${failed[*]}"
  exit 1
fi
