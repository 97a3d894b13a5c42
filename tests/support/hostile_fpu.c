/* feenableexcept and fedisableexcept are glibc's. */
#if defined(__linux__) && !defined(_GNU_SOURCE)
#  define _GNU_SOURCE 1
#endif

#include "hostile_fpu.h"

#include <errno.h>
#include <float.h>
#include <stdarg.h>
#include <stdio.h>
#include <string.h>
#if !defined(_WIN32)
#  include <setjmp.h>
#  include <signal.h>
#endif

#if defined(__x86_64__) || defined(__i386__)
#  define HOSTILE_X86 1
#elif defined(__aarch64__)
#  define HOSTILE_AARCH64 1
#else
#  define HOSTILE_FENV 1
#  include <fenv.h>
#  if defined(__GLIBC__) && (defined(__arm__) || defined(__powerpc__) || defined(__s390__) || \
                             defined(__riscv))
#    define HOSTILE_FENV_REGISTER 1
#    include <fpu_control.h>
#  endif
#endif

/* Marker errno of the hostile states: no errno value a library sets (EDOM, ERANGE, EILSEQ). */
#define HOSTILE_ERRNO_MARKER 7171

/* ------------------------------------------------------------------------------------------ */
/* Register access                                                                              */

#if defined(HOSTILE_X86)

#define MXCSR_FLAGS 0x003fu
#define MXCSR_DAZ 0x0040u
#define MXCSR_MASK_SHIFT 7
#define MXCSR_ROUNDING_SHIFT 13
#define MXCSR_FTZ 0x8000u
#define MXCSR_DEFAULT 0x1f80u

#define X87_PRECISION_SHIFT 8
#define X87_ROUNDING_SHIFT 10
#define X87_DEFAULT 0x037fu
#define X87_RESERVED_ONE 0x0040u /* bit 6 of the control word, always set */
/* Status word bits that are state rather than scratch: the six flags, stack fault, summary. */
#define X87_STATUS_KEPT 0x00ffu
#define X87_SUMMARY 0x0080u
#define X87_BUSY 0x8000u

/* The HOSTILE_* bit order is the order of the x86 flags after a swap of denormal into place:
 * x86 is IE DE ZE OE UE PE, HOSTILE_* is invalid divide overflow underflow inexact denormal. */
static uint32_t x86_bits(unsigned hostile)
{
    uint32_t bits = 0;
    if (hostile & HOSTILE_INVALID) bits |= 0x01u;
    if (hostile & HOSTILE_DENORMAL) bits |= 0x02u;
    if (hostile & HOSTILE_DIVIDE) bits |= 0x04u;
    if (hostile & HOSTILE_OVERFLOW) bits |= 0x08u;
    if (hostile & HOSTILE_UNDERFLOW) bits |= 0x10u;
    if (hostile & HOSTILE_INEXACT) bits |= 0x20u;
    return bits;
}

/* x86 rounding-control encoding: 00 nearest, 01 down, 10 up, 11 toward zero. */
static uint32_t x86_rounding(enum hostile_rounding rounding)
{
    switch (rounding) {
    case HOSTILE_ROUND_DOWN: return 1;
    case HOSTILE_ROUND_UP: return 2;
    case HOSTILE_ROUND_ZERO: return 3;
    default: return 0;
    }
}

static uint32_t read_mxcsr(void)
{
    uint32_t value;
    __asm__ volatile("stmxcsr %0" : "=m"(value) : : "memory");
    return value;
}

static void write_mxcsr(uint32_t value)
{
    __asm__ volatile("ldmxcsr %0" : : "m"(value) : "memory");
}

static uint16_t read_x87_control(void)
{
    uint16_t value;
    __asm__ volatile("fnstcw %0" : "=m"(value) : : "memory");
    return value;
}

static uint16_t read_x87_status(void)
{
    uint16_t value;
    __asm__ volatile("fnstsw %0" : "=m"(value) : : "memory");
    return value;
}

/*
 * Control and status words together, through the environment: fnclex first so that nothing is
 * pending when fnstenv and fldenv run; fldenv then installs the flags as given, pending
 * exceptions included (the summary and busy bits follow the flags and masks, as the unit itself
 * would set them).
 */
static void write_x87(uint32_t control, uint32_t status)
{
    uint32_t environment[7]; /* the 28-byte protected-mode layout: control, status, tags, ... */
    const uint32_t flags = status & 0x3fu;
    uint32_t word = status & X87_STATUS_KEPT & ~X87_SUMMARY;
    if ((flags & ~control & 0x3fu) != 0) word |= X87_SUMMARY | X87_BUSY;
    __asm__ volatile("fnclex\n\tfnstenv %0" : "=m"(environment) : : "memory");
    environment[0] = (environment[0] & 0xffff0000u) | (control & 0xffffu);
    /* Keep the stack top and condition codes (bits 8-14) as they are. */
    environment[1] = (environment[1] & 0xffff7f00u) | word;
    __asm__ volatile("fldenv %0" : : "m"(environment) : "memory");
}

static void read_state(hostile_fpu_state *state)
{
    const uint32_t mxcsr = read_mxcsr();
    state->control = mxcsr & ~MXCSR_FLAGS;
    state->status = mxcsr & MXCSR_FLAGS;
    state->x87_control = read_x87_control();
    state->x87_status = read_x87_status() & X87_STATUS_KEPT;
}

static void write_state(const hostile_fpu_state *state)
{
    write_x87(state->x87_control, state->x87_status);
    write_mxcsr(state->control | state->status);
}

#elif defined(HOSTILE_AARCH64)

#define FPCR_TRAP_SHIFT 8      /* IOE DZE OFE UFE IXE at bits 8-12 */
#define FPCR_IDE 0x8000u       /* input-denormal trap */
#define FPCR_ROUNDING_SHIFT 22 /* 00 nearest, 01 up, 10 down, 11 zero: the hostile order */
#define FPCR_FZ 0x01000000u
#define FPSR_IDC 0x80u

static uint32_t aarch64_bits(unsigned hostile, uint32_t denormal_bit)
{
    /* IOC DZC OFC UFC IXC are bits 0-4, in the HOSTILE_* order. */
    uint32_t bits = hostile & 0x1fu;
    if (hostile & HOSTILE_DENORMAL) bits |= denormal_bit;
    return bits;
}

static void read_state(hostile_fpu_state *state)
{
    uint64_t fpcr, fpsr;
    __asm__ volatile("mrs %0, fpcr" : "=r"(fpcr) : : "memory");
    __asm__ volatile("mrs %0, fpsr" : "=r"(fpsr) : : "memory");
    state->control = (uint32_t)fpcr;
    state->status = (uint32_t)fpsr;
    state->x87_control = 0;
    state->x87_status = 0;
}

static void write_state(const hostile_fpu_state *state)
{
    const uint64_t fpcr = state->control, fpsr = state->status;
    __asm__ volatile("msr fpsr, %0" : : "r"(fpsr) : "memory");
    __asm__ volatile("msr fpcr, %0" : : "r"(fpcr) : "memory");
}

#else /* <fenv.h> */

/*
 * Where this file has no code of its own for the unit, the state is set through <fenv.h>: the
 * flags with feraiseexcept, the rounding mode, and the trap enables with glibc's feenableexcept
 * (on PowerPC that also puts the process into precise floating-point exception mode, prctl
 * PR_SET_FPEXC, without which enabled exceptions do not trap). With glibc on the architectures
 * below, the state is read back as the control register itself (<fpu_control.h>), so that a
 * change to any control bit shows, not only to those <fenv.h> names, and the bits <fenv.h> has
 * no call for (ARM's flush-to-zero, PowerPC's non-IEEE mode) are written there directly.
 *
 *   FENV_HAS_TRAPS     whether the unit has trap enables at all
 *   FENV_CONTROL       the register's control fields (the rest is flags and scratch: ARM's NZCV
 *                      and QC, PowerPC's FR, FI and FPRF, s390's data-exception code)
 *   FENV_FLAGS         its exception flags, summaries included
 *   FENV_TRAP_SHIFT    the enable bit of each <fenv.h> exception e is e << shift (>> on PowerPC)
 *   FENV_FLAG_SHIFT    the flag bit of e is e << shift
 *   FENV_ROUND_SHIFT   the rounding field holds the <fenv.h> rounding mode << shift
 *   FENV_FLUSH         flush-to-zero: ARM FPSCR.FZ; PowerPC FPSCR.NI, non-IEEE mode, in which
 *                      POWER processors flush subnormal results to zero; 0 where there is none
 *   FENV_DENORMAL_TRAP, FENV_DENORMAL_FLAG  ARM's input-denormal trap enable and flag
 *   FENV_PENDING       1 where a raised flag under an enabled trap traps at once (PowerPC's
 *                      enabled-exception summary), so that no caller can hold that state
 */
#if defined(HOSTILE_FENV_REGISTER) && defined(__arm__)
#  define FENV_REGISTER "FPSCR"
#  define FENV_HAS_TRAPS 1
#  define FENV_CONTROL 0x07f79f00u /* AHP DN FZ RMode Stride Len IDE IXE UFE OFE DZE IOE */
#  define FENV_FLAGS 0x0000009fu   /* IDC IXC UFC OFC DZC IOC */
#  define FENV_TRAPS(e) ((uint32_t)(e) << 8)
#  define FENV_TRAPS_OF(c) ((int)(((c) >> 8) & FE_ALL_EXCEPT))
#  define FENV_FLAG_SHIFT 0
#  define FENV_ROUND_SHIFT 0
#  define FENV_FLUSH 0x01000000u
#  define FENV_DENORMAL_TRAP 0x00008000u
#  define FENV_DENORMAL_FLAG 0x00000080u
#  define FENV_PENDING 0
#elif defined(HOSTILE_FENV_REGISTER) && defined(__powerpc__)
#  define FENV_REGISTER "FPSCR"
#  define FENV_HAS_TRAPS 1
#  define FENV_CONTROL 0x000000ffu /* VE OE UE ZE XE NI RN */
#  define FENV_FLAGS 0xfff80700u   /* FX FEX VX OX UX ZX XX, the invalid-operation details */
#  define FENV_TRAPS(e) ((uint32_t)(e) >> 22)
#  define FENV_TRAPS_OF(c) ((int)(((c) << 22) & FE_ALL_EXCEPT))
#  define FENV_FLAG_SHIFT 0
#  define FENV_ROUND_SHIFT 0
#  define FENV_FLUSH 0x00000004u
#  define FENV_PENDING 1
#elif defined(HOSTILE_FENV_REGISTER) && defined(__s390__)
#  define FENV_REGISTER "FPC"
#  define FENV_HAS_TRAPS 1
#  define FENV_CONTROL 0xf8000007u /* IEEE exception masks, BFP rounding mode */
#  define FENV_FLAGS 0x00f80000u   /* IEEE flags */
#  define FENV_TRAPS(e) ((uint32_t)(e) << 24)
#  define FENV_TRAPS_OF(c) ((int)(((c) >> 24) & FE_ALL_EXCEPT))
#  define FENV_FLAG_SHIFT 16
#  define FENV_ROUND_SHIFT 0
#  define FENV_PENDING 0
#elif defined(HOSTILE_FENV_REGISTER) && defined(__riscv)
/* RISC-V has neither trap enables nor flush-to-zero: the state is the rounding mode and flags. */
#  define FENV_REGISTER "fcsr"
#  define FENV_HAS_TRAPS 0
#  define FENV_CONTROL 0x000000e0u /* frm */
#  define FENV_FLAGS 0x0000001fu   /* NV DZ OF UF NX */
#  define FENV_TRAPS(e) ((void)(e), 0u)
#  define FENV_TRAPS_OF(c) ((void)(c), 0)
#  define FENV_FLAG_SHIFT 0
#  define FENV_ROUND_SHIFT 5
#  define FENV_PENDING 0
#endif
#ifndef FENV_FLUSH
#  define FENV_FLUSH 0u
#endif
#ifndef FENV_DENORMAL_TRAP
#  define FENV_DENORMAL_TRAP 0u
#  define FENV_DENORMAL_FLAG 0u
#endif

static int fenv_bits(unsigned hostile)
{
    int bits = 0;
#ifdef FE_INVALID
    if (hostile & HOSTILE_INVALID) bits |= FE_INVALID;
#endif
#ifdef FE_DIVBYZERO
    if (hostile & HOSTILE_DIVIDE) bits |= FE_DIVBYZERO;
#endif
#ifdef FE_OVERFLOW
    if (hostile & HOSTILE_OVERFLOW) bits |= FE_OVERFLOW;
#endif
#ifdef FE_UNDERFLOW
    if (hostile & HOSTILE_UNDERFLOW) bits |= FE_UNDERFLOW;
#endif
#ifdef FE_INEXACT
    if (hostile & HOSTILE_INEXACT) bits |= FE_INEXACT;
#endif
    return bits;
}

static int fenv_rounding(enum hostile_rounding rounding)
{
    switch (rounding) {
#ifdef FE_UPWARD
    case HOSTILE_ROUND_UP: return FE_UPWARD;
#endif
#ifdef FE_DOWNWARD
    case HOSTILE_ROUND_DOWN: return FE_DOWNWARD;
#endif
#ifdef FE_TOWARDZERO
    case HOSTILE_ROUND_ZERO: return FE_TOWARDZERO;
#endif
    default: return FE_TONEAREST;
    }
}

#if defined(FENV_REGISTER)

static uint32_t read_register(void)
{
    fpu_control_t value;
    _FPU_GETCW(value);
    return (uint32_t)value;
}

static void write_register(uint32_t value)
{
    fpu_control_t bits = (fpu_control_t)value;
    _FPU_SETCW(bits);
}

static void read_state(hostile_fpu_state *state)
{
    const uint32_t value = read_register();
    state->control = value & FENV_CONTROL;
    state->status = value & FENV_FLAGS;
    state->x87_control = 0;
    state->x87_status = 0;
}

static void write_state(const hostile_fpu_state *state)
{
    const int flags = (int)((state->status >> FENV_FLAG_SHIFT) & FE_ALL_EXCEPT);
    const int traps = FENV_TRAPS_OF(state->control);
    uint32_t value;
    /* Every trap off first, so that raising the flags cannot trap. */
#if FENV_HAS_TRAPS
    fedisableexcept(FE_ALL_EXCEPT);
#endif
    feclearexcept(FE_ALL_EXCEPT);
    if (flags != 0) feraiseexcept(flags);
    /* Then the control fields but the enables <fenv.h> knows, and the flags it does not. */
    value = read_register() & ~(FENV_CONTROL | FENV_DENORMAL_FLAG);
    value |= (state->control & ~FENV_TRAPS(FE_ALL_EXCEPT)) | (state->status & FENV_DENORMAL_FLAG);
    write_register(value);
#if FENV_HAS_TRAPS
    if (traps != 0) feenableexcept(traps);
#else
    (void)traps;
#endif
}

#else /* the rounding mode and the flags only */

static void read_state(hostile_fpu_state *state)
{
    state->control = (uint32_t)fegetround();
    state->status = (uint32_t)fetestexcept(FE_ALL_EXCEPT);
    state->x87_control = 0;
    state->x87_status = 0;
}

static void write_state(const hostile_fpu_state *state)
{
    feclearexcept(FE_ALL_EXCEPT);
    if (state->status != 0) feraiseexcept((int)state->status);
    fesetround((int)state->control);
}

#endif

#endif

/* ------------------------------------------------------------------------------------------ */
/* Requests and states                                                                          */

const char *hostile_fpu_platform(void)
{
#if defined(__x86_64__)
    return "x86-64";
#elif defined(__i386__)
    return "x86";
#elif defined(__aarch64__)
    return "aarch64";
#elif defined(FENV_REGISTER) && defined(__arm__)
    return "arm (fenv)";
#elif defined(FENV_REGISTER) && defined(__powerpc__)
    return "powerpc (fenv)";
#elif defined(FENV_REGISTER) && defined(__s390__)
    return "s390 (fenv)";
#elif defined(FENV_REGISTER) && defined(__riscv)
    return "riscv (fenv)";
#else
    return "fenv";
#endif
}

void hostile_fpu_default_request(hostile_fpu_request *request)
{
    memset(request, 0, sizeof *request);
    request->rounding = HOSTILE_ROUND_NEAREST;
    request->x87_precision = 64;
    request->x87_rounding = HOSTILE_ROUND_NEAREST;
}

void hostile_fpu_hostile_request(hostile_fpu_request *request, int with_flags)
{
    const unsigned traps = HOSTILE_INVALID | HOSTILE_DIVIDE | HOSTILE_OVERFLOW;
    hostile_fpu_default_request(request);
    request->rounding = HOSTILE_ROUND_ZERO;
    request->flush_to_zero = 1;
    request->denormals_are_zero = 1;
    request->traps = traps;
    request->x87_precision = 24;
    request->x87_rounding = HOSTILE_ROUND_ZERO;
    request->x87_traps = traps;
    request->error_number = HOSTILE_ERRNO_MARKER;
    if (with_flags) {
        request->flags = HOSTILE_ALL_EXCEPTIONS;
        request->x87_flags = HOSTILE_ALL_EXCEPTIONS;
    }
}

void hostile_fpu_make(const hostile_fpu_request *request, hostile_fpu_state *state)
{
    memset(state, 0, sizeof *state);
    state->error_number = request->error_number;
#if defined(HOSTILE_X86)
    {
        const uint32_t precision = request->x87_precision == 24 ? 0u : request->x87_precision == 53 ? 2u : 3u;
        uint32_t mxcsr = (0x3fu & ~x86_bits(request->traps)) << MXCSR_MASK_SHIFT;
        mxcsr |= x86_rounding(request->rounding) << MXCSR_ROUNDING_SHIFT;
        if (request->flush_to_zero) mxcsr |= MXCSR_FTZ;
        if (request->denormals_are_zero) mxcsr |= MXCSR_DAZ;
        state->control = mxcsr;
        state->status = x86_bits(request->flags);
        state->x87_control = (0x3fu & ~x86_bits(request->x87_traps)) | X87_RESERVED_ONE |
                             precision << X87_PRECISION_SHIFT |
                             x86_rounding(request->x87_rounding) << X87_ROUNDING_SHIFT;
        state->x87_status = x86_bits(request->x87_flags);
        if ((state->x87_status & ~state->x87_control & 0x3fu) != 0) state->x87_status |= X87_SUMMARY;
    }
#elif defined(HOSTILE_AARCH64)
    {
        uint32_t fpcr = aarch64_bits(request->traps, FPCR_IDE >> FPCR_TRAP_SHIFT) << FPCR_TRAP_SHIFT;
        fpcr |= (uint32_t)request->rounding << FPCR_ROUNDING_SHIFT;
        if (request->flush_to_zero || request->denormals_are_zero) fpcr |= FPCR_FZ;
        state->control = fpcr;
        state->status = aarch64_bits(request->flags, FPSR_IDC);
    }
#elif defined(FENV_REGISTER)
    {
        const int traps = fenv_bits(request->traps);
        int flags = fenv_bits(request->flags);
        uint32_t control = (uint32_t)fenv_rounding(request->rounding) << FENV_ROUND_SHIFT;
        control |= FENV_TRAPS(traps);
        if (request->traps & HOSTILE_DENORMAL) control |= FENV_DENORMAL_TRAP;
        if (request->flush_to_zero || request->denormals_are_zero) control |= FENV_FLUSH;
#if FENV_PENDING
        flags &= ~traps;
#endif
        state->control = control;
        state->status = (uint32_t)flags << FENV_FLAG_SHIFT;
        if (request->flags & HOSTILE_DENORMAL) state->status |= FENV_DENORMAL_FLAG;
    }
#else
    state->control = (uint32_t)fenv_rounding(request->rounding);
    state->status = (uint32_t)fenv_bits(request->flags);
#endif
}

void hostile_fpu_capture(hostile_fpu_state *state)
{
    read_state(state);
    state->error_number = errno;
}

uint32_t hostile_fpu_apply(const hostile_fpu_state *state)
{
    hostile_fpu_state now;
    write_state(state);
    read_state(&now);
    errno = state->error_number;
    return state->control ^ now.control;
}

void hostile_fpu_reset(void)
{
    hostile_fpu_request request;
    hostile_fpu_state state;
    hostile_fpu_default_request(&request);
    hostile_fpu_make(&request, &state);
    write_state(&state);
    errno = 0;
}

#if !defined(_WIN32)
static sigjmp_buf probe_return;
static volatile double probe_tiny = DBL_MIN, probe_three = 3.0, probe_one = 1.0, probe_zero = 0.0;
static volatile double probe_result;
static volatile int probe_flushed; /* volatile: stored before the division that may trap */

static void probe_trapped(int signal_number)
{
    (void)signal_number;
    siglongjmp(probe_return, 1);
}

int hostile_fpu_probe(const hostile_fpu_state *state, int *flushes, int *traps)
{
    struct sigaction action, previous;
    memset(&action, 0, sizeof action);
    action.sa_handler = probe_trapped;
    sigemptyset(&action.sa_mask);
    sigaction(SIGFPE, &action, &previous);
    probe_flushed = 0;
    *traps = 0;
    if (sigsetjmp(probe_return, 1) == 0) {
        hostile_fpu_apply(state);
        /* An inexact subnormal, or 0 when flushed (x86 flushes only inexact ones). */
        probe_result = probe_tiny / probe_three;
        probe_flushed = probe_result == 0.0;
        probe_result = probe_one / probe_zero; /* traps when division by zero is unmasked */
    } else {
        *traps = 1;
    }
    hostile_fpu_reset();
    *flushes = probe_flushed;
    sigaction(SIGFPE, &previous, NULL);
    return 0;
}
#else
int hostile_fpu_probe(const hostile_fpu_state *state, int *flushes, int *traps)
{
    (void)state;
    *flushes = 0;
    *traps = 0;
    return -1;
}
#endif

/* ------------------------------------------------------------------------------------------ */
/* Comparing and describing                                                                     */

typedef struct text_buffer {
    char *text;
    size_t size;
    size_t used;
} text_buffer;

static void append(text_buffer *out, const char *format, ...)
{
    va_list args;
    int n;
    if (out->text == NULL || out->size == 0 || out->used + 1 >= out->size) return;
    va_start(args, format);
    n = vsnprintf(out->text + out->used, out->size - out->used, format, args);
    va_end(args);
    if (n > 0) out->used += (size_t)n < out->size - out->used ? (size_t)n : out->size - out->used - 1;
}

static void compare_field(text_buffer *out, const char *name, uint32_t expected, uint32_t actual,
                          int is_flags, int *differ)
{
    if (expected == actual) return;
    *differ = 1;
    append(out, "%s%s 0x%lx expected 0x%lx", out->used ? "; " : "", name, (unsigned long)actual,
           (unsigned long)expected);
    if (is_flags) {
        if (actual & ~expected) append(out, " (leaked 0x%lx)", (unsigned long)(actual & ~expected));
        if (expected & ~actual) append(out, " (lost 0x%lx)", (unsigned long)(expected & ~actual));
    }
}

int hostile_fpu_compare(const hostile_fpu_state *expected, const hostile_fpu_state *actual,
                        char *message, size_t message_size)
{
    text_buffer out;
    int differ = 0;
    out.text = message;
    out.size = message_size;
    out.used = 0;
    if (message != NULL && message_size > 0) message[0] = '\0';
#if defined(HOSTILE_X86)
    compare_field(&out, "MXCSR control", expected->control, actual->control, 0, &differ);
    compare_field(&out, "MXCSR flags", expected->status, actual->status, 1, &differ);
    compare_field(&out, "x87 control", expected->x87_control, actual->x87_control, 0, &differ);
    compare_field(&out, "x87 status", expected->x87_status, actual->x87_status, 1, &differ);
#elif defined(HOSTILE_AARCH64)
    compare_field(&out, "FPCR", expected->control, actual->control, 0, &differ);
    compare_field(&out, "FPSR", expected->status, actual->status, 1, &differ);
#elif defined(FENV_REGISTER)
    compare_field(&out, FENV_REGISTER " control", expected->control, actual->control, 0, &differ);
    compare_field(&out, FENV_REGISTER " flags", expected->status, actual->status, 1, &differ);
#else
    compare_field(&out, "rounding", expected->control, actual->control, 0, &differ);
    compare_field(&out, "flags", expected->status, actual->status, 1, &differ);
#endif
    if (expected->error_number != actual->error_number) {
        differ = 1;
        append(&out, "%serrno %d expected %d", out.used ? "; " : "", actual->error_number,
               expected->error_number);
    }
    return differ;
}

void hostile_fpu_describe(const hostile_fpu_state *state, char *text, size_t text_size)
{
    text_buffer out;
    out.text = text;
    out.size = text_size;
    out.used = 0;
    if (text != NULL && text_size > 0) text[0] = '\0';
#if defined(HOSTILE_X86)
    append(&out, "MXCSR 0x%04lx (flags 0x%02lx)", (unsigned long)(state->control | state->status),
           (unsigned long)state->status);
    append(&out, ", x87 control 0x%04lx status 0x%02lx", (unsigned long)state->x87_control,
           (unsigned long)state->x87_status);
#elif defined(HOSTILE_AARCH64)
    append(&out, "FPCR 0x%08lx, FPSR 0x%08lx", (unsigned long)state->control, (unsigned long)state->status);
#elif defined(FENV_REGISTER)
    append(&out, FENV_REGISTER " control 0x%08lx, flags 0x%08lx", (unsigned long)state->control,
           (unsigned long)state->status);
#else
    append(&out, "rounding %lu, flags 0x%lx", (unsigned long)state->control, (unsigned long)state->status);
#endif
    append(&out, ", errno %d", state->error_number);
}

/* ------------------------------------------------------------------------------------------ */
/* Calls                                                                                        */

int hostile_fpu_call(const hostile_fpu_state *state, golden_function function,
                     const float *series, int32_t smoothPeriod, int32_t highPassPeriod,
                     int32_t count, float *result, uint32_t *dropped, char *message,
                     size_t message_size)
{
    hostile_fpu_state before, after;
    const uint32_t lost = hostile_fpu_apply(state);
    /* From here to the reset: no floating-point code of ours, and nothing that sets errno. */
    hostile_fpu_capture(&before);
    function(series, smoothPeriod, highPassPeriod, count, result);
    hostile_fpu_capture(&after);
    hostile_fpu_reset();
    if (dropped != NULL) *dropped = lost;
    return hostile_fpu_compare(&before, &after, message, message_size);
}

static struct {
    hostile_fpu_state state;
    golden_function function;
    unsigned long calls;
    unsigned long changed;
    uint32_t dropped;
    char first[640];
} check;

void hostile_fpu_check_begin(const hostile_fpu_state *state, golden_function function)
{
    check.state = *state;
    check.function = function;
    check.calls = 0;
    check.changed = 0;
    check.dropped = 0;
    check.first[0] = '\0';
}

void QUORVIL_CALL hostile_fpu_checked(const float *series, int32_t smoothPeriod,
                                      int32_t highPassPeriod, int32_t count, float *result)
{
    char message[512];
    uint32_t dropped = 0;
    const int changed = hostile_fpu_call(&check.state, check.function, series, smoothPeriod,
                                         highPassPeriod, count, result, &dropped, message,
                                         sizeof message);
    check.dropped |= dropped;
    ++check.calls;
    if (changed) {
        if (check.changed == 0) {
            snprintf(check.first, sizeof check.first, "call %lu (count %ld): %s", check.calls,
                     (long)count, message);
        }
        ++check.changed;
    }
}

unsigned long hostile_fpu_check_end(unsigned long *calls, uint32_t *dropped, char *message,
                                    size_t message_size)
{
    if (calls != NULL) *calls = check.calls;
    if (dropped != NULL) *dropped = check.dropped;
    if (message != NULL && message_size > 0) snprintf(message, message_size, "%s", check.first);
    return check.changed;
}
