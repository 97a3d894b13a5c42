// Tables in any layout and with missing bars (QuorvilTable, QuorvilSeries), per element of output,
// each beside the baseline it is judged by, on the same data in the same binary:
//
//   TableUniverse_<layout>_<data>_<policy>
//       A universe of 2,000 float32 series of 2,500 bars with one pair, as a pandas DataFrame
//       holds it. layout: Rows (one series per row, outputs likewise) or TimeMajor (a C-ordered
//       [time][symbol] array in, another out). data: Clean, or Gaps (every tenth series listed
//       300 bars late, and one bar in a hundred missing, scattered over the others). policy:
//       Propagate or Skip.
//   TableUniverse_Batch  the same clean universe through QuorvilBatch: the kernel's batch entry
//       with the checks and the floating-point guard, the figure the rows layout should match.
//   Series_<policy>/<count>  QuorvilSeries over one clean series; Series_Quorvil/<count> is
//       Quorvil() over the same series, the baseline of both.
//
// Ratios that matter, each measured in one run: TimeMajor ÷ Rows (clean, and gaps), Gaps ÷
// Clean (each layout, skip), Rows_Clean ÷ Batch, Series_Skip ÷ Series_Propagate. bench/report.py
// --tables table prints them (fastest repetitions, and medians).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "quorvil.h"
#include "quorvil_ext.h"
#include "random_walk.h"

namespace {

constexpr std::int32_t kSymbols = 2000;
constexpr std::int32_t kBars = 2500;
constexpr std::int32_t kLate = 300;
constexpr std::int32_t kSmooth = 10;
constexpr std::int32_t kHighPass = 40;

// The universe as rows ([symbol][time]) and time-major ([time][symbol]), clean and with gaps.
struct Universe {
    std::vector<float> rows;
    std::vector<float> timeMajor;
};

Universe MakeUniverse(bool gaps) {
    Universe u;
    u.rows.resize(static_cast<std::size_t>(kSymbols) * kBars);
    std::mt19937 random(20240611);
    std::uniform_int_distribution<int> percent(0, 99);
    const float nan = std::numeric_limits<float>::quiet_NaN();
    for (std::int32_t k = 0; k < kSymbols; ++k) {
        const auto walk = quorvil_test::RandomWalk(kBars, 1 + static_cast<unsigned>(k));
        float* row = u.rows.data() + static_cast<std::size_t>(k) * kBars;
        std::copy(walk.begin(), walk.end(), row);
        if (!gaps) continue;
        const bool late = k % 10 == 0;
        for (std::int32_t i = 0; i < kBars; ++i) {
            if ((late && i < kLate) || (!late && percent(random) == 0)) row[i] = nan;
        }
    }
    u.timeMajor.resize(u.rows.size());
    for (std::int32_t k = 0; k < kSymbols; ++k) {
        for (std::int32_t i = 0; i < kBars; ++i) {
            u.timeMajor[static_cast<std::size_t>(i) * kSymbols + k] = u.rows[static_cast<std::size_t>(k) * kBars + i];
        }
    }
    return u;
}

const Universe& GetUniverse(bool gaps) {
    static const Universe clean = MakeUniverse(false);
    static const Universe withGaps = MakeUniverse(true);
    return gaps ? withGaps : clean;
}

void ReportPerElement(benchmark::State& state, std::int64_t elements) {
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * elements);
    state.counters["per_element"] = benchmark::Counter(
        static_cast<double>(elements),
        benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

// One call over the universe in a layout. The time-major outputs are compared with the rows'
// (bit for bit, NaN for NaN), so that neither layout is timed with wrong results; the rows
// layout itself is checked against Quorvil() over each compacted series by tests/table.
int CallUniverse(bool timeMajor, bool gaps, std::int32_t missing, std::vector<float>& out) {
    const Universe& u = GetUniverse(gaps);
    const std::int32_t smooth = kSmooth;
    const std::int32_t highPass = kHighPass;
    if (timeMajor) {
        return QuorvilTable(u.timeMajor.data(), kSymbols, 1, kSymbols, kBars, &smooth, &highPass, 1,
                            out.data(), kSymbols, 1, 0, missing, 0);
    }
    return QuorvilTable(u.rows.data(), 1, kBars, kSymbols, kBars, &smooth, &highPass, 1, out.data(),
                        1, kBars, 0, missing, 0);
}

bool SameBits(float a, float b) {
    std::uint32_t x;
    std::uint32_t y;
    std::memcpy(&x, &a, sizeof x);
    std::memcpy(&y, &b, sizeof y);
    return x == y || (std::isnan(a) && std::isnan(b));
}

void TableUniverse(benchmark::State& state, bool timeMajor, bool gaps, std::int32_t missing) {
    std::vector<float> out(static_cast<std::size_t>(kSymbols) * kBars);
    if (timeMajor) {
        std::vector<float> rows(out.size());
        if (CallUniverse(false, gaps, missing, rows) != QUORVIL_OK ||
            CallUniverse(true, gaps, missing, out) != QUORVIL_OK) {
            state.SkipWithError("the call failed");
            return;
        }
        for (std::int32_t k = 0; k < kSymbols; ++k) {
            for (std::int32_t i = 0; i < kBars; ++i) {
                if (!SameBits(out[static_cast<std::size_t>(i) * kSymbols + k], rows[static_cast<std::size_t>(k) * kBars + i])) {
                    state.SkipWithError("the time-major outputs differ from the rows'");
                    return;
                }
            }
        }
    }
    for (auto _ : state) {
        benchmark::DoNotOptimize(CallUniverse(timeMajor, gaps, missing, out));
        benchmark::ClobberMemory();
    }
    ReportPerElement(state, static_cast<std::int64_t>(kSymbols) * kBars);
}

void TableUniverseBatch(benchmark::State& state) {
    const Universe& u = GetUniverse(false);
    std::vector<float> out(u.rows.size());
    const std::int32_t smooth = kSmooth;
    const std::int32_t highPass = kHighPass;
    for (auto _ : state) {
        benchmark::DoNotOptimize(QuorvilBatch(u.rows.data(), kBars, kSymbols, kBars, &smooth, &highPass,
                                              1, out.data(), kBars));
        benchmark::ClobberMemory();
    }
    ReportPerElement(state, static_cast<std::int64_t>(kSymbols) * kBars);
}

// One clean series: Quorvil(), and QuorvilSeries under each policy.
void Series(benchmark::State& state, int which) {
    const auto count = static_cast<std::int32_t>(state.range(0));
    const std::vector<float> series = quorvil_test::RandomWalk(static_cast<std::size_t>(count), 7);
    std::vector<float> out(series.size());
    for (auto _ : state) {
        if (which < 0) {
            Quorvil(series.data(), kSmooth, kHighPass, count, out.data());
        } else {
            benchmark::DoNotOptimize(QuorvilSeries(series.data(), kSmooth, kHighPass, count, out.data(), which));
        }
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    ReportPerElement(state, count);
}

// Repetitions report the fastest one beside the median, as the other benchmarks do.
double Fastest(const std::vector<double>& values) {
    return values.empty() ? 0.0 : *std::min_element(values.begin(), values.end());
}

const bool kRegistered = [] {
    for (const bool timeMajor : {false, true}) {
        for (const bool gaps : {false, true}) {
            for (const std::int32_t missing : {QUORVIL_MISSING_PROPAGATE, QUORVIL_MISSING_SKIP}) {
                if (gaps && missing == QUORVIL_MISSING_PROPAGATE) continue;  // all NaN: not a figure
                const std::string name = std::string("BM_TableUniverse_") + (timeMajor ? "TimeMajor" : "Rows") +
                                         (gaps ? "_Gaps" : "_Clean") +
                                         (missing == QUORVIL_MISSING_SKIP ? "_Skip" : "_Propagate");
                benchmark::RegisterBenchmark(name.c_str(), TableUniverse, timeMajor, gaps, missing)
                    ->ComputeStatistics("min", Fastest)
                    ->Unit(benchmark::kMillisecond);
            }
        }
    }
    benchmark::RegisterBenchmark("BM_TableUniverse_Batch", TableUniverseBatch)
        ->ComputeStatistics("min", Fastest)
        ->Unit(benchmark::kMillisecond);
    const struct {
        const char* name;
        int which;
    } series[] = {{"BM_Series_Quorvil", -1},
                  {"BM_Series_Propagate", QUORVIL_MISSING_PROPAGATE},
                  {"BM_Series_Skip", QUORVIL_MISSING_SKIP}};
    for (const auto& s : series) {
        benchmark::RegisterBenchmark(s.name, Series, s.which)
            ->Arg(100)
            ->Arg(2500)
            ->Arg(100000)
            ->ComputeStatistics("min", Fastest);
    }
    return true;
}();

}  // namespace
