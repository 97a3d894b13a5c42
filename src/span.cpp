#include "span.h"

#include <limits>

namespace quorvil {
namespace {

// The most bytes one span may cover: its size must be a valid object size and a valid pointer
// difference on this platform.
constexpr std::uint64_t MaxSpanBytes() {
    return static_cast<std::uint64_t>(std::numeric_limits<std::ptrdiff_t>::max()) <
                   static_cast<std::uint64_t>(std::numeric_limits<std::size_t>::max())
               ? static_cast<std::uint64_t>(std::numeric_limits<std::ptrdiff_t>::max())
               : static_cast<std::uint64_t>(std::numeric_limits<std::size_t>::max());
}

}  // namespace

bool SpanOf(const void* base, std::size_t elementBytes, const Dimension* dimensions,
            std::size_t dimensionCount, Span& span) {
    const std::uint64_t limit = MaxSpanBytes() / elementBytes;  // elements
    // Elements from the lowest to the highest (one less than their number), and from base down
    // to the lowest.
    std::uint64_t reach = 0;
    std::uint64_t below = 0;
    for (std::size_t d = 0; d < dimensionCount; ++d) {
        if (dimensions[d].extent <= 1) {
            continue;
        }
        const auto steps = static_cast<std::uint64_t>(dimensions[d].extent - 1);
        const std::uint64_t magnitude = Magnitude(dimensions[d].stride);
        if (magnitude > (limit - 1 - reach) / steps) {
            return false;
        }
        reach += magnitude * steps;
        if (dimensions[d].stride < 0) {
            below += magnitude * steps;
        }
    }
    const std::uint64_t bytes = (reach + 1) * elementBytes;
    const std::uint64_t start = reinterpret_cast<std::uintptr_t>(base);
    const std::uint64_t top = std::numeric_limits<std::uintptr_t>::max();
    // Neither end may wrap around the address space.
    if (below * elementBytes > start) {
        return false;
    }
    const std::uint64_t first = start - below * elementBytes;
    if (bytes - 1 > top - first) {
        return false;
    }
    span = Span{first, first + (bytes - 1)};
    return true;
}

bool PositionsDistinct(const Dimension* dimensions, std::size_t dimensionCount) {
    // The dimensions of more than one position, ordered by |stride| (insertion sort: a handful).
    constexpr std::size_t kMost = 8;
    if (dimensionCount > kMost) {
        return false;
    }
    std::uint64_t magnitude[kMost];
    std::uint64_t steps[kMost];
    std::size_t n = 0;
    for (std::size_t d = 0; d < dimensionCount; ++d) {
        if (dimensions[d].extent <= 1) {
            continue;
        }
        const std::uint64_t m = Magnitude(dimensions[d].stride);
        const auto s = static_cast<std::uint64_t>(dimensions[d].extent - 1);
        std::size_t at = n++;
        for (; at > 0 && magnitude[at - 1] > m; --at) {
            magnitude[at] = magnitude[at - 1];
            steps[at] = steps[at - 1];
        }
        magnitude[at] = m;
        steps[at] = s;
    }
    // reach saturates at UINT64_MAX, which no magnitude (at most 2^63) exceeds: the comparison
    // is the exact one.
    constexpr std::uint64_t kSaturated = std::numeric_limits<std::uint64_t>::max();
    std::uint64_t reach = 0;
    for (std::size_t d = 0; d < n; ++d) {
        if (magnitude[d] <= reach) {
            return false;
        }
        if (magnitude[d] > (kSaturated - reach) / steps[d]) {
            reach = kSaturated;
        } else {
            reach += magnitude[d] * steps[d];
        }
    }
    return true;
}

}  // namespace quorvil
