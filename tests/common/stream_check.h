/*
 * stream_check: the differential table of the stream API, in plain C99 so that every harness
 * runs the same cases: the GoogleTest suite (natively, through the core and through the export)
 * and the ext host program (natively, both Windows DLLs under wine, aarch64 under qemu).
 *
 * Each case is one series and one pair of periods. The series is fed to a stream in chunks
 * (every chunking of the table: whole, one value at a time, random sizes with many 0- and
 * 1-value updates, some updates in place), copies of the stream are taken at random points and
 * continued with other chunkings, and every output is compared, bit for bit, with what one
 * Quorvil call over the whole series writes there (separate arrays), and with a quiet NaN for
 * indices 0 to 2. As everywhere in the tests, any NaN matches any NaN (golden_bits_match): which
 * NaN an operation on two NaNs returns depends on the order of its operands, which the compiler
 * picks per loop, and is the platform's.
 *
 * The harness supplies the stream functions through stream_api, so that the same table runs
 * against the core, the export, or the export in a hostile floating-point state.
 */
#ifndef QUORVIL_TESTS_STREAM_CHECK_H
#define QUORVIL_TESTS_STREAM_CHECK_H

#include <stddef.h>
#include <stdint.h>

#include "golden.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct stream_api {
    size_t size; /* bytes of one stream */
    /* The stream functions, on `size` bytes of caller memory; 0 on success. */
    int (*init)(void *context, void *stream, int32_t smoothPeriod, int32_t highPassPeriod);
    int (*update)(void *context, void *stream, const float *values, int32_t count, float *result);
    /* A copy made the way a host makes one (struct assignment, memcpy). */
    void (*copy)(void *context, void *to, const void *from);
    void *context;
    golden_function quorvil; /* the reference: one call over the whole series */
} stream_api;

/* A series of the table, made by stream_make_series. */
typedef struct stream_series {
    char name[64];
    float *values;
    int32_t count;
} stream_series;

/* Number of series in the table, and the periods each is run with. */
size_t stream_series_count(void);
size_t stream_period_count(void);
void stream_periods(size_t index, int32_t *smoothPeriod, int32_t *highPassPeriod);

/* Makes series `index` of the table (malloc'ed values; free with stream_free_series). Returns 0
 * when out of memory. */
int stream_make_series(size_t index, stream_series *series);
void stream_free_series(stream_series *series);

/* A small deterministic generator, the same on every platform. */
uint64_t stream_random(uint64_t *state);

/*
 * Runs one series with one pair of periods through every chunking and copy of the table.
 * Returns the number of failed checks (0 when everything matched); the first failure is
 * described in message.
 */
unsigned long stream_check_series(const stream_api *api, const stream_series *series,
                                  int32_t smoothPeriod, int32_t highPassPeriod, char *message,
                                  size_t message_size);

/* The whole table: every series with every pair of periods. Prints one line per failing case
 * to stdout, prefixed with label; returns the number of failing cases and stores the number of
 * cases run in *cases. */
unsigned long stream_check_all(const stream_api *api, const char *label, unsigned long *cases);

#ifdef __cplusplus
}
#endif

#endif /* QUORVIL_TESTS_STREAM_CHECK_H */
