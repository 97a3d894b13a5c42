#include "table.h"

#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <limits>

#include "batch.h"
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

// Bit 31 of the result is set exactly when `bits` is a missing value: adding one to an exponent
// of all ones carries into the sign bit, and no other exponent reaches it. Branch-free, so that
// a block of them compiles to packed integer operations.
QUORVIL_ALWAYS_INLINE std::uint32_t MissingFlag(const float* value) {
    std::uint32_t bits;  // NOLINT(cppcoreguidelines-init-variables): memcpy fills it
    std::memcpy(&bits, value, sizeof bits);
    return (bits & 0x7F800000u) + 0x00800000u;
}

// Elements tested at once by the scans: a whole number of vectors on every target.
constexpr std::int64_t kScanBlock = 64;

// Whether any of the kScanBlock values from x is missing.
QUORVIL_ALWAYS_INLINE bool BlockHasMissing(const float* x) {
    std::uint32_t flags = 0;
    for (std::int64_t e = 0; e < kScanBlock; ++e) {
        flags |= MissingFlag(x + e);
    }
    return (flags & 0x80000000u) != 0;
}

// Whether any of count values stride apart from x is missing; a stride of -1 is read upwards.
bool AnyMissing(const float* x, std::int64_t stride, std::int64_t count) {
    if (stride == -1) {
        return FirstMissing(x - (count - 1), 1, count) < count;
    }
    return FirstMissing(x, stride, count) < count;
}

// Series gathered into working rows at once: 64 bytes of one bar of a time-major table.
constexpr std::int32_t kTileSeries = 16;
// What the working rows of a tile may take before a tile holds fewer series (never fewer than
// the kernel's lanes): 4 MiB, so series of up to 32,768 bars go 16 at a time.
constexpr std::uint64_t kWorkingBytes = std::uint64_t{4} << 20;

std::uint64_t Magnitude(std::int64_t stride) {
    const auto bits = static_cast<std::uint64_t>(stride);
    return stride < 0 ? 0 - bits : bits;
}

// One run of RunTable: the table, the kernel, and the working rows once they are allocated.
class TableRun {
  public:
    TableRun(const Table& table, const Kernel& kernel, bool useMemory)
        : t_(table),
          kernel_(kernel),
          threshold_(table.blank > 3 ? table.blank : 3),
          skip_(table.missing == QUORVIL_MISSING_SKIP),
          useMemory_(useMemory),
          // Rows 64 bytes apart in whole, so that each starts where the last one's cache line
          // ends.
          rowCapacity_((static_cast<std::int64_t>(table.count) + 15) / 16 * 16) {
        const std::int32_t lanes = KernelLanes(kernel);
        const std::uint64_t rowBytes = static_cast<std::uint64_t>(rowCapacity_) * sizeof(float);
        while (tileSeries_ > lanes && 2 * static_cast<std::uint64_t>(tileSeries_) * rowBytes > kWorkingBytes) {
            tileSeries_ /= 2;
        }
    }
    TableRun(const TableRun&) = delete;
    TableRun& operator=(const TableRun&) = delete;
    TableRun(TableRun&&) = delete;
    TableRun& operator=(TableRun&&) = delete;
    ~TableRun() { std::free(memory_); }

    void Run();

  private:
    // Where the outputs of a tile go, and how many pairs one kernel call takes.
    struct OutputPlan {
        bool direct;          // into the result's own rows (then moved in place)
        std::int32_t pairs;   // pairs per kernel call
        std::int64_t stride;  // between the rows of one call
    };

    [[nodiscard]] const float* Input(std::int64_t k) const { return t_.series + k * t_.seriesStride; }
    [[nodiscard]] float* Output(std::int64_t k, std::int64_t j) const {
        return t_.result + (k * t_.resultSeriesStride + j * t_.resultPairStride);
    }
    [[nodiscard]] float* WorkingRow(float* rows, std::int64_t row) const {
        return rows + row * rowCapacity_;
    }
    [[nodiscard]] bool RowIsSeries(std::int64_t k) const {
        return !skip_ || FirstMissing(Input(k), 1, t_.count) == t_.count;
    }

    bool EnsureMemory();
    [[nodiscard]] OutputPlan PlanOutput(std::int32_t tile) const;
    void FillNan();
    void RunSingle();
    std::int32_t Gather(std::int64_t k0, std::int32_t tile, std::int32_t* lengths);
    void ComputeTile(std::int64_t k0, std::int32_t tile, const float* rows, std::int64_t rowStride,
                     std::int32_t length, const std::int32_t* lengths);
    void PlaceInRow(std::int64_t k, float* row, std::int32_t length);
    void Scatter(std::int64_t k0, std::int32_t tile, std::int64_t j, const float* rows,
                 std::int64_t rowStep, const std::int32_t* lengths);
    void StepSeries(std::int64_t k0, std::int64_t seriesCount);
    void StepRow(std::int64_t k, std::int64_t j, const TwoPoleCoefficients& highPass,
                 const TwoPoleCoefficients& smoothing);

    const Table& t_;
    const Kernel& kernel_;
    const std::int64_t threshold_;  // outputs of present bars m < threshold_ are NaN
    const bool skip_;
    const bool useMemory_;
    const std::int64_t rowCapacity_;
    std::int32_t tileSeries_ = kTileSeries;
    bool memoryFailed_ = false;
    float* memory_ = nullptr;   // tileSeries_ input rows, then tileSeries_ output rows
    float* inputRows_ = nullptr;
    float* outputRows_ = nullptr;
};

bool TableRun::EnsureMemory() {
    if (memory_ != nullptr) {
        return true;
    }
    if (!useMemory_ || memoryFailed_) {
        return false;
    }
    const std::uint64_t floats =
        2 * static_cast<std::uint64_t>(tileSeries_) * static_cast<std::uint64_t>(rowCapacity_);
    if (floats > std::numeric_limits<std::size_t>::max() / sizeof(float)) {
        memoryFailed_ = true;
        return false;
    }
    // NOLINTNEXTLINE(cppcoreguidelines-no-malloc): plain memory, with no way to report bad_alloc
    memory_ = static_cast<float*>(std::malloc(static_cast<std::size_t>(floats) * sizeof(float)));
    if (memory_ == nullptr) {
        memoryFailed_ = true;
        return false;
    }
    inputRows_ = memory_;
    outputRows_ = memory_ + static_cast<std::ptrdiff_t>(tileSeries_) * rowCapacity_;
    return true;
}

TableRun::OutputPlan TableRun::PlanOutput(std::int32_t tile) const {
    const Table& t = t_;
    if (t.resultElementStride == 1) {
        // The result's rows as the kernel's rows: uniform strides of at least a row.
        if (tile == 1 && (t.pairCount == 1 || t.resultPairStride >= t.count)) {
            return {true, t.pairCount, t.resultPairStride};  // one series, all pairs
        }
        if (t.pairCount > 1 && t.resultPairStride >= t.count &&
            t.resultSeriesStride == t.pairCount * t.resultPairStride) {
            return {true, t.pairCount, t.resultPairStride};  // QuorvilBatch's layout
        }
        if (tile == 1 || t.resultSeriesStride >= t.count) {
            return {true, 1, t.resultSeriesStride};  // one pair at a time
        }
    }
    // Working rows: as many pairs per call as fill the tile's rows.
    std::int32_t pairs = tileSeries_ / tile;
    if (pairs < 1) {
        pairs = 1;
    }
    if (pairs > t.pairCount) {
        pairs = t.pairCount;
    }
    return {false, pairs, rowCapacity_};
}

void TableRun::Run() {
    const Table& t = t_;
    if (t.count <= threshold_) {
        FillNan();
        return;
    }
    if (t.series == t.result) {
        StepSeries(0, t.seriesCount);  // in place, without a copy (see RunTable)
        return;
    }
    if (t.seriesCount == 1 && t.pairCount == 1 && t.elementStride == 1 &&
        t.resultElementStride == 1 && RowIsSeries(0)) {
        RunSingle();
        return;
    }
    // The series as the kernel's rows where they lie: contiguous and at least a row apart.
    const bool inputRows = t.elementStride == 1 && (t.seriesCount == 1 || t.seriesStride >= t.count);
    const bool outputRows = PlanOutput(2).direct && PlanOutput(1).direct;
    std::int32_t lengths[kTileSeries];
    std::int64_t k = 0;
    while (k < t.seriesCount) {
        if (inputRows) {
            // A run of series that need nothing left out; only as many as the working rows take
            // when the outputs go through them.
            const std::int64_t limit =
                outputRows ? t.seriesCount
                           : (t.seriesCount - k < tileSeries_ ? t.seriesCount : k + tileSeries_);
            std::int64_t end = k;
            while (end < limit && RowIsSeries(end)) {
                ++end;
            }
            if (end > k) {
                std::int64_t k0 = k;
                // A tile's count of series is an int32 (the kernels' batch takes one).
                while (k0 < end) {
                    const std::int64_t left = end - k0;
                    const auto tile = static_cast<std::int32_t>(
                        left < std::numeric_limits<std::int32_t>::max() ? left
                                                                        : std::numeric_limits<std::int32_t>::max());
                    ComputeTile(k0, tile, Input(k0), t.seriesStride, t.count, nullptr);
                    k0 += tile;
                }
                k = end;
                continue;
            }
        }
        const std::int64_t left = t.seriesCount - k;
        const auto tile = static_cast<std::int32_t>(left < tileSeries_ ? left : tileSeries_);
        if (!EnsureMemory()) {
            StepSeries(k, tile);
        } else {
            const std::int32_t length = Gather(k, tile, lengths);
            ComputeTile(k, tile, inputRows_, rowCapacity_, length, lengths);
        }
        k += tile;
    }
}

void TableRun::FillNan() {
    const Table& t = t_;
    const float nan = QuietNan();
    for (std::int64_t j = 0; j < t.pairCount; ++j) {
        for (std::int64_t k = 0; k < t.seriesCount; ++k) {
            float* out = Output(k, j);
            for (std::int64_t i = 0; i < t.count; ++i) {
                out[i * t.resultElementStride] = nan;
            }
        }
    }
}

void TableRun::RunSingle() {
    const TwoPoleCoefficients highPass = HighPassCoefficients(t_.highPassPeriods[0]);
    const TwoPoleCoefficients smoothing = SmoothingCoefficients(t_.smoothPeriods[0]);
    kernel_.series(t_.series, t_.count, t_.result, highPass, smoothing);
    const float nan = QuietNan();
    for (std::int64_t i = 0; i < threshold_; ++i) {
        t_.result[i] = nan;
    }
}

// The tile's series into working rows: row kk holds series k0 + kk, its missing bars left out
// under the skip policy, lengths[kk] values long; every row is filled up to the longest with
// zeros, whose outputs are never used. Returns the longest.
std::int32_t TableRun::Gather(std::int64_t k0, std::int32_t tile, std::int32_t* lengths) {
    const Table& t = t_;
    const std::int64_t count = t.count;
    float* rows[kTileSeries];
    std::int64_t at[kTileSeries];
    for (std::int32_t kk = 0; kk < tile; ++kk) {
        rows[kk] = WorkingRow(inputRows_, kk);
        at[kk] = 0;
    }
    if (t.elementStride == 1) {
        // Contiguous series: whole runs copied.
        for (std::int32_t kk = 0; kk < tile; ++kk) {
            const float* in = Input(k0 + kk);
            float* row = rows[kk];
            std::int64_t i = skip_ ? FirstMissing(in, 1, count) : count;
            std::memcpy(row, in, static_cast<std::size_t>(i) * sizeof(float));
            std::int64_t m = i;
            // From the first missing bar on: blocks without one are copied whole, the others
            // bar by bar, each value stored and the position advanced past it only if present.
            while (i < count) {
                if (i + kScanBlock <= count && !BlockHasMissing(in + i)) {
                    std::memcpy(row + m, in + i, kScanBlock * sizeof(float));
                    m += kScanBlock;
                    i += kScanBlock;
                    continue;
                }
                const std::int64_t end = i + kScanBlock < count ? i + kScanBlock : count;
                for (; i < end; ++i) {
                    row[m] = in[i];
                    m += IsMissing(in[i]) ? 0 : 1;
                }
            }
            at[kk] = m;
        }
    } else if (Magnitude(t.seriesStride) < Magnitude(t.elementStride)) {
        // Series nearer to each other than bars (a time-major table): bar by bar, the tile's
        // series side by side.
        const float* in = Input(k0);
        for (std::int64_t i = 0; i < count; ++i) {
            const float* bar = in + i * t.elementStride;
            for (std::int32_t kk = 0; kk < tile; ++kk) {
                const float value = bar[kk * t.seriesStride];
                rows[kk][at[kk]] = value;
                at[kk] += skip_ && IsMissing(value) ? 0 : 1;
            }
        }
    } else {
        for (std::int32_t kk = 0; kk < tile; ++kk) {
            const float* in = Input(k0 + kk);
            float* row = rows[kk];
            std::int64_t m = 0;
            for (std::int64_t i = 0; i < count; ++i) {
                const float value = in[i * t.elementStride];
                row[m] = value;
                m += skip_ && IsMissing(value) ? 0 : 1;
            }
            at[kk] = m;
        }
    }
    std::int64_t longest = 0;
    for (std::int32_t kk = 0; kk < tile; ++kk) {
        longest = at[kk] > longest ? at[kk] : longest;
    }
    for (std::int32_t kk = 0; kk < tile; ++kk) {
        for (std::int64_t i = at[kk]; i < longest; ++i) {
            rows[kk][i] = 0.0f;
        }
        lengths[kk] = static_cast<std::int32_t>(at[kk]);
    }
    return static_cast<std::int32_t>(longest);
}

// Series k0 to k0 + tile - 1 from the kernel's rows (rows + kk * rowStride, length values each;
// lengths[kk] of them the series' present bars, or every bar when lengths is null), with every
// pair: the kernel over them, then every output put at its bar.
void TableRun::ComputeTile(std::int64_t k0, std::int32_t tile, const float* rows,
                           std::int64_t rowStride, std::int32_t length,
                           const std::int32_t* lengths) {
    const Table& t = t_;
    const OutputPlan plan = PlanOutput(tile);
    if (!plan.direct && !EnsureMemory()) {
        StepSeries(k0, tile);
        return;
    }
    for (std::int32_t j0 = 0; j0 < t.pairCount; j0 += plan.pairs) {
        const std::int32_t pairs = t.pairCount - j0 < plan.pairs ? t.pairCount - j0 : plan.pairs;
        float* const out = plan.direct ? Output(k0, j0) : outputRows_;
        // Nothing to compute when no series of the tile reaches an output that is not blank.
        if (length > threshold_) {
            const Batch batch{rows,    rowStride,          tile, length, t.smoothPeriods + j0,
                              t.highPassPeriods + j0, pairs, out,  plan.stride};
            kernel_.batch(batch);
        }
        for (std::int32_t jj = 0; jj < pairs; ++jj) {
            if (plan.direct) {
                for (std::int32_t kk = 0; kk < tile; ++kk) {
                    const std::int64_t row = static_cast<std::int64_t>(kk) * pairs + jj;
                    PlaceInRow(k0 + kk, out + row * plan.stride, lengths != nullptr ? lengths[kk] : t.count);
                }
            } else {
                Scatter(k0, tile, j0 + jj, outputRows_ + static_cast<std::ptrdiff_t>(jj) * rowCapacity_,
                        static_cast<std::int64_t>(pairs) * rowCapacity_, lengths);
            }
        }
    }
}

// Series k's outputs, which the kernel wrote to row[3..length) at their compacted indices, moved
// to their bars in the same row (the result's own, contiguous): from the last bar backwards, so
// that each value is read before anything is written over it (a bar's compacted index is never
// above its position). length == count: nothing was left out, and only the warm-up and the
// blanked bars need their NaN.
void TableRun::PlaceInRow(std::int64_t k, float* row, std::int32_t length) {
    const Table& t = t_;
    const float nan = QuietNan();
    if (length == t.count) {
        for (std::int64_t i = 0; i < threshold_; ++i) {
            row[i] = nan;
        }
        return;
    }
    const float* in = Input(k);
    std::int64_t m = length;
    for (std::int64_t i = static_cast<std::int64_t>(t.count) - 1; i >= 0; --i) {
        if (IsMissing(in[i * t.elementStride])) {
            row[i] = nan;
        } else {
            --m;
            row[i] = m < threshold_ ? nan : row[m];
        }
    }
}

// The outputs of pair j for the tile's series, from working rows (series k0 + kk's at
// rows + kk * rowStep, at compacted indices), to their positions in the result.
void TableRun::Scatter(std::int64_t k0, std::int32_t tile, std::int64_t j, const float* rows,
                       std::int64_t rowStep, const std::int32_t* lengths) {
    const Table& t = t_;
    const float nan = QuietNan();
    const std::int64_t count = t.count;
    const float* from[kTileSeries];
    float* to[kTileSeries];
    const float* in[kTileSeries];
    bool whole[kTileSeries];
    std::int64_t m[kTileSeries];
    for (std::int32_t kk = 0; kk < tile; ++kk) {
        from[kk] = rows + kk * rowStep;
        to[kk] = Output(k0 + kk, j);
        in[kk] = Input(k0 + kk);
        whole[kk] = lengths == nullptr || lengths[kk] == count;
        m[kk] = 0;
    }
    const std::int64_t step = t.resultElementStride;
    const auto place = [&](std::int32_t kk, std::int64_t i) QUORVIL_LAMBDA_INLINE {
        float value = nan;
        if (whole[kk]) {
            if (i >= threshold_) {
                value = from[kk][i];
            }
        } else if (!IsMissing(in[kk][i * t.elementStride])) {
            if (m[kk] >= threshold_) {
                value = from[kk][m[kk]];
            }
            ++m[kk];
        }
        to[kk][i * step] = value;
    };
    if (Magnitude(t.resultSeriesStride) < Magnitude(step)) {
        // Series nearer to each other than bars: bar by bar, the tile's series side by side.
        for (std::int64_t i = 0; i < count; ++i) {
            for (std::int32_t kk = 0; kk < tile; ++kk) {
                place(kk, i);
            }
        }
    } else {
        for (std::int32_t kk = 0; kk < tile; ++kk) {
            for (std::int64_t i = 0; i < count; ++i) {
                place(kk, i);
            }
        }
    }
}

void TableRun::StepSeries(std::int64_t k0, std::int64_t seriesCount) {
    for (std::int64_t j = 0; j < t_.pairCount; ++j) {
        const TwoPoleCoefficients highPass = HighPassCoefficients(t_.highPassPeriods[j]);
        const TwoPoleCoefficients smoothing = SmoothingCoefficients(t_.smoothPeriods[j]);
        for (std::int64_t k = k0; k < k0 + seriesCount; ++k) {
            StepRow(k, j, highPass, smoothing);
        }
    }
}

// Series k with pair j, one Step per present bar, straight from the table to the result. Each
// value is read before its output is written, and the two before it are kept, so result ==
// series is safe here.
void TableRun::StepRow(std::int64_t k, std::int64_t j, const TwoPoleCoefficients& highPass,
                       const TwoPoleCoefficients& smoothing) {
    const Table& t = t_;
    const float nan = QuietNan();
    const float* in = Input(k);
    float* out = Output(k, j);
    FilterState state;
    float x1 = 0.0f;  // the present value before this one
    float x2 = 0.0f;  // and the one before that
    std::int64_t m = 0;
    for (std::int64_t i = 0; i < t.count; ++i) {
        const float x0 = in[i * t.elementStride];
        if (skip_ && IsMissing(x0)) {
            out[i * t.resultElementStride] = nan;
            continue;
        }
        float value = nan;
        if (m >= 3) {
            const auto step = static_cast<float>(Step(state, highPass, smoothing, x2, x1, x0));
            value = m >= threshold_ ? step : nan;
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
        while (i + kScanBlock <= count && !BlockHasMissing(series + i)) {
            i += kScanBlock;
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

void RunTable(const Table& table, const Kernel& kernel, bool useMemory) {
    if (table.series == table.result && table.count > 3) {
        // In place (one series, QuorvilSeries): the kernels read ahead of what they write, so
        // they get a copy of the series; without memory for it, Step reads each bar before its
        // output is written.
        // NOLINTNEXTLINE(cppcoreguidelines-no-malloc): plain memory, see TableRun::EnsureMemory
        void* copy = useMemory ? std::malloc(static_cast<std::size_t>(table.count) * sizeof(float)) : nullptr;
        if (copy != nullptr) {
            std::memcpy(copy, table.series, static_cast<std::size_t>(table.count) * sizeof(float));
            Table separate = table;
            separate.series = static_cast<const float*>(copy);
            TableRun(separate, kernel, useMemory).Run();
            std::free(copy);  // NOLINT(cppcoreguidelines-no-malloc)
            return;
        }
        TableRun(table, kernel, false).Run();
        return;
    }
    TableRun(table, kernel, useMemory).Run();
}

std::int32_t KernelLanes(const Kernel& kernel) {
    // The widths of the lanes pipelines (src/arch/*/ *_lanes.h), by the kernels' names, until
    // the kernel records carry their width.
    static const struct {
        const char* name;
        std::int32_t lanes;
    } kWidths[] = {{"portable", 4}, {"sse2", 2}, {"avx", 4}, {"neon", 2}};
    for (const auto& entry : kWidths) {
        if (std::strcmp(entry.name, kernel.name) == 0) {
            return entry.lanes;
        }
    }
    return 1;
}

}  // namespace quorvil
