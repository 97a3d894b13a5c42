/*
 * Loads a whole file into one NUL-terminated buffer and hands it out as tokens, records or raw
 * line ends. Reading moves a single position forward through that buffer, and the line count moves
 * with it whenever a newline is skipped. A reader must be opened successfully before reading and
 * closed afterwards; the number parsers work on the extracted tokens and need no reader.
 */
#include "vector_file.h"

#include <ctype.h>
#include <errno.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

int vector_open(vector_reader *r, const char *path, char *error, size_t error_size)
{
    FILE *file = fopen(path, "rb");
    size_t size = 0, capacity = 0;
    memset(r, 0, sizeof *r);
    if (file == NULL) {
        snprintf(error, error_size, "cannot open %s", path);
        return 1;
    }
    for (;;) {
        size_t got;
        /* Doubles from 1 MiB whenever less than 64 KiB is free; the extra byte allocated leaves
           room for the terminator even when the buffer is full. */
        if (capacity - size < 65536) {
            const size_t grown = capacity == 0 ? (size_t)1 << 20 : capacity * 2;
            char *bigger = (char *)realloc(r->text, grown + 1);
            if (bigger == NULL) {
                fclose(file);
                vector_close(r);
                snprintf(error, error_size, "out of memory reading %s", path);
                return 1;
            }
            r->text = bigger;
            capacity = grown;
        }
        got = fread(r->text + size, 1, capacity - size, file);
        size += got;
        if (got == 0) break;
    }
    fclose(file);
    r->text[size] = '\0';
    r->line = 1;
    return 0;
}

void vector_close(vector_reader *r)
{
    free(r->text);
    r->text = NULL;
}

/* Skips white space and comments; across line ends only with lines set. */
static void skip_space(vector_reader *r, int lines)
{
    for (;;) {
        const char ch = r->text[r->pos];
        /* Reached only between tokens, so a '#' inside a token, as in a#b, belongs to that token.
           The newline is left for the next turn to count or stop at. */
        if (ch == '#') {
            while (r->text[r->pos] != '\0' && r->text[r->pos] != '\n') r->pos++;
        } else if (ch == '\n' && lines) {
            r->line++;
            r->pos++;
        } else if (ch != '\0' && ch != '\n' && isspace((unsigned char)ch)) {
            r->pos++;
        } else {
            return;
        }
    }
}

size_t vector_token(vector_reader *r, char *out, size_t size)
{
    size_t n = 0;
    skip_space(r, 1);
    r->token_line = r->line;
    while (r->text[r->pos] != '\0' && !isspace((unsigned char)r->text[r->pos])) {
        /* Keeps counting after the buffer is full: with size 4, abcdef stores abc and returns 6,
           which lets a caller detect the cut. */
        if (n + 1 < size) out[n] = r->text[r->pos];
        ++n;
        r->pos++;
    }
    if (size > 0) out[n < size ? n : size - 1] = '\0';
    return n;
}

int vector_more_on_line(vector_reader *r)
{
    skip_space(r, 0);
    return r->text[r->pos] != '\0' && r->text[r->pos] != '\n';
}

size_t vector_record(vector_reader *r, char *tokens, size_t token_size, size_t max)
{
    char ignored[8];
    size_t n = 0;
    do {
        /* Tokens past max are still consumed, so the next call starts on a new line. */
        char *out = n < max ? tokens + n * token_size : ignored;
        if (vector_token(r, out, n < max ? token_size : sizeof ignored) == 0) break;
        ++n;
    } while (vector_more_on_line(r));
    return n;
}

void vector_rest_of_line(vector_reader *r, char *out, size_t size)
{
    /* A non-NULL out must already hold a terminated string: ab with size 6 and the rest cdef
       becomes "ab cd". */
    size_t n = out != NULL ? strlen(out) : 0;
    while (r->text[r->pos] == ' ' || r->text[r->pos] == '\t') r->pos++;
    if (out != NULL && n > 0 && n + 1 < size) out[n++] = ' ';
    while (r->text[r->pos] != '\0' && r->text[r->pos] != '\n') {
        if (out != NULL && n + 1 < size) out[n++] = r->text[r->pos];
        r->pos++;
    }
    if (out != NULL) out[n] = '\0';
}

int vector_integer(const char *token, long long low, long long high, long long *value)
{
    char *end = NULL;
    long long v;
    /* strtoll reports overflow only through errno, so an old value must be cleared first. */
    errno = 0;
    v = strtoll(token, &end, 10);
    if (errno != 0 || end == token || *end != '\0' || v < low || v > high) return 0;
    *value = v;
    return 1;
}

int vector_hex(const char *token, size_t digits, uint64_t *value)
{
    uint64_t v = 0;
    size_t i;
    if (strlen(token) != digits || digits == 0 || digits > 16) return 0;
    for (i = 0; i < digits; ++i) {
        const char c = token[i];
        unsigned d;
        if (c >= '0' && c <= '9') d = (unsigned)(c - '0');
        else if (c >= 'a' && c <= 'f') d = (unsigned)(c - 'a' + 10);
        else if (c >= 'A' && c <= 'F') d = (unsigned)(c - 'A' + 10);
        else return 0;
        /* Each digit shifts in four bits: 3f gives 3, then 3 * 16 + 15 = 63. Sixteen digits just
           fill the value. */
        v = v << 4 | d;
    }
    *value = v;
    return 1;
}
