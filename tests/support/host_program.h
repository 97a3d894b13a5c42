/*
 * What every host program of tests/hosts shares: loading a library by file name at run time, as
 * a trading application does (LoadLibrary and GetProcAddress on Windows, dlopen and dlsym
 * elsewhere), and a main() that runs the passes its command line names from the program's table
 * of passes, one CTest entry each. Plain C99, built for every target (natively, under wine and
 * under qemu).
 *
 * A program defines struct host_context (what its passes need: the functions it resolved, the
 * vectors it read), a table of host_pass, and a main() of the shape
 *
 *     if (host_check_arguments(&program, argc, argv) != 0) return 2;
 *     ... load the libraries and fill the context, or return 1 ...
 *     return host_run_passes(&program, argc, argv, &host);
 */
#ifndef QUORVIL_TESTS_HOST_PROGRAM_H
#define QUORVIL_TESTS_HOST_PROGRAM_H

#include <stddef.h>
#include <string.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Each program's own state for its passes; only the program itself knows its fields. */
struct host_context;

/* A function found in a library, until the caller converts it to its own type. */
typedef void (*host_symbol)(void);

/* Opens the library at path (dlopen: RTLD_NOW | RTLD_LOCAL; Windows: the DLL's search order, the
 * program's folder first). NULL, with a line saying why printed, when it cannot be loaded. */
void *host_open_library(const char *path);

/* The function `name` of an open library; NULL, with a line printed, when it has none. */
host_symbol host_find_function(void *library, const char *name);

/* Resolves `name` from `library` into the function pointer `out`, or returns 0 from the caller. */
#define HOST_RESOLVE(library, name, out)                                                       \
    do {                                                                                       \
        host_symbol symbol_ = host_find_function(library, name);                               \
        if (symbol_ == NULL) return 0;                                                         \
        memcpy(&(out), &symbol_, sizeof(out));                                                 \
    } while (0)

/* One pass: a CTest entry of its own (tests/hosts/CMakeLists.txt registers it by name). run
 * returns 1 when the pass passed, after printing a summary line and a line per failure. */
typedef struct host_pass {
    const char *name;
    int (*run)(const struct host_context *host);
} host_pass;

typedef struct host_program {
    const char *arguments;  /* the fixed arguments, for the usage line ("LIBRARY GOLDEN_FILE") */
    int argument_count;     /* how many there are; the names of passes follow them */
    const host_pass *passes;
    size_t pass_count;
} host_program;

/* 0 when the command line has the fixed arguments and names only passes of the table; otherwise
 * the usage line with the passes (too few arguments) or the unknown pass is printed and 2, the
 * exit status for a wrong command line, returned. */
int host_check_arguments(const host_program *program, int argc, char **argv);

/* Runs, in the table's order, every pass the command line names (all of them when it names
 * none), printing "pass NAME FAILED" for each that fails. Returns the exit status: 0 when every
 * pass passed, 1 otherwise. */
int host_run_passes(const host_program *program, int argc, char **argv,
                    const struct host_context *host);

#ifdef __cplusplus
}
#endif

#endif /* QUORVIL_TESTS_HOST_PROGRAM_H */
