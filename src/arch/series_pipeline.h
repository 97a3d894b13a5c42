// The staged pipeline of the single-series kernels: RunPlain's results, bit for bit, for
// arrays that do not overlap, arranged so that the one serial part (the high-pass recursion)
// runs at its own speed. Every architecture's single-series kernel is this template,
// instantiated with that architecture's Normaliser in its own file (src/arch/*/).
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

#include <cstdint>

#include "filter.h"

namespace quorvil {

// Elements per block of the pipeline. Each stage runs a block behind the one before it, so a
// block must hold enough work to cover the latency of a square root and a division; 16 does
// with room to spare, and keeps the cost of filling and emptying the pipeline small for series
// of a few thousand elements.
inline constexpr std::int32_t kSeriesBlock = 16;

// Normaliser, the one part that differs between architectures:
//   static constexpr std::int32_t kWidth;    elements per call, a divisor of kSeriesBlock
//   static void Normalise(const double* filt, const double* meanSquare, float* out);
//                                            out[e] = float(Normalised(filt[e], meanSquare[e]))
//                                            for e < kWidth, with the widest packed square root
//                                            and division the kernel's instruction set has
// Each kernel file defines its Normaliser in an unnamed namespace, so that every instantiation
// of the templates below belongs to that file alone (and is built with its flags alone).

// The stage outputs that the stage behind still has to read. Block b of the pipeline is in
// slot b % 2 of highPass and meanSquare and in slot b % 4 of filt: the smoothed values are read
// by two stages, the mean square (one block behind) and the normalisation (two blocks behind).
// 32-byte alignment: one 256-bit load never splits a cache line.
struct alignas(32) SeriesPipelineBuffers {
    double d[kSeriesBlock];
    double highPass[2][kSeriesBlock];
    double filt[4][kSeriesBlock];
    double meanSquare[2][kSeriesBlock];
};

// Runs elements first to count-1 of the series through the staged pipeline, starting from the
// state that Step left after element first-1. Requires first >= 4 and a state whose meanSquare
// is not 0.0 (see RunSeriesPipeline).
template <class Normaliser>
// NOLINTNEXTLINE(readability-function-cognitive-complexity): one loop runs all four stages
void RunStagedBlocks(const float* series, std::int32_t first, std::int32_t count, float* result,
                     const TwoPoleCoefficients& highPassCoefficients,
                     const TwoPoleCoefficients& smoothingCoefficients, const FilterState& state) {
    static_assert(kSeriesBlock % Normaliser::kWidth == 0,
                  "a block must hold whole groups of the normaliser");
    static_assert(kSeriesBlock >= 8, "a block must cover the latency of a square root and a division");

    // Local copies: the compiler cannot tell that the stores below leave the caller's
    // coefficients alone, and would read them again for every element.
    const TwoPoleCoefficients highPass = highPassCoefficients;
    const TwoPoleCoefficients smoothing = smoothingCoefficients;

    HighPassStage<double> highPassStage{state.hp1, state.hp2};
    SmoothStage<double> smoothStage{state.hp1, state.filt1, state.filt2};
    MeanSquareStage<double> meanSquareStage{state.meanSquare};

    const float* x = series + first;  // x[e] is series[first + e]
    float* out = result + first;
    // Element positions are 64-bit: the last round's b * kSeriesBlock lies beyond count, which
    // may be close to the int32 maximum.
    const std::int64_t elements = count - first;
    const std::int64_t blocks = (elements + kSeriesBlock - 1) / kSeriesBlock;
    // Elements in block b; 0 for the blocks before the first and after the last.
    const auto blockLength = [&](std::int64_t b) -> std::int32_t {
        if (b < 0 || b >= blocks) {
            return 0;
        }
        const std::int64_t left = elements - b * kSeriesBlock;
        return left < kSeriesBlock ? static_cast<std::int32_t>(left) : kSeriesBlock;
    };

    // NOLINTNEXTLINE(cppcoreguidelines-pro-type-member-init): scratch, written before it is read
    SeriesPipelineBuffers buffers;
    // Block b enters the high-pass stage while blocks b-1, b-2 and b-3 are in the stages behind
    // it; three more rounds after the last block empty the pipeline.
    for (std::int64_t b = 0; b < blocks + 3; ++b) {
        const std::int32_t highPassLength = blockLength(b);
        const std::int32_t smoothLength = blockLength(b - 1);
        const std::int32_t meanSquareLength = blockLength(b - 2);
        const std::int32_t normaliseLength = blockLength(b - 3);

        // Buffer slots by block number; slot = block modulo the ring size (b + 4 keeps it positive).
        const std::int64_t slot = b + 4;
        double* const highPassOut = buffers.highPass[slot & 1];
        const double* const highPassIn = buffers.highPass[(slot - 1) & 1];
        double* const filtOut = buffers.filt[(slot - 1) & 3];
        const double* const filtIn = buffers.filt[(slot - 2) & 3];
        double* const meanSquareOut = buffers.meanSquare[(slot - 2) & 1];
        const double* const meanSquareIn = buffers.meanSquare[(slot - 3) & 1];
        const double* const normaliseFilt = buffers.filt[(slot - 3) & 3];
        // First element of the block entering the high-pass stage and of the block leaving the
        // pipeline; only used while those blocks exist.
        const std::int64_t enter = b * kSeriesBlock;
        const std::int64_t leave = (b - 3) * kSeriesBlock;

        for (std::int32_t j = 0; j < highPassLength; ++j) {
            buffers.d[j] = static_cast<double>(
                SecondDifference(x[enter + j - 2], x[enter + j - 1], x[enter + j]));
        }

        if (highPassLength == kSeriesBlock && normaliseLength == kSeriesBlock) {
            // All four stages on full blocks: the loop that the time goes into.
            for (std::int32_t j = 0; j < kSeriesBlock; j += Normaliser::kWidth) {
                for (std::int32_t k = j; k < j + Normaliser::kWidth; ++k) {
                    highPassOut[k] = highPassStage.Advance(highPass, buffers.d[k]);
                    filtOut[k] = smoothStage.Advance(smoothing, highPassIn[k]);
                    meanSquareOut[k] = meanSquareStage.Advance(filtIn[k]);
                }
                Normaliser::Normalise(normaliseFilt + j, meanSquareIn + j, out + leave + j);
            }
        } else {
            // Filling or emptying the pipeline, or a last block shorter than the others.
            for (std::int32_t k = 0; k < kSeriesBlock; ++k) {
                if (k < highPassLength) {
                    highPassOut[k] = highPassStage.Advance(highPass, buffers.d[k]);
                }
                if (k < smoothLength) {
                    filtOut[k] = smoothStage.Advance(smoothing, highPassIn[k]);
                }
                if (k < meanSquareLength) {
                    meanSquareOut[k] = meanSquareStage.Advance(filtIn[k]);
                }
                if (k < normaliseLength) {
                    out[leave + k] = static_cast<float>(Normalised(normaliseFilt[k], meanSquareIn[k]));
                }
            }
        }
    }
}

// The single-series kernel: RunPlain's results for separate arrays, count > 3, in the default
// floating-point environment that the exports run in (the pipeline relies on a positive mean
// square never decaying back to 0.0, which holds only while subnormals are kept).
template <class Normaliser>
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
    if (count - i < kSeriesBlock) {
        for (; i < count; ++i) {
            result[i] = static_cast<float>(
                Step(state, highPass, smoothing, series[i - 2], series[i - 1], series[i]));
        }
        return;
    }
    RunStagedBlocks<Normaliser>(series, i, count, result, highPass, smoothing, state);
}

}  // namespace quorvil

#endif  // QUORVIL_SRC_ARCH_SERIES_PIPELINE_H
