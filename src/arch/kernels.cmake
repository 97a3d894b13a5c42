# The kernel registry: every kernel, one line each, in the order the dispatcher weighs them, from
# the definition to the widest; it runs the last one whose processor features the machine has.
# This list alone says which kernels exist. src/CMakeLists.txt builds the files of those its
# target can have and writes their names into kernel_list.h, from which the dispatcher takes its
# table (src/dispatch.cpp); the per-kernel test registrations (kernel.<name>.*, host.kernel.<name>.*,
# ext_host.kernel.<name>.*) and the benchmarks take their names from the same list.
#
#   quorvil_kernel(<name> <file> [ARCH <architecture>] [COMPILERS <regex>] [OPTIONS <flag>...])
#
# <name>: what QUORVIL_KERNEL and QuorvilKernelName() call it, and the namespace in which <file>
# (under src/arch/) defines its record, quorvil::<name>::kKernel (src/kernels.h). ARCH: the one
# architecture it is built for: x86, aarch64, or another target's CMAKE_SYSTEM_PROCESSOR in lower
# case, such as riscv64 (without it, every target). COMPILERS: the compilers
# (CMAKE_CXX_COMPILER_ID) that can build it; others leave it out. OPTIONS: flags for its file
# alone, such as the instruction set it is written for.
quorvil_kernel(plain    generic/plain.cpp)
quorvil_kernel(portable generic/portable.cpp)
quorvil_kernel(sse2     x86/sse2.cpp          ARCH x86)
quorvil_kernel(avx      x86/avx.cpp           ARCH x86 COMPILERS "GNU|Clang" OPTIONS -mavx)
quorvil_kernel(avx512   x86/avx512.cpp        ARCH x86 COMPILERS "GNU|Clang" OPTIONS -mavx512f -mavx512vl)
quorvil_kernel(neon     arm/neon.cpp          ARCH aarch64)
quorvil_kernel(simd128  wasm/simd128.cpp      ARCH wasm32 OPTIONS -msimd128)
