// Seeded test series for the property suites (the golden vectors carry the exact values).
#ifndef QUORVIL_TESTS_UNIT_SERIES_FIXTURES_H
#define QUORVIL_TESTS_UNIT_SERIES_FIXTURES_H

#include <cmath>
#include <cstdint>
#include <vector>

#include "bits.h"
#include "random_walk.h"

namespace quorvil_test {

// Bit patterns of an output, with every NaN written as one pattern: which NaN comes out is the
// platform's, the fact that it is NaN is not.
inline std::vector<std::uint32_t> CanonicalBits(const std::vector<float>& values) {
    std::vector<std::uint32_t> bits(values.size());
    for (std::size_t i = 0; i < values.size(); ++i) {
        if (std::isnan(values[i])) {
            bits[i] = 0x7fc00000u;
        } else {
            bits[i] = Bits(values[i]);
        }
    }
    return bits;
}

struct Periods {
    std::int32_t smooth;
    std::int32_t highPass;
};

// Ordinary and degenerate period pairs.
inline const std::vector<Periods>& PeriodTable() {
    static const std::vector<Periods> table = {
        {10, 40}, {1, 1}, {2, 2}, {1, 48}, {40, 10}, {3, 200}, {20, 100},
        {0, 40}, {10, 0}, {-10, 40}, {10, -40}, {INT32_MAX, 40}, {10, INT32_MIN}, {600000000, 40},
    };
    return table;
}

}  // namespace quorvil_test

#endif  // QUORVIL_TESTS_UNIT_SERIES_FIXTURES_H
