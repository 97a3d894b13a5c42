// The library's own Exp and Cos, PoleValuesOf, and the coefficients made from them, bit for bit
// on whatever platform this is built for (natively, both Windows DLL targets under wine, the
// Linux targets under qemu): the digests of tests/vectors/elementary.txt (MPFR's correctly
// rounded values over every |P| <= 1,000,000 and a million sampled int32 periods) and every row
// of coefficients.txt (the reference's coefficients, periods where math libraries misround
// included).
//
// Everything is computed twice inside the library's own floating-point guard, the one the export
// runs in: once from the default state and once from the hostile state of tests/support
// (flush-to-zero, denormals-are-zero, round toward zero, traps unmasked, x87 at 24 bits, flags
// raised), which must also come back unchanged.
//
//   quorvil_elementary_check ELEMENTARY_TXT COEFFICIENTS_TXT
#include <cinttypes>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "elementary/elementary.h"
#include "filter.h"
#include "fp_environment.h"
#include "hostile_fpu.h"
#include "period_sets.h"
#include "vector_file.h"

namespace {

struct CoefficientRow {
    std::int32_t period;
    std::uint64_t expected[6];  // high-pass c1, c2, c3, smoothing c1, c2, c3
};

struct Expected {
    period_sets::Digests exp{};
    period_sets::Digests cos{};
    std::vector<CoefficientRow> rows;
};

// What one pass computes, in memory allocated before the pass (nothing is allocated inside).
// The digests come twice: from Exp and Cos of the arguments, and from PoleValuesOf of the
// periods (the coefficients' own path: table, short paths in one pass, or Exp and Cos).
struct Results {
    period_sets::Digests exp{};
    period_sets::Digests cos{};
    period_sets::Digests poleExp{};
    period_sets::Digests poleCos{};
    std::vector<std::uint64_t> coefficients;  // six per row
    const std::vector<CoefficientRow>* rows = nullptr;
};

std::uint64_t Bits(double x) {
    std::uint64_t bits = 0;
    std::memcpy(&bits, &x, sizeof bits);
    return bits;
}

std::vector<std::vector<std::string>> Records(const char* path) {
    std::string error;
    auto records = quorvil_test::ReadRecords(path, &error);
    if (!error.empty()) std::fprintf(stderr, "%s\n", error.c_str());
    return records;
}

std::uint64_t Hex(const std::string& text) { return std::stoull(text, nullptr, 16); }

// Reads both files; false (with a message) when either is missing, malformed or incomplete.
bool Load(const char* elementaryPath, const char* coefficientsPath, Expected& expected) {
    int digests = 0;
    for (const auto& t : Records(elementaryPath)) {
        const bool range = t.size() == 7 && t[2] == "range";
        const bool sample = t.size() == 5 && t[2] == "sample";
        if (t[0] != "digest" || (t[1] != "exp" && t[1] != "cos") || !(range || sample)) {
            std::fprintf(stderr, "%s: unexpected record starting '%s'\n", elementaryPath, t[0].c_str());
            return false;
        }
        period_sets::Digests& d = t[1] == "exp" ? expected.exp : expected.cos;
        const int block = std::stoi(t[3]);
        const int blocks = range ? period_sets::RangeBlocks : period_sets::SampleBlocks;
        if (block < 0 || block >= blocks) {
            std::fprintf(stderr, "%s: block %d out of range\n", elementaryPath, block);
            return false;
        }
        (range ? d.range : d.sample)[block] = Hex(t.back());
        ++digests;
    }
    if (digests != 2 * (period_sets::RangeBlocks + period_sets::SampleBlocks)) {
        std::fprintf(stderr, "%s: %d digests, expected %d\n", elementaryPath, digests,
                     2 * (period_sets::RangeBlocks + period_sets::SampleBlocks));
        return false;
    }
    for (const auto& t : Records(coefficientsPath)) {
        if (t.size() != 8 || t[0] != "coefficients") {
            std::fprintf(stderr, "%s: unexpected record starting '%s'\n", coefficientsPath, t[0].c_str());
            return false;
        }
        CoefficientRow row{};
        row.period = static_cast<std::int32_t>(std::stol(t[1]));
        for (int i = 0; i < 6; ++i) {
            row.expected[i] = Hex(t[2 + static_cast<std::size_t>(i)]);
        }
        expected.rows.push_back(row);
    }
    if (expected.rows.size() < 20) {
        std::fprintf(stderr, "%s: only %zu coefficient rows\n", coefficientsPath, expected.rows.size());
        return false;
    }
    return true;
}

// The pass itself, inside the guard: it must stay a real call between the switches.
QUORVIL_OPAQUE_FUNCTION void ComputeAll(Results* results) {
    period_sets::Compute(quorvil::Exp, quorvil::DecayConstant, results->exp);
    period_sets::Compute(quorvil::Cos, quorvil::AngleConstant, results->cos);
    period_sets::ComputeOverPeriods([](std::int32_t p) { return quorvil::PoleValuesOf(p).radius; },
                                    results->poleExp);
    period_sets::ComputeOverPeriods([](std::int32_t p) { return quorvil::PoleValuesOf(p).cosine; },
                                    results->poleCos);
    std::size_t at = 0;
    for (const CoefficientRow& row : *results->rows) {
        const quorvil::TwoPoleCoefficients h = quorvil::HighPassCoefficients(row.period);
        const quorvil::TwoPoleCoefficients s = quorvil::SmoothingCoefficients(row.period);
        for (double v : {h.c1, h.c2, h.c3, s.c1, s.c2, s.c3}) {
            results->coefficients[at++] = Bits(v);
        }
    }
}

bool SameDouble(std::uint64_t expected, std::uint64_t actual) {
    const auto isNan = [](std::uint64_t b) { return (b & 0x7FFFFFFFFFFFFFFFull) > 0x7FF0000000000000ull; };
    return expected == actual || (isNan(expected) && isNan(actual));
}

// Number of differences between one pass and the expected values, each reported.
int Compare(const char* pass, const Expected& expected, const Results& results) {
    int failures = 0;
    for (int f = 0; f < 4; ++f) {
        static const char* const names[4] = {"exp", "cos", "PoleValuesOf radius",
                                             "PoleValuesOf cosine"};
        const char* name = names[f];
        const period_sets::Digests& want = f % 2 == 0 ? expected.exp : expected.cos;
        const period_sets::Digests* const got4[4] = {&results.exp, &results.cos, &results.poleExp,
                                                     &results.poleCos};
        const period_sets::Digests& got = *got4[f];
        for (int b = 0; b < period_sets::RangeBlocks; ++b) {
            if (want.range[b] != got.range[b]) {
                ++failures;
                std::printf("%s: %s differs from MPFR for P in %" PRId32 "..%" PRId32 "\n", pass, name,
                            period_sets::RangePeriod(b * period_sets::BlockSize),
                            period_sets::RangePeriod((b + 1) * period_sets::BlockSize - 1));
            }
        }
        for (int b = 0; b < period_sets::SampleBlocks; ++b) {
            if (want.sample[b] != got.sample[b]) {
                ++failures;
                std::printf("%s: %s differs from MPFR in block %d of the sampled periods\n", pass, name, b);
            }
        }
    }
    static const char* const fields[6] = {"high-pass c1", "high-pass c2", "high-pass c3",
                                          "smoothing c1", "smoothing c2", "smoothing c3"};
    for (std::size_t r = 0; r < expected.rows.size(); ++r) {
        for (std::size_t i = 0; i < 6; ++i) {
            const std::uint64_t want = expected.rows[r].expected[i];
            const std::uint64_t got = results.coefficients[6 * r + i];
            if (!SameDouble(want, got)) {
                ++failures;
                std::printf("%s: period %" PRId32 " %s is %016" PRIx64 ", reference %016" PRIx64 "\n",
                            pass, expected.rows[r].period, fields[i], got, want);
            }
        }
    }
    return failures;
}

Results Prepared(const Expected& expected) {
    Results results;
    results.rows = &expected.rows;
    results.coefficients.assign(6 * expected.rows.size(), 0);
    return results;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s ELEMENTARY_TXT COEFFICIENTS_TXT\n", argv[0]);
        return 2;
    }
    Expected expected;
    if (!Load(argv[1], argv[2], expected)) {
        return 2;
    }

    // Default state.
    hostile_fpu_reset();
    Results calm = Prepared(expected);
    quorvil::RunInComputeEnvironment(ComputeAll, &calm);
    int failures = Compare("default state", expected, calm);

    // Hostile state: no floating-point code of ours between apply and the second capture.
    hostile_fpu_request request;
    hostile_fpu_hostile_request(&request, 1);
    hostile_fpu_state hostile;
    hostile_fpu_make(&request, &hostile);
    Results rough = Prepared(expected);
    hostile_fpu_state before;
    hostile_fpu_state after;
    const std::uint32_t dropped = hostile_fpu_apply(&hostile);
    hostile_fpu_capture(&before);
    quorvil::RunInComputeEnvironment(ComputeAll, &rough);
    hostile_fpu_capture(&after);
    hostile_fpu_reset();
    failures += Compare("hostile state", expected, rough);
    char message[512];
    if (hostile_fpu_compare(&before, &after, message, sizeof message) != 0) {
        ++failures;
        std::printf("hostile state: the guard did not hand the state back: %s\n", message);
    }
    char description[256];
    hostile_fpu_describe(&hostile, description, sizeof description);
    if (dropped != 0) {
        std::printf("note: this %s unit dropped control bits 0x%" PRIx32
                    " of the hostile state (trap enables it does not implement)\n",
                    hostile_fpu_platform(), dropped);
    }

    const long results = 4L * (2 * period_sets::RangeLimit + period_sets::SampleSize);
    if (failures != 0) {
        std::printf("FAILED: %d differences (%s)\n", failures, hostile_fpu_platform());
        return 1;
    }
    std::printf("%s: %ld exp and cos results (by argument and by period) and %zu coefficient rows"
                " match, in the default state and in the hostile state (%s)\n",
                hostile_fpu_platform(), results, expected.rows.size(), description);
    return 0;
}
