// Many series and many period pairs in one call (QuorvilBatch, include/quorvil_ext.h): the
// arguments as one record, their check, and the plain run over every row. The kernels' batch
// entries (src/kernels.h) take the checked record.
#ifndef QUORVIL_SRC_BATCH_H
#define QUORVIL_SRC_BATCH_H

#include <cstdint>

#include "kernels.h"

namespace quorvil {

// QuorvilBatch's arguments, in its order.
struct Batch {
    const float* series;
    std::int64_t seriesStride;
    std::int32_t seriesCount;
    std::int32_t count;
    const std::int32_t* smoothPeriods;
    const std::int32_t* highPassPeriods;
    std::int32_t pairCount;
    float* result;
    std::int64_t resultStride;
};

// QUORVIL_OK, or the code of the first check that fails, in the order the header gives.
// Integer arithmetic only: it runs before the floating-point switch. QUORVIL_OK also for a
// batch with nothing to compute (see IsEmpty).
int CheckBatch(const Batch& batch);

// Whether a batch that passed CheckBatch has no output element to write.
inline bool IsEmpty(const Batch& batch) {
    return batch.seriesCount == 0 || batch.pairCount == 0 || batch.count <= 3;
}

// Every row of a checked, non-empty batch, one after another through RunPlain: the plain
// kernel's batch entry, the definition the lanes kernels are checked against.
void RunPlainBatch(const Batch& batch);

}  // namespace quorvil

#endif  // QUORVIL_SRC_BATCH_H
