# Runs GENERATOR (a command, as a list) into OUTPUT and fails unless the result equals the
# COMMITTED file.
execute_process(COMMAND ${GENERATOR} OUTPUT_FILE "${OUTPUT}" RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "${GENERATOR} failed (${status})")
endif()
file(SHA256 "${OUTPUT}" regenerated)
file(SHA256 "${COMMITTED}" committed)
if(NOT regenerated STREQUAL committed)
  message(FATAL_ERROR "${COMMITTED} differs from what ${GENERATOR} writes (${OUTPUT})")
endif()
