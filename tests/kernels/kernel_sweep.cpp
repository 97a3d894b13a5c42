// quorvil_kernel_sweep: every kernel of this build against RunPlain, bit for bit, as a plain
// program, for the targets where the GoogleTest suites are not built (the Windows DLLs' kernels
// under wine, aarch64 under qemu). The comparison is differential_test.cpp's (fast_kernels.h),
// over a table of its cases that reaches every block boundary and buffer slot of every
// pipeline layout: lengths, special values entering at every stage position, leading runs in
// which the mean square is still 0.0, degenerate periods, long series.
//
// Exit status 0 when every kernel this processor runs agrees everywhere; the first difference
// of each kernel is printed. A kernel the processor cannot run is named and skipped.
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "fast_kernels.h"

namespace {

using quorvil_fast_test::CompareWithPlain;
using quorvil_fast_test::Noise;
using quorvil_fast_test::RandomWalk;

constexpr std::int32_t kBlock = quorvil::kLargestSeriesBlock;
// The pipeline takes over after the step that makes the mean square non-zero: index 3 for a
// random walk, so element e of the pipeline is index 4 + e.
constexpr std::int32_t kFirstPipelined = 4;

// One case: its series and periods, and a label for the report.
struct Case {
    std::string label;
    std::vector<float> series;
    std::int32_t smooth = 10;
    std::int32_t highPass = 40;
};

// Calls visit for every case, built one at a time (some are long).
void ForEachCase(const std::function<void(const Case&)>& visit) {
    for (std::int32_t count = 4; count <= kFirstPipelined + 9 * kBlock + 3; ++count) {
        visit({"length " + std::to_string(count),
               RandomWalk(static_cast<std::size_t>(count), 1000u + static_cast<unsigned>(count))});
    }
    for (std::int32_t blocks = 10; blocks <= 70; blocks += 3) {
        for (std::int32_t delta = -2; delta <= 2; ++delta) {
            const std::int32_t count = kFirstPipelined + blocks * kBlock + delta;
            const unsigned seed = 7u * static_cast<unsigned>(blocks) + 3u;
            visit({"length " + std::to_string(count),
                   RandomWalk(static_cast<std::size_t>(count), seed)});
        }
    }
    for (std::int32_t count : {4099, 100003, 1000001}) {
        visit({"long series of " + std::to_string(count),
               RandomWalk(static_cast<std::size_t>(count), 42u)});
    }

    // A NaN, infinities, values whose doubling overflows a float, a subnormal and a negative
    // zero at every index of the first five blocks.
    const float specials[] = {std::numeric_limits<float>::quiet_NaN(),
                              std::numeric_limits<float>::infinity(),
                              -std::numeric_limits<float>::infinity(),
                              FLT_MAX,
                              std::ldexp(1.0f, 127),
                              std::numeric_limits<float>::denorm_min(),
                              -0.0f};
    const std::size_t specialCount = kFirstPipelined + 5 * kBlock + 40;
    const std::vector<float> walk = RandomWalk(specialCount, 11);
    for (float value : specials) {
        for (std::size_t at = 0; at < kFirstPipelined + 5 * kBlock; ++at) {
            Case c{"special value " + std::to_string(value) + " at index " + std::to_string(at),
                   walk};
            c.series[at] = value;
            visit(c);
        }
    }

    // Flat for the first run steps (every value and the mean square stay 0.0), then moving.
    const std::size_t flatCount = 3 + 7 * kBlock + 80;
    const std::vector<float> moving = RandomWalk(flatCount, 17, 100.0f);
    for (std::size_t run = 0; run <= 7 * kBlock; ++run) {
        Case c{"flat for " + std::to_string(run) + " steps", moving};
        for (std::size_t i = 0; i < run + 3; ++i) c.series[i] = 100.0f;
        visit(c);
    }

    // Periods whose coefficients are NaN, unstable or make the smoothing gain exactly 0.0.
    const std::int32_t max = std::numeric_limits<std::int32_t>::max();
    const std::int32_t min = std::numeric_limits<std::int32_t>::min();
    const std::int32_t periods[][2] = {{0, 40}, {10, 0},  {-10, -40}, {600000000, 40},
                                       {1, 1},  {3, 7},   {max, max}, {min, min}};
    for (const auto& p : periods) {
        const std::string label = "periods " + std::to_string(p[0]) + "/" + std::to_string(p[1]);
        visit({label + ", random walk", RandomWalk(300, 5), p[0], p[1]});
        visit({label + ", noise", Noise(300, 6, 1.0f), p[0], p[1]});
    }
}

}  // namespace

int main() {
    int failed = 0;
    for (const quorvil_fast_test::Kernel& kernel : quorvil_fast_test::Kernels()) {
        if (kernel.run == nullptr) {
            std::printf("kernel %s: skipped, this processor cannot run it\n", kernel.name);
            continue;
        }
        long cases = 0;
        std::string firstDifference;
        ForEachCase([&](const Case& c) {
            ++cases;
            if (firstDifference.empty()) {
                const std::string difference =
                    CompareWithPlain(kernel.run, c.series, c.smooth, c.highPass);
                if (!difference.empty()) firstDifference = c.label + ": " + difference;
            }
        });
        if (firstDifference.empty()) {
            std::printf("kernel %s: %ld cases bit for bit\n", kernel.name, cases);
        } else {
            std::printf("kernel %s FAILED: %s\n", kernel.name, firstDifference.c_str());
            ++failed;
        }
    }
    return failed == 0 ? 0 : 1;
}
