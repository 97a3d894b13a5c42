# cmake -DOBJDUMP=... -DSCALAR=quorvil.wasm -DSIMD=quorvil-simd128.wasm -P check_simd.cmake
# The module for engines without SIMD must hold no SIMD instruction (such an engine would refuse
# the whole module), and the SIMD module must hold the SIMD128 kernel's: the disassembly of each
# is searched for the mnemonics of v128 operations.
foreach(module SCALAR SIMD)
  execute_process(COMMAND ${OBJDUMP} -d ${${module}} OUTPUT_VARIABLE listing RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "${OBJDUMP} -d ${${module}} failed")
  endif()
  string(REGEX MATCHALL "(v128|f64x2|f32x4|i64x2|i32x4|i16x8|i8x16)\\.[a-z_0-9]+" simd "${listing}")
  list(LENGTH simd count)
  if(module STREQUAL "SCALAR" AND count GREATER 0)
    list(GET simd 0 first)
    message(FATAL_ERROR "${${module}} holds ${count} SIMD instructions, the first ${first}")
  elseif(module STREQUAL "SIMD" AND count EQUAL 0)
    message(FATAL_ERROR "${${module}} holds no SIMD instruction: the SIMD128 kernel is missing")
  endif()
  message(STATUS "${${module}}: ${count} SIMD instructions")
endforeach()
