/*
 * Loading the library must leave the process's floating-point state alone. A shared library
 * linked with the compiler's fast-math start-up code (crtfastmath.o, which a surrounding
 * -ffast-math or -Ofast pulls in) switches on flush-to-zero and denormals-are-zero for the whole
 * host the moment it is loaded; this program catches that. It is itself built without fast-math
 * (see CMakeLists.txt), so that its own start-up cannot hide the change.
 *
 *   quorvil_load_check LIBRARY
 */
#include <stdio.h>

#include "host_program.h"
#include "hostile_fpu.h"

int main(int argc, char **argv)
{
    hostile_fpu_state before;
    hostile_fpu_state after;
    char message[512];
    if (argc != 2) {
        fprintf(stderr, "usage: quorvil_load_check LIBRARY\n");
        return 2;
    }
    hostile_fpu_capture(&before);
    if (host_open_library(argv[1]) == NULL) return 1;
    hostile_fpu_capture(&after);
    if (hostile_fpu_compare(&before, &after, message, sizeof message) != 0) {
        printf("FAIL: loading %s changed the floating-point state: %s\n", argv[1], message);
        return 1;
    }
    printf("loading %s left the floating-point state as it was\n", argv[1]);
    return 0;
}
