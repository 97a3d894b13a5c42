/*
 * The demo host's number output, its fast way against its exact way: format_float() must write
 * exactly what format_float_printf() writes (the fewest of 6 to 9 digits that read back as the
 * same float, as printf rounds them; for a subnormal, of 1 to 9), and have as many significant
 * digits as the fewest of 1 to 9 that read back (so that starting at 6 loses nothing on normal
 * floats), for every float tried: the lowest floats upwards (every subnormal), the highest
 * downwards, each power of ten from 1e-45 to 1e38 with its neighbours, prices with two decimals,
 * indicator-like values, and random bit patterns.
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

/* The significant digits of a number as printf writes it: "1.2500e+03" and "1250" have 3. */
static int significant(const char *text)
{
    int count = 0, trailing = 0, started = 0;
    for (; *text != '\0' && *text != 'e'; ++text) {
        if (*text < '0' || *text > '9' || (*text == '0' && !started)) continue;
        started = 1;
        count++;
        trailing = *text == '0' ? trailing + 1 : 0;
    }
    return count - trailing;
}

static void compare(float value)
{
    char fast[64], exact[64], fewest[64];
    uint32_t bits;
    if (isnan(value)) return;
    format_float(fast, sizeof fast, value);
    format_float_printf(exact, sizeof exact, value, fabsf(value) < FLT_MIN ? 1 : 6);
    format_float_printf(fewest, sizeof fewest, value, 1);
    compared++;
    if ((strcmp(fast, exact) != 0 || significant(fast) != significant(fewest)) && differ++ < 10) {
        memcpy(&bits, &value, sizeof bits);
        printf("float %08lx: '%s', the exact way '%s', the fewest digits '%s'\n",
               (unsigned long)bits, fast, exact, fewest);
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
