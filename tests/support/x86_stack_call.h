/*
 * Calls made the way a compiled 32-bit Windows host makes them, from a stack pointer it chooses.
 *
 * Hosts on 32-bit Windows (Delphi, MSVC) may call with the stack aligned to only 4 bytes.
 * call_on_stack() stores `words` 32-bit argument words on the stack right to left from the stack
 * pointer, which it sets to `misalignment` modulo 16 (0, 4, 8 or 12) at the call instruction,
 * calls `function`, and records the stack pointer before and after the call and the value
 * returned in eax. With cdecl the callee leaves the stack pointer where it was; a stdcall callee
 * moves it by the size of its arguments.
 *
 * HOST_X86_STACK_CHECKS is 1 where this exists (32-bit x86 Windows with GCC-style inline
 * assembly) and 0 elsewhere.
 */
#ifndef QUORVIL_TESTS_X86_STACK_CALL_H
#define QUORVIL_TESTS_X86_STACK_CALL_H

#if defined(_WIN32) && defined(__i386__) && defined(__GNUC__)
#  define HOST_X86_STACK_CHECKS 1
#else
#  define HOST_X86_STACK_CHECKS 0
#endif

#if HOST_X86_STACK_CHECKS
#include <stddef.h>
#include <stdint.h>
#include <stdio.h>
#include <string.h>

/* The most argument words a call may take; the block below reserves 128 bytes for them. */
enum { STACK_CALL_MAX_WORDS = 20 };

typedef void (*stack_call_function)(void);

typedef struct stack_call {
    stack_call_function function;
    uint32_t args[STACK_CALL_MAX_WORDS];
    uint32_t words; /* 1 to STACK_CALL_MAX_WORDS */
    uint32_t misalignment;
    uint32_t esp_before;
    uint32_t esp_after;
    uint32_t saved_esp;
    uint32_t returned;
} stack_call;

/* A call prepared for `function` (any function pointer, converted by the caller). */
static void stack_call_prepare(stack_call *call, stack_call_function function, uint32_t misalignment)
{
    memset(call, 0, sizeof *call);
    call->function = function;
    call->misalignment = misalignment;
}

/* Registers a cdecl callee may change: eax, ecx, edx, the x87 stack and the xmm registers (named
 * only where the compiler knows them). */
#if defined(__SSE__)
#  define HOST_XMM_CLOBBERS \
    , "xmm0", "xmm1", "xmm2", "xmm3", "xmm4", "xmm5", "xmm6", "xmm7"
#else
#  define HOST_XMM_CLOBBERS
#endif

static void call_on_stack(stack_call *call)
{
    /* Everything is addressed through ebx (callee-saved), never through esp, which this block
     * moves; the arguments are copied by a loop in ecx. */
    __asm__ volatile(
        "movl %%esp, %c[saved](%%ebx)\n\t"
        "movl %%esp, %%eax\n\t"
        "andl $-16, %%eax\n\t"
        "subl $128, %%eax\n\t"
        "addl %c[mis](%%ebx), %%eax\n\t"
        "movl %%eax, %%esp\n\t"
        "xorl %%ecx, %%ecx\n"
        "1:\n\t"
        "movl %c[args](%%ebx,%%ecx,4), %%eax\n\t"
        "movl %%eax, (%%esp,%%ecx,4)\n\t"
        "incl %%ecx\n\t"
        "cmpl %c[words](%%ebx), %%ecx\n\t"
        "jne 1b\n\t"
        "movl %%esp, %c[before](%%ebx)\n\t"
        "call *%c[fn](%%ebx)\n\t"
        "movl %%eax, %c[ret](%%ebx)\n\t"
        "movl %%esp, %c[after](%%ebx)\n\t"
        "movl %c[saved](%%ebx), %%esp\n\t"
        :
        : "b"(call), [saved] "i"(offsetof(stack_call, saved_esp)),
          [mis] "i"(offsetof(stack_call, misalignment)), [args] "i"(offsetof(stack_call, args)),
          [before] "i"(offsetof(stack_call, esp_before)),
          [after] "i"(offsetof(stack_call, esp_after)), [fn] "i"(offsetof(stack_call, function)),
          [ret] "i"(offsetof(stack_call, returned)), [words] "i"(offsetof(stack_call, words))
        : "eax", "ecx", "edx", "memory", "cc", "st", "st(1)", "st(2)", "st(3)", "st(4)", "st(5)",
          "st(6)", "st(7)" HOST_XMM_CLOBBERS);
}

/* The misalignment a host program's wrappers call from, and the calls stack_call_check found
 * wrong since the program last cleared it. */
static uint32_t stack_misalignment;
static unsigned long stack_faults;

/* Counts a call that was not made from the misalignment it asked for or that moved the stack
 * pointer (a cdecl callee leaves it where it was; a stdcall one removes its arguments), and
 * describes the first five. */
static void stack_call_check(const stack_call *call)
{
    const char *what = NULL;
    if (call->esp_before % 16 != call->misalignment) {
        what = "the call was not made at the requested alignment";
    } else if (call->esp_after == call->esp_before + 4 * call->words) {
        what = "the callee removed its arguments (stdcall, not cdecl)";
    } else if (call->esp_after != call->esp_before) {
        what = "the stack pointer moved across the call";
    }
    if (what != NULL && stack_faults++ < 5) {
        printf("stack FAIL misalignment %lu: %s (esp before %08lx, after %08lx)\n",
               (unsigned long)call->misalignment, what, (unsigned long)call->esp_before,
               (unsigned long)call->esp_after);
    }
}
#endif

#endif
