# WebAssembly (wasm32), built with Debian's clang-14 and lld against Debian's wasi-libc and
# libc++ for wasm32: the module the npm package loads in Node and in browsers. Only the C
# library's memory functions and malloc are linked (no file, clock or environment call), so the
# shipped module imports nothing and runs on any engine, with no WASI runtime.
#
# WebAssembly's floating point is IEEE 754 binary32/binary64 with one rounding mode (to nearest,
# ties to even), subnormals always kept, no traps and no status flags, and no operation other
# than sqrt and the four basic ones is needed: so the same C++ gives the same bits as native.
# What could still break that is decided on the targets (src/CMakeLists.txt): no fused
# multiply-adds (-ffp-contract=off, as everywhere), and no relaxed SIMD (its fused and
# approximate operations are allowed to differ between engines; clang-14 has none, and the
# build never asks for them).
set(CMAKE_SYSTEM_NAME WASI)  # Platform/WASI.cmake beside this file
set(CMAKE_SYSTEM_VERSION 1)
set(CMAKE_SYSTEM_PROCESSOR wasm32)
list(APPEND CMAKE_MODULE_PATH "${CMAKE_CURRENT_LIST_DIR}")

set(CMAKE_C_COMPILER clang-14)
set(CMAKE_CXX_COMPILER clang++-14)
set(CMAKE_C_COMPILER_TARGET wasm32-wasi)
set(CMAKE_CXX_COMPILER_TARGET wasm32-wasi)
# GNU ar writes no symbol index for wasm objects, which wasm-ld needs.
set(CMAKE_AR llvm-ar-14 CACHE FILEPATH "")
set(CMAKE_RANLIB llvm-ranlib-14 CACHE FILEPATH "")

# Debian's wasi-libc and libc++ live in /usr/include/wasm32-wasi and /usr/lib/wasm32-wasi,
# where clang-14 looks for them for this target.
set(CMAKE_FIND_ROOT_PATH /usr/lib/wasm32-wasi)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
