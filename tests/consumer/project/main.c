/* Links against the installed library and runs a single impulse: the first output after the
 * warm-up is the bound 1/sqrt(0.0242) as a float, and the warm-up keeps the caller's values. */
#include <stdio.h>

#include "quorvil.h"

int main(void)
{
    const float series[5] = {0.0f, 0.0f, 0.0f, 1.0f, 0.0f};
    float result[5] = {-1.0f, -1.0f, -1.0f, -1.0f, -1.0f};
    Quorvil(series, 10, 40, 5, result);
    if (result[0] != -1.0f || result[1] != -1.0f || result[2] != -1.0f) {
        puts("the warm-up elements were written");
        return 1;
    }
    if (result[3] != 6.4282436f || result[4] == -1.0f) {
        printf("unexpected output %.9g %.9g\n", (double)result[3], (double)result[4]);
        return 1;
    }
    puts("consumer ok");
    return 0;
}
