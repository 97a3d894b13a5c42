// The kernel table and the choice among its entries, made once per process.
//
// The table is the kernel list (src/arch/kernels.cmake, through kernel_list.h), in its order. The
// choice is the last kernel of the table whose features this processor and its operating system
// have. It is made on the first call and kept in an atomic pointer, the library's only state:
// computing it again gives the same answer, so two threads that race to make it store the same
// value.
//
// Test builds (QUORVIL_TEST_HOOKS, set only for the libraries the test suites load; the
// installed and packaged libraries are built without it) read two environment variables, so
// that every suite can run every kernel through the real exports:
//   QUORVIL_KERNEL         names the kernel to run instead. A name this build does not have ends
//                          the process with exit status 2 and a message on stderr; a kernel this
//                          processor cannot run ends it with exit status 77, which the test
//                          registrations report as skipped.
//   QUORVIL_HIDE_FEATURES  features of the architecture's table that count as absent, by name,
//                          comma-separated, or "all": the choice among the rest is then the one
//                          a processor without them gets. An unknown name ends the process with
//                          exit status 2.
// Without QUORVIL_TEST_HOOKS none of this is compiled: the library reads no environment.
#include <atomic>
#include <cstdint>

#include "arch/cpu_features.h"
#include "kernels.h"

#if QUORVIL_TEST_HOOKS
#include <cstdio>
#include <cstdlib>
#include <cstring>
#endif

namespace quorvil {
namespace {

// Addresses only, which are constants: nothing here depends on the order of initialisation.
#define QUORVIL_KERNEL_ADDRESS(name) &name::kKernel,
// NOLINTNEXTLINE(cppcoreguidelines-interfaces-global-init)
const Kernel* const kKernels[] = {QUORVIL_KERNELS(QUORVIL_KERNEL_ADDRESS)};
#undef QUORVIL_KERNEL_ADDRESS

#if QUORVIL_TEST_HOOKS
// Test builds only: one line on stderr, then the end of the process with that status.
[[noreturn]] void Stop(const char* variable, const char* value, const char* problem, int status,
                       bool listKernels) {
    (void)std::fputs(variable, stderr);
    (void)std::fputs("=", stderr);
    (void)std::fputs(value, stderr);
    (void)std::fputs(problem, stderr);
    if (listKernels) {
        for (const Kernel* kernel : kKernels) {
            (void)std::fputs(" ", stderr);
            (void)std::fputs(kernel->name, stderr);
        }
    } else {
        for (std::size_t f = 0; f < CpuFeatureCount(); ++f) {
            (void)std::fputs(" ", stderr);
            (void)std::fputs(CpuFeatureAt(f).name, stderr);
        }
    }
    (void)std::fputs("\n", stderr);
    (void)std::fflush(stderr);
    std::_Exit(status);
}

// The environment variable's value, or nullptr when it is unset or empty.
const char* Setting(const char* variable) {
    const char* value = std::getenv(variable);  // NOLINT(concurrency-mt-unsafe): test builds only
    return value == nullptr || *value == '\0' ? nullptr : value;
}

// The bits of the features QUORVIL_HIDE_FEATURES names.
std::uint32_t HiddenFeatures() {
    const char* const value = Setting("QUORVIL_HIDE_FEATURES");
    if (value == nullptr) {
        return 0;
    }
    std::uint32_t hidden = 0;
    for (const char* name = value; *name != '\0';) {
        const std::size_t length = std::strcspn(name, ",");
        const bool all = length == 3 && std::strncmp(name, "all", 3) == 0;
        bool known = all;
        for (std::size_t f = 0; f < CpuFeatureCount(); ++f) {
            const CpuFeature feature = CpuFeatureAt(f);
            if (all || (std::strlen(feature.name) == length &&
                        std::strncmp(feature.name, name, length) == 0)) {
                hidden |= feature.bit;
                known = true;
            }
        }
        if (!known) {
            Stop("QUORVIL_HIDE_FEATURES", value,
                 ": a name is no feature of this architecture's table (\"all\" hides every one);"
                 " it has",
                 2, false);
        }
        name += length;
        if (*name == ',') {
            ++name;
        }
    }
    return hidden;
}
#endif

// The features the kernels may use here.
std::uint32_t UsableFeatures() {
#if QUORVIL_TEST_HOOKS
    return DetectCpuFeatures() & ~HiddenFeatures();
#else
    return DetectCpuFeatures();
#endif
}

bool RunsWith(const Kernel& kernel, std::uint32_t features) {
    return (kernel.features & features) == kernel.features;
}

const Kernel* Choose() {
    const std::uint32_t features = UsableFeatures();
#if QUORVIL_TEST_HOOKS
    if (const char* const name = Setting("QUORVIL_KERNEL")) {
        for (const Kernel* kernel : kKernels) {
            if (std::strcmp(kernel->name, name) == 0) {
                if (!RunsWith(*kernel, features)) {
                    Stop("QUORVIL_KERNEL", name,
                         ": this processor cannot run it; skipped. This build has", 77, true);
                }
                return kernel;
            }
        }
        Stop("QUORVIL_KERNEL", name, ": no such kernel in this build; it has", 2, true);
    }
#endif
    const Kernel* chosen = kKernels[0];
    for (const Kernel* kernel : kKernels) {
        if (RunsWith(*kernel, features)) {
            chosen = kernel;
        }
    }
    return chosen;
}

}  // namespace

KernelList AllKernels() { return {kKernels, sizeof kKernels / sizeof kKernels[0]}; }

bool Runs(const Kernel& kernel) { return RunsWith(kernel, UsableFeatures()); }

const Kernel& ChosenKernel() {
    // Constant-initialised: no guard, no start-up code.
    static std::atomic<const Kernel*> chosen{nullptr};
    const Kernel* kernel = chosen.load(std::memory_order_acquire);
    if (kernel == nullptr) {
        kernel = Choose();
        chosen.store(kernel, std::memory_order_release);
    }
    return *kernel;
}

}  // namespace quorvil
