// The differential table of tests/support/table_check.c run from GoogleTest: every case (or
// every step-th) through the given functions, the failures described.
#ifndef QUORVIL_TESTS_TABLE_CASES_H
#define QUORVIL_TESTS_TABLE_CASES_H

#include <gtest/gtest.h>

#include <cstddef>
#include <string>
#include <vector>

#include "hostile_fpu.h"
#include "table_check.h"

namespace quorvil_test {

// Runs cases 0, step, 2 * step and so on, so step must be at least 1. A null hostile leaves the
// floating-point state alone.
inline std::vector<std::string> RunTableCases(const table_functions& functions,
                                              const hostile_fpu_state* hostile, std::size_t step) {
    std::vector<std::string> failures;
    for (std::size_t index = 0; index < table_case_count(); index += step) {
        table_case c;
        table_case_at(index, &c);
        char message[512];
        // Running out of memory (2) counts as a failure too, so a case that could not be checked
        // is not taken as passed.
        if (table_check_case(&functions, &c, hostile, nullptr, message, sizeof message) != 0) {
            char description[256];
            table_case_describe(&c, description, sizeof description);
            failures.push_back("case " + std::to_string(index) + " (" + description + "): " + message);
        }
    }
    return failures;
}

// Fails without ending the test, so a caller looping over kernels goes on to the next; only the
// first description is printed, to keep the output short.
inline void ExpectNoFailures(const std::vector<std::string>& failures) {
    EXPECT_TRUE(failures.empty()) << failures.size() << " cases failed; first: "
                                  << (failures.empty() ? "" : failures.front());
}

}  // namespace quorvil_test

#endif  // QUORVIL_TESTS_TABLE_CASES_H
