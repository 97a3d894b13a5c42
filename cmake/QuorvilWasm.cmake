# quorvil_wasm_module(<target> <core> <source>...): a WebAssembly module of both libraries, the
# one export of quorvil and every function of quorvil_ext, built from the same core (<core>:
# quorvil_core, or quorvil_core_testhooks for the test variant) and the same export sources as
# the shared libraries. A module is one file, so there is one module where native builds have
# two libraries. It exports exactly the functions the two export lists name (src/quorvil.map,
# src/quorvil_ext.map: whatever those libraries export, this module exports too), malloc and
# free for the JavaScript side's buffers, and its memory.
#
# The module is a WASI "reactor" (a library: no main, an _initialize that runs the C runtime's
# constructors), so that the same wasi-libc links; the shipped module calls none of its system
# functions and imports nothing (js/test checks that). The test variant reads QUORVIL_KERNEL
# through the C library's getenv, which imports WASI's environ_get and environ_sizes_get, and
# reports a bad name with fputs and _Exit (stdio brings fd_write, fd_seek and fd_close, _Exit
# proc_exit): the tests provide those.
include_guard(GLOBAL)

function(quorvil_wasm_exports out)
  set(names malloc free)
  foreach(map quorvil.map quorvil_ext.map)
    set(path ${PROJECT_SOURCE_DIR}/src/${map})
    set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${path})
    file(STRINGS ${path} lines REGEX "^ +[A-Za-z_][A-Za-z0-9_]*;$")
    foreach(line IN LISTS lines)
      string(STRIP "${line}" line)
      string(REPLACE ";" "" name "${line}")
      list(APPEND names ${name})
    endforeach()
  endforeach()
  set(${out} ${names} PARENT_SCOPE)
endfunction()

function(quorvil_wasm_module target core)
  add_executable(${target} ${ARGN})
  quorvil_library_settings(${target})
  target_include_directories(${target} PRIVATE ${PROJECT_SOURCE_DIR}/include)
  target_link_libraries(${target} PRIVATE ${core} quorvil_arithmetic)
  quorvil_wasm_exports(exports)
  list(TRANSFORM exports PREPEND "LINKER:--export=")
  target_link_options(${target} PRIVATE
    -mexec-model=reactor
    ${exports}
    # The C++ runtime is not needed (no exceptions, no RTTI, no new or delete), as in the
    # shared libraries.
    -nostdlib++
    # The stack below the static data, so that an overflow traps at the bottom of memory
    # instead of overwriting data. The pipelines keep a few kilobytes of blocks on it.
    "LINKER:--stack-first"
    "LINKER:-z,stack-size=262144"
    # No name section: the file is what the npm package ships.
    "LINKER:--strip-debug")
  # The modules keep the library names, as the npm package loads them: quorvil.wasm.
  set_target_properties(${target} PROPERTIES OUTPUT_NAME ${target})
endfunction()
