/*
 * quorvil_ext.h - the companion library of Quorvil: the same indicator over many series at
 * once (in any memory layout, with a policy for missing bars) and as a live stream, built from
 * the same core as Quorvil() and giving its results bit for bit.
 *
 * The host library (libquorvil.so / quorvil.dll, header quorvil.h) keeps exactly one export,
 * Quorvil(), as hosts that resolve it by name rely on. Everything beyond it lives in this
 * second library, libquorvil_ext.so / quorvil_ext.dll, which a program links or loads beside
 * the first. Like Quorvil(), every function here that computes runs in the default IEEE 754
 * floating-point environment whatever the caller has set, and hands the caller its own
 * floating-point state and errno back; none starts a thread or keeps global data, so calls are
 * re-entrant.
 *
 * Unlike Quorvil(), these functions check their arguments: each returns QUORVIL_OK (0) on
 * success and one of the negative QUORVIL_ERROR_* codes below when its arguments cannot
 * describe a valid call, and then writes nothing at all. QuorvilErrorText() names a code in
 * one line of English. This header compiles as C99 and as C++.
 */
#ifndef QUORVIL_EXT_H
#define QUORVIL_EXT_H

#include <stdint.h>

#include "quorvil.h" /* QUORVIL_CALL, the calling convention */

/*
 * QUORVIL_EXT_API marks the exported functions. Users of the DLL get the import side; the
 * library's own build defines it to the export side before including this header. Define
 * QUORVIL_STATIC when linking a static build of the library on Windows.
 */
#ifndef QUORVIL_EXT_API
#  if defined(_WIN32) && !defined(QUORVIL_STATIC)
#    define QUORVIL_EXT_API __declspec(dllimport)
#  else
#    define QUORVIL_EXT_API
#  endif
#endif

#ifdef __cplusplus
extern "C" {
#endif

/*
 * Return codes. Every failure has a code of its own; on any of them the function has written
 * nothing.
 */
#define QUORVIL_OK 0
/* A pointer that the call would use is NULL. */
#define QUORVIL_ERROR_NULL_POINTER (-1)
/* A count of elements, series or pairs is negative where that is not allowed. */
#define QUORVIL_ERROR_NEGATIVE_COUNT (-2)
/* A stride between rows is shorter than the row it must hold. */
#define QUORVIL_ERROR_SHORT_STRIDE (-3)
/* The sizes are so large that the positions of the rows cannot be addressed. */
#define QUORVIL_ERROR_COUNT_RANGE (-4)
/* The output overlaps the input in a way the function does not allow. */
#define QUORVIL_ERROR_OVERLAP (-5)
/* The memory passed as a stream is not a stream initialised by this version of the library. */
#define QUORVIL_ERROR_NOT_A_STREAM (-6)
/* Under QUORVIL_MISSING_REJECT, an input value is NaN or infinite. */
#define QUORVIL_ERROR_MISSING_VALUE (-7)
/* An argument is outside its documented set: an unknown missing-value policy, a negative blank,
 * a period below 1 where one is needed. */
#define QUORVIL_ERROR_INVALID_ARGUMENT (-8)

/*
 * Missing bars
 *
 * Real price tables have holes: a symbol listed later than the others or delisted earlier, a
 * holiday on one exchange, a bar a data provider did not deliver. A bar is missing when its
 * float is NaN (either sign, any payload, quiet or signalling) or an infinity: when all its
 * exponent bits are ones. Quorvil() treats such floats as values, which make every later output
 * of the series NaN; the functions that take a `missing` argument (QuorvilTable, QuorvilSeries,
 * QuorvilStreamAppend, QuorvilStreamPeek) treat them by one of these policies, and any other
 * value of the argument is QUORVIL_ERROR_INVALID_ARGUMENT. Under SKIP, every output of a present
 * bar is bit for bit what Quorvil() writes over the series with the missing bars removed
 * ("compacted"), at the same compacted index; the output at a missing bar is a quiet NaN.
 */
/* Quorvil()'s own behaviour: NaN and infinities are values, and every output from the first
 * one on is NaN. */
#define QUORVIL_MISSING_PROPAGATE 0
/* Missing bars are left out of their series: every other output is exactly the float Quorvil()
 * gives over the series without them, and the output at a missing bar is NaN. A late listing
 * simply starts later, with a warm-up of its own. */
#define QUORVIL_MISSING_SKIP 1
/* Any missing bar: QUORVIL_ERROR_MISSING_VALUE, with nothing written. Otherwise as PROPAGATE. */
#define QUORVIL_MISSING_REJECT 2

/*
 * QuorvilErrorText - one line of English naming what a return code means, for a host's log or
 * message box: "success" for QUORVIL_OK, "unknown error code" for a value that is no code of
 * this library. The text is a constant string owned by the library; it is never NULL.
 */
QUORVIL_EXT_API const char *QUORVIL_CALL QuorvilErrorText(int code);

/*
 * QuorvilBatch - the indicator over many series and many period pairs in one call.
 *
 *   series           seriesCount input series of count floats each: series k is the count
 *                    elements at series + k * seriesStride. Read only.
 *   seriesStride     distance, in elements, from the start of one series to the next.
 *   seriesCount      number of series.
 *   count            number of elements in every series and in every output row.
 *   smoothPeriods    pairCount smoothing periods.
 *   highPassPeriods  pairCount high-pass periods: pair j is (smoothPeriods[j],
 *                    highPassPeriods[j]), in Quorvil()'s argument order.
 *   pairCount        number of period pairs.
 *   result           seriesCount * pairCount output rows: row k * pairCount + j, the output of
 *                    series k with pair j, is at result + (k * pairCount + j) * resultStride.
 *   resultStride     distance, in elements, from the start of one output row to the next.
 *
 * Every output row is exactly, bit for bit, what
 *     Quorvil(series_k, smoothPeriods[j], highPassPeriods[j], count, row)
 * writes into it: elements 3 to count-1, nothing else. Elements 0 to 2 of each row and the gaps
 * between rows (strides longer than count) keep whatever the caller put there. A universe of
 * symbols is seriesCount series with one pair; a grid of periods is one series with many pairs;
 * both may be combined. For a 2-D array with one series per row, seriesStride is its row
 * length; the outputs can go into another such array with resultStride its row length.
 *
 * Return value: QUORVIL_OK, or one of these codes with nothing written at all:
 *   QUORVIL_ERROR_NEGATIVE_COUNT  seriesCount or pairCount is negative.
 *   QUORVIL_ERROR_NULL_POINTER    series, smoothPeriods, highPassPeriods or result is NULL and
 *                                 there is something to compute.
 *   QUORVIL_ERROR_SHORT_STRIDE    seriesStride < count with more than one series, or
 *                                 resultStride < count with more than one output row (this
 *                                 includes every negative stride).
 *   QUORVIL_ERROR_COUNT_RANGE     seriesCount * pairCount exceeds INT32_MAX, or the memory the
 *                                 series, the rows or either period array span does not fit
 *                                 in the address space.
 *   QUORVIL_ERROR_OVERLAP         the memory the output rows span (from the first element of
 *                                 the first row to the last element of the last row, gaps
 *                                 included) shares a byte with the memory the series span
 *                                 (likewise) or with either period array. In-place
 *                                 computation is Quorvil()'s alone.
 * The checks run in this order and the first that fails gives the code. A negative count, a
 * seriesCount or pairCount of 0, or a count <= 3 has nothing to compute: the call then uses no
 * pointer, writes nothing and returns QUORVIL_OK (after the negative-count check). A stride is
 * not looked at where there is only one series or one row. Periods are not checked: 0 or
 * negative periods give the NaN and unstable rows that Quorvil() gives for them.
 *
 * Floating point, threads: as for every function of this library (see the top of this file).
 * The call starts no threads; a host or binding that wants several cores splits the series or
 * the pairs into several calls on threads of its own, whose output rows do not overlap.
 */
QUORVIL_EXT_API int QUORVIL_CALL QuorvilBatch(const float *series, int64_t seriesStride,
                                              int32_t seriesCount, int32_t count,
                                              const int32_t *smoothPeriods,
                                              const int32_t *highPassPeriods, int32_t pairCount,
                                              float *result, int64_t resultStride);

/*
 * QuorvilTable - the indicator over a table of series in any memory layout, with many period
 * pairs and a policy for missing bars, in one call.
 *
 *   series               the input table. Bar i (0 <= i < count) of series k (0 <= k <
 *                        seriesCount) is series[i * elementStride + k * seriesStride]. Read
 *                        only.
 *   elementStride        distance, in elements (floats), from one bar of a series to the next.
 *   seriesStride         distance, in elements, from one series to the next.
 *   seriesCount          number of series.
 *   count                number of bars of every series.
 *   smoothPeriods        pairCount smoothing periods.
 *   highPassPeriods      pairCount high-pass periods: pair j is (smoothPeriods[j],
 *                        highPassPeriods[j]), in Quorvil()'s argument order.
 *   pairCount            number of period pairs.
 *   result               the output. The output of bar i of series k with pair j is
 *                        result[i * resultElementStride + k * resultSeriesStride +
 *                               j * resultPairStride].
 *   resultElementStride  distances, in elements, between the outputs of consecutive bars,
 *   resultSeriesStride   series and pairs.
 *   resultPairStride
 *   missing              QUORVIL_MISSING_PROPAGATE, QUORVIL_MISSING_SKIP or
 *                        QUORVIL_MISSING_REJECT.
 *   blank                0 or more: the outputs of the first `blank` present bars of every
 *                        series are NaN too (see below).
 *
 * Layouts. Every stride may be any 64-bit value, negative ones included (a table read
 * backwards in time or in its series); input strides may also be zero (the same floats read
 * again, as a broadcast array is). So a table is computed where it lies, without a copy by the
 * caller. With S symbols over T bars, for example:
 *   - a C-ordered [time][symbol] array (the block of a pandas DataFrame with one column per
 *     symbol): elementStride = S, seriesStride = 1; the outputs in another such array for each
 *     pair: resultElementStride = S, resultSeriesStride = 1, resultPairStride = T * S;
 *   - one series per row of length L: elementStride = 1, seriesStride = L;
 *   - QuorvilBatch's output rows, R apart: resultElementStride = 1, resultPairStride = R,
 *     resultSeriesStride = pairCount * R.
 * Every layout is read and written where it lies. One series per row and a time-major table
 * (a bar's series adjacent, seriesStride 1, and likewise for the outputs) are the fast ones,
 * about equally; other strides are read and written a value at a time. Missing bars under the
 * skip policy cost a little where they are (docs/tables.md has the figures).
 *
 * What is written: every one of the count * seriesCount * pairCount output positions, and
 * nothing else (the memory between the positions keeps what the caller put there).
 *   PROPAGATE and REJECT: output i of series k with pair j is exactly, bit for bit, the float
 *     that Quorvil() writes at index i when it is called over series k (as a contiguous array)
 *     with pair j, for i >= 3, and the quiet NaN 0x7FC00000 for i < 3.
 *   SKIP: the present bars of each series are numbered m = 0, 1, 2, ... in order. The output
 *     at present bar m is the float Quorvil() writes at index m over the compacted series (its
 *     present values alone, in order) for m >= 3, and the quiet NaN for m < 3; the output at a
 *     missing bar is the quiet NaN. A series without a missing bar gets PROPAGATE's outputs; a
 *     series of three present bars or fewer gets NaN alone.
 * As Quorvil() never reads index 0 of its series, the first bar (PROPAGATE) or the first
 * present bar (SKIP) of a series does not influence any output.
 *   blank: the outputs of present bars m < blank are the quiet NaN as well (under PROPAGATE and
 *     REJECT, m = i), so that a host can hide the bars before the filters have settled, counted
 *     from each series' own first present bar. A blank of 3 or less changes nothing.
 *
 * Return value: QUORVIL_OK, or the first of these that applies, in this order, with nothing
 * written at all:
 *   QUORVIL_ERROR_NEGATIVE_COUNT    seriesCount or pairCount is negative.
 *   QUORVIL_ERROR_INVALID_ARGUMENT  missing is none of the three policies, or blank < 0.
 *   (A table with nothing to compute, seriesCount, pairCount or count 0 or count negative, then
 *   returns QUORVIL_OK; no pointer is used.)
 *   QUORVIL_ERROR_NULL_POINTER      series, smoothPeriods, highPassPeriods or result is NULL.
 *   QUORVIL_ERROR_SHORT_STRIDE      the output positions are not shown to be distinct by this
 *                                   rule: of the output's three dimensions (count positions
 *                                   resultElementStride apart, seriesCount resultSeriesStride
 *                                   apart, pairCount resultPairStride apart), those of more
 *                                   than one position, taken in order of |stride|, each have
 *                                   an |stride| larger than the sum of |stride| * (positions
 *                                   - 1) over the ones before it (so the smallest is at least
 *                                   1). Every layout of an array, and of a slice of one in any
 *                                   order and direction, passes; a zero stride, two equal
 *                                   strides or positions that interleave do not.
 *   QUORVIL_ERROR_COUNT_RANGE       the memory the input's or the output's positions span
 *                                   (from the lowest to the highest), or either period array,
 *                                   does not fit in the address space.
 *   QUORVIL_ERROR_OVERLAP           the output's span shares a byte with the input's span or
 *                                   with either period array.
 *   QUORVIL_ERROR_MISSING_VALUE     missing is QUORVIL_MISSING_REJECT and one of the count *
 *                                   seriesCount input floats is NaN or infinite.
 * Periods are not checked: 0 and negative periods give the outputs Quorvil() gives for them.
 *
 * Memory: the call allocates nothing; it uses at most about 24 KiB of the caller's stack.
 * Floating point, threads: as for every function of this library (see the top of this file).
 * The call starts no threads; a host or binding that wants several cores splits the series or
 * the pairs into calls on threads of its own, whose outputs do not overlap.
 */
QUORVIL_EXT_API int QUORVIL_CALL QuorvilTable(
    const float *series, int64_t elementStride, int64_t seriesStride, int32_t seriesCount,
    int32_t count, const int32_t *smoothPeriods, const int32_t *highPassPeriods,
    int32_t pairCount, float *result, int64_t resultElementStride, int64_t resultSeriesStride,
    int64_t resultPairStride, int32_t missing, int32_t blank);

/*
 * QuorvilSeries - one contiguous series with a policy for missing bars: the lean call, for a
 * binding's one-series compute.
 *
 *   series          count input values, oldest first.
 *   smoothPeriod    the periods, in Quorvil()'s order and meaning.
 *   highPassPeriod
 *   count           number of values in series and in result.
 *   result          count outputs, every one written.
 *   missing         QUORVIL_MISSING_PROPAGATE, QUORVIL_MISSING_SKIP or QUORVIL_MISSING_REJECT.
 *
 * Exactly QuorvilTable(series, 1, count, 1, count, &smoothPeriod, &highPassPeriod, 1, result,
 * 1, count, count, missing, 0): the same outputs, the same codes in the same order, except that
 * result == series (the same array) is allowed and gives the outputs of two separate arrays
 * (unlike Quorvil() in place); any other overlap is QUORVIL_ERROR_OVERLAP. Under the skip
 * policy a series without a missing bar costs what it costs under PROPAGATE, bar the scan that
 * finds none.
 */
QUORVIL_EXT_API int QUORVIL_CALL QuorvilSeries(const float *series, int32_t smoothPeriod,
                                               int32_t highPassPeriod, int32_t count,
                                               float *result, int32_t missing);

/*
 * QuorvilKernelName, QuorvilKernelLanes - which of the library's kernels runs in this process.
 * They compute nothing; they are for bindings and benchmarks that size their work to it.
 *
 * The library holds several kernels, ways of running the indicator that all give the same bits
 * (plain C++, and packed SSE2, AVX, AVX-512 or NEON instructions), and on the first call that
 * needs one it picks, once for the process, the widest that this processor and its operating
 * system support: on x86 AVX-512 (Foundation and Vector Length) where the processor has it and
 * the operating system saves its registers, else AVX on the same terms, SSE2 otherwise; NEON on
 * aarch64; the plain C++ "portable" kernel elsewhere.
 *
 * QuorvilKernelName returns that kernel's name: a short lowercase constant string owned by the
 * library, never NULL, such as "avx512", "avx", "sse2", "neon" or "portable".
 *
 * QuorvilKernelLanes returns how many rows (series and pair) QuorvilBatch and QuorvilTable run
 * side by side in that kernel, at least 1: 8 with "avx512", 4 with "avx" and "portable", 2 with
 * "sse2" and "neon". A batch with a multiple of it in rows keeps every lane busy; a host that
 * splits a large batch into calls for threads of its own does best to split at multiples of it.
 *
 * Both return the same value for every call in a process, from any thread, and cannot fail. The
 * first call of either may be the one that makes the choice.
 */
QUORVIL_EXT_API const char *QUORVIL_CALL QuorvilKernelName(void);
QUORVIL_EXT_API int32_t QUORVIL_CALL QuorvilKernelLanes(void);

/*
 * Streams: a series continued bar by bar
 *
 * A QuorvilStream holds everything the indicator needs to continue a series: the two coefficient
 * sets, the filter's state and the last two values. A live host keeps one per chart, owned by
 * the host (on the stack, in its chart object, anywhere), initialises it once with the chart's
 * periods, and hands it each new bar:
 *
 *     QuorvilStream stream;
 *     QuorvilStreamInit(&stream, 10, 40);
 *     QuorvilStreamUpdate(&stream, history, historyCount, historyOut);   (the bars so far)
 *     ...
 *     QuorvilStreamUpdate(&stream, &newBar, 1, &newOut);                 (each new bar)
 *
 * The guarantee: the outputs are exactly the floats that Quorvil() writes when it is called
 * once over the whole series so far with the same periods and separate arrays, bit for bit,
 * however the series is cut into updates (one update of everything, one value at a time,
 * updates of 0 values, any mixture), so a host that switches from recomputing every bar to a
 * stream sees the same numbers. Where Quorvil() leaves the warm-up (indices 0, 1 and 2 of the
 * series) unwritten, the stream writes a quiet NaN; as in Quorvil(), which NaN a NaN output is
 * (sign and payload) is the platform's. An update costs a constant time per value whatever the
 * length of the series: a one-value update is a few tens of nanoseconds.
 *
 * The struct is plain data of a fixed size and layout, 160 bytes with no padding on every
 * platform (every 8-byte field lies at a multiple of 8; the struct is aligned to 8 bytes, on
 * 32-bit x86 Linux to 4, and the library needs no more than the struct's own alignment). So:
 *   - copying it (assignment, memcpy) gives a second stream that continues independently and
 *     identically: a host can try out a bar on a copy and keep or drop the result;
 *   - its 160 bytes written to a file and read back on a platform of the same byte order
 *     resume the stream exactly. A copy of the memory of a stream from a platform of the other
 *     byte order is refused (its layout tag reads differently). To keep a stream in a file or
 *     a database, or to move it between platforms, use QuorvilStreamSave and QuorvilStreamLoad
 *     (below): their saved form is the same on every platform, and on little-endian platforms
 *     it is the struct's memory itself, so bytes written from the struct's memory there load.
 *     The coefficients travel with the stream, so it continues with those it was started with.
 * The fields below may be read; changing any byte makes the stream fail its check. The first
 * two fields let the library recognise a stream: a layout tag, and a check over every other
 * byte that the library renews on every update that appends values. An update on memory that
 * is not an initialised stream of this layout (zeroed, garbage, a stream of another version, a
 * saved stream cut short or with any byte changed) returns QUORVIL_ERROR_NOT_A_STREAM and
 * writes nothing, instead of producing numbers. (The check catches corruption and mistakes, not
 * deliberate forgery.)
 *
 * Threads: a stream is the caller's data; calls on different streams are independent, calls on
 * the same stream must not run at the same time.
 */

/* The layout tag of an initialised stream: "QVST", the size 0xA0, layout version 1. */
#define QUORVIL_STREAM_LAYOUT UINT64_C(0x5156535400A00001)

/* NOLINTNEXTLINE(modernize-use-using): the header is C99 */
typedef struct QuorvilStream {
    uint64_t layout;        /* QUORVIL_STREAM_LAYOUT */
    uint64_t check;         /* the library's check of every other byte */
    int64_t count;          /* values appended so far; the next value has this index */
    int32_t smoothPeriod;   /* the periods passed to QuorvilStreamInit */
    int32_t highPassPeriod;
    float value;            /* the latest output: NaN until index 3 has been appended */
    uint32_t internal[31];  /* the filter's state: the library's own */
} QuorvilStream;

/*
 * QuorvilStreamInit - start a stream over an empty series.
 *
 *   stream          caller-owned memory for one QuorvilStream; whatever it held is replaced.
 *   smoothPeriod    the periods, in bars, in Quorvil()'s order and meaning: not checked, so a
 *   highPassPeriod  period of 0 gives NaN outputs and negative ones unstable filters, exactly
 *                   as Quorvil() does with them.
 *
 * Computes both coefficient sets once, the same values Quorvil() computes, and a zeroed state.
 * Returns QUORVIL_OK, or QUORVIL_ERROR_NULL_POINTER for a NULL stream.
 */
QUORVIL_EXT_API int QUORVIL_CALL QuorvilStreamInit(QuorvilStream *stream, int32_t smoothPeriod,
                                                   int32_t highPassPeriod);

/*
 * QuorvilStreamUpdate - append values to a stream and compute their outputs.
 *
 *   stream  an initialised stream (QuorvilStreamInit, a copy of one, QuorvilStreamLoad, or its
 *           memory read back on a platform of the same byte order).
 *   values  count input values, the next bars of the series, oldest first. Read only.
 *   count   number of values, 0 or more. 0 appends nothing and only checks the stream.
 *   result  output array of count floats: result[k] is the output of the value values[k].
 *
 * Value k of this call has index stream->count + k in the whole series. Its output is a quiet
 * NaN for indices 0, 1 and 2, and from index 3 on exactly the float that Quorvil() writes at
 * that index over the whole series (see above); stream->count grows by count and stream->value
 * holds the last output. The value at index 0 of the series is never read, as in Quorvil(); NaN
 * and infinite values are not rejected and make every later output NaN, as in Quorvil(). Each
 * value is read before its output is written, so values and result may be the same array
 * (results are then the same as with two arrays, since the stream keeps the earlier values it
 * needs); any other overlap of the two, or a result array that overlaps the stream, is
 * rejected. With count 0 neither pointer is used and both may be NULL. A series longer than
 * Quorvil()'s 32-bit count simply continues: the position is a 64-bit count.
 *
 * Returns QUORVIL_OK, or the first of these that applies, in this order, having written
 * nothing at all (neither the stream nor result):
 *   QUORVIL_ERROR_NULL_POINTER    stream is NULL;
 *   QUORVIL_ERROR_NEGATIVE_COUNT  count < 0;
 *   QUORVIL_ERROR_NULL_POINTER    values or result is NULL and count > 0;
 *   QUORVIL_ERROR_OVERLAP         values and result overlap without being the same array, or
 *                                 result overlaps the stream;
 *   QUORVIL_ERROR_NOT_A_STREAM    the memory fails the layout tag or the check;
 *   QUORVIL_ERROR_COUNT_RANGE     the stream's count would pass INT64_MAX.
 */
QUORVIL_EXT_API int QUORVIL_CALL QuorvilStreamUpdate(QuorvilStream *stream, const float *values,
                                                     int32_t count, float *result);

/*
 * QuorvilStreamAppend - QuorvilStreamUpdate with a policy for missing values (NaN or infinite,
 * see QUORVIL_MISSING_* above).
 *
 *   stream, values, count, result  as for QuorvilStreamUpdate.
 *   missing                        QUORVIL_MISSING_PROPAGATE, QUORVIL_MISSING_SKIP or
 *                                  QUORVIL_MISSING_REJECT.
 *
 * PROPAGATE is exactly QuorvilStreamUpdate: the same outputs, the same stream afterwards, the
 * same return codes.
 * SKIP leaves each missing value out of the series: its output is a quiet NaN, and
 * stream->count, the filter's state and stream->value do not change for it. Every present value
 * is appended as by QuorvilStreamUpdate. A stream fed under SKIP alone therefore gives, for the
 * present value that is number m of the series (m counts present values only, from 0), a quiet
 * NaN for m < 3 and from m = 3 on exactly the float that Quorvil() writes at index m over the
 * series with the missing values removed; stream->count is the number of present values so far.
 * REJECT: if any of values[0..count) is missing, QUORVIL_ERROR_MISSING_VALUE and nothing
 * written; otherwise as PROPAGATE.
 * The policy belongs to the call, not to the stream: calls on one stream may use different
 * policies (saved bytes do not record one). Under SKIP and REJECT every value is read, the one
 * at index 0 of the series too, to tell whether it is missing. values and result may be the same
 * array under every policy, with the same results as two arrays.
 *
 * Returns QUORVIL_OK, or the first of these that applies, in this order, having written
 * nothing at all (neither the stream nor result):
 *   QUORVIL_ERROR_NULL_POINTER      stream is NULL;
 *   QUORVIL_ERROR_NEGATIVE_COUNT    count < 0;
 *   QUORVIL_ERROR_NULL_POINTER      values or result is NULL and count > 0;
 *   QUORVIL_ERROR_INVALID_ARGUMENT  missing is none of the three policies;
 *   QUORVIL_ERROR_OVERLAP           values and result overlap without being the same array, or
 *                                   result overlaps the stream;
 *   QUORVIL_ERROR_NOT_A_STREAM      the memory fails the layout tag or the check;
 *   QUORVIL_ERROR_COUNT_RANGE       the stream's count would pass INT64_MAX (under SKIP,
 *                                   counting the present values only);
 *   QUORVIL_ERROR_MISSING_VALUE     under REJECT, a value is NaN or infinite.
 */
QUORVIL_EXT_API int QUORVIL_CALL QuorvilStreamAppend(QuorvilStream *stream, const float *values,
                                                     int32_t count, float *result,
                                                     int32_t missing);

/*
 * QuorvilStreamPeek - the output a value would get, without appending it: for a bar still
 * forming, the indicator as it would be if the bar closed now.
 *
 *   stream   an initialised stream. Read only: it is not changed.
 *   value    the value to try.
 *   missing  the policy, as for QuorvilStreamAppend.
 *   output   receives the output (one float).
 *
 * *output is exactly the output that QuorvilStreamAppend(&copy, &value, 1, output, missing)
 * gives on a copy of the stream: a quiet NaN while stream->count < 3 and, under SKIP, for a
 * missing value; otherwise the float that Quorvil() writes at index stream->count over the
 * series with value appended. The return codes are that call's, in its order: NULL stream or
 * output QUORVIL_ERROR_NULL_POINTER, an unknown policy QUORVIL_ERROR_INVALID_ARGUMENT, an output
 * inside the stream QUORVIL_ERROR_OVERLAP, then QUORVIL_ERROR_NOT_A_STREAM,
 * QUORVIL_ERROR_COUNT_RANGE (a present value at a count of INT64_MAX) and, under REJECT, a
 * missing value QUORVIL_ERROR_MISSING_VALUE. On any of them *output is not written. A peek
 * costs about what a one-value update does.
 */
QUORVIL_EXT_API int QUORVIL_CALL QuorvilStreamPeek(const QuorvilStream *stream, float value,
                                                   int32_t missing, float *output);

/* The size of a saved stream, in bytes. */
#define QUORVIL_STREAM_SAVED_BYTES 160

/*
 * QuorvilStreamSave - a stream's saved form: the same bytes on every platform, for a file, a
 * database or another machine.
 *
 *   stream  an initialised stream. Read only.
 *   bytes   QUORVIL_STREAM_SAVED_BYTES bytes of caller memory, any alignment.
 *
 * Writes each field of the stream at its offset in the struct, in little-endian byte order (the
 * floats and doubles as their IEEE 754 bit patterns). On a little-endian platform (x86, ARM,
 * RISC-V, ppc64le, WebAssembly) that is the struct's memory itself, byte for byte: the 160 bytes
 * of a QuorvilStream that hosts wrote to files with earlier versions of the library (and that
 * Python's Stream.to_bytes() returned) are saved streams as they are. A stream saved on any
 * platform loads on any other and continues there bit for bit as it would have where it was
 * saved. bytes may overlap the stream: the stream is read whole before anything is written.
 * Nothing is computed: the values travel as bit patterns.
 *
 * Returns QUORVIL_OK, or the first of these that applies, having written nothing:
 *   QUORVIL_ERROR_NULL_POINTER  stream or bytes is NULL;
 *   QUORVIL_ERROR_NOT_A_STREAM  the stream fails its layout tag or its check (only a valid stream
 *                               is saved, so saved bytes always load).
 */
QUORVIL_EXT_API int QUORVIL_CALL QuorvilStreamSave(const QuorvilStream *stream, uint8_t *bytes);

/*
 * QuorvilStreamLoad - the stream saved in bytes by QuorvilStreamSave, on this platform or any
 * other, ready to continue exactly where it was saved.
 *
 *   stream  caller memory for one QuorvilStream; written only on success, and then whatever it
 *           held is replaced.
 *   bytes   the saved form, any alignment. Read only; may overlap the stream (it is read whole
 *           before anything is written).
 *   size    the number of bytes at bytes: a saved stream is QUORVIL_STREAM_SAVED_BYTES long.
 *
 * Returns QUORVIL_OK, or the first of these that applies, having written nothing:
 *   QUORVIL_ERROR_NULL_POINTER  stream or bytes is NULL;
 *   QUORVIL_ERROR_NOT_A_STREAM  size is not QUORVIL_STREAM_SAVED_BYTES, or the bytes fail the
 *                               layout tag or the check: not a stream, another layout or
 *                               version, a saved stream cut short, extended or with any byte
 *                               changed, or the memory of a stream copied from a big-endian
 *                               platform (which is not the saved form).
 * (Like the check itself, this catches corruption and mistakes, not deliberate forgery.)
 */
QUORVIL_EXT_API int QUORVIL_CALL QuorvilStreamLoad(QuorvilStream *stream, const uint8_t *bytes,
                                                   int64_t size);

/*
 * QuorvilSettlingBars - the number of bars after which the output no longer depends on where
 * the series started.
 *
 *   smoothPeriod    the periods, in Quorvil()'s order, each from 1 to INT32_MAX.
 *   highPassPeriod
 *   exact           0: from the returned bar on, every output is within 0.01 of the output of
 *                   a call over a longer series that ends at the same bar; nonzero: within one
 *                   float32 unit in the last place of that output (or 2^-23, float32's precision
 *                   at 1.0, where that is more).
 *
 * Every call starts from a zero state, and the difference that start makes fades as three
 * parts of the state forget it: the running mean square (a factor 0.9758 per bar, time constant
 * M = -1 / ln 0.9758 = 40.82... bars) and the poles of the two filters (time constant P / D bars
 * for period P, D = 1.414 * 3.14159 = 4.44220826). The figure is
 *     3 + ceil(k * (M + (smoothPeriod + highPassPeriod) / D)),  k = 10, or 21 when exact != 0,
 * in double arithmetic, each operation rounded to nearest in this order: for every pair of
 * periods the same integer as Python's quorvil.settling_bars(). For the periods 10 and 40: 524,
 * and 1097 with exact. It is a measured bound, not a theorem (docs/settling.md: it held on every
 * series measured, and a series whose volatility falls by far more than a factor of four right
 * after its start needs longer).
 *
 * Returns the number of bars (at least 416), or QUORVIL_ERROR_INVALID_ARGUMENT for a period
 * below 1 (a period of 0 gives NaN throughout and a negative one an unstable filter: neither
 * settles). Pure arithmetic on its arguments, in the default floating-point environment as
 * every function here.
 */
QUORVIL_EXT_API int64_t QUORVIL_CALL QuorvilSettlingBars(int32_t smoothPeriod,
                                                         int32_t highPassPeriod, int32_t exact);

#ifdef __cplusplus
}
#endif

#endif /* QUORVIL_EXT_H */
