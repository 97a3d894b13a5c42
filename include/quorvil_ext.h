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

#ifdef __cplusplus
}
#endif

#endif /* QUORVIL_EXT_H */
