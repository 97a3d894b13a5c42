# `quorvil-demo --help`: exit 0, and every option with its default, the input rules and the
# output format on stdout.
execute_process(COMMAND ${DEMO} --help RESULT_VARIABLE status OUTPUT_VARIABLE help ERROR_VARIABLE errors)
if(NOT status EQUAL 0 OR NOT errors STREQUAL "")
  message(FATAL_ERROR "--help failed (${status}): ${errors}")
endif()
foreach(expected
    "--library PATH" "--column NAME" "--smooth N" "--high-pass N" "-h, --help"
    "default: DAX" "(default: 10)" "(default: 40)" "at least 1" "eustockmarkets.csv"
    "RFC 4180" "byte order mark" "Output, on stdout" "'indicator'" "warm-up" "same 32-bit float"
    "exit status 1" "--missing POLICY" "(default: skip)" "propagate" "--time-key" "all by ';'"
    "decimal mark" "newest first" "in the input's order")
  string(FIND "${help}" "${expected}" at)
  if(at LESS 0)
    message(FATAL_ERROR "--help does not mention '${expected}':\n${help}")
  endif()
endforeach()
