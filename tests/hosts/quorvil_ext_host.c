/*
 * quorvil_ext_host: a host program in plain C99 for the companion library. It loads both
 * libraries by file name at run time, as a trading application does (LoadLibrary and
 * GetProcAddress on Windows, dlopen and dlsym elsewhere), and checks the companion library's
 * functions through the pointers it gets back, with Quorvil() of the host library as the
 * reference for everything they compute. The same source is built natively, for both Windows
 * DLLs (run under wine) and for every Linux cross target (run under qemu).
 *
 *   quorvil_ext_host LIBRARY EXT_LIBRARY [PASS...]
 *
 * LIBRARY and EXT_LIBRARY are the file names handed to the loader (on Windows "quorvil.dll" and
 * "quorvil_ext.dll", found beside the program). Each PASS is one CTest entry; with none, every
 * pass of the table at the bottom runs. The exit status is 0 only if every pass passed.
 */
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "batch_check.h"
#include "golden.h"
#include "host_program.h"
#include "hostile_fpu.h"
#include "quorvil_ext.h"
#include "stream_check.h"
#include "table_check.h"
#include "vector_file.h"
#include "x86_stack_call.h"

/* The functions under test, resolved by name. */
typedef const char *(QUORVIL_CALL *error_text_function)(int code);
typedef const char *(QUORVIL_CALL *kernel_name_function)(void);
typedef int32_t(QUORVIL_CALL *kernel_lanes_function)(void);

typedef struct host_context {
    golden_function quorvil;       /* the reference: Quorvil() of the host library */
    error_text_function errorText; /* QuorvilErrorText */
    kernel_name_function kernelName;
    kernel_lanes_function kernelLanes;
    batch_function batch;          /* QuorvilBatch */
    stream_functions stream;       /* QuorvilStreamInit, ...Update, ...Append, ...Peek, ...Save,
                                      ...Load */
    settling_bars_function settlingBars;
    table_function table;          /* QuorvilTable */
    series_function series;        /* QuorvilSeries */
} host_context;

/* Resolves every function the passes call; 0 (with a line printed) when one is missing. */
static int resolve(void *library, void *ext, host_context *host)
{
    HOST_RESOLVE(library, "Quorvil", host->quorvil);
    HOST_RESOLVE(ext, "QuorvilErrorText", host->errorText);
    HOST_RESOLVE(ext, "QuorvilKernelName", host->kernelName);
    HOST_RESOLVE(ext, "QuorvilKernelLanes", host->kernelLanes);
    HOST_RESOLVE(ext, "QuorvilBatch", host->batch);
    HOST_RESOLVE(ext, "QuorvilStreamInit", host->stream.init);
    HOST_RESOLVE(ext, "QuorvilStreamUpdate", host->stream.update);
    HOST_RESOLVE(ext, "QuorvilStreamAppend", host->stream.append);
    HOST_RESOLVE(ext, "QuorvilStreamPeek", host->stream.peek);
    HOST_RESOLVE(ext, "QuorvilStreamSave", host->stream.save);
    HOST_RESOLVE(ext, "QuorvilStreamLoad", host->stream.load);
    HOST_RESOLVE(ext, "QuorvilSettlingBars", host->settlingBars);
    HOST_RESOLVE(ext, "QuorvilTable", host->table);
    HOST_RESOLVE(ext, "QuorvilSeries", host->series);
    return 1;
}

/* ------------------------------------------------------------------------------------------ */
/* Passes                                                                                      */

/* Every return code has a text of its own, and anything else is named unknown. */
static int pass_errors(const host_context *host)
{
    static const int codes[] = {
        QUORVIL_OK,
        QUORVIL_ERROR_NULL_POINTER,
        QUORVIL_ERROR_NEGATIVE_COUNT,
        QUORVIL_ERROR_SHORT_STRIDE,
        QUORVIL_ERROR_COUNT_RANGE,
        QUORVIL_ERROR_OVERLAP,
        QUORVIL_ERROR_NOT_A_STREAM,
        QUORVIL_ERROR_MISSING_VALUE,
        QUORVIL_ERROR_INVALID_ARGUMENT,
    };
    static const int not_codes[] = {1, -9, -1000, 2147483647, -2147483647 - 1};
    const size_t code_count = sizeof codes / sizeof codes[0];
    const char *unknown = host->errorText(not_codes[0]);
    int ok = 1;
    size_t i;
    size_t j;

    if (unknown == NULL || strcmp(unknown, "unknown error code") != 0) {
        printf("QuorvilErrorText(%d) is '%s', not 'unknown error code'\n", not_codes[0],
               unknown == NULL ? "(null)" : unknown);
        ok = 0;
    }
    for (i = 1; i < sizeof not_codes / sizeof not_codes[0]; ++i) {
        const char *text = host->errorText(not_codes[i]);
        if (text != unknown && (text == NULL || strcmp(text, unknown) != 0)) {
            printf("QuorvilErrorText(%d) is '%s', not the unknown-code text\n", not_codes[i],
                   text == NULL ? "(null)" : text);
            ok = 0;
        }
    }
    for (i = 0; i < code_count; ++i) {
        const char *text = host->errorText(codes[i]);
        if (text == NULL || text[0] == '\0' || strchr(text, '\n') != NULL ||
            strcmp(text, unknown) == 0) {
            printf("QuorvilErrorText(%d) is not a line of its own: '%s'\n", codes[i],
                   text == NULL ? "(null)" : text);
            ok = 0;
            continue;
        }
        for (j = 0; j < i; ++j) {
            if (strcmp(text, host->errorText(codes[j])) == 0) {
                printf("QuorvilErrorText(%d) and (%d) are both '%s'\n", codes[j], codes[i], text);
                ok = 0;
            }
        }
    }
    if (strcmp(host->errorText(QUORVIL_OK), "success") != 0) {
        printf("QuorvilErrorText(QUORVIL_OK) is '%s', not 'success'\n",
               host->errorText(QUORVIL_OK));
        ok = 0;
    }
    return ok;
}

/* The kernel that runs: a name of lowercase letters, digits and underscores, with QUORVIL_KERNEL
 * set (the test variant with a kernel forced, tests/hosts/CMakeLists.txt) the kernel it names; a
 * lane count from 1 to 64; the same answers on every call. */
static int pass_kernel(const host_context *host)
{
    const char *name = host->kernelName();
    const int32_t lanes = host->kernelLanes();
    const char *forced = getenv("QUORVIL_KERNEL");
    size_t i;
    int ok = 1;
    if (name == NULL || name[0] == '\0') {
        printf("kernel FAIL QuorvilKernelName() gives no name\n");
        return 0;
    }
    for (i = 0; name[i] != '\0'; ++i) {
        const char c = name[i];
        if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_') || i > 32) {
            printf("kernel FAIL QuorvilKernelName() is not a kernel's name: '%s'\n", name);
            return 0;
        }
    }
    if (forced != NULL && forced[0] != '\0' && strcmp(name, forced) != 0) {
        printf("kernel FAIL runs '%s', QUORVIL_KERNEL names '%s'\n", name, forced);
        ok = 0;
    }
    if (lanes < 1 || lanes > 64) {
        printf("kernel FAIL QuorvilKernelLanes() is %ld\n", (long)lanes);
        ok = 0;
    }
    if (host->kernelName() != name || host->kernelLanes() != lanes) {
        printf("kernel FAIL a second call answers otherwise\n");
        ok = 0;
    }
    printf("kernel: %s, %ld lanes\n", name, (long)lanes);
    return ok;
}

/* ------------------------------------------------------------------------------------------ */
/* Calls through a chosen stack alignment, 32-bit Windows only                                 */

#if HOST_X86_STACK_CHECKS
/* QuorvilBatch's 44 bytes of arguments: the two int64_t strides take two words each. */
enum { BATCH_ARG_WORDS = 11 };

static batch_function stack_batch;

static void put_int64(uint32_t *words, int64_t value)
{
    const uint64_t bits = (uint64_t)value;
    words[0] = (uint32_t)bits;
    words[1] = (uint32_t)(bits >> 32);
}

/* Has QuorvilBatch's signature, so batch_check runs its layouts through it. */
static int QUORVIL_CALL batch_misaligned(const float *series, int64_t seriesStride,
                                         int32_t seriesCount, int32_t count,
                                         const int32_t *smoothPeriods,
                                         const int32_t *highPassPeriods, int32_t pairCount,
                                         float *result, int64_t resultStride)
{
    stack_call call;
    stack_call_prepare(&call, (stack_call_function)stack_batch, stack_misalignment);
    call.words = BATCH_ARG_WORDS;
    call.args[0] = (uint32_t)(uintptr_t)series;
    put_int64(&call.args[1], seriesStride);
    call.args[3] = (uint32_t)seriesCount;
    call.args[4] = (uint32_t)count;
    call.args[5] = (uint32_t)(uintptr_t)smoothPeriods;
    call.args[6] = (uint32_t)(uintptr_t)highPassPeriods;
    call.args[7] = (uint32_t)pairCount;
    call.args[8] = (uint32_t)(uintptr_t)result;
    put_int64(&call.args[9], resultStride);
    call_on_stack(&call);
    stack_call_check(&call);
    return (int32_t)call.returned;
}

/* QuorvilTable's 76 bytes of arguments (five int64_t strides of two words each) and
 * QuorvilSeries' 24, through the same helper. */
enum { TABLE_ARG_WORDS = 19, SERIES_ARG_WORDS = 6 };

static table_function stack_table;
static series_function stack_series;

static int QUORVIL_CALL table_misaligned(const float *series, int64_t elementStride,
                                         int64_t seriesStride, int32_t seriesCount,
                                         int32_t count, const int32_t *smoothPeriods,
                                         const int32_t *highPassPeriods, int32_t pairCount,
                                         float *result, int64_t resultElementStride,
                                         int64_t resultSeriesStride, int64_t resultPairStride,
                                         int32_t missing, int32_t blank)
{
    stack_call call;
    stack_call_prepare(&call, (stack_call_function)stack_table, stack_misalignment);
    call.words = TABLE_ARG_WORDS;
    call.args[0] = (uint32_t)(uintptr_t)series;
    put_int64(&call.args[1], elementStride);
    put_int64(&call.args[3], seriesStride);
    call.args[5] = (uint32_t)seriesCount;
    call.args[6] = (uint32_t)count;
    call.args[7] = (uint32_t)(uintptr_t)smoothPeriods;
    call.args[8] = (uint32_t)(uintptr_t)highPassPeriods;
    call.args[9] = (uint32_t)pairCount;
    call.args[10] = (uint32_t)(uintptr_t)result;
    put_int64(&call.args[11], resultElementStride);
    put_int64(&call.args[13], resultSeriesStride);
    put_int64(&call.args[15], resultPairStride);
    call.args[17] = (uint32_t)missing;
    call.args[18] = (uint32_t)blank;
    call_on_stack(&call);
    stack_call_check(&call);
    return (int32_t)call.returned;
}

static int QUORVIL_CALL series_misaligned(const float *series, int32_t smoothPeriod,
                                          int32_t highPassPeriod, int32_t count, float *result,
                                          int32_t missing)
{
    stack_call call;
    stack_call_prepare(&call, (stack_call_function)stack_series, stack_misalignment);
    call.words = SERIES_ARG_WORDS;
    call.args[0] = (uint32_t)(uintptr_t)series;
    call.args[1] = (uint32_t)smoothPeriod;
    call.args[2] = (uint32_t)highPassPeriod;
    call.args[3] = (uint32_t)count;
    call.args[4] = (uint32_t)(uintptr_t)result;
    call.args[5] = (uint32_t)missing;
    call_on_stack(&call);
    stack_call_check(&call);
    return (int32_t)call.returned;
}

/* Runs run (the hostile cases of a pass) once from each of the four stack misalignments, as
 * "<name><misalignment>", with QuorvilBatch, QuorvilTable and QuorvilSeries called through the
 * wrappers above, which check the stack pointer across every call. */
static int from_every_misalignment(const host_context *host, const char *name,
                                   int (*run)(const host_context *, const char *))
{
    host_context through = *host;
    uint32_t misalignment;
    int ok = 1;
    stack_batch = host->batch;
    stack_table = host->table;
    stack_series = host->series;
    through.batch = batch_misaligned;
    through.table = table_misaligned;
    through.series = series_misaligned;
    for (misalignment = 0; misalignment < 16; misalignment += 4) {
        char label[32];
        snprintf(label, sizeof label, "%s%lu", name, (unsigned long)misalignment);
        stack_misalignment = misalignment;
        stack_faults = 0;
        if (!run(&through, label)) ok = 0;
        if (stack_faults != 0) {
            printf("%s FAIL %lu calls were not made as asked or moved the stack pointer\n",
                   label, stack_faults);
            ok = 0;
        }
    }
    return ok;
}
#endif

/* The two hostile states of the hostile passes: without and with the caller's flags raised. */
static void make_hostile_states(hostile_fpu_state states[2])
{
    int with_flags;
    for (with_flags = 0; with_flags <= 1; ++with_flags) {
        hostile_fpu_request request;
        hostile_fpu_hostile_request(&request, with_flags);
        hostile_fpu_make(&request, &states[with_flags]);
    }
}

/* Says which control bits of the hostile state this unit did not hold, if any. */
static void report_dropped(const char *label, uint32_t dropped)
{
    if (dropped != 0) {
        printf("%s: note: this unit does not hold control bits 0x%lx of the hostile state (trap "
               "enables not implemented); the rest of the state was in place\n",
               label, (unsigned long)dropped);
    }
}

/*
 * QuorvilBatch against Quorvil, row by row, bit for bit, with the gaps between rows and the
 * series checked untouched (tests/support/batch_check.h): every count from -1 to 40 and a few
 * long ones, in the shapes of batch_shapes for the kernel that runs (shapes that leave partial
 * groups of rows for kernels that run rows side by side, and shapes sized from its lanes), with
 * and without gaps, and with special series and periods mixed into neighbouring rows. With
 * hostile set, every call is made in the hostile floating-point state, once without and once
 * with the caller's flags raised, and must leave it unchanged.
 */
static int run_batch_layouts(const host_context *host, int hostile, const char *label)
{
    static const int32_t long_counts[] = {1000, 2500, 4099};
    batch_shape shapes[BATCH_SHAPES_MAX];
    const size_t shape_count = batch_shapes(host->kernelLanes(), shapes);
    batch_functions functions;
    hostile_fpu_state states[2];
    unsigned long layouts = 0, failures = 0;
    uint32_t dropped = 0;
    size_t s;
    int32_t count;
    int gap, specials;

    functions.batch = host->batch;
    functions.quorvil = host->quorvil;
    make_hostile_states(states);
    for (s = 0; s < shape_count; ++s) {
        for (count = -1; count <= 40 + 3; ++count) {
            /* 41 to 43 stand for the long counts. */
            const int32_t n = count <= 40 ? count : long_counts[count - 41];
            for (gap = 0; gap <= 3; gap += 3) {
                for (specials = 0; specials <= 2; ++specials) {
                    batch_layout layout;
                    char message[512];
                    int result;
                    layout.series_count = shapes[s].series_count;
                    layout.pair_count = shapes[s].pair_count;
                    layout.count = n;
                    layout.series_gap = gap;
                    layout.result_gap = gap == 0 ? 0 : gap + 2;
                    layout.specials = specials;
                    layout.seed = (unsigned)(s * 131u + (unsigned)n * 7u + (unsigned)gap);
                    result = batch_check_layout(&functions, &layout,
                                                hostile ? &states[layouts & 1] : NULL, &dropped,
                                                message, sizeof message);
                    ++layouts;
                    if (result != 0) {
                        if (failures < 10) {
                            printf("%s FAIL %ld series x %ld pairs, count %ld, gap %d, specials %d: %s\n",
                                   label, (long)layout.series_count, (long)layout.pair_count,
                                   (long)n, gap, specials, message);
                        }
                        ++failures;
                    }
                }
            }
        }
    }
    printf("%s: %lu of %lu layouts bit for bit%s\n", label, layouts - failures, layouts,
           hostile ? " in the hostile floating-point state, which every call left as it was" : "");
    report_dropped(label, dropped);
    return failures == 0;
}

static int pass_batch(const host_context *host)
{
    return run_batch_layouts(host, 0, "batch");
}

static int run_batch_hostile(const host_context *host, const char *label)
{
    return run_batch_layouts(host, 1, label);
}

static int pass_batch_hostile(const host_context *host)
{
    return run_batch_hostile(host, "batch_hostile");
}

#if HOST_X86_STACK_CHECKS
static int pass_batch_stack(const host_context *host)
{
    return from_every_misalignment(host, "batch_stack", run_batch_hostile);
}
#endif

/* Every bad-argument code, each with nothing written, and the calls that only look bad. */
static int pass_batch_errors(const host_context *host)
{
    batch_functions functions;
    const size_t cases = batch_error_case_count();
    size_t i, failures = 0;
    functions.batch = host->batch;
    functions.quorvil = host->quorvil;
    for (i = 0; i < cases; ++i) {
        char name[128], message[512];
        if (batch_check_error_case(&functions, i, name, sizeof name, message, sizeof message) != 0) {
            printf("batch_errors FAIL %s: %s\n", name, message);
            ++failures;
        }
    }
    printf("batch_errors: %lu of %lu cases as documented\n", (unsigned long)(cases - failures),
           (unsigned long)cases);
    return failures == 0;
}

/*
 * Streams (tests/support/stream_check.h): every series of the table, with every pair of periods,
 * fed in every chunking (whole, one value at a time, random sizes with many 0- and 1-value
 * updates, in place), with copies taken mid-way (struct assignment, memcpy, saved and loaded),
 * through QuorvilStreamUpdate and through QuorvilStreamAppend under every missing-value policy,
 * all against one Quorvil() call over the whole (or the compacted) series; QuorvilStreamPeek at
 * every position against QuorvilStreamAppend on a copy.
 */
static int pass_stream(const host_context *host)
{
    stream_export functions;
    stream_api api;
    unsigned long cases = 0, failed;
    memset(&functions, 0, sizeof functions);
    stream_export_api(&functions, &host->stream, host->quorvil, &api);
    failed = stream_check_all(&api, "stream", &cases);
    printf("stream: %lu of %lu cases bit for bit\n", cases - failed, cases);
    return failed == 0 && cases > 0;
}

/* The same with every call made in the hostile floating-point states of quorvil_host's hostile
 * pass: the same bits, no trap, and the caller's state handed back. */
static int pass_stream_hostile(const host_context *host)
{
    return stream_check_hostile(&host->stream, host->quorvil, "stream_hostile") == 0;
}

/* Every refused call: its code, and neither the stream nor the output written. */
static int pass_stream_errors(const host_context *host)
{
    return stream_check_refusals(&host->stream, "stream_errors") == 0;
}

/* A stream's memory saved to a file and read back, whole, cut short and with a byte changed. */
static int pass_stream_saved(const host_context *host)
{
    return stream_check_saved(&host->stream, host->quorvil, "quorvil_ext_host_saved_stream.bin",
                              "stream_saved") == 0;
}

/* QuorvilStreamSave and QuorvilStreamLoad: round trips, the saved form's byte order, refusals. */
static int pass_stream_save_load(const host_context *host)
{
    return stream_check_save_load(&host->stream, host->quorvil, "stream_save_load") == 0;
}

/* The committed streams saved on x86-64 and on s390x (tests/vectors/stream_saved_*.txt) load
 * and continue here, and this platform saves the same bytes for them. */
static int pass_stream_fixtures(const host_context *host)
{
    static const char *const fixtures[] = {"stream_saved_linux-x86_64.txt",
                                           "stream_saved_linux-s390x.txt"};
    unsigned long failed = 0;
    size_t i;
    for (i = 0; i < sizeof fixtures / sizeof fixtures[0]; ++i) {
        char path[1024];
        snprintf(path, sizeof path, "%s/%s", QUORVIL_VECTORS_DIR, fixtures[i]);
        failed += stream_check_fixture(&host->stream, host->quorvil, path, "stream_fixtures");
    }
    return failed == 0;
}

/*
 * QuorvilSettlingBars against tests/vectors/settling.txt (the Python rule's figures, made by
 * tests/settling/make_settling_vectors.py), each case called in the default floating-point state
 * and in both hostile states, which every call must hand back as it found them.
 */
static int pass_settling(const host_context *host)
{
    char path[1024], error[512], fields[5][32];
    unsigned long cases = 0, failures = 0, changed = 0;
    hostile_fpu_state states[2];
    uint32_t dropped = 0;
    vector_reader r;
    size_t n;
    snprintf(path, sizeof path, "%s/settling.txt", QUORVIL_VECTORS_DIR);
    if (vector_open(&r, path, error, sizeof error) != 0) {
        printf("settling FAIL %s\n", error);
        return 0;
    }
    make_hostile_states(states);
    /* Each record: smooth high_pass exact bars. */
    while ((n = vector_record(&r, fields[0], sizeof fields[0], 5)) != 0) {
        long long smooth, high_pass, exact, expected;
        int state;
        if (n != 4 || !vector_integer(fields[0], INT32_MIN, INT32_MAX, &smooth) ||
            !vector_integer(fields[1], INT32_MIN, INT32_MAX, &high_pass) ||
            !vector_integer(fields[2], INT32_MIN, INT32_MAX, &exact) ||
            !vector_integer(fields[3], INT64_MIN, INT64_MAX, &expected)) {
            printf("settling FAIL %s: line %lu is not a case\n", path, (unsigned long)r.token_line);
            ++failures;
            continue;
        }
        ++cases;
        for (state = 0; state < 3; ++state) {
            hostile_fpu_state before, after;
            int64_t bars;
            if (state == 0) {
                bars = host->settlingBars((int32_t)smooth, (int32_t)high_pass, (int32_t)exact);
            } else {
                char message[512];
                dropped |= hostile_fpu_apply(&states[state - 1]);
                hostile_fpu_capture(&before);
                bars = host->settlingBars((int32_t)smooth, (int32_t)high_pass, (int32_t)exact);
                hostile_fpu_capture(&after);
                hostile_fpu_reset();
                if (hostile_fpu_compare(&before, &after, message, sizeof message) != 0 &&
                    changed++ == 0) {
                    printf("settling FAIL (%lld, %lld, %lld) changed the caller's state: %s\n",
                           smooth, high_pass, exact, message);
                }
            }
            if (bars != expected) {
                if (failures < 10) {
                    printf("settling FAIL QuorvilSettlingBars(%lld, %lld, %lld) is %lld%s, the "
                           "Python rule gives %lld\n",
                           smooth, high_pass, exact, (long long)bars,
                           state == 0 ? "" : " in a hostile state", expected);
                }
                ++failures;
            }
        }
    }
    vector_close(&r);
    printf("settling: %lu cases, each in the default and both hostile states: %lu of %lu calls "
           "as the Python rule, %lu changed the caller's state\n",
           cases, 3 * cases - failures, 3 * cases, changed);
    if (dropped != 0) {
        printf("settling: note: this unit does not hold control bits 0x%lx of the hostile state\n",
               (unsigned long)dropped);
    }
    return failures == 0 && changed == 0 && cases > 500;
}

/*
 * QuorvilTable and QuorvilSeries against Quorvil over each series compacted by the test's own
 * code (tests/support/table_check.h): every policy; late listings, delistings, holidays,
 * scattered gaps, series missing altogether, every kind of NaN and infinity; rows, time-major,
 * strided, reversed and broadcast inputs, six output layouts; several pairs; blanks; in place.
 * With hostile set, every call is made in the hostile floating-point states (with and without
 * the caller's flags raised, by turns) and must leave them unchanged. The kernel that runs is
 * named in the summary line.
 */
static int run_table_cases(const host_context *host, int hostile, const char *label)
{
    table_functions functions;
    hostile_fpu_state states[2];
    unsigned long cases = 0, failures = 0;
    uint32_t dropped = 0;
    size_t i;
    const char *name = host->kernelName();
    functions.table = host->table;
    functions.series = host->series;
    functions.quorvil = host->quorvil;
    make_hostile_states(states);
    for (i = 0; i < table_case_count(); ++i) {
        table_case c;
        char message[512];
        table_case_at(i, &c);
        if (table_check_case(&functions, &c, hostile ? &states[i & 1] : NULL, &dropped, message,
                             sizeof message) != 0) {
            if (failures < 10) {
                char description[256];
                table_case_describe(&c, description, sizeof description);
                printf("%s FAIL case %lu (%s): %s\n", label, (unsigned long)i, description, message);
            }
            ++failures;
        }
        ++cases;
    }
    printf("%s: %lu of %lu cases bit for bit with kernel %s%s\n", label, cases - failures, cases,
           name == NULL ? "(null)" : name,
           hostile ? " in the hostile floating-point state, which every call left as it was" : "");
    report_dropped(label, dropped);
    return failures == 0;
}

static int pass_table(const host_context *host)
{
    return run_table_cases(host, 0, "table");
}

static int run_table_hostile(const host_context *host, const char *label)
{
    return run_table_cases(host, 1, label);
}

static int pass_table_hostile(const host_context *host)
{
    return run_table_hostile(host, "table_hostile");
}

#if HOST_X86_STACK_CHECKS
static int pass_table_stack(const host_context *host)
{
    return from_every_misalignment(host, "table_stack", run_table_hostile);
}
#endif

/* Every bad-argument code of QuorvilTable and QuorvilSeries in its documented order, each with
 * nothing written, and the calls that only look bad. */
static int pass_table_errors(const host_context *host)
{
    table_functions functions;
    const size_t cases = table_error_case_count();
    size_t i, failures = 0;
    functions.table = host->table;
    functions.series = host->series;
    functions.quorvil = host->quorvil;
    for (i = 0; i < cases; ++i) {
        char name[128], message[512];
        if (table_check_error_case(&functions, i, name, sizeof name, message, sizeof message) != 0) {
            printf("table_errors FAIL %s: %s\n", name, message);
            ++failures;
        }
    }
    printf("table_errors: %lu of %lu cases as documented\n", (unsigned long)(cases - failures),
           (unsigned long)cases);
    return failures == 0;
}

/*
 * Every pass: one CTest entry each (tests/hosts/CMakeLists.txt lists the same names).
 */
static const host_pass passes[] = {
    {"errors", pass_errors},
    {"kernel", pass_kernel},
    {"batch", pass_batch},
    {"batch_errors", pass_batch_errors},
    {"batch_hostile", pass_batch_hostile},
#if HOST_X86_STACK_CHECKS
    {"batch_stack", pass_batch_stack},
#endif
    {"stream", pass_stream},
    {"stream_hostile", pass_stream_hostile},
    {"stream_errors", pass_stream_errors},
    {"stream_saved", pass_stream_saved},
    {"stream_save_load", pass_stream_save_load},
    {"stream_fixtures", pass_stream_fixtures},
    {"settling", pass_settling},
    {"table", pass_table},
    {"table_hostile", pass_table_hostile},
    {"table_errors", pass_table_errors},
#if HOST_X86_STACK_CHECKS
    {"table_stack", pass_table_stack},
#endif
};

static const host_program program = {"LIBRARY EXT_LIBRARY", 2, passes,
                                     sizeof passes / sizeof passes[0]};

int main(int argc, char **argv)
{
    host_context host;
    void *library;
    void *ext;

    if (host_check_arguments(&program, argc, argv) != 0) return 2;
    library = host_open_library(argv[1]);
    ext = host_open_library(argv[2]);
    if (library == NULL || ext == NULL || !resolve(library, ext, &host)) return 1;
    return host_run_passes(&program, argc, argv, &host);
}
