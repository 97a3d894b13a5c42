// What the fast-path suites have in common: the kernels under test, the inputs they are run on,
// and the comparison with RunPlain, bit for bit, over the whole output buffer.
#ifndef QUORVIL_TESTS_FAST_FAST_KERNELS_H
#define QUORVIL_TESTS_FAST_FAST_KERNELS_H

#include <cstdint>
#include <cstring>
#include <ostream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "arch/series_pipeline.h"
#include "bits.h"
#include "filter.h"
#include "kernels.h"
#include "random_walk.h"

namespace quorvil_fast_test {

using KernelFunction = quorvil::SeriesKernel;

struct Kernel {
    const char* name;
    KernelFunction run;  // nullptr where the processor lacks what it needs
};

// Every kernel of this build but plain (the definition they are compared with), and the one the
// dispatcher chose. A kernel the processor cannot run is listed with nullptr (and skipped), so
// that the test output shows what was not checked.
inline std::vector<Kernel> Kernels() {
    std::vector<Kernel> kernels;
    for (const quorvil::Kernel* kernel : quorvil::AllKernels()) {
        if (kernel != &quorvil::plain::kKernel) {
            kernels.push_back({kernel->name, quorvil::Runs(*kernel) ? kernel->series : nullptr});
        }
    }
    kernels.push_back({"dispatched", quorvil::ChosenKernel().series});
    return kernels;
}

// For GoogleTest's messages about parameterised tests.
inline void PrintTo(const Kernel& kernel, std::ostream* out) { *out << kernel.name; }

using quorvil_test::Bits;
inline float FromBits(std::uint32_t bits) { return quorvil_test::FloatFromBits(bits); }

// Guard elements on each side of the output, and the pattern the whole output buffer starts
// with: the kernels must leave result[0..2] and everything outside [0, count) alone.
constexpr std::size_t kGuard = 8;
constexpr std::uint32_t kSentinel = 0xdeadbeefu;

// Runs kernel and RunPlain on the same series into separate sentinel-filled buffers. Returns ""
// when the buffers (guards included) agree bit for bit and the series is unchanged; otherwise
// where they first differ.
inline std::string CompareWithPlain(KernelFunction kernel, const std::vector<float>& series,
                                    std::int32_t smoothPeriod, std::int32_t highPassPeriod) {
    const auto highPass = quorvil::HighPassCoefficients(highPassPeriod);
    const auto smoothing = quorvil::SmoothingCoefficients(smoothPeriod);
    const auto count = static_cast<std::int32_t>(series.size());
    std::vector<float> plain(series.size() + 2 * kGuard, FromBits(kSentinel));
    std::vector<float> fast(plain);
    const std::vector<float> input(series);
    quorvil::RunPlain(input.data(), count, plain.data() + kGuard, highPass, smoothing);
    kernel(input.data(), count, fast.data() + kGuard, highPass, smoothing);
    for (std::size_t i = 0; i < plain.size(); ++i) {
        if (Bits(plain[i]) != Bits(fast[i])) {
            std::ostringstream out;
            out << "count " << count << ", periods " << smoothPeriod << "/" << highPassPeriod
                << ": element " << static_cast<long>(i) - static_cast<long>(kGuard)
                << " is " << std::hex << Bits(fast[i]) << " (" << fast[i] << "), RunPlain gives "
                << Bits(plain[i]) << " (" << plain[i] << ")";
            return out.str();
        }
    }
    if (std::memcmp(input.data(), series.data(), series.size() * sizeof(float)) != 0) {
        return "the series was changed";
    }
    return "";
}

using quorvil_test::RandomWalk;

// Independent values of magnitude scale, both signs.
inline std::vector<float> Noise(std::size_t count, unsigned seed, float scale) {
    std::mt19937 generator(seed);
    std::uniform_real_distribution<float> value(-1.0f, 1.0f);
    std::vector<float> series(count);
    for (float& x : series) x = value(generator) * scale;
    return series;
}

}  // namespace quorvil_fast_test

#endif  // QUORVIL_TESTS_FAST_FAST_KERNELS_H
