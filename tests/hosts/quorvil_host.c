/*
 * quorvil_host: a host program in plain C99 that loads the library by file name at run time, as
 * a trading application does (LoadLibrary and GetProcAddress on Windows, dlopen and dlsym
 * elsewhere), and checks Quorvil through the pointer it gets back. The same source is built
 * natively, for both Windows DLLs (run under wine) and for the other Linux architectures (run
 * under qemu). On Windows it also reads the loaded DLL's version resource.
 *
 *   quorvil_host LIBRARY GOLDEN_FILE [PASS...]
 *
 * LIBRARY is the file name handed to the loader (on Windows "quorvil.dll", found beside the
 * program); GOLDEN_FILE is tests/vectors/golden.txt. Each PASS is one CTest entry; with none,
 * every pass of the table at the bottom runs. The exit status is 0 only if every pass passed.
 */
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#if defined(_WIN32)
#  include <wchar.h>
#  include <windows.h>
#endif

#include "golden.h"
#include "host_program.h"
#include "hostile_fpu.h"
#include "quorvil.h"
#include "x86_stack_call.h"

/* Calls made by the loop pass; a calling-convention mismatch drifts the stack by 20 bytes per
 * call and crashes long before this. */
#define REPEAT_CALLS 20000
/* The loop cycles through the cases whose buffers are at most this long. */
#define REPEAT_MAX_LENGTH 400

/* The function as resolved from the library. */
static golden_function quorvil_entry;
#if defined(_WIN32)
/* The DLL it came from, for the version pass. */
static HMODULE quorvil_module;
#endif

/* Loads the library and resolves Quorvil; 0, with a line saying why printed, when either fails. */
static int load_quorvil(const char *path)
{
    void *library = host_open_library(path);
    if (library == NULL) return 0;
    HOST_RESOLVE(library, "Quorvil", quorvil_entry);
#if defined(_WIN32)
    quorvil_module = (HMODULE)library;
#endif
    return 1;
}

/* ------------------------------------------------------------------------------------------ */
/* Calls through a chosen stack alignment, 32-bit Windows only                                 */

#if HOST_X86_STACK_CHECKS
/* Has Quorvil's signature, so golden_run replays cases through it like through the export. */
static void QUORVIL_CALL call_misaligned(const float *series, int32_t smoothPeriod,
                                         int32_t highPassPeriod, int32_t count, float *result)
{
    stack_call call;
    stack_call_prepare(&call, (stack_call_function)quorvil_entry, stack_misalignment);
    call.words = 5;
    call.args[0] = (uint32_t)(uintptr_t)series;
    call.args[1] = (uint32_t)smoothPeriod;
    call.args[2] = (uint32_t)highPassPeriod;
    call.args[3] = (uint32_t)count;
    call.args[4] = (uint32_t)(uintptr_t)result;
    call_on_stack(&call);
    stack_call_check(&call);
}
#endif

/* ------------------------------------------------------------------------------------------ */
/* Passes                                                                                      */

typedef struct host_context {
    const golden_set *vectors;
} host_context;

static const golden_case *find_case(const golden_set *set, const char *name)
{
    size_t i;
    for (i = 0; i < set->count; ++i) {
        if (strcmp(set->cases[i].name, name) == 0) return &set->cases[i];
    }
    return NULL;
}

static int pass_golden(const host_context *host)
{
    const size_t failures = golden_run_all(host->vectors, quorvil_entry, "golden");
    printf("golden: %lu of %lu cases bit for bit\n",
           (unsigned long)(host->vectors->count - failures), (unsigned long)host->vectors->count);
    return failures == 0;
}

/*
 * The two worked examples of the filter (smooth 10, high-pass 40, count 12, result pre-filled
 * with -1), as published with seven significant digits; the exact bits are those of the
 * vectors' worked_impulse and worked_step cases, which this pass also replays by name.
 */
static int pass_worked(const host_context *host)
{
    static const struct {
        const char *vector;
        float series[12];
        const char *result[12];
    } examples[] = {
        {"worked_impulse",
         {0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0},
         {"-1", "-1", "-1", "6.428244", "5.726508", "3.538857", "1.194887", "-0.8441014",
          "-2.047133", "-2.410951", "-2.282101", "-1.94481"}},
        {"worked_step",
         {10, 10, 10, 10, 11, 12, 12, 12, 12, 12, 12, 12},
         {"-1", "-1", "-1", "0", "6.428244", "6.234969", "5.632548", "4.790973", "3.909568",
          "3.040787", "2.205908", "1.424368"}},
    };
    int ok = 1;
    size_t e;
    for (e = 0; e < sizeof examples / sizeof examples[0]; ++e) {
        const golden_case *exact = find_case(host->vectors, examples[e].vector);
        float result[12];
        char message[512];
        int i;
        for (i = 0; i < 12; ++i) result[i] = -1.0f;
        quorvil_entry(examples[e].series, 10, 40, 12, result);
        for (i = 0; i < 12; ++i) {
            char printed[32];
            snprintf(printed, sizeof printed, "%.7g", (double)result[i]);
            if (strcmp(printed, examples[e].result[i]) != 0) {
                printf("worked FAIL %s: result[%d] is %s, the worked example says %s\n",
                       examples[e].vector, i, printed, examples[e].result[i]);
                ok = 0;
            }
        }
        if (exact == NULL) {
            printf("worked FAIL the vectors have no case %s\n", examples[e].vector);
            ok = 0;
        } else if (golden_run(exact, quorvil_entry, message, sizeof message) != 0) {
            printf("worked FAIL %s\n", message);
            ok = 0;
        }
    }
    if (ok) printf("worked: both worked examples match\n");
    return ok;
}

/* A copy of a case with one more buffer element changed before the call and after it. */
static int copy_case(const golden_case *from, golden_case *to)
{
    *to = *from;
    to->memory = (uint32_t *)malloc(from->length * sizeof *to->memory);
    to->expected = (uint32_t *)malloc(from->length * sizeof *to->expected);
    if (to->memory == NULL || to->expected == NULL) {
        free(to->memory);
        free(to->expected);
        return 0;
    }
    memcpy(to->memory, from->memory, from->length * sizeof *to->memory);
    memcpy(to->expected, from->expected, from->length * sizeof *to->expected);
    return 1;
}

static int is_separate(const golden_case *c)
{
    return c->count > 3 && (c->result_offset >= c->series_offset + (size_t)c->count ||
                            c->series_offset >= c->result_offset + (size_t)c->count);
}

/*
 * What a host relies on besides the values: which pointers are used, which elements are read
 * and written, and the array layouts it may pass. The vectors hold the cases (pre-filled
 * output, count <= 3, same and overlapping arrays, all fenced by canaries); this pass insists
 * that each kind is there and passes, and adds what only a host can do: NULL pointers, and a
 * poisoned series[0].
 */
static int pass_contract(const host_context *host)
{
    static const int32_t short_counts[] = {INT32_MIN, -1000, -1, 0, 1, 2, 3};
    static const int32_t periods[][2] = {{10, 40}, {0, 0}, {-3, -7}, {INT32_MAX, INT32_MIN}};
    static const uint32_t poisons[] = {0x7fc00000u, 0x7f800000u, 0xff800000u, 0x7f7fffffu};
    enum { SHORT, SEPARATE, SAME, OVERLAP, KINDS };
    static const char *const kind_names[KINDS] = {"count <= 3", "separate arrays, pre-filled",
                                                  "same array", "overlapping arrays"};
    unsigned long seen[KINDS] = {0}, failed[KINDS] = {0};
    unsigned long poisoned = 0;
    int ok = 1;
    size_t i, j, k;

    /* count <= 3: neither pointer may be touched, so NULL must be safe (a crash fails here). */
    for (i = 0; i < sizeof short_counts / sizeof short_counts[0]; ++i) {
        for (j = 0; j < sizeof periods / sizeof periods[0]; ++j) {
            quorvil_entry(NULL, periods[j][0], periods[j][1], short_counts[i], NULL);
        }
    }

    for (i = 0; i < host->vectors->count; ++i) {
        const golden_case *c = &host->vectors->cases[i];
        char message[512];
        int kind;
        if (c->count <= 3) kind = SHORT;
        else if (c->series_offset == c->result_offset) kind = SAME;
        else if (is_separate(c)) kind = SEPARATE;
        else kind = OVERLAP;
        ++seen[kind];
        if (golden_run(c, quorvil_entry, message, sizeof message) != 0) {
            printf("contract FAIL (%s) %s\n", kind_names[kind], message);
            ++failed[kind];
        }
        /* series[0] is never read: poisoning it must leave every output as the vectors say. */
        if (kind == SEPARATE) {
            for (k = 0; k < sizeof poisons / sizeof poisons[0]; ++k) {
                golden_case changed;
                if (!copy_case(c, &changed)) {
                    printf("contract FAIL out of memory\n");
                    return 0;
                }
                changed.memory[c->series_offset] = poisons[k];
                changed.expected[c->series_offset] = poisons[k];
                if (golden_run(&changed, quorvil_entry, message, sizeof message) != 0) {
                    printf("contract FAIL series[0] = %08lx changed the output: %s\n",
                           (unsigned long)poisons[k], message);
                    ok = 0;
                }
                ++poisoned;
                free(changed.memory);
                free(changed.expected);
            }
        }
    }
    for (k = 0; k < KINDS; ++k) {
        printf("contract: %-28s %lu cases, %lu failed\n", kind_names[k], seen[k], failed[k]);
        if (seen[k] == 0) {
            printf("contract FAIL the vectors hold no case of kind '%s'\n", kind_names[k]);
            ok = 0;
        }
        if (failed[k] != 0) ok = 0;
    }
    printf("contract: %lu calls with a poisoned series[0]\n", poisoned);
    return ok;
}

/*
 * Many thousands of calls in a row, each checked bit for bit: the library keeps nothing between
 * calls, and a calling-convention mismatch would corrupt the caller's stack. On 32-bit Windows
 * every call goes through call_misaligned, cycling through the four alignments, so that the
 * stack pointer is checked across each call too.
 */
static int pass_repeat(const host_context *host)
{
    const golden_set *set = host->vectors;
    golden_function function = quorvil_entry;
    unsigned long calls = 0, failures = 0;
    size_t i = 0;
#if HOST_X86_STACK_CHECKS
    function = call_misaligned;
    stack_faults = 0;
#endif
    while (calls < REPEAT_CALLS) {
        const golden_case *c = &set->cases[i];
        i = (i + 1) % set->count;
        if (c->length > REPEAT_MAX_LENGTH) continue;
        {
            char message[512];
#if HOST_X86_STACK_CHECKS
            stack_misalignment = (uint32_t)(calls % 4) * 4;
#endif
            if (golden_run(c, function, message, sizeof message) != 0) {
                if (failures++ < 5) printf("repeat FAIL call %lu: %s\n", calls, message);
            }
            ++calls;
        }
    }
#if HOST_X86_STACK_CHECKS
    if (stack_faults != 0) {
        printf("repeat FAIL %lu calls moved the stack pointer\n", stack_faults);
        return 0;
    }
#endif
    printf("repeat: %lu calls, %lu failed\n", calls, failures);
    return failures == 0;
}

#if HOST_X86_STACK_CHECKS
/* The whole vector set, called with the stack pointer at 0, 4, 8 or 12 modulo 16. */
static int pass_stack(uint32_t misalignment, const host_context *host)
{
    size_t failures;
    char label[32];
    snprintf(label, sizeof label, "stack%lu", (unsigned long)misalignment);
    stack_misalignment = misalignment;
    stack_faults = 0;
    failures = golden_run_all(host->vectors, call_misaligned, label);
    printf("%s: %lu of %lu cases bit for bit, %lu calls moved the stack pointer\n", label,
           (unsigned long)(host->vectors->count - failures), (unsigned long)host->vectors->count,
           stack_faults);
    return failures == 0 && stack_faults == 0;
}
static int pass_stack0(const host_context *host) { return pass_stack(0, host); }
static int pass_stack4(const host_context *host) { return pass_stack(4, host); }
static int pass_stack8(const host_context *host) { return pass_stack(8, host); }
static int pass_stack12(const host_context *host) { return pass_stack(12, host); }
#endif

/* Whether the hostile state's flush-to-zero and traps act on arithmetic here: a unit, or qemu,
 * may hold a control bit without acting on it, and the vectors then pass without having met it. */
static void report_effect(const char *label, const hostile_fpu_state *state)
{
    int flushes, traps;
    if (hostile_fpu_probe(state, &flushes, &traps) != 0) return;
    printf("%s: in effect here: flush-to-zero %s, division-by-zero trap %s\n", label,
           flushes ? "yes" : "no", traps ? "yes" : "no");
    if (!flushes || !traps) {
        printf("%s: note: %s%s%s not in effect here (the unit lacks it, or its emulator does "
               "not implement it): the vectors did not meet %s\n", label,
               flushes ? "" : "flush-to-zero", !flushes && !traps ? " and " : "",
               traps ? "" : "trapping", !flushes && !traps ? "either" : "it");
    }
}

/*
 * The whole vector set with the floating-point unit left hostile before every call, as some
 * hosts leave it (tests/support/hostile_fpu.h): flush-to-zero and denormals-are-zero, round toward
 * zero, the invalid, divide-by-zero and overflow traps unmasked (on x86 also the x87 unit at
 * 24 bits with those traps unmasked), errno set; once without and once with every status flag
 * already raised. Every output must match bit for bit, no trap may fire (it would kill the
 * host), and the caller's state must be the same after each call as before it.
 */
static int run_hostile(const host_context *host, golden_function function, const char *label)
{
    int ok = 1;
    int with_flags;
    for (with_flags = 0; with_flags <= 1; ++with_flags) {
        hostile_fpu_request request;
        hostile_fpu_state state;
        char description[256], message[640];
        unsigned long calls = 0, changed;
        uint32_t dropped = 0;
        size_t failures;
        hostile_fpu_hostile_request(&request, with_flags);
        hostile_fpu_make(&request, &state);
        hostile_fpu_describe(&state, description, sizeof description);
        hostile_fpu_check_begin(&state, function);
        failures = golden_run_all(host->vectors, hostile_fpu_checked, label);
        changed = hostile_fpu_check_end(&calls, &dropped, message, sizeof message);
        printf("%s: %s %s: %lu of %lu cases bit for bit, %lu of %lu calls changed the caller's state\n",
               label, hostile_fpu_platform(), description,
               (unsigned long)(host->vectors->count - failures), (unsigned long)host->vectors->count,
               changed, calls);
        if (changed != 0) printf("%s FAIL %s\n", label, message);
        if (dropped != 0) {
            /* Many aarch64 and arm cores and qemu do not implement trapping: their trap enables
             * read back as zero, so the traps of this state were not armed here. */
            printf("%s: note: this unit does not hold control bits 0x%lx of the state (trap "
                   "enables not implemented); the rest of the state was in place\n",
                   label, (unsigned long)dropped);
        }
        if (failures != 0 || changed != 0 || calls != host->vectors->count) ok = 0;
        if (!with_flags) report_effect(label, &state);
    }
    return ok;
}

static int pass_hostile(const host_context *host) { return run_hostile(host, quorvil_entry, "hostile"); }

#if HOST_X86_STACK_CHECKS
/* The same from each of the four stack misalignments, with the stack pointer checked too. */
static int pass_hostile_stack(const host_context *host)
{
    int ok = 1;
    uint32_t misalignment;
    for (misalignment = 0; misalignment < 16; misalignment += 4) {
        char label[32];
        snprintf(label, sizeof label, "hostile_stack%lu", (unsigned long)misalignment);
        stack_misalignment = misalignment;
        stack_faults = 0;
        if (!run_hostile(host, call_misaligned, label)) ok = 0;
        if (stack_faults != 0) {
            printf("%s FAIL %lu calls moved the stack pointer\n", label, stack_faults);
            ok = 0;
        }
    }
    return ok;
}
#endif

#if defined(_WIN32)
/*
 * The version resource of the DLL this process loaded, read as a host reads it: the path of the
 * loaded module (GetModuleFileNameW), then GetFileVersionInfoW and VerQueryValueW. The numeric
 * FileVersion and ProductVersion of the fixed part and the ProductVersion and ProductName strings
 * must be those of the quorvil.h this host was built with.
 */
static int check_version_string(const void *block, const wchar_t *name, const wchar_t *expected)
{
    /* The string table of U.S. English, Unicode, the one the resource has. */
    wchar_t query[96] = L"\\StringFileInfo\\040904B0\\";
    wchar_t *value = NULL;
    UINT length = 0;
    wcsncat(query, name, sizeof query / sizeof query[0] - wcslen(query) - 1);
    if (!VerQueryValueW(block, query, (void **)&value, &length) || value == NULL) {
        printf("version FAIL: no %ls string in the resource\n", name);
        return 0;
    }
    if (wcscmp(value, expected) != 0) {
        printf("version FAIL: %ls is '%ls', expected '%ls'\n", name, value, expected);
        return 0;
    }
    printf("version: %ls '%ls'\n", name, value);
    return 1;
}

static int pass_version(const host_context *host)
{
    const DWORD most = (DWORD)QUORVIL_VERSION_MAJOR << 16 | (DWORD)QUORVIL_VERSION_MINOR;
    const DWORD least = (DWORD)QUORVIL_VERSION_PATCH << 16;
    wchar_t path[MAX_PATH];
    DWORD ignored = 0, size;
    VS_FIXEDFILEINFO *fixed = NULL;
    UINT length = 0;
    void *block;
    int ok = 1;
    (void)host;
    if (GetModuleFileNameW(quorvil_module, path, MAX_PATH) == 0) {
        printf("version FAIL: GetModuleFileNameW failed with error %lu\n", (unsigned long)GetLastError());
        return 0;
    }
    size = GetFileVersionInfoSizeW(path, &ignored);
    if (size == 0) {
        printf("version FAIL: %ls has no version resource (error %lu)\n", path,
               (unsigned long)GetLastError());
        return 0;
    }
    block = malloc(size);
    if (block == NULL || !GetFileVersionInfoW(path, 0, size, block)) {
        printf("version FAIL: GetFileVersionInfoW failed\n");
        free(block);
        return 0;
    }
    if (!VerQueryValueW(block, L"\\", (void **)&fixed, &length) || fixed == NULL ||
        length < sizeof *fixed || fixed->dwSignature != 0xFEEF04BDu) {
        printf("version FAIL: no fixed version information\n");
        ok = 0;
    } else {
        printf("version: %ls: file %lu.%lu.%lu.%lu, product %lu.%lu.%lu.%lu\n", path,
               fixed->dwFileVersionMS >> 16, fixed->dwFileVersionMS & 0xFFFFu,
               fixed->dwFileVersionLS >> 16, fixed->dwFileVersionLS & 0xFFFFu,
               fixed->dwProductVersionMS >> 16, fixed->dwProductVersionMS & 0xFFFFu,
               fixed->dwProductVersionLS >> 16, fixed->dwProductVersionLS & 0xFFFFu);
        if (fixed->dwFileVersionMS != most || fixed->dwFileVersionLS != least ||
            fixed->dwProductVersionMS != most || fixed->dwProductVersionLS != least) {
            printf("version FAIL: the header says %s.0\n", QUORVIL_VERSION_STRING);
            ok = 0;
        }
    }
    ok &= check_version_string(block, L"ProductVersion", L"" QUORVIL_VERSION_STRING);
    ok &= check_version_string(block, L"ProductName", L"Quorvil");
    free(block);
    return ok;
}
#endif

/*
 * Every pass: one CTest entry each (tests/hosts/CMakeLists.txt lists the same names). A pass
 * that replays the vectors through a wrapper with Quorvil's signature, like call_misaligned,
 * needs one function and one line here.
 */
static const host_pass passes[] = {
    {"golden", pass_golden},
    {"worked", pass_worked},
    {"contract", pass_contract},
    {"repeat", pass_repeat},
    {"hostile", pass_hostile},
#if defined(_WIN32)
    {"version", pass_version},
#endif
#if HOST_X86_STACK_CHECKS
    {"stack0", pass_stack0},
    {"stack4", pass_stack4},
    {"stack8", pass_stack8},
    {"stack12", pass_stack12},
    {"hostile_stack", pass_hostile_stack},
#endif
};

static const host_program program = {"LIBRARY GOLDEN_FILE", 2, passes,
                                     sizeof passes / sizeof passes[0]};

int main(int argc, char **argv)
{
    golden_set vectors;
    host_context host;
    char error[512];
    int status;

    if (host_check_arguments(&program, argc, argv) != 0) return 2;
    if (!load_quorvil(argv[1])) return 1;
    if (golden_load(argv[2], &vectors, error, sizeof error) != 0) {
        printf("cannot read the vectors: %s\n", error);
        return 1;
    }
    host.vectors = &vectors;
    status = host_run_passes(&program, argc, argv, &host);
    golden_free(&vectors);
    return status;
}
