#!/usr/bin/env bash
# Static analysis of the library itself (src/, include/), every finding an error: clang-tidy
# with .clang-tidy, on the compile commands of a clang configuration of the library alone, and
# cppcheck with .cppcheck-suppressions. Both run even when the first fails. A tool that passes
# prints one summary line; one that fails prints all it said.
set -uo pipefail
cd "$(dirname "$0")/../.."

build=build/lint
failed=()

start=$SECONDS
cmake -S . -B "${build}" -G Ninja -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
  -DCMAKE_EXPORT_COMPILE_COMMANDS=ON -DQUORVIL_BUILD_TESTS=OFF -DQUORVIL_BUILD_EXAMPLES=OFF \
  -DQUORVIL_BUILD_PYTHON=OFF -DQUORVIL_INSTALL=OFF >/dev/null || exit 1
mapfile -t sources < <(git ls-files 'src/*.cpp')
[ ${#sources[@]} -gt 0 ] || { echo "no library sources found"; exit 1; }
# clang-tidy counts the diagnostics it suppressed in the system headers on stderr ("71357 warnings
# generated."), even with --quiet: noise when it passes, part of the record when it does not.
if output=$(clang-tidy -p "${build}" --quiet "${sources[@]}" 2>&1); then
  echo "--- clang-tidy: ${#sources[@]} sources clean in $((SECONDS - start)) s"
else
  echo "${output}"
  echo "--- clang-tidy: FAILED after $((SECONDS - start)) s"
  failed+=(clang-tidy)
fi

start=$SECONDS
# cppcheck does not open the standard headers, so filter.h's check of FLT_EVAL_METHOD would stop
# it with #error: give it the value of every target it builds for. Information messages are on
# so that a file cppcheck could not analyse fails too, instead of passing unchecked.
if output=$(cppcheck --std=c++17 --language=c++ -I include -I src -DFLT_EVAL_METHOD=0 \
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
