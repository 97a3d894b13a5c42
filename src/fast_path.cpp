// The fast path. It computes exactly what RunPlain computes, in the same order for each
// recursion, but not in the same order across them.
//
// Step does five things per element; four of them are recursions, and each needs only its own
// history and the output of the stage before it:
//
//   SecondDifference  d[n]          from the input                     (no history)
//   HighPass          hp[n]         from d[n], hp[n-1], hp[n-2]
//   Smooth            filt[n]       from hp[n], hp[n-1], filt[n-1], filt[n-2]
//   MeanSquare        meanSquare[n] from filt[n], meanSquare[n-1]
//   normalisation     filt[n] / sqrt(meanSquare[n])                    (no history)
//
// RunPlain does all five for one element before it starts the next, so each stage waits for the
// one in front of it, and the processor keeps the whole queue in flight behind the high-pass
// chain. Here the series goes through in blocks, with each stage one block behind the stage in
// front of it: while the high-pass recursion runs over block b, the smoothing recursion runs
// over block b-1, the mean square over block b-2 and the normalisation over block b-3. Every
// stage then reads inputs that were finished a block earlier, the three recursions advance side
// by side at the speed of the slowest (the high-pass chain), and the normalisation, which has no
// history, is done several elements at a time with packed square roots and divisions.
//
// The values are the same as RunPlain's: every recursion is run through the same inline
// function of filter.h, on the same inputs, in the same order, and packed square roots and
// divisions are correctly rounded like the scalar ones.
#include "fast_path.h"

#include <cmath>
#include <cstdint>

#if defined(QUORVIL_FAST_PATH_PORTABLE)
// The plain C++ normaliser only (see fast_path.h).
#elif defined(__SSE2__) || defined(_M_X64) || (defined(_M_IX86_FP) && _M_IX86_FP >= 2)
#include <emmintrin.h>
#define QUORVIL_FAST_PATH_SSE2 1
#elif defined(__aarch64__) || defined(_M_ARM64)
#include <arm_neon.h>
#define QUORVIL_FAST_PATH_NEON 1
#endif
#if QUORVIL_FAST_PATH_AVX
#include <immintrin.h>
#endif

namespace quorvil {
namespace {

constexpr std::int32_t kBlock = kFastPathBlock;

#if QUORVIL_FAST_PATH_AVX
constexpr std::size_t kBufferAlignment = 32;  // one 256-bit load never splits a cache line
#else
constexpr std::size_t kBufferAlignment = 16;
#endif

// The history of each stage: the FilterState fields that stage needs, advanced by the same
// inline functions that Step uses.
struct HighPassStage {
    double hp1;  // hp[n-1]
    double hp2;  // hp[n-2]

    double Advance(const TwoPoleCoefficients& c, double d) {
        const double hp = HighPass(c, d, hp1, hp2);
        hp2 = hp1;
        hp1 = hp;
        return hp;
    }
};

struct SmoothStage {
    double hp1;    // hp[n-1], the high-pass value before the one being smoothed
    double filt1;  // filt[n-1]
    double filt2;  // filt[n-2]

    double Advance(const TwoPoleCoefficients& c, double hp) {
        const double filt = Smooth(c, hp, hp1, filt1, filt2);
        hp1 = hp;
        filt2 = filt1;
        filt1 = filt;
        return filt;
    }
};

struct MeanSquareStage {
    double meanSquare;  // meanSquare[n-1]

    double Advance(double filt) {
        meanSquare = MeanSquare(meanSquare, filt);
        return meanSquare;
    }
};

// Step's normalisation, rounded to the output's float.
inline float Normalised(double filt, double meanSquare) {
    return static_cast<float>(filt / std::sqrt(meanSquare));
}

// Normalisers: kWidth elements of Normalised at a time, with the widest packed square root and
// division the baseline of the architecture has.
#if defined(QUORVIL_FAST_PATH_SSE2)
struct Sse2Normaliser {
    static constexpr std::int32_t kWidth = 2;
    static void Normalise(const double* filt, const double* meanSquare, float* out) {
        const __m128d q = _mm_div_pd(_mm_loadu_pd(filt), _mm_sqrt_pd(_mm_loadu_pd(meanSquare)));
        _mm_storel_pi(reinterpret_cast<__m64*>(out), _mm_cvtpd_ps(q));
    }
};
using BaselineNormaliser = Sse2Normaliser;
#elif defined(QUORVIL_FAST_PATH_NEON)
struct NeonNormaliser {
    static constexpr std::int32_t kWidth = 2;
    static void Normalise(const double* filt, const double* meanSquare, float* out) {
        const float64x2_t q = vdivq_f64(vld1q_f64(filt), vsqrtq_f64(vld1q_f64(meanSquare)));
        vst1_f32(out, vcvt_f32_f64(q));
    }
};
using BaselineNormaliser = NeonNormaliser;
#else
struct ScalarNormaliser {
    static constexpr std::int32_t kWidth = 1;
    static void Normalise(const double* filt, const double* meanSquare, float* out) {
        out[0] = Normalised(filt[0], meanSquare[0]);
    }
};
using BaselineNormaliser = ScalarNormaliser;
#endif

#if QUORVIL_FAST_PATH_AVX
struct AvxNormaliser {
    static constexpr std::int32_t kWidth = 4;
    __attribute__((target("avx"))) static void Normalise(const double* filt,
                                                         const double* meanSquare, float* out) {
        const __m256d q =
            _mm256_div_pd(_mm256_loadu_pd(filt), _mm256_sqrt_pd(_mm256_loadu_pd(meanSquare)));
        _mm_storeu_ps(out, _mm256_cvtpd_ps(q));
    }
};
#endif

static_assert(kBlock % 4 == 0, "a block must hold whole groups of every normaliser");
static_assert(kBlock >= 8, "a block must cover the latency of a square root and a division");

// The stage outputs that the stage behind still has to read. Block b of the pipeline is in
// slot b % 2 of highPass and meanSquare and in slot b % 4 of filt: the smoothed values are read
// by two stages, the mean square (one block behind) and the normalisation (two blocks behind).
struct alignas(kBufferAlignment) PipelineBuffers {
    double d[kBlock];
    double highPass[2][kBlock];
    double filt[4][kBlock];
    double meanSquare[2][kBlock];
};

// Runs elements first to count-1 of the series through the staged pipeline, starting from the
// state that Step left after element first-1. Requires first >= 4 and a state whose meanSquare
// is not 0.0 (see Run).
template <class Normaliser>
// NOLINTNEXTLINE(readability-function-cognitive-complexity): one loop runs all four stages
void RunPipeline(const float* series, std::int32_t first, std::int32_t count, float* result,
                 const TwoPoleCoefficients& highPassCoefficients,
                 const TwoPoleCoefficients& smoothingCoefficients, const FilterState& state) {
    // Local copies: the compiler cannot tell that the stores below leave the caller's
    // coefficients alone, and would read them again for every element.
    const TwoPoleCoefficients highPass = highPassCoefficients;
    const TwoPoleCoefficients smoothing = smoothingCoefficients;

    HighPassStage highPassStage{state.hp1, state.hp2};
    SmoothStage smoothStage{state.hp1, state.filt1, state.filt2};
    MeanSquareStage meanSquareStage{state.meanSquare};

    const float* x = series + first;  // x[e] is series[first + e]
    float* out = result + first;
    // Element positions are 64-bit: the last round's b * kBlock lies beyond count, which may be
    // close to the int32 maximum.
    const std::int64_t elements = count - first;
    const std::int64_t blocks = (elements + kBlock - 1) / kBlock;
    // Elements in block b; 0 for the blocks before the first and after the last.
    const auto blockLength = [&](std::int64_t b) -> std::int32_t {
        if (b < 0 || b >= blocks) {
            return 0;
        }
        const std::int64_t left = elements - b * kBlock;
        return left < kBlock ? static_cast<std::int32_t>(left) : kBlock;
    };

    // NOLINTNEXTLINE(cppcoreguidelines-pro-type-member-init): scratch, written before it is read
    PipelineBuffers buffers;
    // Block b enters the high-pass stage while blocks b-1, b-2 and b-3 are in the stages behind
    // it; three more rounds after the last block empty the pipeline.
    for (std::int64_t b = 0; b < blocks + 3; ++b) {
        const std::int32_t highPassLength = blockLength(b);
        const std::int32_t smoothLength = blockLength(b - 1);
        const std::int32_t meanSquareLength = blockLength(b - 2);
        const std::int32_t normaliseLength = blockLength(b - 3);

        // Buffer slots by block number; slot = block modulo the ring size (b + 4 keeps it positive).
        const std::int64_t slot = b + 4;
        double* const highPassOut = buffers.highPass[slot & 1];
        const double* const highPassIn = buffers.highPass[(slot - 1) & 1];
        double* const filtOut = buffers.filt[(slot - 1) & 3];
        const double* const filtIn = buffers.filt[(slot - 2) & 3];
        double* const meanSquareOut = buffers.meanSquare[(slot - 2) & 1];
        const double* const meanSquareIn = buffers.meanSquare[(slot - 3) & 1];
        const double* const normaliseFilt = buffers.filt[(slot - 3) & 3];
        // First element of the block entering the high-pass stage and of the block leaving the
        // pipeline; only used while those blocks exist.
        const std::int64_t enter = b * kBlock;
        const std::int64_t leave = (b - 3) * kBlock;

        for (std::int32_t j = 0; j < highPassLength; ++j) {
            buffers.d[j] = SecondDifference(x[enter + j - 2], x[enter + j - 1], x[enter + j]);
        }

        if (highPassLength == kBlock && normaliseLength == kBlock) {
            // All four stages on full blocks: the loop that the time goes into.
            for (std::int32_t j = 0; j < kBlock; j += Normaliser::kWidth) {
                for (std::int32_t k = j; k < j + Normaliser::kWidth; ++k) {
                    highPassOut[k] = highPassStage.Advance(highPass, buffers.d[k]);
                    filtOut[k] = smoothStage.Advance(smoothing, highPassIn[k]);
                    meanSquareOut[k] = meanSquareStage.Advance(filtIn[k]);
                }
                Normaliser::Normalise(normaliseFilt + j, meanSquareIn + j, out + leave + j);
            }
        } else {
            // Filling or emptying the pipeline, or a last block shorter than the others.
            for (std::int32_t k = 0; k < kBlock; ++k) {
                if (k < highPassLength) {
                    highPassOut[k] = highPassStage.Advance(highPass, buffers.d[k]);
                }
                if (k < smoothLength) {
                    filtOut[k] = smoothStage.Advance(smoothing, highPassIn[k]);
                }
                if (k < meanSquareLength) {
                    meanSquareOut[k] = meanSquareStage.Advance(filtIn[k]);
                }
                if (k < normaliseLength) {
                    out[leave + k] = Normalised(normaliseFilt[k], meanSquareIn[k]);
                }
            }
        }
    }
}

template <class Normaliser>
void Run(const float* series, std::int32_t count, float* result,
         const TwoPoleCoefficients& highPass, const TwoPoleCoefficients& smoothing) {
    // The leading run in which the mean square is still exactly 0.0 is Step's hold branch. It
    // goes through Step itself, up to and including the step that makes the mean square
    // non-zero, wherever that falls (and to the end if it never does).
    FilterState state;
    std::int32_t i = 3;
    while (i < count && state.meanSquare == 0.0) {
        result[i] = static_cast<float>(
            Step(state, highPass, smoothing, series[i - 2], series[i - 1], series[i]));
        ++i;
    }
    // From here on Step never takes the hold branch again: a positive mean square times 0.9758
    // rounds to at least the smallest subnormal, the added square is never negative, and NaN
    // and infinity stay. So the pipeline divides for every element, as Step does. A remainder
    // shorter than a block is not worth filling the pipeline for.
    if (count - i < kBlock) {
        for (; i < count; ++i) {
            result[i] = static_cast<float>(
                Step(state, highPass, smoothing, series[i - 2], series[i - 1], series[i]));
        }
        return;
    }
    RunPipeline<Normaliser>(series, i, count, result, highPass, smoothing, state);
}

}  // namespace

bool ArraysOverlap(const float* series, const float* result, std::int32_t count) {
    if (count <= 0) {
        return false;
    }
    // 64 bits, so that an array that ends at the top of a 32-bit address space cannot wrap.
    const std::uint64_t bytes = static_cast<std::uint64_t>(count) * sizeof(float);
    const std::uint64_t s = reinterpret_cast<std::uintptr_t>(series);
    const std::uint64_t r = reinterpret_cast<std::uintptr_t>(result);
    return s < r + bytes && r < s + bytes;
}

void RunFastBaseline(const float* series, std::int32_t count, float* result,
                     const TwoPoleCoefficients& highPass, const TwoPoleCoefficients& smoothing) {
    Run<BaselineNormaliser>(series, count, result, highPass, smoothing);
}

#if QUORVIL_FAST_PATH_AVX
// flatten inlines the whole pipeline here, so that it is compiled with AVX in this one function
// and nowhere else: no copy of the shared inline functions built for AVX can reach the baseline.
__attribute__((target("avx"), flatten)) void RunFastAvx(const float* series, std::int32_t count,
                                                        float* result,
                                                        const TwoPoleCoefficients& highPass,
                                                        const TwoPoleCoefficients& smoothing) {
    Run<AvxNormaliser>(series, count, result, highPass, smoothing);
}
#endif

bool HaveAvx() {
#if QUORVIL_FAST_PATH_AVX
    // Checks the processor and that the operating system saves the 256-bit registers.
    __builtin_cpu_init();
    return static_cast<bool>(__builtin_cpu_supports("avx"));  // int with GCC, bool with clang
#else
    return false;
#endif
}

void RunFast(const float* series, std::int32_t count, float* result,
             const TwoPoleCoefficients& highPass, const TwoPoleCoefficients& smoothing) {
#if QUORVIL_FAST_PATH_AVX
    if (HaveAvx()) {
        RunFastAvx(series, count, result, highPass, smoothing);
        return;
    }
#endif
    RunFastBaseline(series, count, result, highPass, smoothing);
}

}  // namespace quorvil
