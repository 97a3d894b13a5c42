// What the library's own correctly rounded exp and cos cost, beside the platform's (the C
// library's exp and cos, which the coefficients used before), on the same arguments:
//
//   Exp, Cos            one evaluation, per_call, over the arguments of 1,024 periods;
//   CoefficientSets     HighPassCoefficients and SmoothingCoefficients of one call (two exp, two
//                       cos and the arithmetic around them), per_call, over 1,024 period pairs:
//                       the periods hosts use (2 to 200) and, for one in eight, any int32;
//   CoefficientSetsInTable      the same, periods 2 to 200 only (the library looks them up);
//   CoefficientSetsBeyondTable  the same, int32 periods beyond the table (|P| > 1024) only, which
//                       the library evaluates (both short paths in one pass);
//   Call/10, Call/100   Quorvil() on 10 and 100 elements: this tree's libquorvil against the same
//                       export built with the C library's exp and cos (quorvil_platform_elementary,
//                       bench/CMakeLists.txt), both loaded by file name, per call.
//
// Each comes as /Library and /Platform; bench/report.py prints the ratios. The fast path's cost
// does not depend on the argument, and the rare slow-path arguments are as rare here as anywhere.
#include <benchmark/benchmark.h>
#include <dlfcn.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "elementary/elementary.h"
#include "filter.h"
#include "quorvil.h"
#include "random_walk.h"

namespace {

constexpr int kPeriods = 1024;

enum class PeriodSet { Mixed, InTable, BeyondTable };

std::vector<std::int32_t> Periods(std::uint64_t seed, PeriodSet set = PeriodSet::Mixed) {
    std::vector<std::int32_t> periods;
    std::uint64_t x = seed;
    while (periods.size() < kPeriods) {
        x = x * 6364136223846793005ull + 1442695040888963407ull;  // 64-bit LCG, Knuth's constants
        const auto high = static_cast<std::uint32_t>(x >> 32);
        const auto any = static_cast<std::int32_t>(high >> 1) * ((high & 1u) != 0 ? -1 : 1);
        const auto common = static_cast<std::int32_t>(2 + high % 199);
        std::int32_t period = 0;
        switch (set) {
            case PeriodSet::Mixed:
                period = (high & 7u) == 0 ? static_cast<std::int32_t>(high >> 1) : common;
                break;
            case PeriodSet::InTable:
                period = common;
                break;
            case PeriodSet::BeyondTable:
                period = any > quorvil::elementary_paths::TabledPeriods ||
                                 any < -quorvil::elementary_paths::TabledPeriods
                             ? any
                             : 0;
                break;
        }
        if (period != 0) {
            periods.push_back(period);
        }
    }
    return periods;
}

std::vector<double> Arguments(double constant) {
    std::vector<double> arguments;
    for (std::int32_t p : Periods(1)) {
        arguments.push_back(constant / static_cast<double>(p));
    }
    return arguments;
}

void ReportPerCall(benchmark::State& state, std::int64_t calls) {
    state.counters["per_call"] = benchmark::Counter(
        static_cast<double>(calls),
        benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

template <double (*F)(double)>
void Evaluate(benchmark::State& state, double constant) {
    const std::vector<double> arguments = Arguments(constant);
    for (auto _ : state) {
        for (double x : arguments) {
            benchmark::DoNotOptimize(F(x));
        }
    }
    ReportPerCall(state, kPeriods);
}

double PlatformExp(double x) { return std::exp(x); }
double PlatformCos(double x) { return std::cos(x); }

void BM_Exp_Library(benchmark::State& state) { Evaluate<quorvil::Exp>(state, quorvil::DecayConstant); }
void BM_Exp_Platform(benchmark::State& state) { Evaluate<PlatformExp>(state, quorvil::DecayConstant); }
void BM_Cos_Library(benchmark::State& state) { Evaluate<quorvil::Cos>(state, quorvil::AngleConstant); }
void BM_Cos_Platform(benchmark::State& state) { Evaluate<PlatformCos>(state, quorvil::AngleConstant); }

// The platform's coefficients: the same formulas as filter.cpp with the C library's exp and cos,
// as the library computed them before it had its own.
quorvil::TwoPoleCoefficients PlatformPole(std::int32_t period) {
    const double p = static_cast<double>(period);
    const double a = std::exp(quorvil::DecayConstant / p);
    const double c2 = std::cos(quorvil::AngleConstant / p) * (a + a);
    return {0.0, c2, (-a) * a};
}

quorvil::TwoPoleCoefficients PlatformHighPass(std::int32_t period) {
    quorvil::TwoPoleCoefficients c = PlatformPole(period);
    c.c1 = ((c.c2 + 1.0) - c.c3) * 0.25;
    return c;
}

quorvil::TwoPoleCoefficients PlatformSmoothing(std::int32_t period) {
    quorvil::TwoPoleCoefficients c = PlatformPole(period);
    c.c1 = (1.0 - c.c2) - c.c3;
    return c;
}

template <quorvil::TwoPoleCoefficients (*HighPass)(std::int32_t),
          quorvil::TwoPoleCoefficients (*Smoothing)(std::int32_t)>
void CoefficientSets(benchmark::State& state, PeriodSet set) {
    const std::vector<std::int32_t> highPass = Periods(2, set);
    const std::vector<std::int32_t> smooth = Periods(3, set);
    for (auto _ : state) {
        for (int i = 0; i < kPeriods; ++i) {
            benchmark::DoNotOptimize(HighPass(highPass[static_cast<std::size_t>(i)]));
            benchmark::DoNotOptimize(Smoothing(smooth[static_cast<std::size_t>(i)]));
        }
    }
    ReportPerCall(state, kPeriods);
}

constexpr auto LibrarySets =
    CoefficientSets<quorvil::HighPassCoefficients, quorvil::SmoothingCoefficients>;
constexpr auto PlatformSets = CoefficientSets<PlatformHighPass, PlatformSmoothing>;

void BM_CoefficientSets_Library(benchmark::State& state) { LibrarySets(state, PeriodSet::Mixed); }
void BM_CoefficientSets_Platform(benchmark::State& state) { PlatformSets(state, PeriodSet::Mixed); }
void BM_CoefficientSetsInTable_Library(benchmark::State& state) {
    LibrarySets(state, PeriodSet::InTable);
}
void BM_CoefficientSetsInTable_Platform(benchmark::State& state) {
    PlatformSets(state, PeriodSet::InTable);
}
void BM_CoefficientSetsBeyondTable_Library(benchmark::State& state) {
    LibrarySets(state, PeriodSet::BeyondTable);
}
void BM_CoefficientSetsBeyondTable_Platform(benchmark::State& state) {
    PlatformSets(state, PeriodSet::BeyondTable);
}

// Quorvil() from a library file, as a host calls it: smoothing period 10, high-pass period 40
// (the series benchmarks' periods), on a random walk of state.range(0) elements.
using QuorvilFunction = void (*)(const float*, std::int32_t, std::int32_t, std::int32_t, float*);

void Call(benchmark::State& state, const char* library) {
    void* handle = dlopen(library, RTLD_NOW | RTLD_LOCAL);
    void* symbol = handle == nullptr ? nullptr : dlsym(handle, "Quorvil");
    if (symbol == nullptr) {
        state.SkipWithError((std::string("cannot load Quorvil from ") + library).c_str());
        return;
    }
    QuorvilFunction quorvil = nullptr;
    std::memcpy(&quorvil, &symbol, sizeof quorvil);
    const auto count = static_cast<std::int32_t>(state.range(0));
    const std::vector<float> series = quorvil_test::RandomWalk(static_cast<std::size_t>(count), 1);
    std::vector<float> result(series.size());
    std::vector<float> expected(series.size());
    Quorvil(series.data(), 10, 40, count, expected.data());
    quorvil(series.data(), 10, 40, count, result.data());
    if (std::memcmp(result.data(), expected.data(), result.size() * sizeof(float)) != 0) {
        state.SkipWithError("results differ from this build's Quorvil");
        return;
    }
    for (auto _ : state) {
        quorvil(series.data(), 10, 40, count, result.data());
        benchmark::DoNotOptimize(result.data());
        benchmark::ClobberMemory();
    }
    ReportPerCall(state, 1);
}

void BM_Call_Library(benchmark::State& state) { Call(state, QUORVIL_BENCH_LIBRARY); }
void BM_Call_Platform(benchmark::State& state) { Call(state, QUORVIL_BENCH_PLATFORM_LIBRARY); }

}  // namespace

BENCHMARK(BM_Exp_Library);
BENCHMARK(BM_Exp_Platform);
BENCHMARK(BM_Cos_Library);
BENCHMARK(BM_Cos_Platform);
BENCHMARK(BM_CoefficientSets_Library);
BENCHMARK(BM_CoefficientSets_Platform);
BENCHMARK(BM_CoefficientSetsInTable_Library);
BENCHMARK(BM_CoefficientSetsInTable_Platform);
BENCHMARK(BM_CoefficientSetsBeyondTable_Library);
BENCHMARK(BM_CoefficientSetsBeyondTable_Platform);
BENCHMARK(BM_Call_Library)->Arg(10)->Arg(100);
BENCHMARK(BM_Call_Platform)->Arg(10)->Arg(100);
