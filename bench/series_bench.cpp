// Time per element of the whole series, beside the two figures that give it meaning, measured in
// the same binary on the same data:
//
//   Floor     the high-pass recursion alone, in the same operation order (bench/floor.h): no
//             implementation of the filter can run one series faster than this.
//   Plain     the straightforward loop, one Step per element (RunPlain).
//   Export    Quorvil() as a host calls it: the floating-point guard, the overlap check and the
//             fast path with the widest kernel this processor runs.
//   Kernel_<name>  each single-series kernel of this build (src/arch/kernels.cmake), called
//             directly: portable, sse2 and avx on x86-64, portable and neon on aarch64.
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

#include "filter.h"
#include "floor.h"
#include "kernels.h"
#include "quorvil.h"
#include "quorvil_ext.h"
#include "random_walk.h"

namespace {

constexpr std::int32_t kSmoothPeriod = 10;
constexpr std::int32_t kHighPassPeriod = 40;

using quorvil_bench::Floor;

using Kernel = quorvil::SeriesKernel;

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

void RunNamedKernel(benchmark::State& state, const quorvil::Kernel* kernel) {
    if (!quorvil::Runs(*kernel)) {
        state.SkipWithError("this processor cannot run the kernel");
        return;
    }
    RunKernel(state, kernel->series);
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
// One benchmark per kernel of this build but plain (that is BM_Plain). The context of the JSON
// report (--benchmark_format=json) names the kernels in the registry's order with their lanes,
// "plain:1,portable:4,sse2:2,avx:4", and the one the export runs here: bench/report.py takes its
// columns from them.
const bool kKernelsRegistered = [] {
    std::string kernels;
    for (const quorvil::Kernel* kernel : quorvil::AllKernels()) {
        kernels += (kernels.empty() ? "" : ",") + std::string(kernel->name) + ":" +
                   std::to_string(kernel->lanes);
    }
    benchmark::AddCustomContext("quorvil_kernels", kernels);
    benchmark::AddCustomContext("quorvil_kernel", QuorvilKernelName());
    for (const quorvil::Kernel* kernel : quorvil::AllKernels()) {
        if (kernel != &quorvil::plain::kKernel) {
            benchmark::RegisterBenchmark((std::string("BM_Kernel_") + kernel->name).c_str(),
                                         RunNamedKernel, kernel)
                ->Apply(Sizes);
        }
    }
    return true;
}();
BENCHMARK(BM_ExportThreads)
    ->Arg(200000)
    ->ThreadRange(1, 8)
    ->UseRealTime()
    ->ComputeStatistics("min", Fastest);

}  // namespace
