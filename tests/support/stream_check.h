/*
 * stream_check: the differential table of the stream API, in plain C99 so that every harness
 * runs the same cases: the GoogleTest suites (natively, through the core and through the export)
 * and the ext host program (natively, both Windows DLLs under wine, every Linux cross target
 * under qemu).
 *
 * Each case is one series and one pair of periods. The series is fed to a stream in chunks
 * (every chunking of the table: whole, one value at a time, random sizes with many 0- and
 * 1-value updates, some updates in place), copies of the stream are taken at random points and
 * continued with other chunkings, and every output is compared, bit for bit, with what one
 * Quorvil call writes there (separate arrays), and with a quiet NaN where no output exists. That
 * runs once through QuorvilStreamUpdate and, where the harness has it, once through
 * QuorvilStreamAppend under each missing-value policy:
 *   PROPAGATE  against Quorvil over the whole series, as QuorvilStreamUpdate;
 *   SKIP       against Quorvil over the series with its missing values removed (compacted here,
 *              in the test), each present value at its compacted index, a quiet NaN at every
 *              missing value;
 *   REJECT     every update that holds a missing value is refused with
 *              QUORVIL_ERROR_MISSING_VALUE, stream and outputs untouched, and then made again
 *              under PROPAGATE: the outputs are PROPAGATE's.
 * QuorvilStreamPeek is checked at every position of the series, under every policy, against
 * QuorvilStreamAppend of the same value on a copy (the same status, the same output, the stream
 * itself unchanged), while the stream advances under each policy in turn.
 * As everywhere in the tests, any NaN matches any NaN where Quorvil writes one
 * (golden_bits_match): which NaN an operation on two NaNs returns depends on the order of its
 * operands, which the compiler picks per loop, and is the platform's.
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
    /* QuorvilStreamAppend and QuorvilStreamPeek; both NULL where the harness has neither. The
     * value to peek at is passed by its address, so that no harness code moves it as a float
     * (see export_peek in stream_check.c). */
    int (*append)(void *context, void *stream, const float *values, int32_t count, float *result,
                  int32_t missing);
    int (*peek)(void *context, const void *stream, const float *value, int32_t missing,
                float *output);
    /* A copy made the way a host makes one (struct assignment, memcpy, saved and loaded); 0 on
     * success. */
    int (*copy)(void *context, void *to, const void *from);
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

/* Whether a value is missing: NaN of any payload or an infinity. */
int stream_is_missing(float value);

/*
 * Runs one series with one pair of periods through every chunking and copy of the table, under
 * every policy the api has, and the peeks. Returns the number of failed checks (0 when
 * everything matched); the first failure is described in message.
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
typedef int(QUORVIL_CALL *stream_append_function)(QuorvilStream *stream, const float *values,
                                                  int32_t count, float *result, int32_t missing);
typedef int(QUORVIL_CALL *stream_peek_function)(const QuorvilStream *stream, float value,
                                                int32_t missing, float *output);
typedef int(QUORVIL_CALL *stream_save_function)(const QuorvilStream *stream, uint8_t *bytes);
typedef int(QUORVIL_CALL *stream_load_function)(QuorvilStream *stream, const uint8_t *bytes,
                                                int64_t size);
typedef int64_t(QUORVIL_CALL *settling_bars_function)(int32_t smoothPeriod,
                                                      int32_t highPassPeriod, int32_t exact);

/* The stream exports as the harness found them (linked, or resolved by name). */
typedef struct stream_functions {
    stream_init_function init;
    stream_update_function update;
    stream_append_function append;
    stream_peek_function peek;
    stream_save_function save;
    stream_load_function load;
} stream_functions;

/*
 * The exports made into a stream_api by stream_export_api; copies are made by struct
 * assignment, memcpy, and QuorvilStreamSave followed by QuorvilStreamLoad, in turn. With hostile
 * set, every call is made in that floating-point state, and the calls that did not hand it back
 * unchanged are counted.
 */
typedef struct stream_export {
    stream_functions functions;
    const hostile_fpu_state *hostile;
    unsigned long calls;   /* calls made in the hostile state */
    unsigned long changed; /* of which changed the caller's state */
    uint32_t dropped;      /* control bits the unit did not hold (hostile_fpu_apply) */
    char first[640];       /* the first change */
    unsigned long copies;  /* copies made */
} stream_export;

void stream_export_api(stream_export *e, const stream_functions *functions,
                       golden_function quorvil, stream_api *api);

/* The whole table through the export in the hostile states of the tests (without and with the
 * caller's status flags raised). Prints what it did and every failure; returns the number of
 * failing cases plus the number of calls that changed the caller's state. */
unsigned long stream_check_hostile(const stream_functions *functions, golden_function quorvil,
                                   const char *label);

/* Every refusal of QuorvilStreamUpdate, QuorvilStreamAppend, QuorvilStreamPeek and
 * QuorvilStreamInit: its code, and that neither the stream nor the output was written. Prints
 * failures; returns their number. */
unsigned long stream_check_refusals(const stream_functions *functions, const char *label);

/* A stream's memory written to the file at path and read back resumes it exactly (as hosts
 * have always kept streams); the file with any one byte changed, or cut short, is refused.
 * Prints failures; returns their number. */
unsigned long stream_check_saved(const stream_functions *functions, golden_function quorvil,
                                 const char *path, const char *label);

/*
 * QuorvilStreamSave and QuorvilStreamLoad: round trips at every stage of a stream (new, in the
 * warm-up, long past it, after missing values), continuing bit for bit; on little-endian
 * platforms the saved form is the struct's memory, and memory saved by earlier versions loads;
 * on big-endian ones that memory is refused. Refused with nothing written: any single bit of the
 * saved form changed, every wrong size (short, long, negative, huge), NULL pointers, saving
 * memory that is not a stream. Overlapping and in-place calls. Prints failures; returns their
 * number.
 */
unsigned long stream_check_save_load(const stream_functions *functions, golden_function quorvil,
                                     const char *label);

/* ------------------------------------------------------------------------------------------ */
/* Saved streams that travel between platforms                                                 */

/*
 * A fixture file holds a stream saved by QuorvilStreamSave on some platform and how to make
 * it again (tests/vectors/README.md, "Saved streams"):
 *
 *   # comment lines: where and how the file was made
 *   periods <smooth> <high-pass>
 *   series <seed> <count>       the series of stream_fixture_series
 *   saved_at <n>                the stream holds series values 0 to n-1
 *   bytes <320 hex digits>      the 160 bytes QuorvilStreamSave wrote
 *
 * stream_fixture_series makes the series: a walk of exact float values (multiples of 1/64 near
 * 1000, from integers), so that every platform makes the same floats without arithmetic of its
 * own, with one missing value every 97 values (kept out under QUORVIL_MISSING_SKIP, which the
 * fixture streams are fed with).
 */
void stream_fixture_series(uint64_t seed, float *values, int32_t count);

/* Writes the fixture of a stream made here to `out` (a FILE *), with `origin` as its comment
 * lines (each line of it prefixed with "# "). Returns 0 on success. */
int stream_fixture_write(const stream_functions *functions, int32_t smoothPeriod,
                         int32_t highPassPeriod, uint64_t seed, int32_t count, int32_t savedAt,
                         const char *origin, void *out);

/*
 * The fixture at path, saved on whatever platform made it: its bytes load here and the stream
 * continues over the rest of the series exactly as Quorvil over the whole compacted series
 * gives here; and the same stream made here saves to the same bytes. Prints what it did or its
 * failures; returns the number of failures.
 */
unsigned long stream_check_fixture(const stream_functions *functions, golden_function quorvil,
                                   const char *path, const char *label);

#ifdef __cplusplus
}
#endif

#endif /* QUORVIL_TESTS_STREAM_CHECK_H */
