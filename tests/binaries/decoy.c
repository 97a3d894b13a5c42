/*
 * A library with every fault the checks in this folder exist to catch, built only so that each
 * check is seen to fail on it: a second export, on 32-bit Windows a stdcall export decorated as
 * Quorvil@20, an import of a DLL that is not the C runtime or KERNEL32 (Windows) or of the C++
 * runtime (Linux, added at link time), a multiply-add that its compile flags let the compiler
 * fuse, or on 32-bit x86 compute in x87 registers, and on x86 AVX code outside an AVX kernel and
 * aligned 256-bit and 512-bit moves to the stack, and calls of the math library's exp and cos. Its build
 * (CMakeLists.txt) leaves out the hardening: no stack protector for the array below, lazy binding
 * without RELRO, no CET note on x86 Linux; no ASLR or DEP flags and a version resource with the
 * wrong fields (decoy.rc) on Windows. On Linux it needs a glibc newer than the libraries may
 * (close_range, glibc 2.34).
 */
#if defined(__linux__)
#  define _GNU_SOURCE 1
#  include <unistd.h>
#endif
#include <math.h>
#include <stdint.h>
#include <string.h>

#if defined(_WIN32)
#  include <windows.h>
#  define DECOY_EXPORT __declspec(dllexport)
#  define DECOY_CALL __stdcall
#else
#  define DECOY_EXPORT __attribute__((visibility("default")))
#  define DECOY_CALL
#endif

DECOY_EXPORT void DECOY_CALL Quorvil(const float *series, int32_t smoothPeriod,
                                     int32_t highPassPeriod, int32_t count, float *result)
{
    const double gain = (double)smoothPeriod;
    const double offset = exp((double)highPassPeriod) * cos((double)smoothPeriod);
    int32_t i;
    for (i = 0; i < count; ++i) result[i] = (float)((double)series[i] * gain + offset);
#if defined(_WIN32)
    MessageBeep(0);
#endif
}

DECOY_EXPORT int QuorvilExtra(const char *text)
{
    /* An array on the stack, which -fstack-protector-strong would guard. */
    char copy[64];
    strncpy(copy, text, sizeof copy - 1);
    copy[sizeof copy - 1] = '\0';
#if defined(__linux__)
    if (copy[0] == '\0') return close_range(3, 3, 0);
#endif
    return (int)strlen(copy);
}

#if defined(__x86_64__) || defined(__i386__)
/* AVX instructions outside the AVX kernel: a library whose baseline code needs AVX would stop
 * with an illegal instruction on a processor without it. */
typedef double decoy_lanes __attribute__((vector_size(32)));

__attribute__((target("avx"), noinline)) DECOY_EXPORT void QuorvilWide(decoy_lanes *lanes)
{
    *lanes = *lanes + *lanes;
}

/* An aligned 256-bit move to a stack slot, as a compiler that assumes a 32-byte aligned stack
 * spills: on Windows, whose stack is aligned to 16 bytes at most, it faults whenever the slot
 * happens not to be 32-byte aligned. */
__attribute__((target("avx"), noinline)) DECOY_EXPORT void QuorvilSpill(decoy_lanes *lanes)
{
    decoy_lanes spilled;
    __asm__ volatile("vmovapd %1, %0" : "=m"(spilled) : "x"(*lanes));
    *lanes = spilled + spilled;
}

/* The same with a 512-bit register, whose slot would need 64-byte alignment. */
typedef double decoy_wide_lanes __attribute__((vector_size(64)));

__attribute__((target("avx512f"), noinline)) DECOY_EXPORT void QuorvilSpillWide(decoy_wide_lanes *lanes)
{
    decoy_wide_lanes spilled;
    __asm__ volatile("vmovapd %1, %0" : "=m"(spilled) : "v"(*lanes));
    *lanes = spilled + spilled;
}
#endif
