/*
 * quorvil_web_timer: the native side of bench/web_speed.mjs, which times the npm package in Node
 * against this program on the same series in the same run.
 *
 *   quorvil_web_timer SERIES CALLS OUTPUTS
 *
 * SERIES is a file of float32 values (little-endian, as Node writes them). The program times
 * Quorvil() over the whole series, and QuorvilBatch() over its first 20,000 values with the 64
 * pairs of bench/web_speed.mjs (smoothing 4..24 by high-pass 20..120), each CALLS times, and
 * prints the fastest call of each in nanoseconds: "series <ns>" and "grid <ns>". The outputs of
 * the last calls go to OUTPUTS (the series' outputs, then the grid's rows), so that the
 * benchmark can check that both sides computed the same bits.
 */
#define _POSIX_C_SOURCE 199309L /* clock_gettime */

#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <time.h>

#include "quorvil.h"
#include "quorvil_ext.h"

enum { grid_count = 20000, pairs = 64 };
static const int32_t smooths[8] = {4, 6, 8, 10, 12, 16, 20, 24};
static const int32_t highs[8] = {20, 30, 40, 50, 60, 80, 100, 120};

static double now_ns(void)
{
    struct timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return (double)t.tv_sec * 1e9 + (double)t.tv_nsec;
}

static void fail(const char *message)
{
    fprintf(stderr, "quorvil_web_timer: %s\n", message);
    exit(1);
}

int main(int argc, char **argv)
{
    FILE *file;
    long size;
    int32_t count, i, j;
    long calls, c;
    float *series, *result, *rows;
    int32_t smooth[pairs], high[pairs];
    double best_series = 1e300, best_grid = 1e300;

    if (argc != 4) fail("usage: quorvil_web_timer SERIES CALLS OUTPUTS");
    calls = atol(argv[2]);
    if (calls < 1) fail("CALLS must be a positive number");
    file = fopen(argv[1], "rb");
    if (file == NULL || fseek(file, 0, SEEK_END) != 0 || (size = ftell(file)) < 0) fail("cannot read SERIES");
    count = (int32_t)(size / 4);
    if (count < grid_count) fail("SERIES needs at least 20,000 values");
    rewind(file);
    series = malloc((size_t)count * sizeof *series);
    result = malloc((size_t)count * sizeof *result);
    rows = malloc((size_t)pairs * grid_count * sizeof *rows);
    if (series == NULL || result == NULL || rows == NULL) fail("out of memory");
    if (fread(series, sizeof *series, (size_t)count, file) != (size_t)count) fail("cannot read SERIES");
    fclose(file);
    for (i = 0; i < 8; ++i) {
        for (j = 0; j < 8; ++j) {
            smooth[i * 8 + j] = smooths[i];
            high[i * 8 + j] = highs[j];
        }
    }

    for (c = 0; c < calls; ++c) {
        double start = now_ns(), elapsed;
        Quorvil(series, 10, 40, count, result);
        elapsed = now_ns() - start;
        if (elapsed < best_series) best_series = elapsed;
        start = now_ns();
        if (QuorvilBatch(series, grid_count, 1, grid_count, smooth, high, pairs, rows, grid_count) != QUORVIL_OK) {
            fail("QuorvilBatch failed");
        }
        elapsed = now_ns() - start;
        if (elapsed < best_grid) best_grid = elapsed;
    }
    printf("series %.0f\ngrid %.0f\n", best_series, best_grid);

    file = fopen(argv[3], "wb");
    if (file == NULL || fwrite(result, sizeof *result, (size_t)count, file) != (size_t)count ||
        fwrite(rows, sizeof *rows, (size_t)pairs * grid_count, file) != (size_t)pairs * grid_count ||
        fclose(file) != 0) {
        fail("cannot write OUTPUTS");
    }
    free(series);
    free(result);
    free(rows);
    return 0;
}
