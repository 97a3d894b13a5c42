# Every test of the build has exactly one subject label (cmake/QuorvilTestSubjects.cmake), and
# docs/testing.md lists exactly those subjects. Asks CTest itself, with its own label filters,
# so that it sees every test as `ctest -L` does, GoogleTest cases and all.
#
#   cmake -DCTEST=<ctest> -DTEST_DIR=<dir> -DSUBJECTS=<a,b,...> -DDOC=<docs/testing.md> -P check_subject_labels.cmake
#
# TEST_DIR holds a CTestTestfile.cmake that includes the build's, so that the listing writes its
# log there and not into the log of the run this check is part of.
cmake_minimum_required(VERSION 3.25)

# The names of the tests `ctest -N` lists with the given arguments, into <out>.
function(listed out)
  execute_process(COMMAND ${CTEST} --test-dir ${TEST_DIR} -N ${ARGN}
    OUTPUT_VARIABLE listing ERROR_VARIABLE errors RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "FAIL: ctest -N ${ARGN} failed (${status}): ${errors}")
  endif()
  string(REGEX MATCHALL "Test +#[0-9]+: [^\n]+" lines "${listing}")
  set(names "")
  foreach(line IN LISTS lines)
    string(REGEX REPLACE "^Test +#[0-9]+: " "" name "${line}")
    list(APPEND names "${name}")
  endforeach()
  set(${out} "${names}" PARENT_SCOPE)
endfunction()

string(REPLACE "," ";" SUBJECTS "${SUBJECTS}")
set(failures "")

# The subjects of docs/testing.md: the first column of the table under "## Subject labels".
file(READ ${DOC} doc)
string(FIND "${doc}" "\n## Subject labels\n" at)
if(at LESS 0)
  message(FATAL_ERROR "FAIL: ${DOC} has no section '## Subject labels'")
endif()
string(SUBSTRING "${doc}" ${at} -1 section)
string(REGEX REPLACE "^\n## Subject labels\n" "" section "${section}")
string(REGEX REPLACE "\n## .*" "" section "${section}")
string(REGEX MATCHALL "\n\\| `[a-z]+` \\|" rows "${section}")
set(documented "")
foreach(row IN LISTS rows)
  string(REGEX REPLACE "^\n\\| `([a-z]+)` \\|$" "\\1" name "${row}")
  list(APPEND documented ${name})
endforeach()
foreach(subject IN LISTS SUBJECTS)
  if(NOT subject IN_LIST documented)
    list(APPEND failures "the subject '${subject}' is not in the table of ${DOC}")
  endif()
endforeach()
foreach(name IN LISTS documented)
  if(NOT name IN_LIST SUBJECTS)
    list(APPEND failures "${DOC} lists '${name}', which is no subject of cmake/QuorvilTestSubjects.cmake")
  endif()
endforeach()

list(JOIN SUBJECTS "|" any)
listed(all)
list(LENGTH all total)

listed(unlabelled -LE "^(${any})$")
foreach(name IN LISTS unlabelled)
  list(APPEND failures "${name} has no subject label")
endforeach()

set(summary "")
foreach(subject IN LISTS SUBJECTS)
  listed(tests -L "^${subject}$")
  list(LENGTH tests count)
  string(APPEND summary "  ${subject}: ${count}\n")
  set(others ${SUBJECTS})
  list(REMOVE_ITEM others ${subject})
  list(JOIN others "|" others)
  listed(doubles -L "^${subject}$" -L "^(${others})$")
  foreach(name IN LISTS doubles)
    list(APPEND failures "${name} has the subject label '${subject}' and another one")
  endforeach()
endforeach()

message("${total} tests, by subject label:\n${summary}")
if(failures)
  list(LENGTH failures count)
  list(JOIN failures "\n  " failures)
  message(FATAL_ERROR "FAIL: ${count} problems:\n  ${failures}")
endif()
message("every test has exactly one subject label")
