/*
 * Tests a batch routine by comparing its output with what a one-row reference function writes for
 * the same inputs. batch_check_layout builds series and period pairs from a layout's seed, keeps a
 * copy of the series, makes the call through call_batch and then recomputes the rows from that
 * copy. batch_check_error_case takes a table entry, lets set_up bend a valid base call inside one
 * pool of floats, and compares the return code and the whole pool. Both stop at the first
 * difference and describe it in message. Inputs follow from the layout or index alone, so a
 * failure repeats.
 */
#include "batch_check.h"

#include <limits.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "bits.h"
#include "xorshift.h"

/* ------------------------------------------------------------------------------------------ */
/* Inputs                                                                                      */

static void random_walk(float *x, int32_t count, uint32_t seed)
{
    /* The product wraps modulo 2^32 and spreads neighbouring seeds apart; the added 1 gives seed 0
       the state 1 instead of 0, which a xorshift generator cannot leave. */
    uint32_t state = seed * 2654435761u + 1u;
    float price = 1000.0f;
    int32_t i;
    for (i = 0; i < count; ++i) {
        price += random_step(&state);
        x[i] = price;
    }
}

/* The kinds of series: 0 an ordinary walk, the others the inputs that make rows special. */
enum {
    /* series_kind relies on this order: the walk stays 0 and SERIES_KINDS stays last, so that its
       remainder reaches kinds 1 to 9 and not the walk. A new kind goes before SERIES_KINDS and
       needs a case in fill_series. */
    SERIES_WALK,
    SERIES_NAN,            /* a NaN inside: NaN from the first step that reads it */
    SERIES_INFINITY,       /* likewise for an infinity */
    SERIES_ZEROS,          /* all zero: 0.0 everywhere */
    SERIES_OVERFLOW,       /* finite values whose float second difference overflows */
    SERIES_SUBNORMAL,      /* values among the float subnormals */
    SERIES_UNREAD_NAN,     /* a NaN in element 0, which is never read */
    SERIES_RAMP,           /* 1, 2, 3, ...: second difference zero */
    SERIES_LATE_START,     /* zeros, then a walk: the hold at the start ends late */
    SERIES_HUGE_WALK,      /* a walk around 1e30: large squares */
    SERIES_KINDS
};

static void fill_series(float *x, int32_t count, int kind, uint32_t seed)
{
    /* Where a special value sits: from index 1 (read from step 3 on) to past the middle. */
    const int32_t at = count > 1 ? 1 + (int32_t)(seed % (uint32_t)count) : 0;
    int32_t i;
    random_walk(x, count, seed);
    switch (kind) {
        case SERIES_NAN:
            /* at runs from 1 to count for a count above 1, so it can lie one past the end: count
               20 and seed 39 give 1 + 19 = 20, and the NaN goes to element 19. */
            if (count > 0) x[at < count ? at : count - 1] = quorvil_float_from_bits(0x7fc00000u);
            break;
        case SERIES_INFINITY:
            if (count > 0) x[at < count ? at : count - 1] = quorvil_float_from_bits(0xff800000u);
            break;
        case SERIES_ZEROS:
            for (i = 0; i < count; ++i) x[i] = 0.0f;
            break;
        case SERIES_OVERFLOW:
            /* The sign alternates with the parity of i, so neighbours differ by 6.0e38, past the
               largest float of about 3.4e38. If at equals count the loop does nothing and the
               series stays a walk. */
            for (i = at; i < count; ++i) x[i] = (i & 1) ? 3.0e38f : -3.0e38f;
            break;
        case SERIES_SUBNORMAL:
            /* The mask keeps the sign and the 23 mantissa bits and clears the exponent, which
               leaves a subnormal or a signed zero. */
            for (i = 0; i < count; ++i) x[i] = quorvil_float_from_bits(next_random(&seed) & 0x807fffffu);
            break;
        case SERIES_UNREAD_NAN:
            if (count > 0) x[0] = quorvil_float_from_bits(0x7fc00000u);
            break;
        case SERIES_RAMP:
            for (i = 0; i < count; ++i) x[i] = (float)(i + 1);
            break;
        case SERIES_LATE_START:
            /* A count above 1 makes at 1 or more, so up to four elements are zero at the least.
               The rest keeps the walk's values: the series jumps from 0 instead of climbing. */
            for (i = 0; i < at + 3 && i < count; ++i) x[i] = 0.0f;
            break;
        case SERIES_HUGE_WALK:
            for (i = 0; i < count; ++i) x[i] *= 1.0e27f;
            break;
        default:
            break;
    }
}

static const int32_t ordinary_pairs[][2] = {
    {10, 40}, {3, 7}, {20, 48}, {5, 100}, {14, 30}, {2, 10}, {7, 9}, {30, 12},
};

/* Periods that make the coefficients special: NaN (0), unstable (negative), the extremes. */
static const int32_t special_pairs[][2] = {
    {0, 40},
    {10, 0},
    {1, 1},
    {2, 2},
    {1, 2},
    {-5, 20},
    {10, -3},
    {-1, -1},
    {INT32_MIN, INT32_MAX},
    {INT32_MAX, INT32_MIN},
    {INT32_MAX, 10},
    {600000000, 40},
};

#define ARRAY_SIZE(a) (sizeof(a) / sizeof((a)[0]))

/* Series kind k of a layout: with specials, every other series is special, so that rows that
 * run side by side mix both. */
static int series_kind(const batch_layout *layout, int32_t k)
{
    if (layout->specials < 1 || (k & 1) == 0) return SERIES_WALK;
    /* Halving k gives successive odd series successive kinds, shifted by the seed: with seed 5,
       series 3 gives (1 + 5) % 9 = 6, so kind 7, SERIES_RAMP. */
    return 1 + (int)(((uint32_t)k / 2u + layout->seed) % (SERIES_KINDS - 1));
}

/* The choice depends on j, the seed and specials alone. Pair 0 is ordinary at any level of
   specials, so a layout with a single pair never gets special periods. */
static void pair_periods(const batch_layout *layout, int32_t j, int32_t *smooth, int32_t *high_pass)
{
    const uint32_t n = (uint32_t)j + layout->seed;
    if (layout->specials >= 2 && (j & 1) == 1) {
        /* Odd j are 2 apart, so halving n steps through the special table one entry at a time:
           with seed 4, j = 1 gives n = 5 and index 2, then j = 3 gives n = 7 and index 3. */
        const size_t index = (n / 2u) % ARRAY_SIZE(special_pairs);
        *smooth = special_pairs[index][0];
        *high_pass = special_pairs[index][1];
    } else {
        const size_t index = n % ARRAY_SIZE(ordinary_pairs);
        *smooth = ordinary_pairs[index][0];
        *high_pass = ordinary_pairs[index][1];
    }
}

/* ------------------------------------------------------------------------------------------ */
/* One layout                                                                                  */

static void fill_sentinel(float *x, size_t n)
{
    const float sentinel = quorvil_float_from_bits(BATCH_SENTINEL);
    size_t i;
    for (i = 0; i < n; ++i) x[i] = sentinel;
}

/* Keeps two results apart: the batch's return code goes to *code, while the function's own value
   is 0 unless the batch call changed the floating-point state, in which case message explains it. */
static int call_batch(const batch_functions *functions, const hostile_fpu_state *hostile,
                      uint32_t *dropped, const float *series, int64_t series_stride,
                      int32_t series_count, int32_t count, const int32_t *smooth,
                      const int32_t *high_pass, int32_t pair_count, float *result,
                      int64_t result_stride, int *code, char *message, size_t message_size)
{
    hostile_fpu_state before, after;
    uint32_t lost;
    if (hostile == NULL) {
        *code = functions->batch(series, series_stride, series_count, count, smooth, high_pass,
                                 pair_count, result, result_stride);
        return 0;
    }
    /* The return value waits in lost until after the reset, so that only the captures and the
       batch call run in the altered state. The second capture must precede the reset, which would
       hide a change. */
    lost = hostile_fpu_apply(hostile);
    /* From here to the reset: no floating-point code of ours, and nothing that sets errno. */
    hostile_fpu_capture(&before);
    *code = functions->batch(series, series_stride, series_count, count, smooth, high_pass,
                             pair_count, result, result_stride);
    hostile_fpu_capture(&after);
    hostile_fpu_reset();
    /* Merged, not assigned: a caller can collect the bits over several calls, and has to set
       *dropped to 0 before the first. */
    if (dropped != NULL) *dropped |= lost;
    return hostile_fpu_compare(&before, &after, message, message_size);
}

/* Copies the 17 fixed shapes, then appends the lane-sized ones that are new, so at most 24 are
   written; added shapes must keep the sum within BATCH_SHAPES_MAX. With 4 lanes only 1x4, 1x9 and
   5x2 are new, which makes 20. */
size_t batch_shapes(int32_t lanes, batch_shape shapes[BATCH_SHAPES_MAX])
{
    static const batch_shape uneven[] = {
        {1, 1}, {2, 1}, {3, 1}, {4, 1}, {5, 1}, {9, 1}, {1, 2}, {1, 3}, {1, 5},
        {1, 7}, {1, 8}, {3, 2}, {2, 3}, {2, 5}, {4, 4}, {5, 3}, {7, 2},
    };
    const int32_t w = lanes;
    const batch_shape sized[] = {{w, 1}, {w + 1, 1}, {2 * w + 1, 1}, {1, w},
                                 {1, 2 * w + 1}, {w + 1, 2}, {2, w + 1}};
    size_t count = 0, i, j;
    for (i = 0; i < ARRAY_SIZE(uneven); ++i) shapes[count++] = uneven[i];
    for (i = 0; i < ARRAY_SIZE(sized); ++i) {
        /* count includes the sized shapes appended so far: with 1 lane the last two are both 2x2,
           and the second is dropped here. */
        for (j = 0; j < count; ++j) {
            if (shapes[j].series_count == sized[i].series_count &&
                shapes[j].pair_count == sized[i].pair_count) {
                break;
            }
        }
        if (j == count) shapes[count++] = sized[i];
    }
    return count;
}

/* The checks run in a fixed order: floating-point state, return code, series, guards, rows. A
   later one runs only when the earlier ones held, so the rows are not compared after a refused
   call. */
int batch_check_layout(const batch_functions *functions, const batch_layout *layout,
                       const hostile_fpu_state *hostile, uint32_t *dropped, char *message,
                       size_t message_size)
{
    const int32_t count = layout->count;
    /* A negative count still goes to the batch as it is, but sizes need a length of 0. The whole
       result then has to keep the sentinel. */
    const int32_t length = count > 0 ? count : 0;
    const int64_t series_stride = (int64_t)length + layout->series_gap;
    const int64_t result_stride = (int64_t)length + layout->result_gap;
    const int64_t rows = (int64_t)layout->series_count * layout->pair_count;
    /* Exactly the series' span, so that a read past the last element of the last series is
     * outside the allocation (AddressSanitizer reports it in the sanitizer builds). */
    const size_t series_size =
        layout->series_count > 0 ? (size_t)((layout->series_count - 1) * series_stride + length) : 0;
    /* Three series, two pairs, length 20 and a gap of 2 make 6 rows of 22: 132 elements, plus 16
       for the guards. The last row has its gap too, so a full stride can be read for each row. */
    const size_t result_size = (size_t)(rows * result_stride) + 2 * BATCH_GUARD;
    /* malloc(0) may return NULL, which would look like running out of memory; hence at least one
       element here and the + 1 in the sizes below. */
    float *series = (float *)malloc((series_size > 0 ? series_size : 1) * sizeof(float));
    float *original = (float *)malloc((series_size > 0 ? series_size : 1) * sizeof(float));
    float *result = (float *)malloc(result_size * sizeof(float));
    float *expected = (float *)malloc(((size_t)length + 1) * sizeof(float));
    int32_t *smooth = (int32_t *)malloc(((size_t)layout->pair_count + 1) * sizeof(int32_t));
    int32_t *high_pass = (int32_t *)malloc(((size_t)layout->pair_count + 1) * sizeof(int32_t));
    int failed = 0;
    int code = 0;
    int32_t k, j;
    size_t i;

    message[0] = '\0';
    if (series == NULL || original == NULL || result == NULL || expected == NULL ||
        smooth == NULL || high_pass == NULL) {
        snprintf(message, message_size, "out of memory");
        failed = 2;
        goto done;
    }
    fill_sentinel(series, series_size);
    for (k = 0; k < layout->series_count; ++k) {
        fill_series(series + k * series_stride, length, series_kind(layout, k),
                    layout->seed * 7919u + (uint32_t)k);
    }
    /* Taken after the filling and before the call, because it serves both to detect writes to the
       series and as the reference's input. */
    memcpy(original, series, series_size * sizeof(float));
    for (j = 0; j < layout->pair_count; ++j) pair_periods(layout, j, &smooth[j], &high_pass[j]);
    fill_sentinel(result, result_size);

    if (call_batch(functions, hostile, dropped, series, series_stride, layout->series_count,
                   count, smooth, high_pass, layout->pair_count, result + BATCH_GUARD,
                   result_stride, &code, message, message_size) != 0) {
        failed = 1; /* the message says how the floating-point state changed */
        goto done;
    }
    if (code != QUORVIL_OK) {
        snprintf(message, message_size, "returned %d, not QUORVIL_OK", code);
        failed = 1;
        goto done;
    }
    /* Bytes are compared, not floats, because a NaN in the series is unequal to itself. The gaps
       between the series are covered too. */
    if (memcmp(series, original, series_size * sizeof(float)) != 0) {
        snprintf(message, message_size, "the series were changed");
        failed = 1;
        goto done;
    }
    for (i = 0; i < BATCH_GUARD && !failed; ++i) {
        /* Each step checks one element from either end: with 148 elements, i = 7 looks at 7 and
           140, the neighbours of the rows at 8 to 139. */
        if (quorvil_float_bits(result[i]) != BATCH_SENTINEL ||
            quorvil_float_bits(result[result_size - 1 - i]) != BATCH_SENTINEL) {
            snprintf(message, message_size, "written outside the rows (guard %lu)", (unsigned long)i);
            failed = 1;
        }
    }
    /* Rows run series by series, pairs within a series: with 2 pairs, series 2 and pair 1 give row
       5. The !failed conditions carry the stop out of the nested loops. */
    for (k = 0; k < layout->series_count && !failed; ++k) {
        for (j = 0; j < layout->pair_count && !failed; ++j) {
            const int64_t row = (int64_t)k * layout->pair_count + j;
            const float *actual = result + BATCH_GUARD + row * result_stride;
            int64_t e;
            /* Elements that Quorvil leaves unwritten keep the sentinel here, so the batch must
               leave the same ones unwritten. */
            fill_sentinel(expected, (size_t)length);
            /* Runs after call_batch has reset the floating-point state, so the reference is not
               computed in the hostile one. */
            functions->quorvil(original + k * series_stride, smooth[j], high_pass[j], count, expected);
            for (e = 0; e < result_stride; ++e) {
                const uint32_t want = e < length ? quorvil_float_bits(expected[e]) : BATCH_SENTINEL;
                const uint32_t got = quorvil_float_bits(actual[e]);
                /* A NaN matches any NaN: which one comes out is the platform's (quorvil.h),
                 * and kernels that run the same operations in another order of operands may
                 * give another. */
                if (e < length ? !golden_bits_match(want, got) : want != got) {
                    snprintf(message, message_size,
                             "row %ld (series %ld of kind %d, periods %ld/%ld), element %ld: "
                             "0x%08lx (%g), Quorvil gives 0x%08lx (%g)%s",
                             (long)row, (long)k, series_kind(layout, k), (long)smooth[j],
                             (long)high_pass[j], (long)e, (unsigned long)got, (double)actual[e],
                             (unsigned long)want, (double)quorvil_float_from_bits(want),
                             e >= length ? " (a gap between rows)" : "");
                    failed = 1;
                    break;
                }
            }
        }
    }

done:
    free(series);
    free(original);
    free(result);
    free(expected);
    free(smooth);
    free(high_pass);
    return failed;
}

/* ------------------------------------------------------------------------------------------ */
/* Bad arguments, and arguments that only look bad                                             */

/* One call's arguments. */
typedef struct batch_args {
    const float *series;
    int64_t series_stride;
    int32_t series_count;
    int32_t count;
    const int32_t *smooth;
    const int32_t *high_pass;
    int32_t pair_count;
    float *result;
    int64_t result_stride;
} batch_args;

/* Every case works in one pool of floats: three series of 20 elements 24 apart from the start,
 * two pairs, and by default the rows (22 apart) after the series. */
enum { POOL = 512, BASE_COUNT = 20, BASE_STRIDE = 24, BASE_RESULT = 96, BASE_RESULT_STRIDE = 22 };

typedef enum setup {
    SERIES_COUNT_NEGATIVE,
    PAIR_COUNT_NEGATIVE,
    NEGATIVE_BEFORE_EMPTY,
    SERIES_NULL,
    SMOOTH_NULL,
    HIGH_PASS_NULL,
    RESULT_NULL,
    NULL_BEFORE_STRIDE,
    SERIES_STRIDE_SHORT,
    SERIES_STRIDE_ZERO,
    SERIES_STRIDE_NEGATIVE,
    RESULT_STRIDE_SHORT,
    RESULT_STRIDE_ZERO,
    RESULT_STRIDE_SHORT_PAIRS_ONLY,
    STRIDE_BEFORE_RANGE,
    ROWS_OVER_INT32,
    SERIES_SPAN_TOO_LARGE,
    RESULT_SPAN_TOO_LARGE,
    SERIES_SPAN_WRAPS,
    RANGE_BEFORE_OVERLAP,
    RESULT_IS_SERIES,
    RESULT_OVER_LAST_ELEMENT,
    RESULT_UNDER_FIRST_ELEMENT,
    RESULT_IN_GAPS,
    RESULT_OVER_SMOOTH_PERIODS,
    RESULT_OVER_HIGH_PASS_PERIODS,
    /* Valid: */
    EMPTY_COUNT_3,
    EMPTY_COUNT_NEGATIVE,
    EMPTY_COUNT_MINIMUM,
    EMPTY_SERIES_COUNT_0,
    EMPTY_PAIR_COUNT_0,
    ONE_ROW_STRIDES_IGNORED,
    ONE_SERIES_STRIDE_IGNORED,
    RESULT_RIGHT_AFTER_SERIES,
    RESULT_RIGHT_BEFORE_SERIES
} setup;

/* A row ties a set_up variant to the code the call must return. Where a variant breaks two rules,
   the code fixes which check comes first: negative counts, then empty calls, NULL pointers,
   strides, ranges and last overlap. */
static const struct {
    const char *name;
    setup setup;
    int code;
} error_cases[] = {
    {"series_count_negative", SERIES_COUNT_NEGATIVE, QUORVIL_ERROR_NEGATIVE_COUNT},
    {"pair_count_negative", PAIR_COUNT_NEGATIVE, QUORVIL_ERROR_NEGATIVE_COUNT},
    {"negative_count_checked_before_empty", NEGATIVE_BEFORE_EMPTY, QUORVIL_ERROR_NEGATIVE_COUNT},
    {"series_null", SERIES_NULL, QUORVIL_ERROR_NULL_POINTER},
    {"smooth_periods_null", SMOOTH_NULL, QUORVIL_ERROR_NULL_POINTER},
    {"high_pass_periods_null", HIGH_PASS_NULL, QUORVIL_ERROR_NULL_POINTER},
    {"result_null", RESULT_NULL, QUORVIL_ERROR_NULL_POINTER},
    {"null_checked_before_stride", NULL_BEFORE_STRIDE, QUORVIL_ERROR_NULL_POINTER},
    {"series_stride_short", SERIES_STRIDE_SHORT, QUORVIL_ERROR_SHORT_STRIDE},
    {"series_stride_zero", SERIES_STRIDE_ZERO, QUORVIL_ERROR_SHORT_STRIDE},
    {"series_stride_negative", SERIES_STRIDE_NEGATIVE, QUORVIL_ERROR_SHORT_STRIDE},
    {"result_stride_short", RESULT_STRIDE_SHORT, QUORVIL_ERROR_SHORT_STRIDE},
    {"result_stride_zero", RESULT_STRIDE_ZERO, QUORVIL_ERROR_SHORT_STRIDE},
    {"result_stride_short_one_series_two_pairs", RESULT_STRIDE_SHORT_PAIRS_ONLY,
     QUORVIL_ERROR_SHORT_STRIDE},
    {"stride_checked_before_range", STRIDE_BEFORE_RANGE, QUORVIL_ERROR_SHORT_STRIDE},
    {"rows_over_int32", ROWS_OVER_INT32, QUORVIL_ERROR_COUNT_RANGE},
    {"series_span_too_large", SERIES_SPAN_TOO_LARGE, QUORVIL_ERROR_COUNT_RANGE},
    {"result_span_too_large", RESULT_SPAN_TOO_LARGE, QUORVIL_ERROR_COUNT_RANGE},
    {"series_span_wraps_address_space", SERIES_SPAN_WRAPS, QUORVIL_ERROR_COUNT_RANGE},
    {"range_checked_before_overlap", RANGE_BEFORE_OVERLAP, QUORVIL_ERROR_COUNT_RANGE},
    {"result_is_series", RESULT_IS_SERIES, QUORVIL_ERROR_OVERLAP},
    {"result_over_last_series_element", RESULT_OVER_LAST_ELEMENT, QUORVIL_ERROR_OVERLAP},
    {"result_under_first_series_element", RESULT_UNDER_FIRST_ELEMENT, QUORVIL_ERROR_OVERLAP},
    {"result_in_gaps_between_series", RESULT_IN_GAPS, QUORVIL_ERROR_OVERLAP},
    {"result_over_smooth_periods", RESULT_OVER_SMOOTH_PERIODS, QUORVIL_ERROR_OVERLAP},
    {"result_over_high_pass_periods", RESULT_OVER_HIGH_PASS_PERIODS, QUORVIL_ERROR_OVERLAP},
    {"valid_count_3_with_nulls", EMPTY_COUNT_3, QUORVIL_OK},
    {"valid_count_negative_with_nulls", EMPTY_COUNT_NEGATIVE, QUORVIL_OK},
    {"valid_count_int32_min_with_nulls", EMPTY_COUNT_MINIMUM, QUORVIL_OK},
    {"valid_series_count_0_with_nulls", EMPTY_SERIES_COUNT_0, QUORVIL_OK},
    {"valid_pair_count_0_with_nulls", EMPTY_PAIR_COUNT_0, QUORVIL_OK},
    {"valid_one_row_strides_ignored", ONE_ROW_STRIDES_IGNORED, QUORVIL_OK},
    {"valid_one_series_stride_ignored", ONE_SERIES_STRIDE_IGNORED, QUORVIL_OK},
    {"valid_result_right_after_series", RESULT_RIGHT_AFTER_SERIES, QUORVIL_OK},
    {"valid_result_right_before_series", RESULT_RIGHT_BEFORE_SERIES, QUORVIL_OK},
};

size_t batch_error_case_count(void) { return ARRAY_SIZE(error_cases); }

/* The periods live in the pool too (two int32 each), so that rows can be put over them: the
 * smoothing periods at its end, the high-pass periods after the default rows. */
enum { SMOOTH_AT = POOL - 2, HIGH_PASS_AT = 240 };

/* Starts from a valid call, so that a case shows only its departure from it. The base series cover
   elements 0 to 67 and the base rows 96 to 225, short of the high-pass periods at 240. */
static void set_up(setup s, float *pool, batch_args *a)
{
    const int32_t *smooth = (const int32_t *)(void *)(pool + SMOOTH_AT);
    const int32_t *high_pass = (const int32_t *)(void *)(pool + HIGH_PASS_AT);
    a->series = pool;
    a->series_stride = BASE_STRIDE;
    a->series_count = 3;
    a->count = BASE_COUNT;
    a->smooth = smooth;
    a->high_pass = high_pass;
    a->pair_count = 2;
    a->result = pool + BASE_RESULT;
    a->result_stride = BASE_RESULT_STRIDE;
    switch (s) {
        case SERIES_COUNT_NEGATIVE: a->series_count = -1; break;
        case PAIR_COUNT_NEGATIVE: a->pair_count = INT32_MIN; break;
        case NEGATIVE_BEFORE_EMPTY: a->series_count = -3; a->count = 2; a->series = NULL; break;
        case SERIES_NULL: a->series = NULL; break;
        case SMOOTH_NULL: a->smooth = NULL; break;
        case HIGH_PASS_NULL: a->high_pass = NULL; break;
        case RESULT_NULL: a->result = NULL; break;
        case NULL_BEFORE_STRIDE: a->result = NULL; a->series_stride = -1; break;
        case SERIES_STRIDE_SHORT: a->series_stride = BASE_COUNT - 1; break;
        case SERIES_STRIDE_ZERO: a->series_stride = 0; break;
        case SERIES_STRIDE_NEGATIVE: a->series_stride = -BASE_STRIDE; break;
        case RESULT_STRIDE_SHORT: a->result_stride = BASE_COUNT - 1; break;
        case RESULT_STRIDE_ZERO: a->result_stride = 0; break;
        /* One series never steps by its stride, so -5 must not matter; two pairs still make two
           rows, which need a result stride of at least 20. */
        case RESULT_STRIDE_SHORT_PAIRS_ONLY:
            a->series_count = 1; a->series_stride = -5; a->result_stride = 3; break;
        case STRIDE_BEFORE_RANGE: a->result_stride = 1; a->series_stride = INT64_MAX; break;
        /* 65536 * 32768 is 2^31, one more than INT32_MAX. The pool holds only two pairs of
           periods, so the call has to refuse before reading them. */
        case ROWS_OVER_INT32: a->series_count = 65536; a->pair_count = 32768; break;
        /* Two strides make 2^63 - 4 at most 2^63 - 2, and the last series' 20 elements push the
           span past INT64_MAX. */
        case SERIES_SPAN_TOO_LARGE: a->series_stride = INT64_MAX / 2; break;
        case RESULT_SPAN_TOO_LARGE: a->result_stride = INT64_MAX; break;
        /* The three series span 2 * 24 + 20 = 68 floats, 272 bytes, while only 64 bytes are left
           up to the top. */
        case SERIES_SPAN_WRAPS:
            /* Never dereferenced: the span from here would pass the top of the address space. */
            a->series = (const float *)(void *)(~(uintptr_t)0 - 63u);
            break;
        case RANGE_BEFORE_OVERLAP:
            a->result = pool; a->result_stride = INT64_MAX; break;
        case RESULT_IS_SERIES: a->result = pool; a->result_stride = BASE_STRIDE; break;
        /* The rows start on element 67, the last of the third series; one further is the valid
           RESULT_RIGHT_AFTER_SERIES. */
        case RESULT_OVER_LAST_ELEMENT: a->result = pool + 2 * BASE_STRIDE + BASE_COUNT - 1; break;
        case RESULT_UNDER_FIRST_ELEMENT:
            /* The last element of the last row is the first series' first element. */
            a->result = pool + 1;
            a->series = a->result + 5 * BASE_RESULT_STRIDE + BASE_COUNT - 1;
            break;
        case RESULT_IN_GAPS:
            /* Series two rows apart, each output row in a gap: the spans overlap, no row does. */
            a->series_stride = 2 * BASE_COUNT; a->series_count = 2; a->pair_count = 1;
            /* The series cover 0 to 19 and 40 to 59, the rows 20 to 39 and 60 to 79. Overlap is
               still the expected code, since whole spans count. */
            a->result = pool + BASE_COUNT; a->result_stride = 2 * BASE_COUNT;
            break;
        /* The start comes to 381, so the sixth row covers 491 to 510, and SMOOTH_AT is 510. */
        case RESULT_OVER_SMOOTH_PERIODS:
            /* The last element of the last row is the first smoothing period. */
            a->result = pool + SMOOTH_AT + 1 - 5 * BASE_RESULT_STRIDE - BASE_COUNT;
            break;
        case RESULT_OVER_HIGH_PASS_PERIODS:
            /* Likewise the second high-pass period. */
            a->result = pool + HIGH_PASS_AT + 2 - 5 * BASE_RESULT_STRIDE - BASE_COUNT;
            break;
        case EMPTY_COUNT_3: a->count = 3; a->series = NULL; a->result = NULL; a->smooth = NULL; a->high_pass = NULL; break;
        case EMPTY_COUNT_NEGATIVE: a->count = -1; a->series = NULL; a->result = NULL; break;
        case EMPTY_COUNT_MINIMUM: a->count = INT32_MIN; a->smooth = NULL; a->high_pass = NULL; break;
        case EMPTY_SERIES_COUNT_0: a->series_count = 0; a->series = NULL; a->smooth = NULL; break;
        case EMPTY_PAIR_COUNT_0: a->pair_count = 0; a->result = NULL; a->high_pass = NULL; break;
        /* A single row has no next one to step to, so even INT64_MIN must be accepted as a stride. */
        case ONE_ROW_STRIDES_IGNORED:
            a->series_count = 1; a->pair_count = 1; a->series_stride = INT64_MIN; a->result_stride = -7;
            break;
        case ONE_SERIES_STRIDE_IGNORED: a->series_count = 1; a->series_stride = -1; break;
        case RESULT_RIGHT_AFTER_SERIES: a->result = pool + 2 * BASE_STRIDE + BASE_COUNT; break;
        case RESULT_RIGHT_BEFORE_SERIES:
            a->series = pool + 5 * BASE_RESULT_STRIDE + BASE_COUNT;
            a->result = pool;
            break;
    }
}

/* The order matters: random_walk fills the whole pool, so the periods go in after it, and the
   copies are taken once both are in place. A wrong return code is reported before the pool is
   looked at. */
int batch_check_error_case(const batch_functions *functions, size_t index, char *name,
                           size_t name_size, char *message, size_t message_size)
{
    static const int32_t smooth[2] = {10, 3};
    static const int32_t high_pass[2] = {40, 7};
    float pool[POOL], before[POOL], expected[POOL];
    batch_args a;
    int code;
    int32_t k, j;
    size_t i;

    message[0] = '\0';
    snprintf(name, name_size, "%s", error_cases[index].name);
    /* Series values everywhere the cases may put series or rows. */
    random_walk(pool, POOL, (uint32_t)index + 1u);
    memcpy(pool + SMOOTH_AT, smooth, sizeof smooth);
    memcpy(pool + HIGH_PASS_AT, high_pass, sizeof high_pass);
    set_up(error_cases[index].setup, pool, &a);
    /* before is the reference's input and expected its output; with two copies the reference
       cannot read what it has just written. */
    memcpy(before, pool, sizeof pool);
    memcpy(expected, pool, sizeof pool);
    code = functions->batch(a.series, a.series_stride, a.series_count, a.count, a.smooth,
                            a.high_pass, a.pair_count, a.result, a.result_stride);
    if (code != error_cases[index].code) {
        snprintf(message, message_size, "returned %d, not %d", code, error_cases[index].code);
        return 1;
    }
    /* What must be there now: the pool unchanged, or for a valid call with something to
     * compute, each row as Quorvil writes it (from the series as they were before). */
    if (code == QUORVIL_OK && a.series_count > 0 && a.pair_count > 0 && a.count > 3) {
        for (k = 0; k < a.series_count; ++k) {
            for (j = 0; j < a.pair_count; ++j) {
                const int64_t row = (int64_t)k * a.pair_count + j;
                /* Valid calls with something to compute have their series and result inside the
                   pool, so the pointer differences are defined and find the same places in the
                   copies. */
                const float *series = before + ((a.series - pool) + (k > 0 ? k * a.series_stride : 0));
                float *out = expected + ((a.result - pool) + (row > 0 ? row * a.result_stride : 0));
                functions->quorvil(series, smooth[j], high_pass[j], a.count, out);
            }
        }
    }
    /* Covers series, gaps, periods and unused elements in one pass. Bits must be equal here, with
       no allowance for differing NaNs. */
    for (i = 0; i < POOL; ++i) {
        if (quorvil_float_bits(pool[i]) != quorvil_float_bits(expected[i])) {
            snprintf(message, message_size, "%s pool element %lu: 0x%08lx, expected 0x%08lx",
                     code == QUORVIL_OK ? "after the call," : "nothing may be written, but",
                     (unsigned long)i, (unsigned long)quorvil_float_bits(pool[i]),
                     (unsigned long)quorvil_float_bits(expected[i]));
            return 1;
        }
    }
    return 0;
}
