/*
 * The demo host's number output, its fast way against its exact way: format_float() must write
 * exactly what format_float_printf() writes (the fewest of 6 to 9 digits that read back as the
 * same float, as printf rounds them) for every float tried: the lowest floats upwards (every
 * subnormal), the highest downwards, each power of ten from 1e-45 to 1e38 with its neighbours,
 * prices with two decimals, indicator-like values, and random bit patterns.
 */
#include <stdint.h>
#include <stdio.h>
#include <string.h>

#define main quorvil_demo_main
#include "../../examples/quorvil_demo.c"
#undef main

static uint64_t state = 88172645463325252ull;

static uint64_t next_random(void)
{
    state ^= state << 13;
    state ^= state >> 7;
    state ^= state << 17;
    return state;
}

static float from_bits(uint32_t bits)
{
    float f;
    memcpy(&f, &bits, sizeof f);
    return f;
}

static long compared, differ;

static void compare(float value)
{
    char fast[64], exact[64];
    uint32_t bits;
    if (isnan(value)) return;
    format_float(fast, sizeof fast, value);
    format_float_printf(exact, sizeof exact, value, 6);
    compared++;
    if (strcmp(fast, exact) != 0 && differ++ < 10) {
        memcpy(&bits, &value, sizeof bits);
        printf("float %08lx: '%s', the exact way '%s'\n", (unsigned long)bits, fast, exact);
    }
}

int main(void)
{
    uint32_t i;
    int p;
    for (i = 0; i < 1000000; ++i) {
        compare(from_bits(i));               /* zero, every subnormal, the lowest normals */
        compare(-from_bits(0x7f7fffffu - i)); /* from the largest float down */
    }
    for (p = -45; p <= 38; ++p) {
        float ten = (float)pow(10.0, p);
        float f = ten;
        int k;
        for (k = 0; k < 64; ++k) f = nextafterf(f, 0.0f);
        for (k = 0; k < 129; ++k, f = nextafterf(f, INFINITY)) compare(f);
        compare(ten * 9.999999f);
    }
    for (i = 0; i < 1000000; ++i) {
        uint64_t r = next_random();
        compare((float)((double)(r % 100000000) / 100.0));                /* prices */
        compare((float)((double)(int64_t)(r % 2000000001 - 1000000000) / 1.5e8)); /* indicator */
        compare(from_bits((uint32_t)(r >> 16)));
    }
    printf("format_check: %ld floats, %ld written differently\n", compared, differ);
    return differ != 0;
}
