// Many series in any memory layout, many period pairs, and a policy for missing bars
// (QuorvilTable and QuorvilSeries, include/quorvil_ext.h): the arguments as one record, their
// check, and the run.
//
// How a table is computed. The kernels (src/kernels.h) compute one series, or rows of series
// side by side, each stored contiguously and each started from the zero state. RunTable is the
// one place that maps any table onto them, in tiles of consecutive series:
//   - rows that are already contiguous and need no compaction (one series per row, no missing
//     bar or the propagate policy) are handed to the kernel's batch entry where they lie;
//   - otherwise a tile's series are gathered into working rows: copied for a strided or
//     time-major layout, with their missing bars left out under the skip policy (each series'
//     present bars in order, so that the kernel runs exactly Quorvil()'s recursion over the
//     compacted series). Rows of a tile have different lengths then; the kernel runs them all to
//     the longest, and what it computes past a row's own end is thrown away (an output depends
//     only on the bars before it);
//   - outputs that land in contiguous rows are written there by the kernel and then moved to
//     their bars in place (compacted index m to the bar of the m-th present value, from the last
//     bar backwards, so that nothing is overwritten before it is read); other outputs go through
//     working rows and are scattered to their positions.
// Without working memory (the allocation failed, or a test asks for it) every series goes
// through Step directly, strided, one present bar at a time: the same recursion, so the same
// bits, only slower. A kernel that reads a time-major tile with vector loads, or carries its
// state across a gap, plugs in at RunTable in place of the gathering (docs/tables.md has the
// figures, and why the skip policy checks complete series after the kernel rather than before).
#ifndef QUORVIL_SRC_TABLE_H
#define QUORVIL_SRC_TABLE_H

#include <cstdint>

#include "kernels.h"
#include "missing.h"

namespace quorvil {

// QuorvilTable's arguments, in its order.
struct Table {
    const float* series;
    std::int64_t elementStride;
    std::int64_t seriesStride;
    std::int32_t seriesCount;
    std::int32_t count;
    const std::int32_t* smoothPeriods;
    const std::int32_t* highPassPeriods;
    std::int32_t pairCount;
    float* result;
    std::int64_t resultElementStride;
    std::int64_t resultSeriesStride;
    std::int64_t resultPairStride;
    std::int32_t missing;
    std::int32_t blank;
};

// The first index i < count with series[i * stride] missing, or count when there is none.
std::int64_t FirstMissing(const float* series, std::int64_t stride, std::int64_t count);

// QUORVIL_OK, or the code of the first check that fails, in the order the header gives; the
// missing-value check of the reject policy is not among them (HasMissingValue). Integer
// arithmetic only: it runs before the floating-point switch. QUORVIL_OK also for a table with
// nothing to compute (see IsEmpty).
int CheckTable(const Table& table);

// QuorvilSeries' checks: those of the one-series table it stands for, except that result ==
// series is allowed (any other overlap is not).
int CheckSeries(const float* series, std::int32_t count, const float* result,
                std::int32_t missing);

// Whether a table that passed its check has no output element to write.
inline bool IsEmpty(const Table& table) {
    return table.seriesCount == 0 || table.pairCount == 0 || table.count <= 0;
}

// Whether any input bar of a checked, non-empty table is missing (for the reject policy).
bool HasMissingValue(const Table& table);

// Every output element of a checked, non-empty table with no missing bar under the reject
// policy, in the default floating-point environment. The output must be separate from the input,
// except that a one-series table (QuorvilSeries) may have result == series. With useMemory the
// run may allocate working rows (and frees them before it returns); without, or when the
// allocation fails, it takes the Step path described above.
void RunTable(const Table& table, const Kernel& kernel, bool useMemory);

}  // namespace quorvil

#endif  // QUORVIL_SRC_TABLE_H
