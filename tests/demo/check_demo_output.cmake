# Runs the demo with ARGS (arguments separated by '@') and passes only if it exits 0, writes
# nothing on stderr but the notes NOTES asks for (a regular expression the notes must match; no
# stderr at all when empty), and the checker (CHECK, with CHECK_ARGS separated by '@') finds its
# CSV equal to what Quorvil computes for the same input: header, time fields, prices and
# indicator, bit for bit.
string(REPLACE "@" ";" ARGS "${ARGS}")
string(REPLACE "@" ";" CHECK_ARGS "${CHECK_ARGS}")
execute_process(COMMAND ${DEMO} ${ARGS}
  RESULT_VARIABLE status OUTPUT_FILE ${OUTPUT} ERROR_VARIABLE errors)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "demo failed (${status}): ${errors}")
endif()
if(NOTES STREQUAL "")
  if(NOT errors STREQUAL "")
    message(FATAL_ERROR "demo wrote to stderr: ${errors}")
  endif()
elseif(NOT errors MATCHES "^(quorvil-demo: note: [^\n]*\n)+$" OR NOT errors MATCHES "${NOTES}")
  message(FATAL_ERROR "the demo's notes are not one line each saying '${NOTES}': ${errors}")
endif()
execute_process(COMMAND ${CHECK} ${OUTPUT} ${CHECK_ARGS} RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "the demo's output (${OUTPUT}) differs from the library's")
endif()
