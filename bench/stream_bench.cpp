// What a stream update costs per value, beside the floor of series_bench.cpp (BM_Floor, in the
// same program and run; bench/stream_report.py prints the ratios):
//
//   StreamOne       QuorvilStreamUpdate with one value per call, as a live host feeds each new
//                   bar: the floating-point guard, the argument and integrity checks, the
//                   stream's bytes in and out, one Step.
//   StreamCoreOne   the same update without the guard (the core's StreamUpdate), to show what
//                   the guard's share is.
//   StreamChunk/N   QuorvilStreamUpdate with N values per call.
//   StreamSkipOne   QuorvilStreamAppend of one value under QUORVIL_MISSING_SKIP (none missing):
//                   what the missing-value policy adds to a live host's update.
//   StreamPeek      QuorvilStreamPeek of one value: a forming bar's output, the stream unchanged.
//
// The stream runs on through a long random walk (wrapping around at its end), so every update
// is a real step of a live series, the mean square long past its zero start.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <vector>

#include "quorvil_ext.h"
#include "random_walk.h"
#include "stream.h"

namespace {

constexpr std::int32_t kSmoothPeriod = 10;
constexpr std::int32_t kHighPassPeriod = 40;
constexpr std::size_t kSeriesLength = std::size_t{1} << 16;

double Fastest(const std::vector<double>& values) {
    return values.empty() ? 0.0 : *std::min_element(values.begin(), values.end());
}

void ReportPerValue(benchmark::State& state, std::int64_t perCall) {
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * perCall);
    state.counters["per_element"] = benchmark::Counter(
        static_cast<double>(perCall),
        benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

template <typename Update>
void RunStream(benchmark::State& state, std::int32_t perCall, Update update) {
    const std::vector<float> series = quorvil_test::RandomWalk(kSeriesLength, 3);
    std::vector<float> result(series.size());
    QuorvilStream stream;
    QuorvilStreamInit(&stream, kSmoothPeriod, kHighPassPeriod);
    // Past the warm-up and the zero start of the mean square.
    QuorvilStreamUpdate(&stream, series.data(), 1000, result.data());
    std::size_t position = 1000;
    for (auto _ : state) {
        if (position + static_cast<std::size_t>(perCall) > series.size()) position = 0;
        if (update(&stream, series.data() + position, perCall, result.data() + position) != 0) {
            state.SkipWithError("the update was refused");
            return;
        }
        benchmark::DoNotOptimize(result[position]);
        position += static_cast<std::size_t>(perCall);
    }
    ReportPerValue(state, perCall);
}

void BM_StreamOne(benchmark::State& state) { RunStream(state, 1, QuorvilStreamUpdate); }

void BM_StreamCoreOne(benchmark::State& state) {
    RunStream(state, 1, [](QuorvilStream* stream, const float* values, std::int32_t count,
                           float* result) {
        return static_cast<int>(quorvil::StreamUpdate(stream, values, count, result));
    });
}

void BM_StreamChunk(benchmark::State& state) {
    RunStream(state, static_cast<std::int32_t>(state.range(0)), QuorvilStreamUpdate);
}

void BM_StreamSkipOne(benchmark::State& state) {
    RunStream(state, 1, [](QuorvilStream* stream, const float* values, std::int32_t count,
                           float* result) {
        return QuorvilStreamAppend(stream, values, count, result, QUORVIL_MISSING_SKIP);
    });
}

void BM_StreamPeek(benchmark::State& state) {
    // Peeks at each value of the walk in turn; the stream stays where it is.
    RunStream(state, 1, [](QuorvilStream* stream, const float* values, std::int32_t,
                           float* result) {
        return QuorvilStreamPeek(stream, values[0], QUORVIL_MISSING_SKIP, result);
    });
}

BENCHMARK(BM_StreamOne)->ComputeStatistics("min", Fastest);
BENCHMARK(BM_StreamSkipOne)->ComputeStatistics("min", Fastest);
BENCHMARK(BM_StreamPeek)->ComputeStatistics("min", Fastest);
BENCHMARK(BM_StreamCoreOne)->ComputeStatistics("min", Fastest);
BENCHMARK(BM_StreamChunk)->Arg(16)->Arg(1000)->ComputeStatistics("min", Fastest);

}  // namespace
