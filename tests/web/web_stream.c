/*
 * quorvil_web_stream: the native end of the stream round trips of js/test/native.test.js. A
 * stream saved here (QuorvilStreamSave) is continued by the npm package, saved there, and
 * continued here again; every output must be what one Quorvil() call over the whole series
 * gives, and the state the same bytes as a stream fed the whole series at once.
 *
 *   quorvil_web_stream new SMOOTH HIGH VALUES OUTPUTS SAVED
 *   quorvil_web_stream continue SAVED_IN VALUES OUTPUTS SAVED
 *
 * new starts a stream with the periods, continue loads one (QuorvilStreamLoad); either appends
 * the float32 values of the file VALUES (QuorvilStreamAppend, missing: propagate), writes their
 * outputs to OUTPUTS and the stream's saved bytes to SAVED. Floats in files are little-endian
 * whatever the platform, so that the program also runs on a big-endian target.
 */
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "quorvil_ext.h"

static void fail(const char *what, int code)
{
    fprintf(stderr, "quorvil_web_stream: %s%s%s\n", what, code != 0 ? ": " : "",
            code != 0 ? QuorvilErrorText(code) : "");
    exit(1);
}

static unsigned char *read_file(const char *path, long *size)
{
    FILE *file = fopen(path, "rb");
    unsigned char *bytes;
    if (file == NULL || fseek(file, 0, SEEK_END) != 0 || (*size = ftell(file)) < 0) fail(path, 0);
    rewind(file);
    bytes = malloc((size_t)*size + 1);
    if (bytes == NULL || fread(bytes, 1, (size_t)*size, file) != (size_t)*size) fail(path, 0);
    fclose(file);
    return bytes;
}

static void write_file(const char *path, const unsigned char *bytes, size_t size)
{
    FILE *file = fopen(path, "wb");
    if (file == NULL || fwrite(bytes, 1, size, file) != size || fclose(file) != 0) fail(path, 0);
}

int main(int argc, char **argv)
{
    QuorvilStream stream;
    uint8_t saved[QUORVIL_STREAM_SAVED_BYTES];
    unsigned char *raw;
    float *values;
    long size, i;
    int32_t count;
    int code, first;

    if (argc == 7 && strcmp(argv[1], "new") == 0) {
        code = QuorvilStreamInit(&stream, (int32_t)atol(argv[2]), (int32_t)atol(argv[3]));
        if (code != QUORVIL_OK) fail("QuorvilStreamInit", code);
        first = 4;
    } else if (argc == 6 && strcmp(argv[1], "continue") == 0) {
        raw = read_file(argv[2], &size);
        code = QuorvilStreamLoad(&stream, raw, size);
        if (code != QUORVIL_OK) fail("QuorvilStreamLoad", code);
        free(raw);
        first = 3;
    } else {
        fail("usage: quorvil_web_stream new SMOOTH HIGH VALUES OUTPUTS SAVED | continue SAVED_IN VALUES OUTPUTS SAVED", 0);
        return 1;
    }

    raw = read_file(argv[first], &size);
    count = (int32_t)(size / 4);
    values = malloc((size_t)count * sizeof *values + 1);
    if (values == NULL) fail("out of memory", 0);
    for (i = 0; i < count; ++i) {
        const unsigned char *b = raw + 4 * i;
        uint32_t bits = (uint32_t)b[0] | (uint32_t)b[1] << 8 | (uint32_t)b[2] << 16 | (uint32_t)b[3] << 24;
        memcpy(&values[i], &bits, sizeof bits);
    }
    code = QuorvilStreamAppend(&stream, values, count, values, QUORVIL_MISSING_PROPAGATE);
    if (code != QUORVIL_OK) fail("QuorvilStreamAppend", code);
    for (i = 0; i < count; ++i) {
        uint32_t bits;
        memcpy(&bits, &values[i], sizeof bits);
        raw[4 * i] = (unsigned char)bits;
        raw[4 * i + 1] = (unsigned char)(bits >> 8);
        raw[4 * i + 2] = (unsigned char)(bits >> 16);
        raw[4 * i + 3] = (unsigned char)(bits >> 24);
    }
    write_file(argv[first + 1], raw, (size_t)count * 4);
    code = QuorvilStreamSave(&stream, saved);
    if (code != QUORVIL_OK) fail("QuorvilStreamSave", code);
    write_file(argv[first + 2], saved, sizeof saved);
    free(raw);
    free(values);
    return 0;
}
