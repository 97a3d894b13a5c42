// The attributes the core asks of the compiler, each defined once here for every compiler the
// library builds with.
#ifndef QUORVIL_SRC_COMPILER_H
#define QUORVIL_SRC_COMPILER_H

// Forced inlining, for the formulas of filter.h and the templates the kernels share. Each
// instruction set's kernel is compiled with flags of its own (src/arch/x86/avx.cpp with -mavx)
// and uses these functions too. An inline function that the compiler left out of line would
// exist once per translation unit, each copy built for its unit's instruction set, and the
// linker would keep any one of them for every caller: an AVX copy could then run on a processor
// without AVX. Forced inlining leaves no such copy to call (tests/binaries checks the built
// library for AVX instructions outside the AVX kernel). QUORVIL_LAMBDA_INLINE is the same for a
// lambda, written after its parameter list: the pipelines' block loops are lambdas that must be
// inlined where they are called, so that the buffer slots they are given are constants there
// and the recursions' state stays in registers.
#if defined(__GNUC__) || defined(__clang__)
#define QUORVIL_ALWAYS_INLINE inline __attribute__((always_inline))
#define QUORVIL_LAMBDA_INLINE __attribute__((always_inline))
#elif defined(_MSC_VER)
#define QUORVIL_ALWAYS_INLINE __forceinline
#define QUORVIL_LAMBDA_INLINE
#else
#define QUORVIL_ALWAYS_INLINE inline
#define QUORVIL_LAMBDA_INLINE
#endif

// For the function that does an export's computation: it must stay a real call, so that the
// compiler neither inlines it between the floating-point switches (fp_environment.h) nor moves
// floating-point work (the coefficients are computed from integer arguments and could otherwise
// be evaluated before the switch) across them. GCC's noipa also stops it from drawing
// conclusions from the body (such as "errno is not written"); clang has no noipa, so
// RunInComputeEnvironment also hides the callee's identity.
#if defined(__GNUC__) && !defined(__clang__)
#define QUORVIL_OPAQUE_FUNCTION __attribute__((noipa))
#else
#define QUORVIL_OPAQUE_FUNCTION __attribute__((noinline))
#endif

#endif  // QUORVIL_SRC_COMPILER_H
