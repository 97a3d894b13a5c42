// Whether two arrays share memory: the one test behind every overlap rule of the exports
// (Quorvil's choice of the plain path, QuorvilBatch's, QuorvilTable's and the streams'
// QUORVIL_ERROR_OVERLAP; the strided arrays' spans come from span.h).
#ifndef QUORVIL_SRC_OVERLAP_H
#define QUORVIL_SRC_OVERLAP_H

#include <cstdint>

namespace quorvil {

// Whether the bytes from aFirst to aLast and those from bFirst to bLast (integer addresses, both
// ends included) share one. Written with each span's last byte, so that neither a span that
// ends at the top of a 32-bit address space nor one that ends at the top of a 64-bit one wraps.
inline bool RangesOverlap(std::uint64_t aFirst, std::uint64_t aLast, std::uint64_t bFirst,
                          std::uint64_t bLast) {
    return aFirst <= bLast && bFirst <= aLast;
}

// Whether the aBytes bytes at a and the bBytes bytes at b share a byte; an empty span shares
// none. The addresses are compared as 64-bit integers, which is defined for any two pointers.
inline bool SpansOverlap(const void* a, std::uint64_t aBytes, const void* b, std::uint64_t bBytes) {
    if (aBytes == 0 || bBytes == 0) {
        return false;
    }
    const std::uint64_t x = reinterpret_cast<std::uintptr_t>(a);
    const std::uint64_t y = reinterpret_cast<std::uintptr_t>(b);
    return RangesOverlap(x, x + (aBytes - 1), y, y + (bBytes - 1));
}

// Whether the count elements at series and at result share any byte (none for count <= 0). The
// kernels other than plain read the series ahead of the results they write, so they give the
// results that the read-before-write order defines only when the arrays are separate;
// overlapping arrays must take RunPlain.
inline bool ArraysOverlap(const float* series, const float* result, std::int32_t count) {
    const std::uint64_t bytes = count > 0 ? static_cast<std::uint64_t>(count) * sizeof(float) : 0;
    return SpansOverlap(series, bytes, result, bytes);
}

}  // namespace quorvil

#endif  // QUORVIL_SRC_OVERLAP_H
