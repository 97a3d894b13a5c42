// The floor that every single-series figure is measured against: the high-pass recursion of
// Step and nothing else, in the same operation order, with its value stored so that the loop is
// not removed. One multiply and two dependent adds per element that may not be reordered, so no
// implementation of the filter can run one series faster than this on the same processor.
// Shared by the benchmark programs, so that each target's figures have the same floor, built
// for that target with the library's arithmetic settings.
#ifndef QUORVIL_BENCH_FLOOR_H
#define QUORVIL_BENCH_FLOOR_H

#include <cstdint>

#include "filter.h"

namespace quorvil_bench {

// noinline keeps it one loop in one function, as a host's own code would be.
__attribute__((noinline)) inline void Floor(const float* series, std::int32_t count, float* result,
                                            const quorvil::TwoPoleCoefficients& highPass) {
    quorvil::HighPassStage<double> stage{0.0, 0.0};
    for (std::int32_t i = 3; i < count; ++i) {
        const float d = quorvil::SecondDifference(series[i - 2], series[i - 1], series[i]);
        result[i] = static_cast<float>(stage.Advance(highPass, static_cast<double>(d)));
    }
}

}  // namespace quorvil_bench

#endif  // QUORVIL_BENCH_FLOOR_H
