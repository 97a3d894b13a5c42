# Linux on 64-bit little-endian POWER, built with Debian's g++-powerpc64le-linux-gnu and run under
# qemu-ppc64le. POWER8 is the baseline of every ppc64le distribution. Its scalar (fmadd) and VSX
# (xsmaddadp, ...) fused multiply-adds are what GCC contracts a*b+c into by default.
set(CMAKE_SYSTEM_PROCESSOR ppc64le)
set(QUORVIL_CROSS_TRIPLE powerpc64le-linux-gnu)
set(QUORVIL_CROSS_ARCH_FLAGS "-mcpu=power8")
set(QUORVIL_QEMU qemu-ppc64le)
include(${CMAKE_CURRENT_LIST_DIR}/linux-cross.cmake)
