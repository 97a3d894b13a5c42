/*
 * Builds inputs from a case number, makes one table or series call on them, and compares each
 * output's bits with what single-series calls of the reference give. A case passes from its index
 * to a table_case, then to strides, buffers and series values; after the call, expect_series
 * derives the wanted bits from a copy of the inputs taken beforehand. Floats that are not outputs
 * carry sentinels, so a stray write shows as well. A second table starts from one valid call,
 * bends it in a single setup, and checks the returned code and that a refused call wrote nothing.
 */
#include "table_check.h"

#include <limits.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "bits.h"
#include "xorshift.h"

/* Works on true arrays alone: given a pointer, such as an array parameter, it would divide the
   pointer's size. The result is a size_t, which is why it is cast to int inside the enum of case
   counts. */
#define ARRAY_SIZE(a) (sizeof(a) / sizeof((a)[0]))

/* ------------------------------------------------------------------------------------------ */
/* Inputs                                                                                      */

/* The test's own definition of a missing bar: exponent bits all ones. */
static int is_missing(float x)
{
    /* The test is on the bits, so it needs no floating-point comparison. The largest finite float,
       0x7f7fffff, leaves 0x7f000000 after the mask and counts as present; 0x7f800000 (infinity)
       and anything above it in the low 31 bits count as missing. */
    return (quorvil_float_bits(x) & 0x7f800000u) == 0x7f800000u;
}

/* Every kind of missing float: quiet NaNs of either sign and with payloads, signalling NaNs,
 * both infinities, the largest NaN. */
static const uint32_t missing_bits[] = {
    0x7fc00000u, 0xffc00000u, 0x7fc12345u, 0x7f800001u,
    0xff812345u, 0x7f800000u, 0xff800000u, 0x7fffffffu,
};

/* Takes n modulo the list, so callers pass a running number such as n + i, and neighbouring
   missing bars get different kinds of NaN and infinity. */
static float missing_value(uint32_t n)
{
    return quorvil_float_from_bits(missing_bits[n % ARRAY_SIZE(missing_bits)]);
}

/* What series k of a case holds. */
enum series_kind {
    /* The values must run from 0 without holes: series_kind and table_case_at choose a kind as a
       remainder modulo KINDS. A new kind goes before KINDS; adding one changes the number of cases
       and which kind an existing seed gives. */
    KIND_WALK,
    KIND_LATE,        /* listed late: its first bars missing */
    KIND_DELISTED,    /* its last bars missing */
    KIND_SCATTERED,   /* about one bar in sixteen missing */
    KIND_ALL_MISSING, /* nothing present */
    KIND_EARLY,       /* a missing bar among the first three present ones */
    KIND_SPECIAL,     /* zeros first, a second difference that overflows, subnormals; one gap */
    KIND_EVERYTHING,  /* late, scattered and delisted at once */
    KIND_HOLD,        /* complete: zeros, then a walk (the hold of +0.0 ends late) */
    KIND_HUGE,        /* complete: a walk around 1e30, and subnormals at the end */
    KIND_OVERFLOW,    /* complete, but its second difference overflows from the middle on */
    KIND_EDGES,       /* missing bars at the edges of blocks and column steps (edge_bars) */
    KINDS
};

/* Bars where the kernels' blocks (16 or 32 bars) and column steps (2, 4 or 8 bars) begin and
 * end, and the first bars, where a series' warm-up is. */
static const int32_t edge_bars[] = {0,  1,  2,  3,  4,  5,  7,  8,  9,  15, 16,  17, 31,
                                    32, 33, 47, 48, 49, 63, 64, 65, 95, 96, 127, 128, 129};

/* The kind follows from the pattern of gaps, the series number and the seed alone, so
   table_check_case can ask again after the call and name the kind in its failure message. */
static int series_kind(const table_case *c, int32_t k)
{
    switch (c->gaps) {
        /* Only kinds without a missing bar are listed, which the pattern promises. With seed 104,
           series 0 takes entry 104 % 5 = 4, the overflowing one, and series 1 takes entry 0, a
           walk. */
        case TABLE_GAPS_NONE: {
            static const int complete[] = {KIND_WALK, KIND_HOLD, KIND_WALK, KIND_HUGE, KIND_OVERFLOW};
            return complete[((uint32_t)k + c->seed) % 5u];
        }
        /* One series in ten starts late: of 40 series, numbers 3, 13, 23 and 33. The others stay
           complete, so long runs of clean series sit beside a late one. */
        case TABLE_GAPS_FEW_LATE:
            return k % 10 == 3 ? KIND_LATE : KIND_WALK;
        case TABLE_GAPS_NONFINITE:
            return KIND_WALK;
        case TABLE_GAPS_EDGES:
            return KIND_EDGES;
        /* Reached by the mixed and the holiday patterns. Consecutive series step through the kinds
           one by one, starting where the seed says; table_case_at relies on this to choose the
           kind of a single series through the seed. */
        default:
            return (int)(((uint32_t)k + c->seed) % (uint32_t)KINDS);
    }
}

/* A length for a late listing or a delisting: the edges (1, 2, 3, 4 bars, all but 3, all but 1)
 * and the middle. */
static int32_t gap_length(int32_t count, uint32_t n)
{
    /* For 100 bars the choices are 1, 2, 3, 4, 50, 97, 99 and 13. Short series need the clamp:
       with 2 bars, count - 3 is -1 and becomes 0, and the fixed 4 becomes 2. The result stays
       within 0 to count, so the delisting loop can start at count minus it. */
    const int32_t lengths[] = {1, 2, 3, 4, count / 2, count - 3, count - 1, count / 8 + 1};
    int32_t length = lengths[n % ARRAY_SIZE(lengths)];
    return length < 0 ? 0 : (length > count ? count : length);
}

/* Series k of case c into x[0..count). */
static void fill_series(const table_case *c, int32_t k, float *x)
{
    const int32_t count = c->count;
    const int kind = series_kind(c, k);
    /* The start value depends on seed and series number only, in wrapping unsigned arithmetic, so
       a failing case can be made again from its index. The draws are consumed in a fixed order:
       first n, then one step per bar, then whatever the kind needs. Inserting a draw changes the
       data of everything after it. */
    uint32_t state = (c->seed * 7919u + (uint32_t)k) * 2654435761u + 1u;
    const uint32_t n = next_random(&state);
    float price = 1000.0f;
    int32_t i;
    /* Each kind starts from the complete walk, and the switch below overwrites parts of it. Bars
       that a kind leaves alone therefore hold ordinary prices near 1000. */
    for (i = 0; i < count; ++i) {
        price += random_step(&state);
        x[i] = price;
    }
    switch (kind) {
        case KIND_LATE: {
            /* The few-late pattern uses one fixed length, an eighth of the bars plus one: 313 of
               2500. For an empty series that formula still gives 1, so the loop also needs its
               test against count. */
            const int32_t length = c->gaps == TABLE_GAPS_FEW_LATE ? count / 8 + 1 : gap_length(count, n);
            for (i = 0; i < length && i < count; ++i) x[i] = missing_value(n + (uint32_t)i);
            break;
        }
        case KIND_DELISTED:
            for (i = count - gap_length(count, n); i < count; ++i) x[i] = missing_value(n + (uint32_t)i);
            break;
        case KIND_SCATTERED:
            for (i = 0; i < count; ++i) {
                if (next_random(&state) % 16u == 0) x[i] = missing_value(n + (uint32_t)i);
            }
            break;
        case KIND_ALL_MISSING:
            for (i = 0; i < count; ++i) x[i] = missing_value(n + (uint32_t)i);
            break;
        /* These gaps fall inside the warm-up. Under SKIP the first three present bars give NaN, so
           a missing bar 1 moves the first real output from bar 3 to bar 4. With n % 5 equal to 4,
           bars 1 and 2 are both missing and it moves to bar 5. */
        case KIND_EARLY:
            /* Bar 0, 1, 2 or 3, or bars 1 and 2. */
            if (n % 5u < 4u) {
                if ((int32_t)(n % 5u) < count) x[n % 5u] = missing_value(n);
            } else {
                if (count > 2) x[1] = x[2] = missing_value(n);
            }
            break;
        case KIND_SPECIAL:
            for (i = 0; i < count && i < 6; ++i) x[i] = 0.0f;
            if (count > 12) x[12] = -0.0f;
            /* Alternating signs make the second difference exceed the float range: 3e38 + 2 * 3e38
               + 3e38 is 1.2e39, while the largest float is about 3.4e38. */
            for (i = 20; i < count && i < 24; ++i) x[i] = (i & 1) ? 3.0e38f : -3.0e38f;
            /* The mask clears the exponent bits and keeps the sign and fraction, so any random
               word becomes a subnormal or a zero of either sign, never a NaN or an infinity. */
            for (i = 30; i < count && i < 40; ++i) x[i] = quorvil_float_from_bits(next_random(&state) & 0x807fffffu);
            /* The gap sits just past the middle. The test on count keeps the index inside the
               series: from 9 bars on, count / 2 + 1 is at most count - 1. */
            if (count > 8) x[count / 2 + 1] = missing_value(n);
            break;
        case KIND_EVERYTHING: {
            const int32_t late = count / 5;
            for (i = 0; i < count; ++i) {
                /* A random number is drawn only for bars between the late start and the delisting,
                   because the first two tests short-circuit. For 100 bars, 0 to 19 and 86 to 99
                   are missing for certain, and each one between with odds of one in eight. */
                if (i < late || i >= count - count / 7 || next_random(&state) % 8u == 0) {
                    x[i] = missing_value(n + (uint32_t)i);
                }
            }
            break;
        }
        case KIND_HOLD:
            /* Between 9 and 48 zeros lead the series, fewer if it is shorter. After them the walk
               resumes at its own level, a jump from 0 to about 1000. */
            for (i = 0; i < count && i < 9 + (int32_t)(n % 40u); ++i) x[i] = 0.0f;
            break;
        case KIND_HUGE:
            for (i = 0; i < count; ++i) x[i] *= 1.0e27f;
            /* The last five bars get the bit patterns 1 + i, tiny positive subnormals right after
               values near 1e30. With fewer than five bars the loop starts at a negative i and ends
               at once, so such a series has no subnormals. */
            for (i = count - 5; i >= 0 && i < count; ++i) x[i] = quorvil_float_from_bits(1u + (uint32_t)i);
            break;
        case KIND_OVERFLOW:
            for (i = count / 2; i < count; ++i) x[i] = (i & 1) ? 3.0e38f : -3.0e38f;
            break;
        case KIND_EDGES: {
            /* Series k sits in lane k modulo the lanes (2, 4 or 8): eight series in a row, all lane
             * positions, share the edge; the next eight take the next one. Two edges a series, one
             * of them late (a gap after a clean stretch), and a run of two missing bars. */
            const size_t edges = ARRAY_SIZE(edge_bars);
            /* With seed 116, series 0 to 7 get entry 12, bar 31. Their second gap is then at 127 +
               64 = 191, and the third at 49 + 160 = 209 with its neighbour 210. */
            const size_t first = ((size_t)k / 8u + c->seed) % edges;
            const int32_t at[] = {edge_bars[first], edge_bars[(first + 11u) % edges] + 64,
                                  edge_bars[(first + 5u) % edges] + 160};
            size_t g;
            for (g = 0; g < ARRAY_SIZE(at); ++g) {
                /* Short series simply lose the edges that lie beyond them. The highest possible
                   gap is bar 129 + 160 + 1 = 290, so the cases of 300 bars or more keep each one. */
                if (at[g] < count) x[at[g]] = missing_value(n + (uint32_t)g);
            }
            if (at[2] + 1 < count) x[at[2] + 1] = missing_value(n);
            break;
        }
        default:
            break;
    }
    /* Laid over whatever the kind left. The first holiday and the spacing depend on the seed and
       not on k, so the same bars are missing in each series of the case, as on a market holiday:
       with seed 103 these are bars 12, 25, 38 and so on. */
    if (c->gaps == TABLE_GAPS_HOLIDAYS) {
        for (i = (int32_t)(c->seed % 13u); i < count; i += 13) x[i] = missing_value((uint32_t)i);
    }
    /* About one bar in ten, at places that differ between series because the state does. A missing
       bar costs a second draw, which picks its kind. */
    if (c->gaps == TABLE_GAPS_NONFINITE) {
        for (i = 0; i < count; ++i) {
            if (next_random(&state) % 10u == 0) x[i] = missing_value(next_random(&state));
        }
    }
}

static const int32_t ordinary_pairs[][2] = {
    {10, 40}, {3, 7}, {20, 48}, {5, 100}, {14, 30}, {2, 10}, {7, 9}, {30, 12},
};
/* Periods that make the coefficients special: NaN (0), unstable (negative), the extremes. */
static const int32_t special_pairs[][2] = {
    {0, 40}, {10, 0}, {1, 1}, {2, 2}, {-5, 20}, {INT32_MIN, INT32_MAX}, {INT32_MAX, 10},
};

/* Every third pair special (the first one too, in a third of the cases). */
static void pair_periods(const table_case *c, int32_t j, int32_t *smooth, int32_t *high_pass)
{
    /* With seed 1, pair 0 has n = 1 and takes special pair 0, periods 0 and 40; pair 1 has n = 2
       and takes ordinary pair 2, 20 and 48; pair 3 has n = 4 and takes special pair 1. Dividing by
       3 makes successive special turns advance one entry at a time. */
    const uint32_t n = (uint32_t)j + c->seed;
    if (n % 3u == 1u) {
        const size_t index = (n / 3u) % ARRAY_SIZE(special_pairs);
        *smooth = special_pairs[index][0];
        *high_pass = special_pairs[index][1];
    } else {
        const size_t index = n % ARRAY_SIZE(ordinary_pairs);
        *smooth = ordinary_pairs[index][0];
        *high_pass = ordinary_pairs[index][1];
    }
}

/* ------------------------------------------------------------------------------------------ */
/* Layouts                                                                                     */

static void input_strides(const table_case *c, int64_t *element, int64_t *series)
{
    /* The floors of 1 keep strides meaningful when a case has no series or no bars. Bar i of
       series k lies at i * element + k * series from the base, the same formula table_check_case
       uses to fill and read the buffer. */
    const int64_t n = c->series_count > 0 ? c->series_count : 1;
    const int64_t l = c->count > 0 ? c->count : 1;
    switch (c->input) {
        case TABLE_IN_ROWS: *element = 1; *series = l; break;
        case TABLE_IN_ROWS_GAPS: *element = 1; *series = l + 2; break;
        case TABLE_IN_TIME_MAJOR: *element = n; *series = 1; break;
        case TABLE_IN_STRIDED: *element = 3; *series = 3 * l + 1; break;
        /* Both strides are negative, so the base is the highest address used and bars run
           downwards. One element per bar is left unused between neighbouring rows of series. */
        case TABLE_IN_REVERSED: *element = -(n + 1); *series = -1; break;
        case TABLE_IN_TIME_MAJOR_STRIDED: *element = 2 * n + 1; *series = 2; break;
        /* A series stride of 0 puts each series on the same bars. Filling them in turn leaves the
           last one written, which is why the check later reads the inputs back from the buffer
           instead of generating them again. */
        default: *element = 1; *series = 0; break;
    }
}

/* Each layout gives distinct positions for distinct (bar, series, pair) triples; the check needs
   that, since two outputs on one float could not both match. Several layouts leave unused floats
   between rows, where a stray write would hit a sentinel: in batch rows of 100 bars, pairs are 101
   apart. */
static void output_strides(const table_case *c, int64_t *element, int64_t *series, int64_t *pair)
{
    const int64_t n = c->series_count > 0 ? c->series_count : 1;
    const int64_t p = c->pair_count > 0 ? c->pair_count : 1;
    const int64_t l = c->count > 0 ? c->count : 1;
    switch (c->output) {
        case TABLE_OUT_BATCH: *element = 1; *pair = l + 1; *series = p * (l + 1); break;
        case TABLE_OUT_PAIR_MAJOR: *element = 1; *series = l; *pair = n * l; break;
        case TABLE_OUT_TIME_MAJOR: *element = n; *series = 1; *pair = l * n; break;
        case TABLE_OUT_PAIRS_INNER: *element = n * p; *series = p; *pair = 1; break;
        case TABLE_OUT_STRIDED: *element = 2; *series = 2 * l + 1; *pair = n * (2 * l + 1) + 3; break;
        /* Bars run backwards and series go downwards while pairs go upwards, so the base lies
           inside the buffer rather than at either end. The extra 2 in the series stride leaves a
           gap between the blocks of neighbouring series. */
        default: *element = -1; *pair = l; *series = -(p * l + 2); break;
    }
}

/* The lowest and highest offsets sum(i_d * stride_d) of up to three dimensions. */
static void offset_range(const int64_t *extent, const int64_t *stride, int dimensions,
                         int64_t *lowest, int64_t *highest)
{
    int d;
    *lowest = 0;
    *highest = 0;
    /* Each dimension reaches its extreme on its own, so negative reaches add up to the lowest
       offset and positive ones to the highest. For 100 bars and 3 series with strides -4 and -1
       the range is -396 - 2 = -398 to 0. A dimension of one position adds nothing, whatever its
       stride. */
    for (d = 0; d < dimensions; ++d) {
        const int64_t reach = extent[d] > 1 ? (extent[d] - 1) * stride[d] : 0;
        if (reach < 0) *lowest += reach; else *highest += reach;
    }
}

/* ------------------------------------------------------------------------------------------ */
/* The expected outputs                                                                        */

/*
 * The count outputs of one series x (contiguous, the test's own copy) with one pair, as bit
 * patterns in want[], with exact[i] = 1 where they must be these bits (the table's own NaN) and 0
 * where any NaN matches a NaN (Quorvil's outputs). work holds 2 * count floats.
 */
static void expect_series(golden_function quorvil, const float *x, int32_t count, int32_t smooth,
                          int32_t high_pass, int32_t missing, int32_t blank, uint32_t *want,
                          unsigned char *exact, float *work)
{
    float *compacted = work;
    float *out = work + count;
    const int skip = missing == QUORVIL_MISSING_SKIP;
    int32_t present = 0;
    int32_t i, m;
    /* Under SKIP the present bars close up, and the reference runs over them as if the gaps did
       not exist. Under the other policies each bar is copied and present equals count, so missing
       values go into the reference and travel through its outputs. */
    for (i = 0; i < count; ++i) {
        if (!skip || !is_missing(x[i])) compacted[present++] = x[i];
    }
    /* A reference that left a position unwritten would put the sentinel into the expectation,
       where it can be recognised, rather than stale memory from the previous pair. */
    for (i = 0; i < count; ++i) out[i] = quorvil_float_from_bits(TABLE_SENTINEL);
    quorvil(compacted, smooth, high_pass, present, out);
    /* Walks the original bars with i and the compacted ones with m. For SKIP over a, NaN, b, c, d,
       bars 0, 2 and 3 are the three warm-up bars, bar 1 is NaN because it is missing, and bar 4
       takes out[3]. */
    for (i = 0, m = 0; i < count; ++i) {
        if (skip && is_missing(x[i])) {
            want[i] = TABLE_QUIET_NAN;
            exact[i] = 1;
            continue;
        }
        /* blank counts present bars, like m, not calendar bars. Values below 3 change nothing,
           since the first three are NaN regardless; a blank beyond the number of present bars
           leaves NaN everywhere. */
        if (m < 3 || m < blank) {
            want[i] = TABLE_QUIET_NAN;
            exact[i] = 1;
        } else {
            want[i] = quorvil_float_bits(out[m]);
            exact[i] = 0;
        }
        ++m;
    }
}

/* The exact flag separates the one NaN pattern the table itself writes from NaNs that come out of
   arithmetic, whose payload may differ between calls. */
static int bits_as_expected(uint32_t want, unsigned char exact, uint32_t got)
{
    return exact ? want == got : golden_bits_match(want, got);
}

/* ------------------------------------------------------------------------------------------ */
/* The calls                                                                                   */

typedef struct call_args {
    /* One of the three TABLE_CALL values. It decides which fields matter: a table call takes the
       period arrays, strides, counts and blank, a series call only the pointers, count, policy and
       the two periods by value. */
    int call;
    const float *series;
    int64_t element_stride;
    int64_t series_stride;
    int32_t series_count;
    int32_t count;
    const int32_t *smooth;
    const int32_t *high_pass;
    int32_t pair_count;
    float *result;
    int64_t result_element_stride;
    int64_t result_series_stride;
    int64_t result_pair_stride;
    int32_t missing;
    int32_t blank;
    /* The periods of a QuorvilSeries call, by value. */
    int32_t smooth_period;
    int32_t high_pass_period;
} call_args;

/* Both series calls end in the same function. An in-place call differs only in that its caller set
   result to the address of series. */
static int make_call(const table_functions *functions, const call_args *a)
{
    if (a->call == TABLE_CALL_TABLE) {
        return functions->table(a->series, a->element_stride, a->series_stride, a->series_count,
                                a->count, a->smooth, a->high_pass, a->pair_count, a->result,
                                a->result_element_stride, a->result_series_stride,
                                a->result_pair_stride, a->missing, a->blank);
    }
    return functions->series(a->series, a->smooth_period, a->high_pass_period, a->count,
                             a->result, a->missing);
}

/* The call, in the hostile state when one is given: returns 1 (with a message) when the call
 * changed the caller's floating-point state. */
static int call_checked(const table_functions *functions, const call_args *a,
                        const hostile_fpu_state *hostile, uint32_t *dropped, int *code,
                        char *message, size_t message_size)
{
    hostile_fpu_state before, after;
    uint32_t lost;
    /* Without a hostile state the call is plain and cannot fail here; dropped is left as it was. */
    if (hostile == NULL) {
        *code = make_call(functions, a);
        return 0;
    }
    /* The first capture comes after the state is applied, so control bits that the unit did not
       hold are reported through lost and are not mistaken for a change made by the call. */
    lost = hostile_fpu_apply(hostile);
    /* From here to the reset: no floating-point code of ours, and nothing that sets errno. */
    hostile_fpu_capture(&before);
    *code = make_call(functions, a);
    hostile_fpu_capture(&after);
    /* The reset must come before the comparison and its message, so that the harness's own code
       does not run in the hostile state. */
    hostile_fpu_reset();
    /* Bits are collected over many calls, so the caller clears dropped once, before the first. */
    if (dropped != NULL) *dropped |= lost;
    return hostile_fpu_compare(&before, &after, message, message_size);
}

/* ------------------------------------------------------------------------------------------ */
/* The differential table                                                                      */

static const int32_t case_counts[] = {0, 1, 2, 3, 4, 5, 6, 7, 9, 13, 16, 33, 40, 64, 100, 257};
/* Each entry is a number of series and a number of pairs. They include single positions, widths
   just past a multiple of 16 (17 and 35) and small grids of both. */
static const int32_t case_shapes[][2] = {
    {1, 1}, {2, 1}, {3, 1}, {5, 1}, {16, 1}, {17, 1}, {35, 1}, {1, 2},
    {1, 7}, {1, 17}, {3, 2}, {4, 4}, {6, 3}, {18, 2},
};
/* 1000000 is longer than any count in case_counts and so blanks the whole output. 2 and 3 must
   give the same outputs as 0, because the warm-up already takes three bars. */
static const int32_t case_blanks[] = {0, 3, 4, 10, 0, 2, 1000000};

/* Long ones: a universe in both layouts, a grid, a strided table; every pattern of gaps. */
static const table_case long_cases[] = {
    {TABLE_CALL_TABLE, 40, 1, 2500, TABLE_IN_TIME_MAJOR, TABLE_OUT_TIME_MAJOR, QUORVIL_MISSING_SKIP, 0, TABLE_GAPS_MIXED, 101},
    {TABLE_CALL_TABLE, 40, 1, 2500, TABLE_IN_ROWS, TABLE_OUT_BATCH, QUORVIL_MISSING_SKIP, 0, TABLE_GAPS_FEW_LATE, 102},
    {TABLE_CALL_TABLE, 37, 1, 1000, TABLE_IN_TIME_MAJOR, TABLE_OUT_TIME_MAJOR, QUORVIL_MISSING_SKIP, 30, TABLE_GAPS_HOLIDAYS, 103},
    {TABLE_CALL_TABLE, 40, 1, 2500, TABLE_IN_TIME_MAJOR, TABLE_OUT_TIME_MAJOR, QUORVIL_MISSING_PROPAGATE, 0, TABLE_GAPS_NONE, 104},
    {TABLE_CALL_TABLE, 1, 20, 4099, TABLE_IN_ROWS, TABLE_OUT_BATCH, QUORVIL_MISSING_SKIP, 0, TABLE_GAPS_HOLIDAYS, 105},
    {TABLE_CALL_TABLE, 2, 9, 2000, TABLE_IN_REVERSED, TABLE_OUT_PAIRS_INNER, QUORVIL_MISSING_SKIP, 5, TABLE_GAPS_NONFINITE, 106},
    {TABLE_CALL_TABLE, 21, 2, 1500, TABLE_IN_STRIDED, TABLE_OUT_REVERSED, QUORVIL_MISSING_PROPAGATE, 0, TABLE_GAPS_MIXED, 107},
    {TABLE_CALL_TABLE, 33, 1, 3000, TABLE_IN_ROWS_GAPS, TABLE_OUT_STRIDED, QUORVIL_MISSING_REJECT, 0, TABLE_GAPS_NONE, 108},
    {TABLE_CALL_TABLE, 5, 1, 40000, TABLE_IN_TIME_MAJOR, TABLE_OUT_TIME_MAJOR, QUORVIL_MISSING_SKIP, 0, TABLE_GAPS_MIXED, 112},
    {TABLE_CALL_TABLE, 70, 2, 300, TABLE_IN_TIME_MAJOR, TABLE_OUT_TIME_MAJOR, QUORVIL_MISSING_SKIP, 4, TABLE_GAPS_MIXED, 113},
    {TABLE_CALL_TABLE, 133, 1, 200, TABLE_IN_TIME_MAJOR, TABLE_OUT_PAIRS_INNER, QUORVIL_MISSING_SKIP, 0, TABLE_GAPS_HOLIDAYS, 114},
    {TABLE_CALL_TABLE, 68, 1, 500, TABLE_IN_ROWS, TABLE_OUT_TIME_MAJOR, QUORVIL_MISSING_SKIP, 0, TABLE_GAPS_FEW_LATE, 115},
    /* Every edge in every lane position (200 series: 25 edges of 8 series), a sweep's series
     * and the ones left over, in each layout the kernels read in a way of their own. */
    {TABLE_CALL_TABLE, 200, 1, 300, TABLE_IN_TIME_MAJOR, TABLE_OUT_TIME_MAJOR, QUORVIL_MISSING_SKIP, 0, TABLE_GAPS_EDGES, 116},
    {TABLE_CALL_TABLE, 210, 1, 300, TABLE_IN_ROWS, TABLE_OUT_BATCH, QUORVIL_MISSING_SKIP, 4, TABLE_GAPS_EDGES, 117},
    {TABLE_CALL_TABLE, 203, 1, 300, TABLE_IN_TIME_MAJOR_STRIDED, TABLE_OUT_TIME_MAJOR, QUORVIL_MISSING_SKIP, 0, TABLE_GAPS_EDGES, 118},
    {TABLE_CALL_TABLE, 67, 2, 401, TABLE_IN_TIME_MAJOR, TABLE_OUT_TIME_MAJOR, QUORVIL_MISSING_PROPAGATE, 20, TABLE_GAPS_MIXED, 119},
    {TABLE_CALL_TABLE, 1, 9, 700, TABLE_IN_ROWS, TABLE_OUT_BATCH, QUORVIL_MISSING_SKIP, 0, TABLE_GAPS_EDGES, 120},
    {TABLE_CALL_SERIES, 1, 1, 20011, TABLE_IN_ROWS, TABLE_OUT_BATCH, QUORVIL_MISSING_SKIP, 0, TABLE_GAPS_NONE, 109},
    {TABLE_CALL_SERIES, 1, 1, 20011, TABLE_IN_ROWS, TABLE_OUT_BATCH, QUORVIL_MISSING_SKIP, 0, TABLE_GAPS_MIXED, 110},
    {TABLE_CALL_SERIES_IN_PLACE, 1, 1, 5003, TABLE_IN_ROWS, TABLE_OUT_BATCH, QUORVIL_MISSING_SKIP, 0, TABLE_GAPS_HOLIDAYS, 111},
};

enum {
    POLICIES = 3,
    /* QuorvilTable: every policy with every input layout, output layout and pattern of gaps,
     * four times (another shape, count and blank each time). */
    TABLE_VARIANTS = 4,
    /* A full product of policy, layouts, gaps and variants, which table_case_at takes apart again
       by division. The order of the factors there must stay a permutation of these, or some
       combinations would never be run. */
    TABLE_CASES = POLICIES * TABLE_IN_LAYOUTS * TABLE_OUT_LAYOUTS * TABLE_GAPS_KINDS * TABLE_VARIANTS,
    /* QuorvilSeries, and in place: every policy with every count and every series kind. */
    SERIES_CASES = 2 * POLICIES * (int)ARRAY_SIZE(case_counts) * KINDS
};

/* Valid indices for table_case_at run from 0 to one less than this. The blocks follow in the order
   of the sum: table cases, series cases, long cases. A larger index would read past long_cases. */
size_t table_case_count(void)
{
    return (size_t)TABLE_CASES + (size_t)SERIES_CASES + ARRAY_SIZE(long_cases);
}

void table_case_at(size_t index, table_case *c)
{
    memset(c, 0, sizeof *c);
    if (index < (size_t)TABLE_CASES) {
        /* The index is read as a number with mixed digits: variant first, then gaps, output, input
           and, as what remains, the policy. The remainder is below POLICIES because the index is
           below the product of all the factors. */
        const size_t variant = index % TABLE_VARIANTS;
        size_t rest = index / TABLE_VARIANTS;
        /* The multipliers spread the variants over different shapes and counts. Indices 0 to 3 get
           shapes 0, 6, 12 and 4 and counts 0, 16, 4 and 100, so one combination of layouts and
           gaps meets empty, short and longer series. */
        const size_t shape = (index * 5u + variant) % ARRAY_SIZE(case_shapes);
        c->call = TABLE_CALL_TABLE;
        c->gaps = (int)(rest % TABLE_GAPS_KINDS);
        rest /= TABLE_GAPS_KINDS;
        c->output = (int)(rest % TABLE_OUT_LAYOUTS);
        rest /= TABLE_OUT_LAYOUTS;
        c->input = (int)(rest % TABLE_IN_LAYOUTS);
        rest /= TABLE_IN_LAYOUTS;
        c->missing = (int32_t)rest;
        c->series_count = case_shapes[shape][0];
        c->pair_count = case_shapes[shape][1];
        c->count = case_counts[(index * 7u + variant * 3u) % ARRAY_SIZE(case_counts)];
        c->blank = case_blanks[(index / 3u) % ARRAY_SIZE(case_blanks)];
        c->seed = (unsigned)index + 1u;
        return;
    }
    index -= (size_t)TABLE_CASES;
    if (index < (size_t)SERIES_CASES) {
        /* Same scheme with other digits: kind, count, policy, and last the call, which is 0 or 1
           because the index is below twice the rest. */
        size_t rest = index;
        /* One series per case: its kind is chosen through the seed (series_kind of series 0). */
        const unsigned kind = (unsigned)(rest % KINDS);
        rest /= KINDS;
        c->count = case_counts[rest % ARRAY_SIZE(case_counts)];
        rest /= ARRAY_SIZE(case_counts);
        c->missing = (int32_t)(rest % POLICIES);
        rest /= POLICIES;
        c->call = rest == 0 ? TABLE_CALL_SERIES : TABLE_CALL_SERIES_IN_PLACE;
        c->series_count = 1;
        c->pair_count = 1;
        c->input = TABLE_IN_ROWS;
        c->output = TABLE_OUT_BATCH;
        c->gaps = TABLE_GAPS_MIXED;
        /* The multiple of KINDS vanishes in the remainder that series_kind takes for series 0, so
           the kind comes out as chosen, while index + 1 keeps the seeds distinct. For index 14 the
           kind is 2, the seed is 2 + 12 * 15 = 182, and 182 % 12 is 2 again. */
        c->seed = kind + KINDS * (unsigned)(index + 1u);
        return;
    }
    index -= (size_t)SERIES_CASES;
    *c = long_cases[index];
}

void table_case_describe(const table_case *c, char *text, size_t text_size)
{
    /* The five lists are indexed directly by the values of the case, with no range check, so each
       must follow the order of its enum and grow with it. The text is cut to fit text_size. */
    static const char *calls[] = {"QuorvilTable", "QuorvilSeries", "QuorvilSeries in place"};
    static const char *inputs[] = {"rows", "rows with gaps", "time-major", "strided", "reversed", "broadcast",
                                   "time-major, series 2 apart"};
    static const char *outputs[] = {"batch rows", "pair-major rows", "time-major", "pairs inner", "strided", "reversed"};
    static const char *gaps[] = {"no gaps", "mixed gaps", "holidays", "few late", "non-finite", "edges"};
    static const char *policies[] = {"propagate", "skip", "reject"};
    snprintf(text, text_size, "%s %ld series x %ld pairs x %ld bars, %s in, %s out, %s, %s, blank %ld, seed %u",
             calls[c->call], (long)c->series_count, (long)c->pair_count, (long)c->count,
             inputs[c->input], outputs[c->output], gaps[c->gaps], policies[c->missing],
             (long)c->blank, c->seed);
}

/* Returns 0 when the case matched, 1 for a failed check and 2 when memory ran out; message is
   empty on success and otherwise describes the first failure. dropped may be NULL. The case is
   judged in stages: floating-point state, return code, input untouched, outputs, then the floats
   around them. */
int table_check_case(const table_functions *functions, const table_case *c,
                     const hostile_fpu_state *hostile, uint32_t *dropped, char *message,
                     size_t message_size)
{
    const int32_t n = c->series_count;
    const int32_t p = c->pair_count;
    const int32_t count = c->count;
    const int32_t length = count > 0 ? count : 0;
    const int in_place = c->call == TABLE_CALL_SERIES_IN_PLACE;
    int64_t in_extent[2], in_stride[2], out_extent[3], out_stride[3];
    int64_t in_low, in_high, out_low, out_high;
    size_t in_size, out_size;
    float *input = NULL, *original = NULL, *output = NULL, *x = NULL, *work = NULL;
    uint32_t *want = NULL;
    unsigned char *exact = NULL, *written = NULL;
    int32_t *smooth = NULL, *high_pass = NULL;
    const float *series_base;
    float *result_base;
    call_args a;
    int any_missing = 0, failed = 0, code = 0, expected_code;
    int32_t k, j, i;
    size_t e;

    message[0] = '\0';
    input_strides(c, &in_stride[0], &in_stride[1]);
    output_strides(c, &out_stride[0], &out_stride[1], &out_stride[2]);
    /* Extents of at least 1 give even an empty case a real buffer and a valid base pointer, while
       the counts passed to the call stay as the case has them. */
    in_extent[0] = length > 0 ? length : 1;
    in_extent[1] = n > 0 ? n : 1;
    out_extent[0] = in_extent[0];
    out_extent[1] = in_extent[1];
    out_extent[2] = p > 0 ? p : 1;
    offset_range(in_extent, in_stride, 2, &in_low, &in_high);
    offset_range(out_extent, out_stride, 3, &out_low, &out_high);
    /* The input exactly (so that AddressSanitizer sees any read beyond it), the output with
     * guards; in place, the one buffer with guards. */
    in_size = (size_t)(in_high - in_low + 1) + (in_place ? 2 * TABLE_GUARD : 0);
    out_size = (size_t)(out_high - out_low + 1) + 2 * TABLE_GUARD;

    input = (float *)malloc(in_size * sizeof(float));
    original = (float *)malloc(in_size * sizeof(float));
    /* In place, output is the same block as input. Hence the separate copy in original, and the
       single free at the end. */
    output = in_place ? input : (float *)malloc(out_size * sizeof(float));
    x = (float *)malloc(((size_t)length + 1) * sizeof(float));
    work = (float *)malloc((2 * (size_t)length + 1) * sizeof(float));
    want = (uint32_t *)malloc(((size_t)length + 1) * sizeof(uint32_t));
    exact = (unsigned char *)malloc((size_t)length + 1);
    /* One flag per float of the output buffer, set when that position has been compared. Whatever
       remains 0 must still hold the sentinel. */
    written = (unsigned char *)calloc(out_size, 1);
    smooth = (int32_t *)malloc(((size_t)p + 1) * sizeof(int32_t));
    high_pass = (int32_t *)malloc(((size_t)p + 1) * sizeof(int32_t));
    if (input == NULL || original == NULL || output == NULL || x == NULL || work == NULL ||
        want == NULL || exact == NULL || written == NULL || smooth == NULL || high_pass == NULL) {
        snprintf(message, message_size, "out of memory");
        failed = 2;
        goto done;
    }

    /* Everything that is not a bar: finite values that no series holds, so that reading one
     * shows. Then every series, through the test's own index arithmetic. */
    for (e = 0; e < in_size; ++e) input[e] = 12345.0f + (float)(e % 61u);
    /* Subtracting in_low, which is 0 or negative, moves the base up so that the lowest bar lands
       on the first usable float. For offsets from -398 to 0 the base is element 398 of a buffer of
       399. */
    series_base = input + (in_place ? TABLE_GUARD : 0) - in_low;
    for (k = 0; k < n; ++k) {
        fill_series(c, k, x);
        for (i = 0; i < length; ++i) {
            ((float *)series_base)[i * in_stride[0] + k * in_stride[1]] = x[i];
        }
    }
    if (in_place) {
        /* In place the guards surround the bars in the one buffer; they are written after the
           fill, which had put ordinary numbers there. */
        for (e = 0; e < TABLE_GUARD; ++e) {
            input[e] = quorvil_float_from_bits(TABLE_SENTINEL);
            input[in_size - 1 - e] = quorvil_float_from_bits(TABLE_SENTINEL);
        }
    } else {
        for (e = 0; e < out_size; ++e) output[e] = quorvil_float_from_bits(TABLE_SENTINEL);
    }
    /* Taken once the buffer is complete and before the call. It serves both to show a changed
       input and as the source of the expected outputs, since an in-place call overwrites the
       series. */
    memcpy(original, input, in_size * sizeof(float));
    result_base = in_place ? (float *)series_base : output + TABLE_GUARD - out_low;
    for (j = 0; j < p; ++j) pair_periods(c, j, &smooth[j], &high_pass[j]);
    /* Asks the buffer rather than the generator, because in the broadcast layout only the last
       series survives there and the call sees nothing else. */
    for (k = 0; k < n; ++k) {
        for (i = 0; i < length; ++i) any_missing |= is_missing(series_base[i * in_stride[0] + k * in_stride[1]]);
    }

    memset(&a, 0, sizeof a);
    a.call = c->call;
    a.series = series_base;
    a.element_stride = in_stride[0];
    a.series_stride = in_stride[1];
    a.series_count = n;
    a.count = count;
    a.smooth = smooth;
    a.high_pass = high_pass;
    a.pair_count = p;
    a.result = result_base;
    a.result_element_stride = out_stride[0];
    a.result_series_stride = out_stride[1];
    a.result_pair_stride = out_stride[2];
    a.missing = c->missing;
    a.blank = c->blank;
    /* A series call has a single pair, so it takes the first one by value. */
    a.smooth_period = smooth[0];
    a.high_pass_period = high_pass[0];
    if (call_checked(functions, &a, hostile, dropped, &code, message, message_size) != 0) {
        failed = 1; /* the message says how the floating-point state changed */
        goto done;
    }
    /* A refusal is due only when there is something to compute: with no bars, no series or no
       pairs, REJECT has nothing to look at and the call returns QUORVIL_OK. */
    expected_code = c->missing == QUORVIL_MISSING_REJECT && any_missing && length > 0 && n > 0 && p > 0
                        ? QUORVIL_ERROR_MISSING_VALUE
                        : QUORVIL_OK;
    if (code != expected_code) {
        snprintf(message, message_size, "returned %d, not %d", code, expected_code);
        failed = 1;
        goto done;
    }
    if (!in_place && memcmp(input, original, in_size * sizeof(float)) != 0) {
        snprintf(message, message_size, "the input was changed");
        failed = 1;
        goto done;
    }
    /* A refused call must leave both buffers as they were. In place the comparison with original
       covers bars and guards together; otherwise each float of the output has to hold the sentinel
       still. */
    if (code != QUORVIL_OK) {
        if (memcmp(input, original, in_size * sizeof(float)) != 0) {
            snprintf(message, message_size, "returned %d but changed the input", code);
            failed = 1;
            goto done;
        }
        for (e = 0; e < out_size && !in_place; ++e) {
            if (quorvil_float_bits(output[e]) != TABLE_SENTINEL) {
                snprintf(message, message_size, "returned %d but wrote buffer element %lu", code,
                         (unsigned long)e);
                failed = 1;
                goto done;
            }
        }
        goto done;
    }

    /* Every output position against the reference over the series as they were. */
    for (k = 0; k < n && !failed; ++k) {
        /* The same offset into the snapshot as series_base has into the input, so the strides
           apply unchanged. */
        const float *before = original + (series_base - input);
        for (i = 0; i < length; ++i) x[i] = before[i * in_stride[0] + k * in_stride[1]];
        for (j = 0; j < p && !failed; ++j) {
            /* Series calls have no blank argument, so their expectation is built with 0 whatever
               the case holds. */
            expect_series(functions->quorvil, x, length, smooth[j], high_pass[j], c->missing,
                          c->call == TABLE_CALL_TABLE ? c->blank : 0, want, exact, work);
            for (i = 0; i < length; ++i) {
                const int64_t position = i * out_stride[0] + k * out_stride[1] + j * out_stride[2];
                const float *at = result_base + position;
                const uint32_t got = quorvil_float_bits(*at);
                written[at - output] = 1;
                if (!bits_as_expected(want[i], exact[i], got)) {
                    snprintf(message, message_size,
                             "series %ld (kind %d), pair %ld (periods %ld/%ld), bar %ld: 0x%08lx "
                             "(%g), expected 0x%08lx (%g)%s",
                             (long)k, series_kind(c, k), (long)j, (long)smooth[j],
                             (long)high_pass[j], (long)i, (unsigned long)got, (double)*at,
                             (unsigned long)want[i], (double)quorvil_float_from_bits(want[i]),
                             exact[i] ? " exactly" : "");
                    /* The break leaves only the loop over bars; the tests on failed end the outer
                       loops and skip the sentinel scan, whose written flags would be incomplete. */
                    failed = 1;
                    break;
                }
            }
        }
    }
    /* Everything else keeps its sentinel (in place: the guards). */
    for (e = 0; e < (in_place ? in_size : out_size) && !failed; ++e) {
        /* In place, the bars themselves are outputs and were compared above, so only the guards at
           both ends are left to test. */
        const int guard = in_place && (e < TABLE_GUARD || e >= in_size - TABLE_GUARD);
        if ((in_place ? guard : !written[e]) && quorvil_float_bits(output[e]) != TABLE_SENTINEL) {
            snprintf(message, message_size, "buffer element %lu, no output position, was written",
                     (unsigned long)e);
            failed = 1;
        }
    }

done:
    /* Reached from each exit, including a failed allocation, where some pointers are still NULL;
       free accepts those. */
    free(input);
    free(original);
    if (!in_place) free(output);
    free(x);
    free(work);
    free(want);
    free(exact);
    free(written);
    free(smooth);
    free(high_pass);
    return failed;
}

/* ------------------------------------------------------------------------------------------ */
/* Bad arguments, and arguments that only look bad                                             */

/* Every case works in one pool: three series of 20 bars as rows 24 apart from the start, the
 * outputs in QuorvilBatch's layout for two pairs (rows 22 apart) from element 100, the
 * high-pass periods at 300 and the smoothing periods at the end. */
enum {
    /* In floats: series at 0-19, 24-43 and 48-67; six output rows from 100 to 100 + 5 * 22 + 19 =
       229; two high-pass periods at 300 and 301; two smoothing periods at 510 and 511. The setups
       compute their overlaps from these places, so moving one block means checking them again. */
    POOL = 512,
    BASE_COUNT = 20,
    BASE_STRIDE = 24,
    BASE_RESULT = 100,
    BASE_ROW = 22,
    HIGH_PASS_AT = 300,
    SMOOTH_AT = POOL - 2
};

/* The position in the list matters: set_up turns each value from SERIES_POLICY_UNKNOWN on into a
   QuorvilSeries call, so a new table setup belongs before it. */
typedef enum setup {
    SERIES_COUNT_NEGATIVE,
    PAIR_COUNT_NEGATIVE,
    NEGATIVE_BEFORE_INVALID,
    POLICY_UNKNOWN,
    POLICY_NEGATIVE,
    BLANK_NEGATIVE,
    INVALID_BEFORE_EMPTY,
    INVALID_BEFORE_NULL,
    SERIES_NULL,
    SMOOTH_NULL,
    HIGH_PASS_NULL,
    RESULT_NULL,
    NULL_BEFORE_STRIDE,
    ELEMENT_STRIDE_ZERO,
    SERIES_STRIDE_ZERO,
    PAIR_STRIDE_ZERO,
    STRIDES_EQUAL,
    PAIR_STRIDE_SHORT,
    POSITIONS_INTERLEAVED,
    STRIDE_BEFORE_RANGE,
    RESULT_SPAN_TOO_LARGE,
    RESULT_SPAN_BELOW_ZERO,
    SERIES_SPAN_TOO_LARGE,
    SERIES_SPAN_WRAPS,
    SERIES_STRIDE_MINIMUM,
    PERIODS_WRAP,
    RANGE_BEFORE_OVERLAP,
    RESULT_IS_SERIES,
    RESULT_OVER_LAST_ELEMENT,
    RESULT_UNDER_FIRST_ELEMENT,
    RESULT_IN_GAPS,
    RESULT_OVER_SMOOTH,
    RESULT_OVER_HIGH_PASS,
    OVERLAP_BEFORE_MISSING,
    REJECT_LAST,
    REJECT_UNREAD_FIRST,
    REJECT_SIGNALLING,
    VALID_COUNT_0,
    VALID_COUNT_NEGATIVE,
    VALID_SERIES_COUNT_0,
    VALID_PAIR_COUNT_0,
    VALID_STRIDES_IGNORED,
    VALID_NEGATIVE_STRIDES,
    VALID_ZERO_INPUT_STRIDES,
    VALID_RESULT_AFTER_SERIES,
    VALID_RESULT_BEFORE_SERIES,
    VALID_COUNT_1,
    VALID_REJECT_CLEAN,
    VALID_BLANK_HUGE,
    VALID_SKIP_ALL_MISSING,
    SERIES_POLICY_UNKNOWN,
    SERIES_INVALID_BEFORE_EMPTY,
    SERIES_NULL_INPUT,
    SERIES_NULL_RESULT,
    SERIES_SPAN_WRAPS_ONE,
    SERIES_OVERLAP_BY_ONE,
    SERIES_OVERLAP_BELOW,
    SERIES_REJECT,
    SERIES_VALID_COUNT_0,
    SERIES_VALID_COUNT_NEGATIVE,
    SERIES_VALID_IN_PLACE,
    SERIES_VALID_IN_PLACE_SKIP,
    SERIES_VALID_ADJACENT
} setup;

/* Setups with BEFORE in their name hold two faults and expect the code of the first, which fixes
   the order of the checks: negative counts, invalid policy or blank, nothing to compute, NULL,
   strides, address range, overlap, missing values. */
static const struct {
    const char *name;
    setup setup;
    int code;
} error_cases[] = {
    {"series_count_negative", SERIES_COUNT_NEGATIVE, QUORVIL_ERROR_NEGATIVE_COUNT},
    {"pair_count_negative", PAIR_COUNT_NEGATIVE, QUORVIL_ERROR_NEGATIVE_COUNT},
    {"negative_count_before_invalid_policy", NEGATIVE_BEFORE_INVALID, QUORVIL_ERROR_NEGATIVE_COUNT},
    {"policy_unknown", POLICY_UNKNOWN, QUORVIL_ERROR_INVALID_ARGUMENT},
    {"policy_negative", POLICY_NEGATIVE, QUORVIL_ERROR_INVALID_ARGUMENT},
    {"blank_negative", BLANK_NEGATIVE, QUORVIL_ERROR_INVALID_ARGUMENT},
    {"invalid_policy_before_nothing_to_compute", INVALID_BEFORE_EMPTY, QUORVIL_ERROR_INVALID_ARGUMENT},
    {"invalid_blank_before_null", INVALID_BEFORE_NULL, QUORVIL_ERROR_INVALID_ARGUMENT},
    {"series_null", SERIES_NULL, QUORVIL_ERROR_NULL_POINTER},
    {"smooth_periods_null", SMOOTH_NULL, QUORVIL_ERROR_NULL_POINTER},
    {"high_pass_periods_null", HIGH_PASS_NULL, QUORVIL_ERROR_NULL_POINTER},
    {"result_null", RESULT_NULL, QUORVIL_ERROR_NULL_POINTER},
    {"null_before_stride", NULL_BEFORE_STRIDE, QUORVIL_ERROR_NULL_POINTER},
    {"result_element_stride_zero", ELEMENT_STRIDE_ZERO, QUORVIL_ERROR_SHORT_STRIDE},
    {"result_series_stride_zero", SERIES_STRIDE_ZERO, QUORVIL_ERROR_SHORT_STRIDE},
    {"result_pair_stride_zero", PAIR_STRIDE_ZERO, QUORVIL_ERROR_SHORT_STRIDE},
    {"result_strides_equal", STRIDES_EQUAL, QUORVIL_ERROR_SHORT_STRIDE},
    {"result_pair_stride_shorter_than_a_row", PAIR_STRIDE_SHORT, QUORVIL_ERROR_SHORT_STRIDE},
    {"result_positions_interleaved", POSITIONS_INTERLEAVED, QUORVIL_ERROR_SHORT_STRIDE},
    {"stride_before_range", STRIDE_BEFORE_RANGE, QUORVIL_ERROR_SHORT_STRIDE},
    {"result_span_too_large", RESULT_SPAN_TOO_LARGE, QUORVIL_ERROR_COUNT_RANGE},
    {"result_span_below_address_zero", RESULT_SPAN_BELOW_ZERO, QUORVIL_ERROR_COUNT_RANGE},
    {"series_span_too_large", SERIES_SPAN_TOO_LARGE, QUORVIL_ERROR_COUNT_RANGE},
    {"series_span_wraps_address_space", SERIES_SPAN_WRAPS, QUORVIL_ERROR_COUNT_RANGE},
    {"series_stride_int64_min", SERIES_STRIDE_MINIMUM, QUORVIL_ERROR_COUNT_RANGE},
    {"period_array_wraps_address_space", PERIODS_WRAP, QUORVIL_ERROR_COUNT_RANGE},
    {"range_before_overlap", RANGE_BEFORE_OVERLAP, QUORVIL_ERROR_COUNT_RANGE},
    {"result_is_series", RESULT_IS_SERIES, QUORVIL_ERROR_OVERLAP},
    {"result_over_last_series_element", RESULT_OVER_LAST_ELEMENT, QUORVIL_ERROR_OVERLAP},
    {"result_under_first_series_element", RESULT_UNDER_FIRST_ELEMENT, QUORVIL_ERROR_OVERLAP},
    {"result_in_gaps_between_series", RESULT_IN_GAPS, QUORVIL_ERROR_OVERLAP},
    {"result_over_smooth_periods", RESULT_OVER_SMOOTH, QUORVIL_ERROR_OVERLAP},
    {"result_over_high_pass_periods", RESULT_OVER_HIGH_PASS, QUORVIL_ERROR_OVERLAP},
    {"overlap_before_missing_value", OVERLAP_BEFORE_MISSING, QUORVIL_ERROR_OVERLAP},
    {"reject_nan_at_last_bar", REJECT_LAST, QUORVIL_ERROR_MISSING_VALUE},
    {"reject_infinity_at_unread_first_bar", REJECT_UNREAD_FIRST, QUORVIL_ERROR_MISSING_VALUE},
    {"reject_signalling_nan", REJECT_SIGNALLING, QUORVIL_ERROR_MISSING_VALUE},
    {"valid_count_0_with_nulls", VALID_COUNT_0, QUORVIL_OK},
    {"valid_count_negative_with_nulls", VALID_COUNT_NEGATIVE, QUORVIL_OK},
    {"valid_series_count_0_with_nulls", VALID_SERIES_COUNT_0, QUORVIL_OK},
    {"valid_pair_count_0_with_nulls", VALID_PAIR_COUNT_0, QUORVIL_OK},
    {"valid_strides_of_single_positions_ignored", VALID_STRIDES_IGNORED, QUORVIL_OK},
    {"valid_negative_strides", VALID_NEGATIVE_STRIDES, QUORVIL_OK},
    {"valid_zero_input_strides", VALID_ZERO_INPUT_STRIDES, QUORVIL_OK},
    {"valid_result_right_after_series", VALID_RESULT_AFTER_SERIES, QUORVIL_OK},
    {"valid_result_right_before_series", VALID_RESULT_BEFORE_SERIES, QUORVIL_OK},
    {"valid_count_1_only_nan", VALID_COUNT_1, QUORVIL_OK},
    {"valid_reject_without_missing_bar", VALID_REJECT_CLEAN, QUORVIL_OK},
    {"valid_blank_beyond_count", VALID_BLANK_HUGE, QUORVIL_OK},
    {"valid_skip_every_bar_missing", VALID_SKIP_ALL_MISSING, QUORVIL_OK},
    {"series_policy_unknown", SERIES_POLICY_UNKNOWN, QUORVIL_ERROR_INVALID_ARGUMENT},
    {"series_invalid_policy_before_nothing_to_compute", SERIES_INVALID_BEFORE_EMPTY, QUORVIL_ERROR_INVALID_ARGUMENT},
    {"series_series_null", SERIES_NULL_INPUT, QUORVIL_ERROR_NULL_POINTER},
    {"series_result_null", SERIES_NULL_RESULT, QUORVIL_ERROR_NULL_POINTER},
    {"series_span_wraps_address_space", SERIES_SPAN_WRAPS_ONE, QUORVIL_ERROR_COUNT_RANGE},
    {"series_result_one_element_after_series", SERIES_OVERLAP_BY_ONE, QUORVIL_ERROR_OVERLAP},
    {"series_result_ends_inside_series", SERIES_OVERLAP_BELOW, QUORVIL_ERROR_OVERLAP},
    {"series_reject_missing_value", SERIES_REJECT, QUORVIL_ERROR_MISSING_VALUE},
    {"series_valid_count_0_with_nulls", SERIES_VALID_COUNT_0, QUORVIL_OK},
    {"series_valid_count_negative_with_nulls", SERIES_VALID_COUNT_NEGATIVE, QUORVIL_OK},
    {"series_valid_in_place", SERIES_VALID_IN_PLACE, QUORVIL_OK},
    {"series_valid_in_place_skipping_gaps", SERIES_VALID_IN_PLACE_SKIP, QUORVIL_OK},
    {"series_valid_result_right_after_series", SERIES_VALID_ADJACENT, QUORVIL_OK},
};

/* Indices for table_check_error_case run from 0 to one less than this; that function does not
   check its index. */
size_t table_error_case_count(void) { return ARRAY_SIZE(error_cases); }

/* An address that is never dereferenced: `back` bytes below the top of the address space. */
static const void *near_top(uintptr_t back) { return (const void *)(~(uintptr_t)0 - back); }

/* Fills in a valid call first and then changes what the setup is about, so that a wrong code can
   be traced to that change. It may also write missing values into the pool, and therefore has to
   run before the caller takes its snapshot. */
static void set_up(setup s, float *pool, call_args *a)
{
    const int32_t *smooth = (const int32_t *)(void *)(pool + SMOOTH_AT);
    const int32_t *high_pass = (const int32_t *)(void *)(pool + HIGH_PASS_AT);
    memset(a, 0, sizeof *a);
    a->call = TABLE_CALL_TABLE;
    a->series = pool;
    a->element_stride = 1;
    a->series_stride = BASE_STRIDE;
    a->series_count = 3;
    a->count = BASE_COUNT;
    a->smooth = smooth;
    a->high_pass = high_pass;
    a->pair_count = 2;
    a->result = pool + BASE_RESULT;
    a->result_element_stride = 1;
    /* The batch layout: the two pairs of a series are 22 apart, and the next series follows after
       both, 44 further on. */
    a->result_pair_stride = BASE_ROW;
    a->result_series_stride = 2 * BASE_ROW;
    a->missing = QUORVIL_MISSING_PROPAGATE;
    a->blank = 0;
    a->smooth_period = 10;
    a->high_pass_period = 40;
    if (s >= SERIES_POLICY_UNKNOWN) {
        a->call = TABLE_CALL_SERIES;
        a->result = pool + BASE_RESULT;
    }
    switch (s) {
        case SERIES_COUNT_NEGATIVE: a->series_count = -1; break;
        case PAIR_COUNT_NEGATIVE: a->pair_count = INT32_MIN; break;
        case NEGATIVE_BEFORE_INVALID: a->series_count = -2; a->missing = 9; break;
        case POLICY_UNKNOWN: a->missing = 3; break;
        case POLICY_NEGATIVE: a->missing = -1; break;
        case BLANK_NEGATIVE: a->blank = -1; break;
        case INVALID_BEFORE_EMPTY: a->count = 0; a->missing = INT32_MAX; a->series = NULL; break;
        case INVALID_BEFORE_NULL: a->series = NULL; a->blank = INT32_MIN; break;
        case SERIES_NULL: a->series = NULL; break;
        case SMOOTH_NULL: a->smooth = NULL; break;
        case HIGH_PASS_NULL: a->high_pass = NULL; break;
        case RESULT_NULL: a->result = NULL; break;
        case NULL_BEFORE_STRIDE: a->result = NULL; a->result_element_stride = 0; break;
        case ELEMENT_STRIDE_ZERO: a->result_element_stride = 0; break;
        case SERIES_STRIDE_ZERO: a->result_series_stride = 0; break;
        case PAIR_STRIDE_ZERO: a->result_pair_stride = 0; break;
        /* Bars and series step by the same 6, so bar 1 of series 0 and bar 0 of series 1 would
           share a float. */
        case STRIDES_EQUAL:
            a->result_element_stride = 6; a->result_series_stride = 6; a->result_pair_stride = 1;
            break;
        /* With pairs 19 apart, the last of a row's 20 bars would fall on the first bar of the next
           pair. */
        case PAIR_STRIDE_SHORT: a->result_pair_stride = BASE_COUNT - 1; break;
        case POSITIONS_INTERLEAVED:
            /* Bars 2 apart and series 3 apart over 3 bars and 2 series: 0, 2, 4 and 3, 5, 7 are
             * distinct, but the documented rule does not show it. */
            a->count = 3; a->series_count = 2; a->pair_count = 1;
            a->result_element_stride = 2; a->result_series_stride = 3;
            break;
        case STRIDE_BEFORE_RANGE: a->result_element_stride = 0; a->series_stride = INT64_MAX; break;
        case RESULT_SPAN_TOO_LARGE: a->result_series_stride = INT64_MAX / 2; break;
        /* The last bar lies 19 * 1000 floats, or 76000 bytes, below address 64. The pointer is not
           real, so the call has to refuse it by arithmetic alone. */
        case RESULT_SPAN_BELOW_ZERO:
            a->result = (float *)(uintptr_t)64; a->result_element_stride = -1000; break;
        case SERIES_SPAN_TOO_LARGE: a->series_stride = INT64_MAX / 4; break;
        /* From that address 64 bytes remain, enough for 16 floats, while the first series alone
           needs 20. */
        case SERIES_SPAN_WRAPS: a->series = (const float *)near_top(63); break;
        case SERIES_STRIDE_MINIMUM: a->series_stride = INT64_MIN; break;
        /* Five bytes remain, and two periods take eight. */
        case PERIODS_WRAP: a->high_pass = (const int32_t *)near_top(4); break;
        case RANGE_BEFORE_OVERLAP: a->result = pool; a->result_series_stride = INT64_MAX / 2; break;
        case RESULT_IS_SERIES:
            /* The strides are widened to 24 and 72 so that the outputs are distinct among
               themselves. Otherwise a stride error could come first and hide the overlap this
               setup is for. */
            a->result = pool; a->result_series_stride = BASE_STRIDE; a->result_pair_stride = 3 * BASE_STRIDE;
            break;
        case RESULT_OVER_LAST_ELEMENT: a->result = pool + 2 * BASE_STRIDE + BASE_COUNT - 1; break;
        case RESULT_UNDER_FIRST_ELEMENT:
            /* The highest output position is the first series' first bar. */
            a->result = pool + 1;
            /* The highest output is 1 + 5 * 22 + 19 = 130 floats into the pool, exactly where the
               series now begins. */
            a->series = a->result + 5 * BASE_ROW + BASE_COUNT - 1;
            break;
        case RESULT_IN_GAPS:
            /* Series rows 40 apart, each output row in a gap: the spans overlap, no position does. */
            a->series_stride = 2 * BASE_COUNT; a->series_count = 2; a->pair_count = 1;
            a->result = pool + BASE_COUNT; a->result_series_stride = 2 * BASE_COUNT;
            break;
        case RESULT_OVER_SMOOTH:
            /* The highest output position is the first smoothing period. */
            a->result = pool + SMOOTH_AT + 1 - 5 * BASE_ROW - BASE_COUNT;
            break;
        case RESULT_OVER_HIGH_PASS:
            /* The lowest output position is the second high-pass period. */
            a->result = pool + HIGH_PASS_AT + 1;
            break;
        case OVERLAP_BEFORE_MISSING:
            a->missing = QUORVIL_MISSING_REJECT; pool[5] = quorvil_float_from_bits(0x7fc00000u);
            a->result = pool + 2 * BASE_STRIDE + BASE_COUNT - 1;
            break;
        case REJECT_LAST:
            a->missing = QUORVIL_MISSING_REJECT;
            pool[2 * BASE_STRIDE + BASE_COUNT - 1] = quorvil_float_from_bits(0xffc00000u);
            break;
        case REJECT_UNREAD_FIRST:
            a->missing = QUORVIL_MISSING_REJECT; pool[0] = quorvil_float_from_bits(0x7f800000u);
            break;
        case REJECT_SIGNALLING:
            a->missing = QUORVIL_MISSING_REJECT;
            pool[BASE_STRIDE + 7] = quorvil_float_from_bits(0x7f800001u);
            break;
        case VALID_COUNT_0:
            a->count = 0; a->series = NULL; a->result = NULL; a->smooth = NULL; a->high_pass = NULL;
            break;
        case VALID_COUNT_NEGATIVE: a->count = INT32_MIN; a->series = NULL; a->result = NULL; break;
        case VALID_SERIES_COUNT_0: a->series_count = 0; a->series = NULL; a->smooth = NULL; break;
        case VALID_PAIR_COUNT_0: a->pair_count = 0; a->result = NULL; a->high_pass = NULL; break;
        case VALID_STRIDES_IGNORED:
            /* With one series and one pair, these strides are never multiplied by anything but 0.
               The zero would be a short stride and INT64_MIN a range error if they were looked at. */
            a->series_count = 1; a->pair_count = 1; a->series_stride = INT64_MIN;
            a->result_series_stride = 0; a->result_pair_stride = INT64_MIN;
            break;
        case VALID_NEGATIVE_STRIDES:
            /* The outputs backwards in time, the series taken last first. */
            a->series = pool + 2 * BASE_STRIDE; a->series_stride = -BASE_STRIDE;
            a->result = pool + BASE_RESULT + BASE_COUNT - 1; a->result_element_stride = -1;
            break;
        case VALID_ZERO_INPUT_STRIDES:
            /* One bar read as every bar of every series: a constant series. */
            a->element_stride = 0; a->series_stride = 0; a->missing = QUORVIL_MISSING_SKIP;
            break;
        /* The first output is element 68, one past the last bar at 67, so the spans touch without
           sharing a float. */
        case VALID_RESULT_AFTER_SERIES: a->result = pool + 2 * BASE_STRIDE + BASE_COUNT; break;
        case VALID_RESULT_BEFORE_SERIES:
            a->series = pool + 5 * BASE_ROW + BASE_COUNT; a->result = pool;
            break;
        case VALID_COUNT_1: a->count = 1; break;
        case VALID_REJECT_CLEAN: a->missing = QUORVIL_MISSING_REJECT; break;
        case VALID_BLANK_HUGE: a->blank = INT32_MAX; break;
        case VALID_SKIP_ALL_MISSING: {
            int i;
            a->missing = QUORVIL_MISSING_SKIP; a->series_count = 1;
            for (i = 0; i < BASE_COUNT; ++i) pool[i] = quorvil_float_from_bits(0xff800000u);
            break;
        }
        case SERIES_POLICY_UNKNOWN: a->missing = 3; break;
        case SERIES_INVALID_BEFORE_EMPTY: a->count = -1; a->missing = -1; a->series = NULL; break;
        case SERIES_NULL_INPUT: a->series = NULL; break;
        case SERIES_NULL_RESULT: a->result = NULL; break;
        case SERIES_SPAN_WRAPS_ONE: a->series = (const float *)near_top(63); break;
        /* Only an exact match of result and series counts as in place; a shift by a single float
           is an overlap, since outputs would land on other bars of the input. */
        case SERIES_OVERLAP_BY_ONE: a->result = pool + 1; break;
        /* The series starts at element 119, where the last of the 20 outputs from 100 goes. */
        case SERIES_OVERLAP_BELOW: a->series = pool + BASE_RESULT + BASE_COUNT - 1; break;
        case SERIES_REJECT:
            a->missing = QUORVIL_MISSING_REJECT; pool[BASE_COUNT - 1] = quorvil_float_from_bits(0x7f800000u);
            break;
        case SERIES_VALID_COUNT_0: a->count = 0; a->series = NULL; a->result = NULL; break;
        case SERIES_VALID_COUNT_NEGATIVE: a->count = -5; a->series = NULL; a->result = NULL; break;
        case SERIES_VALID_IN_PLACE: a->result = pool; break;
        case SERIES_VALID_IN_PLACE_SKIP:
            /* One gap lies within the first three bars and one after the warm-up, so outputs move
               against the bars twice while the input is being overwritten. */
            a->result = pool; a->missing = QUORVIL_MISSING_SKIP;
            pool[2] = quorvil_float_from_bits(0x7fc00000u);
            pool[11] = quorvil_float_from_bits(0xff800000u);
            break;
        case SERIES_VALID_ADJACENT: a->result = pool + BASE_COUNT; break;
        default: break;
    }
}

/* Returns 1 with a message on the first mismatch, 0 otherwise; name is set in both cases so that
   the caller can label the result. */
int table_check_error_case(const table_functions *functions, size_t index, char *name,
                           size_t name_size, char *message, size_t message_size)
{
    static const int32_t smooth[2] = {10, 3};
    static const int32_t high_pass[2] = {40, 7};
    /* x and work hold one series of BASE_COUNT bars, so a setup that expects QUORVIL_OK must not
       use a larger count. */
    float pool[POOL], before[POOL], x[BASE_COUNT], work[2 * BASE_COUNT];
    uint32_t expected[POOL], want[BASE_COUNT];
    unsigned char exact[POOL], exact_bar[BASE_COUNT];
    call_args a;
    int code;
    size_t e;
    uint32_t state = (uint32_t)index * 2654435761u + 1u;
    float price = 100.0f;

    message[0] = '\0';
    snprintf(name, name_size, "%s", error_cases[index].name);
    for (e = 0; e < POOL; ++e) {
        price += random_step(&state);
        pool[e] = price;
    }
    /* The order counts: the walk fills the whole pool, the periods overwrite their four places,
       set_up makes its changes, and only then is the pool copied to before. */
    memcpy(pool + SMOOTH_AT, smooth, sizeof smooth);
    memcpy(pool + HIGH_PASS_AT, high_pass, sizeof high_pass);
    set_up(error_cases[index].setup, pool, &a);
    memcpy(before, pool, sizeof pool);
    /* The starting expectation is that nothing changes, bit for bit. For a refused call, or a
       valid one with nothing to compute, it stays so. */
    for (e = 0; e < POOL; ++e) {
        expected[e] = quorvil_float_bits(pool[e]);
        exact[e] = 1;
    }
    code = make_call(functions, &a);
    if (code != error_cases[index].code) {
        snprintf(message, message_size, "returned %d, not %d", code, error_cases[index].code);
        return 1;
    }
    /* What must be there now: the pool unchanged, or for a valid call with something to compute,
     * every output as the reference gives it from the series as they were before. */
    if (code == QUORVIL_OK && a.count > 0 && (a.call != TABLE_CALL_TABLE || (a.series_count > 0 && a.pair_count > 0))) {
        const int series_call = a.call != TABLE_CALL_TABLE;
        const int32_t series_count = series_call ? 1 : a.series_count;
        const int32_t pair_count = series_call ? 1 : a.pair_count;
        /* Series calls ignore the strides that set_up left in the arguments, so the positions are
           computed as contiguous here and below. */
        const int64_t result_element = series_call ? 1 : a.result_element_stride;
        int32_t k, j, i;
        for (k = 0; k < series_count; ++k) {
            /* Reads from the copy, as an in-place call has already replaced the bars in the pool.
               The pointer difference is meaningful because setups that reach this point keep
               series inside the pool. */
            const float *series = before + (a.series - pool);
            for (i = 0; i < a.count; ++i) {
                x[i] = series[(series_call ? i : i * a.element_stride + k * a.series_stride)];
            }
            for (j = 0; j < pair_count; ++j) {
                expect_series(functions->quorvil, x, a.count, series_call ? a.smooth_period : smooth[j],
                              series_call ? a.high_pass_period : high_pass[j], a.missing,
                              series_call ? 0 : a.blank, want, exact_bar, work);
                for (i = 0; i < a.count; ++i) {
                    const int64_t at = (a.result - pool) + i * result_element +
                                       (series_call ? 0 : k * a.result_series_stride + j * a.result_pair_stride);
                    /* Only output positions are replaced. Gaps between rows, the periods and,
                       unless in place, the series keep the demand to be unchanged. */
                    expected[at] = want[i];
                    exact[at] = exact_bar[i];
                }
            }
        }
    }
    /* Compares the whole pool, so a write anywhere in it is noticed, not just one near the
       outputs. */
    for (e = 0; e < POOL; ++e) {
        if (!bits_as_expected(expected[e], exact[e], quorvil_float_bits(pool[e]))) {
            snprintf(message, message_size, "%s pool element %lu: 0x%08lx, expected 0x%08lx",
                     code == QUORVIL_OK ? "after the call," : "nothing may be written, but",
                     (unsigned long)e, (unsigned long)quorvil_float_bits(pool[e]),
                     (unsigned long)expected[e]);
            return 1;
        }
    }
    return 0;
}
