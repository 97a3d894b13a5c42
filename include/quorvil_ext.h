/*
 * quorvil_ext.h - the companion library of Quorvil: the same indicator over many series at
 * once and as a live stream, built from the same core as Quorvil() and giving its results bit
 * for bit.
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
 *                                 series or the rows span does not fit in the address space.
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
 * QuorvilKernelName, QuorvilKernelLanes - which of the library's kernels runs in this process.
 * They compute nothing; they are for bindings and benchmarks that size their work to it.
 *
 * The library holds several kernels, ways of running the indicator that all give the same bits
 * (plain C++, and packed SSE2, AVX or NEON instructions), and on the first call that needs one
 * it picks, once for the process, the widest that this processor and its operating system
 * support: on x86 AVX where the processor has it and the operating system saves its registers,
 * SSE2 otherwise; NEON on aarch64; the plain C++ "portable" kernel elsewhere.
 *
 * QuorvilKernelName returns that kernel's name: a short lowercase constant string owned by the
 * library, never NULL, such as "avx", "sse2", "neon" or "portable".
 *
 * QuorvilKernelLanes returns how many rows (series and pair) QuorvilBatch runs side by side in
 * that kernel, at least 1: 4 with "avx" and "portable", 2 with "sse2" and "neon". A batch with a
 * multiple of it in rows keeps every lane busy; a host that splits a large batch into calls for
 * threads of its own does best to split at multiples of it.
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
 *   - its 160 bytes written to a file and read back resume the stream exactly. Bytes from a
 *     platform of the other byte order are refused (their layout tag reads differently); the
 *     coefficients travel with the stream, so it continues with those it was started with.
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
 *   stream  an initialised stream (QuorvilStreamInit, a copy of one, or saved bytes of one).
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

#ifdef __cplusplus
}
#endif

#endif /* QUORVIL_EXT_H */
