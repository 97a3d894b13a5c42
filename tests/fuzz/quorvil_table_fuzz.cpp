// libFuzzer target for QuorvilTable and QuorvilSeries: every input becomes one call, over small
// tables in layouts of any strides (negative, zero, overlapping, interleaved), with any policy
// and blank, valid or broken in one of the ways the header names, checked against the contract:
//
//   1. The return code is the one the header's checks give, in their order; the harness works it
//      out on its own: the counts, the policy and blank, the pointers, the distinctness rule for
//      the output positions, the overlap of the spans, a missing bar under the reject policy.
//   2. A call that returns an error code has written nothing: the input, both period arrays and
//      the whole output buffer keep every bit.
//   3. A call that returns QUORVIL_OK has output positions that are really pairwise distinct (by
//      brute force), has written each of them exactly as quorvil::RunPlain writes the harness's
//      own compacted series (the quiet NaN 0x7FC00000 where the table has no value, any NaN
//      where RunPlain gives one), and has written nothing else.
// The input and the output live in allocations of exactly their span (the output with guards),
// so AddressSanitizer reports any access beyond them.
//
// Input format (missing bytes read as 0):
//   byte 0   seriesCount, value % 6        byte 1   pairCount, value % 4
//   byte 2   count: below 0xf0 value % 70; 0xf0-0xff -8..7
//   byte 3, 4       elementStride, seriesStride: an entry of the input strides below
//   byte 5, 6, 7    resultElementStride, resultSeriesStride, resultPairStride: output strides
//   byte 8   missing: value % 6, 0-2 the policies, 3 -> 3, 4 -> -1, 5 -> INT32_MIN (unknown)
//   byte 9   blank: below 0xf0 value % 12; 0xf0-0xf7 -1; 0xf8-0xff INT32_MAX
//   byte 10  what is broken, value % 12: 0-5 nothing; 6 series NULL; 7 smoothPeriods NULL;
//            8 highPassPeriods NULL; 9 result NULL; 10 seriesCount or pairCount negative; 11 the
//            output placed over the input (or, with byte 11 odd, over the smoothing periods)
//   byte 11  the parameter of what is broken
//   byte 12  the call, value % 4: 0-1 QuorvilTable; 2 QuorvilSeries; 3 QuorvilSeries in place
//   then     pairCount smoothing and high-pass periods, one byte each: an entry of kPeriods
//   then     the input values, one byte each, position after position of the input's span:
//            below 0xd0 a random-walk step of (value - 0x68) / 16; from 0xd0 an entry of
//            kSpecialValues (missing ones among them)
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "bits.h"
#include "filter.h"
#include "fuzz_reader.h"
#include "quorvil_ext.h"

namespace {

constexpr std::int32_t kPeriods[16] = {10, 40, 3, 7, 2, 1, 20, 48, 0, -1, -5, INT32_MAX, INT32_MIN, 600000000, 14, 30};

constexpr std::uint32_t kSpecialValues[48] = {
    0x7fc00000u, 0xffc00000u, 0x7f800001u, 0x7f800000u, 0xff800000u, 0x7fc12345u, 0xff812345u,
    0x7fffffffu, 0x7f7fffffu, 0xff7fffffu, 0x7f000000u, 0xff000000u, 0x00000001u, 0x80000001u,
    0x007fffffu, 0x00800000u, 0x00000000u, 0x80000000u, 0x3f800000u, 0xbf800000u, 0x42c80000u,
    0x00000000u, 0x00000000u, 0x00000000u, 0x00000000u, 0x3f800000u, 0x40000000u, 0x40400000u,
    0x40800000u, 0x40a00000u, 0x4b800000u, 0x4b800001u, 0x7fc00000u, 0x7f800000u, 0xff800000u,
    0x7fc00000u, 0x7fc00000u, 0x7fc00000u, 0x7fc00000u, 0x7fc00000u, 0x7fc00000u, 0x7fc00000u,
    0x7fc00000u, 0x7fc00000u, 0x7fc00000u, 0x7fc00000u, 0x7fc00000u, 0x7fc00000u};

constexpr std::uint32_t kSentinel = 0xdeadbeefu;
constexpr std::uint32_t kQuietNan = 0x7fc00000u;
constexpr std::int64_t kGuard = 8;

using quorvil_test::Bits;
float FromBits(std::uint32_t bits) { return quorvil_test::FloatFromBits(bits); }

bool IsMissing(float x) { return (Bits(x) & 0x7f800000u) == 0x7f800000u; }

[[noreturn]] void Fail(const char* what, long a, long b) {
    std::fprintf(stderr, "QuorvilTable fuzz: %s (%ld, %ld)\n", what, a, b);
    std::abort();
}

using quorvil_fuzz::Reader;

// The input's strides, for n series of l bars.
std::int64_t InputStride(std::uint8_t b, std::int64_t n, std::int64_t l) {
    const std::int64_t strides[] = {1, -1, 0, 2, -2, n, -n, l, -l, l + 1, 2 * n + 1, -(l + 3), 3, n + 1};
    return strides[b % 14];
}

// The output's strides, for n series, p pairs of l bars.
std::int64_t OutputStride(std::uint8_t b, std::int64_t n, std::int64_t p, std::int64_t l) {
    const std::int64_t strides[] = {1, -1, 0, n, -n, p, n * p, l, -l, l * n, l * p + 1, -(l * p + 2),
                                    2, n * p + 1, l * n * 2 + 1, 3};
    return strides[b % 16];
}

struct Dimension {
    std::int64_t extent;
    std::int64_t stride;
};

// The header's rule, written out again: dimensions of more than one position in order of
// |stride|, each |stride| above the reach of those before it.
bool RuleSaysDistinct(std::vector<Dimension> d) {
    d.erase(std::remove_if(d.begin(), d.end(), [](const Dimension& x) { return x.extent <= 1; }), d.end());
    std::sort(d.begin(), d.end(), [](const Dimension& a, const Dimension& b) {
        return std::llabs(a.stride) < std::llabs(b.stride);
    });
    std::int64_t reach = 0;
    for (const Dimension& x : d) {
        if (std::llabs(x.stride) <= reach) return false;
        reach += std::llabs(x.stride) * (x.extent - 1);
    }
    return true;
}

// The lowest and highest offset of a layout.
void Range(const std::vector<Dimension>& d, std::int64_t& low, std::int64_t& high) {
    low = 0;
    high = 0;
    for (const Dimension& x : d) {
        if (x.extent <= 1) continue;
        const std::int64_t reach = x.stride * (x.extent - 1);
        if (reach < 0) low += reach; else high += reach;
    }
}

// The outputs of one series (contiguous copy) with one pair, as the contract defines them: the
// table's own NaN (exact) or RunPlain's value over the compacted series (any NaN for a NaN).
void Expect(const std::vector<float>& x, std::int32_t smooth, std::int32_t highPass,
            std::int32_t missing, std::int32_t blank, std::vector<std::uint32_t>& want,
            std::vector<bool>& exact) {
    const std::size_t count = x.size();
    const bool skip = missing == QUORVIL_MISSING_SKIP;
    std::vector<float> compacted;
    for (float v : x) {
        if (!skip || !IsMissing(v)) compacted.push_back(v);
    }
    std::vector<float> out(compacted.size(), FromBits(kSentinel));
    if (compacted.size() > 3) {
        quorvil::RunPlain(compacted.data(), static_cast<std::int32_t>(compacted.size()), out.data(),
                          quorvil::HighPassCoefficients(highPass), quorvil::SmoothingCoefficients(smooth));
    }
    want.assign(count, kQuietNan);
    exact.assign(count, true);
    std::int64_t m = 0;
    for (std::size_t i = 0; i < count; ++i) {
        if (skip && IsMissing(x[i])) continue;
        if (m >= 3 && m >= blank) {
            want[i] = Bits(out[static_cast<std::size_t>(m)]);
            exact[i] = false;
        }
        ++m;
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    Reader in{data, size};
    std::int32_t seriesCount = in.Byte() % 6;
    std::int32_t pairCount = in.Byte() % 4;
    const std::uint8_t countByte = in.Byte();
    std::int32_t count = countByte < 0xf0 ? countByte % 70 : countByte - 0xf8;
    const std::uint8_t strideBytes[5] = {in.Byte(), in.Byte(), in.Byte(), in.Byte(), in.Byte()};
    const std::uint8_t missingByte = in.Byte();
    const std::int32_t missingValues[] = {0, 1, 2, 3, -1, INT32_MIN};
    const std::int32_t missing = missingValues[missingByte % 6];
    const std::uint8_t blankByte = in.Byte();
    const std::int32_t blank = blankByte < 0xf0 ? blankByte % 12 : (blankByte < 0xf8 ? -1 : INT32_MAX);
    int broken = in.Byte() % 12;
    const std::uint8_t parameter = in.Byte();
    const int call = in.Byte() % 4;
    const bool seriesCall = call >= 2;
    const bool inPlace = call == 3;
    if (seriesCall) {
        // QuorvilSeries takes one series and its periods by value: those cannot be broken.
        seriesCount = 1;
        pairCount = 1;
        if (broken == 7 || broken == 8 || broken == 10) broken = 0;
    }

    const std::int64_t n = seriesCount > 0 ? seriesCount : 1;
    const std::int64_t p = pairCount > 0 ? pairCount : 1;
    const std::int64_t l = count > 0 ? count : 1;
    std::int64_t elementStride = InputStride(strideBytes[0], n, l);
    std::int64_t seriesStride = InputStride(strideBytes[1], n, l);
    std::int64_t resultElementStride = OutputStride(strideBytes[2], n, p, l);
    std::int64_t resultSeriesStride = OutputStride(strideBytes[3], n, p, l);
    std::int64_t resultPairStride = OutputStride(strideBytes[4], n, p, l);
    if (seriesCall) {
        elementStride = 1;
        seriesStride = l;
        resultElementStride = 1;
        resultSeriesStride = l;
        resultPairStride = l;
    }

    std::vector<std::int32_t> smooth(static_cast<std::size_t>(p));
    std::vector<std::int32_t> highPass(static_cast<std::size_t>(p));
    for (std::int64_t j = 0; j < p; ++j) {
        smooth[j] = kPeriods[in.Byte() % 16];
        highPass[j] = kPeriods[in.Byte() % 16];
    }

    const std::vector<Dimension> inShape = {{l, elementStride}, {n, seriesStride}};
    const std::vector<Dimension> outShape = {{l, resultElementStride}, {n, resultSeriesStride}, {p, resultPairStride}};
    std::int64_t inLow, inHigh, outLow, outHigh;
    Range(inShape, inLow, inHigh);
    Range(outShape, outLow, outHigh);
    // The input's span exactly; the output's inside guards. In place, one buffer for both.
    std::vector<float> input(static_cast<std::size_t>(inHigh - inLow + 1));
    float walk = 100.0f;
    for (float& x : input) {
        const std::uint8_t tag = in.Byte();
        if (tag < 0xd0) {
            walk += static_cast<float>(tag - 0x68) / 16.0f;
            x = walk;
        } else {
            x = FromBits(kSpecialValues[tag - 0xd0]);
        }
    }
    std::vector<float> output(static_cast<std::size_t>(outHigh - outLow + 1 + 2 * kGuard), FromBits(kSentinel));
    const float* seriesBase = input.data() - inLow;
    float* resultBase = inPlace ? const_cast<float*>(seriesBase) : output.data() + kGuard - outLow;

    const float* seriesArgument = seriesBase;
    const std::int32_t* smoothArgument = smooth.data();
    const std::int32_t* highPassArgument = highPass.data();
    float* resultArgument = resultBase;
    bool overlap = false;
    // A buffer that the output may be put over: the input followed by the smoothing periods.
    std::vector<float> shared;
    switch (broken) {
        case 6: seriesArgument = nullptr; break;
        case 7: smoothArgument = nullptr; break;
        case 8: highPassArgument = nullptr; break;
        case 9: resultArgument = nullptr; break;
        case 10:
            if (!seriesCall) {
                if (parameter & 1) seriesCount = -1 - parameter; else pairCount = -1 - parameter;
            }
            break;
        case 11:
            if (inPlace) break;
            if (seriesCall) {
                // Starting on any element of the series but its first (the same array is allowed).
                if (input.size() > 1) {
                    resultArgument = input.data() + 1 + parameter % (input.size() - 1);
                    overlap = true;
                }
                break;
            }
            if (parameter & 1) {
                // The output's highest position on the first smoothing period.
                shared.assign(static_cast<std::size_t>(outHigh - outLow + 1), FromBits(kSentinel));
                std::memcpy(&shared.back(), &smooth[0], sizeof(float));
                smoothArgument = reinterpret_cast<const std::int32_t*>(&shared.back());
                resultArgument = shared.data() - outLow;
            } else {
                // The output's lowest position on an element of the input's span.
                resultArgument = input.data() + parameter % input.size() - outLow;
            }
            overlap = true;
            break;
        default: break;
    }

    // The code the header's checks give, in their order.
    bool anyMissing = false;
    for (std::int64_t k = 0; k < n; ++k) {
        for (std::int64_t i = 0; i < l; ++i) anyMissing |= IsMissing(seriesBase[i * elementStride + k * seriesStride]);
    }
    int expected = QUORVIL_OK;
    const bool nothing = seriesCount == 0 || pairCount == 0 || count <= 0;
    if (seriesCount < 0 || pairCount < 0) {
        expected = QUORVIL_ERROR_NEGATIVE_COUNT;
    } else if (missing < 0 || missing > 2 || (!seriesCall && blank < 0)) {
        expected = QUORVIL_ERROR_INVALID_ARGUMENT;
    } else if (nothing) {
        expected = QUORVIL_OK;
    } else if (seriesArgument == nullptr || resultArgument == nullptr ||
               (!seriesCall && (smoothArgument == nullptr || highPassArgument == nullptr))) {
        expected = QUORVIL_ERROR_NULL_POINTER;
    } else if (!seriesCall && !RuleSaysDistinct(outShape)) {
        expected = QUORVIL_ERROR_SHORT_STRIDE;
    } else if (overlap) {
        expected = QUORVIL_ERROR_OVERLAP;
    } else if (missing == QUORVIL_MISSING_REJECT && anyMissing) {
        expected = QUORVIL_ERROR_MISSING_VALUE;
    }

    const std::vector<float> inputBefore = input;
    const std::vector<float> outputBefore = output;
    const std::vector<float> sharedBefore = shared;
    int code;
    if (seriesCall) {
        code = QuorvilSeries(seriesArgument, smooth[0], highPass[0], count, resultArgument, missing);
    } else {
        code = QuorvilTable(seriesArgument, elementStride, seriesStride, seriesCount, count,
                            smoothArgument, highPassArgument, pairCount, resultArgument,
                            resultElementStride, resultSeriesStride, resultPairStride, missing, blank);
    }
    if (code != expected) Fail("unexpected return code", code, expected);
    if (!sharedBefore.empty() && std::memcmp(shared.data(), sharedBefore.data(), shared.size() * sizeof(float)) != 0) {
        Fail("the buffer over the periods was written", code, broken);
    }
    const bool wrote = code == QUORVIL_OK && !nothing;
    if (!wrote || !inPlace) {
        if (std::memcmp(input.data(), inputBefore.data(), input.size() * sizeof(float)) != 0) {
            Fail("the input was changed", code, broken);
        }
    }
    if (!wrote) {
        if (std::memcmp(output.data(), outputBefore.data(), output.size() * sizeof(float)) != 0) {
            Fail("the output was written though nothing was to be", code, broken);
        }
        return 0;
    }

    // Valid and computed: every output position distinct, as expected, and nothing else written.
    std::vector<std::int64_t> positions;
    std::vector<float>& buffer = inPlace ? input : output;
    std::vector<bool> isOutput(buffer.size(), false);
    const float* bufferBase = buffer.data();
    std::vector<std::uint32_t> want;
    std::vector<bool> exact;
    for (std::int64_t k = 0; k < n; ++k) {
        std::vector<float> x(static_cast<std::size_t>(l));
        const float* before = inputBefore.data() - inLow;
        for (std::int64_t i = 0; i < l; ++i) x[static_cast<std::size_t>(i)] = before[i * elementStride + k * seriesStride];
        for (std::int64_t j = 0; j < p; ++j) {
            Expect(x, smooth[j], highPass[j], missing, seriesCall ? 0 : blank, want, exact);
            for (std::int64_t i = 0; i < l; ++i) {
                const std::int64_t position = i * resultElementStride + k * resultSeriesStride + j * resultPairStride;
                positions.push_back(position);
                const float got = resultBase[position];
                const auto at = static_cast<std::size_t>(&resultBase[position] - bufferBase);
                isOutput[at] = true;
                const bool ok = exact[i] ? Bits(got) == want[i]
                                         : (Bits(got) == want[i] || (std::isnan(got) && std::isnan(FromBits(want[i]))));
                if (!ok) Fail("output differs (bar, series)", static_cast<long>(i), static_cast<long>(k));
            }
        }
    }
    std::sort(positions.begin(), positions.end());
    if (std::adjacent_find(positions.begin(), positions.end()) != positions.end()) {
        Fail("QUORVIL_OK for output positions that are not distinct", code, 0);
    }
    for (std::size_t e = 0; e < buffer.size(); ++e) {
        const bool guard = inPlace ? false : !isOutput[e];
        if (guard && Bits(buffer[e]) != kSentinel) Fail("written outside the output positions", static_cast<long>(e), code);
    }
    return 0;
}
