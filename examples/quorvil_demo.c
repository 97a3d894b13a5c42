/*
 * quorvil-demo: a minimal host. It loads the Quorvil library at run time the way a trading
 * application does (by file name, then the function by name), reads one price column from a CSV
 * file, runs the indicator and prints the time, the price and the indicator as CSV.
 *
 *   quorvil-demo [--library PATH] [--column NAME] [--smooth N] [--high-pass N]
 *                [--missing skip|propagate|error] [--time-key] [CSV-FILE]
 *
 * `quorvil-demo --help` describes the options, their defaults, the input and the output.
 *
 * The file is read into memory whole, in one read, before anything in it is checked. What the
 * demo prints therefore comes from one version of the file, even while another program rewrites
 * it (a change during the read itself is noticed and refused), and nothing is printed unless
 * every row is good. Which bars the library sees is the host's business, as in any host: the
 * demo leaves out the rows without a price and turns a newest-first file around itself, then
 * calls Quorvil() once over the series that results and puts each output back on its row.
 *
 * examples/chart.py reads its input by running this program (with --time-key), so that the two
 * tools follow one set of CSV rules, these.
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
#include <io.h>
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
/* Bytes of a text from the file that a message quotes before it says how long the text is. */
#define SHOWN_BYTES 60
/* Line numbers a note lists before it counts the rest. */
#define LISTED_LINES 5

enum missing_policy { MISSING_SKIP, MISSING_PROPAGATE, MISSING_ERROR };

/* What a row's price cell holds. Every kind but CELL_PRICE is a missing price. */
enum cell { CELL_PRICE, CELL_EMPTY, CELL_NAN, CELL_INFINITE };

static int vfail(const char *format, va_list args)
{
    fprintf(stderr, "%s: error: ", program);
    vfprintf(stderr, format, args);
    fputc('\n', stderr);
    return 1;
}

static int fail(const char *format, ...)
{
    va_list args;
    va_start(args, format);
    vfail(format, args);
    va_end(args);
    return 1;
}

/* Notes about how the file was read, printed on stderr once the output has been written. */
static char notes[3][8192];
static int note_count;

static void note(const char *format, ...)
{
    va_list args;
    if (note_count == 3) return;
    va_start(args, format);
    vsnprintf(notes[note_count++], sizeof notes[0], format, args);
    va_end(args);
}

/* text as a message shows it: on one line, whatever it holds (line ends, tabs and other control
 * characters written as \n, \t, \xHH), and, beyond limit bytes, cut at a character's start with
 * the text's length said. out must hold 4 * limit + 32 bytes. */
static const char *escape_into(char *out, const char *text, size_t limit)
{
    size_t n = strlen(text), cut = n, i, used = 0;
    if (n > limit) {
        cut = limit;
        while (cut > 0 && ((unsigned char)text[cut] & 0xC0) == 0x80) cut--;
    }
    for (i = 0; i < cut; ++i) {
        unsigned char c = (unsigned char)text[i];
        if (c == '\n' || c == '\r' || c == '\t') {
            out[used++] = '\\';
            out[used++] = c == '\n' ? 'n' : c == '\r' ? 'r' : 't';
        } else if (c < 0x20 || c == 0x7F) {
            used += (size_t)sprintf(out + used, "\\x%02x", c);
        } else {
            out[used++] = (char)c;
        }
    }
    if (cut < n) used += (size_t)sprintf(out + used, "... (%lu bytes)", (unsigned long)n);
    out[used] = '\0';
    return out;
}

/* A text from the file (a name, a value, a time) for a message; four buffers in turn, so a
 * message may quote four. */
static const char *shown(const char *text)
{
    static char buffers[4][4 * SHOWN_BYTES + 32];
    static unsigned next;
    return escape_into(buffers[next++ % 4], text, SHOWN_BYTES);
}

static int usage(void)
{
    printf("usage: %s [--library PATH] [--column NAME] [--smooth N] [--high-pass N]\n"
           "       [--missing skip|propagate|error] [--time-key] [CSV-FILE]\n"
           "\n"
           "Runs the Quorvil indicator over one price column of a CSV file and prints the result\n"
           "as CSV. The library is loaded at run time by file name, as a trading application\n"
           "loads it.\n"
           "\n"
           "  CSV-FILE        the input (default: %s).\n"
           "                  CSV as in RFC 4180: fields separated by ',' (or all by ';', with\n"
           "                  ',' or '.' as the decimal mark), each optionally in double quotes\n"
           "                  (a quote inside one written twice), LF, CRLF or CR line ends, an\n"
           "                  optional UTF-8 byte order mark. The first line names the columns,\n"
           "                  each name once. The first column is the time: numbers, dates\n"
           "                  (2024-01-31, 31.01.2024, 01/31/2024, each optionally with a time\n"
           "                  such as 09:30, 09:30:15.25 or 09:30Z) or any other text; it is\n"
           "                  copied to the output as written. Prices are decimal numbers (or\n"
           "                  inf, nan) within the 32-bit float range; an empty cell, null, nan\n"
           "                  and inf are a missing price.\n"
           "  --column NAME   the price column (default: DAX); its exact name, else the one\n"
           "                  name that matches ignoring case and surrounding blanks\n"
           "  --smooth N      smoothing period in bars, an integer of at least 1 (default: 10)\n"
           "  --high-pass N   high-pass period in bars, an integer of at least 1 (default: 40)\n"
           "  --missing POLICY  rows with a missing price (default: skip):\n"
           "                  skip       left out: the indicator is computed as if they were not\n"
           "                             in the file, bit for bit, and is empty on them\n"
           "                  propagate  given to the library as they are (NaN, inf): every later\n"
           "                             indicator is NaN\n"
           "                  error      refused, with the line of the first\n"
           "  --time-key      add a column 'time key': each date as YYYY-MM-DDTHH:MM:SS[.f] (in\n"
           "                  UTC when the time gives its zone), each numeric time as a number\n"
           "                  with '.' as the mark; empty where the times are other text\n"
           "  --library PATH  the Quorvil library to load\n"
           "                  (default: %s)\n"
           "  -h, --help      print this help and exit\n"
           "\n"
           "Options also take the form --column=NAME; '--' ends the options.\n"
           "\n"
           "Time order: when the times are numbers or dates, the rows must be in time order,\n"
           "oldest first or newest first (equal times side by side are allowed). A newest-first\n"
           "file is computed oldest first and written in its own order, with a note on stderr.\n"
           "\n"
           "Output, on stdout: a header line with the time column's name, the price column's\n"
           "name and 'indicator', then one line per data row of the input, in the input's order\n"
           "and with its delimiter and decimal mark: the time as written in the file, the price\n"
           "as the 32-bit float given to the library (empty on a row left out), and the\n"
           "indicator, empty on the first three rows computed (the warm-up) and on rows left\n"
           "out. Numbers are printed with the fewest digits that read back as\n"
           "the same 32-bit float. Fields are quoted where CSV needs it. Notes about rows left\n"
           "out or the time order go to stderr, one line each.\n"
           "\n"
           "Errors: one line on stderr naming the problem (with the line number for a bad row),\n"
           "nothing on stdout, exit status 1; 2 for a bad command line. The file is checked as a\n"
           "whole before anything is written: first its encoding, header and records (in file\n"
           "order, each record's fields, then its price), then its times. Standard output may\n"
           "not be the input file itself.\n",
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
 * CSV records (RFC 4180), read from the file's bytes in memory.
 */

typedef struct csv_reader {
    const unsigned char *data;
    size_t size, position;
    const char *path;          /* the file's name as messages show it */
    char delimiter;            /* ',' or ';' */
    int quiet;                 /* errors are not reported (while the delimiter is tried out) */
    unsigned long line;        /* physical line the reader is on, from 1 */
    unsigned long record_line; /* line on which the last record started */
    /* The last record: its fields' text, one after another, each ended by '\0'. */
    char *text;
    size_t text_length, text_capacity;
    size_t *starts; /* offset in text of each field */
    size_t fields, fields_capacity;
    int quoted_any; /* the record had a quoted field (so it is not a blank line) */
} csv_reader;

static int reader_fail(const csv_reader *r, const char *format, ...)
{
    va_list args;
    if (r->quiet) return 1;
    va_start(args, format);
    vfail(format, args);
    va_end(args);
    return 1;
}

static int next_byte(csv_reader *r) { return r->position < r->size ? r->data[r->position++] : EOF; }

static int peek_byte(const csv_reader *r) { return r->position < r->size ? r->data[r->position] : EOF; }

static int append_text(csv_reader *r, char c)
{
    if (r->text_length == r->text_capacity) {
        size_t grown = r->text_capacity == 0 ? 256 : r->text_capacity * 2;
        char *bigger;
        if (r->text_capacity >= MAX_RECORD) {
            return reader_fail(r, "%s:%lu: a record longer than %lu MiB; is this a CSV file?",
                               r->path, r->record_line, (unsigned long)(MAX_RECORD >> 20));
        }
        bigger = (char *)realloc(r->text, grown);
        if (bigger == NULL) return reader_fail(r, "out of memory reading '%s'", r->path);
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
        if (bigger == NULL) return reader_fail(r, "out of memory reading '%s'", r->path);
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
 * an error (reported unless r->quiet; reader_fail() returns 1, so `return -reader_fail(...)`
 * gives -1). An embedded NUL byte, a quote left open at the end of the file, text after a
 * closing quote and a record beyond MAX_RECORD are errors. A quote starts a quoted field only
 * as its first character; elsewhere it is text.
 */
static int read_record(csv_reader *r)
{
    int c = next_byte(r);
    if (c == EOF) return 0;
    r->text_length = 0;
    r->fields = 0;
    r->quoted_any = 0;
    r->record_line = r->line;
    if (start_field(r)) return -1;
    for (;;) {
        if (c == '\0') {
            return -reader_fail(r, "%s:%lu: the file holds a NUL byte; is it a text file?", r->path,
                                r->line);
        }
        if (c == '"' && r->text_length == r->starts[r->fields - 1]) {
            /* A quoted field: up to the closing quote, "" standing for one quote. */
            r->quoted_any = 1;
            for (;;) {
                c = next_byte(r);
                if (c == EOF) {
                    return -reader_fail(r, "%s:%lu: a quoted field is not closed before the end "
                                           "of the file",
                                        r->path, r->record_line);
                }
                if (c == '\0') {
                    return -reader_fail(r, "%s:%lu: the file holds a NUL byte; is it a text file?",
                                        r->path, r->line);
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
            if (c != r->delimiter && c != EOF && c != '\n' && c != '\r') {
                return -reader_fail(r, "%s:%lu: text after the closing quote of field %lu",
                                    r->path, r->line, (unsigned long)r->fields);
            }
            if (c == EOF) break;
            continue;
        }
        if (c == r->delimiter) {
            if (append_text(r, '\0') || start_field(r)) return -1;
        } else if (is_line_end(r, c)) {
            r->line++;
            break;
        } else if (append_text(r, (char)c)) {
            return -1;
        }
        c = next_byte(r);
        if (c == EOF) break;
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

/* The first record that is not blank, split by delimiter: as read_record(). */
static int first_record(csv_reader *r, char delimiter)
{
    int got;
    r->delimiter = delimiter;
    do {
        got = read_record(r);
    } while (got > 0 && blank_record(r));
    return got;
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

/* s[0, n) is word (lower case) in any case. */
static int is_word(const char *s, size_t n, const char *word)
{
    size_t i;
    if (n != strlen(word)) return 0;
    for (i = 0; i < n; ++i) {
        if (tolower((unsigned char)s[i]) != word[i]) return 0;
    }
    return 1;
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
        n = snprintf(out + used, size - used, "%s'%s'", i > 1 ? ", " : "", shown(field(r, i)));
        if (n < 0) return;
        used += (size_t)n < size - used ? (size_t)n : size - used - 1;
    }
}

/* Orders column indices by name, then by index: the duplicate check sorts instead of comparing
 * every pair, which a file of some hundred thousand columns could not wait for. */
static const csv_reader *names_to_sort;

static int by_name(const void *a, const void *b)
{
    size_t i = *(const size_t *)a, j = *(const size_t *)b;
    int order = strcmp(field(names_to_sort, i), field(names_to_sort, j));
    if (order != 0) return order;
    return i < j ? -1 : i > j;
}

/* The first column (i) whose name a later one (j, the first such) repeats; 0 when none does. */
static int find_duplicate(const csv_reader *r, size_t *first, size_t *second)
{
    size_t *order = (size_t *)malloc(r->fields * sizeof *order);
    size_t k, found = 0;
    if (order == NULL) {
        fail("out of memory reading '%s'", r->path);
        return -1;
    }
    for (k = 0; k < r->fields; ++k) order[k] = k;
    names_to_sort = r;
    qsort(order, r->fields, sizeof *order, by_name);
    for (k = 1; k < r->fields; ++k) {
        /* The first two of each run of one name are its lowest indices. */
        if (strcmp(field(r, order[k - 1]), field(r, order[k])) == 0 &&
            (k < 2 || strcmp(field(r, order[k - 2]), field(r, order[k])) != 0) &&
            (!found || order[k - 1] < *first)) {
            *first = order[k - 1];
            *second = order[k];
            found = 1;
        }
    }
    free(order);
    return (int)found;
}

/* The delimiter is found from the header: ';' when it splits the header into more fields than
 * ',' does (and into two at least), else ','. */
static int read_header(csv_reader *r, const char *column, header *h)
{
    size_t i, match = 0, matches = 0, first = 0, second = 0, by_comma, by_semicolon;
    size_t start;
    int got, duplicate;
    /* A UTF-8 byte order mark is skipped, UTF-16 is refused rather than read as garbage. */
    if (r->size >= 3 && memcmp(r->data, "\xEF\xBB\xBF", 3) == 0) {
        r->position = 3;
    } else if (r->size >= 2 && ((r->data[0] == 0xFF && r->data[1] == 0xFE) ||
                                (r->data[0] == 0xFE && r->data[1] == 0xFF))) {
        return fail("'%s' is UTF-16 text; save it as UTF-8 (or ASCII)", r->path);
    }
    start = r->position;
    r->quiet = 1;
    got = first_record(r, ',');
    by_comma = got > 0 ? r->fields : 0;
    r->position = start;
    r->line = 1;
    by_semicolon = got == 0 ? 0 : first_record(r, ';') > 0 ? r->fields : 0;
    r->position = start;
    r->line = 1;
    r->quiet = 0;
    got = first_record(r, by_semicolon > by_comma && by_semicolon >= 2 ? ';' : ',');
    if (got < 0) return 1;
    if (got == 0) return fail("'%s' is empty", r->path);
    h->columns = r->fields;
    if (r->fields < 2) {
        const char *name = field(r, 0);
        const char *found = strchr(name, '\t') != NULL ? "tabs"
                            : strchr(name, '|') != NULL ? "'|'"
                                                        : NULL;
        if (found != NULL) {
            return fail("%s:%lu: the header's names are separated by %s; the demo reads fields "
                        "separated by ',' or ';'",
                        r->path, r->record_line, found);
        }
        return fail("%s:%lu: the header names one column ('%s'); the file needs a time column and "
                    "a price column",
                    r->path, r->record_line, shown(name));
    }
    duplicate = find_duplicate(r, &first, &second);
    if (duplicate < 0) return 1;
    if (duplicate) {
        return fail("%s:%lu: two columns are named '%s' (columns %lu and %lu)", r->path,
                    r->record_line, shown(field(r, first)), (unsigned long)first + 1,
                    (unsigned long)second + 1);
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
                                r->path, shown(column), shown(field(r, match)), shown(field(r, i)));
                }
                match = i;
                matches = 1;
            }
        }
    }
    if (matches == 0) {
        char names[2048];
        if (strcmp(field(r, 0), column) == 0 || same_ignoring_case(field(r, 0), column)) {
            return fail("'%s': '%s' is the time column (the first); choose a price column with "
                        "--column",
                        r->path, shown(field(r, 0)));
        }
        list_columns(r, names, sizeof names);
        return fail("'%s' has no price column '%s'; its price columns are %s (the time column is "
                    "'%s')",
                    r->path, shown(column), names, shown(field(r, 0)));
    }
    h->price = match;
    h->time_name = copy_text(field(r, 0));
    h->price_name = copy_text(field(r, match));
    if (h->time_name == NULL || h->price_name == NULL) return fail("out of memory");
    return 0;
}

/* ---------------------------------------------------------------------------------------------
 * Numbers.
 */

/*
 * A decimal number: [+-] digits [mark digits] [e [+-] digits], with a digit before the exponent,
 * and blanks around it. The mark is '.', or ',' where comma is set. Returns 1 when text is such
 * a number (and in *mark where its mark is, NULL for none), else 0.
 */
static int is_decimal(const char *text, int comma, const char **mark)
{
    const char *p = text;
    int digits = 0;
    *mark = NULL;
    while (*p == ' ' || *p == '\t') p++;
    if (*p == '+' || *p == '-') p++;
    while (isdigit((unsigned char)*p)) p++, digits++;
    if (*p == '.' || (*p == ',' && comma)) {
        *mark = p++;
        while (isdigit((unsigned char)*p)) p++, digits++;
    }
    if (digits == 0) return 0;
    if (*p == 'e' || *p == 'E') {
        p++;
        if (*p == '+' || *p == '-') p++;
        if (!isdigit((unsigned char)*p)) return 0;
        while (isdigit((unsigned char)*p)) p++;
    }
    while (*p == ' ' || *p == '\t') p++;
    return *p == '\0';
}

/* The double nearest a text that is_decimal() accepted (strtod reads the C locale's '.'). */
static double decimal_value(const char *text, const char *mark)
{
    char small[128], *copy = small;
    size_t n = strlen(text);
    double v;
    if (mark == NULL || *mark == '.') return strtod(text, NULL);
    if (n >= sizeof small && (copy = (char *)malloc(n + 1)) == NULL) return NAN;
    memcpy(copy, text, n + 1);
    copy[mark - text] = '.';
    v = strtod(copy, NULL);
    if (copy != small) free(copy);
    return v;
}

enum price_status { PRICE_OK, PRICE_NOT_A_NUMBER, PRICE_BEYOND, PRICE_OTHER_MARK };

/*
 * A price cell: a number ([+-] digits [mark digits] [e [+-] digits]), or inf, infinity or nan
 * in any case with an optional sign, or nothing (blanks, or null in any case). The text is
 * rounded to the nearest double and that to the nearest float, as the Python package converts a
 * parsed CSV column. A finite value whose float would be infinite is refused. *mark is the
 * file's decimal mark, 0 until a price has one: the first decides, and a later price with the
 * other is refused (in a ',' file there is only '.').
 */
static int read_price(const char *text, char delimiter, char *mark, float *value,
                      unsigned char *cell)
{
    const char *s, *t, *at;
    size_t n, m;
    double v;
    trimmed(text, &s, &n);
    t = s;
    m = n;
    if (m > 0 && (*t == '+' || *t == '-')) t++, m--;
    if (n == 0 || is_word(s, n, "null")) {
        *cell = CELL_EMPTY;
        *value = NAN;
        return PRICE_OK;
    }
    if (is_word(t, m, "nan")) {
        *cell = CELL_NAN;
        *value = NAN;
        return PRICE_OK;
    }
    if (is_word(t, m, "inf") || is_word(t, m, "infinity")) {
        *cell = CELL_INFINITE;
        *value = *s == '-' ? -INFINITY : INFINITY;
        return PRICE_OK;
    }
    if (!is_decimal(text, delimiter == ';', &at)) return PRICE_NOT_A_NUMBER;
    if (at != NULL) {
        if (*mark == 0) *mark = *at;
        if (*at != *mark) return PRICE_OTHER_MARK;
    }
    v = decimal_value(text, at);
    /* From 2^128 - 2^103 on, a double rounds to an infinite float. */
    if (!(fabs(v) < 0x1.ffffffp127)) return PRICE_BEYOND;
    *value = (float)v;
    *cell = CELL_PRICE;
    return PRICE_OK;
}

/* ---------------------------------------------------------------------------------------------
 * The rows: each one's time text, price and line, kept until the output is written.
 */

typedef struct rows {
    size_t count, capacity;
    float *values;
    unsigned char *cells;
    unsigned long *lines;
    size_t *times; /* offset of each row's time text in arena */
    char *arena;
    size_t arena_length, arena_capacity;
} rows;

static void *resized(void *p, size_t count, size_t size)
{
    return count > SIZE_MAX / size ? NULL : realloc(p, count * size);
}

static int add_row(rows *s, float value, unsigned char cell, unsigned long line, const char *time,
                   const char *path)
{
    size_t length = strlen(time) + 1;
    if (s->count == (size_t)INT32_MAX) {
        return fail("'%s' has more rows than the library's 32-bit count can hold", path);
    }
    if (s->count == s->capacity) {
        size_t grown = s->capacity == 0 ? 4096 : s->capacity * 2;
        float *values = (float *)resized(s->values, grown, sizeof *values);
        unsigned char *cells;
        unsigned long *lines;
        size_t *times;
        if (values != NULL) s->values = values;
        cells = values == NULL ? NULL : (unsigned char *)resized(s->cells, grown, 1);
        if (cells != NULL) s->cells = cells;
        lines = cells == NULL ? NULL : (unsigned long *)resized(s->lines, grown, sizeof *lines);
        if (lines != NULL) s->lines = lines;
        times = lines == NULL ? NULL : (size_t *)resized(s->times, grown, sizeof *times);
        if (times == NULL) return fail("out of memory reading '%s'", path);
        s->times = times;
        s->capacity = grown;
    }
    if (s->arena_capacity - s->arena_length < length) {
        size_t grown = s->arena_capacity == 0 ? 65536 : s->arena_capacity * 2;
        char *arena;
        if (grown - s->arena_length < length) grown = s->arena_length + length;
        arena = (char *)realloc(s->arena, grown);
        if (arena == NULL) return fail("out of memory reading '%s'", path);
        s->arena = arena;
        s->arena_capacity = grown;
    }
    memcpy(s->arena + s->arena_length, time, length);
    s->times[s->count] = s->arena_length;
    s->arena_length += length;
    s->values[s->count] = value;
    s->cells[s->count] = cell;
    s->lines[s->count] = line;
    s->count++;
    return 0;
}

static const char *time_text(const rows *s, size_t i) { return s->arena + s->times[i]; }

/* Checks a data record's shape; 0 when it has the header's columns. */
static int check_row(const csv_reader *r, const header *h)
{
    if (r->fields <= h->price) {
        return fail("%s:%lu: row has no '%s' field (%lu fields, the header has %lu)", r->path,
                    r->record_line, shown(h->price_name), (unsigned long)r->fields,
                    (unsigned long)h->columns);
    }
    if (r->fields != h->columns) {
        return fail("%s:%lu: row has %lu fields, the header has %lu", r->path, r->record_line,
                    (unsigned long)r->fields, (unsigned long)h->columns);
    }
    return 0;
}

/* Every row checked and kept, in file order. */
static int read_rows(csv_reader *r, const header *h, int missing, rows *s, char *mark)
{
    int got;
    while ((got = read_record(r)) > 0) {
        float value = 0.0f;
        unsigned char cell = CELL_PRICE;
        const char *price;
        int status;
        if (blank_record(r)) continue;
        if (check_row(r, h)) return 1;
        price = field(r, h->price);
        status = read_price(price, r->delimiter, mark, &value, &cell);
        if (status == PRICE_NOT_A_NUMBER) {
            return fail("%s:%lu: '%s' value '%s' is not a number", r->path, r->record_line,
                        shown(h->price_name), shown(price));
        }
        if (status == PRICE_BEYOND) {
            return fail("%s:%lu: '%s' value '%s' is beyond the 32-bit float range (largest "
                        "3.4028235e+38)",
                        r->path, r->record_line, shown(h->price_name), shown(price));
        }
        if (status == PRICE_OTHER_MARK) {
            return fail("%s:%lu: '%s' value '%s' has a decimal %s, but the values before it have "
                        "a decimal %s",
                        r->path, r->record_line, shown(h->price_name), shown(price),
                        *mark == ',' ? "point" : "comma", *mark == ',' ? "comma" : "point");
        }
        if (cell != CELL_PRICE && missing == MISSING_ERROR) {
            return fail("%s:%lu: '%s' value '%s' is missing (--missing error refuses rows without "
                        "a price)",
                        r->path, r->record_line, shown(h->price_name), shown(price));
        }
        if (add_row(s, value, cell, r->record_line, field(r, 0), r->path)) return 1;
    }
    if (got < 0) return 1;
    if (s->count == 0) return fail("'%s' has no rows of data", r->path);
    return 0;
}

/* ---------------------------------------------------------------------------------------------
 * Times: what kind the column holds, and whether the rows are in time order.
 */

/* The kinds of time text. A column is of one kind when every row's time is (rows without a
 * time aside), else it is text, whose order is not known. */
enum time_kind { TIME_NONE, TIME_TEXT, TIME_NUMBER, TIME_ISO, TIME_DOTTED, TIME_SLASHED };

/* A date and time as written, before its fields are checked for range. */
typedef struct when {
    int a, b, year; /* ISO: a month, b day; dotted: a day, b month; slashed: as written */
    int hour, minute, second;
    long nanos;
    int offset; /* minutes east of UTC, when zoned */
    int zoned;
} when;

/* Reads count digits (from at least to at most, as many as there are) at *p, before end. */
static int read_digits(const char **p, const char *end, int at_least, int at_most, long *value)
{
    int count = 0;
    *value = 0;
    while (*p < end && count < at_most && isdigit((unsigned char)**p)) {
        *value = *value * 10 + (**p - '0');
        (*p)++;
        count++;
    }
    return count >= at_least ? count : 0;
}

/* The kind of one time text, and for a date its fields. mark is the file's decimal mark. */
static int time_shape(const char *text, char mark, when *w)
{
    const char *s, *p, *end, *at;
    size_t n;
    long v, year, a, b;
    int form, digits;
    trimmed(text, &s, &n);
    if (n == 0 || is_word(s, n, "null") || is_word(s, n, "nat")) return TIME_NONE;
    if (is_decimal(text, mark == ',', &at) && (at == NULL || *at == mark)) return TIME_NUMBER;
    p = s;
    end = s + n;
    memset(w, 0, sizeof *w);
    if (read_digits(&p, end, 4, 4, &year) && p < end && *p == '-') {
        p++;
        if (!read_digits(&p, end, 2, 2, &a) || p == end || *p++ != '-' ||
            !read_digits(&p, end, 2, 2, &b)) {
            return TIME_TEXT;
        }
        form = TIME_ISO;
    } else {
        char separator;
        p = s;
        if (!read_digits(&p, end, 1, 2, &a) || p == end || (*p != '.' && *p != '/')) return TIME_TEXT;
        separator = *p++;
        if (!read_digits(&p, end, 1, 2, &b) || p == end || *p++ != separator ||
            read_digits(&p, end, 4, 5, &year) != 4) {
            return TIME_TEXT;
        }
        form = separator == '.' ? TIME_DOTTED : TIME_SLASHED;
    }
    w->a = (int)a;
    w->b = (int)b;
    w->year = (int)year;
    if (p == end) return form;
    if (*p != ' ' && !(*p == 'T' && form == TIME_ISO)) return TIME_TEXT;
    p++;
    if (!read_digits(&p, end, 2, 2, &v)) return TIME_TEXT;
    w->hour = (int)v;
    if (p == end || *p++ != ':' || !read_digits(&p, end, 2, 2, &v)) return TIME_TEXT;
    w->minute = (int)v;
    if (p < end && *p == ':') {
        p++;
        if (!read_digits(&p, end, 2, 2, &v)) return TIME_TEXT;
        w->second = (int)v;
        if (p < end && *p == '.') {
            p++;
            digits = read_digits(&p, end, 1, 9, &w->nanos);
            if (!digits || (p < end && isdigit((unsigned char)*p))) return TIME_TEXT;
            while (digits++ < 9) w->nanos *= 10;
        }
    }
    if (p < end && *p == 'Z') {
        p++;
        w->zoned = 1;
    } else if (p < end && (*p == '+' || *p == '-')) {
        int sign = *p++ == '-' ? -1 : 1;
        long hours, minutes = 0;
        if (!read_digits(&p, end, 2, 2, &hours)) return TIME_TEXT;
        if (p < end && *p == ':') p++;
        if (p < end && !read_digits(&p, end, 2, 2, &minutes)) return TIME_TEXT;
        if (hours > 23 || minutes > 59) return TIME_TEXT;
        w->zoned = 1;
        w->offset = sign * (int)(hours * 60 + minutes);
    }
    return p == end ? form : TIME_TEXT;
}

/* Days from 1970-01-01 to a date of the proleptic Gregorian calendar, and back. */
static int64_t days_from_civil(int64_t y, int m, int d)
{
    int64_t era, yoe, doy;
    y -= m <= 2;
    era = (y >= 0 ? y : y - 399) / 400;
    yoe = y - era * 400;
    doy = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5 + d - 1;
    return era * 146097 + yoe * 365 + yoe / 4 - yoe / 100 + doy - 719468;
}

static void civil_from_days(int64_t z, int *year, int *month, int *day)
{
    int64_t era, doe, yoe, doy, mp;
    z += 719468;
    era = (z >= 0 ? z : z - 146096) / 146097;
    doe = z - era * 146097;
    yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    mp = (5 * doy + 2) / 153;
    *day = (int)(doy - (153 * mp + 2) / 5 + 1);
    *month = (int)(mp < 10 ? mp + 3 : mp - 9);
    *year = (int)(yoe + era * 400 + (*month <= 2));
}

static int days_in_month(int year, int month)
{
    static const int days[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    int leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    return month == 2 && leap ? 29 : days[month - 1];
}

static const char *month_names[12] = {"January", "February", "March",     "April",
                                      "May",     "June",     "July",      "August",
                                      "September", "October", "November", "December"};

/* Seconds since 1970-01-01T00:00 (UTC when zoned) of a date, or a reason why it is none. */
static const char *date_seconds(const when *w, int form, int day_first, int64_t *seconds)
{
    static char reason[96];
    int day_is_first = form == TIME_DOTTED || (form == TIME_SLASHED && day_first);
    int month = day_is_first ? w->b : w->a;
    int day = day_is_first ? w->a : w->b;
    int64_t s;
    if (w->year < 1) return "there is no year 0: dates run from 0001-01-01";
    if (month < 1 || month > 12) {
        snprintf(reason, sizeof reason, "there is no month %d", month);
        return reason;
    }
    if (day < 1 || day > days_in_month(w->year, month)) {
        snprintf(reason, sizeof reason, "%s %d has %d days", month_names[month - 1], w->year,
                 days_in_month(w->year, month));
        return reason;
    }
    if (w->hour > 23 || w->minute > 59 || w->second > 59) {
        snprintf(reason, sizeof reason, "there is no time %02d:%02d:%02d", w->hour, w->minute,
                 w->second);
        return reason;
    }
    s = days_from_civil(w->year, month, day) * 86400 + w->hour * 3600 + w->minute * 60 +
        w->second - (int64_t)w->offset * 60;
    /* 0001-01-01 and 9999-12-31 in days from 1970. */
    if (s < -719162 * (int64_t)86400 || s >= 2932897 * (int64_t)86400) {
        return "in UTC it falls outside the years 0001 to 9999";
    }
    *seconds = s;
    return NULL;
}

typedef struct time_column {
    int kind;
    int descending;
    double *numbers;  /* TIME_NUMBER */
    int64_t *seconds; /* the date kinds */
    int32_t *nanos;
} time_column;

/* -1, 0 or 1 as row i's time is before, equal to or after row j's. */
static int compare_times(const time_column *t, size_t i, size_t j)
{
    if (t->kind == TIME_NUMBER) return t->numbers[i] < t->numbers[j] ? -1 : t->numbers[i] > t->numbers[j];
    if (t->seconds[i] != t->seconds[j]) return t->seconds[i] < t->seconds[j] ? -1 : 1;
    return t->nanos[i] < t->nanos[j] ? -1 : t->nanos[i] > t->nanos[j];
}

/* The time column's kind, each row's time in it, and the rows' time order. */
static int read_times(const rows *s, const char *path, char mark, time_column *t)
{
    size_t i, day_first_row = 0, month_first_row = 0;
    int kind = TIME_NONE, day_first = 0, direction = 0;
    when w;
    for (i = 0; i < s->count; ++i) {
        int shape = time_shape(time_text(s, i), mark, &w);
        if (shape == TIME_NONE) continue;
        if (kind == TIME_NONE) kind = shape;
        if (shape != kind) kind = TIME_TEXT;
        if (shape == TIME_SLASHED) {
            if (w.a > 12 && !day_first_row) day_first_row = i + 1;
            if (w.b > 12 && !month_first_row) month_first_row = i + 1;
        }
    }
    t->kind = kind == TIME_NONE ? TIME_TEXT : kind;
    if (t->kind == TIME_TEXT) return 0;
    if (day_first_row && month_first_row) {
        size_t d = day_first_row - 1, m = month_first_row - 1, later = d > m ? d : m;
        size_t earlier = d > m ? m : d;
        return fail("%s:%lu: date '%s' has its %s first, but line %lu's '%s' has its %s first",
                    path, s->lines[later], shown(time_text(s, later)), d > m ? "day" : "month",
                    s->lines[earlier], shown(time_text(s, earlier)), d > m ? "month" : "day");
    }
    day_first = day_first_row != 0;
    if (t->kind == TIME_SLASHED && !day_first && !month_first_row) {
        note("'%s': the dates ('%s', ...) could have the day or the month first; read as "
             "month/day/year",
             path, shown(time_text(s, 0)));
    }
    if (t->kind == TIME_NUMBER) {
        t->numbers = (double *)resized(NULL, s->count, sizeof *t->numbers);
        if (t->numbers == NULL) return fail("out of memory");
    } else {
        t->seconds = (int64_t *)resized(NULL, s->count, sizeof *t->seconds);
        t->nanos = (int32_t *)resized(NULL, s->count, sizeof *t->nanos);
        if (t->seconds == NULL || t->nanos == NULL) return fail("out of memory");
    }
    for (i = 0; i < s->count; ++i) {
        const char *text = time_text(s, i);
        int shape = time_shape(text, mark, &w);
        if (shape == TIME_NONE) {
            return fail("%s:%lu: the row has no time ('%s'), where the others have %s", path,
                        s->lines[i], shown(text), t->kind == TIME_NUMBER ? "numbers" : "dates");
        }
        if (t->kind == TIME_NUMBER) {
            const char *at;
            is_decimal(text, mark == ',', &at);
            t->numbers[i] = decimal_value(text, at);
        } else {
            const char *problem = date_seconds(&w, shape, day_first, &t->seconds[i]);
            if (problem != NULL) {
                return fail("%s:%lu: time '%s' is not a valid date: %s", path, s->lines[i],
                            shown(text), problem);
            }
            t->nanos[i] = (int32_t)w.nanos;
        }
    }
    for (i = 1; i < s->count; ++i) {
        int step = compare_times(t, i, i - 1);
        if (step == 0) continue;
        if (direction == 0) direction = step;
        if (step != direction) {
            return fail("%s:%lu: time '%s' comes %s '%s' on line %lu, in rows that run %s first; "
                        "the times go back and forth: sort the file by time",
                        path, s->lines[i], shown(time_text(s, i)), step < 0 ? "before" : "after",
                        shown(time_text(s, i - 1)), s->lines[i - 1],
                        direction > 0 ? "oldest" : "newest");
        }
    }
    t->descending = direction < 0;
    if (t->descending) {
        note("'%s' runs newest first: the indicator is computed oldest first, and the rows are "
             "written in the file's order",
             path);
    }
    return 0;
}

/* ---------------------------------------------------------------------------------------------
 * Output.
 */

/* The output goes through a buffer of the demo's own: putchar() takes a lock on every byte,
 * which costs more than all the rest on a large file. */
static char out_buffer[1 << 16];
static size_t out_used;

static void out_flush(void)
{
    fwrite(out_buffer, 1, out_used, stdout);
    out_used = 0;
}

static void out_byte(char c)
{
    if (out_used == sizeof out_buffer) out_flush();
    out_buffer[out_used++] = c;
}

static void out_text(const char *text, size_t n)
{
    while (n > 0) {
        size_t room = sizeof out_buffer - out_used, k = n < room ? n : room;
        memcpy(out_buffer + out_used, text, k);
        out_used += k;
        text += k;
        n -= k;
        if (out_used == sizeof out_buffer) out_flush();
    }
}

/* The field as CSV: in quotes, with quotes doubled, when it holds the delimiter, a quote or a
 * line end or starts or ends with a blank. */
static void put_field(const char *text, char delimiter)
{
    const char *p;
    size_t n = strlen(text);
    int quote = n > 0 && (text[0] == ' ' || text[0] == '\t' || text[n - 1] == ' ' ||
                          text[n - 1] == '\t');
    for (p = text; *p != '\0' && !quote; ++p) {
        quote = *p == delimiter || *p == '"' || *p == '\n' || *p == '\r';
    }
    if (!quote) {
        out_text(text, n);
        return;
    }
    out_byte('"');
    for (p = text; *p != '\0'; ++p) {
        if (*p == '"') out_byte('"');
        out_byte(*p);
    }
    out_byte('"');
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
    if (n >= size) n = size - 1;
    memcpy(out, text, n);
    out[n] = '\0';
    return (int)n;
}

/*
 * The fewest significant digits (at most 9, which always suffice) that read back as the same
 * float, exactly as format_float_printf() from one digit writes them, without its cost (printf
 * and strtof on every length take most of the demo's time on a large file). A normal float has
 * 24 bits, so no text of fewer than 6 digits reads back as it unless its 6-digit rounding does
 * too, trailing zeros dropped: lengths start at 6. A subnormal has fewer bits and may need fewer
 * digits (1e-45), so subnormals go the exact way from one digit. For each length the value is
 * scaled in double to an integer of that many digits and rounded, and the integer is compared
 * with the scaled bounds of the interval that reads back as the value (halfway to each
 * neighbouring float). The doubles carry some 15 digits more than the question needs, so only a
 * value within a hair of a rounding tie or of a bound is undecided; such a value goes to the
 * exact way from that length on.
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
    if (magnitude < FLT_MIN) return format_float_printf(out, size, value, 1);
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
        {
            /* n has `length` digits (at most 9), written without printf's cost. */
            int k;
            for (k = length - 1; k >= 0; --k, n /= 10) digits[k] = (char)('0' + n % 10);
            digits[length] = '\0';
        }
        return compose_number(out, size, value < 0.0f, digits, length, e);
    }
    return format_float_printf(out, size, value, length > 9 ? 9 : length);
}

/* A float in the file's decimal mark. */
static void put_number(float value, char mark)
{
    char number[64];
    int n = format_float(number, sizeof number, value), i;
    if (mark == ',') {
        for (i = 0; i < n; ++i) {
            if (number[i] == '.') number[i] = ',';
        }
    }
    out_text(number, (size_t)n);
}

/* Row i's time key: a date as YYYY-MM-DDTHH:MM:SS[.f], a number as written with a '.' mark. */
static void put_time_key(const rows *s, const time_column *t, size_t i)
{
    if (t->kind == TIME_NUMBER) {
        const char *start, *p;
        size_t n;
        trimmed(time_text(s, i), &start, &n);
        for (p = start; p < start + n; ++p) out_byte(*p == ',' ? '.' : *p);
    } else if (t->kind != TIME_TEXT) {
        int64_t seconds = t->seconds[i];
        int64_t days = (seconds >= 0 ? seconds : seconds - 86399) / 86400;
        int64_t rest = seconds - days * 86400;
        int year, month, day;
        /* YYYY-MM-DDTHH:MM:SS.nnnnnnnnn, its digits put in place (printf per row would take
         * most of the time of a large file). */
        char key[] = "0000-00-00T00:00:00.000000000";
        const int fields[7] = {0, 5, 8, 11, 14, 17, 20};
        long values[7];
        int k, n = (int)sizeof key - 1;
        civil_from_days(days, &year, &month, &day);
        values[0] = year, values[1] = month, values[2] = day, values[3] = (long)(rest / 3600);
        values[4] = (long)(rest / 60 % 60), values[5] = (long)(rest % 60);
        values[6] = (long)t->nanos[i];
        for (k = 0; k < 7; ++k) {
            int end = k == 0 ? 4 : k == 6 ? 29 : fields[k] + 2, at;
            for (at = end - 1; at >= fields[k]; --at, values[k] /= 10) {
                key[at] = (char)('0' + values[k] % 10);
            }
        }
        while (key[n - 1] == '0') n--; /* the fraction's trailing zeros, and '.' with them all */
        if (key[n - 1] == '.') n--;
        out_text(key, (size_t)n);
    }
}

/* Every row, in the file's order. */
static void write_rows(const header *h, const rows *s, const time_column *t, const float *indicator,
                       const unsigned char *computed, int missing, char delimiter, char mark,
                       int time_key)
{
    size_t i;
    put_field(h->time_name, delimiter);
    out_byte(delimiter);
    put_field(h->price_name, delimiter);
    out_byte(delimiter);
    out_text("indicator", 9);
    if (time_key) {
        out_byte(delimiter);
        out_text("time key", 8);
    }
    out_byte('\n');
    for (i = 0; i < s->count; ++i) {
        put_field(time_text(s, i), delimiter);
        out_byte(delimiter);
        if (s->cells[i] == CELL_PRICE || missing == MISSING_PROPAGATE) put_number(s->values[i], mark);
        out_byte(delimiter);
        if (computed[i]) put_number(indicator[i], mark);
        if (time_key) {
            out_byte(delimiter);
            put_time_key(s, t, i);
        }
        out_byte('\n');
    }
    out_flush();
}

/* The lines of the rows without a price, for a note: "5, 9, 12" or "5, 9, 12, 20, 31 and 7
 * more". */
static size_t missing_lines(const rows *s, char *out, size_t size)
{
    size_t i, listed = 0, count = 0, used = 0;
    out[0] = '\0';
    for (i = 0; i < s->count; ++i) {
        if (s->cells[i] == CELL_PRICE) continue;
        if (listed < LISTED_LINES) {
            int n = snprintf(out + used, size - used, "%s%lu", listed ? ", " : "", s->lines[i]);
            if (n > 0 && (size_t)n < size - used) used += (size_t)n;
            listed++;
        }
        count++;
    }
    if (count > listed) snprintf(out + used, size - used, " and %lu more", (unsigned long)(count - listed));
    return count;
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

/* Runs the library over the rows in time order (newest-first files turned around), the rows
 * without a price left out under skip, and puts each output back on its row: computed[i] says
 * whether row i has an indicator (not in the warm-up, not left out). */
static int compute(quorvil_function quorvil, const rows *s, const time_column *t, int missing,
                   int32_t smooth, int32_t high_pass, float *indicator, unsigned char *computed)
{
    float *series = (float *)resized(NULL, s->count, sizeof *series);
    float *output = (float *)resized(NULL, s->count, sizeof *output);
    size_t k, m = 0;
    if (series == NULL || output == NULL) {
        free(series);
        free(output);
        return fail("out of memory");
    }
    for (k = 0; k < s->count; ++k) {
        size_t i = t->descending ? s->count - 1 - k : k;
        if (missing != MISSING_SKIP || s->cells[i] == CELL_PRICE) series[m++] = s->values[i];
    }
    quorvil(series, smooth, high_pass, (int32_t)m, output);
    m = 0;
    for (k = 0; k < s->count; ++k) {
        size_t i = t->descending ? s->count - 1 - k : k;
        computed[i] = 0;
        if (missing == MISSING_SKIP && s->cells[i] != CELL_PRICE) continue;
        computed[i] = m >= WARM_UP;
        indicator[i] = output[m++];
    }
    free(series);
    free(output);
    return 0;
}

/* ---------------------------------------------------------------------------------------------
 * The input file.
 */

/* Whether standard output is the file `input` (redirected to it with >, >> or 1<>): then
 * writing would destroy or grow the very rows being read. */
static int output_is(FILE *input)
{
#ifdef _WIN32
    BY_HANDLE_FILE_INFORMATION a, b;
    HANDLE in = (HANDLE)_get_osfhandle(_fileno(input)), out = (HANDLE)_get_osfhandle(_fileno(stdout));
    if (in == INVALID_HANDLE_VALUE || out == INVALID_HANDLE_VALUE) return 0;
    if (!GetFileInformationByHandle(in, &a) || !GetFileInformationByHandle(out, &b)) return 0;
    return a.dwVolumeSerialNumber == b.dwVolumeSerialNumber &&
           a.nFileIndexHigh == b.nFileIndexHigh && a.nFileIndexLow == b.nFileIndexLow;
#else
    struct stat a, b;
    if (fstat(fileno(input), &a) != 0 || fstat(fileno(stdout), &b) != 0) return 0;
    return S_ISREG(b.st_mode) && a.st_dev == b.st_dev && a.st_ino == b.st_ino;
#endif
}

/* Whether a file's status shows no change between two looks: same size, same modification and
 * status-change times (to the nanosecond where the system keeps them). */
static int same_version(const struct stat *a, const struct stat *b)
{
    if (a->st_size != b->st_size || a->st_mtime != b->st_mtime || a->st_ctime != b->st_ctime) return 0;
#if defined(__linux__)
    return a->st_mtim.tv_nsec == b->st_mtim.tv_nsec && a->st_ctim.tv_nsec == b->st_ctim.tv_nsec;
#else
    return 1;
#endif
}

/* The whole file, in one read. */
static int read_input(const char *path, const char *shown_path, unsigned char **data, size_t *size)
{
    FILE *file = fopen(path, "rb");
    struct stat before, after;
    size_t capacity, used = 0;
    unsigned char *buffer = NULL;
    int status = 1;
    if (file == NULL) return fail("cannot open '%s': %s", shown_path, strerror(errno));
    if (fstat(fileno(file), &before) != 0) {
        fail("cannot read '%s': %s", shown_path, strerror(errno));
        goto done;
    }
    if (S_ISDIR(before.st_mode)) {
        fail("'%s' is a directory, not a CSV file", shown_path);
        goto done;
    }
    if (output_is(file)) {
        fail("the output is '%s' itself: standard output is redirected to the input file; write "
             "the output to another file",
             shown_path);
        goto done;
    }
    capacity = S_ISREG(before.st_mode) && before.st_size > 0 ? (size_t)before.st_size + 1 : 65536;
    for (;;) {
        size_t got;
        if (buffer == NULL || used == capacity) {
            unsigned char *bigger;
            if (buffer != NULL) capacity *= 2;
            bigger = (unsigned char *)realloc(buffer, capacity);
            if (bigger == NULL) {
                fail("out of memory reading '%s'", shown_path);
                goto done;
            }
            buffer = bigger;
        }
        got = fread(buffer + used, 1, capacity - used, file);
        used += got;
        if (got == 0) break;
    }
    if (ferror(file)) {
        fail("cannot read '%s': %s", shown_path, strerror(errno));
        goto done;
    }
    /* A pipe's times change as it is written: only a file can be compared with itself. */
    if (S_ISREG(before.st_mode) &&
        (fstat(fileno(file), &after) != 0 || !same_version(&before, &after) ||
         (size_t)before.st_size != used)) {
        fail("'%s' changed while it was being read; nothing written", shown_path);
        goto done;
    }
    *data = buffer;
    *size = used;
    buffer = NULL;
    status = 0;
done:
    free(buffer);
    fclose(file);
    return status;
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
    const char *library_path = QUORVIL_DEMO_LIBRARY;
    const char *data_path = QUORVIL_DEMO_DATA;
    const char *column = "DAX";
    int32_t smooth = 10;
    int32_t high_pass = 40;
    int missing_policy = MISSING_SKIP, time_key = 0;
    int have_file = 0, options_done = 0;
    char *path_shown = NULL;
    csv_reader *reader = NULL;
    unsigned char *data = NULL;
    header h = {0, 0, NULL, NULL};
    rows s;
    time_column t;
    char mark = 0;
    quorvil_function quorvil;
    float *indicator = NULL;
    unsigned char *computed = NULL;
    int status = 1;
    int a;

    memset(&s, 0, sizeof s);
    memset(&t, 0, sizeof t);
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
        } else if (strcmp(arg, "--time-key") == 0) {
            time_key = 1;
        } else if ((value = option_value(argc, argv, &a, "--library", &missing)) != NULL) {
            library_path = value;
        } else if ((value = option_value(argc, argv, &a, "--column", &missing)) != NULL) {
            column = value;
        } else if ((value = option_value(argc, argv, &a, "--smooth", &missing)) != NULL) {
            if (!parse_period("smoothing", value, &smooth)) return 2;
        } else if ((value = option_value(argc, argv, &a, "--high-pass", &missing)) != NULL) {
            if (!parse_period("high-pass", value, &high_pass)) return 2;
        } else if ((value = option_value(argc, argv, &a, "--missing", &missing)) != NULL) {
            if (strcmp(value, "skip") == 0) {
                missing_policy = MISSING_SKIP;
            } else if (strcmp(value, "propagate") == 0) {
                missing_policy = MISSING_PROPAGATE;
            } else if (strcmp(value, "error") == 0) {
                missing_policy = MISSING_ERROR;
            } else {
                fail("--missing '%s' is none of skip, propagate, error", value);
                return 2;
            }
        } else {
            fail(missing ? "option '%s' needs a value (see --help)" : "unknown option '%s' (see --help)",
                 arg);
            return 2;
        }
    }

    path_shown = (char *)malloc(4 * strlen(data_path) + 32);
    reader = (csv_reader *)calloc(1, sizeof *reader);
    if (path_shown == NULL || reader == NULL) {
        fail("out of memory");
        goto done;
    }
    escape_into(path_shown, data_path, (size_t)-1);
    if (read_input(data_path, path_shown, &data, &reader->size)) goto done;
    reader->data = data;
    reader->path = path_shown;
    reader->line = 1;
    if (read_header(reader, column, &h) || read_rows(reader, &h, missing_policy, &s, &mark)) goto done;
    if (mark == 0) mark = '.';
    free(data);
    data = NULL;
    if (read_times(&s, path_shown, mark, &t)) goto done;

    quorvil = load_quorvil(library_path);
    if (quorvil == NULL) goto done;
    indicator = (float *)resized(NULL, s.count, sizeof *indicator);
    computed = (unsigned char *)resized(NULL, s.count, 1);
    if (indicator == NULL || computed == NULL) {
        fail("out of memory");
        goto done;
    }
    if (compute(quorvil, &s, &t, missing_policy, smooth, high_pass, indicator, computed)) goto done;

    write_rows(&h, &s, &t, indicator, computed, missing_policy, reader->delimiter, mark, time_key);
    if (fflush(stdout) != 0 || ferror(stdout)) {
        fail("cannot write the output: %s", strerror(errno));
        goto done;
    }
    {
        char lines[256];
        size_t count = missing_lines(&s, lines, sizeof lines);
        if (count > 0) {
            fprintf(stderr, "%s: note: '%s': %lu row%s without a '%s' value (line%s %s): %s\n",
                    program, path_shown, (unsigned long)count, count == 1 ? "" : "s",
                    shown(h.price_name), count == 1 ? "" : "s", lines,
                    missing_policy == MISSING_SKIP
                        ? "left out; the indicator is computed as if they were not in the file"
                        : "given to the library as they are, so every later indicator is NaN");
        }
    }
    for (a = 0; a < note_count; ++a) fprintf(stderr, "%s: note: %s\n", program, notes[a]);
    status = 0;
done:
    if (reader != NULL) {
        free(reader->text);
        free(reader->starts);
    }
    free(reader);
    free(path_shown);
    free(data);
    free(h.time_name);
    free(h.price_name);
    free(s.values);
    free(s.cells);
    free(s.lines);
    free(s.times);
    free(s.arena);
    free(t.numbers);
    free(t.seconds);
    free(t.nanos);
    free(indicator);
    free(computed);
    return status;
}
