# 32-bit Windows DLL, built with Debian's g++-mingw-w64-i686 and run under wine (wine32:i386).
# The processor name is what src/CMakeLists.txt keys the SSE2 arithmetic flags on.
set(CMAKE_SYSTEM_PROCESSOR x86)
set(QUORVIL_MINGW_TRIPLE i686-w64-mingw32)
include(${CMAKE_CURRENT_LIST_DIR}/mingw-w64.cmake)
