#include "stream_check.h"

#include "vector_file.h"

#include <stddef.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

/* Output pre-fill: an arbitrary pattern no output has (a negative NaN with a payload). Quiet:
 * on 32-bit x86 the compiler may copy a float through the x87 unit, which keeps a quiet NaN's
 * bits but turns a signalling one quiet. */
#define SENTINEL 0xffd5a5a5u
/* Streams copied mid-way per chunking. */
#define COPIES 3

/* ------------------------------------------------------------------------------------------ */
/* Series and periods                                                                          */

uint64_t stream_random(uint64_t *state)
{
    /* splitmix64 */
    uint64_t z = (*state += 0x9e3779b97f4a7c15u);
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9u;
    z = (z ^ (z >> 27)) * 0x94d049bb133111ebu;
    return z ^ (z >> 31);
}

/* A step in [-scale, scale), from the top 24 bits (exact in float). */
static float random_step(uint64_t *state, float scale)
{
    const int32_t top = (int32_t)(stream_random(state) >> 40) - (1 << 23);
    return (float)top / (float)(1 << 23) * scale;
}

static void random_walk(float *values, int32_t count, uint64_t seed, float start, float scale)
{
    float price = start;
    int32_t i;
    for (i = 0; i < count; ++i) {
        price += random_step(&seed, scale);
        values[i] = price;
    }
}

static float from_bits(uint32_t bits)
{
    float value;
    memcpy(&value, &bits, sizeof value);
    return value;
}

static uint32_t to_bits(float value)
{
    uint32_t bits;
    memcpy(&bits, &value, sizeof bits);
    return bits;
}

static int little_endian(void)
{
    const uint32_t one = 1;
    unsigned char first;
    memcpy(&first, &one, 1);
    return first == 1;
}

enum series_kind {
    WALK,       /* random walk around 1000 */
    IMPULSE,    /* 0, 0, 0, height, then zeros: the mean square decays into subnormals */
    SPECIAL,    /* random walk with one special value at `at` */
    CONSTANT,   /* every value `height` */
    RAMP,       /* 1, 2, 3, ... */
    HUGE_SWING, /* +-height alternating: the float second difference overflows */
    GAPS,       /* random walk, about one value in `at` missing (every kind), some in runs */
    LATE,       /* the first `at` values missing (a late listing), then a random walk */
    TRAILING,   /* random walk, missing from `at` on (a delisting) */
    ALL_MISSING /* every value missing, of every kind */
};

/* The kinds of missing value: quiet and signalling NaNs of both signs and several payloads, and
 * both infinities. */
static const uint32_t missing_kinds[] = {0x7fc00000u, 0xffc00000u, 0x7f800001u, 0xff800001u,
                                         0x7fa5a5a5u, 0x7fffffffu, 0x7f800000u, 0xff800000u,
                                         0xffffffffu, 0x7fc00001u};
#define MISSING_KINDS (sizeof missing_kinds / sizeof missing_kinds[0])

static const struct {
    const char *name;
    enum series_kind kind;
    int32_t count;
    uint32_t bits; /* height or special value, as a bit pattern */
    int32_t at;
    uint64_t seed;
} table[] = {
    {"walk_1000", WALK, 1000, 0x3f800000u /* step 1 */, 0, 1},
    {"walk_5000_wide", WALK, 5000, 0x42c80000u /* step 100 */, 0, 2},
    {"walk_4", WALK, 4, 0x3f800000u, 0, 3},
    {"walk_3", WALK, 3, 0x3f800000u, 0, 4},
    {"walk_0", WALK, 0, 0x3f800000u, 0, 5},
    {"impulse_then_40000_zeros", IMPULSE, 40004, 0x3f800000u /* 1 */, 0, 0},
    {"subnormal_impulse_then_zeros", IMPULSE, 3000, 0x00000001u /* smallest subnormal */, 0, 0},
    {"large_impulse_then_zeros", IMPULSE, 3000, 0x7149f2cau /* 1e30 */, 0, 0},
    {"nan_at_300", SPECIAL, 700, 0x7fc00000u, 300, 6},
    {"signalling_nan_at_50", SPECIAL, 200, 0x7f800001u, 50, 7},
    {"infinity_at_150", SPECIAL, 400, 0x7f800000u, 150, 8},
    {"minus_infinity_at_2", SPECIAL, 100, 0xff800000u, 2, 9},
    {"nan_at_0_never_read", SPECIAL, 300, 0x7fc00000u, 0, 10},
    {"infinity_at_1", SPECIAL, 50, 0x7f800000u, 1, 11},
    {"constant", CONSTANT, 500, 0x42280000u /* 42 */, 0, 0},
    {"ramp", RAMP, 500, 0, 0, 0},
    {"huge_swing", HUGE_SWING, 300, 0x7f000000u /* 2^127 */, 0, 0},
    {"gaps_3000", GAPS, 3000, 0, 25, 12},
    {"gaps_in_the_warm_up", GAPS, 60, 0, 2, 13},
    {"late_listing", LATE, 1300, 0, 300, 14},
    {"delisting", TRAILING, 700, 0, 500, 15},
    {"all_missing", ALL_MISSING, 40, 0, 0, 0},
};

static const int32_t periods[][2] = {
    {10, 40}, {1, 1}, {2, 2}, {3, 200}, {40, 10}, {0, 40}, {10, 0}, {-1, 40}, {10, -3},
    {600000000, 40}, {INT32_MAX, INT32_MIN},
};

size_t stream_series_count(void) { return sizeof table / sizeof table[0]; }

size_t stream_period_count(void) { return sizeof periods / sizeof periods[0]; }

void stream_periods(size_t index, int32_t *smoothPeriod, int32_t *highPassPeriod)
{
    *smoothPeriod = periods[index][0];
    *highPassPeriod = periods[index][1];
}

int stream_make_series(size_t index, stream_series *series)
{
    const int32_t count = table[index].count;
    const float value = from_bits(table[index].bits);
    int32_t i;
    memset(series, 0, sizeof *series);
    snprintf(series->name, sizeof series->name, "%s", table[index].name);
    series->count = count;
    /* One element more than needed, so that a series of 0 values still has an address. */
    series->values = (float *)malloc(((size_t)count + 1) * sizeof(float));
    if (series->values == NULL) return 0;
    switch (table[index].kind) {
    case WALK:
    case SPECIAL:
        random_walk(series->values, count, table[index].seed, 1000.0f,
                    table[index].kind == WALK ? value : 1.0f);
        if (table[index].kind == SPECIAL) series->values[table[index].at] = value;
        break;
    case IMPULSE:
        for (i = 0; i < count; ++i) series->values[i] = i == 3 ? value : 0.0f;
        break;
    case CONSTANT:
        for (i = 0; i < count; ++i) series->values[i] = value;
        break;
    case RAMP:
        for (i = 0; i < count; ++i) series->values[i] = (float)(i + 1);
        break;
    case HUGE_SWING:
        for (i = 0; i < count; ++i) series->values[i] = i % 2 == 0 ? value : -value;
        break;
    case GAPS: {
        /* Runs of 1 to 4 missing values, one in `at` on average. */
        uint64_t random = table[index].seed * 7919u;
        random_walk(series->values, count, table[index].seed, 1000.0f, 1.0f);
        for (i = 0; i < count; ++i) {
            if (stream_random(&random) % (uint64_t)table[index].at == 0) {
                int32_t run = 1 + (int32_t)(stream_random(&random) % 4u);
                for (; run > 0 && i < count; --run, ++i) {
                    series->values[i] =
                        from_bits(missing_kinds[stream_random(&random) % MISSING_KINDS]);
                }
            }
        }
        break;
    }
    case LATE:
    case TRAILING:
        random_walk(series->values, count, table[index].seed, 1000.0f, 1.0f);
        for (i = 0; i < count; ++i) {
            if (table[index].kind == LATE ? i < table[index].at : i >= table[index].at) {
                series->values[i] = from_bits(missing_kinds[(size_t)i % MISSING_KINDS]);
            }
        }
        break;
    case ALL_MISSING:
        for (i = 0; i < count; ++i) series->values[i] = from_bits(missing_kinds[(size_t)i % MISSING_KINDS]);
        break;
    }
    return 1;
}

int stream_is_missing(float value) { return (to_bits(value) & 0x7f800000u) == 0x7f800000u; }

void stream_free_series(stream_series *series)
{
    free(series->values);
    series->values = NULL;
}

/* ------------------------------------------------------------------------------------------ */
/* Chunkings                                                                                   */

enum chunking { WHOLE, ONE_BY_ONE, RANDOM, RANDOM_IN_PLACE, CHUNKINGS };
static const char *const chunking_names[CHUNKINGS] = {"whole", "one by one", "random",
                                                      "random in place"};

/* The ways a series is fed: QuorvilStreamUpdate, then QuorvilStreamAppend under each policy
 * (the policy's value is its index minus one). */
enum { UPDATE = -1 };
static const char *const policy_names[] = {"update", "append propagate", "append skip",
                                           "append reject"};

/* The next update's size: many of 0 and 1 values, some that cross the warm-up, some long. */
static int32_t next_size(enum chunking chunking, uint64_t *random, int32_t left)
{
    int32_t size;
    unsigned pick;
    if (chunking == WHOLE) return left;
    if (chunking == ONE_BY_ONE) return left > 0 ? 1 : 0;
    pick = (unsigned)(stream_random(random) % 10u);
    if (pick < 2) size = 0;
    else if (pick < 5) size = 1;
    else if (pick < 7) size = 2 + (int32_t)(stream_random(random) % 3u);
    else if (pick < 9) size = 1 + (int32_t)(stream_random(random) % 64u);
    else size = 1 + (int32_t)(stream_random(random) % 1000u);
    return size < left ? size : left;
}

static int is_quiet_nan(uint32_t bits) { return (bits & 0x7fc00000u) == 0x7fc00000u; }

typedef struct run {
    const stream_api *api;
    const stream_series *series;
    int policy;                /* UPDATE or a QUORVIL_MISSING_* */
    const uint32_t *expected;  /* the reference's output where quiet is 0 */
    const unsigned char *quiet; /* 1 where the output must be a quiet NaN */
    int32_t smooth, high_pass;
    float *output;             /* count + 1 elements, the last a guard */
    float *copy_output;        /* the same for the copies */
    float *scratch;            /* in-place updates: the chunk's values, then its outputs */
    unsigned char *before;     /* a stream's bytes before a refused call */
    unsigned long failures;
    char *message;
    size_t message_size;
} run;

static void fail(run *r, const char *what, int32_t index, uint32_t actual, uint32_t wanted)
{
    if (r->failures++ == 0) {
        snprintf(r->message, r->message_size,
                 "%s periods (%ld, %ld) %s, %s: index %ld is %08lx, expected %08lx",
                 r->series->name, (long)r->smooth, (long)r->high_pass,
                 policy_names[r->policy + 1], what, (long)index, (unsigned long)actual,
                 (unsigned long)wanted);
    }
}

static void fail_text(run *r, const char *what, const char *text, long number)
{
    if (r->failures++ == 0) {
        snprintf(r->message, r->message_size, "%s periods (%ld, %ld) %s, %s: %s %ld",
                 r->series->name, (long)r->smooth, (long)r->high_pass,
                 policy_names[r->policy + 1], what, text, number);
    }
}

/* Whether an output matches what is expected at index i. */
static int matches(const run *r, int32_t i, uint32_t actual)
{
    return r->quiet[i] ? is_quiet_nan(actual) : golden_bits_match(r->expected[i], actual);
}

/* Checks outputs [from, to) of the stream against the reference. */
static void compare(run *r, const char *what, const float *output, int32_t from, int32_t to)
{
    int32_t i;
    for (i = from; i < to; ++i) {
        const uint32_t actual = to_bits(output[i]);
        if (!matches(r, i, actual)) {
            fail(r, what, i, actual, r->quiet[i] ? 0x7fc00000u : r->expected[i]);
            return;
        }
    }
}

static int call_update(const run *r, void *stream, const float *values, int32_t count,
                       float *result, int policy)
{
    if (policy == UPDATE) return r->api->update(r->api->context, stream, values, count, result);
    return r->api->append(r->api->context, stream, values, count, result, policy);
}

static int any_missing(const float *values, int32_t count)
{
    int32_t i;
    for (i = 0; i < count; ++i) {
        if (stream_is_missing(values[i])) return 1;
    }
    return 0;
}

/*
 * One update of values [position, position + size) into output, in place or not. Under REJECT
 * an update that holds a missing value must be refused with nothing written; it is then made
 * under PROPAGATE. Returns the last status.
 */
static int update_chunk(run *r, void *stream, float *output, int32_t position, int32_t size,
                        int in_place, const char *what)
{
    const float *values = r->series->values + position;
    int status, i;
    if (r->policy == QUORVIL_MISSING_REJECT && any_missing(values, size)) {
        memcpy(r->before, stream, r->api->size);
        memcpy(r->scratch, values, (size_t)size * sizeof(float));
        status = in_place ? call_update(r, stream, r->scratch, size, r->scratch, r->policy)
                          : call_update(r, stream, values, size, output + position, r->policy);
        if (status != QUORVIL_ERROR_MISSING_VALUE) {
            fail_text(r, what, "an update with a missing value returned", status);
            return status;
        }
        if (memcmp(r->before, stream, r->api->size) != 0) {
            fail_text(r, what, "a refused update wrote the stream, position", position);
            return status;
        }
        for (i = 0; i < size; ++i) {
            const uint32_t left = in_place ? to_bits(r->scratch[i]) : to_bits(output[position + i]);
            const uint32_t wanted = in_place ? to_bits(values[i]) : SENTINEL;
            if (left != wanted) {
                fail(r, "a refused update wrote its output", position + i, left, wanted);
                return status;
            }
        }
        if (in_place) {
            status = call_update(r, stream, r->scratch, size, r->scratch, QUORVIL_MISSING_PROPAGATE);
            memcpy(output + position, r->scratch, (size_t)size * sizeof(float));
        } else {
            status = call_update(r, stream, values, size, output + position,
                                 QUORVIL_MISSING_PROPAGATE);
        }
        return status;
    }
    if (in_place) {
        /* values == result: the chunk's values are overwritten by its outputs. */
        memcpy(r->scratch, values, (size_t)size * sizeof(float));
        status = call_update(r, stream, r->scratch, size, r->scratch, r->policy);
        memcpy(output + position, r->scratch, (size_t)size * sizeof(float));
        return status;
    }
    return call_update(r, stream, values, size, output + position, r->policy);
}

/*
 * Feeds values [position, count) to the stream with the given chunking, checking each
 * update's outputs, that nothing past them was written, and, every so often, taking a copy of
 * the stream and running it to the end with the next chunking (copies == 0 stops that).
 */
static void feed(run *r, void *stream, float *output, int32_t position, enum chunking chunking,
                 uint64_t seed, int copies)
{
    const int32_t count = r->series->count;
    uint64_t random = seed;
    int32_t next_copy = copies > 0 ? (int32_t)(stream_random(&random) % (uint64_t)(count + 1)) : -1;
    void *copy = NULL;
    int made = 0;
    int32_t i;
    char what[96];
    snprintf(what, sizeof what, "%s%s", chunking_names[chunking],
             output == r->copy_output ? " (copy)" : "");

    while (r->failures == 0) {
        const int32_t size = next_size(chunking, &random, count - position);
        int status;
        if (made < copies && position >= next_copy) {
            /* The copy continues from here on its own; the original must not notice. */
            if (copy == NULL) copy = malloc(r->api->size);
            if (copy == NULL) {
                fail_text(r, what, "out of memory at", position);
                break;
            }
            status = r->api->copy(r->api->context, copy, stream);
            if (status != 0) {
                fail_text(r, what, "a copy failed with", status);
                break;
            }
            for (i = position; i <= count; ++i) r->copy_output[i] = from_bits(SENTINEL);
            feed(r, copy, r->copy_output, position, (enum chunking)((chunking + 1 + made) % CHUNKINGS),
                 seed + 977u * (uint64_t)(made + 1), 0);
            ++made;
            next_copy = position + 1 + (int32_t)(stream_random(&random) % (uint64_t)(count + 1));
        }
        status = update_chunk(r, stream, output, position, size, chunking == RANDOM_IN_PLACE, what);
        if (r->failures != 0) break;
        if (status != 0) {
            fail_text(r, what, "update returned", status);
            break;
        }
        if (to_bits(output[position + size]) != SENTINEL) {
            fail(r, "wrote past its outputs", position + size, to_bits(output[position + size]),
                 SENTINEL);
            break;
        }
        compare(r, what, output, position, position + size);
        position += size;
        if (position == count && ((chunking != RANDOM && chunking != RANDOM_IN_PLACE) ||
                                  stream_random(&random) % 2u == 0)) {
            break;
        }
        /* A 0-value update at the end is still an update; the random chunkings sometimes
         * make a few. */
    }
    free(copy);
}

/*
 * The outputs a policy must give over the series: under SKIP those of Quorvil over the series
 * with its missing values removed, each at the position of its value, a quiet NaN at every
 * missing value; otherwise those of Quorvil over the series as it is (reference). Indices 0 to
 * 2 (of the compacted series under SKIP) must be quiet NaNs. compacted and compacted_output
 * have room for the series.
 */
static void expect(const stream_api *api, const stream_series *series, int32_t smooth,
                   int32_t high_pass, int policy, const float *reference, float *compacted,
                   float *compacted_output, uint32_t *expected, unsigned char *quiet)
{
    int32_t i, m = 0;
    if (policy != QUORVIL_MISSING_SKIP) {
        for (i = 0; i < series->count; ++i) {
            expected[i] = to_bits(reference[i]);
            quiet[i] = i < 3;
        }
        return;
    }
    for (i = 0; i < series->count; ++i) {
        if (!stream_is_missing(series->values[i])) compacted[m++] = series->values[i];
    }
    for (i = 0; i < m; ++i) compacted_output[i] = from_bits(SENTINEL);
    api->quorvil(compacted, smooth, high_pass, m, compacted_output);
    for (i = 0, m = 0; i < series->count; ++i) {
        if (stream_is_missing(series->values[i])) {
            quiet[i] = 1;
        } else {
            quiet[i] = m < 3;
            expected[i] = to_bits(compacted_output[m]);
            ++m;
        }
    }
}

/* Past this length a series is fed one value at a time only through QuorvilStreamUpdate: its
 * one-value updates under the policies would repeat the same path tens of thousands of times
 * (the random chunkings still make many of them), and under qemu that costs minutes. */
#define LONG_SERIES 5000

/* Peeks are checked at every position up to here, and then at every PEEK_STRIDE-th (the long
 * series have no missing values; a peek call per policy per value of them would only repeat). */
#define PEEK_EVERY_POSITION 3000
#define PEEK_STRIDE 61

/* The periods peeks are checked with: the defaults, the shortest, and two whose coefficients
 * are NaN or unstable. (Peeking shares its arithmetic with appending, which every pair of periods
 * checks; the peeks check that the two agree.) */
static int peeks_for(int32_t smooth, int32_t high_pass)
{
    return (smooth == 10 && high_pass == 40) || (smooth == 1 && high_pass == 1) ||
           (smooth == 0 && high_pass == 40) || (smooth == 10 && high_pass == -3);
}

/*
 * QuorvilStreamPeek at every position of the series (see above), under every policy, against
 * QuorvilStreamAppend of the same value on a copy: the same status and output, the stream
 * itself unchanged and a refused peek's output untouched. The stream advances one value at a
 * time under `advance` (a refused value under REJECT is left out, as SKIP would).
 */
static void check_peeks(run *r, void *stream, void *copy, int advance)
{
    const int32_t count = r->series->count;
    int32_t i;
    int policy;
    char what[64];
    snprintf(what, sizeof what, "peek while advancing under %s", policy_names[advance + 1]);
    if (r->api->init(r->api->context, stream, r->smooth, r->high_pass) != 0) {
        fail_text(r, what, "init failed at", 0);
        return;
    }
    for (i = 0; i < count && r->failures == 0; ++i) {
        /* The value stays in the series: the harness never copies it as a float. */
        const float *value = &r->series->values[i];
        const int peeked_here = i < PEEK_EVERY_POSITION || i % PEEK_STRIDE == 0;
        float out;
        int status;
        for (policy = QUORVIL_MISSING_PROPAGATE; policy <= QUORVIL_MISSING_REJECT && peeked_here;
             ++policy) {
            float peeked = from_bits(SENTINEL), appended = from_bits(SENTINEL);
            int peek_status, append_status;
            memcpy(r->before, stream, r->api->size);
            peek_status = r->api->peek(r->api->context, stream, value, policy, &peeked);
            if (memcmp(r->before, stream, r->api->size) != 0) {
                fail_text(r, what, "a peek changed the stream at position", i);
                return;
            }
            if (r->api->copy(r->api->context, copy, stream) != 0) {
                fail_text(r, what, "a copy failed at position", i);
                return;
            }
            append_status = r->api->append(r->api->context, copy, value, 1, &appended, policy);
            if (peek_status != append_status) {
                fail_text(r, what, "peek and append on a copy returned other codes at", i);
                return;
            }
            if (peek_status != 0 ? to_bits(peeked) != SENTINEL
                                 : !(is_quiet_nan(to_bits(appended))
                                         ? is_quiet_nan(to_bits(peeked))
                                         : golden_bits_match(to_bits(appended), to_bits(peeked)))) {
                fail(r, policy == QUORVIL_MISSING_SKIP
                            ? "peek under skip"
                            : policy == QUORVIL_MISSING_REJECT ? "peek under reject"
                                                               : "peek under propagate",
                     i, to_bits(peeked), to_bits(appended));
                return;
            }
        }
        status = r->api->append(r->api->context, stream, value, 1, &out, advance);
        if (status != 0 && !(status == QUORVIL_ERROR_MISSING_VALUE &&
                             advance == QUORVIL_MISSING_REJECT && stream_is_missing(*value))) {
            fail_text(r, what, "advancing returned", status);
            return;
        }
    }
}

unsigned long stream_check_series(const stream_api *api, const stream_series *series,
                                  int32_t smoothPeriod, int32_t highPassPeriod, char *message,
                                  size_t message_size)
{
    const int32_t count = series->count;
    const size_t elements = (size_t)count + 1;
    float *reference = (float *)malloc(elements * sizeof(float));
    float *compacted = (float *)malloc(elements * sizeof(float));
    float *compacted_output = (float *)malloc(elements * sizeof(float));
    uint32_t *expected = (uint32_t *)malloc(elements * sizeof(uint32_t));
    unsigned char *quiet = (unsigned char *)malloc(elements);
    float *original = (float *)malloc(elements * sizeof(float));
    void *stream = malloc(api->size);
    void *copy = malloc(api->size);
    const int last_policy = api->append != NULL ? QUORVIL_MISSING_REJECT : UPDATE;
    run r;
    int c, policy;
    int32_t i;

    memset(&r, 0, sizeof r);
    r.api = api;
    r.series = series;
    r.expected = expected;
    r.quiet = quiet;
    r.smooth = smoothPeriod;
    r.high_pass = highPassPeriod;
    r.output = (float *)malloc(elements * sizeof(float));
    r.copy_output = (float *)malloc(elements * sizeof(float));
    r.scratch = (float *)malloc(elements * sizeof(float));
    r.before = (unsigned char *)malloc(api->size);
    r.message = message;
    r.message_size = message_size;
    message[0] = '\0';
    if (reference == NULL || compacted == NULL || compacted_output == NULL || expected == NULL ||
        quiet == NULL || original == NULL || stream == NULL || copy == NULL || r.output == NULL ||
        r.copy_output == NULL || r.scratch == NULL || r.before == NULL) {
        snprintf(message, message_size, "%s: out of memory", series->name);
        r.failures = 1;
        goto done;
    }

    memcpy(original, series->values, (size_t)count * sizeof(float));
    for (i = 0; i < count; ++i) reference[i] = from_bits(SENTINEL);
    api->quorvil(series->values, smoothPeriod, highPassPeriod, count, reference);

    for (policy = UPDATE; policy <= last_policy && r.failures == 0; ++policy) {
        if (policy == QUORVIL_MISSING_REJECT && !any_missing(series->values, count)) {
            continue; /* REJECT of a series without missing values is PROPAGATE after a scan */
        }
        r.policy = policy;
        expect(api, series, smoothPeriod, highPassPeriod, policy, reference, compacted,
               compacted_output, expected, quiet);
        for (c = 0; c < CHUNKINGS && r.failures == 0; ++c) {
            int status;
            if (c == ONE_BY_ONE && policy != UPDATE && count > LONG_SERIES) {
                continue; /* see LONG_SERIES */
            }
            status = api->init(api->context, stream, smoothPeriod, highPassPeriod);
            for (i = 0; i <= count; ++i) r.output[i] = from_bits(SENTINEL);
            if (status != 0) {
                fail_text(&r, "init", "returned", status);
                break;
            }
            feed(&r, stream, r.output, 0, (enum chunking)c,
                 0x5eed0000u + (uint64_t)c * 131u + (uint64_t)count + (uint64_t)policy * 7u,
                 c == WHOLE ? 0 : COPIES);
        }
    }
    if (api->peek != NULL && peeks_for(smoothPeriod, highPassPeriod)) {
        /* Advancing under SKIP or REJECT differs from PROPAGATE only where values are missing. */
        const int last_advance = any_missing(series->values, count) ? QUORVIL_MISSING_REJECT
                                                                     : QUORVIL_MISSING_PROPAGATE;
        for (policy = QUORVIL_MISSING_PROPAGATE; policy <= last_advance && r.failures == 0;
             ++policy) {
            r.policy = policy;
            check_peeks(&r, stream, copy, policy);
        }
    }
    if (r.failures == 0 && memcmp(original, series->values, (size_t)count * sizeof(float)) != 0) {
        fail_text(&r, "every chunking", "changed its input values, count", count);
    }

done:
    free(reference);
    free(compacted);
    free(compacted_output);
    free(expected);
    free(quiet);
    free(original);
    free(stream);
    free(copy);
    free(r.output);
    free(r.copy_output);
    free(r.scratch);
    free(r.before);
    return r.failures;
}

unsigned long stream_check_all(const stream_api *api, const char *label, unsigned long *cases)
{
    unsigned long failed = 0;
    size_t s, p;
    *cases = 0;
    for (s = 0; s < stream_series_count(); ++s) {
        stream_series series;
        if (!stream_make_series(s, &series)) {
            printf("%s FAIL out of memory\n", label);
            return failed + 1;
        }
        for (p = 0; p < stream_period_count(); ++p) {
            char message[512];
            int32_t smooth, high_pass;
            stream_periods(p, &smooth, &high_pass);
            ++*cases;
            if (stream_check_series(api, &series, smooth, high_pass, message, sizeof message)) {
                printf("%s FAIL %s\n", label, message);
                ++failed;
            }
        }
        stream_free_series(&series);
    }
    return failed;
}

/* ------------------------------------------------------------------------------------------ */
/* The exported functions                                                                      */

/* One call in the hostile state, as hostile_fpu_call makes it: from the apply to the reset no
 * floating-point code of ours runs, and nothing that sets errno. */
static void hostile_done(stream_export *e, uint32_t lost, const hostile_fpu_state *before,
                         const hostile_fpu_state *after)
{
    char message[512];
    e->dropped |= lost;
    ++e->calls;
    if (hostile_fpu_compare(before, after, message, sizeof message) != 0 && e->changed++ == 0) {
        snprintf(e->first, sizeof e->first, "call %lu: %s", e->calls, message);
    }
}

/* The arguments of one export call, so that each is made the same way, in the hostile state or
 * not. */
enum export_call { CALL_INIT, CALL_UPDATE, CALL_APPEND, CALL_PEEK, CALL_SAVE, CALL_LOAD };
typedef struct export_arguments {
    enum export_call call;
    void *stream;
    const void *read_stream;
    const float *values;
    float *result;
    int32_t count, missing, smooth, high_pass;
    uint32_t value; /* the value to peek at, as its bit pattern */
    unsigned char *bytes;
    const unsigned char *read_bytes;
} export_arguments;

/*
 * QuorvilStreamPeek with its value given as a bit pattern. The call is made in the hostile
 * state, where the harness must run no floating-point code of its own; on 32-bit x86 the
 * compiler may pass a float argument through the x87 unit (fld, fstp), which raises the invalid
 * flag (a trap, when unmasked) for a signalling NaN and the denormal flag for a subnormal. There
 * a float and a uint32_t are passed alike, 4 bytes on the stack, so the bits are pushed as an
 * integer; elsewhere a float argument travels in a register that a move does not check.
 */
#if defined(__i386__) || defined(_M_IX86)
typedef int(QUORVIL_CALL *peek_bits_function)(const QuorvilStream *stream, uint32_t value,
                                              int32_t missing, float *output);
#endif

static int peek_by_bits(stream_peek_function peek, const QuorvilStream *stream, uint32_t bits,
                        int32_t missing, float *output)
{
#if defined(__i386__) || defined(_M_IX86)
    peek_bits_function by_bits;
    memcpy(&by_bits, &peek, sizeof by_bits);
    return by_bits(stream, bits, missing, output);
#else
    float value;
    memcpy(&value, &bits, sizeof value);
    return peek(stream, value, missing, output);
#endif
}

static int make_call(const stream_functions *f, const export_arguments *a)
{
    switch (a->call) {
    case CALL_INIT:
        return f->init((QuorvilStream *)a->stream, a->smooth, a->high_pass);
    case CALL_UPDATE:
        return f->update((QuorvilStream *)a->stream, a->values, a->count, a->result);
    case CALL_APPEND:
        return f->append((QuorvilStream *)a->stream, a->values, a->count, a->result, a->missing);
    case CALL_PEEK:
        return peek_by_bits(f->peek, (const QuorvilStream *)a->read_stream, a->value, a->missing,
                            a->result);
    case CALL_SAVE:
        return f->save((const QuorvilStream *)a->read_stream, a->bytes);
    case CALL_LOAD:
        return f->load((QuorvilStream *)a->stream, a->read_bytes, QUORVIL_STREAM_SAVED_BYTES);
    }
    return -1000;
}

static int export_call(stream_export *e, const export_arguments *a)
{
    hostile_fpu_state before, after;
    uint32_t lost;
    int status;
    if (e->hostile == NULL) return make_call(&e->functions, a);
    lost = hostile_fpu_apply(e->hostile);
    hostile_fpu_capture(&before);
    status = make_call(&e->functions, a);
    hostile_fpu_capture(&after);
    hostile_fpu_reset();
    hostile_done(e, lost, &before, &after);
    return status;
}

static int export_init(void *context, void *stream, int32_t smoothPeriod, int32_t highPassPeriod)
{
    export_arguments a;
    memset(&a, 0, sizeof a);
    a.call = CALL_INIT;
    a.stream = stream;
    a.smooth = smoothPeriod;
    a.high_pass = highPassPeriod;
    return export_call((stream_export *)context, &a);
}

static int export_update(void *context, void *stream, const float *values, int32_t count,
                         float *result)
{
    export_arguments a;
    memset(&a, 0, sizeof a);
    a.call = CALL_UPDATE;
    a.stream = stream;
    a.values = values;
    a.count = count;
    a.result = result;
    return export_call((stream_export *)context, &a);
}

static int export_append(void *context, void *stream, const float *values, int32_t count,
                         float *result, int32_t missing)
{
    export_arguments a;
    memset(&a, 0, sizeof a);
    a.call = CALL_APPEND;
    a.stream = stream;
    a.values = values;
    a.count = count;
    a.result = result;
    a.missing = missing;
    return export_call((stream_export *)context, &a);
}

static int export_peek(void *context, const void *stream, const float *value, int32_t missing,
                       float *output)
{
    export_arguments a;
    memset(&a, 0, sizeof a);
    a.call = CALL_PEEK;
    a.read_stream = stream;
    memcpy(&a.value, value, sizeof a.value);
    a.missing = missing;
    a.result = output;
    return export_call((stream_export *)context, &a);
}

/* Copies as hosts make them: struct assignment, memcpy, and through the saved form. */
static int export_copy(void *context, void *to, const void *from)
{
    stream_export *e = (stream_export *)context;
    unsigned char saved[QUORVIL_STREAM_SAVED_BYTES];
    export_arguments a;
    int status;
    switch (e->copies++ % 3) {
    case 0:
        *(QuorvilStream *)to = *(const QuorvilStream *)from;
        return 0;
    case 1:
        memcpy(to, from, sizeof(QuorvilStream));
        return 0;
    default:
        memset(&a, 0, sizeof a);
        a.call = CALL_SAVE;
        a.read_stream = from;
        a.bytes = saved;
        status = export_call(e, &a);
        if (status != QUORVIL_OK) return status;
        a.call = CALL_LOAD;
        a.stream = to;
        a.read_bytes = saved;
        return export_call(e, &a);
    }
}

void stream_export_api(stream_export *e, const stream_functions *functions,
                       golden_function quorvil, stream_api *api)
{
    e->functions = *functions;
    api->size = sizeof(QuorvilStream);
    api->init = export_init;
    api->update = export_update;
    api->append = functions->append != NULL ? export_append : NULL;
    api->peek = functions->peek != NULL ? export_peek : NULL;
    api->copy = export_copy;
    api->context = e;
    api->quorvil = quorvil;
}

unsigned long stream_check_hostile(const stream_functions *functions, golden_function quorvil,
                                   const char *label)
{
    unsigned long failed = 0;
    int with_flags;
    for (with_flags = 0; with_flags <= 1; ++with_flags) {
        hostile_fpu_request request;
        hostile_fpu_state state;
        stream_export e;
        stream_api api;
        char description[256];
        unsigned long cases = 0, failures;
        hostile_fpu_hostile_request(&request, with_flags);
        hostile_fpu_make(&request, &state);
        hostile_fpu_describe(&state, description, sizeof description);
        memset(&e, 0, sizeof e);
        e.hostile = &state;
        stream_export_api(&e, functions, quorvil, &api);
        failures = stream_check_all(&api, label, &cases);
        printf("%s: %s %s: %lu of %lu cases bit for bit, %lu of %lu calls changed the caller's "
               "state\n",
               label, hostile_fpu_platform(), description, cases - failures, cases, e.changed,
               e.calls);
        if (e.changed != 0) printf("%s FAIL %s\n", label, e.first);
        if (e.dropped != 0) {
            /* Many aarch64 cores and qemu do not implement trapping. */
            printf("%s: note: this unit does not hold control bits 0x%lx of the state (trap "
                   "enables not implemented); the rest of the state was in place\n",
                   label, (unsigned long)e.dropped);
        }
        if (e.calls == 0) {
            printf("%s FAIL no call was made in the hostile state\n", label);
            ++failed;
        }
        failed += failures + e.changed;
    }
    return failed;
}

/* ------------------------------------------------------------------------------------------ */
/* Refusals                                                                                    */

#define REFUSAL_VALUES 64

typedef struct refusal {
    stream_update_function update;
    const char *label;
    QuorvilStream stream; /* a stream 20 values in */
    float values[REFUSAL_VALUES];
    float output[REFUSAL_VALUES];
    unsigned long failed;
} refusal;

/* One refused call on `stream` (which must hold `expected_bytes`): its code, and nothing
 * written to the stream or to the output buffer. */
static void expect_refusal(refusal *r, const char *what, QuorvilStream *stream,
                           const QuorvilStream *expected_bytes, const float *values, int32_t count,
                           float *result, int code)
{
    int status, i;
    for (i = 0; i < REFUSAL_VALUES; ++i) r->output[i] = from_bits(SENTINEL);
    status = r->update(stream, values, count, result);
    if (status != code) {
        printf("%s FAIL %s: returned %d, expected %d\n", r->label, what, status, code);
        ++r->failed;
        return;
    }
    if (stream != NULL && memcmp(stream, expected_bytes, sizeof *stream) != 0) {
        printf("%s FAIL %s: the stream was written\n", r->label, what);
        ++r->failed;
    }
    for (i = 0; i < REFUSAL_VALUES; ++i) {
        if (to_bits(r->output[i]) != SENTINEL) {
            printf("%s FAIL %s: output element %d was written\n", r->label, what, i);
            ++r->failed;
            return;
        }
    }
}

/* The policies no call knows. */
static const int32_t unknown_policies[] = {3, -1, 255, INT32_MAX, INT32_MIN};
#define UNKNOWN_POLICIES (sizeof unknown_policies / sizeof unknown_policies[0])

/* One QuorvilStreamAppend expected to fail with `code`, neither the stream nor the output
 * written (values == result is checked against `input`). Returns 1 on a failure. */
static unsigned long expect_append_refusal(const stream_functions *f, const char *label,
                                           const char *what, QuorvilStream *stream,
                                           const float *values, int32_t count, float *result,
                                           const float *input, int32_t missing, int code)
{
    QuorvilStream kept;
    int status, i;
    /* First the pre-fill (it may lie inside the stream), then the stream's bytes. */
    if (result != NULL && result != values) {
        for (i = 0; i < count && i < REFUSAL_VALUES; ++i) result[i] = from_bits(SENTINEL);
    }
    if (stream != NULL) kept = *stream;
    status = f->append(stream, values, count, result, missing);
    if (status != code) {
        printf("%s FAIL append, %s: returned %d, expected %d\n", label, what, status, code);
        return 1;
    }
    if (stream != NULL && memcmp(stream, &kept, sizeof kept) != 0) {
        printf("%s FAIL append, %s: the stream was written\n", label, what);
        return 1;
    }
    for (i = 0; result != NULL && i < count && i < REFUSAL_VALUES; ++i) {
        const uint32_t wanted = result == values ? to_bits(input[i]) : SENTINEL;
        if (to_bits(result[i]) != wanted) {
            printf("%s FAIL append, %s: output element %d was written\n", label, what, i);
            return 1;
        }
    }
    return 0;
}

/*
 * QuorvilStreamAppend: the argument checks of QuorvilStreamUpdate in their order, with an
 * unknown policy after the pointers and the count and before the overlap; not-a-stream before
 * a missing value; REJECT refusing a missing value wherever it is in the update (first, last,
 * alone, in the warm-up, every kind), in place too. The calls that only look bad: SKIP of
 * missing values alone, PROPAGATE and SKIP of the same values.
 */
static unsigned long append_refusals(const stream_functions *f, const QuorvilStream *started,
                                     const float *walk, const char *label)
{
    QuorvilStream stream = *started, fresh, zeroed;
    float values[REFUSAL_VALUES], output[REFUSAL_VALUES], in_place[REFUSAL_VALUES];
    unsigned long failed = 0;
    size_t p, k;
    int32_t at, policy;
    int status;

    memcpy(values, walk, sizeof values);
    memset(&zeroed, 0, sizeof zeroed);
    for (p = 0; p < UNKNOWN_POLICIES; ++p) {
        const int32_t bad = unknown_policies[p];
        failed += expect_append_refusal(f, label, "NULL stream and an unknown policy", NULL,
                                        values, 4, output, values, bad, QUORVIL_ERROR_NULL_POINTER);
        failed += expect_append_refusal(f, label, "count -1 and an unknown policy", &stream,
                                        values, -1, output, values, bad,
                                        QUORVIL_ERROR_NEGATIVE_COUNT);
        failed += expect_append_refusal(f, label, "NULL values and an unknown policy", &stream,
                                        NULL, 4, output, values, bad, QUORVIL_ERROR_NULL_POINTER);
        failed += expect_append_refusal(f, label, "an unknown policy", &stream, values, 4, output,
                                        values, bad, QUORVIL_ERROR_INVALID_ARGUMENT);
        failed += expect_append_refusal(f, label, "an unknown policy, no values", &stream, NULL, 0,
                                        NULL, values, bad, QUORVIL_ERROR_INVALID_ARGUMENT);
        failed += expect_append_refusal(f, label, "an unknown policy and overlapping arrays",
                                        &stream, output + 1, 8, output, values, bad,
                                        QUORVIL_ERROR_INVALID_ARGUMENT);
        failed += expect_append_refusal(f, label, "an unknown policy and a zeroed stream",
                                        &zeroed, values, 1, output, values, bad,
                                        QUORVIL_ERROR_INVALID_ARGUMENT);
    }
    for (policy = QUORVIL_MISSING_PROPAGATE; policy <= QUORVIL_MISSING_REJECT; ++policy) {
        failed += expect_append_refusal(f, label, "NULL stream", NULL, values, 4, output, values,
                                        policy, QUORVIL_ERROR_NULL_POINTER);
        failed += expect_append_refusal(f, label, "NULL result", &stream, values, 4, NULL, values,
                                        policy, QUORVIL_ERROR_NULL_POINTER);
        failed += expect_append_refusal(f, label, "count INT32_MIN", &stream, values, INT32_MIN,
                                        output, values, policy, QUORVIL_ERROR_NEGATIVE_COUNT);
        failed += expect_append_refusal(f, label, "overlapping arrays", &stream, output + 1, 8,
                                        output, values, policy, QUORVIL_ERROR_OVERLAP);
        {
            /* The pre-fill of an output inside a stream spoils that stream: a copy's. */
            QuorvilStream spoilt = *started;
            failed += expect_append_refusal(f, label, "result inside the stream", &spoilt, values,
                                            4, (float *)(void *)&spoilt.internal[4], values,
                                            policy, QUORVIL_ERROR_OVERLAP);
        }
        failed += expect_append_refusal(f, label, "a zeroed stream", &zeroed, values, 4, output,
                                        values, policy, QUORVIL_ERROR_NOT_A_STREAM);
        failed += expect_append_refusal(f, label, "a zeroed stream, one value", &zeroed, values, 1,
                                        output, values, policy, QUORVIL_ERROR_NOT_A_STREAM);
        for (k = 0; k < MISSING_KINDS; ++k) {
            /* A zeroed stream is no stream, whatever the values. */
            values[0] = from_bits(missing_kinds[k]);
            failed += expect_append_refusal(f, label, "a zeroed stream and a missing value",
                                            &zeroed, values, 1, output, values, policy,
                                            QUORVIL_ERROR_NOT_A_STREAM);
            values[0] = walk[0];
        }
    }

    /* REJECT: a missing value anywhere, of every kind, refuses the whole update. */
    if (f->init(&fresh, 10, 40) != QUORVIL_OK) return failed + 1;
    for (k = 0; k < MISSING_KINDS; ++k) {
        for (at = 0; at < 8; at += 7) {
            char what[96];
            memcpy(values, walk, sizeof values);
            values[at] = from_bits(missing_kinds[k]);
            snprintf(what, sizeof what, "reject, a missing value %08lx at %ld of 8",
                     (unsigned long)missing_kinds[k], (long)at);
            failed += expect_append_refusal(f, label, what, &stream, values, 8, output, values,
                                            QUORVIL_MISSING_REJECT, QUORVIL_ERROR_MISSING_VALUE);
            failed += expect_append_refusal(f, label, what, &fresh, values, 8, output, values,
                                            QUORVIL_MISSING_REJECT, QUORVIL_ERROR_MISSING_VALUE);
            memcpy(in_place, values, sizeof in_place);
            failed += expect_append_refusal(f, label, what, &stream, in_place, 8, in_place, values,
                                            QUORVIL_MISSING_REJECT, QUORVIL_ERROR_MISSING_VALUE);
            failed += expect_append_refusal(f, label, "reject, one missing value", &stream,
                                            values + at, 1, output, values + at,
                                            QUORVIL_MISSING_REJECT, QUORVIL_ERROR_MISSING_VALUE);
            failed += expect_append_refusal(f, label, "reject, one missing value, new stream",
                                            &fresh, values + at, 1, output, values + at,
                                            QUORVIL_MISSING_REJECT, QUORVIL_ERROR_MISSING_VALUE);
        }
    }

    /* SKIP of missing values alone: every output a quiet NaN, the stream's bytes unchanged. */
    for (k = 0; k < MISSING_KINDS; ++k) values[k] = from_bits(missing_kinds[k]);
    {
        const QuorvilStream kept = stream;
        for (k = 0; k < MISSING_KINDS; ++k) output[k] = from_bits(SENTINEL);
        status = f->append(&stream, values, (int32_t)MISSING_KINDS, output, QUORVIL_MISSING_SKIP);
        if (status != QUORVIL_OK || memcmp(&kept, &stream, sizeof kept) != 0) {
            printf("%s FAIL skip of missing values alone returned %d or changed the stream\n",
                   label, status);
            ++failed;
        }
        for (k = 0; k < MISSING_KINDS; ++k) {
            if (!is_quiet_nan(to_bits(output[k]))) {
                printf("%s FAIL skip: the output of missing value %lu is %08lx, not a quiet NaN\n",
                       label, (unsigned long)k, (unsigned long)to_bits(output[k]));
                ++failed;
                break;
            }
        }
    }
    if (failed == 0) {
        printf("%s: append: every refusal has its code and writes nothing\n", label);
    }
    return failed;
}

/* One QuorvilStreamPeek expected to fail with `code`, the stream and the output untouched. */
static unsigned long expect_peek_refusal(const stream_functions *f, const char *label,
                                         const char *what, const QuorvilStream *stream,
                                         float value, int32_t missing, float *output, int code)
{
    QuorvilStream kept;
    int status;
    /* First the pre-fill (it may lie inside the stream), then the stream's bytes. */
    if (output != NULL) *output = from_bits(SENTINEL);
    if (stream != NULL) kept = *stream;
    status = f->peek(stream, value, missing, output);
    if (status != code) {
        printf("%s FAIL peek, %s: returned %d, expected %d\n", label, what, status, code);
        return 1;
    }
    if (stream != NULL && memcmp(stream, &kept, sizeof kept) != 0) {
        printf("%s FAIL peek, %s: the stream changed\n", label, what);
        return 1;
    }
    if (output != NULL && to_bits(*output) != SENTINEL) {
        printf("%s FAIL peek, %s: the output was written\n", label, what);
        return 1;
    }
    return 0;
}

/* QuorvilStreamPeek: the codes of QuorvilStreamAppend for one value, in its order. */
static unsigned long peek_refusals(const stream_functions *f, const QuorvilStream *started,
                                   const char *label)
{
    /* The stream and an output in one block, for an output inside the stream. */
    static struct {
        QuorvilStream stream;
        float after;
    } block;
    QuorvilStream zeroed, fresh;
    float output;
    unsigned long failed = 0;
    size_t p, k;
    int32_t policy;
    memset(&zeroed, 0, sizeof zeroed);
    block.stream = *started;
    for (p = 0; p < UNKNOWN_POLICIES; ++p) {
        failed += expect_peek_refusal(f, label, "NULL stream, unknown policy", NULL, 1.0f,
                                      unknown_policies[p], &output, QUORVIL_ERROR_NULL_POINTER);
        failed += expect_peek_refusal(f, label, "NULL output, unknown policy", started, 1.0f,
                                      unknown_policies[p], NULL, QUORVIL_ERROR_NULL_POINTER);
        failed += expect_peek_refusal(f, label, "unknown policy", started, 1.0f,
                                      unknown_policies[p], &output, QUORVIL_ERROR_INVALID_ARGUMENT);
        failed += expect_peek_refusal(f, label, "unknown policy, a zeroed stream", &zeroed, 1.0f,
                                      unknown_policies[p], &output, QUORVIL_ERROR_INVALID_ARGUMENT);
    }
    if (f->init(&fresh, 10, 40) != QUORVIL_OK) return failed + 1;
    for (policy = QUORVIL_MISSING_PROPAGATE; policy <= QUORVIL_MISSING_REJECT; ++policy) {
        failed += expect_peek_refusal(f, label, "NULL stream", NULL, 1.0f, policy, &output,
                                      QUORVIL_ERROR_NULL_POINTER);
        failed += expect_peek_refusal(f, label, "NULL output", started, 1.0f, policy, NULL,
                                      QUORVIL_ERROR_NULL_POINTER);
        failed += expect_peek_refusal(f, label, "output inside the stream", &block.stream, 1.0f,
                                      policy, (float *)(void *)&block.stream.internal[30],
                                      QUORVIL_ERROR_OVERLAP);
        failed += expect_peek_refusal(f, label, "output on the stream's first bytes",
                                      &block.stream, 1.0f, policy, (float *)(void *)&block.stream,
                                      QUORVIL_ERROR_OVERLAP);
        failed += expect_peek_refusal(f, label, "a zeroed stream", &zeroed, 1.0f, policy, &output,
                                      QUORVIL_ERROR_NOT_A_STREAM);
        for (k = 0; k < MISSING_KINDS; ++k) {
            const float missing = from_bits(missing_kinds[k]);
            failed += expect_peek_refusal(f, label, "a zeroed stream, a missing value", &zeroed,
                                          missing, policy, &output, QUORVIL_ERROR_NOT_A_STREAM);
            if (policy == QUORVIL_MISSING_REJECT) {
                failed += expect_peek_refusal(f, label, "reject, a missing value", started,
                                              missing, policy, &output,
                                              QUORVIL_ERROR_MISSING_VALUE);
                failed += expect_peek_refusal(f, label, "reject, a missing value, new stream",
                                              &fresh, missing, policy, &output,
                                              QUORVIL_ERROR_MISSING_VALUE);
            }
        }
    }
    /* The output right after the stream is no overlap. */
    block.stream = *started;
    block.after = from_bits(SENTINEL);
    if (f->peek(&block.stream, 1.0f, QUORVIL_MISSING_SKIP, &block.after) != QUORVIL_OK ||
        to_bits(block.after) == SENTINEL) {
        printf("%s FAIL peek: an output right after the stream was refused or not written\n",
               label);
        ++failed;
    }
    if (failed == 0) printf("%s: peek: every refusal has its code and writes nothing\n", label);
    return failed;
}

unsigned long stream_check_refusals(const stream_functions *functions, const char *label)
{
    static refusal r; /* static: a fixed place, reset on every run */
    const stream_init_function init = functions->init;
    const stream_update_function update = functions->update;
    QuorvilStream before, other;
    float *buffer = r.output + 16;
    uint64_t seed = 1234;
    int status, i;
    size_t byte;
    unsigned long flips = 0;

    memset(&r, 0, sizeof r);
    r.update = update;
    r.label = label;
    random_walk(r.values, REFUSAL_VALUES, 77, 1000.0f, 1.0f);
    if (init(NULL, 10, 40) != QUORVIL_ERROR_NULL_POINTER) {
        printf("%s FAIL QuorvilStreamInit(NULL) did not return QUORVIL_ERROR_NULL_POINTER\n", label);
        ++r.failed;
    }
    status = init(&r.stream, 10, 40);
    if (status == QUORVIL_OK) status = update(&r.stream, r.values, 20, r.output);
    if (status != QUORVIL_OK) {
        printf("%s FAIL could not start a stream: %d\n", label, status);
        return r.failed + 1;
    }
    before = r.stream;

    expect_refusal(&r, "NULL stream", NULL, NULL, r.values, 4, r.output, QUORVIL_ERROR_NULL_POINTER);
    expect_refusal(&r, "NULL stream, negative count", NULL, NULL, r.values, -1, r.output,
                   QUORVIL_ERROR_NULL_POINTER);
    expect_refusal(&r, "NULL values", &r.stream, &before, NULL, 4, r.output,
                   QUORVIL_ERROR_NULL_POINTER);
    expect_refusal(&r, "NULL result", &r.stream, &before, r.values + 20, 4, NULL,
                   QUORVIL_ERROR_NULL_POINTER);
    expect_refusal(&r, "NULL values, one value", &r.stream, &before, NULL, 1, NULL,
                   QUORVIL_ERROR_NULL_POINTER);
    expect_refusal(&r, "count -1", &r.stream, &before, r.values + 20, -1, r.output,
                   QUORVIL_ERROR_NEGATIVE_COUNT);
    expect_refusal(&r, "count INT32_MIN, NULL arrays", &r.stream, &before, NULL, INT32_MIN, NULL,
                   QUORVIL_ERROR_NEGATIVE_COUNT);
    expect_refusal(&r, "values one element after result", &r.stream, &before, buffer + 1, 8,
                   buffer, QUORVIL_ERROR_OVERLAP);
    expect_refusal(&r, "values one element before result", &r.stream, &before, buffer - 1, 8,
                   buffer, QUORVIL_ERROR_OVERLAP);
    expect_refusal(&r, "values sharing the last element of result", &r.stream, &before,
                   buffer + 7, 8, buffer, QUORVIL_ERROR_OVERLAP);
    expect_refusal(&r, "values a byte after result", &r.stream, &before,
                   (const float *)(const void *)((const unsigned char *)buffer + 1), 8, buffer,
                   QUORVIL_ERROR_OVERLAP);
    expect_refusal(&r, "result inside the stream", &r.stream, &before, r.values + 20, 4,
                   (float *)(void *)&r.stream.internal[2], QUORVIL_ERROR_OVERLAP);

    /* Memory that is not a stream: zeroed, garbage, another layout tag, every single bit
     * changed. */
    memset(&other, 0, sizeof other);
    {
        const QuorvilStream zeroed = other;
        expect_refusal(&r, "a zeroed struct", &other, &zeroed, r.values + 20, 4, r.output,
                       QUORVIL_ERROR_NOT_A_STREAM);
        expect_refusal(&r, "a zeroed struct, one value", &other, &zeroed, r.values + 20, 1,
                       r.output, QUORVIL_ERROR_NOT_A_STREAM);
    }
    for (i = 0; i < 200; ++i) {
        QuorvilStream garbage;
        unsigned char *bytes = (unsigned char *)&garbage;
        for (byte = 0; byte < sizeof garbage; ++byte) bytes[byte] = (unsigned char)stream_random(&seed);
        other = garbage;
        /* One value (the live case, whose step is computed before the check is known) and
         * several, alternately. */
        expect_refusal(&r, "garbage", &garbage, &other, r.values + 20, i % 2 == 0 ? 1 : 4,
                       r.output, QUORVIL_ERROR_NOT_A_STREAM);
    }
    other = before;
    other.layout = QUORVIL_STREAM_LAYOUT + 1; /* the next layout version */
    {
        const QuorvilStream next = other;
        expect_refusal(&r, "another layout version", &other, &next, r.values + 20, 4, r.output,
                       QUORVIL_ERROR_NOT_A_STREAM);
        expect_refusal(&r, "another layout version, one value", &other, &next, r.values + 20, 1,
                       r.output, QUORVIL_ERROR_NOT_A_STREAM);
    }
    for (byte = 0; byte < sizeof before && r.failed == 0; ++byte) {
        int bit;
        for (bit = 0; bit < 8; ++bit) {
            QuorvilStream flipped = before, expected;
            ((unsigned char *)&flipped)[byte] ^= (unsigned char)(1u << bit);
            expected = flipped;
            expect_refusal(&r, "a stream with one bit changed", &flipped, &expected,
                           r.values + 20, 4, r.output, QUORVIL_ERROR_NOT_A_STREAM);
            expect_refusal(&r, "a stream with one bit changed, one value", &flipped, &expected,
                           r.values + 20, 1, r.output, QUORVIL_ERROR_NOT_A_STREAM);
            ++flips;
        }
    }

    /* What is accepted: no values and NULL arrays (nothing changes), adjacent arrays, the same
     * array. */
    status = update(&r.stream, NULL, 0, NULL);
    if (status != QUORVIL_OK || memcmp(&r.stream, &before, sizeof before) != 0) {
        printf("%s FAIL an update of 0 values with NULL arrays returned %d or changed the "
               "stream\n", label, status);
        ++r.failed;
    }
    memcpy(buffer, r.values + 20, 8 * sizeof(float));
    status = update(&r.stream, buffer, 8, buffer + 8);
    if (status == QUORVIL_OK) status = update(&r.stream, buffer + 8, 8, buffer + 8);
    if (status != QUORVIL_OK) {
        printf("%s FAIL adjacent or identical arrays were refused: %d\n", label, status);
        ++r.failed;
    }
    r.failed += append_refusals(functions, &r.stream, r.values, label);
    r.failed += peek_refusals(functions, &r.stream, label);
    if (r.failed == 0) {
        printf("%s: every refusal has its code and writes nothing (%lu single-bit changes "
               "refused)\n", label, flips);
    }
    return r.failed;
}

/* ------------------------------------------------------------------------------------------ */
/* Saved to a file                                                                             */

unsigned long stream_check_saved(const stream_functions *functions, golden_function quorvil,
                                 const char *path, const char *label)
{
    const stream_init_function init = functions->init;
    const stream_update_function update = functions->update;
    enum { COUNT = 3000, SAVED_AT = 1234 };
    static float values[COUNT], reference[COUNT], output[COUNT];
    QuorvilStream stream, restored;
    unsigned long failed = 0;
    size_t cut;
    int32_t i;
    FILE *file;

    random_walk(values, COUNT, 4321, 1000.0f, 1.0f);
    quorvil(values, 20, 100, COUNT, reference);
    if (init(&stream, 20, 100) != QUORVIL_OK ||
        update(&stream, values, SAVED_AT, output) != QUORVIL_OK) {
        printf("%s FAIL could not start the stream\n", label);
        return 1;
    }
    file = fopen(path, "w+b");
    if (file == NULL || fwrite(&stream, 1, sizeof stream, file) != sizeof stream ||
        fflush(file) != 0) {
        printf("%s FAIL cannot write %s\n", label, path);
        if (file != NULL) fclose(file);
        return 1;
    }

    /* Read back whole: the stream resumes exactly. */
    memset(&restored, 0, sizeof restored);
    rewind(file);
    if (fread(&restored, 1, sizeof restored, file) != sizeof restored) {
        printf("%s FAIL cannot read %s back\n", label, path);
        ++failed;
    } else if (update(&restored, values + SAVED_AT, COUNT - SAVED_AT, output + SAVED_AT) !=
               QUORVIL_OK) {
        printf("%s FAIL the stream read back was refused\n", label);
        ++failed;
    } else {
        for (i = 3; i < COUNT; ++i) {
            if (!golden_bits_match(to_bits(reference[i]), to_bits(output[i]))) {
                printf("%s FAIL resumed stream: index %ld is %08lx, Quorvil gives %08lx\n", label,
                       (long)i, (unsigned long)to_bits(output[i]),
                       (unsigned long)to_bits(reference[i]));
                ++failed;
                break;
            }
        }
    }

    /* The file's bytes, as every host kept streams before there was a saved form, load through
     * QuorvilStreamLoad on a little-endian platform, where they are the saved form, and resume
     * exactly; on a big-endian one they are not the saved form and are refused. */
    {
        unsigned char bytes[sizeof(QuorvilStream)];
        QuorvilStream loaded;
        int status;
        rewind(file);
        memset(&loaded, 0x3c, sizeof loaded);
        if (fread(bytes, 1, sizeof bytes, file) != sizeof bytes) {
            printf("%s FAIL cannot read %s back\n", label, path);
            ++failed;
        } else if ((status = functions->load(&loaded, bytes, sizeof bytes)) !=
                   (little_endian() ? QUORVIL_OK : QUORVIL_ERROR_NOT_A_STREAM)) {
            printf("%s FAIL QuorvilStreamLoad of a stream's memory read back returned %d\n",
                   label, status);
            ++failed;
        } else if (status == QUORVIL_OK) {
            for (i = SAVED_AT; i < COUNT; ++i) output[i] = from_bits(SENTINEL);
            if (update(&loaded, values + SAVED_AT, COUNT - SAVED_AT, output + SAVED_AT) !=
                    QUORVIL_OK ||
                memcmp(output + SAVED_AT, reference + SAVED_AT,
                       (size_t)(COUNT - SAVED_AT) * sizeof(float)) != 0) {
                printf("%s FAIL the memory loaded by QuorvilStreamLoad did not resume exactly\n",
                       label);
                ++failed;
            }
        }
    }

    /* Cut short: the rest of the struct keeps what it held (zero or garbage). */
    for (cut = 0; cut < offsetof(QuorvilStream, internal) + 100; cut += 12) {
        int fill;
        for (fill = 0; fill < 2; ++fill) {
            memset(&restored, fill == 0 ? 0x00 : 0xa7, sizeof restored);
            rewind(file);
            if (fread(&restored, 1, cut, file) != cut ||
                update(&restored, values, 4, output) != QUORVIL_ERROR_NOT_A_STREAM) {
                printf("%s FAIL a stream cut to %lu bytes was not refused\n", label,
                       (unsigned long)cut);
                ++failed;
            }
        }
    }

    /* Any one byte of the file changed. */
    for (cut = 0; cut < sizeof stream; ++cut) {
        const unsigned char *bytes = (const unsigned char *)&stream;
        fseek(file, (long)cut, SEEK_SET);
        fputc(bytes[cut] ^ 0x40, file);
        fflush(file);
        rewind(file);
        if (fread(&restored, 1, sizeof restored, file) != sizeof restored ||
            update(&restored, values, cut % 2 == 0 ? 1 : 4, output) !=
                QUORVIL_ERROR_NOT_A_STREAM) {
            printf("%s FAIL a saved stream with byte %lu changed was not refused\n", label,
                   (unsigned long)cut);
            ++failed;
        }
        fseek(file, (long)cut, SEEK_SET);
        fputc(bytes[cut], file);
        fflush(file);
    }
    fclose(file);
    remove(path);
    if (failed == 0) {
        printf("%s: a saved stream resumes exactly; cut short or with any byte changed it is "
               "refused\n", label);
    }
    return failed;
}

/* ------------------------------------------------------------------------------------------ */
/* The saved form                                                                              */

/* A pattern a refused call must leave in the memory it was given. */
static void fill(void *memory, size_t size, unsigned char pattern)
{
    memset(memory, pattern, size);
}

static int filled(const void *memory, size_t size, unsigned char pattern)
{
    const unsigned char *bytes = (const unsigned char *)memory;
    size_t i;
    for (i = 0; i < size; ++i) {
        if (bytes[i] != pattern) return 0;
    }
    return 1;
}

/* Loads `size` bytes and expects `code`, the destination untouched. Returns 1 on a failure. */
static unsigned long expect_load_refusal(const stream_functions *f, const char *label,
                                         const char *what, const unsigned char *bytes,
                                         int64_t size, int code)
{
    QuorvilStream target;
    int status;
    fill(&target, sizeof target, 0x3c);
    status = f->load(&target, bytes, size);
    if (status != code) {
        printf("%s FAIL load, %s (size %lld): returned %d, expected %d\n", label, what,
               (long long)size, status, code);
        return 1;
    }
    if (!filled(&target, sizeof target, 0x3c)) {
        printf("%s FAIL load, %s: the stream was written\n", label, what);
        return 1;
    }
    return 0;
}

/* The outputs of `stream` continued with values [from, count) against the reference: Quorvil
 * over the whole series fed under policy missing (compacted here under SKIP). */
static unsigned long continue_and_compare(const stream_functions *f, golden_function quorvil,
                                          const char *label, const char *what,
                                          QuorvilStream *stream, const float *values,
                                          int32_t count, int32_t from, int32_t smooth,
                                          int32_t high_pass, int32_t missing)
{
    float *compacted = (float *)malloc(((size_t)count + 1) * sizeof(float));
    float *reference = (float *)malloc(((size_t)count + 1) * sizeof(float));
    float *output = (float *)malloc(((size_t)count + 1) * sizeof(float));
    unsigned long failed = 0;
    int32_t i, m = 0, n = 0;
    int status;
    if (compacted == NULL || reference == NULL || output == NULL) {
        printf("%s FAIL %s: out of memory\n", label, what);
        failed = 1;
        goto done;
    }
    for (i = 0; i < count; ++i) {
        if (missing != QUORVIL_MISSING_SKIP || !stream_is_missing(values[i])) {
            compacted[n++] = values[i];
        }
    }
    for (i = 0; i < n; ++i) reference[i] = from_bits(SENTINEL);
    quorvil(compacted, smooth, high_pass, n, reference);
    status = f->append(stream, values + from, count - from, output + from, missing);
    if (status != QUORVIL_OK) {
        printf("%s FAIL %s: continuing returned %d\n", label, what, status);
        failed = 1;
        goto done;
    }
    for (i = 0; i < count; ++i) {
        const int present = missing != QUORVIL_MISSING_SKIP || !stream_is_missing(values[i]);
        if (i >= from) {
            const uint32_t actual = to_bits(output[i]);
            const int ok = !present || m < 3 ? is_quiet_nan(actual)
                                             : golden_bits_match(to_bits(reference[m]), actual);
            if (!ok) {
                printf("%s FAIL %s: index %ld is %08lx, Quorvil gives %08lx\n", label, what,
                       (long)i, (unsigned long)actual,
                       present && m >= 3 ? (unsigned long)to_bits(reference[m]) : 0x7fc00000ul);
                failed = 1;
                break;
            }
        }
        if (present) ++m;
    }
done:
    free(compacted);
    free(reference);
    free(output);
    return failed;
}

unsigned long stream_check_save_load(const stream_functions *functions, golden_function quorvil,
                                     const char *label)
{
    enum { COUNT = 2000 };
    /* Where the stream is saved: new, in the warm-up, the first output, long past it; the
     * series has missing values, fed under SKIP and PROPAGATE. */
    static const int32_t saved_at[] = {0, 1, 2, 3, 4, 40, 1234};
    static float values[COUNT];
    const stream_functions *f = functions;
    const int little = little_endian();
    unsigned long failed = 0;
    size_t a, byte;
    int32_t missing;
    int bit, status;

    stream_fixture_series(99, values, COUNT);
    for (missing = QUORVIL_MISSING_PROPAGATE; missing <= QUORVIL_MISSING_SKIP; ++missing) {
        for (a = 0; a < sizeof saved_at / sizeof saved_at[0]; ++a) {
            QuorvilStream stream, loaded, in_place;
            unsigned char saved[QUORVIL_STREAM_SAVED_BYTES + 1];
            float scratch[COUNT];
            char what[128];
            snprintf(what, sizeof what, "saved at %ld (%s)", (long)saved_at[a],
                     missing == QUORVIL_MISSING_SKIP ? "skip" : "propagate");
            if (f->init(&stream, 12, 48) != QUORVIL_OK ||
                f->append(&stream, values, saved_at[a], scratch, missing) != QUORVIL_OK) {
                printf("%s FAIL %s: could not start the stream\n", label, what);
                return failed + 1;
            }
            fill(saved, sizeof saved, 0x5a);
            status = f->save(&stream, saved);
            if (status != QUORVIL_OK || saved[QUORVIL_STREAM_SAVED_BYTES] != 0x5a) {
                printf("%s FAIL %s: save returned %d or wrote past the saved form\n", label, what,
                       status);
                ++failed;
                continue;
            }
            /* On a little-endian platform the saved form is the memory: the bytes hosts wrote
             * with earlier versions. On a big-endian one the memory is not the saved form. */
            if (little ? memcmp(saved, &stream, sizeof stream) != 0
                       : f->load(&loaded, (const unsigned char *)&stream, sizeof stream) !=
                             QUORVIL_ERROR_NOT_A_STREAM) {
                printf("%s FAIL %s: %s\n", label, what,
                       little ? "the saved form is not the struct's memory"
                              : "the memory of a stream loads as a saved form");
                ++failed;
            }
            fill(&loaded, sizeof loaded, 0xc3);
            status = f->load(&loaded, saved, QUORVIL_STREAM_SAVED_BYTES);
            if (status != QUORVIL_OK || memcmp(&loaded, &stream, sizeof stream) != 0) {
                printf("%s FAIL %s: load returned %d or another stream\n", label, what, status);
                ++failed;
                continue;
            }
            /* In place both ways: the struct's memory becomes the saved form and back. */
            in_place = stream;
            if (f->save(&in_place, (unsigned char *)&in_place) != QUORVIL_OK ||
                memcmp(&in_place, saved, sizeof in_place) != 0 ||
                f->load(&in_place, (const unsigned char *)&in_place, sizeof in_place) !=
                    QUORVIL_OK ||
                memcmp(&in_place, &stream, sizeof stream) != 0) {
                printf("%s FAIL %s: saving or loading in place\n", label, what);
                ++failed;
            }
            failed += continue_and_compare(f, quorvil, label, what, &loaded, values, COUNT,
                                           saved_at[a], 12, 48, missing);
        }
    }

    /* Refused, nothing written: any one bit of the saved form changed, every wrong size. */
    {
        QuorvilStream stream, untouched;
        unsigned char saved[2 * QUORVIL_STREAM_SAVED_BYTES], changed[QUORVIL_STREAM_SAVED_BYTES];
        static const int64_t sizes[] = {0, 1, 8, 159, 161, 320, -1, -160, INT64_MIN, INT64_MAX,
                                        (int64_t)1 << 32, ((int64_t)1 << 32) + 160};
        float scratch[500];
        if (f->init(&stream, 10, 40) != QUORVIL_OK ||
            f->update(&stream, values, 500, scratch) != QUORVIL_OK ||
            f->save(&stream, saved) != QUORVIL_OK ||
            f->save(&stream, saved + QUORVIL_STREAM_SAVED_BYTES) != QUORVIL_OK) {
            printf("%s FAIL could not save a stream\n", label);
            return failed + 1;
        }
        for (byte = 0; byte < QUORVIL_STREAM_SAVED_BYTES; ++byte) {
            for (bit = 0; bit < 8; ++bit) {
                memcpy(changed, saved, sizeof changed);
                changed[byte] ^= (unsigned char)(1u << bit);
                if (expect_load_refusal(f, label, "one bit changed", changed,
                                        QUORVIL_STREAM_SAVED_BYTES, QUORVIL_ERROR_NOT_A_STREAM)) {
                    printf("%s FAIL (byte %lu, bit %d)\n", label, (unsigned long)byte, bit);
                    ++failed;
                    byte = QUORVIL_STREAM_SAVED_BYTES;
                    break;
                }
            }
        }
        for (a = 0; a < sizeof sizes / sizeof sizes[0]; ++a) {
            failed += expect_load_refusal(f, label, "a wrong size", saved, sizes[a],
                                          QUORVIL_ERROR_NOT_A_STREAM);
        }
        /* The saved form of another layout version, and zeroed or patterned bytes. */
        memcpy(changed, saved, sizeof changed);
        changed[little ? 0 : 7] ^= 0x01;
        failed += expect_load_refusal(f, label, "another layout version", changed,
                                      QUORVIL_STREAM_SAVED_BYTES, QUORVIL_ERROR_NOT_A_STREAM);
        fill(changed, sizeof changed, 0);
        failed += expect_load_refusal(f, label, "zeroed bytes", changed,
                                      QUORVIL_STREAM_SAVED_BYTES, QUORVIL_ERROR_NOT_A_STREAM);
        fill(changed, sizeof changed, 0xa7);
        failed += expect_load_refusal(f, label, "patterned bytes", changed,
                                      QUORVIL_STREAM_SAVED_BYTES, QUORVIL_ERROR_NOT_A_STREAM);
        /* NULL pointers, whatever the size. */
        failed += expect_load_refusal(f, label, "NULL bytes", NULL, QUORVIL_STREAM_SAVED_BYTES,
                                      QUORVIL_ERROR_NULL_POINTER);
        failed += expect_load_refusal(f, label, "NULL bytes, size 0", NULL, 0,
                                      QUORVIL_ERROR_NULL_POINTER);
        if (f->load(NULL, saved, QUORVIL_STREAM_SAVED_BYTES) != QUORVIL_ERROR_NULL_POINTER ||
            f->save(NULL, changed) != QUORVIL_ERROR_NULL_POINTER ||
            f->save(&stream, NULL) != QUORVIL_ERROR_NULL_POINTER) {
            printf("%s FAIL a NULL stream or bytes was not QUORVIL_ERROR_NULL_POINTER\n", label);
            ++failed;
        }
        /* Memory that is not a stream is not saved: the bytes stay as they were. */
        for (byte = 0; byte < sizeof stream; byte += 13) {
            untouched = stream;
            ((unsigned char *)&untouched)[byte] ^= 0x20;
            fill(changed, sizeof changed, 0x77);
            status = f->save(&untouched, changed);
            if (status != QUORVIL_ERROR_NOT_A_STREAM ||
                !filled(changed, sizeof changed, 0x77)) {
                printf("%s FAIL saving a stream with byte %lu changed returned %d or wrote\n",
                       label, (unsigned long)byte, status);
                ++failed;
                break;
            }
        }
        memset(&untouched, 0, sizeof untouched);
        fill(changed, sizeof changed, 0x77);
        if (f->save(&untouched, changed) != QUORVIL_ERROR_NOT_A_STREAM ||
            !filled(changed, sizeof changed, 0x77)) {
            printf("%s FAIL a zeroed struct was saved\n", label);
            ++failed;
        }
        /* Bytes and stream overlapping at an offset: the saved bytes are read whole first. */
        {
            unsigned char block[QUORVIL_STREAM_SAVED_BYTES + 64];
            QuorvilStream back;
            memcpy(block + 24, saved, QUORVIL_STREAM_SAVED_BYTES);
            if (f->load((QuorvilStream *)(void *)(block + 8), block + 24,
                        QUORVIL_STREAM_SAVED_BYTES) != QUORVIL_OK) {
                printf("%s FAIL load from bytes overlapping the stream\n", label);
                ++failed;
            } else {
                memcpy(&back, block + 8, sizeof back);
                if (memcmp(&back, &stream, sizeof back) != 0) {
                    printf("%s FAIL load from overlapping bytes gave another stream\n", label);
                    ++failed;
                }
            }
        }
    }
    if (failed == 0) {
        printf("%s: saved and loaded at every stage, continuing bit for bit (%s: the saved form "
               "is %s); every changed bit, wrong size, NULL and non-stream refused\n",
               label, little ? "little-endian" : "big-endian",
               little ? "the struct's memory" : "not the struct's memory, which is refused");
    }
    return failed;
}

/* ------------------------------------------------------------------------------------------ */
/* Saved streams that travel between platforms                                                 */

void stream_fixture_series(uint64_t seed, float *values, int32_t count)
{
    /* Prices in units of 1/64 from about 1000, as integers: every float is exact and the same
     * everywhere, converted from an integer below 2^24 and scaled by a power of two. */
    int32_t price = 64000, i;
    for (i = 0; i < count; ++i) {
        price += (int32_t)(stream_random(&seed) % 129u) - 64;
        if (price < 64) price = 64;
        values[i] = (float)price * 0.015625f;
        if (i % 97 == 50) values[i] = from_bits(missing_kinds[(size_t)(i / 97) % MISSING_KINDS]);
    }
}

int stream_fixture_write(const stream_functions *functions, int32_t smoothPeriod,
                         int32_t highPassPeriod, uint64_t seed, int32_t count, int32_t savedAt,
                         const char *origin, void *out)
{
    FILE *file = (FILE *)out;
    float *values = (float *)malloc(((size_t)count + 1) * sizeof(float));
    float *scratch = (float *)malloc(((size_t)count + 1) * sizeof(float));
    unsigned char saved[QUORVIL_STREAM_SAVED_BYTES];
    QuorvilStream stream;
    const char *line = origin;
    size_t i;
    int status = -1;
    if (values == NULL || scratch == NULL || savedAt < 0 || savedAt > count) goto done;
    stream_fixture_series(seed, values, count);
    if (functions->init(&stream, smoothPeriod, highPassPeriod) != QUORVIL_OK ||
        functions->append(&stream, values, savedAt, scratch, QUORVIL_MISSING_SKIP) != QUORVIL_OK ||
        functions->save(&stream, saved) != QUORVIL_OK) {
        goto done;
    }
    while (*line != '\0') {
        const char *end = strchr(line, '\n');
        const size_t length = end != NULL ? (size_t)(end - line) : strlen(line);
        fprintf(file, "# %.*s\n", (int)length, line);
        line += length + (end != NULL ? 1 : 0);
    }
    fprintf(file, "periods %ld %ld\nseries %llu %ld\nsaved_at %ld\nbytes ", (long)smoothPeriod,
            (long)highPassPeriod, (unsigned long long)seed, (long)count, (long)savedAt);
    for (i = 0; i < sizeof saved; ++i) fprintf(file, "%02x", saved[i]);
    fprintf(file, "\n");
    status = ferror(file) ? -1 : 0;
done:
    free(values);
    free(scratch);
    return status;
}

/* The next record of a fixture: its keyword and the decimal integers after it. */
static int fixture_record(vector_reader *r, const char *keyword, size_t integers,
                          long long low, long long high, long long values[2])
{
    char fields[3][32];
    size_t i;
    if (vector_record(r, fields[0], sizeof fields[0], 3) != 1 + integers ||
        strcmp(fields[0], keyword) != 0) {
        return 0;
    }
    for (i = 0; i < integers; ++i) {
        if (!vector_integer(fields[1 + i], low, high, &values[i])) return 0;
    }
    return 1;
}

unsigned long stream_check_fixture(const stream_functions *functions, golden_function quorvil,
                                   const char *path, const char *label)
{
    vector_reader r;
    char error[512], what[640], bytes_text[8 + 2 * QUORVIL_STREAM_SAVED_BYTES], keyword[16];
    long long periods[2], series[2], saved[2];
    long smooth, high_pass, count, saved_at;
    unsigned long long seed;
    unsigned char bytes[QUORVIL_STREAM_SAVED_BYTES], here[QUORVIL_STREAM_SAVED_BYTES];
    float *values = NULL, *scratch = NULL;
    QuorvilStream stream, made;
    unsigned long failed = 0;
    size_t i;
    const char *name = strrchr(path, '/');
    name = name != NULL ? name + 1 : path;
    snprintf(what, sizeof what, "%s", name);

    if (vector_open(&r, path, error, sizeof error) != 0) {
        printf("%s FAIL %s\n", label, error);
        return 1;
    }
    /* periods <smooth> <high-pass>, series <seed> <count>, saved_at <n>, bytes <hex>. */
    if (!fixture_record(&r, "periods", 2, INT32_MIN, INT32_MAX, periods) ||
        !fixture_record(&r, "series", 2, 0, 1000000000000000000LL, series) ||
        !fixture_record(&r, "saved_at", 1, 0, 1000000, saved) ||
        !vector_token(&r, keyword, sizeof keyword) || strcmp(keyword, "bytes") != 0 ||
        vector_token(&r, bytes_text, sizeof bytes_text) != 2 * sizeof bytes ||
        series[1] < 1 || series[1] > 1000000 || saved[0] > series[1]) {
        printf("%s FAIL %s is not a fixture of the documented format\n", label, path);
        vector_close(&r);
        return 1;
    }
    vector_close(&r);
    smooth = (long)periods[0];
    high_pass = (long)periods[1];
    seed = (unsigned long long)series[0];
    count = (long)series[1];
    saved_at = (long)saved[0];
    for (i = 0; i < sizeof bytes; ++i) {
        const char pair[3] = {bytes_text[2 * i], bytes_text[2 * i + 1], '\0'};
        uint64_t value;
        if (!vector_hex(pair, 2, &value)) {
            printf("%s FAIL %s: byte %lu is not hex\n", label, path, (unsigned long)i);
            return 1;
        }
        bytes[i] = (unsigned char)value;
    }
    values = (float *)malloc(((size_t)count + 1) * sizeof(float));
    scratch = (float *)malloc(((size_t)count + 1) * sizeof(float));
    if (values == NULL || scratch == NULL) {
        printf("%s FAIL out of memory\n", label);
        failed = 1;
        goto done;
    }
    stream_fixture_series((uint64_t)seed, values, (int32_t)count);

    /* The bytes of the other platform load here and continue as Quorvil does here. */
    if (functions->load(&stream, bytes, sizeof bytes) != QUORVIL_OK) {
        printf("%s FAIL %s: the saved stream was refused\n", label, what);
        failed = 1;
        goto done;
    }
    if (stream.count != saved_at - saved_at / 97 - (saved_at % 97 > 50 ? 1 : 0) ||
        stream.smoothPeriod != smooth || stream.highPassPeriod != high_pass) {
        printf("%s FAIL %s: the loaded stream reads count %lld, periods (%ld, %ld)\n", label,
               what, (long long)stream.count, (long)stream.smoothPeriod,
               (long)stream.highPassPeriod);
        ++failed;
    }
    failed += continue_and_compare(functions, quorvil, label, what, &stream, values,
                                   (int32_t)count, (int32_t)saved_at, (int32_t)smooth,
                                   (int32_t)high_pass, QUORVIL_MISSING_SKIP);
    /* The same stream made here saves to the same bytes. */
    if (functions->init(&made, (int32_t)smooth, (int32_t)high_pass) != QUORVIL_OK ||
        functions->append(&made, values, (int32_t)saved_at, scratch, QUORVIL_MISSING_SKIP) !=
            QUORVIL_OK ||
        functions->save(&made, here) != QUORVIL_OK) {
        printf("%s FAIL %s: could not make the stream again\n", label, what);
        ++failed;
    } else {
        for (i = 0; i < sizeof here; ++i) {
            if (here[i] != bytes[i]) {
                printf("%s FAIL %s: made here, the saved form differs at byte %lu (%02x, the "
                       "fixture has %02x)\n",
                       label, what, (unsigned long)i, here[i], bytes[i]);
                ++failed;
                break;
            }
        }
    }
    if (failed == 0) {
        printf("%s: %s loads, continues for %ld values bit for bit as Quorvil here, and is what "
               "this platform saves for the same stream\n",
               label, what, count - saved_at);
    }
done:
    free(values);
    free(scratch);
    return failed;
}
