/*
 * Bit patterns of floats and doubles, and the values of bit patterns, for every test program
 * (C and C++). memcpy is the one way that is defined in both languages and keeps NaN payloads.
 */
#ifndef QUORVIL_TESTS_BITS_H
#define QUORVIL_TESTS_BITS_H

#include <stdint.h>
#include <string.h>

static inline uint32_t quorvil_float_bits(float value)
{
    uint32_t bits;
    memcpy(&bits, &value, sizeof bits);
    return bits;
}

static inline float quorvil_float_from_bits(uint32_t bits)
{
    float value;
    memcpy(&value, &bits, sizeof value);
    return value;
}

static inline uint64_t quorvil_double_bits(double value)
{
    uint64_t bits;
    memcpy(&bits, &value, sizeof bits);
    return bits;
}

static inline double quorvil_double_from_bits(uint64_t bits)
{
    double value;
    memcpy(&value, &bits, sizeof value);
    return value;
}

#ifdef __cplusplus
namespace quorvil_test {

inline std::uint32_t Bits(float value) { return quorvil_float_bits(value); }
inline std::uint64_t Bits(double value) { return quorvil_double_bits(value); }
inline float FloatFromBits(std::uint32_t bits) { return quorvil_float_from_bits(bits); }
inline double DoubleFromBits(std::uint64_t bits) { return quorvil_double_from_bits(bits); }

}  // namespace quorvil_test
#endif

#endif /* QUORVIL_TESTS_BITS_H */
