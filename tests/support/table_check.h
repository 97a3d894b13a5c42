/*
 * table_check: QuorvilTable and QuorvilSeries against Quorvil, bit for bit. Plain C99, shared by
 * the GoogleTest suite in tests/table and the host program tests/hosts/quorvil_ext_host.c
 * (natively, both Windows DLLs under wine and the Linux cross targets under qemu), so that every
 * platform runs the same cases.
 *
 * The reference is this file's own: each series is read out of the table by its own index
 * arithmetic, compacted by its own test for a missing bar (exponent bits all ones), and handed
 * to Quorvil() as a contiguous array; the outputs are then expected at the positions the header
 * gives, with the quiet NaN 0x7FC00000 exactly wherever the table writes a NaN of its own (the
 * warm-up, blanked and missing bars) and any NaN where Quorvil() writes one.
 *
 * A case is a call (QuorvilTable, QuorvilSeries, QuorvilSeries in place), a shape, an input and
 * an output layout, a policy, a blank and a pattern of missing bars: late listings, delistings,
 * holidays (the same bars missing in every series), scattered gaps, series missing altogether,
 * a missing bar among the first three, every kind of NaN and infinity, beside present values
 * that make a series special (zeros, values whose second difference overflows, subnormals).
 * Neighbouring series get different patterns, so that series run side by side in the lanes of a
 * kernel mix them; one pattern puts a missing bar at every edge of the kernels' blocks and
 * column steps in every lane position.
 */
#ifndef QUORVIL_TESTS_TABLE_CHECK_H
#define QUORVIL_TESTS_TABLE_CHECK_H

#include <stddef.h>
#include <stdint.h>

#include "golden.h"
#include "hostile_fpu.h"
#include "quorvil_ext.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef int(QUORVIL_CALL *table_function)(const float *series, int64_t elementStride,
                                          int64_t seriesStride, int32_t seriesCount,
                                          int32_t count, const int32_t *smoothPeriods,
                                          const int32_t *highPassPeriods, int32_t pairCount,
                                          float *result, int64_t resultElementStride,
                                          int64_t resultSeriesStride, int64_t resultPairStride,
                                          int32_t missing, int32_t blank);

typedef int(QUORVIL_CALL *series_function)(const float *series, int32_t smoothPeriod,
                                           int32_t highPassPeriod, int32_t count, float *result,
                                           int32_t missing);

/* The calls under test and the reference. */
typedef struct table_functions {
    table_function table;    /* QuorvilTable */
    series_function series;  /* QuorvilSeries */
    golden_function quorvil; /* Quorvil, the reference */
} table_functions;

/* The pattern every output buffer starts with, guards and gaps included. */
#define TABLE_SENTINEL 0xdeadbeefu
/* The NaN the table writes where it has no value. */
#define TABLE_QUIET_NAN 0x7fc00000u
/* Guard elements below the lowest output position and above the highest. */
#define TABLE_GUARD 8

/* Which call a case makes. */
enum table_call { TABLE_CALL_TABLE, TABLE_CALL_SERIES, TABLE_CALL_SERIES_IN_PLACE };

/* Input layouts (S series of L bars). */
enum table_input {
    TABLE_IN_ROWS,       /* one series per row, rows L apart */
    TABLE_IN_ROWS_GAPS,  /* one series per row, rows L + 2 apart */
    TABLE_IN_TIME_MAJOR, /* [time][symbol]: bars S apart, series adjacent */
    TABLE_IN_STRIDED,    /* bars 3 apart, series 3L + 1 apart */
    TABLE_IN_REVERSED,   /* time-major read backwards in both: bars -(S + 1), series -1 apart */
    TABLE_IN_BROADCAST,  /* one row read as every series: series stride 0 */
    TABLE_IN_TIME_MAJOR_STRIDED, /* [time][symbol] with a gap after every series: bars 2S + 1,
                                    series 2 apart */
    TABLE_IN_LAYOUTS
};

/* Output layouts (P pairs). */
enum table_output {
    TABLE_OUT_BATCH,       /* QuorvilBatch's rows: pair rows L + 1 apart, series P (L + 1) */
    TABLE_OUT_PAIR_MAJOR,  /* one block of series rows per pair, rows L apart */
    TABLE_OUT_TIME_MAJOR,  /* one [time][symbol] array per pair */
    TABLE_OUT_PAIRS_INNER, /* [time][symbol][pair] */
    TABLE_OUT_STRIDED,     /* bars 2 apart, series 2L + 1, pairs S (2L + 1) + 3 */
    TABLE_OUT_REVERSED,    /* bars -1, pairs L, series -(P L + 2) apart */
    TABLE_OUT_LAYOUTS
};

/* Patterns of missing bars. */
enum table_gaps {
    TABLE_GAPS_NONE,      /* no missing bar (present special values still) */
    TABLE_GAPS_MIXED,     /* each series a pattern of its own */
    TABLE_GAPS_HOLIDAYS,  /* the same, and some bars missing in every series */
    TABLE_GAPS_FEW_LATE,  /* every tenth series listed late, the others complete */
    TABLE_GAPS_NONFINITE, /* a tenth of all bars missing, every kind of NaN and infinity */
    TABLE_GAPS_EDGES,     /* every series a few missing bars where lanes and blocks meet: series
                             k (lane k modulo 2, 4 or 8) missing at block and column-step edges
                             that change every 8 series */
    TABLE_GAPS_KINDS
};

typedef struct table_case {
    int call;                /* enum table_call */
    int32_t series_count;
    int32_t pair_count;
    int32_t count;
    int input;               /* enum table_input */
    int output;              /* enum table_output */
    int32_t missing;         /* the policy */
    int32_t blank;
    int gaps;                /* enum table_gaps */
    unsigned seed;
} table_case;

/* The number of cases of the differential table, and case `index` of it. */
size_t table_case_count(void);
void table_case_at(size_t index, table_case *c);

/* A readable account of a case, for failure messages. */
void table_case_describe(const table_case *c, char *text, size_t text_size);

/*
 * Runs one case: the call into a sentinel-filled buffer, each series through Quorvil() as
 * described above, and then every element of the buffer compared: the output positions with
 * the expected bits, everything else (gaps, guards) with the sentinel; the input unchanged
 * (except in place); the return value QUORVIL_OK, or QUORVIL_ERROR_MISSING_VALUE with nothing
 * written when the reject policy meets a missing bar. With hostile non-NULL the call is made in
 * that floating-point state (hostile_fpu.h) and must leave it as it found it; *dropped (may be
 * NULL) receives the control bits the unit did not hold. Returns 0 when all of it holds;
 * otherwise 1 with the first difference in message (2 when memory ran out).
 */
int table_check_case(const table_functions *functions, const table_case *c,
                     const hostile_fpu_state *hostile, uint32_t *dropped, char *message,
                     size_t message_size);

/* The number of cases in the table of bad (and only apparently bad) arguments. */
size_t table_error_case_count(void);

/*
 * Argument case `index`: the call must return its code; with an error nothing may be written (a
 * sentinel-filled pool holding input, output and periods is compared whole afterwards), and a
 * valid call must write what Quorvil() gives. Returns 0 when it holds; otherwise 1 with a
 * message. name receives the case's name.
 */
int table_check_error_case(const table_functions *functions, size_t index, char *name,
                           size_t name_size, char *message, size_t message_size);

#ifdef __cplusplus
}
#endif

#endif /* QUORVIL_TESTS_TABLE_CHECK_H */
