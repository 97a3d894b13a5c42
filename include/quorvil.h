/*
 * quorvil.h - public interface of the Quorvil indicator library.
 *
 * Quorvil turns a price series into a band-limited, amplitude-normalised series: a two-pole
 * high-pass filter driven by the second difference of the input removes slow trend, a two-pole
 * smoothing filter removes fast noise, and each smoothed value is divided by the square root of
 * an exponentially weighted mean of the squared smoothed values. The output is dimensionless, in
 * units of its own running RMS, and never exceeds 1/sqrt(0.0242) (6.4282436f) in magnitude.
 *
 * The library has exactly one entry point, Quorvil(). It can be called directly after linking
 * against the library, or resolved by name at run time (dlsym / GetProcAddress on "Quorvil").
 * This header compiles as C99 and as C++.
 */
#ifndef QUORVIL_H
#define QUORVIL_H

#include <stdint.h>

/*
 * The library's version, the one place it is set: the build reads these lines into the project
 * version, from which the soname, the Windows version resource and the package files take it.
 * A host can compare them with the version resource of the DLL it loaded (Windows) or with the
 * file name libquorvil.so.MAJOR.MINOR.PATCH (Linux). QUORVIL_VERSION_STRING is the three numbers
 * joined with dots; the build refuses a header in which it is anything else.
 */
#define QUORVIL_VERSION_MAJOR 1
#define QUORVIL_VERSION_MINOR 0
#define QUORVIL_VERSION_PATCH 0
#define QUORVIL_VERSION_STRING "1.0.0"

/*
 * QUORVIL_API marks the one exported function. Users of the DLL get the import side; the
 * library's own build defines QUORVIL_API to the export side before including this header.
 * Define QUORVIL_STATIC when linking a static build of the library on Windows.
 */
#ifndef QUORVIL_API
#  if defined(_WIN32) && !defined(QUORVIL_STATIC)
#    define QUORVIL_API __declspec(dllimport)
#  else
#    define QUORVIL_API
#  endif
#endif

/*
 * The calling convention is the platform's default for plain C functions. On 32-bit Windows that
 * is cdecl (the caller removes the arguments); it is spelled out so that a host compiled with a
 * different default (/Gz, /Gr) still calls the function correctly.
 */
#if defined(_WIN32) && !defined(_WIN64)
#  define QUORVIL_CALL __cdecl
#else
#  define QUORVIL_CALL
#endif

#ifdef __cplusplus
extern "C" {
#endif

/*
 * Quorvil - compute the indicator over one series.
 *
 *   series          count input values, one 32-bit float per bar, oldest first. Read only.
 *   smoothPeriod    period, in bars, of the smoothing filter (the second stage).
 *   highPassPeriod  period, in bars, of the high-pass filter (the first stage).
 *   count           number of elements in series and in result.
 *   result          output array of at least count elements, owned by the caller.
 *
 * Note the argument order: the smoothing period comes before the high-pass period.
 *
 * What is read and written
 *   For every index i from 3 to count-1, in increasing order, the function reads series[i-2],
 *   series[i-1] and series[i] and then writes result[i]. Nothing else is touched: series[0] is
 *   never read and has no influence on any output; result[0], result[1] and result[2] keep
 *   whatever the caller put there (the warm-up). With count <= 3 neither pointer is used, so
 *   both may be NULL. The function allocates nothing, keeps no pointer after it returns and
 *   remembers nothing between calls: a series that has grown is passed whole again.
 *
 * Arguments are not checked and nothing is reported
 *   The caller guarantees that both arrays hold count elements whenever count > 3.
 *   - A NaN or an infinity at index 1 or later makes the output NaN from the first index whose
 *     computation reads it onwards (the filters feed back, so they never recover). A finite
 *     input so large that its second difference overflows a float (|x| >= 2^127) behaves the
 *     same way.
 *   - A period of 0 makes every written element NaN.
 *   - Negative periods are accepted; they make the filters unstable, so for an input that
 *     excites them the values grow until they overflow, and every output from then on is NaN.
 *   - A series whose second difference is zero (a constant, or a ramp of small whole numbers)
 *     gives 0.0. The first non-zero output of a call is always +/-6.4282436f.
 *   Which NaN (sign and payload) comes out is the platform's.
 *
 * Floating-point state
 *   The result does not depend on the floating-point state the caller has set (rounding mode,
 *   flush-to-zero, denormals-are-zero, x87 precision, unmasked exceptions): the function
 *   computes in the default IEEE 754 environment (round to nearest, subnormals kept, every
 *   exception masked) and, before it returns, puts back the caller's control state, status
 *   flags and errno exactly. A period of 0 or a NaN input therefore gives NaN, never a trap.
 *   Loading the library changes nothing.
 *
 * Platforms
 *   The output is the same bit for bit on every platform and processor (Linux x86-64 and
 *   aarch64, Windows 32- and 64-bit), whatever the compiler or math library: every operation is
 *   rounded as the defining formulas say, and the exp and cos of the coefficients are the
 *   library's own, correctly rounded (the double nearest to the exact value), not the
 *   platform's, which differ in the last bit at some periods.
 *
 * Threads
 *   The function is re-entrant and holds no global data. Calls from several threads at once
 *   are independent as long as no two of them write the same result array and no call's series
 *   is modified while it runs.
 *
 * Same or overlapping arrays
 *   series and result may be the same array or overlap. The input is not copied first: each
 *   index reads its three inputs before writing its output, so in place (result == series)
 *   index i takes the already written result[i-1] as input from index 4 on, and result[i-2]
 *   from index 5 on. The output then differs from that of two separate arrays with equal
 *   contents, deterministically. Arrays that overlap at an offset follow the same rule.
 */
QUORVIL_API void QUORVIL_CALL Quorvil(const float *series, int32_t smoothPeriod,
                                      int32_t highPassPeriod, int32_t count, float *result);

#ifdef __cplusplus
}
#endif

#endif /* QUORVIL_H */
