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

#ifdef __cplusplus
}
#endif

#endif /* QUORVIL_EXT_H */
