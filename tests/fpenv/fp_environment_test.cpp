// Quorvil called from hosts that leave the floating-point unit in a hostile state: the golden
// vectors must come out bit for bit, no trap may fire, and the caller must get its own state back
// (control registers, status flags and errno) after every call. The library is loaded with
// dlopen by file name, as a host does, so that loading itself is checked too.
#include <dlfcn.h>

#include <cerrno>
#include <cfloat>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <ostream>
#include <string>
#include <vector>
#include <unistd.h>

#include <gtest/gtest.h>

#include "filter.h"
#include "fp_environment.h"
#include "golden.h"
#include "golden_cases.h"
#include "hostile_fpu.h"

namespace {

// ---------------------------------------------------------------------------------------------
// The library and the vectors

void* OpenLibrary() { return dlopen(QUORVIL_LIBRARY_FILE, RTLD_NOW | RTLD_LOCAL); }

golden_function Export() {
    static golden_function function = [] {
        golden_function found = nullptr;
        void* library = OpenLibrary();
        if (library != nullptr) {
            void* symbol = dlsym(library, "Quorvil");
            std::memcpy(&found, &symbol, sizeof found);
        }
        return found;
    }();
    return function;
}


// A trap that fires inside a call kills the process; say why before it goes.
extern "C" void ReportTrap(int) {
    static const char message[] =
        "\nSIGFPE: a floating-point trap fired during a call made in a hostile state\n";
    const ssize_t ignored = write(STDERR_FILENO, message, sizeof message - 1);
    (void)ignored;
    _exit(70);
}

class HostileFpu : public testing::Test {
protected:
    void SetUp() override {
        struct sigaction action{};
        action.sa_handler = ReportTrap;
        sigaction(SIGFPE, &action, &previous_);
        hostile_fpu_reset();
    }
    void TearDown() override {
        hostile_fpu_reset();
        sigaction(SIGFPE, &previous_, nullptr);
    }

private:
    struct sigaction previous_{};
};

// ---------------------------------------------------------------------------------------------
// The states a caller may leave

struct StateCase {
    const char* name;
    hostile_fpu_request request;
};

hostile_fpu_request Default() {
    hostile_fpu_request r;
    hostile_fpu_default_request(&r);
    return r;
}

hostile_fpu_request Hostile(bool withFlags) {
    hostile_fpu_request r;
    hostile_fpu_hostile_request(&r, withFlags ? 1 : 0);
    return r;
}

template <typename Change>
hostile_fpu_request With(hostile_fpu_request r, Change change) {
    change(r);
    return r;
}

const StateCase kStates[] = {
    // Flags raised inside (inexact, and invalid and errno EDOM for a period of 0) must not leak
    // to a caller that had none.
    {"default_clean", Default()},
    // The caller's own flags and errno must survive, even those the call raises itself.
    {"default_with_flags", With(Default(), [](hostile_fpu_request& r) {
         r.flags = HOSTILE_ALL_EXCEPTIONS;
         r.x87_flags = HOSTILE_ALL_EXCEPTIONS;
         r.error_number = EINVAL;
     })},
    // The state the tests of every platform use.
    {"hostile", Hostile(false)},
    // ... with every flag raised as well: on x86 the unmasked x87 exceptions are then pending.
    {"hostile_with_flags", Hostile(true)},
    {"round_up", With(Default(), [](hostile_fpu_request& r) {
         r.rounding = r.x87_rounding = HOSTILE_ROUND_UP;
     })},
    {"round_down", With(Default(), [](hostile_fpu_request& r) {
         r.rounding = r.x87_rounding = HOSTILE_ROUND_DOWN;
     })},
    {"round_toward_zero", With(Default(), [](hostile_fpu_request& r) {
         r.rounding = r.x87_rounding = HOSTILE_ROUND_ZERO;
     })},
    {"flush_to_zero", With(Default(), [](hostile_fpu_request& r) { r.flush_to_zero = 1; })},
    {"denormals_are_zero", With(Default(), [](hostile_fpu_request& r) { r.denormals_are_zero = 1; })},
    // Every exception unmasked, inexact included: any arithmetic done in the caller's state traps.
    {"every_trap", With(Default(), [](hostile_fpu_request& r) {
         r.traps = r.x87_traps = HOSTILE_ALL_EXCEPTIONS;
         r.error_number = ERANGE;
     })},
    // The x87 precisions of MSVC-built (53-bit) and Direct3D-era (24-bit) hosts.
    {"x87_53_bit", With(Default(), [](hostile_fpu_request& r) { r.x87_precision = 53; })},
    {"x87_24_bit_round_up", With(Default(), [](hostile_fpu_request& r) {
         r.x87_precision = 24;
         r.x87_rounding = HOSTILE_ROUND_UP;
     })},
};

void PrintTo(const StateCase& state, std::ostream* out) { *out << state.name; }

std::string StateName(const testing::TestParamInfo<StateCase>& info) { return info.param.name; }

hostile_fpu_state Make(const hostile_fpu_request& request) {
    hostile_fpu_state state;
    hostile_fpu_make(&request, &state);
    return state;
}

std::string Describe(const hostile_fpu_state& state) {
    char text[256];
    hostile_fpu_describe(&state, text, sizeof text);
    return text;
}

// On x86 every bit of these states is writable; elsewhere trap enables may read back as zero.
void NoteDropped(uint32_t dropped, const char* name) {
#if defined(__x86_64__) || defined(__i386__)
    EXPECT_EQ(dropped, 0u) << name << ": the unit did not take the state";
#else
    if (dropped != 0) {
        std::printf("note: %s: this unit dropped control bits 0x%lx (trap enables not implemented)\n",
                    name, static_cast<unsigned long>(dropped));
    }
#endif
}

// ---------------------------------------------------------------------------------------------
// Loading

TEST_F(HostileFpu, LoadingChangesNothing) {
    void* already = dlopen(QUORVIL_LIBRARY_FILE, RTLD_NOW | RTLD_NOLOAD);
    if (already != nullptr) {
        dlclose(already);
        GTEST_SKIP() << "the library is already loaded in this process; run this test alone";
    }
    const hostile_fpu_state hostile = Make(Hostile(true));
    hostile_fpu_state before, after;
    const uint32_t dropped = hostile_fpu_apply(&hostile);
    hostile_fpu_capture(&before);
    void* library = OpenLibrary();
    hostile_fpu_capture(&after);
    hostile_fpu_reset();
    ASSERT_NE(library, nullptr) << dlerror();
    NoteDropped(dropped, "hostile_with_flags");
    char message[512];
    EXPECT_EQ(hostile_fpu_compare(&before, &after, message, sizeof message), 0)
        << "loading the library changed the state: " << message;
}

// ---------------------------------------------------------------------------------------------
// The golden vectors through the export, in each state

class CallerState : public HostileFpu, public testing::WithParamInterface<StateCase> {};

TEST_P(CallerState, GoldenVectorsBitForBitAndStateKept) {
    ASSERT_NE(Export(), nullptr) << "cannot load " << QUORVIL_LIBRARY_FILE << ": " << dlerror();
    ASSERT_EQ(quorvil_test::GoldenLoadError(), "") << QUORVIL_GOLDEN_FILE;
    const golden_set& set = quorvil_test::GoldenSet();
    ASSERT_GT(set.count, 0u);
    const hostile_fpu_state state = Make(GetParam().request);
    SCOPED_TRACE(Describe(state));

    hostile_fpu_check_begin(&state, Export());
    size_t wrong = 0;
    for (size_t i = 0; i < set.count; ++i) {
        char message[512];
        if (golden_run(&set.cases[i], hostile_fpu_checked, message, sizeof message) != 0) {
            if (++wrong <= 10) ADD_FAILURE() << message;
        }
    }
    unsigned long calls = 0;
    uint32_t dropped = 0;
    char first[640];
    const unsigned long changed = hostile_fpu_check_end(&calls, &dropped, first, sizeof first);
    EXPECT_EQ(wrong, 0u) << "cases that differ from the vectors";
    EXPECT_EQ(calls, set.count);
    EXPECT_EQ(changed, 0u) << "calls that changed the caller's state; first: " << first;
    NoteDropped(dropped, GetParam().name);
}

// count <= 3 with NULL pointers still computes the coefficients (a period of 0 raises invalid
// and sets errno inside): nothing of that may reach the caller either.
TEST_P(CallerState, ShortCallsWithNullPointersKeepState) {
    ASSERT_NE(Export(), nullptr) << dlerror();
    const hostile_fpu_state state = Make(GetParam().request);
    const int32_t periods[][2] = {{10, 40}, {0, 0}, {0, 40}, {-1, -1}, {INT32_MAX, INT32_MIN}};
    for (const auto& p : periods) {
        for (int32_t count : {INT32_MIN, -1, 0, 3}) {
            char message[512];
            uint32_t dropped = 0;
            EXPECT_EQ(hostile_fpu_call(&state, Export(), nullptr, p[0], p[1], count, nullptr,
                                       &dropped, message, sizeof message),
                      0)
                << "periods " << p[0] << ", " << p[1] << ", count " << count << ": " << message;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(States, CallerState, testing::ValuesIn(kStates), StateName);

// ---------------------------------------------------------------------------------------------
// The guard itself, around a computation that raises every flag (and sets errno) on purpose: on
// x86-64 Linux the library's own arithmetic never touches the x87 unit, so this is what drives
// the x87 restore paths here.

hostile_fpu_state g_inside;

volatile double g_zero = 0.0, g_one = 1.0, g_huge = DBL_MAX, g_tiny = DBL_MIN;
volatile double g_subnormal = DBL_MIN / 4.0;
volatile long double g_long_zero = 0.0L, g_long_one = 1.0L, g_long_huge = LDBL_MAX;
volatile long double g_long_tiny = LDBL_MIN;

QUORVIL_OPAQUE_FUNCTION void Probe(int raise) {
    hostile_fpu_capture(&g_inside);
    if (raise != 0) {
        volatile double d;
        d = g_one / g_zero;      // divide by zero
        d = g_zero / g_zero;     // invalid
        d = g_huge * g_huge;     // overflow, inexact
        d = g_tiny * g_tiny;     // underflow
        d = g_subnormal * g_one; // denormal operand
        (void)d;
        // long double is the x87 unit on x86; elsewhere these raise the same flags once more.
        volatile long double l;
        l = g_long_one / g_long_zero;
        l = g_long_zero / g_long_zero;
        l = g_long_huge * g_long_huge;
        l = g_long_tiny * g_long_tiny;
        (void)l;
        errno = EDOM;
    }
}

void QUORVIL_CALL GuardedProbe(const float*, int32_t raise, int32_t, int32_t, float*) {
    quorvil::RunInComputeEnvironment(Probe, static_cast<int>(raise));
}

struct GuardCase {
    StateCase state;
    bool raise;
};

void PrintTo(const GuardCase& c, std::ostream* out) {
    *out << c.state.name << (c.raise ? ", raising" : ", quiet");
}

class Guard : public HostileFpu, public testing::WithParamInterface<GuardCase> {};

TEST_P(Guard, DefaultInsideCallersStateAfter) {
    const hostile_fpu_state state = Make(GetParam().state.request);
    const hostile_fpu_state standard = Make(Default());
    SCOPED_TRACE(Describe(state));
    char message[512];
    uint32_t dropped = 0;
    std::memset(&g_inside, 0xA5, sizeof g_inside);
    EXPECT_EQ(hostile_fpu_call(&state, GuardedProbe, nullptr, GetParam().raise ? 1 : 0, 0, 0,
                               nullptr, &dropped, message, sizeof message),
              0)
        << message;
    // Inside: the default controls, whatever the caller had.
    EXPECT_EQ(g_inside.control, standard.control) << "inside: " << Describe(g_inside);
    EXPECT_EQ(g_inside.x87_control, standard.x87_control) << "inside: " << Describe(g_inside);
    NoteDropped(dropped, GetParam().state.name);
}

std::vector<GuardCase> GuardCases() {
    std::vector<GuardCase> cases;
    for (const StateCase& s : kStates) {
        cases.push_back({s, false});
        cases.push_back({s, true});
    }
    return cases;
}

INSTANTIATE_TEST_SUITE_P(States, Guard, testing::ValuesIn(GuardCases()),
                         [](const testing::TestParamInfo<GuardCase>& info) {
                             return std::string(info.param.state.name) +
                                    (info.param.raise ? "_raising" : "_quiet");
                         });

// ---------------------------------------------------------------------------------------------
// The hostile states do matter: without the guard, the same computation gives other bits. (If
// these stop failing, the checks above would pass with no guard at all.)

void QUORVIL_CALL UnguardedQuorvil(const float* series, int32_t smoothPeriod, int32_t highPassPeriod,
                            int32_t count, float* result) {
    const quorvil::TwoPoleCoefficients highPass = quorvil::HighPassCoefficients(highPassPeriod);
    const quorvil::TwoPoleCoefficients smoothing = quorvil::SmoothingCoefficients(smoothPeriod);
    if (count > 3) quorvil::RunPlain(series, count, result, highPass, smoothing);
}

struct SensitivityCase {
    const char* state;
    const char* vector;  // a case that the state must change
};

void PrintTo(const SensitivityCase& c, std::ostream* out) { *out << c.state << ", " << c.vector; }

class Unguarded : public HostileFpu, public testing::WithParamInterface<SensitivityCase> {};

TEST_P(Unguarded, StateChangesTheResult) {
    const StateCase* found = nullptr;
    for (const StateCase& s : kStates) {
        if (std::strcmp(s.name, GetParam().state) == 0) found = &s;
    }
    ASSERT_NE(found, nullptr);
    ASSERT_EQ(quorvil_test::GoldenLoadError(), "") << QUORVIL_GOLDEN_FILE;
    const golden_case* c = quorvil_test::FindGoldenCase(GetParam().vector);
    ASSERT_NE(c, nullptr) << "the vectors have no case " << GetParam().vector;

    // First the computation is right in the default state...
    char message[512];
    ASSERT_EQ(golden_run(c, UnguardedQuorvil, message, sizeof message), 0) << message;
    // ...and wrong in the caller's state.
    const hostile_fpu_state state = Make(found->request);
    hostile_fpu_check_begin(&state, UnguardedQuorvil);
    EXPECT_NE(golden_run(c, hostile_fpu_checked, message, sizeof message), 0)
        << GetParam().vector << " comes out right in state " << GetParam().state
        << " without the guard, so it does not test the guard";
    hostile_fpu_check_end(nullptr, nullptr, nullptr, 0);
}

INSTANTIATE_TEST_SUITE_P(States, Unguarded,
                         testing::Values(
                             // The mean square decays through subnormal doubles.
                             SensitivityCase{"flush_to_zero", "impulse_subnormal_slow_decay"},
                             SensitivityCase{"flush_to_zero", "impulse_long_tail"},
                             // Subnormal float inputs read as zero.
                             SensitivityCase{"denormals_are_zero", "walk_subnormal"},
                             SensitivityCase{"round_toward_zero", "eustock_dax_10_40"},
                             SensitivityCase{"round_up", "worked_impulse"},
                             SensitivityCase{"round_down", "walk_1000"}),
                         [](const testing::TestParamInfo<SensitivityCase>& info) {
                             return std::string(info.param.state) + "_" + info.param.vector;
                         });

}  // namespace
