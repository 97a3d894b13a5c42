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
#include "hostile_fpu.h"
#include "quorvil_ext.h"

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

/* ------------------------------------------------------------------------------------------ */
/* The exported functions                                                                      */

typedef int(QUORVIL_CALL *stream_init_function)(QuorvilStream *stream, int32_t smoothPeriod,
                                                int32_t highPassPeriod);
typedef int(QUORVIL_CALL *stream_update_function)(QuorvilStream *stream, const float *values,
                                                  int32_t count, float *result);

/*
 * QuorvilStreamInit and QuorvilStreamUpdate as the harness found them, made into a stream_api
 * by stream_export_api (copies by struct assignment and memcpy). With hostile set, every call is made in
 * that floating-point state, and the calls that did not hand it back unchanged are counted.
 */
typedef struct stream_export {
    stream_init_function init;
    stream_update_function update;
    const hostile_fpu_state *hostile;
    unsigned long calls;   /* calls made in the hostile state */
    unsigned long changed; /* of which changed the caller's state */
    uint32_t dropped;      /* control bits the unit did not hold (hostile_fpu_apply) */
    char first[640];       /* the first change */
    unsigned long copies;  /* copies made (by struct assignment and memcpy, alternately) */
} stream_export;

void stream_export_api(stream_export *functions, golden_function quorvil, stream_api *api);

/* The whole table through the export in the hostile states of the tests (without and with the
 * caller's status flags raised). Prints what it did and every failure; returns the number of
 * failing cases plus the number of calls that changed the caller's state. */
unsigned long stream_check_hostile(stream_init_function init, stream_update_function update,
                                   golden_function quorvil, const char *label);

/* Every refusal of QuorvilStreamUpdate and QuorvilStreamInit: its code, and that neither the
 * stream nor the output was written. Prints failures; returns their number. */
unsigned long stream_check_refusals(stream_init_function init, stream_update_function update,
                                    const char *label);

/* A stream's bytes written to the file at path and read back resume it exactly; the file with
 * any one byte changed, or cut short, is refused. Prints failures; returns their number. */
unsigned long stream_check_saved(stream_init_function init, stream_update_function update,
                                 golden_function quorvil, const char *path, const char *label);

#ifdef __cplusplus
}
#endif

#endif /* QUORVIL_TESTS_STREAM_CHECK_H */
