/*
 * Loads recorded test cases from a text file and replays them against a function, comparing memory
 * bit by bit. golden_load reads the cases token by token, with read_values expanding the arrays,
 * and hands them over in a set that golden_free releases. golden_run copies a case's memory
 * between guards, calls the function inside that copy and compares the whole buffer with the
 * expected image; golden_run_all does this for a set and counts the failures.
 */
#include "golden.h"

#include "bits.h"
#include "vector_file.h"

#include <limits.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

/* Canary written around the buffer: an arbitrary pattern (a tiny negative float). */
#define GOLDEN_CANARY 0x9e3779b9u

/* Reads "<L> <values...>" into a new array; values are 8 hex digits, optionally "*N". */
static int read_values(vector_reader *r, size_t *length, uint32_t **values, char *error,
                       size_t error_size)
{
    /* Returns 1 with a new array in *values, which the caller then owns, or 0 with the reason in
       error and *values untouched. A *length of (size_t)-1 means not known yet; otherwise the
       declared length must equal it. */
    char token[64];
    long long declared;
    size_t filled = 0;
    uint32_t *out;
    if (!vector_token(r, token, sizeof token) || !vector_integer(token, 0, 100000000, &declared)) {
        snprintf(error, error_size, "line %lu: bad value count", (unsigned long)r->token_line);
        return 0;
    }
    if (*length != (size_t)-1 && *length != (size_t)declared) {
        snprintf(error, error_size, "line %lu: memory and expected differ in length",
                 (unsigned long)r->token_line);
        return 0;
    }
    *length = (size_t)declared;
    /* The extra element keeps the size above 0, so an empty array is not NULL, which golden_load
       takes to mean that the field was not given. */
    out = (uint32_t *)malloc(((size_t)declared + 1) * sizeof *out);
    if (out == NULL) {
        snprintf(error, error_size, "out of memory");
        return 0;
    }
    while (filled < (size_t)declared) {
        char bits_text[9];
        uint64_t bits;
        long long repeat = 1;
        if (!vector_token(r, token, sizeof token)) break;
        /* 8 hex digits, then nothing or "*N". */
        if (strlen(token) < 8) goto bad;
        memcpy(bits_text, token, 8);
        bits_text[8] = '\0';
        if (!vector_hex(bits_text, 8, &bits)) goto bad;
        if (token[8] == '*') {
            /* A run such as 3f800000*4 stores the value four times. */
            if (!vector_integer(token + 9, 1, declared, &repeat)) goto bad;
        } else if (token[8] != '\0') {
            goto bad;
        }
        /* Compared with the room left, before anything is stored: with 10 declared and 8 filled, a
           run of 3 is refused instead of writing past the array. */
        if ((size_t)repeat > (size_t)declared - filled) goto bad;
        while (repeat-- > 0) out[filled++] = (uint32_t)bits;
    }
    /* Reached with too few values only when the input ended early, as bad tokens and long runs
       leave through bad. */
    if (filled != (size_t)declared) {
        snprintf(error, error_size, "line %lu: expected %lld values, found %lu",
                 (unsigned long)r->line, declared, (unsigned long)filled);
        free(out);
        return 0;
    }
    *values = out;
    return 1;
bad:
    snprintf(error, error_size, "line %lu: bad value '%s'", (unsigned long)r->token_line, token);
    free(out);
    return 0;
}

void golden_free(golden_set *set)
{
    size_t i;
    for (i = 0; i < set->count; ++i) {
        free(set->cases[i].memory);
        free(set->cases[i].expected);
    }
    free(set->cases);
    /* Leaves an empty set behind, so calling this again on the same set frees nothing twice. */
    set->cases = NULL;
    set->count = 0;
}

/* Returns 0 with at least one case in the set, or 1 with the reason in error. The set is emptied
   before the file is opened and again on failure, so a failed load leaves nothing to free. */
int golden_load(const char *path, golden_set *set, char *error, size_t error_size)
{
    vector_reader r;
    char token[128];
    size_t capacity = 0;
    set->cases = NULL;
    set->count = 0;
    if (vector_open(&r, path, error, error_size) != 0) return 1;
    while (vector_token(&r, token, sizeof token)) {
        golden_case c;
        int have_end = 0;
        long long v;
        if (strcmp(token, "case") != 0) {
            snprintf(error, error_size, "line %lu: expected 'case', found '%s'", (unsigned long)r.token_line, token);
            goto fail;
        }
        memset(&c, 0, sizeof c);
        /* Marks the length as unknown; whichever of memory and expected comes first sets it, and
           the other must agree. */
        c.length = (size_t)-1;
        if (!vector_token(&r, c.name, sizeof c.name)) {
            snprintf(error, error_size, "line %lu: case without a name", (unsigned long)r.line);
            goto fail;
        }
        {
            /* Flags are needed because 0 is a legal value for these fields, so the value cannot
               tell whether it was given. */
            int have_smooth = 0, have_high = 0, have_count = 0, have_so = 0, have_ro = 0;
            while (!have_end && vector_token(&r, token, sizeof token)) {
                if (strcmp(token, "note") == 0) {
                    vector_rest_of_line(&r, c.note, sizeof c.note);
                    continue;
                }
                if (strcmp(token, "end") == 0) {
                    have_end = 1;
                    break;
                }
                if (strcmp(token, "memory") == 0 || strcmp(token, "expected") == 0) {
                    uint32_t **target = token[0] == 'm' ? &c.memory : &c.expected;
                    if (*target != NULL || !read_values(&r, &c.length, target, error, error_size)) {
                        /* A non-NULL target means a repeated field, for which read_values was not
                           called; otherwise read_values has already written the message. */
                        if (*target != NULL) snprintf(error, error_size, "case %s: %s given twice", c.name, token);
                        /* The case is not in the set yet, so golden_free at fail would not reach
                           its arrays. */
                        free(c.memory);
                        free(c.expected);
                        goto fail;
                    }
                    continue;
                }
                {
                    char key[128];
                    snprintf(key, sizeof key, "%s", token);
                    if (!vector_token(&r, token, sizeof token)) break;
                    /* An unknown name and a value out of range both fall through to the last else
                       and are reported as a bad field. */
                    if (strcmp(key, "smooth") == 0 && vector_integer(token, INT32_MIN, INT32_MAX, &v)) {
                        c.smooth = (int32_t)v;
                        have_smooth = 1;
                    } else if (strcmp(key, "highpass") == 0 && vector_integer(token, INT32_MIN, INT32_MAX, &v)) {
                        c.high_pass = (int32_t)v;
                        have_high = 1;
                    } else if (strcmp(key, "count") == 0 && vector_integer(token, INT32_MIN, INT32_MAX, &v)) {
                        c.count = (int32_t)v;
                        have_count = 1;
                    } else if (strcmp(key, "series_offset") == 0 && vector_integer(token, 0, 100000000, &v)) {
                        c.series_offset = (size_t)v;
                        have_so = 1;
                    } else if (strcmp(key, "result_offset") == 0 && vector_integer(token, 0, 100000000, &v)) {
                        c.result_offset = (size_t)v;
                        have_ro = 1;
                    } else {
                        snprintf(error, error_size, "case %s: bad field '%s %s'", c.name, key, token);
                        free(c.memory);
                        free(c.expected);
                        goto fail;
                    }
                }
            }
            if (!have_end || !have_smooth || !have_high || !have_count || !have_so || !have_ro ||
                c.memory == NULL || c.expected == NULL) {
                snprintf(error, error_size, "case %s: incomplete (every field and 'end' are required)", c.name);
                free(c.memory);
                free(c.expected);
                goto fail;
            }
        }
        /* Counts up to 3 skip the test, which also keeps a negative count from turning into a huge
           size_t. With length 20, offset 5 and count 16, 21 > 20 is refused. */
        if (c.count > 3 && (c.series_offset + (size_t)c.count > c.length ||
                            c.result_offset + (size_t)c.count > c.length)) {
            snprintf(error, error_size, "case %s: arrays do not fit in memory", c.name);
            free(c.memory);
            free(c.expected);
            goto fail;
        }
        if (set->count == capacity) {
            size_t grown = capacity == 0 ? 64 : capacity * 2;
            /* Held in a second pointer, because a failed realloc leaves the old block allocated
               and set->cases must still point to it for golden_free. */
            golden_case *bigger = (golden_case *)realloc(set->cases, grown * sizeof *bigger);
            if (bigger == NULL) {
                snprintf(error, error_size, "out of memory");
                free(c.memory);
                free(c.expected);
                goto fail;
            }
            set->cases = bigger;
            capacity = grown;
        }
        /* The set owns the case's arrays from here on. */
        set->cases[set->count++] = c;
    }
    vector_close(&r);
    if (set->count == 0) {
        snprintf(error, error_size, "%s holds no cases", path);
        return 1;
    }
    return 0;
fail:
    vector_close(&r);
    golden_free(set);
    return 1;
}

/* Any two NaNs match, whatever their sign or payload, but a NaN never matches a number. All else
   must agree in every bit, so 0x00000000 and 0x80000000, the two zeros, differ. */
int golden_bits_match(uint32_t expected, uint32_t actual)
{
    const uint32_t exponent = 0x7f800000u;
    const int expected_nan = (expected & exponent) == exponent && (expected & 0x007fffffu) != 0;
    const int actual_nan = (actual & exponent) == exponent && (actual & 0x007fffffu) != 0;
    if (expected_nan || actual_nan) return expected_nan && actual_nan;
    return expected == actual;
}

/* Returns 0 on a match, 1 on a difference and 2 when memory ran out. Series and result are offsets
   into one block, so a case can make them overlap, and the expected image also shows writes
   outside the result. */
int golden_run(const golden_case *c, golden_function function, char *message, size_t message_size)
{
    const size_t total = c->length + 2 * GOLDEN_GUARD;
    uint32_t *buffer = (uint32_t *)malloc(total * sizeof *buffer);
    float *memory;
    size_t i;
    if (buffer == NULL) {
        snprintf(message, message_size, "%s: out of memory", c->name);
        return 2;
    }
    for (i = 0; i < total; ++i) buffer[i] = GOLDEN_CANARY;
    if (c->length > 0) memcpy(buffer + GOLDEN_GUARD, c->memory, c->length * sizeof *buffer);
    /* Uses the buffer as floats, as a host would: memcpy above keeps the bits exact. */
    memory = (float *)(void *)(buffer + GOLDEN_GUARD);
    function(memory + c->series_offset, c->smooth, c->high_pass, c->count, memory + c->result_offset);
    for (i = 0; i < total; ++i) {
        const int guard = i < GOLDEN_GUARD || i >= GOLDEN_GUARD + c->length;
        const uint32_t want = guard ? GOLDEN_CANARY : c->expected[i - GOLDEN_GUARD];
        /* The canary is no NaN, so the guards have to match it exactly. */
        if (!golden_bits_match(want, buffer[i])) {
            if (guard) {
                /* The index is relative to the memory: negative before it, length or more after
                   it. */
                snprintf(message, message_size, "%s: write outside the buffer (guard %ld)", c->name,
                         (long)i - (long)GOLDEN_GUARD);
            } else {
                snprintf(message, message_size,
                         "%s: memory[%lu] is %08lx (%.9g), expected %08lx (%.9g)", c->name,
                         (unsigned long)(i - GOLDEN_GUARD), (unsigned long)buffer[i],
                         (double)quorvil_float_from_bits(buffer[i]), (unsigned long)want,
                         (double)quorvil_float_from_bits(want));
            }
            free(buffer);
            return 1;
        }
    }
    free(buffer);
    return 0;
}

size_t golden_run_all(const golden_set *set, golden_function function, const char *label)
{
    size_t failures = 0;
    size_t i;
    for (i = 0; i < set->count; ++i) {
        char message[512];
        /* Running out of memory counts as a failure too, and the remaining cases still run. */
        if (golden_run(&set->cases[i], function, message, sizeof message) != 0) {
            printf("%s FAIL %s\n", label, message);
            ++failures;
        }
    }
    return failures;
}
