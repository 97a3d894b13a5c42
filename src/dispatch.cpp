// The kernel table and the choice among its entries, made once per process.
//
// The choice is the last kernel of the table that the processor runs. It is made on the first
// call and kept in an atomic pointer, the library's only state: computing it again gives the
// same answer, so two threads that race to make it store the same value.
//
// Test builds (QUORVIL_TEST_HOOKS, set only for the libraries the test suites load; the
// installed and packaged libraries are built without it) let the environment variable
// QUORVIL_KERNEL name the kernel instead, so that every suite can run every kernel through the
// real exports. A name this build does not have ends the process with exit status 2 and a
// message on stderr; a kernel this processor cannot run ends it with exit status 77, which the
// test registrations report as skipped. Without QUORVIL_TEST_HOOKS none of this is compiled: the
// library reads no environment.
#include <atomic>

#include "kernels.h"

#if QUORVIL_TEST_HOOKS
#include <cstdio>
#include <cstdlib>
#include <cstring>
#endif

namespace quorvil {
namespace {

// Addresses only, which are constants: nothing here depends on the order of initialisation.
// NOLINTNEXTLINE(cppcoreguidelines-interfaces-global-init)
const Kernel* const kKernels[] = {
    &kPlainKernel,
    &kPortableKernel,
#if QUORVIL_KERNEL_SSE2
    &kSse2Kernel,
#endif
#if QUORVIL_KERNEL_AVX
    &kAvxKernel,
#endif
#if QUORVIL_KERNEL_NEON
    &kNeonKernel,
#endif
#if QUORVIL_KERNEL_SIMD128
    &kSimd128Kernel,
#endif
};

#if QUORVIL_TEST_HOOKS
// Test builds only: one line on stderr, then the end of the process with that status.
[[noreturn]] void Stop(const char* name, const char* problem, int status) {
    (void)std::fputs("QUORVIL_KERNEL=", stderr);
    (void)std::fputs(name, stderr);
    (void)std::fputs(problem, stderr);
    for (const Kernel* kernel : kKernels) {
        (void)std::fputs(" ", stderr);
        (void)std::fputs(kernel->name, stderr);
    }
    (void)std::fputs("\n", stderr);
    (void)std::fflush(stderr);
    std::_Exit(status);
}

// The kernel named by QUORVIL_KERNEL, or nullptr when it is unset or empty.
const Kernel* ForcedKernel() {
    const char* name = std::getenv("QUORVIL_KERNEL");  // NOLINT(concurrency-mt-unsafe): test builds only
    if (name == nullptr || *name == '\0') {
        return nullptr;
    }
    for (const Kernel* kernel : kKernels) {
        if (std::strcmp(kernel->name, name) == 0) {
            if (!kernel->available()) {
                Stop(name, ": this processor cannot run it; skipped. This build has", 77);
            }
            return kernel;
        }
    }
    Stop(name, ": no such kernel in this build; it has", 2);
}
#endif

const Kernel* Choose() {
#if QUORVIL_TEST_HOOKS
    if (const Kernel* forced = ForcedKernel()) {
        return forced;
    }
#endif
    const Kernel* chosen = kKernels[0];
    for (const Kernel* kernel : kKernels) {
        if (kernel->available()) {
            chosen = kernel;
        }
    }
    return chosen;
}

}  // namespace

KernelList AllKernels() { return {kKernels, sizeof kKernels / sizeof kKernels[0]}; }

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

bool ArraysOverlap(const float* series, const float* result, std::int32_t count) {
    if (count <= 0) {
        return false;
    }
    // 64 bits, so that an array that ends at the top of a 32-bit address space cannot wrap.
    const std::uint64_t bytes = static_cast<std::uint64_t>(count) * sizeof(float);
    const std::uint64_t s = reinterpret_cast<std::uintptr_t>(series);
    const std::uint64_t r = reinterpret_cast<std::uintptr_t>(result);
    return s < r + bytes && r < s + bytes;
}

}  // namespace quorvil
