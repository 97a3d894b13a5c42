# Installs the built library into a fresh prefix, then builds and runs a consumer the two ways
# users do: a CMake project with find_package(Quorvil), and a compile with pkg-config's flags.
# A program that calls Quorvil() and QuorvilBatch links with the companion library alone
# (Quorvil::quorvil_ext, pkg-config quorvil_ext). pkg-config's paths are plain (no
# lib/pkgconfig/../..) for an install, and with --define-prefix for a moved install and for an
# archive's relocatable files; the flags bake no rpath into the program.
foreach(var BUILD_DIR WORK_DIR SOURCE_DIR C_COMPILER READELF)
  if(NOT DEFINED ${var})
    message(FATAL_ERROR "${var} is required")
  endif()
endforeach()

file(REMOVE_RECURSE "${WORK_DIR}")
set(prefix "${WORK_DIR}/prefix")

function(run)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(NOT status EQUAL 0)
    string(REPLACE ";" " " command "${ARGN}")
    message(FATAL_ERROR "failed (${status}): ${command}\n${out}\n${err}")
  endif()
  set(last_output "${out}" PARENT_SCOPE)
endfunction()

run(${CMAKE_COMMAND} --install "${BUILD_DIR}" --prefix "${prefix}")

foreach(path include/quorvil.h include/quorvil_ext.h lib/pkgconfig/quorvil.pc
             lib/pkgconfig/quorvil_ext.pc lib/cmake/Quorvil/QuorvilConfig.cmake
             lib/cmake/Quorvil/QuorvilConfigVersion.cmake lib/cmake/Quorvil/QuorvilTargets.cmake)
  if(NOT EXISTS "${prefix}/${path}")
    message(FATAL_ERROR "install did not put ${path} in place")
  endif()
endforeach()
foreach(library quorvil quorvil_ext)
  file(GLOB sonames "${prefix}/lib/lib${library}.so.*")
  if(NOT sonames)
    message(FATAL_ERROR "install did not put the versioned lib${library}.so in place")
  endif()
endforeach()

# 1. find_package from the install tree.
run(${CMAKE_COMMAND} -S "${SOURCE_DIR}/project" -B "${WORK_DIR}/cmake-build" -G Ninja
    -DCMAKE_C_COMPILER=${C_COMPILER} "-DCMAKE_PREFIX_PATH=${prefix}")
run(${CMAKE_COMMAND} --build "${WORK_DIR}/cmake-build")
run("${WORK_DIR}/cmake-build/consumer")
run("${WORK_DIR}/cmake-build/consumer_ext")

# A request for a newer major version must be refused by the version file.
execute_process(COMMAND ${CMAKE_COMMAND} -S "${SOURCE_DIR}/project" -B "${WORK_DIR}/cmake-build-v2"
                -G Ninja "-DCMAKE_PREFIX_PATH=${prefix}" -DQUORVIL_WANTED=2.0
                RESULT_VARIABLE status OUTPUT_QUIET ERROR_QUIET)
if(status EQUAL 0)
  message(FATAL_ERROR "find_package(Quorvil 2.0) accepted version 1")
endif()
# A component the package does not have must be refused too.
execute_process(COMMAND ${CMAKE_COMMAND} -S "${SOURCE_DIR}/project" -B "${WORK_DIR}/cmake-build-bogus"
                -G Ninja "-DCMAKE_PREFIX_PATH=${prefix}" -DQUORVIL_COMPONENT=bogus
                RESULT_VARIABLE status OUTPUT_QUIET ERROR_QUIET)
if(status EQUAL 0)
  message(FATAL_ERROR "find_package(Quorvil COMPONENTS bogus) succeeded")
endif()

# 2. pkg-config: a program that calls Quorvil() and QuorvilBatch, linked with quorvil_ext's flags
# alone and no rpath, run with the library directory on LD_LIBRARY_PATH.
function(link_with_pkg_config tree name)
  set(ENV{PKG_CONFIG_PATH} "${tree}/lib/pkgconfig")
  run(pkg-config ${ARGN} --cflags --libs quorvil_ext)
  string(STRIP "${last_output}" flags)
  set(expected "-I${tree}/include -L${tree}/lib -lquorvil_ext -lquorvil")
  if(NOT flags STREQUAL expected)
    message(FATAL_ERROR "pkg-config ${ARGN} --cflags --libs quorvil_ext gave '${flags}', expected "
      "'${expected}'")
  endif()
  separate_arguments(flags UNIX_COMMAND "${flags}")
  run(${C_COMPILER} -std=c99 -Wall -Werror "${SOURCE_DIR}/project/ext_main.c" ${flags}
      -o "${WORK_DIR}/${name}")
  run(${READELF} -dW "${WORK_DIR}/${name}")
  if(last_output MATCHES "(RPATH|RUNPATH)")
    message(FATAL_ERROR "${name} has an rpath from pkg-config's flags:\n${last_output}")
  endif()
  set(ENV{LD_LIBRARY_PATH} "${tree}/lib")
  run("${WORK_DIR}/${name}")
  unset(ENV{LD_LIBRARY_PATH})
endfunction()

set(ENV{PKG_CONFIG_PATH} "${prefix}/lib/pkgconfig")
run(pkg-config --cflags --libs quorvil)
string(STRIP "${last_output}" flags)
separate_arguments(flags UNIX_COMMAND "${flags}")
run(${C_COMPILER} -std=c99 -Wall -Werror "${SOURCE_DIR}/project/main.c" ${flags}
    "-Wl,-rpath,${prefix}/lib" -o "${WORK_DIR}/pkgconfig-consumer")
run("${WORK_DIR}/pkgconfig-consumer")
link_with_pkg_config("${prefix}" pkgconfig-consumer-ext)

# The installed tree moved elsewhere: pkg-config's --define-prefix finds it from the files' place.
set(moved "${WORK_DIR}/moved")
file(COPY "${prefix}/" DESTINATION "${moved}")
link_with_pkg_config("${moved}" moved-consumer-ext --define-prefix)

# An archive's files (cpack installs with QUORVIL_PC_RELOCATABLE set) find their prefix from their
# own place; --define-prefix makes the paths plain.
set(relocatable "${WORK_DIR}/relocatable")
set(ENV{QUORVIL_PC_RELOCATABLE} 1)
run(${CMAKE_COMMAND} --install "${BUILD_DIR}" --prefix "${relocatable}")
unset(ENV{QUORVIL_PC_RELOCATABLE})
file(READ "${relocatable}/lib/pkgconfig/quorvil_ext.pc" pc)
if(NOT pc MATCHES "prefix=\\$\\{pcfiledir\\}/\\.\\./\\.\\.\n")
  message(FATAL_ERROR "the archive's quorvil_ext.pc does not find its own prefix:\n${pc}")
endif()
link_with_pkg_config("${relocatable}" relocatable-consumer-ext --define-prefix)
