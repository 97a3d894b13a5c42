// libFuzzer target for the stream exports: every input is a session on one stream, a sequence of
// appends under any policy, peeks, saves and loads (of the stream's own saved bytes, of those
// bytes with one byte changed or cut, and of raw input bytes), checked against the contract:
//
//   1. Every output is Quorvil()'s over the values the stream has taken so far (all of an
//      update's values under PROPAGATE and an accepted REJECT, the present ones under SKIP,
//      none of a refused update), computed once at the end over that history: a quiet NaN for
//      history indices 0 to 2 and for a missing value under SKIP, Quorvil()'s float from index 3
//      on (any NaN matching any NaN).
//   2. A peek gives what Quorvil() writes over the history with the value appended, and
//      changes no byte of the stream; a refused call (an unknown policy, REJECT of a missing
//      value, a changed or cut saved form) writes nothing.
//   3. A save and load round trip gives the stream's bytes back; raw bytes of the input are
//      refused unless they are a valid stream.
// Values and outputs live in allocations of their exact size, so AddressSanitizer reports any
// read or write beyond them.
//
// Input format (missing bytes read as 0):
//   byte 0, 1  smoothing and high-pass period: entries of kPeriods
//   then       operations, one byte each, op % 8:
//     0-3  append: the next byte is the count (% 40), then one byte per value (below 0xe0 a
//          random-walk step of (value - 0x70) / 16, from 0xe0 an entry of kSpecialValues);
//          the policy is op / 8 % 4 (3 stands for an unknown policy, which must be refused)
//     4    peek: policy op / 8 % 4, the next byte a value as above
//     5    save and load back
//     6    load the saved bytes with byte (next byte % 161) changed by the byte after it (or,
//          at 160, cut one byte short): refused, the stream untouched
//     7    load the next 160 input bytes as they are
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "bits.h"
#include "quorvil.h"
#include "quorvil_ext.h"

namespace {

constexpr std::int32_t kPeriods[16] = {10, 40, 3, 7, 2, 1, 20, 48, 0, -1, -40, INT32_MAX,
                                       INT32_MIN, 600000000, 1000000, 366};

constexpr std::uint32_t kSpecialValues[32] = {
    0x7fc00000u, 0xffc00000u, 0x7f800001u, 0x7f800000u, 0xff800000u, 0x7f7fffffu, 0xff7fffffu,
    0x7f000000u, 0xff000000u, 0x00000001u, 0x80000001u, 0x007fffffu, 0x00800000u, 0x00000000u,
    0x80000000u, 0x3f800000u, 0xbf800000u, 0x7149f2cau, 0xf149f2cau, 0x0da24260u, 0x42c80000u,
    0x7fa5a5a5u, 0xffffffffu, 0x7f800002u, 0x00000000u, 0x3f800000u, 0x40000000u, 0x40400000u,
    0x40800000u, 0x40a00000u, 0x4b800000u, 0x4b800001u};

constexpr std::uint32_t kSentinel = 0xdeadbeefu;

using quorvil_test::Bits;
float FromBits(std::uint32_t bits) { return quorvil_test::FloatFromBits(bits); }

bool Missing(float x) { return (Bits(x) & 0x7f800000u) == 0x7f800000u; }
bool QuietNan(float x) { return (Bits(x) & 0x7fc00000u) == 0x7fc00000u; }
bool Same(float a, float b) { return Bits(a) == Bits(b) || (std::isnan(a) && std::isnan(b)); }

[[noreturn]] void Fail(const char* what, long a, long b) {
    std::fprintf(stderr, "stream fuzz: %s (%ld, %ld)\n", what, a, b);
    std::abort();
}

struct Reader {
    const std::uint8_t* data;
    std::size_t size;
    std::size_t pos = 0;
    std::uint8_t Byte() { return pos < size ? data[pos++] : 0; }
    bool Done() const { return pos >= size; }
};

struct Walk {
    float price = 100.0f;
    float Next(std::uint8_t tag) {
        if (tag >= 0xe0) return FromBits(kSpecialValues[tag - 0xe0]);
        price += static_cast<float>(tag - 0x70) / 16.0f;
        return price;
    }
};

// An output to check at the end: the history index its value took (-1: none, a quiet NaN), or
// for a peek the history length it was made at and the value tried.
struct Expected {
    float output;
    std::int64_t index;
    bool peek;
    std::size_t historyLength;
    float value;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    Reader in{data, size};
    const std::int32_t smooth = kPeriods[in.Byte() % 16];
    const std::int32_t highPass = kPeriods[in.Byte() % 16];
    QuorvilStream stream;
    if (QuorvilStreamInit(&stream, smooth, highPass) != QUORVIL_OK) Fail("init", smooth, highPass);
    std::vector<float> history;  // the values the stream has taken
    std::vector<Expected> expected;
    Walk walk;

    while (!in.Done()) {
        const std::uint8_t op = in.Byte();
        const std::int32_t policy = op / 8 % 4;  // 3: unknown
        switch (op % 8) {
            case 4: {
                const float value = walk.Next(in.Byte());
                const QuorvilStream before = stream;
                float output = FromBits(kSentinel);
                const int status = QuorvilStreamPeek(&stream, value, policy, &output);
                if (std::memcmp(&before, &stream, sizeof stream) != 0) Fail("peek wrote", 0, 0);
                const int wanted = policy == 3 ? QUORVIL_ERROR_INVALID_ARGUMENT
                                   : policy == QUORVIL_MISSING_REJECT && Missing(value)
                                       ? QUORVIL_ERROR_MISSING_VALUE
                                       : QUORVIL_OK;
                if (status != wanted) Fail("peek status", status, wanted);
                if (status != QUORVIL_OK) {
                    if (Bits(output) != kSentinel) Fail("refused peek wrote", status, 0);
                } else if (policy == QUORVIL_MISSING_SKIP && Missing(value)) {
                    if (!QuietNan(output)) Fail("skipped peek", 0, 0);
                } else {
                    expected.push_back({output, -1, true, history.size(), value});
                }
                break;
            }
            case 5: {
                std::uint8_t saved[QUORVIL_STREAM_SAVED_BYTES];
                QuorvilStream loaded;
                if (QuorvilStreamSave(&stream, saved) != QUORVIL_OK ||
                    QuorvilStreamLoad(&loaded, saved, sizeof saved) != QUORVIL_OK ||
                    std::memcmp(&loaded, &stream, sizeof stream) != 0) {
                    Fail("save and load", 0, 0);
                }
                stream = loaded;
                break;
            }
            case 6: {
                std::uint8_t saved[QUORVIL_STREAM_SAVED_BYTES];
                if (QuorvilStreamSave(&stream, saved) != QUORVIL_OK) Fail("save", 0, 0);
                const std::size_t at = in.Byte() % (QUORVIL_STREAM_SAVED_BYTES + 1);
                const std::uint8_t change = static_cast<std::uint8_t>(in.Byte() | 1u);
                std::int64_t length = QUORVIL_STREAM_SAVED_BYTES;
                if (at < QUORVIL_STREAM_SAVED_BYTES) {
                    saved[at] ^= change;
                } else {
                    length -= 1;
                }
                const QuorvilStream before = stream;
                // An exact-size copy, so that a read past the length is reported.
                std::vector<std::uint8_t> bytes(saved, saved + length);
                if (QuorvilStreamLoad(&stream, bytes.data(), length) != QUORVIL_ERROR_NOT_A_STREAM ||
                    std::memcmp(&before, &stream, sizeof stream) != 0) {
                    Fail("a changed saved form was loaded", static_cast<long>(at), change);
                }
                break;
            }
            case 7: {
                std::vector<std::uint8_t> raw(QUORVIL_STREAM_SAVED_BYTES);
                for (std::uint8_t& b : raw) b = in.Byte();
                QuorvilStream target;
                std::memset(&target, 0x5a, sizeof target);
                const QuorvilStream before = target;
                const int status = QuorvilStreamLoad(&target, raw.data(),
                                                     static_cast<std::int64_t>(raw.size()));
                if (status != QUORVIL_OK && (status != QUORVIL_ERROR_NOT_A_STREAM ||
                                             std::memcmp(&before, &target, sizeof target) != 0)) {
                    Fail("raw bytes: refused badly", status, 0);
                }
                break;
            }
            default: {
                const std::int32_t count = in.Byte() % 40;
                std::vector<float> values(static_cast<std::size_t>(count));
                bool anyMissing = false;
                for (float& v : values) {
                    v = walk.Next(in.Byte());
                    anyMissing = anyMissing || Missing(v);
                }
                std::vector<float> result(values.size(), FromBits(kSentinel));
                const QuorvilStream before = stream;
                const int status =
                    QuorvilStreamAppend(&stream, values.data(), count, result.data(), policy);
                const int wanted = policy == 3 ? QUORVIL_ERROR_INVALID_ARGUMENT
                                   : policy == QUORVIL_MISSING_REJECT && anyMissing
                                       ? QUORVIL_ERROR_MISSING_VALUE
                                       : QUORVIL_OK;
                if (status != wanted) Fail("append status", status, wanted);
                if (status != QUORVIL_OK) {
                    if (std::memcmp(&before, &stream, sizeof stream) != 0) Fail("refused append wrote the stream", status, 0);
                    for (const float r : result) {
                        if (Bits(r) != kSentinel) Fail("refused append wrote", status, 0);
                    }
                    break;
                }
                for (std::size_t k = 0; k < values.size(); ++k) {
                    if (policy == QUORVIL_MISSING_SKIP && Missing(values[k])) {
                        if (!QuietNan(result[k])) Fail("skipped value", static_cast<long>(k), 0);
                        continue;
                    }
                    expected.push_back({result[k], static_cast<std::int64_t>(history.size()),
                                        false, 0, 0.0f});
                    history.push_back(values[k]);
                }
                if (stream.count != static_cast<std::int64_t>(history.size())) {
                    Fail("count", static_cast<long>(stream.count), static_cast<long>(history.size()));
                }
                break;
            }
        }
    }

    // The reference: Quorvil over the history, once; for each peek over its history and value.
    std::vector<float> reference(history.size(), FromBits(kSentinel));
    Quorvil(history.data(), smooth, highPass, static_cast<std::int32_t>(history.size()),
            reference.data());
    for (const Expected& e : expected) {
        if (e.peek) {
            std::vector<float> tried(history.begin(),
                                     history.begin() + static_cast<std::ptrdiff_t>(e.historyLength));
            tried.push_back(e.value);
            std::vector<float> out(tried.size(), FromBits(kSentinel));
            Quorvil(tried.data(), smooth, highPass, static_cast<std::int32_t>(tried.size()),
                    out.data());
            const bool ok = e.historyLength < 3 ? QuietNan(e.output) : Same(out.back(), e.output);
            if (!ok) Fail("peek output", static_cast<long>(e.historyLength), 0);
        } else {
            const bool ok = e.index < 3 ? QuietNan(e.output)
                                        : Same(reference[static_cast<std::size_t>(e.index)],
                                               e.output);
            if (!ok) Fail("append output", static_cast<long>(e.index), 0);
        }
    }
    return 0;
}
