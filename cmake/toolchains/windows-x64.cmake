# 64-bit Windows DLL, built with Debian's g++-mingw-w64-x86-64 and run under wine64.
set(CMAKE_SYSTEM_PROCESSOR AMD64)
set(QUORVIL_MINGW_TRIPLE x86_64-w64-mingw32)
include(${CMAKE_CURRENT_LIST_DIR}/mingw-w64.cmake)
