/*
 * quorvil_ext_host: a host program in plain C99 for the companion library. It loads both
 * libraries by file name at run time, as a trading application does (LoadLibrary and
 * GetProcAddress on Windows, dlopen and dlsym elsewhere), and checks the companion library's
 * functions through the pointers it gets back, with Quorvil() of the host library as the
 * reference for everything they compute. The same source is built natively, for both Windows
 * DLLs (run under wine) and for every Linux cross target (run under qemu).
 *
 *   quorvil_ext_host LIBRARY EXT_LIBRARY [PASS...]
 *
 * LIBRARY and EXT_LIBRARY are the file names handed to the loader (on Windows "quorvil.dll" and
 * "quorvil_ext.dll", found beside the program). Each PASS is one CTest entry; with none, every
 * pass of the table at the bottom runs. The exit status is 0 only if every pass passed.
 */
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#if defined(_WIN32)
#  include <windows.h>
#else
#  include <dlfcn.h>
#endif

#include "golden.h"
#include "quorvil_ext.h"
#include "stream_check.h"

/* ------------------------------------------------------------------------------------------ */
/* Loading by file name                                                                        */

typedef void (*host_symbol)(void);

/* Opens a library; NULL (with a message printed) when it cannot be loaded. */
static void *open_library(const char *path)
{
#if defined(_WIN32)
    HMODULE library = LoadLibraryA(path);
    if (library == NULL) {
        printf("LoadLibrary(\"%s\") failed with error %lu\n", path, (unsigned long)GetLastError());
    }
    return (void *)library;
#else
    void *library = dlopen(path, RTLD_NOW | RTLD_LOCAL);
    if (library == NULL) {
        printf("dlopen(\"%s\") failed: %s\n", path, dlerror());
    }
    return library;
#endif
}

/* The function `name` of an open library, as a generic function pointer to be converted to its
 * real type by the caller; NULL (with a message printed) when it is missing. */
static host_symbol find_function(void *library, const char *name)
{
    host_symbol function = NULL;
#if defined(_WIN32)
    FARPROC symbol = GetProcAddress((HMODULE)library, name);
#else
    void *symbol = dlsym(library, name);
#endif
    if (symbol == NULL) {
        printf("the library has no function %s\n", name);
        return NULL;
    }
    /* POSIX guarantees that a function's address survives the trip through void *. */
    memcpy(&function, &symbol, sizeof function);
    return function;
}

/* The functions under test, resolved by name. */
typedef const char *(QUORVIL_CALL *error_text_function)(int code);

typedef struct host_context {
    golden_function quorvil;       /* the reference: Quorvil() of the host library */
    error_text_function errorText; /* QuorvilErrorText */
    stream_init_function streamInit;
    stream_update_function streamUpdate;
} host_context;

/* Resolves `name` from `library` into the function pointer `out`, or returns 0 from the caller. */
#define RESOLVE(library, name, out)                                                          \
    do {                                                                                     \
        host_symbol symbol_ = find_function(library, name);                                  \
        if (symbol_ == NULL) return 0;                                                       \
        memcpy(&(out), &symbol_, sizeof(out));                                               \
    } while (0)

static int resolve(void *library, void *ext, host_context *host)
{
    RESOLVE(library, "Quorvil", host->quorvil);
    RESOLVE(ext, "QuorvilErrorText", host->errorText);
    RESOLVE(ext, "QuorvilStreamInit", host->streamInit);
    RESOLVE(ext, "QuorvilStreamUpdate", host->streamUpdate);
    return 1;
}

/* ------------------------------------------------------------------------------------------ */
/* Passes                                                                                      */

/* Every return code has a text of its own, and anything else is named unknown. */
static int pass_errors(const host_context *host)
{
    static const int codes[] = {
        QUORVIL_OK,
        QUORVIL_ERROR_NULL_POINTER,
        QUORVIL_ERROR_NEGATIVE_COUNT,
        QUORVIL_ERROR_SHORT_STRIDE,
        QUORVIL_ERROR_COUNT_RANGE,
        QUORVIL_ERROR_OVERLAP,
        QUORVIL_ERROR_NOT_A_STREAM,
    };
    static const int not_codes[] = {1, -7, -1000, 2147483647, -2147483647 - 1};
    const size_t code_count = sizeof codes / sizeof codes[0];
    const char *unknown = host->errorText(not_codes[0]);
    int ok = 1;
    size_t i;
    size_t j;

    if (unknown == NULL || strcmp(unknown, "unknown error code") != 0) {
        printf("QuorvilErrorText(%d) is '%s', not 'unknown error code'\n", not_codes[0],
               unknown == NULL ? "(null)" : unknown);
        ok = 0;
    }
    for (i = 1; i < sizeof not_codes / sizeof not_codes[0]; ++i) {
        const char *text = host->errorText(not_codes[i]);
        if (text != unknown && (text == NULL || strcmp(text, unknown) != 0)) {
            printf("QuorvilErrorText(%d) is '%s', not the unknown-code text\n", not_codes[i],
                   text == NULL ? "(null)" : text);
            ok = 0;
        }
    }
    for (i = 0; i < code_count; ++i) {
        const char *text = host->errorText(codes[i]);
        if (text == NULL || text[0] == '\0' || strchr(text, '\n') != NULL ||
            strcmp(text, unknown) == 0) {
            printf("QuorvilErrorText(%d) is not a line of its own: '%s'\n", codes[i],
                   text == NULL ? "(null)" : text);
            ok = 0;
            continue;
        }
        for (j = 0; j < i; ++j) {
            if (strcmp(text, host->errorText(codes[j])) == 0) {
                printf("QuorvilErrorText(%d) and (%d) are both '%s'\n", codes[j], codes[i], text);
                ok = 0;
            }
        }
    }
    if (strcmp(host->errorText(QUORVIL_OK), "success") != 0) {
        printf("QuorvilErrorText(QUORVIL_OK) is '%s', not 'success'\n",
               host->errorText(QUORVIL_OK));
        ok = 0;
    }
    return ok;
}

/*
 * Streams (tests/common/stream_check.h): every series of the table, with every pair of periods,
 * fed in every chunking (whole, one value at a time, random sizes with many 0- and 1-value
 * updates, in place), with copies taken by struct assignment mid-way, all against one Quorvil()
 * call over the whole series.
 */
static int pass_stream(const host_context *host)
{
    stream_export functions;
    stream_api api;
    unsigned long cases = 0, failed;
    memset(&functions, 0, sizeof functions);
    functions.init = host->streamInit;
    functions.update = host->streamUpdate;
    stream_export_api(&functions, host->quorvil, &api);
    failed = stream_check_all(&api, "stream", &cases);
    printf("stream: %lu of %lu cases bit for bit\n", cases - failed, cases);
    return failed == 0 && cases > 0;
}

/* The same with every call made in the hostile floating-point states of quorvil_host's hostile
 * pass: the same bits, no trap, and the caller's state handed back. */
static int pass_stream_hostile(const host_context *host)
{
    return stream_check_hostile(host->streamInit, host->streamUpdate, host->quorvil,
                                "stream_hostile") == 0;
}

/* Every refused call: its code, and neither the stream nor the output written. */
static int pass_stream_errors(const host_context *host)
{
    return stream_check_refusals(host->streamInit, host->streamUpdate, "stream_errors") == 0;
}

/* A stream saved to a file and read back, whole, cut short and with a byte changed. */
static int pass_stream_saved(const host_context *host)
{
    return stream_check_saved(host->streamInit, host->streamUpdate, host->quorvil,
                              "quorvil_ext_host_saved_stream.bin", "stream_saved") == 0;
}

/*
 * Every pass: one CTest entry each (tests/hosts/CMakeLists.txt lists the same names).
 */
static const struct {
    const char *name;
    int (*run)(const host_context *);
} passes[] = {
    {"errors", pass_errors},
    {"stream", pass_stream},
    {"stream_hostile", pass_stream_hostile},
    {"stream_errors", pass_stream_errors},
    {"stream_saved", pass_stream_saved},
};

int main(int argc, char **argv)
{
    const size_t pass_count = sizeof passes / sizeof passes[0];
    host_context host;
    void *library;
    void *ext;
    int failed = 0;
    int p;
    size_t i;

    if (argc < 3) {
        printf("usage: %s LIBRARY EXT_LIBRARY [PASS...]\npasses:", argv[0]);
        for (i = 0; i < pass_count; ++i) printf(" %s", passes[i].name);
        printf("\n");
        return 2;
    }
    for (p = 3; p < argc; ++p) {
        for (i = 0; i < pass_count && strcmp(argv[p], passes[i].name) != 0; ++i) {}
        if (i == pass_count) {
            printf("unknown pass '%s' on this platform\n", argv[p]);
            return 2;
        }
    }
    library = open_library(argv[1]);
    ext = open_library(argv[2]);
    if (library == NULL || ext == NULL || !resolve(library, ext, &host)) return 1;

    for (i = 0; i < pass_count; ++i) {
        int wanted = argc == 3;
        for (p = 3; p < argc; ++p) wanted |= strcmp(argv[p], passes[i].name) == 0;
        if (!wanted) continue;
        if (!passes[i].run(&host)) {
            printf("pass %s FAILED\n", passes[i].name);
            failed = 1;
        }
    }
    fflush(stdout);
    return failed;
}
