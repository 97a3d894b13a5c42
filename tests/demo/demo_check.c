/*
 * demo_check: checks a CSV written by quorvil-demo against the library itself.
 *
 *   demo_check OUTPUT SMOOTH HIGH_PASS --simple INPUT COLUMN [--semicolon] [--propagate]
 *              [--newest-first]
 *   demo_check OUTPUT SMOOTH HIGH_PASS --expected FILE
 *
 * The expected rows come from the input, read here without the demo's parser: with --simple,
 * INPUT is a plain CSV (an optional byte order mark, LF or CRLF, fields without delimiters or
 * quotes inside, optionally in quotes) and COLUMN the price column's 0-based index; with
 * --expected, FILE holds the expected header line, then one line per row with the time field as
 * the output must show it, a tab and the price as written in the input.
 *
 * The prices are rounded as the demo documents (text to double to float). A price that is
 * empty, null, NaN or infinite is missing: the row is left out of the series (or, with
 * --propagate, given as it is, empty and null as NaN). --semicolon: fields are separated by ';'
 * in the input and the output, and numbers have decimal commas. --newest-first: the rows run
 * newest first, so the series is their reverse. That series goes to Quorvil, called directly,
 * and every output row must then have the expected time field, a price that reads back as the
 * same float bits (empty on a row left out), and an indicator that reads back as the bits Quorvil
 * wrote at the row's place in the series (any NaN matching any NaN), empty on the first three
 * rows of the series and on rows left out.
 */
#include <math.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "bits.h"
#include "quorvil.h"

#define MAX_ROWS 100000
#define MAX_LINE 4096

typedef struct expected {
    char header[MAX_LINE];
    char (*time)[256];
    float *price;
    unsigned char *missing;
    size_t rows;
} expected;

/* How the input is laid out and how missing prices are treated (the flags). */
static char delimiter = ',';
static int propagate, newest_first;

static int fail(const char *format, const char *a, unsigned long n)
{
    fprintf(stderr, "demo_check: ");
    fprintf(stderr, format, a, n);
    fputc('\n', stderr);
    return 1;
}

/* The line without its line end; 0 at the end of the file. */
static int read_line(FILE *file, char *line)
{
    size_t n;
    if (fgets(line, MAX_LINE, file) == NULL) return 0;
    n = strlen(line);
    while (n > 0 && (line[n - 1] == '\n' || line[n - 1] == '\r')) line[--n] = '\0';
    return 1;
}

/* A number as written, with a decimal comma where the fields are split by ';'. */
static double number_of(const char *text)
{
    char copy[256];
    size_t i;
    snprintf(copy, sizeof copy, "%s", text);
    for (i = 0; copy[i] != '\0'; ++i) {
        if (copy[i] == ',' && delimiter == ';') copy[i] = '.';
    }
    return strtod(copy, NULL);
}

/* Field i of a plain CSV line, without surrounding quotes, into out. */
static int plain_field(const char *line, size_t i, char *out, size_t size)
{
    const char *start = line, *end;
    size_t n;
    while (i-- > 0) {
        start = strchr(start, delimiter);
        if (start == NULL) return 0;
        start++;
    }
    end = strchr(start, delimiter);
    n = end == NULL ? strlen(start) : (size_t)(end - start);
    if (n >= 2 && start[0] == '"' && start[n - 1] == '"') start++, n -= 2;
    if (n >= size) return 0;
    memcpy(out, start, n);
    out[n] = '\0';
    return 1;
}

static int add_row(expected *e, const char *time, const char *price)
{
    float value = (float)number_of(price);
    if (e->rows == MAX_ROWS || strlen(time) >= sizeof e->time[0]) {
        return fail("too many or too long rows in the expectation%s (%lu)", "", e->rows);
    }
    strcpy(e->time[e->rows], time);
    /* Nothing, null, NaN and the infinities are missing prices. */
    e->missing[e->rows] = price[0] == '\0' || strcmp(price, "null") == 0 || !isfinite(value);
    e->price[e->rows] = e->missing[e->rows] && !isinf(value) ? NAN : value;
    e->rows++;
    return 0;
}

static int load_simple(const char *path, size_t column, expected *e)
{
    FILE *file = fopen(path, "rb");
    char line[MAX_LINE], time_name[256], price_name[256], time[256], price[256];
    char *text = line;
    if (file == NULL) return fail("cannot open '%s'%lu", path, 0);
    if (!read_line(file, line)) return fail("'%s' is empty%lu", path, 0);
    if (memcmp(text, "\xEF\xBB\xBF", 3) == 0) text += 3;
    if (!plain_field(text, 0, time_name, sizeof time_name) ||
        !plain_field(text, column, price_name, sizeof price_name)) {
        return fail("'%s' has no column %lu", path, (unsigned long)column);
    }
    snprintf(e->header, sizeof e->header, "%s%c%s%cindicator", time_name, delimiter, price_name,
             delimiter);
    while (read_line(file, line)) {
        if (line[0] == '\0') continue;
        if (!plain_field(line, 0, time, sizeof time) || !plain_field(line, column, price, sizeof price)) {
            return fail("'%s': a row has no column %lu", path, (unsigned long)column);
        }
        if (add_row(e, time, price)) return 1;
    }
    fclose(file);
    return 0;
}

static int load_expected(const char *path, expected *e)
{
    FILE *file = fopen(path, "rb");
    char line[MAX_LINE];
    if (file == NULL) return fail("cannot open '%s'%lu", path, 0);
    if (!read_line(file, e->header)) return fail("'%s' is empty%lu", path, 0);
    while (read_line(file, line)) {
        char *tab = strchr(line, '\t');
        if (tab == NULL) return fail("'%s': a line without a tab (%lu)", path, e->rows + 2);
        *tab = '\0';
        if (add_row(e, line, tab + 1)) return 1;
    }
    fclose(file);
    return 0;
}

/* The float that text reads back as (a decimal comma where fields are split by ';'); 0 when
 * text is not a whole number. */
static int read_back(const char *text, float *value)
{
    char copy[256], *end = NULL;
    size_t i;
    if (*text == '\0' || strlen(text) >= sizeof copy) return 0;
    if (delimiter == ';' && strchr(text, '.') != NULL) return 0; /* the mark must be ',' */
    strcpy(copy, text);
    for (i = 0; copy[i] != '\0'; ++i) {
        if (copy[i] == ',' && delimiter == ';') copy[i] = '.';
    }
    *value = strtof(copy, &end);
    return *end == '\0';
}

static int same(float a, float b)
{
    return (isnan(a) && isnan(b)) || quorvil_float_bits(a) == quorvil_float_bits(b);
}

int main(int argc, char **argv)
{
    expected e;
    FILE *output;
    char line[MAX_LINE];
    float *series, *result;
    long *place; /* each row's index in the series Quorvil computed, -1 when left out */
    unsigned long row = 0;
    size_t k, m = 0;
    int32_t smooth, high_pass;
    int a, flags = 7;
    memset(&e, 0, sizeof e);
    if (argc >= 5 && strcmp(argv[4], "--expected") == 0) flags = 6;
    for (a = flags; a < argc; ++a) {
        if (strcmp(argv[a], "--semicolon") == 0) {
            delimiter = ';';
        } else if (strcmp(argv[a], "--propagate") == 0) {
            propagate = 1;
        } else if (strcmp(argv[a], "--newest-first") == 0) {
            newest_first = 1;
        } else {
            break;
        }
    }
    if (argc < 6 || a != argc ||
        (strcmp(argv[4], "--simple") != 0 && strcmp(argv[4], "--expected") != 0)) {
        fprintf(stderr, "usage: demo_check OUTPUT SMOOTH HIGH_PASS (--simple INPUT COLUMN | "
                        "--expected FILE) [--semicolon] [--propagate] [--newest-first]\n");
        return 2;
    }
    smooth = (int32_t)atoi(argv[2]);
    high_pass = (int32_t)atoi(argv[3]);
    e.time = (char(*)[256])malloc(MAX_ROWS * sizeof *e.time);
    e.price = (float *)malloc(MAX_ROWS * sizeof *e.price);
    e.missing = (unsigned char *)malloc(MAX_ROWS);
    series = (float *)malloc(MAX_ROWS * sizeof *series);
    result = (float *)malloc(MAX_ROWS * sizeof *result);
    place = (long *)malloc(MAX_ROWS * sizeof *place);
    if (e.time == NULL || e.price == NULL || e.missing == NULL || series == NULL ||
        result == NULL || place == NULL) {
        return fail("out of memory%s%lu", "", 0);
    }
    if (strcmp(argv[4], "--simple") == 0 ? load_simple(argv[5], (size_t)atoi(argv[6]), &e)
                                         : load_expected(argv[5], &e)) {
        return 1;
    }
    if (e.rows == 0) return fail("no expected rows in '%s'%lu", argv[5], 0);

    /* The series in time order, the rows without a price left out unless they propagate. */
    for (k = 0; k < e.rows; ++k) {
        size_t i = newest_first ? e.rows - 1 - k : k;
        place[i] = -1;
        if (e.missing[i] && !propagate) continue;
        place[i] = (long)m;
        series[m++] = e.price[i];
    }
    Quorvil(series, smooth, high_pass, (int32_t)m, result);

    output = fopen(argv[1], "rb");
    if (output == NULL) return fail("cannot open '%s'%lu", argv[1], 0);
    if (!read_line(output, line) || strcmp(line, e.header) != 0) {
        return fail("the header is '%s' (line %lu), not the expected one", line, 1);
    }
    while (read_line(output, line)) {
        char *last = strrchr(line, delimiter), *middle;
        float price, value;
        if (row == e.rows) return fail("more rows than the input has: '%s' (line %lu)", line, row + 2);
        if (last == NULL) return fail("no fields in '%s' (line %lu)", line, row + 2);
        *last = '\0';
        middle = strrchr(line, delimiter);
        if (middle == NULL) return fail("two fields only in '%s' (line %lu)", line, row + 2);
        *middle = '\0';
        if (strcmp(line, e.time[row]) != 0) {
            return fail("time field '%s' differs from the input's (line %lu)", line, row + 2);
        }
        if (place[row] < 0) {
            if (middle[1] != '\0') return fail("price '%s' on a row left out (line %lu)", middle + 1, row + 2);
        } else if (!read_back(middle + 1, &price) || !same(price, e.price[row])) {
            return fail("price '%s' is not the input's float (line %lu)", middle + 1, row + 2);
        }
        if (place[row] < 3) {
            if (last[1] != '\0') return fail("warm-up row or row left out with an indicator '%s' (line %lu)", last + 1, row + 2);
        } else if (!read_back(last + 1, &value) || !same(value, result[place[row]])) {
            char message[160];
            snprintf(message, sizeof message, "indicator '%s' is not Quorvil's %.9g (bits %08lx)",
                     last + 1, (double)result[place[row]],
                     (unsigned long)quorvil_float_bits(result[place[row]]));
            return fail("%s (line %lu)", message, row + 2);
        }
        row++;
    }
    if (row != e.rows) return fail("the output ends after %s%lu rows", "", row);
    fclose(output);
    printf("demo_check: %lu rows, %lu in the series; header, time, price and indicator bits as "
           "the library's\n", row, (unsigned long)m);
    free(e.time);
    free(e.price);
    free(e.missing);
    free(series);
    free(result);
    free(place);
    return 0;
}
