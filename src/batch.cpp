#include "batch.h"

#include <cstddef>
#include <cstdint>
#include <limits>

#include "overlap.h"
#include "quorvil_ext.h"

namespace quorvil {
namespace {

// The most elements one span may hold: its size in bytes must be a valid object size and a
// valid pointer difference on this platform.
constexpr std::uint64_t MaxSpanElements() {
    constexpr std::uint64_t bytes =
        static_cast<std::uint64_t>(std::numeric_limits<std::ptrdiff_t>::max()) <
                static_cast<std::uint64_t>(std::numeric_limits<std::size_t>::max())
            ? static_cast<std::uint64_t>(std::numeric_limits<std::ptrdiff_t>::max())
            : static_cast<std::uint64_t>(std::numeric_limits<std::size_t>::max());
    return bytes / sizeof(float);
}

// The bytes from the first element of the first of `rows` rows of count elements, stride
// apart, to the last element of the last one. False when they cannot be addressed from base.
// Requires rows >= 1, count >= 1 and, for rows > 1, stride >= count.
bool SpanBytes(const void* base, std::int64_t rows, std::int64_t stride, std::int32_t count,
               std::uint64_t& bytes) {
    const std::uint64_t limit = MaxSpanElements();
    std::uint64_t elements = static_cast<std::uint64_t>(count);
    if (rows > 1) {
        const auto gaps = static_cast<std::uint64_t>(rows - 1);
        const auto step = static_cast<std::uint64_t>(stride);
        if (step > (limit - elements) / gaps) {
            return false;
        }
        elements += gaps * step;
    }
    if (elements > limit) {
        return false;
    }
    bytes = elements * sizeof(float);
    // The span must not wrap around the end of the address space.
    const std::uint64_t start = reinterpret_cast<std::uintptr_t>(base);
    const std::uint64_t top = std::numeric_limits<std::uintptr_t>::max();
    return bytes - 1 <= top - start;
}

}  // namespace

int CheckBatch(const Batch& batch) {
    if (batch.seriesCount < 0 || batch.pairCount < 0) {
        return QUORVIL_ERROR_NEGATIVE_COUNT;
    }
    if (IsEmpty(batch)) {
        return QUORVIL_OK;
    }
    if (batch.series == nullptr || batch.smoothPeriods == nullptr ||
        batch.highPassPeriods == nullptr || batch.result == nullptr) {
        return QUORVIL_ERROR_NULL_POINTER;
    }
    const std::int64_t rows = static_cast<std::int64_t>(batch.seriesCount) * batch.pairCount;
    if ((batch.seriesCount > 1 && batch.seriesStride < batch.count) ||
        (rows > 1 && batch.resultStride < batch.count)) {
        return QUORVIL_ERROR_SHORT_STRIDE;
    }
    std::uint64_t seriesBytes = 0;
    std::uint64_t resultBytes = 0;
    if (rows > std::numeric_limits<std::int32_t>::max() ||
        !SpanBytes(batch.series, batch.seriesCount, batch.seriesStride, batch.count, seriesBytes) ||
        !SpanBytes(batch.result, rows, batch.resultStride, batch.count, resultBytes)) {
        return QUORVIL_ERROR_COUNT_RANGE;
    }
    const std::uint64_t periodBytes = static_cast<std::uint64_t>(batch.pairCount) * sizeof(std::int32_t);
    if (SpansOverlap(batch.result, resultBytes, batch.series, seriesBytes) ||
        SpansOverlap(batch.result, resultBytes, batch.smoothPeriods, periodBytes) ||
        SpansOverlap(batch.result, resultBytes, batch.highPassPeriods, periodBytes)) {
        return QUORVIL_ERROR_OVERLAP;
    }
    return QUORVIL_OK;
}

void RunPlainBatch(const Batch& batch) {
    for (std::int32_t k = 0; k < batch.seriesCount; ++k) {
        const float* series = batch.series + k * batch.seriesStride;
        for (std::int32_t j = 0; j < batch.pairCount; ++j) {
            const TwoPoleCoefficients highPass = HighPassCoefficients(batch.highPassPeriods[j]);
            const TwoPoleCoefficients smoothing = SmoothingCoefficients(batch.smoothPeriods[j]);
            const std::int64_t row = static_cast<std::int64_t>(k) * batch.pairCount + j;
            RunPlain(series, batch.count, batch.result + row * batch.resultStride, highPass,
                     smoothing);
        }
    }
}

}  // namespace quorvil
