# Shared part of the Linux cross toolchains: Debian's g++ cross compiler for the triple set by the
# including file, its libraries in /usr/<triple>, and qemu-user to run what it builds (CTest runs
# every host program through CMAKE_CROSSCOMPILING_EMULATOR; -L points qemu's dynamic loader at
# the same libc that the program was linked against).
set(CMAKE_SYSTEM_NAME Linux)

set(CMAKE_C_COMPILER ${QUORVIL_CROSS_TRIPLE}-gcc)
set(CMAKE_CXX_COMPILER ${QUORVIL_CROSS_TRIPLE}-g++)

set(CMAKE_FIND_ROOT_PATH /usr/${QUORVIL_CROSS_TRIPLE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# The instruction set the binaries may use, for everything built (the library, the host programs
# and the decoy), as the baseline of the distributions that run on this architecture.
if(DEFINED QUORVIL_CROSS_ARCH_FLAGS)
  set(CMAKE_C_FLAGS_INIT "${QUORVIL_CROSS_ARCH_FLAGS}")
  set(CMAKE_CXX_FLAGS_INIT "${QUORVIL_CROSS_ARCH_FLAGS}")
endif()

set(CMAKE_CROSSCOMPILING_EMULATOR "${QUORVIL_QEMU};-L;/usr/${QUORVIL_CROSS_TRIPLE}")
