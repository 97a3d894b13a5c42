// Calls share nothing: many threads at once, each on its own series (and some in place on
// their own buffer), give the bits of the same calls made one at a time.
#include <gtest/gtest.h>

#include <cstdint>
#include <thread>
#include <vector>

#include "quorvil.h"
#include "series_fixtures.h"

namespace {

struct Job {
    std::vector<float> series;
    quorvil_test::Periods periods;
    bool inPlace;
    // Works on a local buffer and leaves the job unchanged, so every round starts from the same
    // input, even in place, where the copy serves as both input and output.
    std::vector<float> Run() const {
        std::vector<float> out = inPlace ? series : std::vector<float>(series.size(), -1.0f);
        Quorvil(inPlace ? out.data() : series.data(), periods.smooth, periods.highPass,
                static_cast<std::int32_t>(series.size()), out.data());
        return out;
    }
};

TEST(Threads, ConcurrentCallsGiveTheSequentialBits) {
    const auto& periods = quorvil_test::PeriodTable();
    std::vector<Job> jobs;
    for (std::uint32_t i = 0; i < 16; ++i) {
        // Lengths run from 20000 to 34955. Jobs 3, 7, 11 and 15 run in place; with 14 period
        // pairs, jobs 14 and 15 reuse the first two.
        jobs.push_back(Job{quorvil_test::RandomWalk(20000 + 997 * i, 100 + i),
                           periods[i % periods.size()], i % 4 == 3});
    }
    std::vector<std::vector<float>> sequential;
    for (const Job& job : jobs) sequential.push_back(job.Run());

    constexpr int kRounds = 5;
    // Sized in full before any thread starts: each thread assigns only to its own row, so no lock
    // is needed.
    std::vector<std::vector<std::vector<float>>> concurrent(jobs.size(),
                                                            std::vector<std::vector<float>>(kRounds));
    std::vector<std::thread> threads;
    for (std::size_t t = 0; t < jobs.size(); ++t) {
        // t is captured by value because the loop goes on changing it; what is captured by
        // reference outlives the threads, which are joined below.
        threads.emplace_back([&, t] {
            for (int round = 0; round < kRounds; ++round) concurrent[t][round] = jobs[t].Run();
        });
    }
    // Joining makes the threads' writes visible to the comparison below.
    for (std::thread& thread : threads) thread.join();

    for (std::size_t t = 0; t < jobs.size(); ++t) {
        for (int round = 0; round < kRounds; ++round) {
            ASSERT_EQ(quorvil_test::CanonicalBits(concurrent[t][round]),
                      quorvil_test::CanonicalBits(sequential[t]))
                << "job " << t << " round " << round;
        }
    }
}

}  // namespace
