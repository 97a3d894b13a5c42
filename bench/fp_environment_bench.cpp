// What the floating-point guard of the export costs, measured in the same run:
//
//   GuardAlone     the guard around a computation that does nothing: the cost per call by itself.
//   Unguarded      the computation the export runs (coefficients, then the chosen kernel or, for
//                  overlapping arrays, the plain loop), called directly, without the guard.
//   Export         Quorvil() as a host calls it: guard and computation.
//
// Each runs with the caller in the default state (the guard then only reads the registers) and,
// for the guard and the export, in a host's non-default state: round toward zero, flush-to-zero
// and denormals-are-zero, x87 at 24 bits (every control register must then be written on entry
// and again on exit). Exceptions stay masked there, so that the benchmark library's own
// arithmetic between iterations cannot trap. Repetitions report the minimum beside the median.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <vector>

#include "filter.h"
#include "fp_environment.h"
#include "kernels.h"
#include "hostile_fpu.h"
#include "quorvil.h"
#include "random_walk.h"

namespace {

constexpr std::int32_t kSmoothPeriod = 10;
constexpr std::int32_t kHighPassPeriod = 40;
constexpr int kRepetitions = 15;

// The caller's state during the timed loop.
enum class Caller { Default, NonDefault };

hostile_fpu_state CallerState(Caller caller) {
    hostile_fpu_request request;
    hostile_fpu_default_request(&request);
    if (caller == Caller::NonDefault) {
        request.rounding = HOSTILE_ROUND_ZERO;
        request.flush_to_zero = 1;
        request.denormals_are_zero = 1;
        request.x87_precision = 24;
        request.x87_rounding = HOSTILE_ROUND_ZERO;
    }
    hostile_fpu_state state;
    hostile_fpu_make(&request, &state);
    return state;
}

QUORVIL_OPAQUE_FUNCTION void Nothing(float* result) { benchmark::DoNotOptimize(result); }

// The export's computation without the guard (src/quorvil.cpp).
QUORVIL_OPAQUE_FUNCTION void Unguarded(const float* series, std::int32_t smoothPeriod,
                                       std::int32_t highPassPeriod, std::int32_t count,
                                       float* result) {
    const auto highPass = quorvil::HighPassCoefficients(highPassPeriod);
    const auto smoothing = quorvil::SmoothingCoefficients(smoothPeriod);
    if (count <= 3) return;
    if (quorvil::ArraysOverlap(series, result, count)) {
        quorvil::RunPlain(series, count, result, highPass, smoothing);
    } else {
        quorvil::ChosenKernel().series(series, count, result, highPass, smoothing);
    }
}

template <typename Body>
void Timed(benchmark::State& state, Caller caller, Body body) {
    const hostile_fpu_state callerState = CallerState(caller);
    hostile_fpu_apply(&callerState);
    for (auto _ : state) {
        body();
        benchmark::ClobberMemory();
    }
    hostile_fpu_reset();
}

void BM_GuardAlone(benchmark::State& state, Caller caller) {
    float sink = 0.0f;
    Timed(state, caller, [&] { quorvil::RunInComputeEnvironment(Nothing, &sink); });
}

void BM_Unguarded(benchmark::State& state) {
    const std::int32_t count = static_cast<std::int32_t>(state.range(0));
    const std::vector<float> series = quorvil_test::RandomWalk(static_cast<std::size_t>(count), 7);
    std::vector<float> result(series.size());
    Timed(state, Caller::Default, [&] {
        Unguarded(series.data(), kSmoothPeriod, kHighPassPeriod, count, result.data());
    });
}

void BM_Export(benchmark::State& state, Caller caller) {
    const std::int32_t count = static_cast<std::int32_t>(state.range(0));
    const std::vector<float> series = quorvil_test::RandomWalk(static_cast<std::size_t>(count), 7);
    std::vector<float> result(series.size());
    Timed(state, caller,
          [&] { Quorvil(series.data(), kSmoothPeriod, kHighPassPeriod, count, result.data()); });
}

double Fastest(const std::vector<double>& values) {
    return *std::min_element(values.begin(), values.end());
}

void Repeated(benchmark::internal::Benchmark* b) {
    b->Repetitions(kRepetitions)->ReportAggregatesOnly(true)->ComputeStatistics("min", Fastest);
}

void Sizes(benchmark::internal::Benchmark* b) {
    b->Arg(10)->Arg(10000);
    Repeated(b);
}

BENCHMARK_CAPTURE(BM_GuardAlone, default_caller, Caller::Default)->Apply(Repeated);
BENCHMARK_CAPTURE(BM_GuardAlone, nondefault_caller, Caller::NonDefault)->Apply(Repeated);
BENCHMARK(BM_Unguarded)->Apply(Sizes);
BENCHMARK_CAPTURE(BM_Export, default_caller, Caller::Default)->Apply(Sizes);
BENCHMARK_CAPTURE(BM_Export, nondefault_caller, Caller::NonDefault)->Apply(Sizes);

}  // namespace
