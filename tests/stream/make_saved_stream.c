/*
 * make_saved_stream: writes a fixture of tests/vectors (README.md, "Saved streams"): a stream made
 * and saved by QuorvilStreamSave on the platform this program runs on, and how to make it again.
 * The committed fixtures were made with the commands in their comment lines, one natively on
 * x86-64 and one under qemu on s390x, so that each platform's bytes are loaded and continued on
 * every other (the stream_fixtures pass of tests/hosts/quorvil_ext_host.c).
 *
 *   make_saved_stream SMOOTH HIGH_PASS SEED COUNT SAVED_AT ORIGIN > FIXTURE
 *
 * ORIGIN is the comment text (lines separated by "\n" in the argument are kept as lines).
 */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "quorvil_ext.h"
#include "stream_check.h"

int main(int argc, char **argv)
{
    const stream_functions functions = {QuorvilStreamInit, QuorvilStreamUpdate,
                                        QuorvilStreamAppend, QuorvilStreamPeek,
                                        QuorvilStreamSave, QuorvilStreamLoad};
    char *origin;
    size_t i, o;
    if (argc != 7) {
        fprintf(stderr, "usage: %s SMOOTH HIGH_PASS SEED COUNT SAVED_AT ORIGIN\n", argv[0]);
        return 2;
    }
    /* "\n" written in the argument becomes a line break. */
    origin = (char *)malloc(strlen(argv[6]) + 1);
    if (origin == NULL) return 1;
    for (i = 0, o = 0; argv[6][i] != '\0'; ++i, ++o) {
        if (argv[6][i] == '\\' && argv[6][i + 1] == 'n') {
            origin[o] = '\n';
            ++i;
        } else {
            origin[o] = argv[6][i];
        }
    }
    origin[o] = '\0';
    if (stream_fixture_write(&functions, (int32_t)atol(argv[1]), (int32_t)atol(argv[2]),
                             (uint64_t)strtoull(argv[3], NULL, 10), (int32_t)atol(argv[4]),
                             (int32_t)atol(argv[5]), origin, stdout) != 0) {
        fprintf(stderr, "%s: could not make the stream\n", argv[0]);
        free(origin);
        return 1;
    }
    free(origin);
    return 0;
}
