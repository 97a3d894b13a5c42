// quorvil_series_timer: Quorvil() loaded from a library file at run time, as a host calls it,
// timed beside the floor (bench/floor.h) built into this program for the same target. Unlike
// quorvil_bench it needs nothing but the C++ standard library, so it is built for every target,
// the Windows DLLs included (run under wine), and each library's figures come with a floor of
// their own target, measured in the same process.
//
//   quorvil_series_timer [LIBRARY] [--repetitions N] [--min-time SECONDS] [--sizes N,N,...]
//
// LIBRARY defaults to the library of this build (on Windows quorvil.dll beside the program).
// Every repetition times each benchmark and size once, in an order shuffled anew for each
// repetition, so that a neighbour who slows the processor for a while slows all of them alike.
// Before timing, each size's export results are compared with RunPlain's, bit for bit. The
// output is JSON with the time per element of every repetition; bench/report.py reads it.
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#if defined(_WIN32)
#include <windows.h>
#else
#include <dlfcn.h>
#endif

#include "filter.h"
#include "floor.h"
#include "quorvil.h"
#include "random_walk.h"

namespace {

constexpr std::int32_t kSmoothPeriod = 10;
constexpr std::int32_t kHighPassPeriod = 40;

using QuorvilFunction = void(QUORVIL_CALL*)(const float*, std::int32_t, std::int32_t,
                                            std::int32_t, float*);

[[noreturn]] void Fail(const std::string& message) {
    std::fprintf(stderr, "quorvil_series_timer: %s\n", message.c_str());
    std::exit(1);
}

QuorvilFunction Load(const char* path) {
    void* symbol = nullptr;
#if defined(_WIN32)
    HMODULE library = LoadLibraryA(path);
    if (library == nullptr) {
        Fail(std::string("cannot load ") + path + " (error " + std::to_string(GetLastError()) +
             ")");
    }
    FARPROC address = GetProcAddress(library, "Quorvil");
    std::memcpy(&symbol, &address, sizeof symbol);
#else
    void* library = dlopen(path, RTLD_NOW | RTLD_LOCAL);
    if (library == nullptr) {
        Fail(std::string("cannot load ") + path + ": " + dlerror());
    }
    symbol = dlsym(library, "Quorvil");
#endif
    if (symbol == nullptr) {
        Fail(std::string(path) + " has no export Quorvil");
    }
    QuorvilFunction function = nullptr;
    std::memcpy(&function, &symbol, sizeof function);
    return function;
}

// Nanoseconds from a monotonic clock (QueryPerformanceCounter on Windows, where
// steady_clock's resolution depends on the runtime).
double NowNs() {
#if defined(_WIN32)
    LARGE_INTEGER frequency;
    LARGE_INTEGER now;
    QueryPerformanceFrequency(&frequency);
    QueryPerformanceCounter(&now);
    return static_cast<double>(now.QuadPart) * 1e9 / static_cast<double>(frequency.QuadPart);
#else
    return static_cast<double>(std::chrono::duration_cast<std::chrono::nanoseconds>(
                                   std::chrono::steady_clock::now().time_since_epoch())
                                   .count());
#endif
}

// The compiler may assume nothing about memory across this point.
inline void Clobber(const void* p) { __asm__ volatile("" : : "r"(p) : "memory"); }

// An output array for series whose address differs from the series' by half a page modulo the
// page size. Large allocations tend to start at the same offset into a page; the processor then
// holds back the load of series[i] behind the store of result[i], whose address looks the same
// in its low 12 bits, and the floor's loop (which reads series[i] one element after writing
// result[i]) slows down by a quarter or not at all depending on where the allocator put them.
struct OutputArray {
    std::vector<float> storage;
    float* data;

    static constexpr std::uintptr_t kPage = 4096;

    explicit OutputArray(const std::vector<float>& series)
        : storage(series.size() + kPage / sizeof(float)), data(storage.data()) {
        const std::uintptr_t wanted =
            (reinterpret_cast<std::uintptr_t>(series.data()) + kPage / 2) % kPage;
        while (reinterpret_cast<std::uintptr_t>(data) % kPage != wanted) ++data;
    }
    // Moving keeps the storage, and so the placement; a copy would lose it.
    OutputArray(const OutputArray&) = delete;
    OutputArray& operator=(const OutputArray&) = delete;
    OutputArray(OutputArray&&) = default;
    OutputArray& operator=(OutputArray&&) = default;
};

struct Benchmark {
    Benchmark(const char* benchmarkName, const std::vector<float>& input)
        : name(benchmarkName), count(static_cast<std::int32_t>(input.size())), series(input),
          result(series) {}

    std::string name;  // Floor or Export
    std::int32_t count;
    std::vector<float> series;
    OutputArray result;  // placed for series, so declared after it
    long iterations = 1;  // calls per repetition
    std::vector<double> nsPerElement;
};

struct Options {
    const char* library = QUORVIL_TIMER_LIBRARY;
    int repetitions = 20;
    double minTime = 0.05;
    std::vector<std::int32_t> sizes = {1000, 200000, 1000000};
};

Options Parse(int argc, char** argv) {
    Options options;
    bool libraryGiven = false;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        const bool hasValue = i + 1 < argc;
        if (arg == "--repetitions" && hasValue) {
            options.repetitions = std::atoi(argv[++i]);
            if (options.repetitions < 1) Fail("--repetitions needs a positive number");
        } else if (arg == "--min-time" && hasValue) {
            options.minTime = std::atof(argv[++i]);
            if (!(options.minTime > 0.0)) Fail("--min-time needs a positive number of seconds");
        } else if (arg == "--sizes" && hasValue) {
            options.sizes.clear();
            std::string list = argv[++i];
            for (std::size_t start = 0; start <= list.size();) {
                const std::size_t end = std::min(list.find(',', start), list.size());
                const long size = std::atol(list.substr(start, end - start).c_str());
                if (size < 4 || size > 100000000) Fail("--sizes takes counts from 4 to 100000000");
                options.sizes.push_back(static_cast<std::int32_t>(size));
                start = end + 1;
            }
        } else if (arg.rfind("--", 0) != 0 && !libraryGiven) {
            options.library = argv[i];
            libraryGiven = true;
        } else {
            Fail("unknown or incomplete argument " + arg +
                 "; usage: quorvil_series_timer [LIBRARY] [--repetitions N] [--min-time SECONDS]"
                 " [--sizes N,N,...]");
        }
    }
    return options;
}

// For a JSON string: backslashes (Windows paths) and quotes escaped.
std::string Quoted(const char* text) {
    std::string quoted = "\"";
    for (const char* c = text; *c != '\0'; ++c) {
        if (*c == '\\' || *c == '"') quoted += '\\';
        quoted += *c;
    }
    return quoted + "\"";
}

const char* TargetName() {
#if defined(_WIN64)
    return "Windows x64";
#elif defined(_WIN32)
    return "Windows x86";
#elif defined(__linux__) && defined(__x86_64__)
    return "Linux x86-64";
#elif defined(__linux__) && defined(__aarch64__)
    return "Linux aarch64";
#else
    return "other";
#endif
}

}  // namespace

int main(int argc, char** argv) {
    const Options options = Parse(argc, argv);
    const QuorvilFunction quorvil = Load(options.library);
    const quorvil::TwoPoleCoefficients highPass = quorvil::HighPassCoefficients(kHighPassPeriod);
    const quorvil::TwoPoleCoefficients smoothing = quorvil::SmoothingCoefficients(kSmoothPeriod);

    std::vector<Benchmark> benchmarks;
    for (const std::int32_t count : options.sizes) {
        const std::vector<float> series =
            quorvil_test::RandomWalk(static_cast<std::size_t>(count), 1);
        // A benchmark of wrong results would be worthless.
        std::vector<float> expected(series.size());
        std::vector<float> actual(series.size());
        quorvil::RunPlain(series.data(), count, expected.data(), highPass, smoothing);
        quorvil(series.data(), kSmoothPeriod, kHighPassPeriod, count, actual.data());
        if (std::memcmp(expected.data(), actual.data(), series.size() * sizeof(float)) != 0) {
            Fail(std::string(options.library) + ": results differ from RunPlain at " +
                 std::to_string(count) + " elements");
        }
        for (const char* name : {"Floor", "Export"}) {
            benchmarks.emplace_back(name, series);
        }
    }

    const auto run = [&](Benchmark& b, long iterations) {
        const double start = NowNs();
        for (long i = 0; i < iterations; ++i) {
            if (b.name == "Floor") {
                quorvil_bench::Floor(b.series.data(), b.count, b.result.data, highPass);
            } else {
                quorvil(b.series.data(), kSmoothPeriod, kHighPassPeriod, b.count, b.result.data);
            }
            Clobber(b.result.data);
        }
        return NowNs() - start;
    };
    // Enough calls for minTime per repetition, from a first estimate of at least 10 ms.
    for (Benchmark& b : benchmarks) {
        long iterations = 1;
        double elapsed = run(b, iterations);
        while (elapsed < 1e7) {
            iterations *= 2;
            elapsed = run(b, iterations);
        }
        const double perCall = elapsed / static_cast<double>(iterations);
        b.iterations = std::max(1L, static_cast<long>(options.minTime * 1e9 / perCall));
    }

    std::mt19937 shuffle(12345);
    std::vector<std::size_t> order(benchmarks.size());
    for (int r = 0; r < options.repetitions; ++r) {
        for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
        std::shuffle(order.begin(), order.end(), shuffle);
        for (const std::size_t i : order) {
            Benchmark& b = benchmarks[i];
            const double elapsed = run(b, b.iterations);
            b.nsPerElement.push_back(elapsed / (static_cast<double>(b.iterations) * b.count));
        }
    }

    std::printf("{\"target\": \"%s\", \"library\": %s, \"repetitions\": %d, \"benchmarks\": [",
                TargetName(), Quoted(options.library).c_str(), options.repetitions);
    for (std::size_t i = 0; i < benchmarks.size(); ++i) {
        const Benchmark& b = benchmarks[i];
        std::printf("%s\n  {\"name\": \"%s\", \"elements\": %ld, \"iterations\": %ld,"
                    " \"ns_per_element\": [",
                    i == 0 ? "" : ",", b.name.c_str(), static_cast<long>(b.count), b.iterations);
        for (std::size_t r = 0; r < b.nsPerElement.size(); ++r) {
            std::printf("%s%.4f", r == 0 ? "" : ", ", b.nsPerElement[r]);
        }
        std::printf("]}");
    }
    std::printf("\n]}\n");
    return 0;
}
