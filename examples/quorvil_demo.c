/*
 * quorvil-demo: a minimal host. It loads the Quorvil library at run time the way a trading
 * application does (by file name, then the function by name), reads one price column from a CSV
 * file, runs the indicator and prints year,close,indicator as CSV.
 *
 *   quorvil-demo [--library PATH] [--column NAME] [--smooth N] [--high-pass N] [CSV-FILE]
 *
 * Defaults: the bundled data/eustockmarkets.csv, column DAX, smoothing period 10, high-pass
 * period 40, and the library built next to this program. The first column of the file is taken
 * as the time axis. The indicator is empty for the first three rows (the warm-up).
 */
#include <errno.h>
#include <limits.h>
#include <stdarg.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#ifdef _WIN32
#include <windows.h>
#else
#include <dlfcn.h>
#endif

#include "quorvil.h"

#ifndef QUORVIL_DEMO_LIBRARY
#define QUORVIL_DEMO_LIBRARY "libquorvil.so"
#endif
#ifndef QUORVIL_DEMO_DATA
#define QUORVIL_DEMO_DATA "data/eustockmarkets.csv"
#endif

typedef void(QUORVIL_CALL *quorvil_function)(const float *, int32_t, int32_t, int32_t, float *);

static const char *program = "quorvil-demo";

static int fail(const char *format, ...)
{
    va_list args;
    fprintf(stderr, "%s: error: ", program);
    va_start(args, format);
    vfprintf(stderr, format, args);
    va_end(args);
    fputc('\n', stderr);
    return 1;
}

static int usage(void)
{
    fprintf(stdout,
            "usage: %s [--library PATH] [--column NAME] [--smooth N] [--high-pass N] [CSV-FILE]\n",
            program);
    return 0;
}

/* A period: a whole number that fits the library's 32-bit argument. */
static int parse_period(const char *name, const char *text, int32_t *value)
{
    char *end = NULL;
    long long v;
    errno = 0;
    v = strtoll(text, &end, 10);
    if (end == text || *end != '\0') {
        fail("%s period '%s' is not an integer", name, text);
        return 0;
    }
    if (errno == ERANGE || v < INT32_MIN || v > INT32_MAX) {
        fail("%s period '%s' does not fit a 32-bit integer", name, text);
        return 0;
    }
    *value = (int32_t)v;
    return 1;
}

/* Reads one line of any length into *line (without the line ending); 0 at end of file. */
static int read_line(FILE *file, char **line, size_t *capacity)
{
    size_t length = 0;
    int ch;
    while ((ch = fgetc(file)) != EOF && ch != '\n') {
        if (length + 2 > *capacity) {
            size_t grown = *capacity == 0 ? 256 : *capacity * 2;
            char *bigger = (char *)realloc(*line, grown);
            if (bigger == NULL) return -1;
            *line = bigger;
            *capacity = grown;
        }
        (*line)[length++] = (char)ch;
    }
    if (ch == EOF && length == 0) return 0;
    if (*line == NULL) {
        *line = (char *)malloc(1);
        if (*line == NULL) return -1;
        *capacity = 1;
    }
    if (length > 0 && (*line)[length - 1] == '\r') length--;
    (*line)[length] = '\0';
    return 1;
}

/* Splits a line in place at commas; returns the number of fields (at most max). */
static size_t split_fields(char *line, char **fields, size_t max)
{
    size_t n = 0;
    char *p = line;
    for (;;) {
        char *comma = strchr(p, ',');
        if (n < max) fields[n] = p;
        n++;
        if (comma == NULL) break;
        *comma = '\0';
        p = comma + 1;
    }
    return n;
}

static char *copy_text(const char *text)
{
    size_t n = strlen(text) + 1;
    char *copy = (char *)malloc(n);
    if (copy != NULL) memcpy(copy, text, n);
    return copy;
}

typedef struct series_file {
    size_t rows;
    size_t capacity;
    float *close;
    char **time;  /* the first column of each row, as written in the file */
    char **close_text;
} series_file;

static void free_series(series_file *s)
{
    size_t i;
    for (i = 0; i < s->rows; ++i) {
        free(s->time[i]);
        free(s->close_text[i]);
    }
    free(s->close);
    free(s->time);
    free(s->close_text);
}

#define MAX_FIELDS 256

static int read_series(const char *path, const char *column, series_file *s)
{
    FILE *file = fopen(path, "r");
    char *line = NULL;
    size_t capacity = 0;
    char *fields[MAX_FIELDS];
    size_t field_count;
    size_t wanted = (size_t)-1;
    size_t line_number = 1;
    size_t i;
    int status = 1;
    int got;
    memset(s, 0, sizeof *s);
    if (file == NULL) return fail("cannot open '%s': %s", path, strerror(errno));
    got = read_line(file, &line, &capacity);
    if (got <= 0) {
        fail(got < 0 ? "out of memory reading '%s'" : "'%s' is empty", path);
        goto done;
    }
    field_count = split_fields(line, fields, MAX_FIELDS);
    if (field_count > MAX_FIELDS) field_count = MAX_FIELDS;
    for (i = 0; i < field_count; ++i) {
        if (strcmp(fields[i], column) == 0) wanted = i;
    }
    if (wanted == (size_t)-1 || wanted == 0) {
        fail("'%s' has no price column '%s'", path, column);
        goto done;
    }
    while ((got = read_line(file, &line, &capacity)) > 0) {
        char *end = NULL;
        double value;
        line_number++;
        if (line[0] == '\0') continue;
        field_count = split_fields(line, fields, MAX_FIELDS);
        if (field_count <= wanted) {
            fail("%s:%lu: row has no '%s' field", path, (unsigned long)line_number, column);
            goto done;
        }
        errno = 0;
        value = strtod(fields[wanted], &end);
        if (end == fields[wanted] || *end != '\0') {
            fail("%s:%lu: '%s' value '%s' is not a number", path, (unsigned long)line_number, column,
                 fields[wanted]);
            goto done;
        }
        if (s->rows == (size_t)INT32_MAX) {
            fail("'%s' has more rows than the library's 32-bit count can hold", path);
            goto done;
        }
        if (s->rows == s->capacity) {
            size_t grown = s->capacity == 0 ? 1024 : s->capacity * 2;
            float *close = (float *)realloc(s->close, grown * sizeof *close);
            char **time = close == NULL ? NULL : (char **)realloc(s->time, grown * sizeof *time);
            char **text = time == NULL ? NULL : (char **)realloc(s->close_text, grown * sizeof *text);
            if (close != NULL) s->close = close;
            if (time != NULL) s->time = time;
            if (text == NULL) {
                fail("out of memory reading '%s'", path);
                goto done;
            }
            s->close_text = text;
            s->capacity = grown;
        }
        s->close[s->rows] = (float)value;
        s->time[s->rows] = copy_text(fields[0]);
        s->close_text[s->rows] = copy_text(fields[wanted]);
        if (s->time[s->rows] == NULL || s->close_text[s->rows] == NULL) {
            s->rows++;
            fail("out of memory reading '%s'", path);
            goto done;
        }
        s->rows++;
    }
    if (got < 0) {
        fail("out of memory reading '%s'", path);
        goto done;
    }
    if (ferror(file)) {
        fail("cannot read '%s'", path);
        goto done;
    }
    if (s->rows == 0) {
        fail("'%s' has no rows of data", path);
        goto done;
    }
    status = 0;
done:
    free(line);
    fclose(file);
    if (status != 0) free_series(s);
    return status;
}

static quorvil_function load_quorvil(const char *path)
{
#ifdef _WIN32
    HMODULE library = LoadLibraryA(path);
    FARPROC symbol;
    if (library == NULL) {
        fail("cannot load '%s' (Windows error %lu)", path, (unsigned long)GetLastError());
        return NULL;
    }
    symbol = GetProcAddress(library, "Quorvil");
    if (symbol == NULL) {
        fail("'%s' has no export 'Quorvil'", path);
        return NULL;
    }
    {
        quorvil_function f;
        memcpy(&f, &symbol, sizeof f);
        return f;
    }
#else
    void *library = dlopen(path, RTLD_NOW | RTLD_LOCAL);
    void *symbol;
    quorvil_function f;
    if (library == NULL) {
        fail("cannot load '%s': %s", path, dlerror());
        return NULL;
    }
    symbol = dlsym(library, "Quorvil");
    if (symbol == NULL) {
        fail("'%s' has no export 'Quorvil'", path);
        return NULL;
    }
    /* POSIX guarantees that a function pointer survives this round trip. */
    memcpy(&f, &symbol, sizeof f);
    return f;
#endif
}

int main(int argc, char **argv)
{
    const char *library_path = QUORVIL_DEMO_LIBRARY;
    const char *data_path = QUORVIL_DEMO_DATA;
    const char *column = "DAX";
    int32_t smooth = 10;
    int32_t high_pass = 40;
    int have_file = 0;
    series_file s;
    quorvil_function quorvil;
    float *indicator;
    size_t i;
    int a;

    for (a = 1; a < argc; ++a) {
        const char *arg = argv[a];
        const int has_value = a + 1 < argc;
        if (strcmp(arg, "--help") == 0 || strcmp(arg, "-h") == 0) {
            return usage();
        } else if (strcmp(arg, "--library") == 0 && has_value) {
            library_path = argv[++a];
        } else if (strcmp(arg, "--column") == 0 && has_value) {
            column = argv[++a];
        } else if (strcmp(arg, "--smooth") == 0 && has_value) {
            if (!parse_period("smoothing", argv[++a], &smooth)) return 1;
        } else if (strcmp(arg, "--high-pass") == 0 && has_value) {
            if (!parse_period("high-pass", argv[++a], &high_pass)) return 1;
        } else if (arg[0] == '-' && arg[1] != '\0') {
            const int known = strcmp(arg, "--library") == 0 || strcmp(arg, "--column") == 0 ||
                              strcmp(arg, "--smooth") == 0 || strcmp(arg, "--high-pass") == 0;
            fail(known ? "option '%s' needs a value (see --help)" : "unknown option '%s' (see --help)", arg);
            return 2;
        } else if (!have_file) {
            data_path = arg;
            have_file = 1;
        } else {
            fail("more than one input file given (see --help)");
            return 2;
        }
    }

    if (read_series(data_path, column, &s) != 0) return 1;
    quorvil = load_quorvil(library_path);
    if (quorvil == NULL) {
        free_series(&s);
        return 1;
    }
    indicator = (float *)malloc(s.rows * sizeof *indicator);
    if (indicator == NULL) {
        free_series(&s);
        return fail("out of memory");
    }
    quorvil(s.close, smooth, high_pass, (int32_t)s.rows, indicator);

    printf("year,close,indicator\n");
    for (i = 0; i < s.rows; ++i) {
        if (i < 3) {
            printf("%s,%s,\n", s.time[i], s.close_text[i]);
        } else {
            printf("%s,%s,%.9g\n", s.time[i], s.close_text[i], (double)indicator[i]);
        }
    }
    free(indicator);
    free_series(&s);
    if (fflush(stdout) != 0 || ferror(stdout)) return fail("cannot write the output");
    return 0;
}
