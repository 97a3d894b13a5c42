/*
 * batch_check: QuorvilBatch against Quorvil, row by row, bit for bit. Plain C99, shared by the
 * GoogleTest suite in tests/batch and the host program tests/hosts/quorvil_ext_host.c (natively,
 * both Windows DLLs under wine and the Linux cross targets under qemu), so that every platform
 * runs the same cases.
 *
 * A case is a layout (how many series and pairs, the length, the gaps between rows) filled with
 * the series and period pairs of batch_check_fill: ordinary random walks beside the inputs that
 * make rows special (NaN, infinities, zeros, values whose second difference overflows,
 * subnormals; periods 0, 1, 2, negative, INT32_MIN and INT32_MAX), spread so that neighbouring
 * rows, which a kernel may run side by side, differ in series and in coefficients.
 */
#ifndef QUORVIL_TESTS_BATCH_CHECK_H
#define QUORVIL_TESTS_BATCH_CHECK_H

#include <stddef.h>
#include <stdint.h>

#include "golden.h"
#include "hostile_fpu.h"
#include "quorvil_ext.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef int(QUORVIL_CALL *batch_function)(const float *series, int64_t seriesStride,
                                          int32_t seriesCount, int32_t count,
                                          const int32_t *smoothPeriods,
                                          const int32_t *highPassPeriods, int32_t pairCount,
                                          float *result, int64_t resultStride);

/* The pattern every output buffer starts with, gaps and guards included. */
#define BATCH_SENTINEL 0xdeadbeefu
/* Guard elements before the first output row and after the last. */
#define BATCH_GUARD 8

typedef struct batch_layout {
    int32_t series_count;
    int32_t pair_count;
    int32_t count;
    int32_t series_gap;  /* stride = count + gap */
    int32_t result_gap;
    /* Which series and pairs: 0 random walks and ordinary periods only; 1 special series
     * mixed in; 2 special periods mixed in too. */
    int specials;
    unsigned seed;
} batch_layout;

/*
 * The shapes (series x pairs) every batch suite runs its layouts in: those a kernel that runs
 * rows side by side must split unevenly (1 to 9 series, 1 to 8 pairs, both at once), then those
 * sized from the lanes W of the kernel that runs (QuorvilKernelLanes, or a kernel's record): one
 * group of rows, one group and one more row, two groups and one more, over the series, over the
 * pairs and over both. A lane-sized shape that is one of the fixed ones comes once.
 */
typedef struct batch_shape {
    int32_t series_count;
    int32_t pair_count;
} batch_shape;

enum { BATCH_SHAPES_MAX = 32 };

/* Writes the shapes for a kernel of `lanes` lanes into shapes; returns how many. */
size_t batch_shapes(int32_t lanes, batch_shape shapes[BATCH_SHAPES_MAX]);

/* The calls under test and the reference. */
typedef struct batch_functions {
    batch_function batch;   /* QuorvilBatch */
    golden_function quorvil; /* Quorvil, the reference */
} batch_functions;

/*
 * Runs one layout: the batch into a sentinel-filled buffer and every row through Quorvil into a
 * buffer of its own, then compares every element of the batch's buffer bit for bit: each row
 * with Quorvil's, and the gaps and guards with the sentinel. The series must be unchanged and
 * the return value QUORVIL_OK. With hostile non-NULL the batch call is made in that
 * floating-point state (hostile_fpu.h) and must leave it as it found it; *dropped (may be NULL)
 * then receives the control bits the unit did not hold. Returns 0 when all of it holds;
 * otherwise 1 with the first difference in message (2 when memory ran out).
 */
int batch_check_layout(const batch_functions *functions, const batch_layout *layout,
                       const hostile_fpu_state *hostile, uint32_t *dropped, char *message,
                       size_t message_size);

/* The number of cases in batch_check_errors' table. */
size_t batch_error_case_count(void);

/*
 * Bad-argument case `index` of the table: the call must return its code and write nothing (a
 * sentinel-filled output and the series are compared whole afterwards). Also checks the
 * arguments that are valid although they look suspicious (nothing to compute with NULL
 * pointers, a stride ignored for a single row). Returns 0 when it holds; otherwise 1 with a
 * message. name receives the case's name. Quorvil (functions->quorvil) gives the rows of the
 * valid calls.
 */
int batch_check_error_case(const batch_functions *functions, size_t index, char *name,
                           size_t name_size, char *message, size_t message_size);

#ifdef __cplusplus
}
#endif

#endif /* QUORVIL_TESTS_BATCH_CHECK_H */
