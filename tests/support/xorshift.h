/*
 * xorshift32, the seeded random numbers of the C checks (batch_check.c, table_check.c): the same
 * numbers on every platform, whatever its C library.
 */
#ifndef QUORVIL_TESTS_XORSHIFT_H
#define QUORVIL_TESTS_XORSHIFT_H

#include <stdint.h>

static inline uint32_t next_random(uint32_t *state)
{
    uint32_t x = *state;
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    *state = x;
    return x;
}

/* A uniform float in [-1, 1), exactly representable (24 random bits over 2^23). */
static inline float random_step(uint32_t *state)
{
    return (float)((int32_t)(next_random(state) >> 8) - (1 << 23)) / (float)(1 << 23);
}

#endif /* QUORVIL_TESTS_XORSHIFT_H */
