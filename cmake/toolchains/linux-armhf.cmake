# Linux on 32-bit ARM with hard float (Debian armhf, Raspberry Pi OS 32-bit), built with Debian's
# g++-arm-linux-gnueabihf and run under qemu-arm.
#
# ARMv7-A with VFPv3-D16 and Thumb-2 is Debian's armhf baseline, and the code its cross compiler,
# C library and libgcc are built for: every Debian armhf machine runs it, and so does Raspberry Pi
# OS 32-bit on every Raspberry Pi from the Pi 2 on (Pi 2, 3, 4, 400, 5, Zero 2). NEON and VFPv4
# would leave out VFPv3-D16 cores (and NEON has no double-precision arithmetic, which is all the
# filter does, so it would gain nothing). The ARMv6 boards (Pi 1, Zero, Zero W) need an ARMv6
# build against Raspberry Pi OS's own C library and libgcc: Debian's are ARMv7 Thumb-2 code.
# VFPv3 has no fused multiply-add; its vmla/vmls round the product first, so they give the bits of
# a separate multiply and add.
set(CMAKE_SYSTEM_PROCESSOR armv7l)
set(QUORVIL_CROSS_TRIPLE arm-linux-gnueabihf)
set(QUORVIL_CROSS_ARCH_FLAGS "-march=armv7-a+fp -mfpu=vfpv3-d16 -mfloat-abi=hard -mthumb")
set(QUORVIL_QEMU qemu-arm)
include(${CMAKE_CURRENT_LIST_DIR}/linux-cross.cmake)
