/*
 * quorvil_web_digests: digests of Quorvil()'s outputs that the WebAssembly build must match
 * (js/test/native.test.js computes the same digests through the npm package and compares them
 * with this program's, run on the native library of the same checkout).
 *
 *   periods  for every period P from 1 to 100,000: Quorvil(walk, P, P, 64, out) over the
 *            64-value walk below; one digest of outputs 3 to 63 per block of 10,000 periods.
 *            Both coefficient sets at every period reach the outputs: exp and cos of every
 *            argument a period of that range makes.
 *   series   Quorvil(walk, 10, 40, 1,000,000, out) and Quorvil(walk, 7, 300, 1,000,000, out)
 *            over the million-value walk: every block boundary of every kernel, for long.
 *
 * The walk: x[0] = 1000, x[i] = x[i-1] + (s_i / 2^24 - 0.5) in float, where s_i is the top 24
 * bits of the i-th state of the 32-bit generator s = 1664525 s + 1013904223 from seed 2024. The
 * digest: 64-bit FNV-1a over the outputs' bit patterns, least significant byte first. One line
 * per digest: "<name> <16 hex digits>".
 */
#include <inttypes.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "quorvil.h"

static void walk(float *x, int32_t count)
{
    uint32_t state = 2024u;
    float price = 1000.0f;
    int32_t i;
    for (i = 0; i < count; ++i) {
        if (i > 0) {
            state = state * 1664525u + 1013904223u;
            price += (float)(state >> 8) / 16777216.0f - 0.5f;
        }
        x[i] = price;
    }
}

static uint64_t digest(uint64_t hash, const float *values, int32_t count)
{
    int32_t i;
    int k;
    for (i = 0; i < count; ++i) {
        uint32_t bits;
        memcpy(&bits, &values[i], sizeof bits);
        for (k = 0; k < 4; ++k) {
            hash ^= (bits >> (8 * k)) & 0xFFu;
            hash *= UINT64_C(0x100000001B3);
        }
    }
    return hash;
}

#define FNV_START UINT64_C(0xCBF29CE484222325)

int main(void)
{
    enum { short_count = 64, long_count = 1000000, periods = 100000, block = 10000 };
    float *x = malloc(long_count * sizeof *x);
    float *out = malloc(long_count * sizeof *out);
    int32_t p;
    if (x == NULL || out == NULL) {
        fputs("quorvil_web_digests: out of memory\n", stderr);
        return 1;
    }
    walk(x, long_count);
    {
        uint64_t hash = FNV_START;
        for (p = 1; p <= periods; ++p) {
            Quorvil(x, p, p, short_count, out);
            hash = digest(hash, out + 3, short_count - 3);
            if (p % block == 0) {
                printf("periods-%d-%d %016" PRIx64 "\n", (int)(p - block + 1), (int)p, hash);
                hash = FNV_START;
            }
        }
    }
    Quorvil(x, 10, 40, long_count, out);
    printf("series-10-40 %016" PRIx64 "\n", digest(FNV_START, out + 3, long_count - 3));
    Quorvil(x, 7, 300, long_count, out);
    printf("series-7-300 %016" PRIx64 "\n", digest(FNV_START, out + 3, long_count - 3));
    free(x);
    free(out);
    return 0;
}
