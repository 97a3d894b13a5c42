/*
 * The reader of the vector files of tests/vectors: the lexical rules they all share
 * (tests/vectors/README.md), written once. A file is tokens separated by white space; '#' starts
 * a comment that runs to the end of its line; a record is the tokens of one line, and a "note"
 * keyword's text runs to the end of its line. golden.c reads golden.txt token by token; the
 * double-precision suites and the elementary functions' check read coefficients.txt, steps.txt
 * and elementary.txt record by record (quorvil_test::ReadRecords, below); the host program
 * reads settling.txt and the saved streams the same way. Plain C99, for every host on every
 * platform.
 */
#ifndef QUORVIL_TESTS_VECTOR_FILE_H
#define QUORVIL_TESTS_VECTOR_FILE_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct vector_reader {
    char *text;        /* the whole file, NUL-terminated */
    size_t pos;
    size_t line;       /* the line the position is on, from 1 */
    size_t token_line; /* the line of the last token read */
} vector_reader;

/* Reads the whole file at path. Returns 0 on success; otherwise a message in error. */
int vector_open(vector_reader *r, const char *path, char *error, size_t error_size);
void vector_close(vector_reader *r);

/* The next token, into out (cut to size - 1 characters). Returns its length before the cut, or
 * 0 at the end of the file. */
size_t vector_token(vector_reader *r, char *out, size_t size);

/* Whether another token follows on the line of the last token read. */
int vector_more_on_line(vector_reader *r);

/* The tokens of the record that starts at the next token, up to max of them, each into its
 * token_size characters of tokens (an array char[max][token_size]). Returns how many the record
 * has, which may be more than max (0 at the end of the file). */
size_t vector_record(vector_reader *r, char *tokens, size_t token_size, size_t max);

/* Appends the rest of the current line (a note's text, after a space if out already has some)
 * to out, cut at its size; with out NULL, skips it. */
void vector_rest_of_line(vector_reader *r, char *out, size_t size);

/* A decimal integer from low to high, the whole token. Returns 1 with *value set, else 0. */
int vector_integer(const char *token, long long low, long long high, long long *value);

/* Exactly `digits` hexadecimal digits (8 for a float's bits, 16 for a double's), the whole
 * token. Returns 1 with *value set, else 0. */
int vector_hex(const char *token, size_t digits, uint64_t *value);

#ifdef __cplusplus
}

#include <string>
#include <vector>

namespace quorvil_test {

// The records of a vector file: the tokens of each line, comments and note lines left out. An
// unreadable file gives none (and the reason in *error, when given), which the suites' checks of
// the record count report.
inline std::vector<std::vector<std::string>> ReadRecords(const std::string& path,
                                                         std::string* error = nullptr) {
    std::vector<std::vector<std::string>> records;
    vector_reader r;
    char message[512];
    if (vector_open(&r, path.c_str(), message, sizeof message) != 0) {
        if (error != nullptr) *error = message;
        return records;
    }
    std::vector<char> token(4096);
    while (vector_token(&r, token.data(), token.size()) != 0) {
        std::vector<std::string> record{token.data()};
        if (record[0] == "note") {
            vector_rest_of_line(&r, nullptr, 0);
            continue;
        }
        while (vector_more_on_line(&r) && vector_token(&r, token.data(), token.size()) != 0) {
            record.emplace_back(token.data());
        }
        records.push_back(record);
    }
    vector_close(&r);
    return records;
}

}  // namespace quorvil_test
#endif

#endif /* QUORVIL_TESTS_VECTOR_FILE_H */
