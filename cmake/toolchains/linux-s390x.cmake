# Linux on IBM Z (s390x, big-endian), built with Debian's g++-s390x-linux-gnu and run under
# qemu-s390x. z196 is Debian's s390x baseline (newer distributions require z13 or z14). Its
# multiply-and-add instructions (madbr, ...) are fused, and GCC contracts a*b+c into them by
# default. Being big-endian, it is also where a byte-order assumption would show.
set(CMAKE_SYSTEM_PROCESSOR s390x)
set(QUORVIL_CROSS_TRIPLE s390x-linux-gnu)
set(QUORVIL_CROSS_ARCH_FLAGS "-march=z196")
set(QUORVIL_QEMU qemu-s390x)
include(${CMAKE_CURRENT_LIST_DIR}/linux-cross.cmake)
