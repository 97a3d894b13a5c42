// The staged pipeline of the single-series kernels: RunPlain's results, bit for bit, for
// arrays that do not overlap, arranged so that the one serial part (the high-pass recursion)
// runs at its own speed. Every kernel's single-series entry is this template, instantiated in
// its own file (src/arch/<isa>/) with its instruction set's packed normaliser and layout
// (arch/lanes.h, arch/kernel_template.h).
//
// Why it can be faster at all: each high-pass value needs the one before it through a multiply
// and two adds that may not be reordered, so one series can go no faster than that chain. The
// step-by-step loop is slower than the chain because everything else it does per element (the
// smoothing and mean-square recursions, a square root and a division) queues up behind it.
//
// Step does five things per element; four of them are recursions, and each needs only its own
// history and the output of the stage before it:
//
//   SecondDifference  d[n]          from the input                     (no history)
//   HighPassStage     hp[n]         from d[n], hp[n-1], hp[n-2]
//   SmoothStage       filt[n]       from hp[n], hp[n-1], filt[n-1], filt[n-2]
//   MeanSquareStage   meanSquare[n] from filt[n], meanSquare[n-1]
//   Normalised        filt[n] / sqrt(meanSquare[n])                    (no history)
//
// RunPlain does all five for one element before it starts the next, so each stage waits for the
// one in front of it, and the processor keeps the whole queue in flight behind the high-pass
// chain. Here the series goes through in blocks, with each stage one block behind the stage in
// front of it: while the high-pass recursion runs over block b, the smoothing recursion runs
// over block b-1, the mean square over block b-2 and the normalisation over block b-3. Every
// stage then reads inputs that were finished a block earlier, the three recursions advance side
// by side at the speed of the slowest (the high-pass chain), and the normalisation, which has no
// history, is done several elements at a time with packed square roots and divisions.
//
// The values are the same as RunPlain's: every recursion is run through the same stage of
// filter.h, on the same inputs, in the same order, and packed square roots and divisions are
// correctly rounded like the scalar ones (IEEE 754 requires both to be).
#ifndef QUORVIL_SRC_ARCH_SERIES_PIPELINE_H
#define QUORVIL_SRC_ARCH_SERIES_PIPELINE_H

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "filter.h"
#include "missing.h"

namespace quorvil {

// Layout: how a kernel arranges the pipeline.
//   kBlock       elements per block, a multiple of the normaliser's width. Each stage runs a
//                block behind the one before it, so a block must hold enough work to cover the
//                latency of a square root and a division.
//   kFixedSlots  where the full-block loop finds the buffer slots of its block (see
//                SeriesPipelineBuffers). false: one copy of the loop, which reaches them through
//                seven pointers computed from the block number. true: the full blocks go in
//                rounds of four, through four copies of the loop, one for each block number
//                modulo 4; each addresses its slots at constant offsets from the buffers, so that
//                the loop needs no register for them.
// SlotPointerLayout (portable, NEON): 16 elements cover the latencies with room to spare and
// keep the cost of filling and emptying the pipeline small for series of a few thousand.
struct SlotPointerLayout {
    static constexpr std::int32_t kBlock = 16;
    static constexpr bool kFixedSlots = false;
};
// FixedSlotLayout (the x86 kernels, src/arch/x86/): 32-bit x86 has eight general and eight XMM
// registers. The loop keeps six recursion values (hp[n-1], hp[n-2], the smoothing's copy of
// hp[n-1], filt[n-1], filt[n-2], meanSquare) and its temporaries in the XMM registers and reads
// the coefficients from memory; with seven slot pointers on top of the element index, the
// series and the output, the general registers run out, and the pointers are reloaded from
// the stack on every element. Fixed slots leave the loop one index register. The state that
// the compiler keeps in memory between blocks and the second differences' loop are paid once
// per block: 32 elements halve that cost. On x86-64 it is faster than SlotPointerLayout too
// (docs/notes/2026-12-22-x86-series-layout.md has the figures).
struct FixedSlotLayout {
    static constexpr std::int32_t kBlock = 32;
    static constexpr bool kFixedSlots = true;
};
// The smaller and the larger block of the layouts above, for the tests that cover every block
// boundary of every kernel.
inline constexpr std::int32_t kSeriesBlock = SlotPointerLayout::kBlock;
inline constexpr std::int32_t kLargestSeriesBlock = FixedSlotLayout::kBlock;

// Normaliser, the one part that depends on the instruction set (PackedNormaliser, arch/lanes.h):
//   static constexpr std::int32_t kWidth;    elements per call, a divisor of the block
//   static void Normalise(const double* filt, const double* meanSquare, float* out);
//                                            out[e] = float(Normalised(filt[e], meanSquare[e]))
//                                            for e < kWidth, with the widest packed square root
//                                            and division the kernel's instruction set has
// Its instruction set is defined in an unnamed namespace of the kernel's file, so that every
// instantiation of the templates below belongs to that file alone (and is built with its flags
// alone).

// The stage outputs that the stage behind still has to read. Block b of the pipeline is in
// slot b % 2 of highPass and meanSquare and in slot b % 4 of filt: the smoothed values are read
// by two stages, the mean square (one block behind) and the normalisation (two blocks behind).
// 32-byte alignment: one 256-bit load never splits a cache line.
template <std::int32_t Block>
struct alignas(32) SeriesPipelineBuffers {
    double d[Block];
    double highPass[2][Block];
    double filt[4][Block];
    double meanSquare[2][Block];
};

// The slots that the stages use while block b enters the pipeline: the high-pass stage writes
// block b, the smoothing stage reads block b-1 of the high-pass values and writes its own, the
// mean square reads and writes block b-2, the normalisation reads block b-3 of both.
struct SeriesSlots {
    double* highPassOut;
    const double* highPassIn;
    double* filtOut;
    const double* filtIn;
    double* meanSquareOut;
    const double* meanSquareIn;
    const double* normaliseFilt;
};

template <std::int32_t Block>
QUORVIL_ALWAYS_INLINE SeriesSlots SlotsOfBlock(SeriesPipelineBuffers<Block>& buffers,
                                               std::int64_t b) {
    // Slot = block modulo the ring size (b + 4 keeps it positive).
    const std::int64_t slot = b + 4;
    return {buffers.highPass[slot & 1],       buffers.highPass[(slot - 1) & 1],
            buffers.filt[(slot - 1) & 3],     buffers.filt[(slot - 2) & 3],
            buffers.meanSquare[(slot - 2) & 1], buffers.meanSquare[(slot - 3) & 1],
            buffers.filt[(slot - 3) & 3]};
}

// The three recursions, each a block behind the one before it.
struct SeriesStages {
    HighPassStage<double> highPass;
    SmoothStage<double> smooth;
    MeanSquareStage<double> meanSquare;
};

// One block through all four stages, every one of them on a full block: the loop that the time
// goes into. entering[j] is element j of the block entering the high-pass stage (the two before
// it are read too); leaving is where the block leaving the pipeline goes; d is scratch for the
// second differences.
template <class Normaliser, std::int32_t Block>
QUORVIL_ALWAYS_INLINE void RunFullBlock(const SeriesSlots& slots, double* d, const float* entering,
                                        float* leaving, const TwoPoleCoefficients& highPass,
                                        const TwoPoleCoefficients& smoothing,
                                        SeriesStages& stages) {
    for (std::int32_t j = 0; j < Block; ++j) {
        d[j] = static_cast<double>(SecondDifference(entering[j - 2], entering[j - 1], entering[j]));
    }
    for (std::int32_t j = 0; j < Block; j += Normaliser::kWidth) {
        for (std::int32_t k = j; k < j + Normaliser::kWidth; ++k) {
            slots.highPassOut[k] = stages.highPass.Advance(highPass, d[k]);
            slots.filtOut[k] = stages.smooth.Advance(smoothing, slots.highPassIn[k]);
            slots.meanSquareOut[k] = stages.meanSquare.Advance(slots.filtIn[k]);
        }
        Normaliser::Normalise(slots.normaliseFilt + j, slots.meanSquareIn + j, leaving + j);
    }
}

// How much of its block each stage runs over while the pipeline fills or empties: 0 to the
// block's length.
struct BlockLengths {
    std::int32_t highPass;
    std::int32_t smooth;
    std::int32_t meanSquare;
    std::int32_t normalise;
};

// One block of a pipeline that is filling or emptying, or whose last block is shorter than the
// others: each stage runs over the part of its block that exists.
template <class Normaliser, std::int32_t Block>
QUORVIL_ALWAYS_INLINE void RunPartialBlock(const SeriesSlots& slots, const BlockLengths& lengths,
                                           double* d, const float* entering, float* leaving,
                                           const TwoPoleCoefficients& highPass,
                                           const TwoPoleCoefficients& smoothing,
                                           SeriesStages& stages) {
    for (std::int32_t j = 0; j < lengths.highPass; ++j) {
        d[j] = static_cast<double>(SecondDifference(entering[j - 2], entering[j - 1], entering[j]));
    }
    for (std::int32_t k = 0; k < Block; ++k) {
        if (k < lengths.highPass) {
            slots.highPassOut[k] = stages.highPass.Advance(highPass, d[k]);
        }
        if (k < lengths.smooth) {
            slots.filtOut[k] = stages.smooth.Advance(smoothing, slots.highPassIn[k]);
        }
        if (k < lengths.meanSquare) {
            slots.meanSquareOut[k] = stages.meanSquare.Advance(slots.filtIn[k]);
        }
    }
    // The normalisation has no history: whole groups of the normaliser, then the rest one
    // element at a time.
    std::int32_t k = 0;
    for (; k + Normaliser::kWidth <= lengths.normalise; k += Normaliser::kWidth) {
        Normaliser::Normalise(slots.normaliseFilt + k, slots.meanSquareIn + k, leaving + k);
    }
    for (; k < lengths.normalise; ++k) {
        leaving[k] = static_cast<float>(Normalised(slots.normaliseFilt[k], slots.meanSquareIn[k]));
    }
}

// Runs elements first to count-1 of the series through the staged pipeline, starting from the
// state that Step left after element first-1, whose two inputs before series[first] were x2 and
// x1 (the pipeline reads nothing of the series before `first`), and leaves the state after
// element count-1 in *end when end is not null. Requires at least one block of elements and a
// state whose meanSquare is not 0.0 (see RunSeriesPipeline). result may be series itself: every
// element is read before the output at its index is written (the outputs trail the inputs by
// three blocks).
template <class Normaliser, class Layout>
void RunStagedBlocks(const float* series, std::int32_t first, std::int32_t count, float* result,
                     const TwoPoleCoefficients& highPassCoefficients,
                     const TwoPoleCoefficients& smoothingCoefficients, const FilterState& state,
                     float x2, float x1, FilterState* end) {
    constexpr std::int32_t kBlock = Layout::kBlock;
    static_assert(kBlock % Normaliser::kWidth == 0,
                  "a block must hold whole groups of the normaliser");
    static_assert(kBlock >= 8, "a block must cover the latency of a square root and a division");

    // Local copies: the compiler cannot tell that the stores below leave the caller's
    // coefficients alone, and would read them again for every element.
    const TwoPoleCoefficients highPass = highPassCoefficients;
    const TwoPoleCoefficients smoothing = smoothingCoefficients;

    SeriesStages stages{{state.hp1, state.hp2}, {state.hp1, state.filt1, state.filt2},
                        {state.meanSquare}};

    const float* x = series + first;  // x[e] is series[first + e]
    float* out = result + first;
    // Element positions are 64-bit: the last round's b * kBlock lies beyond count, which may be
    // close to the int32 maximum.
    const std::int64_t elements = count - first;
    const std::int64_t blocks = (elements + kBlock - 1) / kBlock;
    const std::int64_t completeBlocks = elements / kBlock;
    // Elements in block b; 0 for the blocks before the first and after the last.
    const auto blockLength = [&](std::int64_t b) -> std::int32_t {
        if (b < 0 || b >= blocks) {
            return 0;
        }
        const std::int64_t left = elements - b * kBlock;
        return left < kBlock ? static_cast<std::int32_t>(left) : kBlock;
    };

    // NOLINTNEXTLINE(cppcoreguidelines-pro-type-member-init): scratch, written before it is read
    SeriesPipelineBuffers<kBlock> buffers;
    // The first block entering, after the two inputs before it.
    float head[kBlock + 2];
    head[0] = x2;
    head[1] = x1;
    std::memcpy(head + 2, x, static_cast<std::size_t>(blockLength(0)) * sizeof(float));

    // Block b enters the high-pass stage while blocks b-1, b-2 and b-3 are in the stages behind
    // it; three more rounds after the last block empty the pipeline.
    const auto partialBlock = [&](std::int64_t b) QUORVIL_LAMBDA_INLINE {
        const BlockLengths lengths{blockLength(b), blockLength(b - 1), blockLength(b - 2),
                                   blockLength(b - 3)};
        RunPartialBlock<Normaliser, kBlock>(SlotsOfBlock(buffers, b), lengths, buffers.d,
                                            b == 0 ? head + 2 : x + b * kBlock,
                                            out + (b - 3) * kBlock, highPass, smoothing, stages);
    };
    // From block 3 on, every block entering the pipeline and the block three behind it are full
    // up to the last complete block.
    const auto fullBlock = [&](const SeriesSlots& slots,
                               std::int64_t b) QUORVIL_LAMBDA_INLINE {
        RunFullBlock<Normaliser, kBlock>(slots, buffers.d, x + b * kBlock, out + (b - 3) * kBlock,
                                         highPass, smoothing, stages);
    };

    std::int64_t b = 0;
    for (; b < 3; ++b) {
        partialBlock(b);
    }
    if constexpr (Layout::kFixedSlots) {
        // Block numbers with the same remainder modulo 4 use the same slots: rounds of four
        // blocks, each with its slots fixed, from the first block number divisible by 4.
        for (; b < completeBlocks && b % 4 != 0; ++b) {
            fullBlock(SlotsOfBlock(buffers, b), b);
        }
        for (; b + 4 <= completeBlocks; b += 4) {
            fullBlock(SlotsOfBlock(buffers, 0), b);
            fullBlock(SlotsOfBlock(buffers, 1), b + 1);
            fullBlock(SlotsOfBlock(buffers, 2), b + 2);
            fullBlock(SlotsOfBlock(buffers, 3), b + 3);
        }
    }
    for (; b < completeBlocks; ++b) {
        fullBlock(SlotsOfBlock(buffers, b), b);
    }
    for (; b < blocks + 3; ++b) {
        partialBlock(b);
    }
    if (end != nullptr) {
        end->hp1 = stages.highPass.hp1;
        end->hp2 = stages.highPass.hp2;
        end->filt1 = stages.smooth.filt1;
        end->filt2 = stages.smooth.filt2;
        end->meanSquare = stages.meanSquare.meanSquare;
    }
}

// The single-series kernel: RunPlain's results for separate arrays, count > 3, in the default
// floating-point environment that the exports run in (the pipeline relies on a positive mean
// square never decaying back to 0.0, which holds only while subnormals are kept).
template <class Normaliser, class Layout = SlotPointerLayout>
void RunSeriesPipeline(const float* series, std::int32_t count, float* result,
                       const TwoPoleCoefficients& highPass, const TwoPoleCoefficients& smoothing) {
    // The leading run in which the mean square is still exactly 0.0 is Step's hold branch. It
    // goes through Step itself, up to and including the step that makes the mean square
    // non-zero, wherever that falls (and to the end if it never does).
    FilterState state;
    std::int32_t i = 3;
    while (i < count && state.meanSquare == 0.0) {
        result[i] = static_cast<float>(
            Step(state, highPass, smoothing, series[i - 2], series[i - 1], series[i]));
        ++i;
    }
    // From here on Step never takes the hold branch again: a positive mean square times 0.9758
    // rounds to at least the smallest subnormal, the added square is never negative, and NaN
    // and infinity stay. So the pipeline divides for every element, as Step does. A remainder
    // shorter than a block is not worth filling the pipeline for.
    if (count - i < Layout::kBlock) {
        for (; i < count; ++i) {
            result[i] = static_cast<float>(
                Step(state, highPass, smoothing, series[i - 2], series[i - 1], series[i]));
        }
        return;
    }
    RunStagedBlocks<Normaliser, Layout>(series, i, count, result, highPass, smoothing, state,
                                        series[i - 2], series[i - 1], nullptr);
}

// One contiguous series under a missing-value policy, every output written (the kernels' entry
// for a table of one series and one pair, SeriesTableKernel in src/kernels.h): with skip, a
// missing bar gets NaN and is left out of the series; the outputs of the first `threshold`
// present bars (threshold at least 3) are NaN; every other output is what Quorvil() gives over
// the series with its missing bars left out, at its compacted index. result may be series
// itself: each value is read before the output at its index is written.
//
// The runs of present bars between the gaps go through the staged pipeline with the state
// carried from run to run: Step takes the bars of a run until the pipeline can (a state past
// its hold, two inputs of this run behind it, a block of bars ahead), the pipeline the rest.
template <class Normaliser, class Layout>
void RunSeriesTable(const float* series, std::int32_t count, float* result,
                    const TwoPoleCoefficients& highPass, const TwoPoleCoefficients& smoothing,
                    bool skip, std::int64_t threshold) {
    constexpr std::uint32_t kQuietNanBits = 0x7FC00000u;
    float nan;  // NOLINT(cppcoreguidelines-init-variables): memcpy fills it
    std::memcpy(&nan, &kQuietNanBits, sizeof nan);
    FilterState state;
    float x1 = 0.0f;     // the present value before the next one
    float x2 = 0.0f;     // and the one before that
    std::int64_t m = 0;  // present bars taken
    std::int64_t i = 0;
    while (i < count) {
        if (skip && IsMissing(series[i])) {
            result[i] = nan;
            ++i;
            continue;
        }
        const std::int64_t start = i;
        const std::int64_t taken = m;
        const std::int64_t end = skip ? i + FirstMissing(series + i, 1, count - i) : count;
        while (i < end) {
            if (m >= 3 && i - start >= 2 && state.meanSquare != 0.0 && end - i >= Layout::kBlock) {
                // The pipeline from here to the run's end; its last two inputs, read before it
                // writes over them (in place), are the next run's first two.
                const float last2 = series[end - 2];
                const float last1 = series[end - 1];
                RunStagedBlocks<Normaliser, Layout>(series, static_cast<std::int32_t>(i),
                                                    static_cast<std::int32_t>(end), result,
                                                    highPass, smoothing, state, x2, x1, &state);
                m += end - i;
                x2 = last2;
                x1 = last1;
                i = end;
                break;
            }
            const float x0 = series[i];
            float value = nan;
            if (m >= 3) {
                value = static_cast<float>(Step(state, highPass, smoothing, x2, x1, x0));
            }
            x2 = x1;
            x1 = x0;
            ++m;
            result[i] = value;
            ++i;
        }
        // The outputs of the run's present bars still within the threshold.
        for (std::int64_t at = start; at < end && taken + (at - start) < threshold; ++at) {
            result[at] = nan;
        }
    }
}

}  // namespace quorvil

#endif  // QUORVIL_SRC_ARCH_SERIES_PIPELINE_H
