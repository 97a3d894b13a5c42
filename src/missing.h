// What a missing bar is, for every call that takes a missing-value policy (the tables,
// src/table.h, and the streams, src/stream.h): one whose float is NaN of any payload or an
// infinity, its exponent bits all ones. Decided on the bits, so that no floating-point operation
// is involved and a signalling NaN raises nothing. The tests of many values at once below are
// forced inline: the kernels use them too, each compiled with its own instruction set's flags
// (compiler.h).
#ifndef QUORVIL_SRC_MISSING_H
#define QUORVIL_SRC_MISSING_H

#include <cstdint>
#include <cstring>

#include "filter.h"

namespace quorvil {

QUORVIL_ALWAYS_INLINE bool IsMissing(float value) {
    std::uint32_t bits;  // NOLINT(cppcoreguidelines-init-variables): memcpy fills it
    std::memcpy(&bits, &value, sizeof bits);
    return (bits & 0x7F800000u) == 0x7F800000u;
}

// Whether any of many values is missing, the values added a few at a time: bit 31 of
// (bits & 0x7F800000) + 0x00800000 is set exactly for a missing value (adding one to an exponent
// of all ones carries into the sign bit, and no other exponent reaches it), so the flags of all
// of them are or-ed together, branch-free. With GCC and clang four words at a time in the
// compiler's vectors, which it lowers to each target's own (SSE2, AVX, NEON, VSX, the s390x
// vector facility) or to scalar code; the floats are only moved and tested as bits.
class MissingFlags {
  public:
    // The n values from p (n a multiple of 4 is fastest).
    template <int n>
    QUORVIL_ALWAYS_INLINE void Add(const float* p) {
#if defined(__GNUC__) || defined(__clang__)
        int e = 0;
        for (; e + 4 <= n; e += 4) {
            Words bits;
            std::memcpy(&bits, p + e, sizeof bits);
            words_ |= (bits & 0x7F800000u) + 0x00800000u;
        }
        if constexpr (n % 4 != 0) {
            Words bits = {0, 0, 0, 0};
            std::memcpy(&bits, p + e, sizeof(float) * (n % 4));
            words_ |= (bits & 0x7F800000u) + 0x00800000u;
        }
#else
        for (int e = 0; e < n; ++e) {
            std::uint32_t bits;  // NOLINT(cppcoreguidelines-init-variables): memcpy fills it
            std::memcpy(&bits, p + e, sizeof bits);
            word_ |= (bits & 0x7F800000u) + 0x00800000u;
        }
#endif
    }
    // Whether a missing value was among those added.
    [[nodiscard]] QUORVIL_ALWAYS_INLINE bool Any() const {
#if defined(__GNUC__) || defined(__clang__)
        return ((words_[0] | words_[1] | words_[2] | words_[3]) & 0x80000000u) != 0;
#else
        return (word_ & 0x80000000u) != 0;
#endif
    }

  private:
#if defined(__GNUC__) || defined(__clang__)
    using Words = std::uint32_t __attribute__((vector_size(16)));
    Words words_ = {0, 0, 0, 0};
#else
    std::uint32_t word_ = 0;
#endif
};

// Whether any of the n values from x is missing.
template <int n>
QUORVIL_ALWAYS_INLINE bool BlockHasMissing(const float* x) {
    MissingFlags flags;
    flags.Add<n>(x);
    return flags.Any();
}

// The first index i < count with series[i * stride] missing, or count when there is none
// (src/table.cpp).
std::int64_t FirstMissing(const float* series, std::int64_t stride, std::int64_t count);

}  // namespace quorvil

#endif  // QUORVIL_SRC_MISSING_H
