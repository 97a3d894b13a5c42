// Many series in any memory layout, many period pairs, and a policy for missing bars
// (QuorvilTable and QuorvilSeries, include/quorvil_ext.h): the arguments as one record, their
// check, and the run.
//
// How a table is computed. The kernels' table entries (src/kernels.h, src/arch/lanes_pipeline.h)
// read and write the table's own layout: series side by side in the lanes of a register, a
// time-major table's adjacent series with one vector load per bar, one series per row through
// the rows' transposing loads, any other layout a value at a time; a missing bar under the skip
// policy is a lane mask (the lane keeps its state and gets NaN), so every lane runs exactly
// Quorvil()'s recursion over its compacted series. Nothing is gathered or copied and no memory
// is allocated. RunTable adds one shortcut in front: a single contiguous series that turns out
// to have no missing bar goes through the kernel's single-series entry, as Quorvil() runs it
// (docs/tables.md has the figures, and why the skip policy checks it after the kernel rather
// than before). The plain kernel's table entry, RunPlainTable, is Step after Step over each
// series where it lies: the definition the others are checked against.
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
// policy, in the default floating-point environment, through the kernel. The output must be
// separate from the input, except that a one-series table (QuorvilSeries) may have
// result == series.
void RunTable(const Table& table, const Kernel& kernel);

// The plain kernel's table entry (src/kernels.h, TableKernel): every series with every pair, one
// Step per present bar, straight from the table to the result; in place too.
void RunPlainTable(const Table& table);

}  // namespace quorvil

#endif  // QUORVIL_SRC_TABLE_H
