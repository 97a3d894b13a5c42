#include "stream_check.h"

#include <stddef.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

/* Output pre-fill: an arbitrary pattern no output has (a negative NaN with a payload). */
#define SENTINEL 0xffa5a5a5u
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

enum series_kind {
    WALK,       /* random walk around 1000 */
    IMPULSE,    /* 0, 0, 0, height, then zeros: the mean square decays into subnormals */
    SPECIAL,    /* random walk with one special value at `at` */
    CONSTANT,   /* every value `height` */
    RAMP,       /* 1, 2, 3, ... */
    HUGE_SWING  /* +-height alternating: the float second difference overflows */
};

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
    }
    return 1;
}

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
    const uint32_t *expected;  /* Quorvil's output; indices 0 to 2 not used */
    int32_t smooth, high_pass;
    float *output;             /* count + 1 elements, the last a guard */
    float *copy_output;        /* the same for the copies */
    float *scratch;            /* in-place updates: the chunk's values, then its outputs */
    unsigned long failures;
    char *message;
    size_t message_size;
} run;

static void fail(run *r, const char *what, int32_t index, uint32_t actual, uint32_t wanted)
{
    if (r->failures++ == 0) {
        snprintf(r->message, r->message_size,
                 "%s periods (%ld, %ld) %s: index %ld is %08lx, expected %08lx",
                 r->series->name, (long)r->smooth, (long)r->high_pass, what, (long)index,
                 (unsigned long)actual, (unsigned long)wanted);
    }
}

static void fail_text(run *r, const char *what, const char *text, long number)
{
    if (r->failures++ == 0) {
        snprintf(r->message, r->message_size, "%s periods (%ld, %ld) %s: %s %ld", r->series->name,
                 (long)r->smooth, (long)r->high_pass, what, text, number);
    }
}

/* Checks outputs [from, to) of the stream against the reference. */
static void compare(run *r, const char *what, const float *output, int32_t from, int32_t to)
{
    int32_t i;
    for (i = from; i < to; ++i) {
        const uint32_t actual = to_bits(output[i]);
        if (i < 3) {
            if (!is_quiet_nan(actual)) {
                fail(r, what, i, actual, 0x7fc00000u);
                return;
            }
        } else if (!golden_bits_match(r->expected[i], actual)) {
            fail(r, what, i, actual, r->expected[i]);
            return;
        }
    }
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
    snprintf(what, sizeof what, "%s%s", chunking_names[chunking], copies > 0 ? "" : " (copy)");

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
            r->api->copy(r->api->context, copy, stream);
            for (i = position; i <= count; ++i) r->copy_output[i] = from_bits(SENTINEL);
            feed(r, copy, r->copy_output, position, (enum chunking)((chunking + 1 + made) % CHUNKINGS),
                 seed + 977u * (uint64_t)(made + 1), 0);
            ++made;
            next_copy = position + 1 + (int32_t)(stream_random(&random) % (uint64_t)(count + 1));
        }
        if (chunking == RANDOM_IN_PLACE) {
            /* values == result: the chunk's values are overwritten by its outputs. */
            memcpy(r->scratch, r->series->values + position, (size_t)size * sizeof(float));
            status = r->api->update(r->api->context, stream, r->scratch, size, r->scratch);
            memcpy(output + position, r->scratch, (size_t)size * sizeof(float));
        } else {
            status = r->api->update(r->api->context, stream, r->series->values + position, size,
                                    output + position);
        }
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

unsigned long stream_check_series(const stream_api *api, const stream_series *series,
                                  int32_t smoothPeriod, int32_t highPassPeriod, char *message,
                                  size_t message_size)
{
    const int32_t count = series->count;
    const size_t elements = (size_t)count + 1;
    float *reference = (float *)malloc(elements * sizeof(float));
    uint32_t *expected = (uint32_t *)malloc(elements * sizeof(uint32_t));
    float *original = (float *)malloc(elements * sizeof(float));
    void *stream = malloc(api->size);
    run r;
    int c;
    int32_t i;

    memset(&r, 0, sizeof r);
    r.api = api;
    r.series = series;
    r.expected = expected;
    r.smooth = smoothPeriod;
    r.high_pass = highPassPeriod;
    r.output = (float *)malloc(elements * sizeof(float));
    r.copy_output = (float *)malloc(elements * sizeof(float));
    r.scratch = (float *)malloc(elements * sizeof(float));
    r.message = message;
    r.message_size = message_size;
    message[0] = '\0';
    if (reference == NULL || expected == NULL || original == NULL || stream == NULL ||
        r.output == NULL || r.copy_output == NULL || r.scratch == NULL) {
        snprintf(message, message_size, "%s: out of memory", series->name);
        r.failures = 1;
        goto done;
    }

    memcpy(original, series->values, (size_t)count * sizeof(float));
    for (i = 0; i < count; ++i) reference[i] = from_bits(SENTINEL);
    api->quorvil(series->values, smoothPeriod, highPassPeriod, count, reference);
    for (i = 0; i < count; ++i) expected[i] = to_bits(reference[i]);

    for (c = 0; c < CHUNKINGS && r.failures == 0; ++c) {
        const int status = api->init(api->context, stream, smoothPeriod, highPassPeriod);
        for (i = 0; i <= count; ++i) r.output[i] = from_bits(SENTINEL);
        if (status != 0) {
            fail_text(&r, "init", "returned", status);
            break;
        }
        feed(&r, stream, r.output, 0, (enum chunking)c, 0x5eed0000u + (uint64_t)c * 131u + (uint64_t)count,
             c == WHOLE ? 0 : COPIES);
    }
    if (r.failures == 0 && memcmp(original, series->values, (size_t)count * sizeof(float)) != 0) {
        fail_text(&r, "every chunking", "changed its input values, count", count);
    }

done:
    free(reference);
    free(expected);
    free(original);
    free(stream);
    free(r.output);
    free(r.copy_output);
    free(r.scratch);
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

static int export_init(void *context, void *stream, int32_t smoothPeriod, int32_t highPassPeriod)
{
    stream_export *e = (stream_export *)context;
    hostile_fpu_state before, after;
    uint32_t lost;
    int status;
    if (e->hostile == NULL) return e->init((QuorvilStream *)stream, smoothPeriod, highPassPeriod);
    lost = hostile_fpu_apply(e->hostile);
    hostile_fpu_capture(&before);
    status = e->init((QuorvilStream *)stream, smoothPeriod, highPassPeriod);
    hostile_fpu_capture(&after);
    hostile_fpu_reset();
    hostile_done(e, lost, &before, &after);
    return status;
}

static int export_update(void *context, void *stream, const float *values, int32_t count,
                         float *result)
{
    stream_export *e = (stream_export *)context;
    hostile_fpu_state before, after;
    uint32_t lost;
    int status;
    if (e->hostile == NULL) return e->update((QuorvilStream *)stream, values, count, result);
    lost = hostile_fpu_apply(e->hostile);
    hostile_fpu_capture(&before);
    status = e->update((QuorvilStream *)stream, values, count, result);
    hostile_fpu_capture(&after);
    hostile_fpu_reset();
    hostile_done(e, lost, &before, &after);
    return status;
}

/* Copies as hosts make them: struct assignment and memcpy, alternately. */
static void export_copy(void *context, void *to, const void *from)
{
    stream_export *e = (stream_export *)context;
    if (e->copies++ % 2 == 0) {
        *(QuorvilStream *)to = *(const QuorvilStream *)from;
    } else {
        memcpy(to, from, sizeof(QuorvilStream));
    }
}

void stream_export_api(stream_export *functions, golden_function quorvil, stream_api *api)
{
    api->size = sizeof(QuorvilStream);
    api->init = export_init;
    api->update = export_update;
    api->copy = export_copy;
    api->context = functions;
    api->quorvil = quorvil;
}

unsigned long stream_check_hostile(stream_init_function init, stream_update_function update,
                                   golden_function quorvil, const char *label)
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
        e.init = init;
        e.update = update;
        e.hostile = &state;
        stream_export_api(&e, quorvil, &api);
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

unsigned long stream_check_refusals(stream_init_function init, stream_update_function update,
                                    const char *label)
{
    static refusal r; /* static: a fixed place, reset on every run */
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
    if (r.failed == 0) {
        printf("%s: every refusal has its code and writes nothing (%lu single-bit changes "
               "refused)\n", label, flips);
    }
    return r.failed;
}

/* ------------------------------------------------------------------------------------------ */
/* Saved to a file                                                                             */

unsigned long stream_check_saved(stream_init_function init, stream_update_function update,
                                 golden_function quorvil, const char *path, const char *label)
{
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
