/* Links against the installed companion library and asks it to name two return codes. */
#include <stdio.h>
#include <string.h>

#include "quorvil_ext.h"

int main(void)
{
    if (strcmp(QuorvilErrorText(QUORVIL_OK), "success") != 0 ||
        strcmp(QuorvilErrorText(12345), "unknown error code") != 0) {
        printf("unexpected texts: '%s', '%s'\n", QuorvilErrorText(QUORVIL_OK),
               QuorvilErrorText(12345));
        return 1;
    }
    puts("consumer_ext ok");
    return 0;
}
