/*
 * Reader for the golden vector file (tests/vectors/golden.txt, format in tests/vectors/README.md;
 * its tokens through vector_file.h) and a runner that replays one case through any function with
 * Quorvil's signature. Plain C99, so that every test host uses the same code: the GoogleTest
 * suites, the dlopen host, the Windows host under wine and the aarch64 host under qemu.
 */
#ifndef QUORVIL_TESTS_GOLDEN_H
#define QUORVIL_TESTS_GOLDEN_H

#include <stddef.h>
#include <stdint.h>

#include "quorvil.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef void(QUORVIL_CALL *golden_function)(const float *series, int32_t smoothPeriod,
                                            int32_t highPassPeriod, int32_t count, float *result);

typedef struct golden_case {
    char name[128];
    char note[1024];        /* the note lines, joined by spaces (cut at the buffer size) */
    int32_t smooth;
    int32_t high_pass;
    int32_t count;
    size_t series_offset;
    size_t result_offset;
    size_t length;          /* values in memory and in expected */
    uint32_t *memory;       /* the buffer before the call, as bit patterns */
    uint32_t *expected;     /* the buffer after the call */
} golden_case;

typedef struct golden_set {
    golden_case *cases;
    size_t count;
} golden_set;

/* Loads every case of the file at path. Returns 0 on success; otherwise a message in error. */
int golden_load(const char *path, golden_set *set, char *error, size_t error_size);
void golden_free(golden_set *set);

/* Equal bit patterns, or both NaN (sign and payload of a NaN are the platform's). */
int golden_bits_match(uint32_t expected, uint32_t actual);

/* Number of guard values placed before and after the case's buffer by golden_run. */
#define GOLDEN_GUARD 16

/*
 * Replays one case: copies memory into a buffer fenced by GOLDEN_GUARD canaries on each side,
 * calls function(buffer + series_offset, smooth, high_pass, count, buffer + result_offset) and
 * compares the whole buffer, canaries included. Returns 0 when everything matches; otherwise
 * describes the first difference in message and returns 1 (2 if the buffer could not be made).
 */
int golden_run(const golden_case *c, golden_function function, char *message, size_t message_size);

/* Convenience: replays every case, printing one line per failing case to stdout. Returns the
 * number of failing cases. */
size_t golden_run_all(const golden_set *set, golden_function function, const char *label);

#ifdef __cplusplus
}
#endif

#endif /* QUORVIL_TESTS_GOLDEN_H */
