// The lanes pipeline of the batch kernels: QuorvilBatch's rows, each bit for bit what RunPlain
// writes, with several independent rows side by side in the lanes of one SIMD register. Every
// kernel's batch entry is this template, instantiated with its instruction set's Isa in its own
// file (src/arch/<isa>/); the lanes, the block, the buffers' alignment and the column step are
// the Isa's (arch/lanes.h).
//
// Why it is faster than one row after another: one row can go no faster than its high-pass
// chain (src/arch/series_pipeline.h), but the rows of a batch are independent. With W rows in
// W lanes, one chain of packed operations advances W rows at once, in the time one row takes;
// the packed square roots and divisions are W at a time too, so the divider, which bounds the
// single-series kernels beside the chain, is W times less busy per element.
//
// Each lane runs exactly the operations of Step for its own row: the stages of filter.h on lane
// values (each packed operation is the IEEE 754 operation per lane), the second difference in
// float lanes, and for the normalisation NormalisedFromStart, which gives Step's held +0.0 where
// a lane's mean square is still 0.0. Rows may have different series and different periods in
// every lane. The recursions and the normalisation are staged a block apart, as in the
// single-series pipeline: while the recursions run over block b, the normalisation (square root
// and division, which no recursion waits for) runs over block b-1.
//
// Rows are taken in groups of W: over the series for one pair (a universe), over the pairs for
// one series (a grid), or both. Coefficients are computed once per pair and call, in chunks.
#ifndef QUORVIL_SRC_ARCH_LANES_PIPELINE_H
#define QUORVIL_SRC_ARCH_LANES_PIPELINE_H

#include <cstddef>
#include <cstdint>
#include <type_traits>

#include "arch/lanes.h"
#include "batch.h"
#include "filter.h"

namespace quorvil {

// Pairs whose coefficients are computed at once; bounds the table on the stack.
inline constexpr std::int32_t kPairChunk = 64;

// Elements 3 to count-1 of W = Isa::kLanes rows side by side: row l is series[l] with the
// coefficients in lane l, into result[l]. Lanes from `rows` on repeat lane 0's series,
// coefficients and row, so that what they store is lane 0's own bits. Requires count > 3.
template <class Isa>
// NOLINTNEXTLINE(readability-function-cognitive-complexity): one loop runs both stages
void RunLaneGroup(const float* const (&groupSeries)[Isa::kLanes],
                  float* const (&groupResult)[Isa::kLanes], int rows,
                  const TwoPoleCoefficientsOf<Doubles<Isa>>& highPassCoefficients,
                  const TwoPoleCoefficientsOf<Doubles<Isa>>& smoothingCoefficients,
                  std::int32_t count) {
    using V = Doubles<Isa>;
    using F = Floats<Isa>;
    constexpr int W = Isa::kLanes;
    constexpr std::int32_t kBlock = Isa::kBlock;
    constexpr int kStep = Isa::kColumnStep;
    static_assert(kBlock % kStep == 0, "a block must hold whole column steps");

    // Local copies, so that the compiler need not read them again after every store.
    const TwoPoleCoefficientsOf<V> highPass = highPassCoefficients;
    const TwoPoleCoefficientsOf<V> smoothing = smoothingCoefficients;
    const float* series[W];
    float* result[W];
    for (int l = 0; l < W; ++l) {
        series[l] = groupSeries[l];
        result[l] = groupResult[l];
    }

    // A zeroed FilterState, lane by lane.
    HighPassStage<V> highPassStage{0.0, 0.0};
    SmoothStage<V> smoothStage{0.0, 0.0, 0.0};
    MeanSquareStage<V> meanSquareStage{0.0};
    // The two inputs before the current one: series[i-2] and series[i-1] for i = 3.
    F x2 = F::Gather(series, 1);
    F x1 = F::Gather(series, 2);

    // Element positions are 64-bit: a block's end may lie beyond count near the int32 maximum.
    const std::int64_t elements = static_cast<std::int64_t>(count) - 3;
    const std::int64_t blocks = (elements + kBlock - 1) / kBlock;
    const auto blockLength = [&](std::int64_t b) -> std::int32_t {
        if (b < 0 || b >= blocks) {
            return 0;
        }
        const std::int64_t left = elements - b * kBlock;
        return left < kBlock ? static_cast<std::int32_t>(left) : kBlock;
    };

    // Block b's filt and meanSquare, element e, lane l: filt[b % 2][e * W + l].
    const auto laneOffset = [](std::int32_t e) { return static_cast<std::ptrdiff_t>(e) * W; };
    alignas(Isa::kAlign) double filt[2][kBlock * W];
    alignas(Isa::kAlign) double meanSquare[2][kBlock * W];

    // Whether the block being normalised may still contain a lane's held +0.0.
    bool holding = true;
    // One round: the recursions over block b and the normalisation of block b-1; one more round
    // after the last block empties the pipeline.
    for (std::int64_t b = 0; b < blocks + 1; ++b) {
        const std::int32_t recurseLength = blockLength(b);
        const std::int32_t normaliseLength = blockLength(b - 1);
        double* const filtOut = filt[b & 1];
        double* const meanSquareOut = meanSquare[b & 1];
        const double* const filtIn = filt[(b + 1) & 1];
        const double* const meanSquareIn = meanSquare[(b + 1) & 1];
        const std::int64_t enter = 3 + b * kBlock;        // first element of block b
        const std::int64_t leave = 3 + (b - 1) * kBlock;  // of block b-1

        // The recursions for element e of block b, from its input x0 (lanes: rows).
        const auto recurse = [&](std::int32_t e, F x0) QUORVIL_LAMBDA_INLINE {
            const V d = SecondDifference(x2, x1, x0).Widen();
            x2 = x1;
            x1 = x0;
            const V hp = highPassStage.Advance(highPass, d);
            const V f = smoothStage.Advance(smoothing, hp);
            const V m = meanSquareStage.Advance(f);
            f.Store(filtOut + laneOffset(e));
            m.Store(meanSquareOut + laneOffset(e));
        };
        // The output of element e of block b-1. Once every lane's mean square is non-zero it
        // stays so (filter.h, Normalised): from the first block that starts that way on, the
        // hold of +0.0 need not be selected any more.
        const auto normalised = [&](std::int32_t e, auto hold) QUORVIL_LAMBDA_INLINE -> V {
            const V f = V::Load(filtIn + laneOffset(e));
            const V m = V::Load(meanSquareIn + laneOffset(e));
            if constexpr (decltype(hold)::value) {
                return NormalisedFromStart(f, m);
            } else {
                return Normalised(f, m);
            }
        };
        // Both stages on full blocks: the loop that the time goes into. A column step of
        // elements at a time, so that the inputs are read and the outputs written that many
        // consecutive elements per row (a transposition in registers) instead of one element per
        // row and lane. A group with fewer rows than lanes writes its first row again from the
        // lanes that repeat it: the same operations on the same inputs, so the same bits.
        const auto fullBlocks = [&](auto hold) QUORVIL_LAMBDA_INLINE {
            for (std::int32_t e0 = 0; e0 < kBlock; e0 += kStep) {
                typename Isa::FloatRegister x[kStep];
                Isa::LoadColumns(series, enter + e0, x);
                typename Isa::DoubleRegister out[kStep];
                for (int e = 0; e < kStep; ++e) {
                    recurse(e0 + e, x[e]);
                    out[e] = normalised(e0 + e, hold).v;
                }
                Isa::StoreColumns(out, result, leave + e0);
            }
        };

        if (recurseLength == kBlock && normaliseLength == kBlock) {
            if (holding) {
                fullBlocks(std::true_type{});
            } else {
                fullBlocks(std::false_type{});
            }
        } else {
            // Filling or emptying the pipeline, or a last block shorter than the others.
            for (std::int32_t e = 0; e < kBlock; ++e) {
                if (e < recurseLength) {
                    recurse(e, F::Gather(series, enter + e));
                }
                if (e < normaliseLength) {
                    alignas(Isa::kAlign) float out[W];
                    normalised(e, std::true_type{}).StoreFloats(out);
                    for (int l = 0; l < rows; ++l) {
                        result[l][leave + e] = out[l];
                    }
                }
            }
        }
        // Block b is normalised in the next round; its first element tells whether it holds.
        holding = holding && recurseLength > 0 && !V::Load(meanSquareOut).NoLaneZero();
    }
}

// Every row of a checked, non-empty batch (batch.h), in the default floating-point environment.
// A row left alone in its group goes through series, the kernel's single-series entry: one row in
// W lanes would cost W rows' time, more than the single-series pipeline takes.
template <class Isa>
void RunLanesBatch(const Batch& batch, SeriesKernel series) {
    using V = Doubles<Isa>;
    constexpr int W = Isa::kLanes;

    // The coefficients of one chunk of pairs, field by field: highPass[0][jj] is c1 of pair
    // j0 + jj.
    double highPass[3][kPairChunk];
    double smoothing[3][kPairChunk];
    for (std::int32_t j0 = 0; j0 < batch.pairCount; j0 += kPairChunk) {
        const std::int32_t left = batch.pairCount - j0;
        const std::int32_t pairs = left < kPairChunk ? left : kPairChunk;
        for (std::int32_t jj = 0; jj < pairs; ++jj) {
            const TwoPoleCoefficients h = HighPassCoefficients(batch.highPassPeriods[j0 + jj]);
            const TwoPoleCoefficients s = SmoothingCoefficients(batch.smoothPeriods[j0 + jj]);
            highPass[0][jj] = h.c1;
            highPass[1][jj] = h.c2;
            highPass[2][jj] = h.c3;
            smoothing[0][jj] = s.c1;
            smoothing[1][jj] = s.c2;
            smoothing[2][jj] = s.c3;
        }
        // Item t of the chunk is series t / pairs with pair j0 + t % pairs: W consecutive items
        // share a group, whichever of the two they differ in.
        const std::int64_t items = static_cast<std::int64_t>(batch.seriesCount) * pairs;
        for (std::int64_t t0 = 0; t0 < items; t0 += W) {
            const int rows = items - t0 < W ? static_cast<int>(items - t0) : W;
            if (rows == 1) {
                const std::int64_t k = t0 / pairs;
                const auto jj = static_cast<std::int32_t>(t0 % pairs);
                const std::int64_t row = k * batch.pairCount + j0 + jj;
                series(batch.series + k * batch.seriesStride, batch.count,
                       batch.result + row * batch.resultStride,
                       {highPass[0][jj], highPass[1][jj], highPass[2][jj]},
                       {smoothing[0][jj], smoothing[1][jj], smoothing[2][jj]});
                continue;
            }
            const float* rowSeries[W];
            float* rowResult[W];
            alignas(Isa::kAlign) double c[6][W];
            for (int l = 0; l < W; ++l) {
                const std::int64_t t = t0 + (l < rows ? l : 0);
                const std::int64_t k = t / pairs;
                const auto jj = static_cast<std::int32_t>(t % pairs);
                const std::int64_t row = k * batch.pairCount + j0 + jj;
                rowSeries[l] = batch.series + k * batch.seriesStride;
                rowResult[l] = batch.result + row * batch.resultStride;
                for (int f = 0; f < 3; ++f) {
                    c[f][l] = highPass[f][jj];
                    c[3 + f][l] = smoothing[f][jj];
                }
            }
            const TwoPoleCoefficientsOf<V> h{V::Load(c[0]), V::Load(c[1]), V::Load(c[2])};
            const TwoPoleCoefficientsOf<V> s{V::Load(c[3]), V::Load(c[4]), V::Load(c[5])};
            RunLaneGroup<Isa>(rowSeries, rowResult, rows, h, s, batch.count);
        }
    }
}

}  // namespace quorvil

#endif  // QUORVIL_SRC_ARCH_LANES_PIPELINE_H
