// The floating-point environment the computation is defined in, and the switch into it and back
// around every call of the export.
//
// The library runs inside someone else's process, and hosts change the floating-point state:
// some unmask the invalid, divide-by-zero and overflow exceptions (a period of 0 or a NaN input
// would then trap instead of giving NaN), code built with fast-math sets flush-to-zero and
// denormals-are-zero for the whole process (the mean square decays through subnormals), some
// leave the x87 unit at 24 or 53 bits, and any may set a rounding mode other than nearest. So
// every call saves the caller's state, switches to the default IEEE 754 environment, computes,
// and puts the caller's state back exactly: control registers, status flags (the caller's kept,
// ours not leaked) and errno. Nothing is done at load time.
//
// What each part protects, now that the whole computation, exp and cos included (elementary.h),
// is the library's own SSE2 or NEON double arithmetic and no math library runs:
//   MXCSR, FPCR  everything. The formulas, and the error bounds of Exp and Cos (which also round
//                to integers by adding and subtracting 1.5 * 2^52), hold in round to nearest
//                with subnormals kept; unmasked traps would fire at a period of 0 or a NaN.
//   x87, 32-bit  no x87 arithmetic (tests/binaries checks the code), but the ABI returns doubles
//                in x87 registers, so fld, fstp, fabs and fld1 do run. They are exact whatever
//                the precision and rounding control, so since mingw-w64's exp and cos (x87
//                code, whose results changed with the precision) are gone, the x87 precision no
//                longer reaches any result. Masks and flags still matter: these are waiting
//                instructions, which fire a caller's pending exception, and loads can raise
//                flags. The control word 0x037F is the default one with everything masked.
//   x87, 64-bit  the library runs no x87 instruction but the guard's own. The guard handles
//                the unit anyway, so that the promise covers the whole floating-point state
//                should anything ever run there: for a caller in the default x87 state that
//                costs two non-waiting reads on entry and one on exit.
//   errno        nothing in the computation sets it now (no math library call; sqrt is the
//                instruction); kept for the same reason, at the cost of a read and a write.
//
// Per architecture:
//   x86, x86-64  MXCSR 0x1F80 (round to nearest, no FTZ/DAZ, all masked) and the x87 control
//                word 0x037F (all masked, round to nearest, 64-bit precision).
//   aarch64      FPCR 0 (round to nearest, no flush-to-zero, no default NaN, traps off); FPSR.
//   wasm32       nothing to do: see that branch below.
//   other        <fenv.h>: FE_DFL_ENV.
// Control registers are read first and written only when they differ; MXCSR is written back on
// exit whatever it holds (cheaper than reading it there), the x87 status word only when the call
// raised a flag the caller did not have.
#ifndef QUORVIL_SRC_FP_ENVIRONMENT_H
#define QUORVIL_SRC_FP_ENVIRONMENT_H

#include <cerrno>
#include <cstdint>

#if !defined(__x86_64__) && !defined(__i386__) && !defined(__aarch64__) && !defined(__wasm__)
#include <cfenv>
#endif

#include "compiler.h"  // QUORVIL_OPAQUE_FUNCTION, for the functions run between the switches

namespace quorvil {

#if defined(__x86_64__) || defined(__i386__)

inline constexpr std::uint32_t ComputeMxcsr = 0x1F80;
inline constexpr std::uint16_t ComputeX87Control = 0x037F;
// Status word bits that are state: the six exception flags, stack fault and error summary.
inline constexpr std::uint16_t X87StatusFlags = 0x00FF;

// The caller's state as found on entry.
struct CallerFpState {
    std::uint32_t mxcsr;
    std::uint16_t x87Control;
    std::uint16_t x87Status;
    int errorNumber;
};

// The rare x87 case, out of line: the caller had flags raised and the call raised others, so its
// status word is written back whole through the environment.
void RestoreX87Status(std::uint16_t control, std::uint16_t status);

inline void EnterComputeEnvironment(CallerFpState& caller) {
    caller.errorNumber = errno;
    __asm__ volatile("stmxcsr %0" : "=m"(caller.mxcsr) : : "memory");
    // fnstcw and fnstsw do not wait, so a pending x87 exception of the caller's does not fire.
    __asm__ volatile("fnstcw %0\n\tfnstsw %1" : "=m"(caller.x87Control), "=m"(caller.x87Status) : : "memory");
    if ((caller.mxcsr & ~0x3Fu) != ComputeMxcsr) {
        // The caller's flags stay raised while we compute: they are sticky, and restoring them
        // then costs nothing extra.
        const std::uint32_t compute = ComputeMxcsr | (caller.mxcsr & 0x3Fu);
        __asm__ volatile("ldmxcsr %0" : : "m"(compute) : "memory");
    }
    if (caller.x87Control != ComputeX87Control) {
        // A flag raised under an unmasked exception is pending, and fldcw waits for pending
        // exceptions: clear them first (the caller's flags come back on exit).
        if ((caller.x87Status & ~caller.x87Control & 0x3Fu) != 0) {
            __asm__ volatile("fnclex" : : : "memory");
        }
        const std::uint16_t compute = ComputeX87Control;
        __asm__ volatile("fldcw %0" : : "m"(compute) : "memory");
    }
}

inline void LeaveComputeEnvironment(const CallerFpState& caller) {
    // MXCSR is written back unconditionally: reading it after SSE arithmetic waits for that
    // arithmetic to finish, which was measured to cost more than the write (bench/). No SSE
    // exception is ever pending, so unmasked caller flags are safe to load.
    __asm__ volatile("ldmxcsr %0" : : "m"(caller.mxcsr) : "memory");
    std::uint16_t x87Status;  // NOLINT(cppcoreguidelines-init-variables): fnstsw writes it
    __asm__ volatile("fnstsw %0" : "=m"(x87Status) : : "memory");
    if (((x87Status ^ caller.x87Status) & X87StatusFlags) != 0) {
        if ((caller.x87Status & X87StatusFlags) != 0) {
            RestoreX87Status(caller.x87Control, caller.x87Status);
        } else {
            // Ours only: clear them (fnclex does not wait), then give the caller its control word.
            __asm__ volatile("fnclex" : : : "memory");
            if (caller.x87Control != ComputeX87Control) {
                __asm__ volatile("fldcw %0" : : "m"(caller.x87Control) : "memory");
            }
        }
    } else if (caller.x87Control != ComputeX87Control) {
        // Loading a control word that unmasks one of the caller's own raised flags makes it
        // pending again; it fires at the caller's next x87 instruction, as it would have anyway.
        __asm__ volatile("fldcw %0" : : "m"(caller.x87Control) : "memory");
    }
    errno = caller.errorNumber;
}

#elif defined(__aarch64__)

struct CallerFpState {
    std::uint64_t fpcr;
    std::uint64_t fpsr;
    int errorNumber;
};

inline void EnterComputeEnvironment(CallerFpState& caller) {
    caller.errorNumber = errno;
    __asm__ volatile("mrs %0, fpcr\n\tmrs %1, fpsr" : "=r"(caller.fpcr), "=r"(caller.fpsr) : : "memory");
    if (caller.fpcr != 0) {
        // Every field 0: round to nearest, no flush-to-zero, no default NaN, no trap enabled
        // (and, with the alternate floating-point behaviour, no input flushing either).
        __asm__ volatile("msr fpcr, xzr" : : : "memory");
    }
}

inline void LeaveComputeEnvironment(const CallerFpState& caller) {
    std::uint64_t fpsr;
    __asm__ volatile("mrs %0, fpsr" : "=r"(fpsr) : : "memory");
    if (fpsr != caller.fpsr) {
        __asm__ volatile("msr fpsr, %0" : : "r"(caller.fpsr) : "memory");
    }
    if (caller.fpcr != 0) {
        __asm__ volatile("msr fpcr, %0" : : "r"(caller.fpcr) : "memory");
    }
    errno = caller.errorNumber;
}

#elif defined(__wasm__)

// WebAssembly has no floating-point state to switch: one rounding mode (to nearest, ties to
// even), subnormals always kept, no traps, no status flags and no control register, so every
// caller already computes in the environment the formulas are defined in, and there is nothing
// of the caller's to put back. errno is the module's own, which no caller (JavaScript) can see
// and nothing in the computation sets. wasi-libc's <fenv.h> would only add calls that do
// nothing.
struct CallerFpState {};

inline void EnterComputeEnvironment(CallerFpState& /*caller*/) {}

inline void LeaveComputeEnvironment(const CallerFpState& /*caller*/) {}

#else

struct CallerFpState {
    std::fenv_t environment;
    int errorNumber;
};

inline void EnterComputeEnvironment(CallerFpState& caller) {
    caller.errorNumber = errno;
    std::fegetenv(&caller.environment);
    std::fesetenv(FE_DFL_ENV);
}

inline void LeaveComputeEnvironment(const CallerFpState& caller) {
    std::fesetenv(&caller.environment);
    errno = caller.errorNumber;
}

#endif

// Hides which function a pointer designates, so that the call through it stays an opaque call.
template <typename Function>
inline Function OpaqueFunction(Function function) {
    __asm__("" : "+r"(function));
    return function;
}

// Calls compute(args...) in the default environment and hands the caller its own state back.
// compute should be QUORVIL_OPAQUE_FUNCTION.
template <typename... Params, typename... Args>
inline void RunInComputeEnvironment(void (*compute)(Params...), Args... args) {
    // NOLINTNEXTLINE(cppcoreguidelines-pro-type-member-init): EnterComputeEnvironment fills it
    CallerFpState caller;
    EnterComputeEnvironment(caller);
    OpaqueFunction(compute)(args...);
    LeaveComputeEnvironment(caller);
}

}  // namespace quorvil

#endif  // QUORVIL_SRC_FP_ENVIRONMENT_H
