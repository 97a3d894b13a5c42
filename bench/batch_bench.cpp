// Many rows in one call (QuorvilBatch), per element of output, beside the figures that give it
// meaning, all on the same data in the same binary:
//
//   BatchFloor_<shape>   the single-series floor (floor.h) over every row, one after another:
//                        what one series at a time can never beat
//   BatchLoop_<shape>    a loop of Quorvil() calls, one per row, as a host without the batch call
//                        would write it
//   Batch_<shape>        QuorvilBatch as a host calls it: the checks, the floating-point guard
//                        and the widest kernel this processor runs
//   BatchKernel_<name>_<shape>   each kernel's batch entry (src/kernels.h), called directly
//
// Shapes: Universe, 512 series of 2,500 elements with one pair (a market's symbols); Grid, one
// series of 20,000 elements with 64 pairs (a period search). bench/report.py prints the ratios.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "batch.h"
#include "filter.h"
#include "floor.h"
#include "kernels.h"
#include "quorvil.h"
#include "quorvil_ext.h"
#include "random_walk.h"

namespace {

struct Shape {
    const char* name;
    std::int32_t seriesCount;
    std::int32_t count;
    std::vector<std::int32_t> smooth;
    std::vector<std::int32_t> highPass;
};

// The grid: every smoothing period of one list with every high-pass period of another.
Shape GridShape() {
    Shape shape{"Grid", 1, 20000, {}, {}};
    for (std::int32_t s : {4, 6, 8, 10, 12, 14, 16, 20}) {
        for (std::int32_t h : {20, 30, 40, 50, 60, 80, 100, 120}) {
            shape.smooth.push_back(s);
            shape.highPass.push_back(h);
        }
    }
    return shape;
}

const Shape& GetShape(int which) {
    static const Shape universe{"Universe", 512, 2500, {10}, {40}};
    static const Shape grid = GridShape();
    return which == 0 ? universe : grid;
}

// A shape's series (one random walk each, stride count) and room for every row.
struct Data {
    const Shape& shape;
    std::vector<float> series;
    std::vector<float> result;
    explicit Data(const Shape& s) : shape(s) {
        for (std::int32_t k = 0; k < s.seriesCount; ++k) {
            const auto walk = quorvil_test::RandomWalk(static_cast<std::size_t>(s.count), 1 + k);
            series.insert(series.end(), walk.begin(), walk.end());
        }
        result.assign(static_cast<std::size_t>(Rows()) * s.count, 0.0f);
    }
    [[nodiscard]] std::int64_t Rows() const {
        return static_cast<std::int64_t>(shape.seriesCount) * static_cast<std::int64_t>(shape.smooth.size());
    }
    [[nodiscard]] std::int64_t Elements() const { return Rows() * shape.count; }
    [[nodiscard]] quorvil::Batch AsBatch() {
        return {series.data(), shape.count, shape.seriesCount, shape.count, shape.smooth.data(),
                shape.highPass.data(), static_cast<std::int32_t>(shape.smooth.size()),
                result.data(), shape.count};
    }
    // Every row as a loop of Quorvil() calls writes it.
    void RunLoop() {
        const auto pairs = static_cast<std::int32_t>(shape.smooth.size());
        for (std::int32_t k = 0; k < shape.seriesCount; ++k) {
            for (std::int32_t j = 0; j < pairs; ++j) {
                Quorvil(series.data() + static_cast<std::size_t>(k) * shape.count, shape.smooth[j],
                        shape.highPass[j], shape.count,
                        result.data() + static_cast<std::size_t>(k * pairs + j) * shape.count);
            }
        }
    }
};

void ReportPerElement(benchmark::State& state, std::int64_t elements) {
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * elements);
    state.counters["per_element"] = benchmark::Counter(
        static_cast<double>(elements),
        benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

void BatchFloor(benchmark::State& state, int which) {
    Data data(GetShape(which));
    const auto pairs = static_cast<std::int32_t>(data.shape.smooth.size());
    std::vector<quorvil::TwoPoleCoefficients> highPass;
    for (std::int32_t h : data.shape.highPass) highPass.push_back(quorvil::HighPassCoefficients(h));
    for (auto _ : state) {
        for (std::int32_t k = 0; k < data.shape.seriesCount; ++k) {
            for (std::int32_t j = 0; j < pairs; ++j) {
                quorvil_bench::Floor(
                    data.series.data() + static_cast<std::size_t>(k) * data.shape.count,
                    data.shape.count,
                    data.result.data() + static_cast<std::size_t>(k * pairs + j) * data.shape.count,
                    highPass[j]);
            }
        }
        benchmark::DoNotOptimize(data.result.data());
        benchmark::ClobberMemory();
    }
    ReportPerElement(state, data.Elements());
}

void BatchLoop(benchmark::State& state, int which) {
    Data data(GetShape(which));
    for (auto _ : state) {
        data.RunLoop();
        benchmark::DoNotOptimize(data.result.data());
        benchmark::ClobberMemory();
    }
    ReportPerElement(state, data.Elements());
}

// Runs `run` once and compares its rows with the loop of Quorvil() calls: a benchmark of wrong
// results would be worthless.
template <class Run>
bool SameAsLoop(Data& data, Run run) {
    data.RunLoop();
    const std::vector<float> expected = data.result;
    std::fill(data.result.begin(), data.result.end(), 0.0f);
    run();
    return std::memcmp(expected.data(), data.result.data(), expected.size() * sizeof(float)) == 0;
}

void BatchExport(benchmark::State& state, int which) {
    Data data(GetShape(which));
    const quorvil::Batch b = data.AsBatch();
    const auto call = [&] {
        return QuorvilBatch(b.series, b.seriesStride, b.seriesCount, b.count, b.smoothPeriods,
                            b.highPassPeriods, b.pairCount, b.result, b.resultStride);
    };
    if (!SameAsLoop(data, call)) {
        state.SkipWithError("results differ from a loop of Quorvil()");
        return;
    }
    for (auto _ : state) {
        benchmark::DoNotOptimize(call());
        benchmark::ClobberMemory();
    }
    ReportPerElement(state, data.Elements());
}

void BatchKernel(benchmark::State& state, const quorvil::Kernel* kernel, int which) {
    if (!quorvil::Runs(*kernel)) {
        state.SkipWithError("this processor cannot run the kernel");
        return;
    }
    Data data(GetShape(which));
    const quorvil::Batch b = data.AsBatch();
    if (!SameAsLoop(data, [&] { kernel->batch(b); })) {
        state.SkipWithError("results differ from a loop of Quorvil()");
        return;
    }
    for (auto _ : state) {
        kernel->batch(b);
        benchmark::DoNotOptimize(data.result.data());
        benchmark::ClobberMemory();
    }
    ReportPerElement(state, data.Elements());
}

// Repetitions report the fastest one beside the median, as the series benchmarks do.
double Fastest(const std::vector<double>& values) {
    return values.empty() ? 0.0 : *std::min_element(values.begin(), values.end());
}

const bool kRegistered = [] {
    for (int which = 0; which < 2; ++which) {
        const std::string shape = GetShape(which).name;
        benchmark::RegisterBenchmark(("BM_BatchFloor_" + shape).c_str(), BatchFloor, which)
            ->ComputeStatistics("min", Fastest);
        benchmark::RegisterBenchmark(("BM_BatchLoop_" + shape).c_str(), BatchLoop, which)
            ->ComputeStatistics("min", Fastest);
        benchmark::RegisterBenchmark(("BM_Batch_" + shape).c_str(), BatchExport, which)
            ->ComputeStatistics("min", Fastest);
        for (const quorvil::Kernel* kernel : quorvil::AllKernels()) {
            benchmark::RegisterBenchmark(
                ("BM_BatchKernel_" + std::string(kernel->name) + "_" + shape).c_str(), BatchKernel,
                kernel, which)
                ->ComputeStatistics("min", Fastest);
        }
    }
    return true;
}();

}  // namespace
