/* Links against the installed libraries, asks the companion library to name two return codes,
 * streams a few values, and runs one small batch: two series, one pair, each row as Quorvil
 * writes it. */
#include <stdio.h>
#include <string.h>

#include "quorvil.h"
#include "quorvil_ext.h"

int main(void)
{
    static const float series[2][6] = {{0, 0, 0, 1, 0, 0}, {10, 10, 10, 10, 11, 12}};
    static const float bars[5] = {0.0f, 0.0f, 0.0f, 1.0f, 0.0f};
    const int32_t smooth = 10;
    const int32_t highPass = 40;
    float rows[2][6];
    float expected[6];
    float out[5];
    QuorvilStream stream;
    int code;
    int k;

    if (strcmp(QuorvilErrorText(QUORVIL_OK), "success") != 0 ||
        strcmp(QuorvilErrorText(12345), "unknown error code") != 0) {
        printf("unexpected texts: '%s', '%s'\n", QuorvilErrorText(QUORVIL_OK),
               QuorvilErrorText(12345));
        return 1;
    }
    /* The first non-zero output of a series is +1/sqrt(0.0242) as a float. */
    if (QuorvilStreamInit(&stream, 10, 40) != QUORVIL_OK ||
        QuorvilStreamUpdate(&stream, bars, 5, out) != QUORVIL_OK || stream.count != 5 ||
        out[3] != 6.4282436f) {
        printf("the stream did not give the worked example's first output\n");
        return 1;
    }
    memset(rows, 0, sizeof rows);
    code = QuorvilBatch(&series[0][0], 6, 2, 6, &smooth, &highPass, 1, &rows[0][0], 6);
    if (code != QUORVIL_OK) {
        printf("QuorvilBatch returned %d: %s\n", code, QuorvilErrorText(code));
        return 1;
    }
    for (k = 0; k < 2; ++k) {
        memset(expected, 0, sizeof expected);
        Quorvil(series[k], smooth, highPass, 6, expected);
        if (memcmp(expected, rows[k], sizeof expected) != 0) {
            printf("row %d differs from Quorvil\n", k);
            return 1;
        }
    }
    puts("consumer_ext ok");
    return 0;
}
