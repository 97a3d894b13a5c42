/* Links against the installed companion library, asks it to name two return codes and streams
 * a few values. */
#include <stdio.h>
#include <string.h>

#include "quorvil_ext.h"

int main(void)
{
    static const float bars[5] = {0.0f, 0.0f, 0.0f, 1.0f, 0.0f};
    float out[5];
    QuorvilStream stream;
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
    puts("consumer_ext ok");
    return 0;
}
