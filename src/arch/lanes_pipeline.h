// The lanes pipeline of the batch and table kernels: independent series side by side in the lanes
// of one SIMD register, each lane bit for bit what RunPlain (or Quorvil() over the lane's
// compacted series) writes. Every kernel's batch and table entries are these templates,
// instantiated with its instruction set's Isa in its own file (src/arch/<isa>/); the lanes, the
// block, the buffers' alignment and the column step are the Isa's (arch/lanes.h).
//
// Why it is faster than one series after another: one series can go no faster than its
// high-pass chain (src/arch/series_pipeline.h), but the series of a batch or a table are
// independent. With W series in W lanes, one chain of packed operations advances W series at
// once, in the time one takes; the packed square roots and divisions are W at a time too, so
// the divider, which bounds the single-series kernels beside the chain, is W times less busy
// per element.
//
// Each lane runs exactly the operations of Step for its own series: the stages of filter.h on
// lane values (each packed operation is the IEEE 754 operation per lane), the second difference
// in float lanes, and for the normalisation NormalisedFromStart, which gives Step's held +0.0
// where a lane's mean square is still 0.0. Lanes may have different series and different
// periods. The recursions and the normalisation are staged a block apart: while the recursions
// run over one block, the normalisation (square root and division, which no recursion waits
// for) runs over the block before, which may belong to the same group of lanes (the next block
// of its series) or to the group before it (a time-major sweep, below).
//
// Where the lanes are in memory is a layout (RowLanes, AdjacentLanes, StridedLanes): each reads
// the W lanes of an element and writes them back in its own way, and the pipeline is the same
// for all of them. A time-major table ([time][symbol]) has the W series of a group adjacent in
// every bar, one vector load and one vector store per element; it is swept many groups at a
// time (RunGroups), a block of each in turn, so that the bars of a wide table, each on a page of
// its own, are walked once for many series rather than once per group.
//
// Missing bars are lane masks. A lane whose bar is missing (under the skip policy) keeps its
// whole state, its two previous inputs included, and gets NaN; a lane counts its present bars,
// takes no step before its fourth and writes NaN before the table's threshold (Quorvil()'s
// warm-up and `blank`). That is Quorvil()'s recursion over the lane's compacted series exactly,
// from that lane's own start, with its own hold of +0.0. A block in which no lane has a missing
// bar and every lane is past its threshold runs without any of it (the clean path, the same
// loop as a batch); the masked path is taken block by block, only where it is needed.
#ifndef QUORVIL_SRC_ARCH_LANES_PIPELINE_H
#define QUORVIL_SRC_ARCH_LANES_PIPELINE_H

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <type_traits>
#include <utility>

#include "arch/lanes.h"
#include "batch.h"
#include "filter.h"
#include "missing.h"
#include "quorvil_ext.h"
#include "span.h"
#include "table.h"

namespace quorvil {

// Pairs whose coefficients are computed at once; bounds the table on the stack.
inline constexpr std::int32_t kPairChunk = 64;

// Series of a time-major sweep (RunGroups): 256 bytes of every bar, four cache lines, the tile
// width that walked a wide table's pages best when tables were gathered
// (docs/notes/2026-12-25-tables.md).
inline constexpr std::int32_t kSweepSeries = 64;

// The quiet NaN that every output without a value gets (0x7FC00000 once rounded to float).
template <class Isa>
QUORVIL_ALWAYS_INLINE Doubles<Isa> QuietNanLanes() {
    constexpr std::uint64_t kBits = 0x7FF8000000000000u;
    double value;  // NOLINT(cppcoreguidelines-init-variables): memcpy fills it
    std::memcpy(&value, &kBits, sizeof value);
    return Doubles<Isa>(value);
}

// Every lane set: the mask of a lane whose bar counts as present whatever its value.
template <class Isa>
QUORVIL_ALWAYS_INLINE Doubles<Isa> AllLanesSet() {
    constexpr std::uint64_t kBits = ~std::uint64_t{0};
    double value;  // NOLINT(cppcoreguidelines-init-variables): memcpy fills it
    std::memcpy(&value, &kBits, sizeof value);
    return Doubles<Isa>(value);
}

// Which float lanes of those added might hold a missing value: their sum is NaN or infinite
// where one of them is (a sum with a NaN or infinite term is never finite), and otherwise only
// where it overflows. One addition a register, for the test of a whole block; the masks that
// follow are exact (LaneMasks::Present), so a lane taken for one that has none only costs time.
template <class Isa>
class QuickSum {
  public:
    QUORVIL_ALWAYS_INLINE void Add(Floats<Isa> x) { sum_ = sum_ + x; }
    [[nodiscard]] QUORVIL_ALWAYS_INLINE bool Any() const { return Lanes() != 0; }
    // Bit l set where lane l of something added might have been missing.
    [[nodiscard]] QUORVIL_ALWAYS_INLINE std::uint32_t Lanes() const { return LaneMasks<Isa>::MissingLanes(sum_); }

  private:
    static constexpr float kZeros[Isa::kLanes] = {};
    Floats<Isa> sum_ = Floats<Isa>::Load(kZeros);
};

// The bits of the elements of one column step, from its first.
template <class Isa>
constexpr std::uint32_t ColumnStepBits() {
    return (std::uint32_t{1} << Isa::kColumnStep) - 1;
}

// A hint to fetch the cache line at p, for reading (T const) or for writing: no effect on any
// value, and never a fault.
template <class T>
QUORVIL_ALWAYS_INLINE void PrefetchLine(T* p) {
#if defined(__GNUC__) || defined(__clang__)
    if constexpr (std::is_const<T>::value) {
        __builtin_prefetch(p, 0);
    } else {
        __builtin_prefetch(p, 1);
    }
#else
    (void)p;
#endif
}

// ---------------------------------------------------------------------------------------------
// Layouts: where lane l's element i (its bar i) lies. Each offers, for a group of W lanes:
//   Element(i)            element i of every lane, as float lanes
//   Columns(i, x)         x[e] = Element(i + e) for the column step's elements
//   SuspectColumns(i)     the bits e (e < kBlock) of each column step of elements from i that
//                         may have a lane whose value is missing (a quick test; the masks
//                         themselves are exact, so a column step taken for one that has none
//                         only costs time)
//   Store(i, v)           lane l of v rounded to float into lane l's element i
//   StoreColumns(i, v)    Store(i + e, v[e]) for the column step's elements
//   Prefetch(i, width)    a hint to fetch element i of `width` lanes from this group's first on
// T is const float for inputs, float for outputs. Lanes of a group that has fewer series than W
// repeat its first series (Rows and Strided layouts), so that they store its own bits again.

// Lane l's elements consecutive at rows[l]: one series per row. Columns and StoreColumns read and
// write kColumnStep elements of every row together, transposed in registers.
template <class Isa, class T>
struct RowLanes {
    static constexpr int kLanes = Isa::kLanes;
    T* rows[kLanes];

    [[nodiscard]] Floats<Isa> Element(std::int64_t i) const { return Isa::Gather(rows, i); }
    void Columns(std::int64_t i, typename Isa::FloatRegister (&x)[Isa::kColumnStep]) const {
        Isa::LoadColumns(rows, i, x);
    }
    [[nodiscard]] std::uint32_t SuspectColumns(std::int64_t i) const {
        // kLanes consecutive elements of every row at a time, summed over the rows: lane c of
        // the sum is element c's of all of them, so its test tells which elements to look at.
        static_assert(Isa::kBlock % kLanes == 0, "a block holds whole loads");
        std::uint32_t bits = 0;
        for (std::int32_t e = 0; e < Isa::kBlock; e += kLanes) {
            QuickSum<Isa> sum;
            for (int l = 0; l < kLanes; ++l) {
                sum.Add(Floats<Isa>::Load(rows[l] + i + e));
            }
            bits |= sum.Lanes() << e;
        }
        return bits;
    }
    void Store(std::int64_t i, Doubles<Isa> v) const {
        float out[kLanes];
        v.StoreFloats(out);
        for (int l = 0; l < kLanes; ++l) {
            rows[l][i] = out[l];
        }
    }
    void StoreColumns(std::int64_t i, const typename Isa::DoubleRegister (&v)[Isa::kColumnStep]) const {
        Isa::StoreColumns(v, rows, i);
    }
    // The cache line of each row that holds element i: a group reads kLanes rows and writes as
    // many, more streams than the processor's own prefetch follows well.
    void Prefetch(std::int64_t i, std::int32_t /*width*/) const {
        for (int l = 0; l < kLanes; ++l) {
            PrefetchLine<T>(rows[l] + i);
        }
    }
};

// Lane l of element i at base[i * step + l]: the group's series adjacent in every bar (a
// time-major table). One load and one store of W floats per element.
template <class Isa, class T>
struct AdjacentLanes {
    T* base;
    std::int64_t step;

    [[nodiscard]] Floats<Isa> Element(std::int64_t i) const { return Floats<Isa>::Load(base + i * step); }
    void Columns(std::int64_t i, typename Isa::FloatRegister (&x)[Isa::kColumnStep]) const {
        for (int e = 0; e < Isa::kColumnStep; ++e) {
            x[e] = Element(i + e).v;
        }
    }
    [[nodiscard]] std::uint32_t SuspectColumns(std::int64_t i) const {
        std::uint32_t bits = 0;
        for (std::int32_t e = 0; e < Isa::kBlock; e += Isa::kColumnStep) {
            QuickSum<Isa> sum;
            for (int c = 0; c < Isa::kColumnStep; ++c) {
                sum.Add(Element(i + e + c));
            }
            bits |= sum.Any() ? ColumnStepBits<Isa>() << e : 0u;
        }
        return bits;
    }
    void Store(std::int64_t i, Doubles<Isa> v) const { v.StoreFloats(base + i * step); }
    void StoreColumns(std::int64_t i, const typename Isa::DoubleRegister (&v)[Isa::kColumnStep]) const {
        for (int e = 0; e < Isa::kColumnStep; ++e) {
            Isa::StoreFloats(base + (i + e) * step, v[e]);
        }
    }
    // The cache lines of element i of `width` adjacent series from the group's first. Elements
    // of a wide table lie a page or more apart, where the processor's own prefetch does not
    // follow.
    void Prefetch(std::int64_t i, std::int32_t width) const {
        T* const bar = base + i * step;
        for (std::int32_t s = 0; s < width; s += 16) {
            PrefetchLine<T>(bar + s);
        }
        PrefetchLine<T>(bar + (width - 1));
    }

};

// Lane l of element i at rows[l][i * step]: any other layout, a value at a time.
template <class Isa, class T>
struct StridedLanes {
    static constexpr int kLanes = Isa::kLanes;
    T* rows[kLanes];
    std::int64_t step;

    [[nodiscard]] Floats<Isa> Element(std::int64_t i) const {
        float values[kLanes] = {};
        for (int l = 0; l < kLanes; ++l) {
            values[l] = rows[l][i * step];
        }
        return Floats<Isa>::FromLanes(values);
    }
    void Columns(std::int64_t i, typename Isa::FloatRegister (&x)[Isa::kColumnStep]) const {
        for (int e = 0; e < Isa::kColumnStep; ++e) {
            x[e] = Element(i + e).v;
        }
    }
    [[nodiscard]] std::uint32_t SuspectColumns(std::int64_t i) const {
        std::uint32_t bits = 0;
        for (std::int32_t e = 0; e < Isa::kBlock; ++e) {
            bool any = false;
            for (int l = 0; l < kLanes; ++l) {
                any = any || IsMissing(rows[l][(i + e) * step]);
            }
            bits |= any ? ColumnStepBits<Isa>() << (e - e % Isa::kColumnStep) : 0u;
        }
        return bits;
    }
    void Store(std::int64_t i, Doubles<Isa> v) const {
        float out[kLanes];
        v.StoreFloats(out);
        for (int l = 0; l < kLanes; ++l) {
            rows[l][i * step] = out[l];
        }
    }
    void StoreColumns(std::int64_t i, const typename Isa::DoubleRegister (&v)[Isa::kColumnStep]) const {
        for (int e = 0; e < Isa::kColumnStep; ++e) {
            Store(i + e, Doubles<Isa>(v[e]));
        }
    }
    void Prefetch(std::int64_t /*i*/, std::int32_t /*width*/) const {}
};

// ---------------------------------------------------------------------------------------------

// What one group of lanes carries from block to block: the recursions' history, the two
// present inputs before the next one, and how many present bars each lane has taken.
template <class Isa>
struct GroupState {
    using V = Doubles<Isa>;
    HighPassStage<V> highPass;
    SmoothStage<V> smooth;
    MeanSquareStage<V> meanSquare;
    Floats<Isa> x1;  // the present input before the next one
    Floats<Isa> x2;  // and the one before that
    V count;         // present bars taken, per lane (exact in a double)
    bool holding;    // a lane's mean square may still be 0.0 (Step's hold)
    bool settled;    // every lane has taken at least `threshold` present bars
    bool scanFirst;  // a block had a missing bar: test each block before its recursions

    // Nothing taken yet: the zero state of Step, from a table's bar 0.
    static GroupState Start() {
        const V zero(0.0);
        return {{zero, zero}, {zero, zero, zero}, {zero}, Floats<Isa>::Load(kZeros),
                Floats<Isa>::Load(kZeros), zero, true, false, false};
    }
  private:
    static constexpr float kZeros[Isa::kLanes] = {};
};

// The recursions of one group of lanes over one block, element by element, with the group's
// state in local variables (Load, then Save): the clean step, and the masked one.
template <class Isa>
struct BlockRecursions {
    using V = Doubles<Isa>;
    using F = Floats<Isa>;
    using M = LaneMasks<Isa>;
    static constexpr int W = Isa::kLanes;

    TwoPoleCoefficientsOf<V> h;
    TwoPoleCoefficientsOf<V> s;
    HighPassStage<V> highPass;
    SmoothStage<V> smooth;
    MeanSquareStage<V> meanSquare;
    F x1;
    F x2;
    V count;
    double* filtOut;
    double* meanSquareOut;

    QUORVIL_ALWAYS_INLINE BlockRecursions(const TwoPoleCoefficientsOf<V>& highPassCoefficients,
                                          const TwoPoleCoefficientsOf<V>& smoothingCoefficients,
                                          const GroupState<Isa>& state, double* filt, double* meanSquares)
        : h(highPassCoefficients),
          s(smoothingCoefficients),
          highPass(state.highPass),
          smooth(state.smooth),
          meanSquare(state.meanSquare),
          x1(state.x1),
          x2(state.x2),
          count(state.count),
          filtOut(filt),
          meanSquareOut(meanSquares) {}

    QUORVIL_ALWAYS_INLINE void Save(GroupState<Isa>& state) const {
        state.highPass = highPass;
        state.smooth = smooth;
        state.meanSquare = meanSquare;
        state.x1 = x1;
        state.x2 = x2;
        state.count = count;
    }

    // Element e of the block, from its input x0, with every lane present and past its
    // threshold.
    QUORVIL_ALWAYS_INLINE void Clean(std::int32_t e, F x0) {
        const V d = SecondDifference(x2, x1, x0).Widen();
        x2 = x1;
        x1 = x0;
        const V hp = highPass.Advance(h, d);
        const V f = smooth.Advance(s, hp);
        const V m = meanSquare.Advance(f);
        f.Store(filtOut + static_cast<std::ptrdiff_t>(e) * W);
        m.Store(meanSquareOut + static_cast<std::ptrdiff_t>(e) * W);
    }

    // The same with lane masks: the lanes whose bar is missing (present clear) keep
    // everything, and with Counting those before their fourth present bar only take the input
    // and those short of the threshold have no value. A lane without a value stores the NaN
    // that its output is, over a mean square of 1.0: the normalisation gives that NaN unchanged
    // (NaN / sqrt(1.0): x86, POWER, s390x and ARM pass a quiet NaN operand on, and RISC-V, or
    // ARM in its default-NaN mode, answer with their default NaN, which is this one).
    template <bool Counting>
    QUORVIL_ALWAYS_INLINE void Masked(std::int32_t e, F x0, V present, V threshold) {
        V advance = present;
        V valid = present;
        if constexpr (Counting) {
            advance = M::And(present, M::AtLeast(count, V(3.0)));
            valid = M::And(present, M::AtLeast(count, threshold));
            count = count + M::And(present, V(1.0));
        }
        const V d = SecondDifference(x2, x1, x0).Widen();
        const F before = x1;
        x1 = M::SelectFloats(present, x0, x1);
        x2 = M::SelectFloats(present, before, x2);
        HighPassStage<V> nextHighPass = highPass;
        SmoothStage<V> nextSmooth = smooth;
        MeanSquareStage<V> nextMeanSquare = meanSquare;
        nextMeanSquare.Advance(nextSmooth.Advance(s, nextHighPass.Advance(h, d)));
        highPass.hp1 = M::Select(advance, nextHighPass.hp1, highPass.hp1);
        highPass.hp2 = M::Select(advance, nextHighPass.hp2, highPass.hp2);
        smooth.hp1 = M::Select(advance, nextSmooth.hp1, smooth.hp1);
        smooth.filt1 = M::Select(advance, nextSmooth.filt1, smooth.filt1);
        smooth.filt2 = M::Select(advance, nextSmooth.filt2, smooth.filt2);
        meanSquare.meanSquare = M::Select(advance, nextMeanSquare.meanSquare, meanSquare.meanSquare);
        M::Select(valid, smooth.filt1, QuietNanLanes<Isa>()).Store(filtOut + static_cast<std::ptrdiff_t>(e) * W);
        M::Select(valid, meanSquare.meanSquare, V(1.0)).Store(meanSquareOut + static_cast<std::ptrdiff_t>(e) * W);
    }
};

// The pipeline that one or more groups of lanes run through, a block at a time. Advance runs
// the recursions of one group over one block and, beside them, the normalisation of the block
// that went through before it (this group's previous block, or the previous group's); Finish
// normalises the last one. Blocks are kBlock elements except a series' last.
template <class Isa, class In, class Out>
class LanePipeline {
  public:
    using V = Doubles<Isa>;
    using F = Floats<Isa>;
    using M = LaneMasks<Isa>;
    static constexpr int W = Isa::kLanes;
    static constexpr std::int32_t kBlock = Isa::kBlock;
    static constexpr int kStep = Isa::kColumnStep;
    static_assert(kBlock % kStep == 0, "a block must hold whole column steps");
    static_assert(kBlock % W == 0 && kBlock <= 32, "a block's elements are bits of a word");
    static_assert(kBlock > 3, "a batch's group is settled after its first block (firstOutput)");

    // skip: a lane whose value is missing has no bar there (the skip policy); otherwise every
    // value is a bar. threshold (at least 3): the outputs of a lane's first `threshold` present
    // bars are NaN. firstOutput: the outputs of the elements before it are not written (a
    // batch leaves elements 0 to 2 as they are). They belong to a group's first block, which
    // is always normalised an element at a time: it holds (its mean square starts at 0.0), and
    // with a threshold below kBlock every lane is settled after it, so the block after it is
    // not a counting one either (Advance).
    // filt_ and meanSquare_ are scratch, written before they are read.
    // cppcheck-suppress uninitMemberVar
    LanePipeline(const TwoPoleCoefficientsOf<V>& highPass, const TwoPoleCoefficientsOf<V>& smoothing,  // NOLINT(cppcoreguidelines-pro-type-member-init)
                 bool skip, std::int64_t threshold, std::int64_t firstOutput = 0)
        : highPass_(highPass),
          smoothing_(smoothing),
          threshold_(static_cast<double>(threshold)),
          firstOutput_(firstOutput),
          skip_(skip) {}
    LanePipeline(const LanePipeline&) = delete;
    LanePipeline& operator=(const LanePipeline&) = delete;
    LanePipeline(LanePipeline&&) = delete;
    LanePipeline& operator=(LanePipeline&&) = delete;
    ~LanePipeline() = default;

    // The recursions of the group (state, in) over its elements enter to enter + length - 1
    // (length 1 to kBlock), whose outputs go to `out`, and the normalisation of the block
    // before.
    QUORVIL_ALWAYS_INLINE void Advance(GroupState<Isa>& state, const In& in, const Out& output,
                                       std::int64_t enter, std::int32_t length) {
        // This block needs the hold of +0.0 while a lane's mean square before it is still 0.0
        // (once none is, none is again: filter.h, Normalised).
        const bool holding = state.holding && !state.meanSquare.meanSquare.NoLaneZero();
        // Which elements have a lane to mask: every one while a lane is short of its threshold
        // (the masks then count the present bars); otherwise, under the skip policy, those with
        // a missing value in some lane. A group that has not met a missing bar yet runs its
        // full blocks on the clean path and is tested after (a trial): a missing value makes
        // the high-pass value non-finite for good (the second difference of a NaN or an
        // infinity is one, and so is every later sum with a multiple of it), so a state finite
        // before the block and after it had none. After the first missing bar, each block is
        // tested before its recursions.
        const bool counting = !state.settled;
        const bool fused = length == kBlock && pending_.length == kBlock;
        const bool trial = skip_ && !counting && fused && !pending_.hold && !state.scanFirst &&
                           AllFinite(state.highPass.hp1);
        if (fused && !pending_.hold) {
            if (trial) {
                if (!FullBlock<kClean, false>(state, in, enter, 0, true)) {
                    // The trial met a non-finite value: the block again from the same state,
                    // masked where a value is missing, and the group tested first from now on.
                    state.scanFirst = MissingElements(in, enter, length) != 0;
                    RecurseBlock(state, in, enter, length, false);
                }
            } else if (counting) {
                FullBlock<kCounting, false>(state, in, enter, 0, false);
            } else if (skip_) {
                // A group tested first: the same loop whether or not the block has a missing
                // value (a branch on the test would go either way about as often).
                FullBlock<kSparse, false>(state, in, enter, MissingElements(in, enter, length), false);
            } else {
                FullBlock<kClean, false>(state, in, enter, 0, false);
            }
        } else if (fused && counting) {
            FullBlock<kCounting, true>(state, in, enter, 0, false);
        } else {
            RecurseBlock(state, in, enter, length, counting);
            NormalisePending(slot_ ^ 1);
        }
        if (counting) {
            state.settled = M::AllLanes(M::AtLeast(state.count, V(threshold_)));
        }
        state.holding = holding;
        pending_ = {output, enter, length, holding};
        slot_ ^= 1;
    }

    // The normalisation of the last block that went through Advance.
    void Finish() {
        NormalisePending(slot_ ^ 1);
        pending_.length = 0;
    }

  private:
    // What a block's recursions need: nothing of the masks; masks where an element has a lane
    // whose bar is missing; the counting masks on every element.
    enum Kind { kClean, kSparse, kCounting };

    // The block that went through the recursions last, whose normalisation is due.
    struct Pending {
        Out output;
        std::int64_t leave;   // its first element
        std::int32_t length;  // 0: none
        bool hold;            // with the hold of +0.0 (NormalisedFromStart)
    };

    // Bit e set where element e may have a lane whose value is missing: the layout's column
    // steps for a full block, each element of a shorter one.
    static std::uint32_t MissingElements(const In& in, std::int64_t enter, std::int32_t length) {
        if (length == kBlock) {
            return in.SuspectColumns(enter);
        }
        std::uint32_t bits = 0;
        for (std::int32_t e = 0; e < length; ++e) {
            bits |= M::AllLanes(M::Present(in.Element(enter + e))) ? 0u : std::uint32_t{1} << e;
        }
        return bits;
    }

    // Element e's present lanes: the missing values' lanes clear under the skip policy.
    [[nodiscard]] QUORVIL_ALWAYS_INLINE V PresentLanes(F x0) const { return skip_ ? M::Present(x0) : AllLanesSet<Isa>(); }

    // Whether every lane of v is finite (v - v is 0.0 for a finite double, NaN otherwise).
    QUORVIL_ALWAYS_INLINE static bool AllFinite(V v) {
        const V difference = v - v;  // NOLINT(misc-redundant-expression): NaN where v is not finite
        return M::AllLanes(M::AtLeast(difference, difference));
    }

    // Both stages on a full block beside a full pending one, a column step of elements at a
    // time: the loop that the time goes into. A function of its own for each kind, so that the
    // compiler gives each loop its registers by itself (the recursions' state in registers,
    // nothing loop-carried in memory). With trial, the state is kept only if its high-pass
    // value is still finite (see Advance); returns whether it was kept.
    template <Kind kind, bool hold>
    __attribute__((noinline)) bool FullBlock(GroupState<Isa>& state, const In& input, std::int64_t enter,
                                             std::uint32_t masked, bool trial) {
        const In in = input;
        const Pending pending = pending_;
        BlockRecursions<Isa> r(highPass_, smoothing_, state, filt_[slot_], meanSquare_[slot_]);
        const double* const filtIn = filt_[slot_ ^ 1];
        const double* const meanSquareIn = meanSquare_[slot_ ^ 1];
        // A column step of elements, each through `step`.
        const auto columns = [&](std::int32_t e0, auto step) QUORVIL_LAMBDA_INLINE {
            typename Isa::FloatRegister x[kStep];
            in.Columns(enter + e0, x);
            typename Isa::DoubleRegister out[kStep];
            for (int e = 0; e < kStep; ++e) {
                step(e0 + e, F(x[e]));
                out[e] = NormalisedAt<hold>(filtIn, meanSquareIn, e0 + e).v;
            }
            pending.output.StoreColumns(pending.leave + e0, out);
        };
        const auto clean = [&](std::int32_t e, F x0) QUORVIL_LAMBDA_INLINE { r.Clean(e, x0); };
        if constexpr (kind == kSparse) {
            // The column steps without a missing value on the clean path, in a loop of their
            // own (the compiler gives it its registers first); a column step with one masked
            // throughout, which leaves the present elements as the clean path would.
            const V threshold(threshold_);
            std::int32_t e0 = 0;
            for (;;) {
                for (; e0 < kBlock && ((masked >> e0) & ColumnStepBits<Isa>()) == 0; e0 += kStep) {
                    columns(e0, clean);
                }
                if (e0 >= kBlock) {
                    break;
                }
                columns(e0, [&](std::int32_t e, F x0) QUORVIL_LAMBDA_INLINE {
                    r.template Masked<false>(e, x0, PresentLanes(x0), threshold);
                });
                e0 += kStep;
            }
        } else if constexpr (kind == kCounting) {
            const V threshold(threshold_);
            for (std::int32_t e0 = 0; e0 < kBlock; e0 += kStep) {
                columns(e0, [&](std::int32_t e, F x0) QUORVIL_LAMBDA_INLINE {
                    r.template Masked<true>(e, x0, PresentLanes(x0), threshold);
                });
            }
        } else {
            for (std::int32_t e0 = 0; e0 < kBlock; e0 += kStep) {
                columns(e0, clean);
            }
        }
        if (trial && !AllFinite(r.highPass.hp1)) {
            return false;
        }
        r.Save(state);
        return true;
    }

    // The recursions alone over a block, every element through the masks (which leave an
    // element whose lanes are all present and settled as the clean step would). Without a
    // branch per element between the two steps: GCC 12 at -O3 on ppc64le miscompiled that form
    // (its partial redundancy elimination; docs/notes/2026-12-25-lanes.md).
    __attribute__((noinline)) void RecurseBlock(GroupState<Isa>& state, const In& in, std::int64_t enter,
                                                std::int32_t length, bool counting) {
        BlockRecursions<Isa> r(highPass_, smoothing_, state, filt_[slot_], meanSquare_[slot_]);
        const V threshold(threshold_);
        for (std::int32_t e = 0; e < length; ++e) {
            const F x0 = in.Element(enter + e);
            if (counting) {
                r.template Masked<true>(e, x0, PresentLanes(x0), threshold);
            } else {
                r.template Masked<false>(e, x0, PresentLanes(x0), threshold);
            }
        }
        r.Save(state);
    }

    // The output of element e of a block in buffer arrays filt and meanSquare.
    template <bool hold>
    QUORVIL_ALWAYS_INLINE static V NormalisedAt(const double* filt, const double* meanSquare, std::int32_t e) {
        const std::ptrdiff_t at = static_cast<std::ptrdiff_t>(e) * W;
        const V f = V::Load(filt + at);
        const V m = V::Load(meanSquare + at);
        if constexpr (hold) {
            return NormalisedFromStart(f, m);
        } else {
            return Normalised(f, m);
        }
    }

    // The pending block's outputs from buffer slot `slot`, an element at a time.
    void NormalisePending(int slot) const {
        const Pending& pending = pending_;
        const double* const filt = filt_[slot];
        const double* const meanSquare = meanSquare_[slot];
        for (std::int32_t e = 0; e < pending.length; ++e) {
            if (pending.leave + e >= firstOutput_) {
                pending.output.Store(pending.leave + e, pending.hold ? NormalisedAt<true>(filt, meanSquare, e)
                                                                    : NormalisedAt<false>(filt, meanSquare, e));
            }
        }
    }

    const TwoPoleCoefficientsOf<V> highPass_;
    const TwoPoleCoefficientsOf<V> smoothing_;
    const double threshold_;
    const std::int64_t firstOutput_;
    const bool skip_;
    Pending pending_{Out{}, 0, 0, false};
    int slot_ = 0;
    // Block slot's filt and meanSquare, element e, lane l: filt_[slot][e * W + l].
    alignas(Isa::kAlign) double filt_[2][kBlock * W];
    alignas(Isa::kAlign) double meanSquare_[2][kBlock * W];
};

// One group of lanes over its elements from `first` to count - 1, block after block, with its
// state in registers.
template <class Isa, class In, class Out>
void RunOneGroup(LanePipeline<Isa, In, Out>& pipeline, GroupState<Isa> state, const In& in,
                 const Out& out, std::int64_t first, std::int64_t count) {
    constexpr std::int32_t kBlock = Isa::kBlock;
    // How far ahead the layout's prefetch reaches (where it has one): four blocks (the distances
    // measured: docs/notes/2026-12-25-lanes.md).
    constexpr std::int64_t kAhead = std::int64_t{4} * kBlock;
    for (std::int64_t enter = first; enter < count; enter += kBlock) {
        const std::int64_t left = count - enter;
        if (left > kAhead) {
            in.Prefetch(enter + kAhead, Isa::kLanes);
            out.Prefetch(enter + kAhead, Isa::kLanes);
        }
        pipeline.Advance(state, in, out, enter, left < kBlock ? static_cast<std::int32_t>(left) : kBlock);
    }
    pipeline.Finish();
}

// `groups` groups of lanes side by side from element 0 to count - 1: a block of each in turn,
// the next block of all of them prefetched (width: the series that in[0] starts, for the
// prefetch). The states start at GroupState::Start().
template <class Isa, class In, class Out>
void RunGroups(LanePipeline<Isa, In, Out>& pipeline, const In* in, const Out* out, std::int32_t groups,
               std::int32_t width, std::int64_t count) {
    constexpr std::int32_t kBlock = Isa::kBlock;
    GroupState<Isa> states[kSweepSeries / Isa::kLanes];
    for (std::int32_t g = 0; g < groups; ++g) {
        states[g] = GroupState<Isa>::Start();
    }
    for (std::int64_t enter = 0; enter < count; enter += kBlock) {
        const std::int64_t left = count - enter;
        const std::int32_t length = left < kBlock ? static_cast<std::int32_t>(left) : kBlock;
        for (std::int32_t g = 0; g < groups; ++g) {
            // A share of the next block's elements, where there are any, spread over the groups
            // (all of them at once, at the block's start, measured slower: they came in a
            // burst that the processor's queue of misses could not take).
            const std::int64_t from = enter + kBlock + static_cast<std::int64_t>(g) * kBlock / groups;
            const std::int64_t to = enter + kBlock + static_cast<std::int64_t>(g + 1) * kBlock / groups;
            for (std::int64_t i = from; i < to && i < count; ++i) {
                in[0].Prefetch(i, width);
                out[0].Prefetch(i, width);
            }
            pipeline.Advance(states[g], in[g], out[g], enter, length);
        }
    }
    pipeline.Finish();
}

// ---------------------------------------------------------------------------------------------

// The coefficients of W items at once, lane l from its pair's: a group of lanes may mix periods.
template <class Isa>
struct GroupCoefficients {
    TwoPoleCoefficientsOf<Doubles<Isa>> highPass;
    TwoPoleCoefficientsOf<Doubles<Isa>> smoothing;
};

// The coefficients of the pairs of one chunk, field by field: highPass[0][jj] is c1 of pair
// j0 + jj.
struct PairChunk {
    std::int32_t first;
    std::int32_t pairs;
    double highPass[3][kPairChunk] = {};
    double smoothing[3][kPairChunk] = {};

    PairChunk(const std::int32_t* smoothPeriods, const std::int32_t* highPassPeriods,
              std::int32_t j0, std::int32_t pairCount)
        : first(j0), pairs(pairCount - j0 < kPairChunk ? pairCount - j0 : kPairChunk) {
        for (std::int32_t jj = 0; jj < pairs; ++jj) {
            const TwoPoleCoefficients h = HighPassCoefficients(highPassPeriods[j0 + jj]);
            const TwoPoleCoefficients s = SmoothingCoefficients(smoothPeriods[j0 + jj]);
            highPass[0][jj] = h.c1;
            highPass[1][jj] = h.c2;
            highPass[2][jj] = h.c3;
            smoothing[0][jj] = s.c1;
            smoothing[1][jj] = s.c2;
            smoothing[2][jj] = s.c3;
        }
    }
    [[nodiscard]] TwoPoleCoefficients HighPass(std::int32_t jj) const {
        return {highPass[0][jj], highPass[1][jj], highPass[2][jj]};
    }
    [[nodiscard]] TwoPoleCoefficients Smoothing(std::int32_t jj) const {
        return {smoothing[0][jj], smoothing[1][jj], smoothing[2][jj]};
    }
};

// Every item (series k, pair j) of a table or batch with seriesCount series and the chunk's
// pairs, W consecutive items to a group (item t is series t / pairs with pair first + t % pairs,
// so that the items of a group differ in whichever of the two varies): run(rows, k, j, c) for
// each group, with k[l] and j[l] the series and pair of lane l (lanes from `rows` on repeat lane
// 0) and c the lanes' coefficients.
template <class Isa, class Run>
void ForEachGroup(std::int32_t seriesCount, const PairChunk& chunk, Run run) {
    using V = Doubles<Isa>;
    constexpr int W = Isa::kLanes;
    const std::int64_t items = static_cast<std::int64_t>(seriesCount) * chunk.pairs;
    for (std::int64_t t0 = 0; t0 < items; t0 += W) {
        const int rows = items - t0 < W ? static_cast<int>(items - t0) : W;
        std::int64_t k[W];
        std::int32_t j[W];
        alignas(Isa::kAlign) double c[6][W];
        for (int l = 0; l < W; ++l) {
            const std::int64_t t = t0 + (l < rows ? l : 0);
            const auto jj = static_cast<std::int32_t>(t % chunk.pairs);
            k[l] = t / chunk.pairs;
            j[l] = chunk.first + jj;
            for (int f = 0; f < 3; ++f) {
                c[f][l] = chunk.highPass[f][jj];
                c[3 + f][l] = chunk.smoothing[f][jj];
            }
        }
        const GroupCoefficients<Isa> coefficients{{V::Load(c[0]), V::Load(c[1]), V::Load(c[2])},
                                                  {V::Load(c[3]), V::Load(c[4]), V::Load(c[5])}};
        run(rows, k, j, coefficients);
    }
}

// Every row of a checked, non-empty batch (batch.h), in the default floating-point environment.
// A row left alone in its group goes through series, the kernel's single-series entry: one row in
// W lanes would cost W rows' time, more than the single-series pipeline takes.
template <class Isa>
void RunLanesBatch(const Batch& batch, SeriesKernel series) {
    constexpr int W = Isa::kLanes;
    using Rows = RowLanes<Isa, const float>;
    using Results = RowLanes<Isa, float>;
    for (std::int32_t j0 = 0; j0 < batch.pairCount; j0 += kPairChunk) {
        const PairChunk chunk(batch.smoothPeriods, batch.highPassPeriods, j0, batch.pairCount);
        ForEachGroup<Isa>(batch.seriesCount, chunk, [&](int rows, const std::int64_t (&k)[W],
                                                        const std::int32_t (&j)[W],
                                                        const GroupCoefficients<Isa>& c) {
            const auto row = [&](int l) { return k[l] * batch.pairCount + j[l]; };
            if (rows == 1) {
                series(batch.series + k[0] * batch.seriesStride, batch.count,
                       batch.result + row(0) * batch.resultStride, chunk.HighPass(j[0] - j0),
                       chunk.Smoothing(j[0] - j0));
                return;
            }
            Rows in{};
            Results out{};
            for (int l = 0; l < W; ++l) {
                in.rows[l] = batch.series + k[l] * batch.seriesStride;
                out.rows[l] = batch.result + row(l) * batch.resultStride;
            }
            // From element 0 like a table's lanes (whose blocks then start on the rows' own
            // alignment), elements 0 to 2 left as they are.
            LanePipeline<Isa, Rows, Results> pipeline(c.highPass, c.smoothing, false, 3, 3);
            RunOneGroup(pipeline, GroupState<Isa>::Start(), in, out, 0, batch.count);
        });
    }
}

// What RunLanesTable's layouts share: the table, its policy and threshold, where series k
// starts and where its outputs under pair j do.
struct LanesTableRun {
    const Table& t;
    bool skip;
    std::int64_t threshold;

    explicit LanesTableRun(const Table& table)
        : t(table),
          skip(table.missing == QUORVIL_MISSING_SKIP),
          threshold(table.blank > 3 ? table.blank : 3) {}

    [[nodiscard]] const float* Input(std::int64_t k) const { return t.series + k * t.seriesStride; }
    [[nodiscard]] float* Output(std::int64_t k, std::int64_t j) const {
        return t.result + (k * t.resultSeriesStride + j * t.resultPairStride);
    }
};

// The series k0 to k0 + n - 1 (n at most kSweepSeries) with pair j, swept: AdjacentLanes
// groups of W adjacent series, or StridedLanes groups (lanes past n repeat series k0).
template <class Isa, class In, class Out>
void SweepSeries(const LanesTableRun& run, std::int64_t k0, std::int32_t n, std::int32_t j,
                 const TwoPoleCoefficientsOf<Doubles<Isa>>& h,
                 const TwoPoleCoefficientsOf<Doubles<Isa>>& s) {
    constexpr int W = Isa::kLanes;
    const Table& t = run.t;
    In in[kSweepSeries / W] = {};
    Out out[kSweepSeries / W] = {};
    const std::int32_t groups = (n + W - 1) / W;
    for (std::int32_t g = 0; g < groups; ++g) {
        const std::int64_t k = k0 + static_cast<std::int64_t>(g) * W;
        if constexpr (std::is_same<In, AdjacentLanes<Isa, const float>>::value) {
            in[g] = {run.Input(k), t.elementStride};
            out[g] = {run.Output(k, j), t.resultElementStride};
        } else {
            for (int l = 0; l < W; ++l) {
                const std::int64_t lane = k + (g * W + l < n ? l : 0);
                in[g].rows[l] = run.Input(lane);
                out[g].rows[l] = run.Output(lane, j);
            }
            in[g].step = t.elementStride;
            out[g].step = t.resultElementStride;
        }
    }
    LanePipeline<Isa, In, Out> pipeline(h, s, run.skip, run.threshold);
    RunGroups(pipeline, in, out, groups, n, t.count);
}

// A table swept a pair at a time, kSweepSeries series at once: time-major (adjacent series in
// and out, whole groups of W as AdjacentLanes, the rest strided) or strided throughout.
template <class Isa>
void SweepLanesTable(const LanesTableRun& run, bool timeMajor) {
    using V = Doubles<Isa>;
    constexpr int W = Isa::kLanes;
    using Strided = StridedLanes<Isa, const float>;
    using StridedResults = StridedLanes<Isa, float>;
    using Adjacent = AdjacentLanes<Isa, const float>;
    using AdjacentResults = AdjacentLanes<Isa, float>;
    const Table& t = run.t;
    // Whole groups of adjacent series first where the table is time-major, then the rest.
    const std::int64_t whole = timeMajor ? std::int64_t{t.seriesCount} / W * W : 0;
    const auto count = [](std::int64_t left) {
        return static_cast<std::int32_t>(left < kSweepSeries ? left : kSweepSeries);
    };
    for (std::int32_t j0 = 0; j0 < t.pairCount; j0 += kPairChunk) {
        const PairChunk chunk(t.smoothPeriods, t.highPassPeriods, j0, t.pairCount);
        for (std::int32_t jj = 0; jj < chunk.pairs; ++jj) {
            const TwoPoleCoefficientsOf<V> h{chunk.highPass[0][jj], chunk.highPass[1][jj],
                                             chunk.highPass[2][jj]};
            const TwoPoleCoefficientsOf<V> s{chunk.smoothing[0][jj], chunk.smoothing[1][jj],
                                             chunk.smoothing[2][jj]};
            for (std::int64_t k = 0; k < whole; k += kSweepSeries) {
                SweepSeries<Isa, Adjacent, AdjacentResults>(run, k, count(whole - k), j0 + jj, h, s);
            }
            for (std::int64_t k = whole; k < t.seriesCount; k += kSweepSeries) {
                SweepSeries<Isa, Strided, StridedResults>(run, k, count(t.seriesCount - k), j0 + jj,
                                                          h, s);
            }
        }
    }
}

// A table in groups of W items (series and pair) as in a batch: rows in and out (RowLanes, an
// item left alone through single), or strided.
template <class Isa>
void GroupLanesTable(const LanesTableRun& run, bool rows, SeriesTableKernel single) {
    constexpr int W = Isa::kLanes;
    const Table& t = run.t;
    const auto group = [&](auto in, auto out, const std::int64_t (&k)[W], const std::int32_t (&j)[W],
                           const GroupCoefficients<Isa>& c) {
        for (int l = 0; l < W; ++l) {
            in.rows[l] = run.Input(k[l]);
            out.rows[l] = run.Output(k[l], j[l]);
        }
        LanePipeline<Isa, decltype(in), decltype(out)> pipeline(c.highPass, c.smoothing, run.skip,
                                                                 run.threshold);
        RunOneGroup(pipeline, GroupState<Isa>::Start(), in, out, 0, t.count);
    };
    for (std::int32_t j0 = 0; j0 < t.pairCount; j0 += kPairChunk) {
        const PairChunk chunk(t.smoothPeriods, t.highPassPeriods, j0, t.pairCount);
        ForEachGroup<Isa>(t.seriesCount, chunk, [&](int lanes, const std::int64_t (&k)[W],
                                                    const std::int32_t (&j)[W],
                                                    const GroupCoefficients<Isa>& c) {
            if (rows && lanes == 1) {
                single(run.Input(k[0]), t.count, run.Output(k[0], j[0]), chunk.HighPass(j[0] - j0),
                       chunk.Smoothing(j[0] - j0), run.skip, run.threshold);
            } else if (rows) {
                group(RowLanes<Isa, const float>{}, RowLanes<Isa, float>{}, k, j, c);
            } else {
                StridedLanes<Isa, const float> in{};
                StridedLanes<Isa, float> out{};
                in.step = t.elementStride;
                out.step = t.resultElementStride;
                group(in, out, k, j, c);
            }
        });
    }
}

// Every output of a checked, non-empty table (table.h), in the default floating-point
// environment: the table's own layout read and written directly, missing bars as lane masks.
//   - A time-major table in and out (series adjacent in every bar on both sides): for each
//     pair, sweeps of kSweepSeries series in groups of W adjacent ones (AdjacentLanes); the
//     series that do not fill a group, a group of their own (StridedLanes, repeated lanes).
//   - Rows in and out (each series' and each output's elements consecutive): groups of W items
//     as in a batch (RowLanes); an item left alone goes through single, the kernel's
//     single-series table entry (arch/series_pipeline.h, RunSeriesTable).
//   - Any other layout: groups of W items (StridedLanes), swept like a time-major table when
//     the series lie nearer to each other than the bars on both sides.
// The output must not overlap the input, except for one contiguous series with one pair
// (QuorvilSeries in place), which goes through single.
template <class Isa>
void RunLanesTable(const Table& t, SeriesTableKernel single) {
    const LanesTableRun run(t);
    const bool rows = t.elementStride == 1 && t.resultElementStride == 1;
    if (rows && t.seriesCount == 1 && t.pairCount == 1) {
        single(t.series, t.count, t.result, HighPassCoefficients(t.highPassPeriods[0]),
               SmoothingCoefficients(t.smoothPeriods[0]), run.skip, run.threshold);
        return;
    }
    const bool timeMajor = t.seriesStride == 1 && t.resultSeriesStride == 1 && t.seriesCount >= Isa::kLanes;
    const bool sweep = !timeMajor && !rows && Magnitude(t.seriesStride) < Magnitude(t.elementStride) &&
                       Magnitude(t.resultSeriesStride) < Magnitude(t.resultElementStride);
    if (timeMajor || sweep) {
        SweepLanesTable<Isa>(run, timeMajor);
    } else {
        GroupLanesTable<Isa>(run, rows, single);
    }
}

}  // namespace quorvil

#endif  // QUORVIL_SRC_ARCH_LANES_PIPELINE_H
