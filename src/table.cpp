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

// GCC and clang vectors of four 32-bit words: the scans and transposes below are written with
// them, and the compiler lowers them to each target's own vectors (SSE2, NEON, VSX, the s390x
// vector facility) or to scalar code where it has none. The floats move and are tested as bits:
// no floating-point operation is involved.
#if defined(__GNUC__) || defined(__clang__)
#define QUORVIL_TABLE_VECTORS 1
using Words = std::uint32_t __attribute__((vector_size(16)));
#endif

// Bit 31 of the result is set exactly when `bits` is a missing value: adding one to an exponent
// of all ones carries into the sign bit, and no other exponent reaches it. Branch-free; the
// vectors below do the same in each of their lanes.
#if !QUORVIL_TABLE_VECTORS
QUORVIL_ALWAYS_INLINE std::uint32_t MissingFlag(const float* value) {
    std::uint32_t bits;  // NOLINT(cppcoreguidelines-init-variables): memcpy fills it
    std::memcpy(&bits, value, sizeof bits);
    return (bits & 0x7F800000u) + 0x00800000u;
}
#endif

// Whether any of the Length values from x is missing (Length a multiple of 4).
template <std::int64_t Length>
QUORVIL_ALWAYS_INLINE bool BlockHasMissing(const float* x) {
    static_assert(Length % 4 == 0, "whole vectors");
#if QUORVIL_TABLE_VECTORS
    Words flags = {0, 0, 0, 0};
    for (std::int64_t e = 0; e < Length; e += 4) {
        Words bits;
        std::memcpy(&bits, x + e, sizeof bits);
        flags |= (bits & 0x7F800000u) + 0x00800000u;
    }
    return ((flags[0] | flags[1] | flags[2] | flags[3]) & 0x80000000u) != 0;
#else
    std::uint32_t flags = 0;
    for (std::int64_t e = 0; e < Length; ++e) {
        flags |= MissingFlag(x + e);
    }
    return (flags & 0x80000000u) != 0;
#endif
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

// Series gathered into working rows at once: 16 from rows, and from or to a time-major table 64,
// whose bars are 256 bytes then (a time-major universe has each bar on a page of its own, so a
// tile visits every page of it once per bar and is better wide).
constexpr std::int32_t kTileSeries = 16;
constexpr std::int32_t kTimeMajorTileSeries = 64;
// Bars moved at once between a table and working rows: the runs copied whole where none is
// missing, and the side of the square blocks in which a time-major tile is transposed.
constexpr std::int64_t kBlock = 16;
// Series computed where they lie at once under the skip policy: when each is scanned before the
// kernel, as many as stay in the cache until the kernel reads them; when the kernel's outputs
// are checked after, the first run's length, doubled while no series has to be computed again.
constexpr std::int64_t kScannedRun = 16;
// What the working rows of a tile may take before a tile holds fewer series (never fewer than
// the kernel's lanes): 4 MiB, so that series of up to 32,768 bars go 16 at a time, and up to
// 8,192 bars 64 at a time.
constexpr std::uint64_t kWorkingBytes = std::uint64_t{4} << 20;

// Four rows of four floats, in[r * inStride + c], transposed to out[c * outStride + r]: the step
// between a time-major tile (a bar's series side by side) and series rows, in shuffles of
// vectors where the compiler has them.
QUORVIL_ALWAYS_INLINE void Transpose4(const float* in, std::int64_t inStride, float* out,
                                      std::int64_t outStride) {
#if defined(__has_builtin)
#if QUORVIL_TABLE_VECTORS && __has_builtin(__builtin_shufflevector)
#define QUORVIL_TABLE_SHUFFLES 1
#endif
#endif
#if QUORVIL_TABLE_SHUFFLES
    Words r0;
    Words r1;
    Words r2;
    Words r3;
    std::memcpy(&r0, in, sizeof r0);
    std::memcpy(&r1, in + inStride, sizeof r1);
    std::memcpy(&r2, in + 2 * inStride, sizeof r2);
    std::memcpy(&r3, in + 3 * inStride, sizeof r3);
    const Words t0 = __builtin_shufflevector(r0, r1, 0, 4, 1, 5);
    const Words t1 = __builtin_shufflevector(r0, r1, 2, 6, 3, 7);
    const Words t2 = __builtin_shufflevector(r2, r3, 0, 4, 1, 5);
    const Words t3 = __builtin_shufflevector(r2, r3, 2, 6, 3, 7);
    const Words c0 = __builtin_shufflevector(t0, t2, 0, 1, 4, 5);
    const Words c1 = __builtin_shufflevector(t0, t2, 2, 3, 6, 7);
    const Words c2 = __builtin_shufflevector(t1, t3, 0, 1, 4, 5);
    const Words c3 = __builtin_shufflevector(t1, t3, 2, 3, 6, 7);
    std::memcpy(out, &c0, sizeof c0);
    std::memcpy(out + outStride, &c1, sizeof c1);
    std::memcpy(out + 2 * outStride, &c2, sizeof c2);
    std::memcpy(out + 3 * outStride, &c3, sizeof c3);
#else
    for (std::int64_t r = 0; r < 4; ++r) {
        for (std::int64_t c = 0; c < 4; ++c) {
            std::memcpy(out + c * outStride + r, in + r * inStride + c, sizeof(float));
        }
    }
#endif
}

// A hint to fetch the cache line at p (for writing, or for reading): no effect on any value.
QUORVIL_ALWAYS_INLINE void Prefetch(const float* p, bool forWriting) {
#if defined(__GNUC__) || defined(__clang__)
    if (forWriting) {
        __builtin_prefetch(p, 1);
    } else {
        __builtin_prefetch(p, 0);
    }
#else
    (void)p;
    (void)forWriting;
#endif
}

// The next block's bars, a cache line at a time (16 floats of each bar, for `tile` series): a
// bar's series lie a page or more from the next bar's in a wide time-major table, where the
// processor's own prefetch does not follow.
QUORVIL_ALWAYS_INLINE void PrefetchNextBlock(const float* bars, std::int64_t stride,
                                             std::int32_t tile, bool forWriting) {
    for (std::int64_t b = kBlock; b < 2 * kBlock; ++b) {
        for (std::int32_t s = 0; s < tile; s += 16) {
            Prefetch(bars + b * stride + s, forWriting);
        }
    }
}

// The kBlock values of `block` appended to `row` at `at`, those missing left out under the skip
// policy; returns the row's new end. A block without a missing value is copied whole; the others
// value by value, each stored and the end moved past it only if it is present.
QUORVIL_ALWAYS_INLINE std::int64_t AppendBlock(float* row, std::int64_t at, const float* block, bool skip) {
    if (!skip || !BlockHasMissing<kBlock>(block)) {
        std::memcpy(row + at, block, kBlock * sizeof(float));
        return at + kBlock;
    }
    for (std::int64_t e = 0; e < kBlock; ++e) {
        row[at] = block[e];
        at += IsMissing(block[e]) ? 0 : 1;
    }
    return at;
}

// Memory from the C library's allocator, freed when this goes out of scope. Not operator new: the
// library needs nothing of the C++ runtime (tests/binaries checks what it links), and a failed
// allocation must come back as nullptr, not as an exception.
class WorkingMemory {
  public:
    WorkingMemory() = default;
    WorkingMemory(const WorkingMemory&) = delete;
    WorkingMemory& operator=(const WorkingMemory&) = delete;
    WorkingMemory(WorkingMemory&&) = delete;
    WorkingMemory& operator=(WorkingMemory&&) = delete;
    // NOLINTNEXTLINE(cppcoreguidelines-no-malloc,cppcoreguidelines-owning-memory): see above
    ~WorkingMemory() { std::free(data_); }

    // Whether `bytes` (at least 1) could be had; once only.
    bool Allocate(std::size_t bytes) {
        if (bytes == 0) {
            return false;
        }
        data_ = std::malloc(bytes);  // NOLINT(cppcoreguidelines-no-malloc,cppcoreguidelines-owning-memory)
        return data_ != nullptr;
    }
    [[nodiscard]] void* Data() const { return data_; }

  private:
    void* data_ = nullptr;
};

// One run of RunTable: the table, the kernel, and the working memory once it is allocated.
class TableRun {
  public:
    // scanFirst: under the skip policy, scan each series before the kernel runs from the start
    // (see RunOfSeries).
    TableRun(const Table& table, const Kernel& kernel, bool useMemory, bool scanFirst = false)
        : t_(table),
          kernel_(kernel),
          threshold_(table.blank > 3 ? table.blank : 3),
          skip_(table.missing == QUORVIL_MISSING_SKIP),
          useMemory_(useMemory),
          scanFirst_(scanFirst),
          // Rows 64 bytes apart in whole, so that each starts where the last one's cache line
          // ends.
          rowCapacity_((static_cast<std::int64_t>(table.count) + 15) / 16 * 16),
          tileSeries_((table.seriesStride == 1 && table.elementStride != 1) ||
                              (table.resultSeriesStride == 1 && table.resultElementStride != 1)
                          ? kTimeMajorTileSeries
                          : kTileSeries) {
        const std::uint64_t rowBytes = static_cast<std::uint64_t>(rowCapacity_) * sizeof(float);
        if (2 * static_cast<std::uint64_t>(tileSeries_) * rowBytes > kWorkingBytes) {
            const std::int32_t lanes = kernel.lanes;
            while (tileSeries_ > lanes &&
                   2 * static_cast<std::uint64_t>(tileSeries_) * rowBytes > kWorkingBytes) {
                tileSeries_ /= 2;
            }
        }
    }
    TableRun(const TableRun&) = delete;
    TableRun& operator=(const TableRun&) = delete;
    TableRun(TableRun&&) = delete;
    TableRun& operator=(TableRun&&) = delete;
    ~TableRun() = default;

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

    bool EnsureMemory();
    [[nodiscard]] OutputPlan PlanOutput(std::int32_t tile) const;
    std::int64_t RunOfSeries(std::int64_t k, std::int64_t limit);
    void ComputeGathered(std::int64_t k0, std::int32_t tile, std::int32_t* lengths);
    void FillNan();
    std::int32_t Gather(std::int64_t k0, std::int32_t tile, std::int32_t* lengths);
    void GatherRows(std::int64_t k0, std::int32_t tile, std::int64_t* at);
    void GatherTimeMajor(std::int64_t k0, std::int32_t tile, std::int64_t* at);
    void GatherStrided(std::int64_t k0, std::int32_t tile, std::int64_t* at);
    void ComputeTile(std::int64_t k0, std::int32_t tile, const float* rows, std::int64_t rowStride,
                     std::int32_t length, const std::int32_t* lengths);
    void PlaceInRow(std::int64_t k, float* row, std::int32_t length, const std::int32_t* starts);
    // Where in series kk's working row the present bars of each block of kBlock bars start:
    // entry b for bar b * kBlock, up to the last whole block's end (kept by Gather).
    [[nodiscard]] std::int32_t* BlockStarts(std::int32_t kk) const {
        return blockStarts_ + static_cast<std::ptrdiff_t>(kk) * startsPerSeries_;
    }
    // Where Scatter reads the tile's outputs for one pair: series kk's working row, whether the
    // series had every bar (its outputs then at their bars' own indices), and the compacted
    // index of its next present bar.
    struct TileOutputs {
        const float* from[kTimeMajorTileSeries];
        bool whole[kTimeMajorTileSeries];
        std::int64_t next[kTimeMajorTileSeries];
    };
    void Scatter(std::int64_t k0, std::int32_t tile, std::int64_t j, const float* rows,
                 std::int64_t rowStep, const std::int32_t* lengths);
    float NextOutput(TileOutputs& outputs, std::int64_t k0, std::int32_t kk, std::int64_t i) const;
    std::int64_t ScatterBlocks(std::int64_t k0, std::int32_t tile, std::int64_t j, TileOutputs& outputs);
    void AssembleBlock(TileOutputs& outputs, std::int64_t k0, std::int32_t kk, std::int64_t i0,
                       float* block);
    void StepSeries(std::int64_t k0, std::int64_t seriesCount);
    void StepRow(std::int64_t k, std::int64_t j, const TwoPoleCoefficients& highPass,
                 const TwoPoleCoefficients& smoothing);

    const Table& t_;
    const Kernel& kernel_;
    const std::int64_t threshold_;  // outputs of present bars m < threshold_ are NaN
    const bool skip_;
    const bool useMemory_;
    // Under the skip policy: whether each series of a run is scanned before the kernel runs (or
    // after, from the cache), and how many were computed again because the scan after found a
    // missing bar, of how many (see RunOfSeries).
    bool scanFirst_;
    std::int64_t runLength_ = kScannedRun;
    const std::int64_t rowCapacity_;
    std::int32_t tileSeries_;
    std::int64_t scanned_ = 0;
    std::int64_t redone_ = 0;
    bool memoryFailed_ = false;
    // The working memory: tileSeries_ input rows, tileSeries_ output rows, and BlockStarts.
    WorkingMemory memory_;
    float* inputRows_ = nullptr;
    float* outputRows_ = nullptr;
    std::int32_t* blockStarts_ = nullptr;
    std::int64_t startsPerSeries_ = 0;
};

bool TableRun::EnsureMemory() {
    if (memory_.Data() != nullptr) {
        return true;
    }
    if (!useMemory_ || memoryFailed_) {
        return false;
    }
    const std::uint64_t rowFloats =
        2 * static_cast<std::uint64_t>(tileSeries_) * static_cast<std::uint64_t>(rowCapacity_);
    startsPerSeries_ = rowCapacity_ / kBlock + 1;
    const std::uint64_t starts =
        static_cast<std::uint64_t>(startsPerSeries_) * static_cast<std::uint64_t>(tileSeries_);
    if (rowFloats + starts > std::numeric_limits<std::size_t>::max() / sizeof(float)) {
        memoryFailed_ = true;
        return false;
    }
    if (!memory_.Allocate(static_cast<std::size_t>((rowFloats + starts) * sizeof(float)))) {
        memoryFailed_ = true;
        return false;
    }
    inputRows_ = static_cast<float*>(memory_.Data());
    outputRows_ = inputRows_ + static_cast<std::ptrdiff_t>(tileSeries_) * rowCapacity_;
    blockStarts_ = static_cast<std::int32_t*>(
        static_cast<void*>(outputRows_ + static_cast<std::ptrdiff_t>(tileSeries_) * rowCapacity_));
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
    // The series as the kernel's rows where they lie: contiguous and at least a row apart.
    const bool inputRows = t.elementStride == 1 && (t.seriesCount == 1 || t.seriesStride >= t.count);
    const bool outputRows = PlanOutput(2).direct;
    std::int32_t lengths[kTimeMajorTileSeries];
    std::int64_t k = 0;
    while (k < t.seriesCount) {
        if (inputRows) {
            // A run of series that need nothing left out: as many as the working rows take when
            // the outputs go through them, and under the skip policy, scanned first, as many as
            // stay in the cache between the scan and the kernel; checked after, twice as many as
            // the last run while none had to be computed again, from kScannedRun on.
            std::int64_t most = outputRows ? std::numeric_limits<std::int32_t>::max() : tileSeries_;
            if (skip_ && most > runLength_) {
                most = runLength_;
            }
            const std::int64_t end = RunOfSeries(k, t.seriesCount - k < most ? t.seriesCount : k + most);
            if (end > k) {
                k = end;
                continue;
            }
        }
        const std::int64_t left = t.seriesCount - k;
        const auto tile = static_cast<std::int32_t>(left < tileSeries_ ? left : tileSeries_);
        ComputeGathered(k, tile, lengths);
        k += tile;
    }
}

// Series from k to at most limit - 1 where they lie, as far as none of them needs a missing bar
// left out; returns the end of the run.
//
// Under the skip policy a scan for missing bars before the kernel would be a pass over memory of
// its own (several per cent of the kernel's time on a table that does not fit in the cache), so
// the kernel runs first over every series whose first and last bars are present, and its last
// output tells whether the series was complete: a missing bar at index 1 or later makes every
// output from the first step that reads it on NaN. (The step's second difference is NaN or
// infinite, as is any sum with a NaN or infinite term; so is the high-pass value, and as every
// later high-pass value is a sum with a multiple of the one before, and 0 times an infinity is
// NaN, so are they all; the smoothed values likewise, the mean square is then infinite or NaN
// for good, and each output divides a NaN or infinite value by its square root: NaN.) Index 0
// is never read, and was checked. Where the last output is NaN a scan decides, and a series
// with a missing bar is computed again with its gaps left out. Once more than one series in 16
// has had to be, the rest of the table is scanned first.
std::int64_t TableRun::RunOfSeries(std::int64_t k, std::int64_t limit) {
    const Table& t = t_;
    std::int64_t end = k;
    if (!skip_) {
        end = limit;
    } else if (scanFirst_) {
        while (end < limit && FirstMissing(Input(end), 1, t.count) == t.count) {
            ++end;
        }
    } else {
        while (end < limit && !IsMissing(Input(end)[0]) && !IsMissing(Input(end)[t.count - 1])) {
            ++end;
        }
    }
    if (end == k) {
        return k;
    }
    ComputeTile(k, static_cast<std::int32_t>(end - k), Input(k), t.seriesStride, t.count, nullptr);
    if (skip_ && !scanFirst_) {
        std::int32_t lengths[1];
        const std::int64_t last = static_cast<std::int64_t>(t.count - 1) * t.resultElementStride;
        const std::int64_t before = redone_;
        for (std::int64_t kk = k; kk < end; ++kk) {
            if (IsMissing(Output(kk, 0)[last]) && FirstMissing(Input(kk), 1, t.count) < t.count) {
                ComputeGathered(kk, 1, lengths);
                ++redone_;
            }
        }
        scanned_ += end - k;
        scanFirst_ = redone_ * 16 > scanned_;
        if (redone_ > before || scanFirst_) {
            runLength_ = kScannedRun;
        } else if (runLength_ <= std::numeric_limits<std::int32_t>::max()) {
            runLength_ *= 2;
        }
    }
    return end;
}

// Series k0 to k0 + tile - 1 gathered into working rows and computed from there (without
// working memory: by Step).
void TableRun::ComputeGathered(std::int64_t k0, std::int32_t tile, std::int32_t* lengths) {
    if (!EnsureMemory()) {
        StepSeries(k0, tile);
        return;
    }
    const std::int32_t length = Gather(k0, tile, lengths);
    ComputeTile(k0, tile, inputRows_, rowCapacity_, length, lengths);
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

// The tile's series into working rows: row kk holds series k0 + kk, its missing bars left out
// under the skip policy, lengths[kk] values long; every row is filled up to the longest with
// zeros, whose outputs are never used. Returns the longest. Where each block of kBlock bars
// starts in its row is kept (BlockStarts), so that the outputs are put back block by block.
std::int32_t TableRun::Gather(std::int64_t k0, std::int32_t tile, std::int32_t* lengths) {
    const Table& t = t_;
    std::int64_t at[kTimeMajorTileSeries];
    if (t.elementStride == 1) {
        GatherRows(k0, tile, at);
    } else if (t.seriesStride == 1 && tile % 4 == 0) {
        GatherTimeMajor(k0, tile, at);
    } else {
        GatherStrided(k0, tile, at);
    }
    std::int64_t longest = 0;
    for (std::int32_t kk = 0; kk < tile; ++kk) {
        longest = at[kk] > longest ? at[kk] : longest;
    }
    for (std::int32_t kk = 0; kk < tile; ++kk) {
        float* row = inputRows_ + kk * rowCapacity_;
        for (std::int64_t i = at[kk]; i < longest; ++i) {
            row[i] = 0.0f;
        }
        lengths[kk] = static_cast<std::int32_t>(at[kk]);
    }
    return static_cast<std::int32_t>(longest);
}

// Contiguous series, one after another: the whole blocks before the first missing bar in one
// copy, then blocks without one whole, the others bar by bar, each value stored and the row's
// end moved past it only if it is present.
void TableRun::GatherRows(std::int64_t k0, std::int32_t tile, std::int64_t* at) {
    const std::int64_t count = t_.count;
    const std::int64_t blocks = count / kBlock;
    for (std::int32_t kk = 0; kk < tile; ++kk) {
        const float* in = Input(k0 + kk);
        float* row = inputRows_ + kk * rowCapacity_;
        std::int32_t* starts = BlockStarts(kk);
        if (!skip_) {
            std::memcpy(row, in, static_cast<std::size_t>(count) * sizeof(float));
            at[kk] = count;
            continue;
        }
        const std::int64_t clean = FirstMissing(in, 1, count) / kBlock;
        std::memcpy(row, in, static_cast<std::size_t>(clean * kBlock) * sizeof(float));
        for (std::int64_t b = 0; b < clean; ++b) {
            starts[b] = static_cast<std::int32_t>(b * kBlock);
        }
        std::int64_t m = clean * kBlock;
        std::int64_t i = m;
        for (std::int64_t b = clean; b < blocks; ++b, i += kBlock) {
            starts[b] = static_cast<std::int32_t>(m);
            m = AppendBlock(row, m, in + i, true);
        }
        starts[blocks] = static_cast<std::int32_t>(m);
        for (; i < count; ++i) {
            row[m] = in[i];
            m += IsMissing(in[i]) ? 0 : 1;
        }
        at[kk] = m;
    }
}

// A time-major tile (the series of one bar adjacent, tile a multiple of 4): square blocks of
// kBlock bars transposed into series order on the stack, then each series' part of the block
// copied to its row whole or bar by bar, as in GatherRows. The bars after the last whole block
// go one at a time.
void TableRun::GatherTimeMajor(std::int64_t k0, std::int32_t tile, std::int64_t* at) {
    const Table& t = t_;
    const std::int64_t count = t.count;
    float block[kTimeMajorTileSeries][kBlock];
    float* rows[kTimeMajorTileSeries];
    for (std::int32_t kk = 0; kk < tile; ++kk) {
        rows[kk] = inputRows_ + kk * rowCapacity_;
        at[kk] = 0;
    }
    const float* in = Input(k0);
    std::int64_t i0 = 0;
    for (; i0 + kBlock <= count; i0 += kBlock) {
        const float* bars = in + i0 * t.elementStride;
        if (i0 + 2 * kBlock <= count) {
            PrefetchNextBlock(bars, t.elementStride, tile, false);
        }
        for (std::int64_t b = 0; b < kBlock; b += 4) {
            for (std::int32_t s = 0; s < tile; s += 4) {
                Transpose4(bars + b * t.elementStride + s, t.elementStride, block[s] + b, kBlock);
            }
        }
        for (std::int32_t kk = 0; kk < tile; ++kk) {
            BlockStarts(kk)[i0 / kBlock] = static_cast<std::int32_t>(at[kk]);
            at[kk] = AppendBlock(rows[kk], at[kk], block[kk], skip_);
        }
    }
    for (std::int32_t kk = 0; kk < tile; ++kk) {
        BlockStarts(kk)[i0 / kBlock] = static_cast<std::int32_t>(at[kk]);
    }
    for (std::int64_t i = i0; i < count; ++i) {
        const float* bar = in + i * t.elementStride;
        for (std::int32_t kk = 0; kk < tile; ++kk) {
            const float value = bar[kk];
            rows[kk][at[kk]] = value;
            at[kk] += skip_ && IsMissing(value) ? 0 : 1;
        }
    }
}

// Any other layout, bar by bar: the tile's series side by side when they are nearer to each
// other than bars are, otherwise one series after another.
void TableRun::GatherStrided(std::int64_t k0, std::int32_t tile, std::int64_t* at) {
    const Table& t = t_;
    const std::int64_t count = t.count;
    float* rows[kTimeMajorTileSeries];
    for (std::int32_t kk = 0; kk < tile; ++kk) {
        rows[kk] = inputRows_ + kk * rowCapacity_;
        at[kk] = 0;
    }
    const auto take = [&](std::int32_t kk, std::int64_t i) QUORVIL_LAMBDA_INLINE {
        if (i % kBlock == 0) {
            BlockStarts(kk)[i / kBlock] = static_cast<std::int32_t>(at[kk]);
        }
        const float value = Input(k0 + kk)[i * t.elementStride];
        rows[kk][at[kk]] = value;
        at[kk] += skip_ && IsMissing(value) ? 0 : 1;
    };
    if (Magnitude(t.seriesStride) < Magnitude(t.elementStride)) {
        for (std::int64_t i = 0; i < count; ++i) {
            for (std::int32_t kk = 0; kk < tile; ++kk) {
                take(kk, i);
            }
        }
    } else {
        for (std::int32_t kk = 0; kk < tile; ++kk) {
            for (std::int64_t i = 0; i < count; ++i) {
                take(kk, i);
            }
        }
    }
    if (count % kBlock == 0) {
        for (std::int32_t kk = 0; kk < tile; ++kk) {
            BlockStarts(kk)[count / kBlock] = static_cast<std::int32_t>(at[kk]);
        }
    }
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
                    PlaceInRow(k0 + kk, out + row * plan.stride,
                               lengths != nullptr ? lengths[kk] : t.count, BlockStarts(kk));
                }
            } else {
                Scatter(k0, tile, j0 + jj, outputRows_ + static_cast<std::ptrdiff_t>(jj) * rowCapacity_,
                        static_cast<std::int64_t>(pairs) * rowCapacity_, lengths);
            }
        }
    }
}

// kBlock floats from `from` to `to`, which may overlap: all read before any is written.
QUORVIL_ALWAYS_INLINE void MoveBlock(float* to, const float* from) {
    float block[kBlock];
    std::memcpy(block, from, sizeof block);
    std::memcpy(to, block, sizeof block);
}

// Series k's outputs, which the kernel wrote to row[3..length) at their compacted indices, moved
// to their bars in the same row (the result's own, contiguous): from the last bar backwards, so
// that each value is read before anything is written over it (a bar's compacted index is never
// above its position). A block whose bars were all present (starts[b + 1] - starts[b] ==
// kBlock) moves whole. length == count: nothing was left out, and only the warm-up and the
// blanked bars need their NaN.
void TableRun::PlaceInRow(std::int64_t k, float* row, std::int32_t length, const std::int32_t* starts) {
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
    const auto place = [&](std::int64_t bar) QUORVIL_LAMBDA_INLINE {
        if (IsMissing(in[bar * t.elementStride])) {
            row[bar] = nan;
        } else {
            --m;
            row[bar] = m < threshold_ ? nan : row[m];
        }
    };
    const std::int64_t blocks = t.count / kBlock;
    for (std::int64_t i = t.count - 1; i >= blocks * kBlock; --i) {
        place(i);
    }
    for (std::int64_t b = blocks - 1; b >= 0; --b) {
        const std::int64_t first = starts[b];
        if (m - first == kBlock && first >= threshold_) {
            MoveBlock(row + b * kBlock, row + first);
            m = first;
            continue;
        }
        for (std::int64_t i = (b + 1) * kBlock - 1; i >= b * kBlock; --i) {
            place(i);
        }
    }
}

// The outputs of pair j for the tile's series, from working rows (series k0 + kk's at
// rows + kk * rowStep, at compacted indices), to their positions in the result.
void TableRun::Scatter(std::int64_t k0, std::int32_t tile, std::int64_t j, const float* rows,
                       std::int64_t rowStep, const std::int32_t* lengths) {
    const Table& t = t_;
    TileOutputs outputs{};
    for (std::int32_t kk = 0; kk < tile; ++kk) {
        outputs.from[kk] = rows + kk * rowStep;
        outputs.whole[kk] = lengths == nullptr || lengths[kk] == t.count;
        outputs.next[kk] = 0;
    }
    const std::int64_t step = t.resultElementStride;
    const std::int64_t i0 =
        t.resultSeriesStride == 1 && tile % 4 == 0 ? ScatterBlocks(k0, tile, j, outputs) : 0;
    if (Magnitude(t.resultSeriesStride) < Magnitude(step)) {
        for (std::int64_t i = i0; i < t.count; ++i) {
            for (std::int32_t kk = 0; kk < tile; ++kk) {
                Output(k0 + kk, j)[i * step] = NextOutput(outputs, k0, kk, i);
            }
        }
    } else {
        for (std::int32_t kk = 0; kk < tile; ++kk) {
            for (std::int64_t i = i0; i < t.count; ++i) {
                Output(k0 + kk, j)[i * step] = NextOutput(outputs, k0, kk, i);
            }
        }
    }
}

// The output of bar i of series k0 + kk, the bars before it having been taken in order.
QUORVIL_ALWAYS_INLINE float TableRun::NextOutput(TileOutputs& outputs, std::int64_t k0,
                                                 std::int32_t kk, std::int64_t i) const {
    if (outputs.whole[kk]) {
        return i >= threshold_ ? outputs.from[kk][i] : QuietNan();
    }
    if (IsMissing(Input(k0 + kk)[i * t_.elementStride])) {
        return QuietNan();
    }
    const std::int64_t at = outputs.next[kk]++;
    return at >= threshold_ ? outputs.from[kk][at] : QuietNan();
}

// The outputs of bars i0 to i0 + kBlock - 1 of series k0 + kk into block: one copy where all the
// series' bars there were present and none is blanked, otherwise bar by bar.
QUORVIL_ALWAYS_INLINE void TableRun::AssembleBlock(TileOutputs& outputs, std::int64_t k0,
                                                   std::int32_t kk, std::int64_t i0, float* block) {
    const bool whole = outputs.whole[kk];
    const std::int64_t first = whole ? i0 : BlockStarts(kk)[i0 / kBlock];
    const std::int64_t next = whole ? i0 + kBlock : BlockStarts(kk)[i0 / kBlock + 1];
    outputs.next[kk] = first;
    if (next - first == kBlock && first >= threshold_) {
        std::memcpy(block, outputs.from[kk] + first, kBlock * sizeof(float));
        return;
    }
    for (std::int64_t e = 0; e < kBlock; ++e) {
        block[e] = NextOutput(outputs, k0, kk, i0 + e);
    }
}

// A time-major result (the tile's series adjacent, tile a multiple of 4) in square blocks: each
// series' part of a block assembled on the stack (a run of consecutive outputs where all its bars
// in the block were present), then transposed into the bars. Returns the bars done: all whole
// blocks.
std::int64_t TableRun::ScatterBlocks(std::int64_t k0, std::int32_t tile, std::int64_t j,
                                     TileOutputs& outputs) {
    const std::int64_t count = t_.count;
    const std::int64_t step = t_.resultElementStride;
    float block[kTimeMajorTileSeries][kBlock];
    float* const out = Output(k0, j);
    std::int64_t i0 = 0;
    for (; i0 + kBlock <= count; i0 += kBlock) {
        for (std::int32_t kk = 0; kk < tile; ++kk) {
            AssembleBlock(outputs, k0, kk, i0, block[kk]);
        }
        float* const bars = out + i0 * step;
        if (i0 + 2 * kBlock <= count) {
            PrefetchNextBlock(bars, step, tile, true);
        }
        for (std::int64_t b = 0; b < kBlock; b += 4) {
            for (std::int32_t s = 0; s < tile; s += 4) {
                Transpose4(block[s] + b, kBlock, bars + b * step + s, step);
            }
        }
    }
    for (std::int32_t kk = 0; kk < tile; ++kk) {
        if (!outputs.whole[kk]) {
            outputs.next[kk] = BlockStarts(kk)[i0 / kBlock];
        }
    }
    return i0;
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

namespace {

// One contiguous series with one pair and nothing to leave out: the kernel's single-series entry,
// as Quorvil() runs it, with the NaN of the warm-up and the blanked bars. Under the skip policy a
// full scan first would cost a few per cent of the kernel's time, so only a prefix and the last
// bar are scanned first; the last output then tells whether there was a missing bar after the
// prefix (see TableRun::RunOfSeries), and only then is the rest scanned.
enum class Single { Done, NotOne, Gaps };
Single RunSingleSeries(const Table& table, const Kernel& kernel, std::int64_t threshold) {
    const std::int64_t count = table.count;
    if (table.seriesCount != 1 || table.pairCount != 1 || table.elementStride != 1 ||
        table.resultElementStride != 1 || table.series == table.result || count <= threshold) {
        return Single::NotOne;
    }
    const bool skip = table.missing == QUORVIL_MISSING_SKIP;
    const std::int64_t prefix = count / 16 > 64 ? count / 16 : (count < 64 ? count : 64);
    if (skip && (FirstMissing(table.series, 1, prefix) < prefix || IsMissing(table.series[count - 1]))) {
        return Single::Gaps;
    }
    kernel.series(table.series, table.count, table.result,
                  HighPassCoefficients(table.highPassPeriods[0]),
                  SmoothingCoefficients(table.smoothPeriods[0]));
    if (skip && IsMissing(table.result[count - 1]) &&
        FirstMissing(table.series + prefix, 1, count - prefix) < count - prefix) {
        return Single::Gaps;
    }
    const float nan = QuietNan();
    for (std::int64_t i = 0; i < threshold; ++i) {
        table.result[i] = nan;
    }
    return Single::Done;
}

}  // namespace

void RunTable(const Table& table, const Kernel& kernel, bool useMemory) {
    const Single single = RunSingleSeries(table, kernel, table.blank > 3 ? table.blank : 3);
    if (single == Single::Done) {
        return;
    }
    if (table.series == table.result && table.count > 3) {
        // In place (one series, QuorvilSeries): the kernels read ahead of what they write, so
        // they get a copy of the series; without memory for it, Step reads each bar before its
        // output is written.
        WorkingMemory copy;
        if (useMemory && copy.Allocate(static_cast<std::size_t>(table.count) * sizeof(float))) {
            std::memcpy(copy.Data(), table.series, static_cast<std::size_t>(table.count) * sizeof(float));
            Table separate = table;
            separate.series = static_cast<const float*>(copy.Data());
            TableRun(separate, kernel, useMemory).Run();
            return;
        }
        TableRun(table, kernel, false).Run();
        return;
    }
    // A series found to have gaps is scanned first from now on.
    TableRun(table, kernel, useMemory, single == Single::Gaps).Run();
}

}  // namespace quorvil
