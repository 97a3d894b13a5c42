// What a missing bar is, for every call that takes a missing-value policy (the tables,
// src/table.h, and the streams, src/stream.h): one whose float is NaN of any payload or an
// infinity, its exponent bits all ones. Decided on the bits, so that no floating-point operation
// is involved and a signalling NaN raises nothing.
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

}  // namespace quorvil

#endif  // QUORVIL_SRC_MISSING_H
