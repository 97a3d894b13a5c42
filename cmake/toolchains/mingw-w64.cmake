# Shared part of the two Windows toolchains: Debian's mingw-w64 cross compilers for the triple set
# by the including file, and wine to run what they build (CTest runs every host program through
# CMAKE_CROSSCOMPILING_EMULATOR).
set(CMAKE_SYSTEM_NAME Windows)

set(CMAKE_C_COMPILER ${QUORVIL_MINGW_TRIPLE}-gcc)
set(CMAKE_CXX_COMPILER ${QUORVIL_MINGW_TRIPLE}-g++)
set(CMAKE_RC_COMPILER ${QUORVIL_MINGW_TRIPLE}-windres)

set(CMAKE_FIND_ROOT_PATH /usr/${QUORVIL_MINGW_TRIPLE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# wine-run.sh keeps a wine prefix of the build tree's own (created once, under a lock, so that
# parallel tests do not race to create it) instead of the user's ~/.wine.
set(CMAKE_CROSSCOMPILING_EMULATOR
  "${CMAKE_CURRENT_LIST_DIR}/wine-run.sh;${CMAKE_BINARY_DIR}/wine-prefix")
