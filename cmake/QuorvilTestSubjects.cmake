# Every test carries exactly one subject label, so that `ctest -L <subject>` selects everything
# about one thing, whichever mechanism checks it (a GoogleTest suite, a host program under wine
# or qemu, a script). docs/testing.md explains each subject; tests.one_subject_label_each fails
# when a test has none, or more than one, or when that list and this one differ.
#
# The rule: a folder of tests names its subject once (quorvil_test_subject), and every test it
# registers has it, except the few that belong to another subject, which say so where they are
# added (LABELS among the test's properties, or a subject and filter to quorvil_gtest).
set(QUORVIL_TEST_SUBJECTS
  kernels batch table stream settling elementary exports fpenv hosts binaries packaging demo
  python web bench reference fuzz docs tests)

include(GoogleTest)

function(_quorvil_require_subject subject)
  if(NOT subject IN_LIST QUORVIL_TEST_SUBJECTS)
    message(FATAL_ERROR "'${subject}' is no test subject (cmake/QuorvilTestSubjects.cmake): "
      "${QUORVIL_TEST_SUBJECTS}")
  endif()
endfunction()

# Run at the end of a folder that named its subject: its tests without a label get it.
function(_quorvil_label_directory)
  get_property(tests DIRECTORY PROPERTY TESTS)
  foreach(test IN LISTS tests)
    get_test_property(${test} LABELS labels)
    if(NOT labels)
      set_tests_properties(${test} PROPERTIES LABELS ${QUORVIL_TEST_SUBJECT})
    endif()
  endforeach()
endfunction()

# quorvil_test_subject(<subject>): the subject of the tests this folder registers, applied when
# the folder is done (also after an early return()).
macro(quorvil_test_subject subject)
  _quorvil_require_subject(${subject})
  set(QUORVIL_TEST_SUBJECT ${subject})
  cmake_language(DEFER CALL _quorvil_label_directory)
endmacro()

# quorvil_gtest(<target> [<subject> <filter>]...): a CTest entry for each test of a GoogleTest
# program, found when the tests run (so that a regenerated vector file is picked up without a
# relink), labelled with the folder's subject; the tests a GoogleTest filter selects
# ("KernelQuery.*") get the subject named before it instead.
function(quorvil_gtest target)
  set(others "")
  set(pairs ${ARGN})
  while(pairs)
    list(POP_FRONT pairs subject filter)
    if(NOT filter)
      message(FATAL_ERROR "quorvil_gtest(${target} ...): subject '${subject}' without a filter")
    endif()
    _quorvil_require_subject(${subject})
    gtest_discover_tests(${target} DISCOVERY_TIMEOUT 60 DISCOVERY_MODE PRE_TEST
      TEST_FILTER ${filter} PROPERTIES LABELS ${subject})
    list(APPEND others ${filter})
  endwhile()
  set(rest "")
  if(others)
    list(JOIN others ":" others)
    set(rest TEST_FILTER "-${others}")
  endif()
  _quorvil_require_subject("${QUORVIL_TEST_SUBJECT}")
  gtest_discover_tests(${target} DISCOVERY_TIMEOUT 60 DISCOVERY_MODE PRE_TEST ${rest}
    PROPERTIES LABELS ${QUORVIL_TEST_SUBJECT})
endfunction()

if(QUORVIL_BUILD_TESTS)
  block()
    # The check runs CTest's own label filters over this build's list of tests, from a folder of
    # its own so that it leaves the log of the run it is part of alone.
    set(check_dir ${PROJECT_BINARY_DIR}/subject-labels)
    file(WRITE ${check_dir}/CTestTestfile.cmake "subdirs(\"${PROJECT_BINARY_DIR}\")\n")
    list(JOIN QUORVIL_TEST_SUBJECTS "," subjects)
    add_test(NAME tests.one_subject_label_each
      COMMAND ${CMAKE_COMMAND} -DCTEST=${CMAKE_CTEST_COMMAND} -DTEST_DIR=${check_dir}
              "-DSUBJECTS=${subjects}" -DDOC=${PROJECT_SOURCE_DIR}/docs/testing.md
              -P ${PROJECT_SOURCE_DIR}/tests/check_subject_labels.cmake)
    set_tests_properties(tests.one_subject_label_each PROPERTIES LABELS tests)
  endblock()
endif()
