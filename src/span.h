// The memory that arrays cover, for every overlap rule of the exports and the argument checks
// of the calls over many series: whether it can be addressed at all, whether two arrays share a
// byte (Quorvil's choice of the plain path, QuorvilBatch's, QuorvilTable's and the streams'
// QUORVIL_ERROR_OVERLAP: one test, Overlap), and whether the positions of an output are pairwise
// distinct. Integer arithmetic only, on addresses as integers (defined for any pointer), so the
// checks can run before anything is dereferenced and before the floating-point switch.
#ifndef QUORVIL_SRC_SPAN_H
#define QUORVIL_SRC_SPAN_H

#include <cstddef>
#include <cstdint>

namespace quorvil {

// One index of a strided array: `extent` positions (at least 1), `stride` elements apart. A
// stride may be zero or negative; with an extent of 1 it is not looked at.
struct Dimension {
    std::int64_t extent;
    std::int64_t stride;
};

// The bytes an array covers, from the first byte of its lowest element to the last byte of its
// highest, as integer addresses (both inclusive, so a span may end at the very top of the
// address space).
struct Span {
    std::uint64_t first;
    std::uint64_t last;
};

// The span of the elements at base + sum(i_d * stride_d), 0 <= i_d < extent_d, each element
// elementBytes long. False when it cannot be addressed: more elements between the lowest and
// the highest than one object may hold (its size must be a valid size_t and ptrdiff_t), or
// reaching below address 0 or past the top of the address space.
bool SpanOf(const void* base, std::size_t elementBytes, const Dimension* dimensions,
            std::size_t dimensionCount, Span& span);

// The span of `count` (at least 1) consecutive elements.
inline bool ContiguousSpan(const void* base, std::size_t elementBytes, std::int64_t count,
                           Span& span) {
    const Dimension dimension{count, 1};
    return SpanOf(base, elementBytes, &dimension, 1, span);
}

// |stride| without overflow, INT64_MIN included.
inline std::uint64_t Magnitude(std::int64_t stride) {
    const auto bits = static_cast<std::uint64_t>(stride);
    return stride < 0 ? 0 - bits : bits;
}

// Whether two spans share a byte. Written with each span's last byte, so that neither a span
// that ends at the top of a 32-bit address space nor one that ends at the top of a 64-bit one
// wraps.
inline bool Overlap(const Span& a, const Span& b) { return a.first <= b.last && b.first <= a.last; }

// Whether the aBytes bytes at a and the bBytes bytes at b share a byte; an empty span shares
// none. The addresses are compared as 64-bit integers, which is defined for any two pointers.
inline bool SpansOverlap(const void* a, std::uint64_t aBytes, const void* b, std::uint64_t bBytes) {
    if (aBytes == 0 || bBytes == 0) {
        return false;
    }
    const std::uint64_t x = reinterpret_cast<std::uintptr_t>(a);
    const std::uint64_t y = reinterpret_cast<std::uintptr_t>(b);
    return Overlap(Span{x, x + (aBytes - 1)}, Span{y, y + (bBytes - 1)});
}

// Whether the count elements at series and at result share any byte (none for count <= 0). The
// kernels other than plain read the series ahead of the results they write, so they give the
// results that the read-before-write order defines only when the arrays are separate;
// overlapping arrays must take RunPlain.
inline bool ArraysOverlap(const float* series, const float* result, std::int32_t count) {
    const std::uint64_t bytes = count > 0 ? static_cast<std::uint64_t>(count) * sizeof(float) : 0;
    return SpansOverlap(series, bytes, result, bytes);
}

// A sufficient test that the positions sum(i_d * stride_d) are pairwise distinct: with the
// dimensions of more than one position ordered by the magnitude of their strides, each
// magnitude is larger than the farthest the smaller dimensions reach together (the sum of
// their |stride| * (extent - 1)). Every array sliced from a dense one in any order of its
// indices, with any steps and either direction, passes; a zero stride over more than one
// position fails, and so do layouts whose distinct positions interleave in other ways (strides
// 2 and 3 over 3 and 2 positions, say). Exact for any int64 strides: no overflow.
bool PositionsDistinct(const Dimension* dimensions, std::size_t dimensionCount);

}  // namespace quorvil

#endif  // QUORVIL_SRC_SPAN_H
