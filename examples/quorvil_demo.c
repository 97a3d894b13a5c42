/*
 * quorvil-demo: a minimal host. It loads the Quorvil library at run time the way a trading
 * application does (by file name, then the function by name), reads one price column from a CSV
 * file, runs the indicator and prints the time, the price and the indicator as CSV.
 *
 *   quorvil-demo [--library PATH] [--column NAME] [--smooth N] [--high-pass N] [CSV-FILE]
 *
 * `quorvil-demo --help` describes the options, their defaults, the input and the output.
 *
 * The file is read twice. The first pass checks everything and keeps only the prices, as the
 * floats the library takes; the second, after the library has run, copies the time column to
 * the output. Memory therefore grows with the number of rows (two floats each), not with the
 * size of the file, and nothing is printed unless the whole input is good.
 */
#include <ctype.h>
#include <errno.h>
#include <float.h>
#include <limits.h>
#include <math.h>
#include <stdarg.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>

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

#ifndef S_ISDIR
#define S_ISDIR(mode) (((mode)&S_IFMT) == S_IFDIR)
#endif
#ifndef S_ISREG
#define S_ISREG(mode) (((mode)&S_IFMT) == S_IFREG)
#endif

typedef void(QUORVIL_CALL *quorvil_function)(const float *, int32_t, int32_t, int32_t, float *);

static const char *program = "quorvil-demo";

/* Rows the library's indicator leaves unwritten at the start (the warm-up). */
#define WARM_UP 3
/* A record longer than this is not a price table (a binary file, a missing line end). */
#define MAX_RECORD ((size_t)4 << 20)
/* Column names listed in the error for an unknown column before the rest are counted. */
#define LISTED_COLUMNS 24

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
    printf("usage: %s [--library PATH] [--column NAME] [--smooth N] [--high-pass N] [CSV-FILE]\n"
           "\n"
           "Runs the Quorvil indicator over one price column of a CSV file and prints the result\n"
           "as CSV. The library is loaded at run time by file name, as a trading application\n"
           "loads it.\n"
           "\n"
           "  CSV-FILE        the input (default: %s).\n"
           "                  CSV as in RFC 4180: comma-separated fields, each optionally in\n"
           "                  double quotes (a quote inside one written twice), LF or CRLF line\n"
           "                  ends, an optional UTF-8 byte order mark. The first line names the\n"
           "                  columns, each name once. The first column is the time (a date, a\n"
           "                  time or a number), passed through as text. Prices are decimal\n"
           "                  numbers (or inf, nan) within the 32-bit float range.\n"
           "  --column NAME   the price column (default: DAX); its exact name, else the one\n"
           "                  name that matches ignoring case and surrounding blanks\n"
           "  --smooth N      smoothing period in bars, an integer of at least 1 (default: 10)\n"
           "  --high-pass N   high-pass period in bars, an integer of at least 1 (default: 40)\n"
           "  --library PATH  the Quorvil library to load\n"
           "                  (default: %s)\n"
           "  -h, --help      print this help and exit\n"
           "\n"
           "Options also take the form --column=NAME; '--' ends the options.\n"
           "\n"
           "Output, on stdout: a header line with the time column's name, the price column's\n"
           "name and 'indicator', then one line per data row of the input: the time as written\n"
           "in the file, the price as the 32-bit float given to the library, and the indicator,\n"
           "empty on the first three rows (the warm-up). Numbers are printed with the fewest\n"
           "digits that read back as the same 32-bit float. Fields are quoted where CSV needs it.\n"
           "\n"
           "Errors: one line on stderr naming the problem (with the line number for a bad row),\n"
           "nothing on stdout, exit status 1; 2 for a bad command line.\n",
           program, QUORVIL_DEMO_DATA, QUORVIL_DEMO_LIBRARY);
    return 0;
}

/* A period: a whole number of at least 1 that fits the library's 32-bit argument. */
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
    if (v < 1) {
        fail("%s period %lld is below 1: a filter needs a period of at least one bar", name, v);
        return 0;
    }
    *value = (int32_t)v;
    return 1;
}

/* ---------------------------------------------------------------------------------------------
 * CSV records (RFC 4180), read through a buffer of our own.
 */

typedef struct csv_reader {
    FILE *file;
    const char *path;
    unsigned long line;        /* physical line the reader is on, from 1 */
    unsigned long record_line; /* line on which the last record started */
    size_t fill, position;
    unsigned char buffer[1 << 16];
    /* The last record: its fields' text, one after another, each ended by '\0'. */
    char *text;
    size_t text_length, text_capacity;
    size_t *starts; /* offset in text of each field */
    size_t fields, fields_capacity;
    int quoted_any; /* the record had a quoted field (so it is not a blank line) */
} csv_reader;

static int next_byte(csv_reader *r)
{
    if (r->position == r->fill) {
        r->fill = fread(r->buffer, 1, sizeof r->buffer, r->file);
        r->position = 0;
        if (r->fill == 0) return EOF;
    }
    return r->buffer[r->position++];
}

static int peek_byte(csv_reader *r)
{
    int c = next_byte(r);
    if (c != EOF) r->position--;
    return c;
}

static int append_text(csv_reader *r, char c)
{
    if (r->text_length == r->text_capacity) {
        size_t grown = r->text_capacity == 0 ? 256 : r->text_capacity * 2;
        char *bigger;
        if (r->text_capacity >= MAX_RECORD) {
            return fail("%s:%lu: a record longer than %lu MiB; is this a CSV file?", r->path,
                        r->record_line, (unsigned long)(MAX_RECORD >> 20));
        }
        bigger = (char *)realloc(r->text, grown);
        if (bigger == NULL) return fail("out of memory reading '%s'", r->path);
        r->text = bigger;
        r->text_capacity = grown;
    }
    r->text[r->text_length++] = c;
    return 0;
}

static int start_field(csv_reader *r)
{
    if (r->fields == r->fields_capacity) {
        size_t grown = r->fields_capacity == 0 ? 16 : r->fields_capacity * 2;
        size_t *bigger = (size_t *)realloc(r->starts, grown * sizeof *bigger);
        if (bigger == NULL) return fail("out of memory reading '%s'", r->path);
        r->starts = bigger;
        r->fields_capacity = grown;
    }
    r->starts[r->fields++] = r->text_length;
    return 0;
}

static const char *field(const csv_reader *r, size_t i) { return r->text + r->starts[i]; }

/* A line end: LF, CRLF or a lone CR. c is the byte just read. */
static int is_line_end(csv_reader *r, int c)
{
    if (c == '\n') return 1;
    if (c == '\r') {
        if (peek_byte(r) == '\n') next_byte(r);
        return 1;
    }
    return 0;
}

/*
 * Reads the next record into r. Returns 1 for a record, 0 at the end of the file and -1 after
 * an error (reported; fail() returns 1, so `return -fail(...)` gives -1). An embedded NUL byte, a quote left open at the end of the file and text
 * after a closing quote are errors.
 */
static int read_record(csv_reader *r)
{
    int c = next_byte(r);
    if (c == EOF) {
        if (!ferror(r->file)) return 0;
        fail("cannot read '%s': %s", r->path, strerror(errno));
        return -1;
    }
    r->text_length = 0;
    r->fields = 0;
    r->quoted_any = 0;
    r->record_line = r->line;
    if (start_field(r)) return -1;
    for (;;) {
        if (c == '\0') {
            return -fail("%s:%lu: the file holds a NUL byte; is it a text file?", r->path, r->line);
        }
        if (c == '"' && r->text_length == r->starts[r->fields - 1]) {
            /* A quoted field: up to the closing quote, "" standing for one quote. */
            r->quoted_any = 1;
            for (;;) {
                c = next_byte(r);
                if (c == EOF) {
                    if (ferror(r->file)) return -fail("cannot read '%s': %s", r->path, strerror(errno));
                    return -fail("%s:%lu: a quoted field is not closed before the end of the file",
                                 r->path, r->record_line);
                }
                if (c == '\0') {
                    return -fail("%s:%lu: the file holds a NUL byte; is it a text file?", r->path,
                                 r->line);
                }
                if (c == '"') {
                    if (peek_byte(r) != '"') break;
                    next_byte(r);
                } else if (c == '\n' || (c == '\r' && peek_byte(r) != '\n')) {
                    r->line++;
                }
                if (append_text(r, (char)c)) return -1;
            }
            c = next_byte(r);
            if (c != ',' && c != EOF && c != '\n' && c != '\r') {
                return -fail("%s:%lu: text after the closing quote of field %lu", r->path, r->line,
                             (unsigned long)r->fields);
            }
            if (c == EOF) {
                if (ferror(r->file)) return -fail("cannot read '%s': %s", r->path, strerror(errno));
                break;
            }
            continue;
        }
        if (c == ',') {
            if (append_text(r, '\0') || start_field(r)) return -1;
        } else if (is_line_end(r, c)) {
            r->line++;
            break;
        } else if (append_text(r, (char)c)) {
            return -1;
        }
        c = next_byte(r);
        if (c == EOF) {
            if (ferror(r->file)) return -fail("cannot read '%s': %s", r->path, strerror(errno));
            break;
        }
    }
    if (append_text(r, '\0')) return -1;
    return 1;
}

/* A line with nothing on it but blanks, outside quotes: skipped wherever it is. */
static int blank_record(const csv_reader *r)
{
    const char *p = field(r, 0);
    if (r->fields != 1 || r->quoted_any) return 0;
    while (*p == ' ' || *p == '\t') p++;
    return *p == '\0';
}

/* ---------------------------------------------------------------------------------------------
 * The header and the price column.
 */

/* The text of s without blanks at either end, as [*start, *start + *length). */
static void trimmed(const char *s, const char **start, size_t *length)
{
    size_t n = strlen(s);
    while (n > 0 && (*s == ' ' || *s == '\t')) s++, n--;
    while (n > 0 && (s[n - 1] == ' ' || s[n - 1] == '\t')) n--;
    *start = s;
    *length = n;
}

static int same_ignoring_case(const char *a, const char *b)
{
    const char *sa, *sb;
    size_t na, nb, i;
    trimmed(a, &sa, &na);
    trimmed(b, &sb, &nb);
    if (na != nb) return 0;
    for (i = 0; i < na; ++i) {
        if (tolower((unsigned char)sa[i]) != tolower((unsigned char)sb[i])) return 0;
    }
    return 1;
}

typedef struct header {
    size_t columns;
    size_t price;      /* index of the price column */
    char *time_name;   /* the first column's name */
    char *price_name;  /* the price column's name, as written in the file */
} header;

static char *copy_text(const char *text)
{
    size_t n = strlen(text) + 1;
    char *copy = (char *)malloc(n);
    if (copy != NULL) memcpy(copy, text, n);
    return copy;
}

/* The names of the price columns, for an error: 'Open', 'High', ... */
static void list_columns(const csv_reader *r, char *out, size_t size)
{
    size_t i, used = 0;
    out[0] = '\0';
    for (i = 1; i < r->fields && used + 1 < size; ++i) {
        int n;
        if (i > LISTED_COLUMNS) {
            snprintf(out + used, size - used, ", and %lu more", (unsigned long)(r->fields - i));
            return;
        }
        n = snprintf(out + used, size - used, "%s'%s'", i > 1 ? ", " : "", field(r, i));
        if (n < 0) return;
        used += (size_t)n < size - used ? (size_t)n : size - used - 1;
    }
}

static int read_header(csv_reader *r, const char *column, header *h)
{
    size_t i, j, match = 0, matches = 0;
    int got;
    /* The first buffer holds the start of the file: a UTF-8 byte order mark is skipped, UTF-16
     * is refused rather than read as garbage. */
    if (peek_byte(r) != EOF && r->position == 0) {
        const unsigned char *b = r->buffer;
        if (r->fill >= 3 && b[0] == 0xEF && b[1] == 0xBB && b[2] == 0xBF) {
            r->position = 3;
        } else if (r->fill >= 2 && ((b[0] == 0xFF && b[1] == 0xFE) || (b[0] == 0xFE && b[1] == 0xFF))) {
            return fail("'%s' is UTF-16 text; save it as UTF-8 (or ASCII)", r->path);
        }
    }
    do {
        got = read_record(r);
    } while (got > 0 && blank_record(r));
    if (got < 0) return 1;
    if (got == 0) return fail("'%s' is empty", r->path);
    h->columns = r->fields;
    if (r->fields < 2) {
        return fail("%s:%lu: the header names one column ('%s'); the file needs a time column and "
                    "a price column",
                    r->path, r->record_line, field(r, 0));
    }
    for (i = 0; i < r->fields; ++i) {
        for (j = i + 1; j < r->fields; ++j) {
            if (strcmp(field(r, i), field(r, j)) == 0) {
                return fail("%s:%lu: two columns are named '%s' (columns %lu and %lu)", r->path,
                            r->record_line, field(r, i), (unsigned long)i + 1,
                            (unsigned long)j + 1);
            }
        }
    }
    for (i = 1; i < r->fields && matches == 0; ++i) {
        if (strcmp(field(r, i), column) == 0) match = i, matches = 1;
    }
    if (matches == 0) {
        for (i = 1; i < r->fields; ++i) {
            if (same_ignoring_case(field(r, i), column)) {
                if (matches == 1) {
                    return fail("'%s': the price column '%s' is ambiguous: '%s' and '%s' both "
                                "match it ignoring case",
                                r->path, column, field(r, match), field(r, i));
                }
                match = i;
                matches = 1;
            }
        }
    }
    if (matches == 0) {
        char names[1024];
        if (strcmp(field(r, 0), column) == 0 || same_ignoring_case(field(r, 0), column)) {
            return fail("'%s': '%s' is the time column (the first); choose a price column with "
                        "--column",
                        r->path, field(r, 0));
        }
        list_columns(r, names, sizeof names);
        return fail("'%s' has no price column '%s'; its price columns are %s (the time column is "
                    "'%s')",
                    r->path, column, names, field(r, 0));
    }
    h->price = match;
    h->time_name = copy_text(field(r, 0));
    h->price_name = copy_text(field(r, match));
    if (h->time_name == NULL || h->price_name == NULL) return fail("out of memory");
    return 0;
}

/* ---------------------------------------------------------------------------------------------
 * Prices.
 */

/*
 * A price: a decimal number ([+-] digits [. digits] [e [+-] digits]), or inf, infinity or nan
 * in any case, with blanks around it allowed. The text is rounded to the nearest double and
 * that to the nearest float, as the Python package converts a parsed CSV column. A finite value
 * whose float would be infinite is refused.
 * Returns 0 and the float, 1 for text that is no number, 2 for a value beyond the float range.
 */
static int parse_price(const char *text, float *value)
{
    const char *start, *p;
    size_t length;
    char number[512];
    char *end = NULL;
    double v;
    int digits = 0;
    trimmed(text, &start, &length);
    if (length == 0 || length >= sizeof number) return 1;
    memcpy(number, start, length);
    number[length] = '\0';
    p = number;
    if (*p == '+' || *p == '-') p++;
    if (same_ignoring_case(p, "inf") || same_ignoring_case(p, "infinity") ||
        same_ignoring_case(p, "nan")) {
        v = strtod(number, &end);
        *value = (float)v;
        return 0;
    }
    while (isdigit((unsigned char)*p)) p++, digits++;
    if (*p == '.') {
        p++;
        while (isdigit((unsigned char)*p)) p++, digits++;
    }
    if (digits == 0) return 1;
    if (*p == 'e' || *p == 'E') {
        p++;
        if (*p == '+' || *p == '-') p++;
        if (!isdigit((unsigned char)*p)) return 1;
        while (isdigit((unsigned char)*p)) p++;
    }
    if (*p != '\0') return 1;
    v = strtod(number, &end);
    /* From 2^128 - 2^103 on, a double rounds to an infinite float. */
    if (!(fabs(v) < 0x1.ffffffp127)) return 2;
    *value = (float)v;
    return 0;
}

typedef struct prices {
    float *values;
    size_t rows, capacity;
} prices;

static int add_price(prices *s, float value, const char *path)
{
    if (s->rows == (size_t)INT32_MAX) {
        return fail("'%s' has more rows than the library's 32-bit count can hold", path);
    }
    if (s->rows == s->capacity) {
        size_t grown = s->capacity == 0 ? 4096 : s->capacity * 2;
        float *bigger;
        if (grown > (size_t)INT32_MAX) grown = (size_t)INT32_MAX;
        bigger = (float *)realloc(s->values, grown * sizeof *bigger);
        if (bigger == NULL) return fail("out of memory reading '%s'", path);
        s->values = bigger;
        s->capacity = grown;
    }
    s->values[s->rows++] = value;
    return 0;
}

/* Checks a data record's shape; 0 when it has the header's columns. */
static int check_row(const csv_reader *r, const header *h)
{
    if (r->fields <= h->price) {
        return fail("%s:%lu: row has no '%s' field (%lu fields, the header has %lu)", r->path,
                    r->record_line, h->price_name, (unsigned long)r->fields,
                    (unsigned long)h->columns);
    }
    if (r->fields != h->columns) {
        return fail("%s:%lu: row has %lu fields, the header has %lu", r->path, r->record_line,
                    (unsigned long)r->fields, (unsigned long)h->columns);
    }
    return 0;
}

/* First pass: every row checked, the prices kept. */
static int read_prices(csv_reader *r, const header *h, prices *s)
{
    int got;
    while ((got = read_record(r)) > 0) {
        float value = 0.0f;
        int status;
        if (blank_record(r)) continue;
        if (check_row(r, h)) return 1;
        status = parse_price(field(r, h->price), &value);
        if (status == 1) {
            return fail("%s:%lu: '%s' value '%s' is not a number", r->path, r->record_line,
                        h->price_name, field(r, h->price));
        }
        if (status == 2) {
            return fail("%s:%lu: '%s' value '%s' is beyond the 32-bit float range (largest "
                        "3.4028235e+38)",
                        r->path, r->record_line, h->price_name, field(r, h->price));
        }
        if (add_price(s, value, r->path)) return 1;
    }
    if (got < 0) return 1;
    if (s->rows == 0) return fail("'%s' has no rows of data", r->path);
    return 0;
}

/* ---------------------------------------------------------------------------------------------
 * Output.
 */

/* The field as CSV: in quotes, with quotes doubled, when it holds a comma, a quote or a line end
 * or starts or ends with a blank. */
static void put_field(const char *text)
{
    const char *p;
    size_t n = strlen(text);
    int quote = n > 0 && (text[0] == ' ' || text[0] == '\t' || text[n - 1] == ' ' ||
                          text[n - 1] == '\t');
    for (p = text; *p != '\0' && !quote; ++p) {
        quote = *p == ',' || *p == '"' || *p == '\n' || *p == '\r';
    }
    if (!quote) {
        fwrite(text, 1, n, stdout);
        return;
    }
    putchar('"');
    for (p = text; *p != '\0'; ++p) {
        if (*p == '"') putchar('"');
        putchar(*p);
    }
    putchar('"');
}

/* The fewest significant digits, from `digits` to 9 (which always suffice), that read back as the
 * same float, as printf writes them: the exact, slow way. */
static int format_float_printf(char *out, size_t size, float value, int digits)
{
    for (; digits < 9; ++digits) {
        int n = snprintf(out, size, "%.*g", digits, (double)value);
        if (strtof(out, NULL) == value) return n;
    }
    return snprintf(out, size, "%.9g", (double)value);
}

/* value * 10^p, with one rounding where 10^|p| is exact (up to 10^22). */
static double times_power_of_ten(double value, int p)
{
    static const double exact[23] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                     1e8,  1e9,  1e10, 1e11, 1e12, 1e13, 1e14, 1e15,
                                     1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};
    if (p >= 0) return p <= 22 ? value * exact[p] : value * pow(10.0, p);
    return -p <= 22 ? value / exact[-p] : value / pow(10.0, -p);
}

/* The significant digits (precision of them, no sign) with the decimal exponent of the first,
 * written as %.<precision>g writes them: fixed notation for exponents from -4 to below the
 * precision, else d.ddde+XX; trailing zeros dropped. */
static int compose_number(char *out, size_t size, int negative, const char *digits, int precision,
                          int exponent)
{
    char text[48];
    size_t n = 0;
    int count = precision, i;
    while (count > 1 && digits[count - 1] == '0') count--;
    if (negative) text[n++] = '-';
    if (exponent >= -4 && exponent < precision) {
        if (exponent < 0) {
            text[n++] = '0';
            text[n++] = '.';
            for (i = -1; i > exponent; --i) text[n++] = '0';
            for (i = 0; i < count; ++i) text[n++] = digits[i];
        } else {
            for (i = 0; i <= exponent; ++i) text[n++] = i < count ? digits[i] : '0';
            if (count > exponent + 1) {
                text[n++] = '.';
                for (i = exponent + 1; i < count; ++i) text[n++] = digits[i];
            }
        }
    } else {
        int magnitude = exponent < 0 ? -exponent : exponent;
        text[n++] = digits[0];
        if (count > 1) {
            text[n++] = '.';
            for (i = 1; i < count; ++i) text[n++] = digits[i];
        }
        text[n++] = 'e';
        text[n++] = exponent < 0 ? '-' : '+';
        if (magnitude >= 100) text[n++] = (char)('0' + magnitude / 100);
        text[n++] = (char)('0' + magnitude / 10 % 10);
        text[n++] = (char)('0' + magnitude % 10);
    }
    text[n] = '\0';
    return snprintf(out, size, "%s", text);
}

/*
 * The fewest significant digits (at least 6, at most 9, which always suffice) that read back as
 * the same float, exactly as format_float_printf() writes them, without its cost (printf and
 * strtof on every length take most of the demo's time on a large file). For each length the
 * value is scaled in double to an integer of that many digits and rounded, and the integer is
 * compared with the scaled bounds of the interval that reads back as the value (halfway to
 * each neighbouring float). The doubles carry some 15 digits more than the question needs, so
 * only a value within a hair of a rounding tie or of a bound is undecided; such a value goes to
 * the exact way from that length on.
 */
static int format_float(char *out, size_t size, float value)
{
    double v, low, high;
    float magnitude, below, above;
    int exponent, length;
    if (isnan(value)) return snprintf(out, size, "nan");
    if (isinf(value)) return snprintf(out, size, value > 0 ? "inf" : "-inf");
    if (value == 0.0f) return snprintf(out, size, signbit(value) ? "-0" : "0");
    magnitude = fabsf(value);
    v = (double)magnitude;
    below = nextafterf(magnitude, 0.0f);
    above = nextafterf(magnitude, INFINITY);
    /* Sums of two neighbouring floats are exact in double, and so are their halves. */
    low = ((double)below + v) * 0.5;
    high = isinf(above) ? v + (v - (double)below) * 0.5 : ((double)above + v) * 0.5;
    exponent = (int)floor(log10(v));
    if (v >= times_power_of_ten(1.0, exponent + 1)) {
        exponent++;
    } else if (v < times_power_of_ten(1.0, exponent)) {
        exponent--;
    }
    for (length = 6; length <= 9; ++length) {
        const int p = length - 1 - exponent;
        const double scaled = times_power_of_ten(v, p);
        const double whole = floor(scaled + 0.5);
        const double margin = scaled * 1e-12;
        const double lo = times_power_of_ten(low, p), hi = times_power_of_ten(high, p);
        char digits[24];
        int e = exponent;
        long long n;
        if (fabs(scaled - floor(scaled) - 0.5) < margin) break; /* nearly a tie */
        if (whole < lo - margin || whole > hi + margin) continue; /* reads back as another */
        if (!(whole > lo + margin && whole < hi - margin)) break; /* nearly on a bound */
        n = (long long)whole;
        if (whole >= times_power_of_ten(1.0, length)) { /* rounded up to the next power of 10 */
            n /= 10;
            e++;
        }
        snprintf(digits, sizeof digits, "%lld", n);
        return compose_number(out, size, value < 0.0f, digits, length, e);
    }
    return format_float_printf(out, size, value, length > 9 ? 9 : length);
}

/* Second pass: the time column of each data row, the price and the indicator. */
static int write_rows(csv_reader *r, const header *h, const prices *s, const float *indicator)
{
    size_t row = 0;
    int got;
    char number[64];
    put_field(h->time_name);
    putchar(',');
    put_field(h->price_name);
    fputs(",indicator\n", stdout);
    while ((got = read_record(r)) > 0) {
        int n;
        if (blank_record(r)) continue;
        if (row == s->rows || r->fields != h->columns) break;
        put_field(field(r, 0));
        putchar(',');
        n = format_float(number, sizeof number, s->values[row]);
        fwrite(number, 1, (size_t)n, stdout);
        putchar(',');
        if (row >= WARM_UP) {
            n = format_float(number, sizeof number, indicator[row]);
            fwrite(number, 1, (size_t)n, stdout);
        }
        putchar('\n');
        row++;
    }
    if (got < 0) return 1;
    if (row != s->rows || got > 0) return fail("'%s' changed while it was being read", r->path);
    return 0;
}

/* ---------------------------------------------------------------------------------------------
 * The library.
 */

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

/* Opens the input: a regular file (it is read twice, so not a pipe). */
static FILE *open_input(const char *path, struct stat *info)
{
    FILE *file = fopen(path, "rb");
    if (file == NULL) {
        fail("cannot open '%s': %s", path, strerror(errno));
        return NULL;
    }
    if (fstat(fileno(file), info) != 0) {
        fail("cannot read '%s': %s", path, strerror(errno));
    } else if (S_ISDIR(info->st_mode)) {
        fail("'%s' is a directory, not a CSV file", path);
    } else if (!S_ISREG(info->st_mode)) {
        fail("'%s' is not a regular file (the demo reads its input twice)", path);
    } else {
        return file;
    }
    fclose(file);
    return NULL;
}

static int unchanged(FILE *file, const struct stat *before)
{
    struct stat now;
    return fstat(fileno(file), &now) == 0 && now.st_size == before->st_size &&
           now.st_mtime == before->st_mtime;
}

/* The value of option name in argv[*a], as --name VALUE or --name=VALUE; NULL if it is not that
 * option. *missing is set when the option has no value. */
static const char *option_value(int argc, char **argv, int *a, const char *name, int *missing)
{
    const char *arg = argv[*a];
    size_t n = strlen(name);
    if (strncmp(arg, name, n) != 0) return NULL;
    if (arg[n] == '=') return arg + n + 1;
    if (arg[n] != '\0') return NULL;
    if (*a + 1 >= argc) {
        *missing = 1;
        return NULL;
    }
    return argv[++*a];
}

int main(int argc, char **argv)
{
    static char output_buffer[1 << 16];
    const char *library_path = QUORVIL_DEMO_LIBRARY;
    const char *data_path = QUORVIL_DEMO_DATA;
    const char *column = "DAX";
    int32_t smooth = 10;
    int32_t high_pass = 40;
    int have_file = 0, options_done = 0;
    csv_reader *reader;
    header h = {0, 0, NULL, NULL};
    prices s = {NULL, 0, 0};
    struct stat info;
    quorvil_function quorvil;
    float *indicator = NULL;
    int status = 1;
    int a;

    for (a = 1; a < argc; ++a) {
        const char *arg = argv[a];
        const char *value;
        int missing = 0;
        if (options_done || arg[0] != '-' || arg[1] == '\0') {
            if (have_file) {
                fail("more than one input file given (see --help)");
                return 2;
            }
            data_path = arg;
            have_file = 1;
        } else if (strcmp(arg, "--") == 0) {
            options_done = 1;
        } else if (strcmp(arg, "--help") == 0 || strcmp(arg, "-h") == 0) {
            return usage();
        } else if ((value = option_value(argc, argv, &a, "--library", &missing)) != NULL) {
            library_path = value;
        } else if ((value = option_value(argc, argv, &a, "--column", &missing)) != NULL) {
            column = value;
        } else if ((value = option_value(argc, argv, &a, "--smooth", &missing)) != NULL) {
            if (!parse_period("smoothing", value, &smooth)) return 2;
        } else if ((value = option_value(argc, argv, &a, "--high-pass", &missing)) != NULL) {
            if (!parse_period("high-pass", value, &high_pass)) return 2;
        } else {
            fail(missing ? "option '%s' needs a value (see --help)" : "unknown option '%s' (see --help)",
                 arg);
            return 2;
        }
    }

    reader = (csv_reader *)calloc(1, sizeof *reader);
    if (reader == NULL) return fail("out of memory");
    reader->path = data_path;
    reader->line = 1;
    reader->file = open_input(data_path, &info);
    if (reader->file == NULL) goto done;
    if (read_header(reader, column, &h) || read_prices(reader, &h, &s)) goto done;

    quorvil = load_quorvil(library_path);
    if (quorvil == NULL) goto done;
    indicator = (float *)malloc(s.rows * sizeof *indicator);
    if (indicator == NULL) {
        fail("out of memory");
        goto done;
    }
    quorvil(s.values, smooth, high_pass, (int32_t)s.rows, indicator);

    if (!unchanged(reader->file, &info) || fseek(reader->file, 0, SEEK_SET) != 0) {
        fail("'%s' changed while it was being read", data_path);
        goto done;
    }
    reader->fill = reader->position = 0;
    reader->line = 1;
    clearerr(reader->file);
    setvbuf(stdout, output_buffer, _IOFBF, sizeof output_buffer);
    {
        header again = {0, 0, NULL, NULL};
        if (read_header(reader, column, &again)) goto done;
        free(again.time_name);
        free(again.price_name);
    }
    if (write_rows(reader, &h, &s, indicator)) goto done;
    if (fflush(stdout) != 0 || ferror(stdout)) {
        fail("cannot write the output: %s", strerror(errno));
        goto done;
    }
    status = 0;
done:
    if (reader->file != NULL) fclose(reader->file);
    free(reader->text);
    free(reader->starts);
    free(reader);
    free(h.time_name);
    free(h.price_name);
    free(s.values);
    free(indicator);
    return status;
}
