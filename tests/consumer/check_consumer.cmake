# Installs the built library into a fresh prefix, then builds and runs a consumer the two ways
# users do: a CMake project with find_package(Quorvil), and a compile with pkg-config's flags.
foreach(var BUILD_DIR WORK_DIR SOURCE_DIR C_COMPILER)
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

# 2. pkg-config.
set(ENV{PKG_CONFIG_PATH} "${prefix}/lib/pkgconfig")
run(pkg-config --cflags --libs quorvil)
string(STRIP "${last_output}" flags)
separate_arguments(flags UNIX_COMMAND "${flags}")
run(${C_COMPILER} -std=c99 -Wall -Werror "${SOURCE_DIR}/project/main.c" ${flags}
    "-Wl,-rpath,${prefix}/lib" -o "${WORK_DIR}/pkgconfig-consumer")
run("${WORK_DIR}/pkgconfig-consumer")
run(pkg-config --cflags --libs quorvil_ext quorvil)
string(STRIP "${last_output}" flags)
separate_arguments(flags UNIX_COMMAND "${flags}")
run(${C_COMPILER} -std=c99 -Wall -Werror "${SOURCE_DIR}/project/ext_main.c" ${flags}
    "-Wl,-rpath,${prefix}/lib" -o "${WORK_DIR}/pkgconfig-consumer-ext")
run("${WORK_DIR}/pkgconfig-consumer-ext")
