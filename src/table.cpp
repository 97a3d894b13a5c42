#include "table.h"

#include <cstdint>
#include <cstring>

#include "quorvil_ext.h"
#include "span.h"

namespace quorvil {
namespace {

// The NaN every output without a value gets (warm-up, blanked bars, missing bars).
constexpr std::uint32_t kQuietNanBits = 0x7FC00000u;

float QuietNan() {
    float value;  // NOLINT(cppcoreguidelines-init-variables): memcpy fills it
    std::memcpy(&value, &kQuietNanBits, sizeof value);
    return value;
}

// Elements tested at once by FirstMissing: a whole number of vectors on every target.
constexpr std::int64_t kScanBlock = 64;

// Whether any of count values stride apart from x is missing; a stride of -1 is read upwards.
bool AnyMissing(const float* x, std::int64_t stride, std::int64_t count) {
    if (stride == -1) {
        return FirstMissing(x - (count - 1), 1, count) < count;
    }
    return FirstMissing(x, stride, count) < count;
}

// Series k with pair j of a table, one Step per present bar, straight from the table to the
// result. Each value is read before its output is written, and the two before it are kept, so
// result == series is safe here.
void StepRow(const Table& t, std::int64_t k, std::int64_t j, const TwoPoleCoefficients& highPass,
             const TwoPoleCoefficients& smoothing) {
    const bool skip = t.missing == QUORVIL_MISSING_SKIP;
    const std::int64_t threshold = t.blank > 3 ? t.blank : 3;
    const float nan = QuietNan();
    const float* in = t.series + k * t.seriesStride;
    float* out = t.result + (k * t.resultSeriesStride + j * t.resultPairStride);
    FilterState state;
    float x1 = 0.0f;  // the present value before this one
    float x2 = 0.0f;  // and the one before that
    std::int64_t m = 0;
    for (std::int64_t i = 0; i < t.count; ++i) {
        const float x0 = in[i * t.elementStride];
        if (skip && IsMissing(x0)) {
            out[i * t.resultElementStride] = nan;
            continue;
        }
        float value = nan;
        if (m >= 3) {
            const auto step = static_cast<float>(Step(state, highPass, smoothing, x2, x1, x0));
            value = m >= threshold ? step : nan;
        }
        out[i * t.resultElementStride] = value;
        x2 = x1;
        x1 = x0;
        ++m;
    }
}

}  // namespace

std::int64_t FirstMissing(const float* series, std::int64_t stride, std::int64_t count) {
    std::int64_t i = 0;
    if (stride == 1) {
        while (i + kScanBlock <= count && !BlockHasMissing<kScanBlock>(series + i)) {
            i += kScanBlock;
        }
        while (i + 4 <= count && !BlockHasMissing<4>(series + i)) {
            i += 4;
        }
    }
    for (; i < count; ++i) {
        if (IsMissing(series[i * stride])) {
            return i;
        }
    }
    return count;
}

int CheckTable(const Table& t) {
    if (t.seriesCount < 0 || t.pairCount < 0) {
        return QUORVIL_ERROR_NEGATIVE_COUNT;
    }
    if (t.missing < QUORVIL_MISSING_PROPAGATE || t.missing > QUORVIL_MISSING_REJECT || t.blank < 0) {
        return QUORVIL_ERROR_INVALID_ARGUMENT;
    }
    if (IsEmpty(t)) {
        return QUORVIL_OK;
    }
    if (t.series == nullptr || t.smoothPeriods == nullptr || t.highPassPeriods == nullptr ||
        t.result == nullptr) {
        return QUORVIL_ERROR_NULL_POINTER;
    }
    const Dimension resultShape[] = {{t.count, t.resultElementStride},
                                     {t.seriesCount, t.resultSeriesStride},
                                     {t.pairCount, t.resultPairStride}};
    if (!PositionsDistinct(resultShape, 3)) {
        return QUORVIL_ERROR_SHORT_STRIDE;
    }
    const Dimension seriesShape[] = {{t.count, t.elementStride}, {t.seriesCount, t.seriesStride}};
    Span series{};
    Span result{};
    Span smooth{};
    Span highPass{};
    if (!SpanOf(t.series, sizeof(float), seriesShape, 2, series) ||
        !SpanOf(t.result, sizeof(float), resultShape, 3, result) ||
        !ContiguousSpan(t.smoothPeriods, sizeof(std::int32_t), t.pairCount, smooth) ||
        !ContiguousSpan(t.highPassPeriods, sizeof(std::int32_t), t.pairCount, highPass)) {
        return QUORVIL_ERROR_COUNT_RANGE;
    }
    if (Overlap(result, series) || Overlap(result, smooth) || Overlap(result, highPass)) {
        return QUORVIL_ERROR_OVERLAP;
    }
    return QUORVIL_OK;
}

int CheckSeries(const float* series, std::int32_t count, const float* result,
                std::int32_t missing) {
    if (missing < QUORVIL_MISSING_PROPAGATE || missing > QUORVIL_MISSING_REJECT) {
        return QUORVIL_ERROR_INVALID_ARGUMENT;
    }
    if (count <= 0) {
        return QUORVIL_OK;
    }
    if (series == nullptr || result == nullptr) {
        return QUORVIL_ERROR_NULL_POINTER;
    }
    Span in{};
    Span out{};
    if (!ContiguousSpan(series, sizeof(float), count, in) ||
        !ContiguousSpan(result, sizeof(float), count, out)) {
        return QUORVIL_ERROR_COUNT_RANGE;
    }
    if (result != series && Overlap(in, out)) {
        return QUORVIL_ERROR_OVERLAP;
    }
    return QUORVIL_OK;
}

bool HasMissingValue(const Table& t) {
    if (Magnitude(t.seriesStride) == 1 && Magnitude(t.elementStride) > 1) {
        // A time-major table: each bar's series are contiguous.
        for (std::int64_t i = 0; i < t.count; ++i) {
            if (AnyMissing(t.series + i * t.elementStride, t.seriesStride, t.seriesCount)) {
                return true;
            }
        }
        return false;
    }
    for (std::int64_t k = 0; k < t.seriesCount; ++k) {
        if (AnyMissing(t.series + k * t.seriesStride, t.elementStride, t.count)) {
            return true;
        }
    }
    return false;
}

void RunPlainTable(const Table& table) {
    for (std::int64_t j = 0; j < table.pairCount; ++j) {
        const TwoPoleCoefficients highPass = HighPassCoefficients(table.highPassPeriods[j]);
        const TwoPoleCoefficients smoothing = SmoothingCoefficients(table.smoothPeriods[j]);
        for (std::int64_t k = 0; k < table.seriesCount; ++k) {
            StepRow(table, k, j, highPass, smoothing);
        }
    }
}

namespace {

// One contiguous series with one pair and nothing to leave out: the kernel's single-series entry,
// as Quorvil() runs it, with the NaN of the warm-up and the blanked bars. Under the skip policy a
// full scan first would cost a few per cent of the kernel's time, so only a prefix and the last
// bar are scanned first; the last output then tells whether there was a missing bar after the
// prefix, and only then is the rest scanned. A missing bar at index i >= 1 makes every output
// from the first step that reads it on NaN: that step's second difference is NaN or infinite (a
// sum with a NaN or infinite term is never finite), so is its high-pass value, and every later
// high-pass value is a sum with a multiple of the one before (0 times an infinity is NaN); the
// smoothed values follow, the mean square is infinite or NaN for good, and each output divides a
// NaN or infinite value by the square root of one. Index 0 is never read, and was checked.
bool RunCleanSeries(const Table& table, const Kernel& kernel, std::int64_t threshold) {
    const std::int64_t count = table.count;
    if (table.seriesCount != 1 || table.pairCount != 1 || table.elementStride != 1 ||
        table.resultElementStride != 1 || table.series == table.result || count <= threshold) {
        return false;
    }
    const bool skip = table.missing == QUORVIL_MISSING_SKIP;
    const std::int64_t prefix = count / 16 > 64 ? count / 16 : (count < 64 ? count : 64);
    if (skip && (FirstMissing(table.series, 1, prefix) < prefix || IsMissing(table.series[count - 1]))) {
        return false;
    }
    kernel.series(table.series, table.count, table.result,
                  HighPassCoefficients(table.highPassPeriods[0]),
                  SmoothingCoefficients(table.smoothPeriods[0]));
    if (skip && IsMissing(table.result[count - 1]) &&
        FirstMissing(table.series + prefix, 1, count - prefix) < count - prefix) {
        return false;
    }
    const float nan = QuietNan();
    for (std::int64_t i = 0; i < threshold; ++i) {
        table.result[i] = nan;
    }
    return true;
}

}  // namespace

void RunTable(const Table& table, const Kernel& kernel) {
    if (!RunCleanSeries(table, kernel, table.blank > 3 ? table.blank : 3)) {
        kernel.table(table);
    }
}

}  // namespace quorvil
