// libFuzzer target for QuorvilBatch: every input becomes one call, with its arguments valid or
// broken in one of the ways the header names, checked against the contract:
//
//   1. A call that returns an error code has written nothing: the series, both period arrays
//      and the whole output buffer (rows, gaps, guards) keep every bit.
//   2. A call that returns QUORVIL_OK has written each row exactly as quorvil::RunPlain, the
//      step-by-step definition, writes it from the same series and periods (any NaN matching any
//      NaN), and nothing else: elements 0 to 2 of every row, the gaps and the guards keep their
//      prefill, the series keep every bit.
//   3. The code is the one the broken argument calls for (a NULL pointer, a negative count, a
//      short stride, an overlap), and QUORVIL_OK for valid arguments.
// Each series and the output live in allocations of their exact size, so AddressSanitizer
// reports any read or write beyond them.
//
// Input format (missing bytes read as 0):
//   byte 0   seriesCount, value % 9
//   byte 1   pairCount, value % 9
//   byte 2   count: below 0xf0 the value itself; 0xf0-0xff -8..7 (nothing to compute)
//   byte 3   gap between series, value % 8; byte 4 gap between rows, value % 8
//   byte 5   what is broken, value % 16: 0-5 nothing; 6 series NULL; 7 smoothPeriods NULL;
//            8 highPassPeriods NULL; 9 result NULL; 10 seriesCount negative; 11 pairCount
//            negative; 12 seriesStride short by 1 + byte 6 % count; 13 resultStride short
//            likewise; 14 the rows start inside the series (at element byte 6 % span); 15 the
//            rows end on the first smoothing period
//   byte 6   the parameter of what is broken
//   then     pairCount smoothing and high-pass periods, one byte each: an entry of kPeriods
//   then     the series values, one byte each, series after series: below 0xe0 a random walk
//            step of (value - 0x70) / 16; from 0xe0 an entry of kSpecialValues
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <vector>

#include "bits.h"
#include "filter.h"
#include "fuzz_reader.h"
#include "quorvil_ext.h"

namespace {

constexpr std::int32_t kPeriods[32] = {
    10, 40, 3, 7, 2, 1, 20, 48, 5, 100, 14, 30, 4, 9, 60, 12,  // ordinary
    0, -1, -5, -40, INT32_MAX, INT32_MIN, INT32_MIN + 1, 600000000,
    -600000000, 1 << 30, 1000000, 366, 6, 8, 16, 11};

constexpr std::uint32_t kSpecialValues[32] = {
    0x7fc00000u, 0xffc00000u, 0x7f800001u, 0x7f800000u, 0xff800000u, 0x7f7fffffu, 0xff7fffffu,
    0x7f000000u, 0xff000000u, 0x00000001u, 0x80000001u, 0x007fffffu, 0x00800000u, 0x00000000u,
    0x80000000u, 0x3f800000u, 0xbf800000u, 0x7149f2cau, 0xf149f2cau, 0x0da24260u, 0x42c80000u,
    0x00000000u, 0x00000000u, 0x00000000u, 0x00000000u, 0x3f800000u, 0x40000000u, 0x40400000u,
    0x40800000u, 0x40a00000u, 0x4b800000u, 0x4b800001u};

constexpr std::uint32_t kSentinel = 0xdeadbeefu;
constexpr std::size_t kGuard = 8;

using quorvil_test::Bits;
float FromBits(std::uint32_t bits) { return quorvil_test::FloatFromBits(bits); }

bool Same(float a, float b) { return Bits(a) == Bits(b) || (std::isnan(a) && std::isnan(b)); }

// Every bit of a and b.
bool Unchanged(const std::vector<float>& a, const std::vector<float>& b) {
    return a.size() == b.size() &&
           (a.empty() || std::memcmp(a.data(), b.data(), a.size() * sizeof(float)) == 0);
}

[[noreturn]] void Fail(const char* what, long a, long b) {
    std::fprintf(stderr, "QuorvilBatch fuzz: %s (%ld, %ld)\n", what, a, b);
    std::abort();
}

using quorvil_fuzz::Reader;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    Reader in{data, size};
    std::int32_t seriesCount = in.Byte() % 9;
    std::int32_t pairCount = in.Byte() % 9;
    const std::uint8_t countByte = in.Byte();
    const std::int32_t count = countByte < 0xf0 ? countByte : countByte - 0xf8;
    const std::int32_t seriesGap = in.Byte() % 8;
    const std::int32_t resultGap = in.Byte() % 8;
    const int broken = in.Byte() % 16;
    const std::uint8_t parameter = in.Byte();

    const std::int32_t length = count > 0 ? count : 0;
    const std::int64_t seriesStride = length + seriesGap;
    std::int64_t resultStride = length + resultGap;
    const std::int64_t rows = static_cast<std::int64_t>(seriesCount) * pairCount;

    std::vector<std::int32_t> smooth(static_cast<std::size_t>(pairCount));
    std::vector<std::int32_t> highPass(static_cast<std::size_t>(pairCount));
    for (std::int32_t j = 0; j < pairCount; ++j) {
        smooth[j] = kPeriods[in.Byte() % 32];
        highPass[j] = kPeriods[in.Byte() % 32];
    }
    // The series' span, exactly; the output's rows inside guards.
    const std::size_t seriesSize =
        seriesCount > 0 ? static_cast<std::size_t>((seriesCount - 1) * seriesStride + length) : 0;
    std::vector<float> series(seriesSize);
    float walk = 100.0f;
    for (float& x : series) {
        const std::uint8_t tag = in.Byte();
        if (tag < 0xe0) {
            walk += static_cast<float>(tag - 0x70) / 16.0f;
            x = walk;
        } else {
            x = FromBits(kSpecialValues[tag - 0xe0]);
        }
    }
    const std::size_t resultSize = static_cast<std::size_t>(rows * resultStride) + 2 * kGuard;
    std::vector<float> result(resultSize, FromBits(kSentinel));

    // The call's arguments, then the one broken.
    const float* seriesArgument = series.empty() ? nullptr : series.data();
    std::int64_t seriesStrideArgument = seriesStride;
    const std::int32_t* smoothArgument = smooth.empty() ? nullptr : smooth.data();
    const std::int32_t* highPassArgument = highPass.empty() ? nullptr : highPass.data();
    float* resultArgument = result.data() + kGuard;
    int expected = QUORVIL_OK;
    const bool work = seriesCount > 0 && pairCount > 0 && count > 3;
    // A buffer that the rows may be put over: the series followed by the smoothing periods.
    std::vector<float> shared;
    switch (broken) {
        case 6: seriesArgument = nullptr; expected = QUORVIL_ERROR_NULL_POINTER; break;
        case 7: smoothArgument = nullptr; expected = QUORVIL_ERROR_NULL_POINTER; break;
        case 8: highPassArgument = nullptr; expected = QUORVIL_ERROR_NULL_POINTER; break;
        case 9: resultArgument = nullptr; expected = QUORVIL_ERROR_NULL_POINTER; break;
        case 10: seriesCount = -1 - parameter; expected = QUORVIL_ERROR_NEGATIVE_COUNT; break;
        case 11: pairCount = -1 - parameter; expected = QUORVIL_ERROR_NEGATIVE_COUNT; break;
        case 12:
            if (seriesCount > 1 && length > 0) {
                seriesStrideArgument = length - 1 - parameter % length;
                expected = QUORVIL_ERROR_SHORT_STRIDE;
            }
            break;
        case 13:
            if (rows > 1 && length > 0) {
                resultStride = length - 1 - parameter % length;
                expected = QUORVIL_ERROR_SHORT_STRIDE;
            }
            break;
        case 14:
            if (!series.empty()) {
                resultArgument = series.data() + parameter % series.size();
                expected = QUORVIL_ERROR_OVERLAP;
            }
            break;
        case 15:
            if (rows > 0 && length > 0) {
                // The rows' last element is the first smoothing period, at the end of `shared`.
                const std::size_t span = static_cast<std::size_t>((rows - 1) * resultStride + length);
                shared.assign(span, FromBits(kSentinel));
                std::memcpy(&shared[span - 1], &smooth[0], sizeof(float));
                smoothArgument = reinterpret_cast<const std::int32_t*>(&shared[span - 1]);
                resultArgument = shared.data();
                expected = QUORVIL_ERROR_OVERLAP;
            }
            break;
        default: break;
    }
    if (seriesCount < 0 || pairCount < 0) {
        expected = QUORVIL_ERROR_NEGATIVE_COUNT;
    } else if (!work) {
        expected = QUORVIL_OK;  // nothing to compute: no pointer is used, nothing is checked
    }

    const std::vector<float> seriesBefore = series;
    const std::vector<float> resultBefore = result;
    const std::vector<float> sharedBefore = shared;
    const int code = QuorvilBatch(seriesArgument, seriesStrideArgument, seriesCount, count,
                                  smoothArgument, highPassArgument, pairCount, resultArgument,
                                  resultStride);
    if (code != expected) Fail("unexpected return code", code, expected);
    if (!Unchanged(series, seriesBefore)) {
        Fail("the series were changed", code, broken);
    }
    if (!Unchanged(shared, sharedBefore)) {
        Fail("the buffer over the periods was written", code, broken);
    }
    // What the output buffer must hold now: unchanged, or each row as RunPlain writes it.
    std::vector<float> want = resultBefore;
    if (code == QUORVIL_OK && work) {
        for (std::int32_t k = 0; k < seriesCount; ++k) {
            for (std::int32_t j = 0; j < pairCount; ++j) {
                const std::int64_t row = static_cast<std::int64_t>(k) * pairCount + j;
                quorvil::RunPlain(seriesBefore.data() + k * seriesStride, count,
                                  want.data() + kGuard + row * resultStride,
                                  quorvil::HighPassCoefficients(highPass[j]),
                                  quorvil::SmoothingCoefficients(smooth[j]));
            }
        }
    }
    for (std::size_t i = 0; i < result.size(); ++i) {
        if (!Same(result[i], want[i])) {
            Fail("output element differs (index in buffer, code)", static_cast<long>(i), code);
        }
    }
    return 0;
}
