// The golden vector file for the C++ suites, loaded once per test program. A file that cannot
// be read gives no cases and a load error, which each suite that uses it asserts to be empty.
#ifndef QUORVIL_TESTS_GOLDEN_CASES_H
#define QUORVIL_TESTS_GOLDEN_CASES_H

#include <cctype>
#include <cstring>
#include <string>
#include <vector>

#include "golden.h"

namespace quorvil_test {

struct LoadedGoldenSet {
    golden_set set{};
    std::string error;
};

inline const LoadedGoldenSet& Loaded() {
    static const LoadedGoldenSet loaded = [] {
        LoadedGoldenSet l;
        char error[512] = "";
        if (golden_load(QUORVIL_GOLDEN_FILE, &l.set, error, sizeof error) != 0) l.error = error;
        return l;
    }();
    return loaded;
}

inline const golden_set& GoldenSet() { return Loaded().set; }

inline const std::string& GoldenLoadError() { return Loaded().error; }

// The case of that name, or nullptr.
inline const golden_case* FindGoldenCase(const char* name) {
    const golden_set& set = GoldenSet();
    for (size_t i = 0; i < set.count; ++i) {
        if (std::strcmp(set.cases[i].name, name) == 0) return &set.cases[i];
    }
    return nullptr;
}

inline std::vector<const golden_case*> GoldenCases() {
    std::vector<const golden_case*> cases;
    const golden_set& set = GoldenSet();
    for (size_t i = 0; i < set.count; ++i) cases.push_back(&set.cases[i]);
    return cases;
}

// GoogleTest parameter names allow letters, digits and underscores only.
inline std::string TestName(const golden_case& c) {
    std::string name = c.name;
    for (char& ch : name) {
        if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
    }
    return name;
}

}  // namespace quorvil_test

#endif  // QUORVIL_TESTS_GOLDEN_CASES_H
