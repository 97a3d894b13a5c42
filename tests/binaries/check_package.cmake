# Makes the platform's archive with cpack, as a release does, and checks what a user unpacks:
# the archive's name (platform and bitness), every file that must be there, nothing from the
# test tree, and that the library inside is the very file the other tests checked. Run as
#   cmake -DCPACK=<cpack> -DBUILD_DIR=<dir> -DWORK_DIR=<dir> -DPACKAGE=<file name without
#         extension> -DEXTENSION=<.zip|.tar.gz> -DLIBRARY=<built library>
#         -DLIBRARY_ENTRY=<its path in the archive> -DREQUIRED=<paths, separated by |>
#         -DWHEEL=<1 if the build makes a wheel> -DWHEEL_DIR=<where the build put it>
#         -DWHEEL_ENTRY_DIR=<its folder in the archive> -DWHEEL_PREFIX=<quorvil-VERSION-py3-none->
#         -P check_package.cmake
# Paths in the archive are relative to its top folder, which is named like the archive.
cmake_minimum_required(VERSION 3.25)

function(fail message)
  message(FATAL_ERROR "FAIL: ${message}")
endfunction()

# Fails unless the archive's entry (a path inside the unpacked package) is the file built.
function(expect_built built entry)
  execute_process(COMMAND ${CMAKE_COMMAND} -E compare_files "${built}"
    "${unpacked}/${PACKAGE}/${entry}" RESULT_VARIABLE different)
  if(NOT different EQUAL 0)
    fail("${entry} in ${archives} is not the built ${built}")
  endif()
endfunction()

file(REMOVE_RECURSE "${WORK_DIR}")
file(MAKE_DIRECTORY "${WORK_DIR}")
execute_process(COMMAND ${CPACK} --config "${BUILD_DIR}/CPackConfig.cmake" -B "${WORK_DIR}"
  OUTPUT_VARIABLE output ERROR_VARIABLE errors RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  fail("cpack exited with ${status}:\n${output}\n${errors}")
endif()

file(GLOB archives RELATIVE "${WORK_DIR}" "${WORK_DIR}/*.zip" "${WORK_DIR}/*.tar.gz")
if(NOT archives STREQUAL "${PACKAGE}${EXTENSION}")
  fail("cpack made '${archives}', expected exactly '${PACKAGE}${EXTENSION}'")
endif()

set(unpacked "${WORK_DIR}/unpacked")
file(MAKE_DIRECTORY "${unpacked}")
execute_process(COMMAND ${CMAKE_COMMAND} -E tar xf "${WORK_DIR}/${archives}"
  WORKING_DIRECTORY "${unpacked}" RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  fail("cannot unpack ${archives}")
endif()
file(GLOB_RECURSE entries LIST_DIRECTORIES false RELATIVE "${unpacked}/${PACKAGE}" "${unpacked}/*")

string(REPLACE "|" ";" required "${REQUIRED}")
foreach(path IN LISTS required)
  if(NOT path IN_LIST entries)
    list(JOIN entries "\n  " shown)
    fail("${archives} lacks ${path}; it holds:\n  ${shown}")
  endif()
endforeach()
foreach(path IN LISTS entries)
  if(path MATCHES "(quorvil_host|decoy|gtest|CTestTestfile|testhooks)")
    fail("${archives} holds a file of the test tree: ${path}")
  endif()
endforeach()
# The archive is unpacked anywhere: its pkg-config files find their prefix from their own place.
set(pc_files "${entries}")
list(FILTER pc_files INCLUDE REGEX "\\.pc$")
foreach(path IN LISTS pc_files)
  file(STRINGS "${unpacked}/${PACKAGE}/${path}" prefix REGEX "^prefix=")
  if(NOT prefix MATCHES "^prefix=\\$\\{pcfiledir\\}/")
    fail("${path} in ${archives} names a fixed prefix: '${prefix}'")
  endif()
endforeach()
if(NOT pc_files)
  fail("${archives} holds no pkg-config file")
endif()
expect_built("${LIBRARY}" "${LIBRARY_ENTRY}")
# The platform's wheel, the very one the build made, and no other.
if(WHEEL)
  file(GLOB built RELATIVE "${WHEEL_DIR}" "${WHEEL_DIR}/*.whl")
  list(LENGTH built count)
  if(NOT count EQUAL 1 OR NOT built MATCHES "^${WHEEL_PREFIX}[a-z0-9_.]+\\.whl$")
    fail("the build's wheel directory ${WHEEL_DIR} holds '${built}', expected one ${WHEEL_PREFIX}*.whl")
  endif()
  set(wheels "${entries}")
  list(FILTER wheels INCLUDE REGEX "\\.whl$")
  if(NOT wheels STREQUAL "${WHEEL_ENTRY_DIR}/${built}")
    fail("${archives} holds the wheels '${wheels}', expected exactly ${WHEEL_ENTRY_DIR}/${built}")
  endif()
  expect_built("${WHEEL_DIR}/${built}" "${wheels}")
endif()
list(JOIN entries ", " shown)
message(STATUS "${archives}: ${shown}")
