# Runs one Gappa proof of src/elementary/gappa and fails unless Gappa proves it.
#
#   cmake -DGAPPA=<gappa> -DSCRIPT=<file.g> -DSOURCES=<src/elementary> [-DTIGHTEN=<bits>] -P check_gappa.cmake
#
# Before Gappa runs, the script is held to the code it models:
#  - its claim, the one line of the goal marked "# the claim", bounds the error by 1b-N; when the
#    mark names a constant and a file ("# the claim: ExpShortError (short_paths.h)"), that file
#    must define the constant as 0x1p-N, so that the bound the rounding test uses is the proven one;
#  - every constant it defines under the name of one in the headers beside the code
#    (ExpStep1 = 0x1.62e42fefa3800p-8;) must have the value written there.
# With TIGHTEN, the claim is made 2^TIGHTEN times smaller, far below what the path can be proven
# to meet, and the check passes only if Gappa then reports properties it cannot prove: a check
# that could not fail would prove nothing.
foreach(variable GAPPA SCRIPT SOURCES)
  if(NOT DEFINED ${variable})
    message(FATAL_ERROR "check_gappa.cmake: ${variable} is not set")
  endif()
endforeach()
get_filename_component(name "${SCRIPT}" NAME_WE)
file(READ "${SCRIPT}" text)

string(REGEX MATCHALL "[^\n]*# the claim[^\n]*" claims "${text}")
list(LENGTH claims count)
if(NOT count EQUAL 1)
  message(FATAL_ERROR "${SCRIPT}: ${count} lines marked '# the claim', expected one")
endif()
if(NOT claims MATCHES "<= 1b-([0-9]+)[ ]+# the claim(: ([A-Za-z]+) \\(([a-z_.]+)\\))?$")
  message(FATAL_ERROR "${SCRIPT}: the claim is not of the form '<= 1b-N  # the claim[: Name (file)]': ${claims}")
endif()
set(exponent ${CMAKE_MATCH_1})
set(constant "${CMAKE_MATCH_3}")
set(source "${CMAKE_MATCH_4}")
if(constant)
  file(READ "${SOURCES}/${source}" code)
  if(NOT code MATCHES "constexpr double ${constant} = 0x1p-([0-9]+);")
    message(FATAL_ERROR "${SCRIPT}: ${SOURCES}/${source} defines no ${constant} = 0x1p-N")
  endif()
  if(NOT CMAKE_MATCH_1 EQUAL exponent)
    message(FATAL_ERROR "${SCRIPT} proves 2^-${exponent}, but ${source} claims ${constant} = 2^-${CMAKE_MATCH_1}")
  endif()
endif()

file(GLOB headers "${SOURCES}/*.h")
set(tables "")
foreach(header IN LISTS headers)
  file(READ "${header}" content)
  string(APPEND tables "${content}")
endforeach()
# (Without the semicolons, which a CMake list would take for separators.)
string(REGEX MATCHALL "\n[A-Za-z0-9]+ = -?0x[0-9a-f.]+p[-+]?[0-9]+" definitions "${text}")
foreach(definition IN LISTS definitions)
  if(NOT definition MATCHES "([A-Za-z0-9]+) = (-?0x[0-9a-f.]+p[-+]?[0-9]+)")
    message(FATAL_ERROR "check_gappa.cmake: cannot read the definition '${definition}'")
  endif()
  set(key "${CMAKE_MATCH_1}")
  set(value "${CMAKE_MATCH_2}")
  if(tables MATCHES "constexpr double ${key} = ([^;]+);" AND NOT CMAKE_MATCH_1 STREQUAL value)
    message(FATAL_ERROR "${SCRIPT}: ${key} = ${value}, but the code has ${CMAKE_MATCH_1}")
  endif()
endforeach()

set(run "${SCRIPT}")
if(DEFINED TIGHTEN)
  math(EXPR tighter "${exponent} + ${TIGHTEN}")
  string(REPLACE "<= 1b-${exponent} " "<= 1b-${tighter} " tightened "${claims}")
  string(REPLACE "${claims}" "${tightened}" text "${text}")
  set(run "${CMAKE_CURRENT_BINARY_DIR}/${name}_tightened.g")
  file(WRITE "${run}" "${text}")
endif()
execute_process(COMMAND "${GAPPA}" "${run}" RESULT_VARIABLE status OUTPUT_VARIABLE out
                ERROR_VARIABLE err)
set(unproven FALSE)
if(err MATCHES "some properties were not satisfied")
  set(unproven TRUE)
endif()
if(DEFINED TIGHTEN)
  if(status EQUAL 0 OR NOT unproven)
    message(FATAL_ERROR "${name}: Gappa did not reject the bound 2^-${tighter} (exit ${status}):\n${err}")
  endif()
  message(STATUS "${name}: Gappa rejects the bound 2^-${tighter}, as it must")
elseif(NOT status EQUAL 0 OR unproven)
  message(FATAL_ERROR "${name}: Gappa does not prove the bound 2^-${exponent} (exit ${status}):\n${err}")
else()
  message(STATUS "${name}: Gappa proves the bound 2^-${exponent}")
endif()
