// Time per element of the whole series, beside the two figures that give it meaning, measured in
// the same binary on the same data:
//
//   Floor     the high-pass recursion alone, in the same operation order: one multiply and two
//             dependent adds per element that may not be reordered, so no implementation of
//             the filter can run one series faster than this.
//   Plain     the straightforward loop, one Step per element (RunPlain).
//   Export    Quorvil() as a host calls it: the floating-point guard, the overlap check and the
//             fast path with the widest kernel this processor runs.
//   Baseline  the fast path's portable kernel (SSE2 on x86, NEON on aarch64), called directly.
//   Avx       the fast path's AVX kernel, called directly (where the processor has AVX).
//   ExportThreads  one series per thread, all threads calling Quorvil() at once.
//
// Every benchmark reports per_element, the time per element. bench/report.py runs this binary
// with repetitions and prints the ratios to Floor and Plain.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "fast_path.h"
#include "filter.h"
#include "quorvil.h"
#include "random_walk.h"

namespace {

constexpr std::int32_t kSmoothPeriod = 10;
constexpr std::int32_t kHighPassPeriod = 40;

// The high-pass recursion of Step and nothing else, with its value stored so that the loop is
// not removed. noinline keeps it one loop in one function, as a host's own code would be.
__attribute__((noinline)) void Floor(const float* series, std::int32_t count, float* result,
                                     const quorvil::TwoPoleCoefficients& highPass) {
    double hp1 = 0.0;
    double hp2 = 0.0;
    for (std::int32_t i = 3; i < count; ++i) {
        const double d = quorvil::SecondDifference(series[i - 2], series[i - 1], series[i]);
        const double hp = quorvil::HighPass(highPass, d, hp1, hp2);
        hp2 = hp1;
        hp1 = hp;
        result[i] = static_cast<float>(hp);
    }
}

using Kernel = void (*)(const float*, std::int32_t, float*, const quorvil::TwoPoleCoefficients&,
                        const quorvil::TwoPoleCoefficients&);

void ReportPerElement(benchmark::State& state, std::int64_t count) {
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * count);
    // per_element is the time one thread takes per element. With several threads the library
    // sums the counter over them and scales it by the iterations of all of them, which would
    // make it the inverse of the summed rate divided once more by the threads (picoseconds);
    // a share of count per thread, averaged, undoes both.
    const double threads = static_cast<double>(state.threads());
    state.counters["per_element"] = benchmark::Counter(
        static_cast<double>(count) / threads, benchmark::Counter::kIsIterationInvariantRate |
                                                  benchmark::Counter::kAvgThreads |
                                                  benchmark::Counter::kInvert);
}

void BM_Floor(benchmark::State& state) {
    const std::int64_t count = state.range(0);
    const std::vector<float> series = quorvil_test::RandomWalk(static_cast<std::size_t>(count), 1);
    std::vector<float> result(series.size());
    const auto highPass = quorvil::HighPassCoefficients(kHighPassPeriod);
    for (auto _ : state) {
        Floor(series.data(), static_cast<std::int32_t>(count), result.data(), highPass);
        benchmark::DoNotOptimize(result.data());
        benchmark::ClobberMemory();
    }
    ReportPerElement(state, count);
}

void RunKernel(benchmark::State& state, Kernel kernel) {
    const std::int64_t count = state.range(0);
    const std::vector<float> series = quorvil_test::RandomWalk(static_cast<std::size_t>(count), 1);
    std::vector<float> result(series.size());
    const auto highPass = quorvil::HighPassCoefficients(kHighPassPeriod);
    const auto smoothing = quorvil::SmoothingCoefficients(kSmoothPeriod);
    // Not a timing matter, but a benchmark of wrong results would be worthless.
    std::vector<float> expected(series.size());
    quorvil::RunPlain(series.data(), static_cast<std::int32_t>(count), expected.data(), highPass,
                      smoothing);
    kernel(series.data(), static_cast<std::int32_t>(count), result.data(), highPass, smoothing);
    if (std::memcmp(result.data(), expected.data(), result.size() * sizeof(float)) != 0) {
        state.SkipWithError("results differ from RunPlain");
        return;
    }
    for (auto _ : state) {
        kernel(series.data(), static_cast<std::int32_t>(count), result.data(), highPass,
               smoothing);
        benchmark::DoNotOptimize(result.data());
        benchmark::ClobberMemory();
    }
    ReportPerElement(state, count);
}

void BM_Plain(benchmark::State& state) { RunKernel(state, &quorvil::RunPlain); }

void BM_Baseline(benchmark::State& state) { RunKernel(state, &quorvil::RunFastBaseline); }

void BM_Avx(benchmark::State& state) {
#if QUORVIL_FAST_PATH_AVX
    if (quorvil::HaveAvx()) {
        RunKernel(state, &quorvil::RunFastAvx);
        return;
    }
#endif
    state.SkipWithError("no AVX kernel on this processor or build");
}

// The export as a host sees it, coefficients and all.
void ExportLoop(benchmark::State& state, unsigned seed) {
    const std::int64_t count = state.range(0);
    const std::vector<float> series = quorvil_test::RandomWalk(static_cast<std::size_t>(count), seed);
    std::vector<float> result(series.size());
    for (auto _ : state) {
        Quorvil(series.data(), kSmoothPeriod, kHighPassPeriod, static_cast<std::int32_t>(count),
                result.data());
        benchmark::DoNotOptimize(result.data());
        benchmark::ClobberMemory();
    }
    ReportPerElement(state, count);
}

void BM_Export(benchmark::State& state) { ExportLoop(state, 1); }

// Each thread its own series and output; the calls share nothing. items_per_second is the
// total over all threads.
void BM_ExportThreads(benchmark::State& state) {
    ExportLoop(state, 1 + static_cast<unsigned>(state.thread_index()));
}

// Repetitions (--benchmark_repetitions) report the fastest one beside the median: on a shared
// machine a repetition is only ever slowed down by its neighbours, never sped up.
double Fastest(const std::vector<double>& values) {
    return values.empty() ? 0.0 : *std::min_element(values.begin(), values.end());
}

void Sizes(benchmark::internal::Benchmark* b) {
    for (std::int64_t count : {10, 1000, 100000, 200000, 1000000}) b->Arg(count);
    b->ComputeStatistics("min", Fastest);
}

BENCHMARK(BM_Floor)->Apply(Sizes);
BENCHMARK(BM_Plain)->Apply(Sizes);
BENCHMARK(BM_Export)->Apply(Sizes);
BENCHMARK(BM_Baseline)->Apply(Sizes);
BENCHMARK(BM_Avx)->Apply(Sizes);
BENCHMARK(BM_ExportThreads)
    ->Arg(200000)
    ->ThreadRange(1, 8)
    ->UseRealTime()
    ->ComputeStatistics("min", Fastest);

}  // namespace
