// libFuzzer target: every input becomes one call of the export, checked three ways.
//
//   1. Nothing outside result[3..count-1] changes: canaries fence the buffers on both sides (and
//      are poisoned for AddressSanitizer, so even a read of them is reported), the warm-up
//      elements keep their prefill and, with separate arrays, the input keeps every bit.
//   2. Every written element is NaN or at most 6.4282436f (1/sqrt(0.0242) as a float) in
//      magnitude.
//   3. The buffers after the call equal, bit for bit (any NaN matching any NaN), the buffers
//      after quorvil::RunPlain, the step-by-step path, run on a copy with the same layout.
//   4. With QUORVIL_FUZZ_FP_ENVIRONMENT, the call is made in a hostile floating-point state
//      chosen by the input (rounding mode, flush-to-zero, denormals-are-zero, unmasked
//      exceptions, raised status flags, x87 single precision) and must give the same bits as
//      the plain path in the default state, and leave that hostile state and errno as it found
//      them.
//
// Input format (tests/fuzz/make_corpus.py writes the seeds in it; missing bytes read as 0):
//   byte 0   layout: 0 separate arrays, 1 the same array, 2 result = series + k,
//            3 series = result + k (value % 4)
//   byte 1   k for the overlapping layouts: 1 + value % (n - 1), n the number of values
//   byte 2   floating-point state for the call (ignored without QUORVIL_FUZZ_FP_ENVIRONMENT):
//            bits 0-1 rounding mode (nearest, up, down, toward zero), bit 2 flush-to-zero,
//            bit 3 denormals-are-zero, bit 4 every exception unmasked, bit 5 (without bit 4)
//            every status flag raised, bit 6 x87 single precision
//   byte 3   count: below 0xf0 count follows from n and the layout; 0xf0-0xf7 count -4..3 over
//            real buffers; 0xf8-0xfe count -4..2 with both pointers NULL; 0xff INT32_MIN, NULL
//   period   smoothPeriod, then highPassPeriod, each one tag byte: below 0xc0 the period
//            tag + 1; 0xc0-0xdf the period -(tag - 0xc0), 0 to -31; 0xe0-0xef an entry of
//            kSpecialPeriods; 0xf0-0xff a raw little-endian int32 in the next four bytes
//   value    the prefill of a separate result array, then the series values to the end of the
//            input (at most kMaxValues), each one tag byte: below 0x60 a random walk step of
//            (tag - 48) / 8 from the previous value (starting at 100); 0x60-0x9f the whole number
//            tag - 0x80; 0xa0-0xdf a raw little-endian bit pattern in the next four bytes;
//            0xe0-0xff an entry of kSpecialValues (NaNs, infinities, subnormals, huge values)
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "bits.h"
#include "filter.h"
#include "quorvil.h"

#if defined(__has_feature)
#  if __has_feature(address_sanitizer)
#    define QUORVIL_FUZZ_ASAN 1
#  endif
#endif
#if defined(__SANITIZE_ADDRESS__)
#  define QUORVIL_FUZZ_ASAN 1
#endif
#ifdef QUORVIL_FUZZ_ASAN
#  include <sanitizer/asan_interface.h>
#endif
#if QUORVIL_FUZZ_FP_ENVIRONMENT
#  include <cerrno>
#  include <cfenv>
#  if defined(__x86_64__) || defined(__i386__)
#    include <xmmintrin.h>
#    define QUORVIL_FUZZ_X86 1
#  endif
#endif

namespace {

#if QUORVIL_FUZZ_FP_ENVIRONMENT
// What the export must leave as it found it: the control state, the status flags and errno.
struct FpState {
    int rounding = 0;
    int flags = 0;
    int traps = 0;
    int error = 0;
    unsigned mxcsr = 0;
    unsigned short x87Control = 0;
    unsigned short x87Flags = 0;

    static FpState Now() {
        FpState s;
        s.error = errno;
        s.rounding = std::fegetround();
        s.flags = std::fetestexcept(FE_ALL_EXCEPT);
        s.traps = fegetexcept();
#  ifdef QUORVIL_FUZZ_X86
        s.mxcsr = _mm_getcsr();
        unsigned short status = 0;
        __asm__ volatile("fnstcw %0" : "=m"(s.x87Control));
        __asm__ volatile("fnstsw %0" : "=m"(status));
        s.x87Flags = static_cast<unsigned short>(status & 0x3f);
#  endif
        return s;
    }
    bool operator==(const FpState& o) const {
        return rounding == o.rounding && flags == o.flags && traps == o.traps && error == o.error &&
               mxcsr == o.mxcsr && x87Control == o.x87Control && x87Flags == o.x87Flags;
    }
    void Print(const char* label) const {
        std::fprintf(stderr,
                     "  %s: rounding %d flags 0x%x traps 0x%x errno %d mxcsr 0x%x x87 control 0x%x "
                     "flags 0x%x\n",
                     label, rounding, flags, traps, error, mxcsr, x87Control, x87Flags);
    }
};

void SetDefault() {
    std::fesetenv(FE_DFL_ENV);
    errno = 0;
}

// Nothing between this and the call computes in floating point (the harness is built with
// -ffp-model=strict, so the compiler does not move its arithmetic across it either).
void SetHostile(std::uint8_t e) {
    static const int kModes[4] = {FE_TONEAREST, FE_UPWARD, FE_DOWNWARD, FE_TOWARDZERO};
    std::fesetround(kModes[e & 3]);
    if ((e & 0x30) == 0x20) std::feraiseexcept(FE_ALL_EXCEPT);
#  ifdef QUORVIL_FUZZ_X86
    unsigned csr = _mm_getcsr();
    if (e & 0x04) csr |= 0x8000u;   // flush-to-zero
    if (e & 0x08) csr |= 0x0040u;   // denormals-are-zero
    if (e & 0x10) csr &= ~0x1f80u;  // unmask all six, the denormal exception included
    _mm_setcsr(csr);
    unsigned short control = 0;
    __asm__ volatile("fnstcw %0" : "=m"(control));
    if (e & 0x10) {
        // A flag left pending by earlier x87 code (the fuzzer's own) would trap at once.
        __asm__ volatile("fnclex");
        control = static_cast<unsigned short>(control & ~0x3fu);
    }
    if (e & 0x40) control = static_cast<unsigned short>(control & ~0x300u);  // 24-bit mantissa
    __asm__ volatile("fldcw %0" : : "m"(control));
#  else
    if (e & 0x10) feenableexcept(FE_ALL_EXCEPT);
#  endif
    errno = 4242;
}
#endif

constexpr std::size_t kGuard = 16;              // canaries on each side of a buffer
constexpr std::uint32_t kCanary = 0x9e3779b9u;  // a tiny negative float nobody computes
constexpr std::size_t kMaxValues = 1u << 16;    // bounds the work of one input
constexpr float kBound = 6.4282436f;

constexpr std::int32_t kSpecialPeriods[16] = {
    0, -1, 1, 2, 3, INT32_MAX, INT32_MIN, INT32_MIN + 1,  // degenerate and extreme
    600000000, -600000000, 599999999,                     // smoothing c1 rounds to 0 from here
    1 << 30, 1000000, 10000, 366, -366};

constexpr std::uint32_t kSpecialValues[32] = {
    0x7fc00000u, 0xffc00000u, 0x7f800001u, 0x7fbfffffu,   // quiet, negative, signalling NaNs
    0x7f800000u, 0xff800000u,                             // infinities
    0x7f7fffffu, 0xff7fffffu,                             // +-FLT_MAX
    0x7f000000u, 0xff000000u, 0x7effffffu, 0x7e800000u,   // 2^127 and just below, 2^126
    0x00000001u, 0x80000001u, 0x007fffffu, 0x00400000u,   // subnormals
    0x00800000u, 0x80800000u,                             // +-FLT_MIN
    0x00000000u, 0x80000000u,                             // +-0
    0x3f800000u, 0xbf800000u, 0x3f000000u,                // 1, -1, 0.5
    0x4b800000u, 0x4b800001u,                             // 2^24 and the float after it
    0x7149f2cau, 0xf149f2cau, 0x0da24260u,                // 1e30, -1e30, 1e-30
    0x60ad78ecu, 0x477fe000u, 0x42c80000u, 0x461c4000u};  // 1e20, 65504, 100, 10000

class Reader {
public:
    Reader(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}
    bool AtEnd() const { return pos_ >= size_; }
    std::uint8_t Byte() { return pos_ < size_ ? data_[pos_++] : 0; }
    std::uint32_t Word() {
        std::uint32_t w = 0;
        for (int shift = 0; shift < 32; shift += 8)
            w |= static_cast<std::uint32_t>(Byte()) << shift;
        return w;
    }
    std::int32_t Period() {
        const std::uint8_t tag = Byte();
        if (tag < 0xc0) return tag + 1;
        if (tag < 0xe0) return -(tag - 0xc0);
        if (tag < 0xf0) return kSpecialPeriods[tag - 0xe0];
        const std::uint32_t w = Word();
        std::int32_t period;
        std::memcpy(&period, &w, sizeof period);
        return period;
    }
    float Value() {
        const std::uint8_t tag = Byte();
        std::uint32_t bits;
        if (tag < 0x60) {
            walk_ += static_cast<float>(tag - 48) * 0.125f;
            return walk_;
        }
        if (tag < 0xa0) return static_cast<float>(tag - 0x80);
        bits = tag < 0xe0 ? Word() : kSpecialValues[tag - 0xe0];
        return quorvil_test::FloatFromBits(bits);
    }

private:
    const std::uint8_t* data_;
    std::size_t size_;
    std::size_t pos_ = 0;
    float walk_ = 100.0f;
};

using quorvil_test::Bits;

bool Match(float expected, float actual) {
    return (std::isnan(expected) && std::isnan(actual)) || Bits(expected) == Bits(actual);
}

// A buffer of n floats with kGuard canaries on each side; the canaries are poisoned while the
// function under test runs.
class Fenced {
public:
    explicit Fenced(std::size_t n) : storage_(n + 2 * kGuard) {
        const float canary = quorvil_test::FloatFromBits(kCanary);
        for (float& x : storage_) x = canary;
    }
    float* data() { return storage_.data() + kGuard; }
    std::size_t size() const { return storage_.size() - 2 * kGuard; }
    const std::vector<float>& whole() const { return storage_; }
    void Poison(bool on) {
#ifdef QUORVIL_FUZZ_ASAN
        float* tail = data() + size();
        if (on) {
            ASAN_POISON_MEMORY_REGION(storage_.data(), kGuard * sizeof(float));
            ASAN_POISON_MEMORY_REGION(tail, kGuard * sizeof(float));
        } else {
            ASAN_UNPOISON_MEMORY_REGION(storage_.data(), kGuard * sizeof(float));
            ASAN_UNPOISON_MEMORY_REGION(tail, kGuard * sizeof(float));
        }
#else
        (void)on;
#endif
    }

private:
    std::vector<float> storage_;
};

// One call's memory: either a separate series (an exact-size allocation, so that a read past
// its end is reported) and a fenced result, or one fenced buffer holding both.
struct Layout {
    int kind = 0;  // 0 separate, 1 same, 2 result later, 3 series later
    std::size_t offset = 0;
    std::int32_t count = 0;
    bool nullPointers = false;
};

struct Memory {
    std::vector<float> series;  // separate layout only
    Fenced buffer;
    Memory(const std::vector<float>& values, const Layout& layout, float prefill)
        : buffer(values.size()) {
        if (layout.kind == 0) {
            series = values;
            for (std::size_t i = 0; i < buffer.size(); ++i) buffer.data()[i] = prefill;
        } else {
            std::copy(values.begin(), values.end(), buffer.data());
        }
    }
    const float* SeriesPointer(const Layout& layout) {
        if (layout.nullPointers) return nullptr;
        if (layout.kind == 0) return series.data();
        return buffer.data() + (layout.kind == 3 ? layout.offset : 0);
    }
    float* ResultPointer(const Layout& layout) {
        if (layout.nullPointers) return nullptr;
        return buffer.data() + (layout.kind == 2 ? layout.offset : 0);
    }
    // Index in buffer.whole() of result[0].
    std::size_t ResultStart(const Layout& layout) const {
        return kGuard + (layout.kind == 2 ? layout.offset : 0);
    }
};

struct Call {
    Layout layout;
    std::int32_t smooth;
    std::int32_t highPass;

    // index counts from the start of the fenced buffer, canaries included (for a separate input,
    // from series[0]).
    [[noreturn]] void Fail(const char* what, std::size_t index, float expected,
                           float actual) const {
        std::fprintf(stderr,
                     "quorvil_fuzz: %s at index %zu: expected %08x, got %08x (layout %d, offset "
                     "%zu, count %d, smoothPeriod %d, highPassPeriod %d)\n",
                     what, index, Bits(expected), Bits(actual), layout.kind, layout.offset,
                     layout.count, smooth, highPass);
        std::abort();
    }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    Reader in(data, size);
    Layout layout;
    layout.kind = in.Byte() % 4;
    const std::uint8_t offsetByte = in.Byte();
    const std::uint8_t environmentByte = in.Byte();
    const std::uint8_t countByte = in.Byte();
    const std::int32_t smooth = in.Period();
    const std::int32_t highPass = in.Period();
    const float prefill = in.Value();
    std::vector<float> values;
    while (!in.AtEnd() && values.size() < kMaxValues) values.push_back(in.Value());

    const std::size_t n = values.size();
    if ((layout.kind == 2 || layout.kind == 3) && n < 2) layout.kind = 1;
    if (layout.kind == 2 || layout.kind == 3) layout.offset = 1 + offsetByte % (n - 1);
    layout.count = static_cast<std::int32_t>(n - layout.offset);
    if (countByte >= 0xf0) {
        if (countByte <= 0xf7) {
            layout.count = countByte - 0xf4;
            // Real buffers must still hold count elements as far as the layout is concerned.
            if (static_cast<std::int64_t>(layout.offset) + layout.count >
                static_cast<std::int64_t>(n)) {
                layout.count = static_cast<std::int32_t>(n - layout.offset);
            }
        } else {
            layout.count = countByte == 0xff ? INT32_MIN : countByte - 0xfc;
            layout.nullPointers = true;
        }
    }

    Memory actual(values, layout, prefill);
    Memory expected(values, layout, prefill);

    const float* series = actual.SeriesPointer(layout);
    float* result = actual.ResultPointer(layout);
    actual.buffer.Poison(true);
#if QUORVIL_FUZZ_FP_ENVIRONMENT
    SetHostile(environmentByte);
    const FpState before = FpState::Now();
    Quorvil(series, smooth, highPass, layout.count, result);
    const FpState after = FpState::Now();
    SetDefault();
    if (!(before == after)) {
        std::fprintf(stderr, "quorvil_fuzz: the call changed the floating-point state 0x%02x\n",
                     environmentByte);
        before.Print("before");
        after.Print("after");
        std::abort();
    }
#else
    (void)environmentByte;
    Quorvil(series, smooth, highPass, layout.count, result);
#endif
    actual.buffer.Poison(false);

    if (layout.count > 3) {
        quorvil::RunPlain(expected.SeriesPointer(layout), layout.count,
                          expected.ResultPointer(layout), quorvil::HighPassCoefficients(highPass),
                          quorvil::SmoothingCoefficients(smooth));
    }

    const Call call{layout, smooth, highPass};
    // The separate input: not one bit may change (exact bits, NaN payloads included).
    for (std::size_t i = 0; i < actual.series.size(); ++i) {
        if (Bits(actual.series[i]) != Bits(values[i])) {
            call.Fail("separate input changed", i, values[i], actual.series[i]);
        }
    }

    // Outside the written range every element keeps its bits; inside, the plain path decides.
    const std::vector<float>& got = actual.buffer.whole();
    const std::vector<float>& want = expected.buffer.whole();
    const std::size_t first = actual.ResultStart(layout) + 3;
    const std::size_t last =
        layout.count > 3 ? actual.ResultStart(layout) + static_cast<std::size_t>(layout.count)
                         : first;
    for (std::size_t i = 0; i < got.size(); ++i) {
        const bool written = i >= first && i < last;
        if (!written && Bits(got[i]) != Bits(want[i])) {
            call.Fail("element outside result[3..count-1] changed", i, want[i], got[i]);
        }
        if (written) {
            if (!std::isnan(got[i]) && !(std::fabs(got[i]) <= kBound)) {
                call.Fail("output beyond 6.4282436 in magnitude", i, want[i], got[i]);
            }
            if (!Match(want[i], got[i])) {
                call.Fail("export differs from the plain path", i, want[i], got[i]);
            }
        }
    }
    return 0;
}
