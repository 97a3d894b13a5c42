/*
 * Loads a library, looks up its functions by name and runs the passes chosen on the command line.
 * Library handles travel as void *, so callers need no platform header. host_check_arguments has
 * to come before host_run_passes, which skips a name it does not find in the table and returns 0
 * if nothing ran. Failures are printed to stdout and also show in the return value.
 */
#include "host_program.h"

#include <stdio.h>
#include <string.h>

#if defined(_WIN32)
#  include <windows.h>
#else
#  include <dlfcn.h>
#endif

void *host_open_library(const char *path)
{
#if defined(_WIN32)
    HMODULE library = LoadLibraryA(path);
    if (library == NULL) {
        /* Read before printf, whose own system calls may replace the thread's last error. */
        const DWORD error = GetLastError();
        printf("LoadLibrary(\"%s\") failed with error %lu%s\n", path, (unsigned long)error,
               error == ERROR_BAD_EXE_FORMAT ? " (a DLL of the other bitness)"
               : error == ERROR_MOD_NOT_FOUND ? " (the DLL or a DLL it imports is missing)"
                                              : "");
    }
    return (void *)library;
#else
    void *library = dlopen(path, RTLD_NOW | RTLD_LOCAL);
    if (library == NULL) printf("dlopen(\"%s\") failed: %s\n", path, dlerror());
    return library;
#endif
}

host_symbol host_find_function(void *library, const char *name)
{
    host_symbol function = NULL;
#if defined(_WIN32)
    FARPROC symbol = GetProcAddress((HMODULE)library, name);
    if (symbol == NULL) {
        printf("GetProcAddress(\"%s\") failed with error %lu\n", name, (unsigned long)GetLastError());
        return NULL;
    }
#else
    void *symbol = dlsym(library, name);
    if (symbol == NULL) {
        printf("dlsym(\"%s\") failed: %s\n", name, dlerror());
        return NULL;
    }
#endif
    /* POSIX guarantees that a function's address survives the trip through void *. */
    memcpy(&function, &symbol, sizeof function);
    return function;
}

/* The pass of the table called name, or pass_count. */
static size_t find_pass(const host_program *program, const char *name)
{
    size_t i;
    /* The bound is tested first, so a name that matches nothing stops at pass_count without
       reading past the table. */
    for (i = 0; i < program->pass_count && strcmp(name, program->passes[i].name) != 0; ++i) {}
    return i;
}

int host_check_arguments(const host_program *program, int argc, char **argv)
{
    int p;
    size_t i;
    if (argc < 1 + program->argument_count) {
        printf("usage: %s %s [PASS...]\npasses:", argc > 0 ? argv[0] : "host", program->arguments);
        for (i = 0; i < program->pass_count; ++i) printf(" %s", program->passes[i].name);
        printf("\n");
        return 2;
    }
    for (p = 1 + program->argument_count; p < argc; ++p) {
        if (find_pass(program, argv[p]) == program->pass_count) {
            printf("unknown pass '%s' on this platform\n", argv[p]);
            return 2;
        }
    }
    return 0;
}

int host_run_passes(const host_program *program, int argc, char **argv,
                    const struct host_context *host)
{
    const int first = 1 + program->argument_count;
    int failed = 0;
    size_t i;
    for (i = 0; i < program->pass_count; ++i) {
        /* With two fixed arguments first is 3: argc 3 selects every pass, argc 5 only those named
           by argv[3] and argv[4]. */
        int wanted = argc == first;
        int p;
        /* Matches accumulate, so a name given twice still runs its pass once. */
        for (p = first; p < argc; ++p) wanted |= strcmp(argv[p], program->passes[i].name) == 0;
        if (!wanted) continue;
        if (!program->passes[i].run(host)) {
            printf("pass %s FAILED\n", program->passes[i].name);
            /* The loop goes on after a failure, so one run reports every failing pass. */
            failed = 1;
        }
    }
    fflush(stdout);
    return failed;
}
