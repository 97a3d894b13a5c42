/*
 * hostile_fpu: puts the floating-point unit into the state that hostile hosts leave it in, and
 * captures and compares that state, so that a test can check that Quorvil gives the same bits
 * whatever the caller has set and hands the caller's state back untouched. Plain C99, used by
 * the GoogleTest suite in tests/fpenv and by the host program in tests/hosts (natively, both
 * Windows DLLs under wine and aarch64 under qemu).
 *
 * What a state holds, per architecture:
 *   x86, x86-64  MXCSR (control and flags) and the x87 control word and status word;
 *   aarch64      FPCR (control) and FPSR (flags);
 *   arm, powerpc, s390, riscv (glibc)  the control register itself (FPSCR, FPC, fcsr), its
 *                control fields and its flags, set through <fenv.h> where it can be;
 *   other        the <fenv.h> rounding mode and exception flags;
 *   everywhere   errno.
 *
 * Traps: the hostile states unmask the invalid, divide-by-zero and overflow exceptions, so a
 * library that computes in the caller's environment dies of SIGFPE (or a Windows exception)
 * inside the call. Many aarch64 and arm cores, and qemu, do not implement trapping: their trap
 * enable bits read back as zero; RISC-V has no trap enables at all. hostile_fpu_apply() reports
 * what did not stick, and hostile_fpu_probe() what takes effect, so that a test can say so
 * instead of claiming coverage it does not have.
 *
 * Using it around a call: apply the state, capture it, call, capture again, and only then go
 * back to the default state (hostile_fpu_call does exactly that). Between apply and the second
 * capture the caller must run no floating-point code of its own: with traps unmasked its own
 * arithmetic could fault, and with pending x87 exceptions any x87 instruction would.
 */
#ifndef QUORVIL_TESTS_HOSTILE_FPU_H
#define QUORVIL_TESTS_HOSTILE_FPU_H

#include <stddef.h>
#include <stdint.h>

#include "golden.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Exception bits, the same on every platform (translated to each unit's own layout). */
#define HOSTILE_INVALID   0x01u
#define HOSTILE_DIVIDE    0x02u
#define HOSTILE_OVERFLOW  0x04u
#define HOSTILE_UNDERFLOW 0x08u
#define HOSTILE_INEXACT   0x10u
#define HOSTILE_DENORMAL  0x20u /* x86 and aarch64 input-denormal flag/trap */
#define HOSTILE_ALL_EXCEPTIONS 0x3fu

enum hostile_rounding {
    HOSTILE_ROUND_NEAREST = 0,
    HOSTILE_ROUND_UP,
    HOSTILE_ROUND_DOWN,
    HOSTILE_ROUND_ZERO
};

/* A floating-point state described independently of the architecture. */
typedef struct hostile_fpu_request {
    enum hostile_rounding rounding;
    int flush_to_zero;       /* results flushed to zero (x86 FTZ, aarch64 and arm FZ, powerpc NI) */
    int denormals_are_zero;  /* inputs read as zero (x86 DAZ; elsewhere the flush bit covers both) */
    unsigned traps;          /* HOSTILE_* exceptions to unmask */
    unsigned flags;          /* HOSTILE_* status flags already raised by the caller */
    int x87_precision;       /* 24, 53 or 64 bits (x86 only; ignored elsewhere) */
    enum hostile_rounding x87_rounding; /* x86 only */
    unsigned x87_traps;      /* x86 only: HOSTILE_* exceptions unmasked in the x87 unit */
    unsigned x87_flags;      /* x86 only: x87 status flags already raised. Together with an
                              * unmasked trap this is a pending exception: the caller's next
                              * waiting x87 instruction faults. */
    int error_number;        /* the value errno holds */
} hostile_fpu_request;

/* The registers themselves, as read from the unit (fields that do not exist are 0). */
typedef struct hostile_fpu_state {
    uint32_t control;      /* MXCSR without its flags (x86), FPCR (aarch64), the control fields of
                            * FPSCR, FPC or fcsr (arm, powerpc, s390, riscv), rounding (other) */
    uint32_t status;       /* MXCSR flags (x86), FPSR (aarch64), the flags of FPSCR, FPC or fcsr,
                            * raised exceptions (other) */
    uint32_t x87_control;  /* x87 control word (x86 only) */
    uint32_t x87_status;   /* x87 status word: exception flags, stack fault, summary (x86 only) */
    int error_number;      /* errno */
} hostile_fpu_state;

/* Name of the unit this file was built for: "x86-64", "x86", "aarch64", "arm (fenv)",
 * "powerpc (fenv)", "s390 (fenv)", "riscv (fenv)" or "fenv". */
const char *hostile_fpu_platform(void);

/* The default environment: round to nearest, no flushing, everything masked, no flags raised,
 * x87 at 0x037F, errno 0. */
void hostile_fpu_default_request(hostile_fpu_request *request);

/* The hostile state of the tests: flush-to-zero and denormals-are-zero, round toward zero, the
 * invalid, divide-by-zero and overflow traps unmasked, and on x86 the x87 unit at 24-bit
 * precision, round toward zero, with the same traps unmasked; errno set to a marker value. With
 * with_flags, the caller has also raised every status flag (on x86 the x87 flags too, which makes
 * the x87 unmasked exceptions pending). */
void hostile_fpu_hostile_request(hostile_fpu_request *request, int with_flags);

/* Translates a request into register values for this platform. */
void hostile_fpu_make(const hostile_fpu_request *request, hostile_fpu_state *state);

/* Reads the current state (non-waiting reads only: never triggers a pending x87 exception). */
void hostile_fpu_capture(hostile_fpu_state *state);

/*
 * Writes state into the unit and errno, then reads it back. Returns 0 when every bit stuck;
 * otherwise the bits of state->control that the unit dropped (on aarch64 the trap enables, where
 * trapping is not implemented). Formats nothing: with traps unmasked even a library call could
 * fault, so the caller reports after hostile_fpu_reset().
 */
uint32_t hostile_fpu_apply(const hostile_fpu_state *state);

/* Back to the default state, from any state (pending x87 exceptions are cleared first). */
void hostile_fpu_reset(void);

/*
 * What a state does to arithmetic on this unit, which may hold a control bit without acting on
 * it (an emulator may, or a core without trapping): *flushes is 1 when a subnormal result comes
 * out as zero, *traps is 1 when a division by zero traps (SIGFPE, caught here). Ends in the
 * default state. Returns 0, or -1 where it cannot tell (Windows).
 */
int hostile_fpu_probe(const hostile_fpu_state *state, int *flushes, int *traps);

/*
 * Returns 0 when the two states are identical; otherwise 1, with each differing register named
 * in message as "control 0x... expected 0x...". Flags raised in actual but not in expected are
 * reported as leaked; flags of expected missing from actual as lost.
 */
int hostile_fpu_compare(const hostile_fpu_state *expected, const hostile_fpu_state *actual,
                        char *message, size_t message_size);

/* A readable account of a state ("MXCSR 0xf940 (FTZ DAZ RZ traps: IE ZE OE) x87 ..."). */
void hostile_fpu_describe(const hostile_fpu_state *state, char *text, size_t text_size);

/*
 * One call of function in the given state: applies it, captures it, calls, captures again,
 * resets to the default state, and compares the two captures. Returns 0 when the call left the
 * state as it found it; otherwise 1 with the difference in message. *dropped receives the
 * return value of hostile_fpu_apply (may be NULL).
 */
int hostile_fpu_call(const hostile_fpu_state *state, golden_function function,
                     const float *series, int32_t smoothPeriod, int32_t highPassPeriod,
                     int32_t count, float *result, uint32_t *dropped, char *message,
                     size_t message_size);

/*
 * The same for golden_run and golden_run_all, which take a function with Quorvil's signature:
 * after hostile_fpu_check_begin(state, function), every call of hostile_fpu_checked goes through
 * hostile_fpu_call. hostile_fpu_check_end returns the number of calls that changed the caller's
 * state, stores the number of calls in *calls and the first failure's message. Not thread-safe.
 */
void hostile_fpu_check_begin(const hostile_fpu_state *state, golden_function function);
void QUORVIL_CALL hostile_fpu_checked(const float *series, int32_t smoothPeriod,
                                      int32_t highPassPeriod, int32_t count, float *result);
unsigned long hostile_fpu_check_end(unsigned long *calls, uint32_t *dropped, char *message,
                                    size_t message_size);

#ifdef __cplusplus
}
#endif

#endif /* QUORVIL_TESTS_HOSTILE_FPU_H */
