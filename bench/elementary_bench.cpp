// What the library's own correctly rounded exp and cos cost, beside the platform's (the C
// library's exp and cos, which the coefficients used before), on the same arguments:
//
//   Exp, Cos            one evaluation, per_call, over the arguments of 1,024 periods;
//   CoefficientSets     HighPassCoefficients and SmoothingCoefficients of one call (two Exp, two
//                       Cos and the arithmetic around them), per_call, over 1,024 period pairs.
//
// Each comes as /Library and /Platform; bench/report.py prints the ratios. The periods are those
// hosts use (2 to 200) and, for one in eight, any int32: the fast path's cost does not depend on
// the argument, and the rare slow-path arguments are as rare here as anywhere.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <vector>

#include "elementary/elementary.h"
#include "filter.h"

namespace {

constexpr int kPeriods = 1024;

std::vector<std::int32_t> Periods(std::uint64_t seed) {
    std::vector<std::int32_t> periods;
    std::uint64_t x = seed;
    while (periods.size() < kPeriods) {
        x = x * 6364136223846793005ull + 1442695040888963407ull;  // 64-bit LCG, Knuth's constants
        const auto high = static_cast<std::uint32_t>(x >> 32);
        std::int32_t period = (high & 7u) == 0 ? static_cast<std::int32_t>(high >> 1)
                                               : static_cast<std::int32_t>(2 + high % 199);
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
void CoefficientSets(benchmark::State& state) {
    const std::vector<std::int32_t> highPass = Periods(2);
    const std::vector<std::int32_t> smooth = Periods(3);
    for (auto _ : state) {
        for (int i = 0; i < kPeriods; ++i) {
            benchmark::DoNotOptimize(HighPass(highPass[static_cast<std::size_t>(i)]));
            benchmark::DoNotOptimize(Smoothing(smooth[static_cast<std::size_t>(i)]));
        }
    }
    ReportPerCall(state, kPeriods);
}

void BM_CoefficientSets_Library(benchmark::State& state) {
    CoefficientSets<quorvil::HighPassCoefficients, quorvil::SmoothingCoefficients>(state);
}
void BM_CoefficientSets_Platform(benchmark::State& state) {
    CoefficientSets<PlatformHighPass, PlatformSmoothing>(state);
}

}  // namespace

BENCHMARK(BM_Exp_Library);
BENCHMARK(BM_Exp_Platform);
BENCHMARK(BM_Cos_Library);
BENCHMARK(BM_Cos_Platform);
BENCHMARK(BM_CoefficientSets_Library);
BENCHMARK(BM_CoefficientSets_Platform);
