# Linux on 64-bit RISC-V, built with Debian's g++-riscv64-linux-gnu and run under qemu-riscv64.
# RV64GC with the LP64D ABI is the baseline of every riscv64 distribution. Its F and D extensions
# have fused multiply-adds (fmadd.d, ...), which GCC contracts a*b+c into by default.
set(CMAKE_SYSTEM_PROCESSOR riscv64)
set(QUORVIL_CROSS_TRIPLE riscv64-linux-gnu)
set(QUORVIL_CROSS_ARCH_FLAGS "-march=rv64gc -mabi=lp64d")
set(QUORVIL_QEMU qemu-riscv64)
include(${CMAKE_CURRENT_LIST_DIR}/linux-cross.cmake)
