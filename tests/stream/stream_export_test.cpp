// The stream exports of quorvil_ext as a host links them: the differential table of
// tests/support/stream_check.h, the same in hostile floating-point states, every refusal, a
// stream saved to a file, and streams on many threads at once. (tests/hosts/quorvil_ext_host.c
// runs the same checks on the cross targets.)
#include <unistd.h>

#include <csignal>
#include <cstdint>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "quorvil.h"
#include "quorvil_ext.h"
#include "stream_check.h"

namespace {

// The initialisers are positional and must follow the member order of stream_functions. All the
// tests below reach the exports through this table, apart from the layout test, which calls them
// by name.
const stream_functions kExports = {QuorvilStreamInit, QuorvilStreamUpdate, QuorvilStreamAppend,
                                    QuorvilStreamPeek,  QuorvilStreamSave,   QuorvilStreamLoad};

// The caller owns functions and keeps it beside the returned api for as long as the api is used.
// Both are zeroed before stream_export_api fills them in.
stream_api Export(stream_export& functions) {
    functions = stream_export{};
    stream_api api{};
    stream_export_api(&functions, &kExports, Quorvil, &api);
    return api;
}

std::string SeriesName(const testing::TestParamInfo<std::size_t>& info) {
    stream_series series;
    if (!stream_make_series(info.param, &series)) return "out_of_memory";
    // Copied before the series is freed. The fallback name above uses only letters and underscores
    // because gtest does not accept other punctuation in a parameter name.
    std::string name = series.name;
    stream_free_series(&series);
    return name;
}

class ExportTable : public testing::TestWithParam<std::size_t> {};

TEST_P(ExportTable, EveryChunkingAndCopyMatchesOneCallOverTheWholeSeries) {
    stream_export functions;
    const stream_api api = Export(functions);
    stream_series series;
    ASSERT_TRUE(stream_make_series(GetParam(), &series));
    for (std::size_t p = 0; p < stream_period_count(); ++p) {
        std::int32_t smooth = 0;
        std::int32_t highPass = 0;
        stream_periods(p, &smooth, &highPass);
        char message[512];
        // EXPECT keeps the loop going after a mismatch, so the remaining periods are still checked
        // and the series is freed.
        EXPECT_EQ(stream_check_series(&api, &series, smooth, highPass, message, sizeof message), 0u)
            << message;
    }
    stream_free_series(&series);
}

INSTANTIATE_TEST_SUITE_P(Series, ExportTable,
                         testing::Range<std::size_t>(0, stream_series_count()), SeriesName);

// A trap that fires inside a call kills the process; say why before it goes.
extern "C" void ReportTrap(int) {
    static const char message[] =
        "\nSIGFPE: a floating-point trap fired during a stream call made in a hostile state\n";
    // write and _exit may be called from a signal handler, unlike printf and exit. The handler
    // must not return, because the instruction that trapped would run again.
    const ssize_t ignored = write(STDERR_FILENO, message, sizeof message - 1);
    (void)ignored;
    _exit(70);
}

TEST(ExportHostile, TheWholeTableGivesTheSameBitsAndHandsTheCallersStateBack) {
    struct sigaction action{};
    struct sigaction previous{};
    action.sa_handler = ReportTrap;
    sigaction(SIGFPE, &action, &previous);
    // A nonfatal check, so the previous SIGFPE handler is put back even after a failure and later
    // tests do not inherit ReportTrap.
    EXPECT_EQ(stream_check_hostile(&kExports, Quorvil, "hostile"), 0u);
    sigaction(SIGFPE, &previous, nullptr);
}

TEST(ExportRefusals, EachHasItsCodeAndWritesNothing) {
    EXPECT_EQ(stream_check_refusals(&kExports, "refusals"), 0u);
}

TEST(ExportSaved, ResumesExactlyAndIsRefusedCutShortOrChanged) {
    const std::string path = testing::TempDir() + "quorvil_stream_saved.bin";
    EXPECT_EQ(stream_check_saved(&kExports, Quorvil, path.c_str(), "saved"), 0u);
}

TEST(ExportSaved, SaveAndLoadRoundTripAndRefuseEverythingElse) {
    EXPECT_EQ(stream_check_save_load(&kExports, Quorvil, "save_load"), 0u);
}

TEST(ExportSaved, StreamsSavedOnOtherPlatformsContinueHere) {
    // x86-64 is little-endian and s390x is big-endian, so one of the two files comes from the
    // opposite byte order wherever the test runs.
    for (const char* name : {"stream_saved_linux-x86_64.txt", "stream_saved_linux-s390x.txt"}) {
        const std::string path = std::string(QUORVIL_VECTORS_DIR) + "/" + name;
        EXPECT_EQ(stream_check_fixture(&kExports, Quorvil, path.c_str(), "fixtures"), 0u) << name;
    }
}

TEST(ExportThreads, StreamsOnManyThreadsAtOnceAreIndependent) {
    // Each thread feeds its own series one value at a time; the library shares nothing.
    constexpr int kThreads = 8;
    // Sized before any thread starts and not resized afterwards, so each thread can write its own
    // element without a lock.
    std::vector<std::string> failures(kThreads);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        // t is captured by value because the loop changes it while earlier threads are still
        // running. The series, the function table and the message buffer are local to each thread.
        threads.emplace_back([t, &failures] {
            stream_series series;
            if (!stream_make_series(static_cast<std::size_t>(t) % stream_series_count(), &series)) {
                failures[t] = "out of memory";
                return;
            }
            stream_export functions;
            const stream_api api = Export(functions);
            char message[512];
            for (int round = 0; round < 3; ++round) {
                // The periods differ by thread and round: thread 7 in round 2 uses 17 and 42.
                // State shared between streams would therefore mix different coefficients and show
                // up as wrong outputs.
                if (stream_check_series(&api, &series, 10 + t, 40 + round, message,
                                        sizeof message) != 0) {
                    failures[t] = message;
                    break;
                }
            }
            stream_free_series(&series);
        });
    }
    // All threads must be joined before failures is read; joining is what makes their writes
    // visible here.
    for (auto& thread : threads) thread.join();
    for (int t = 0; t < kThreads; ++t) EXPECT_EQ(failures[t], "") << "thread " << t;
}

TEST(ExportLayout, TheHeaderFieldsDescribeTheStream) {
    QuorvilStream stream;
    // Nonzero filler, so the zero count expected below must have been written by the init call.
    std::memset(&stream, 0xcc, sizeof stream);
    ASSERT_EQ(QuorvilStreamInit(&stream, 7, 30), QUORVIL_OK);
    EXPECT_EQ(stream.layout, QUORVIL_STREAM_LAYOUT);
    EXPECT_EQ(stream.count, 0);
    EXPECT_EQ(stream.smoothPeriod, 7);
    EXPECT_EQ(stream.highPassPeriod, 30);
    const float values[5] = {1.0f, 2.0f, 4.0f, 8.0f, 7.0f};
    float expected[5];
    float out[5];
    Quorvil(values, 7, 30, 5, expected);
    ASSERT_EQ(QuorvilStreamUpdate(&stream, values, 3, out), QUORVIL_OK);
    EXPECT_EQ(stream.count, 3);
    // A NaN is the one value that differs from itself. Three values cover indices 0 to 2, all
    // within the warm-up.
    EXPECT_NE(stream.value, stream.value) << "NaN until index 3";
    ASSERT_EQ(QuorvilStreamUpdate(&stream, values + 3, 2, out + 3), QUORVIL_OK);
    EXPECT_EQ(stream.count, 5);
    // After the fifth value the stream's value field must hold the bits of the last output,
    // expected[4]. The next check covers both outputs past the warm-up, indices 3 and 4.
    EXPECT_EQ(std::memcmp(&stream.value, &expected[4], sizeof(float)), 0);
    EXPECT_EQ(std::memcmp(&out[3], &expected[3], 2 * sizeof(float)), 0);
}

}  // namespace
