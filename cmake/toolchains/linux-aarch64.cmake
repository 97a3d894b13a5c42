# Linux on 64-bit ARM, built with Debian's g++-aarch64-linux-gnu and run under qemu-aarch64.
# GCC contracts a*b+c into fmadd by default on this target, so it is where the library's
# -ffp-contract=off earns its place.
set(CMAKE_SYSTEM_PROCESSOR aarch64)
set(QUORVIL_CROSS_TRIPLE aarch64-linux-gnu)
set(QUORVIL_QEMU qemu-aarch64)
include(${CMAKE_CURRENT_LIST_DIR}/linux-cross.cmake)
