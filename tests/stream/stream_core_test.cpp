// The stream core (src/stream.h) against Quorvil: the differential table of
// tests/support/stream_check.h, and what the layout promises: copies and saved bytes that
// continue exactly, refusal of memory that is not a stream (zeroed, garbage, another layout,
// any single changed bit), the argument checks, and nothing written on any refusal.
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <limits>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "quorvil.h"
#include "stream.h"
#include "stream_check.h"

namespace {

using quorvil::StreamState;
using quorvil::StreamStatus;

// Fills output buffers so that an untouched element can be recognised. As a float the pattern has
// all exponent bits set and the top mantissa bit clear, so masking it with 0x7fc00000 gives
// 0x7f800000. An output nobody wrote therefore also fails the quiet NaN tests below.
constexpr std::uint32_t kSentinel = 0xffa5a5a5u;

// Results are compared through their bits, since == would call two equal NaNs different and +0 and
// -0 the same. memcpy reads the representation without breaking the aliasing rules.
std::uint32_t Bits(float value) {
    std::uint32_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    return bits;
}

// The inverse of Bits, used to build NaNs and infinities with an exact pattern that a float
// literal cannot spell.
float FromBits(std::uint32_t bits) {
    float value;
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

// A random walk from 1000. The seed is taken by value, so the same seed gives the same series
// again and the caller's copy does not advance.
std::vector<float> Walk(std::size_t count, std::uint64_t seed) {
    std::vector<float> values(count);
    float price = 1000.0f;
    for (float& v : values) {
        // The shift keeps 23 random bits, 0 to 2^23 - 1. Taking away 2^22 and dividing by 2^22
        // makes a step from -1 up to, but not including, 1: 6291456 becomes 2097152 / 4194304 =
        // 0.5.
        price += static_cast<float>(static_cast<std::int64_t>(stream_random(&seed) >> 41) -
                                    (std::int64_t{1} << 22)) /
                 static_cast<float>(1 << 22);
        v = price;
    }
    return values;
}

// Quorvil over the whole series, separate arrays.
std::vector<float> Reference(const std::vector<float>& series, std::int32_t smooth,
                             std::int32_t highPass) {
    // Starting from sentinels makes an element that Quorvil leaves alone show up as such. The
    // tests compare against this from index 3 on and judge the three warm-up outputs separately,
    // if at all.
    std::vector<float> result(series.size(), FromBits(kSentinel));
    Quorvil(series.data(), smooth, highPass, static_cast<std::int32_t>(series.size()),
            result.data());
    return result;
}

// Copies the bytes out instead of casting the pointer, so any byte buffer will do. The result is a
// snapshot: changing it does not touch the stream, and it has to be taken again after an update.
StreamState Decode(const void* stream) {
    StreamState state;
    std::memcpy(&state, stream, sizeof state);
    return state;
}

// Rewrites a stream's bytes with one field changed and a check that matches again.
template <typename Change>
void Rewrite(void* stream, Change change) {
    StreamState state = Decode(stream);
    change(state);
    // The check has to be computed after the change. Otherwise the stream would be refused as
    // NotAStream before the rule under test, such as the count limit, was reached. The state
    // passed in still holds the old check, so StreamCheck must not depend on that field.
    state.check = quorvil::StreamCheck(state);
    std::memcpy(stream, &state, sizeof state);
}

// A stream's bytes, aligned as the header's struct is.
struct Bytes {
    // Wrapping the array in a struct lets the tests snapshot and restore a stream by plain
    // assignment. The alignment matters because StreamState has 64-bit fields.
    alignas(8) unsigned char data[quorvil::kStreamBytes];
};

// ---------------------------------------------------------------------------------------------
// The differential table through the core

int CoreInit(void*, void* stream, std::int32_t smooth, std::int32_t highPass) {
    // The unnamed first pointer is part of the callback signature that stream_api asks for. These
    // adapters need nothing beyond the stream itself and ignore it.
    quorvil::StreamInit(stream, smooth, highPass);
    return 0;
}

int CoreUpdate(void*, void* stream, const float* values, std::int32_t count, float* result) {
    // The shared checks see statuses as plain ints, so the enumerator's value is passed on
    // unchanged.
    return static_cast<int>(quorvil::StreamUpdate(stream, values, count, result));
}

int CoreAppend(void*, void* stream, const float* values, std::int32_t count, float* result,
               std::int32_t missing) {
    return static_cast<int>(quorvil::StreamAppend(stream, values, count, result, missing));
}

int CorePeek(void*, const void* stream, const float* value, std::int32_t missing, float* output) {
    // The table hands over a pointer while the core takes the value itself, so the value is read
    // here, before the core has looked at the stream or the policy.
    return static_cast<int>(quorvil::StreamPeek(stream, *value, missing, output));
}

int CoreCopy(void*, void* to, const void* from) {
    // A host's struct assignment is a byte copy of the same size.
    std::memcpy(to, from, quorvil::kStreamBytes);
    return 0;
}

// The initialisers are positional and must keep the order of the members in stream_check.h.
// Quorvil goes in as the reference that the stream's outputs are compared with.
const stream_api kCore = {quorvil::kStreamBytes, CoreInit, CoreUpdate, CoreAppend, CorePeek,
                          CoreCopy, nullptr, Quorvil};

// The parameter is the index of a series. The periods are looped over inside the test, so each
// series is one test that covers every pair of periods.
class Table : public testing::TestWithParam<std::size_t> {};

TEST_P(Table, EveryChunkingAndCopyMatchesOneCallOverTheWholeSeries) {
    stream_series series;
    ASSERT_TRUE(stream_make_series(GetParam(), &series));
    for (std::size_t p = 0; p < stream_period_count(); ++p) {
        std::int32_t smooth = 0;
        std::int32_t highPass = 0;
        stream_periods(p, &smooth, &highPass);
        char message[512];
        // EXPECT rather than ASSERT, so that one failing pair of periods neither hides the others
        // nor skips freeing the series below. The message is streamed only on failure, so a buffer
        // left unfilled by a passing check is not printed.
        EXPECT_EQ(stream_check_series(&kCore, &series, smooth, highPass, message, sizeof message),
                  0u)
            << message;
    }
    stream_free_series(&series);
}

INSTANTIATE_TEST_SUITE_P(Series, Table, testing::Range<std::size_t>(0, stream_series_count()),
                         [](const testing::TestParamInfo<std::size_t>& info) {
                             // The series is built just to learn its name, which is copied into a
                             // std::string before the series is freed.
                             stream_series series;
                             if (!stream_make_series(info.param, &series)) return std::string("x");
                             std::string name = series.name;
                             stream_free_series(&series);
                             return name;
                         });

// ---------------------------------------------------------------------------------------------
// What an update reads and writes

TEST(StreamReads, TheFirstValueOfTheStreamIsNeverRead) {
    // The first value lies on a page that cannot be read: reading it would kill the test.
    const long page = sysconf(_SC_PAGESIZE);
    // A page mapped with PROT_NONE is a valid address range on which any load faults, so a stray
    // read stops the test at once. mmap reports failure as MAP_FAILED, not as a null pointer,
    // hence the assertion that follows.
    void* memory = mmap(nullptr, static_cast<std::size_t>(page), PROT_NONE,
                        MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    ASSERT_NE(memory, MAP_FAILED);
    const float* unreadable = static_cast<const float*>(memory);

    const std::vector<float> series = Walk(50, 3);
    const std::vector<float> expected = Reference(series, 10, 40);
    Bytes stream;
    quorvil::StreamInit(stream.data, 10, 40);
    std::vector<float> result(series.size(), FromBits(kSentinel));
    ASSERT_EQ(quorvil::StreamUpdate(stream.data, unreadable, 1, result.data()), StreamStatus::Ok);
    // The single value above took index 0, so this call supplies indices 1 to 49. Both the input
    // and the output pointers move on by one to keep result[i] aligned with expected[i].
    ASSERT_EQ(quorvil::StreamUpdate(stream.data, series.data() + 1, 49, result.data() + 1),
              StreamStatus::Ok);
    // Indices 0 to 2 are warm-up and are left out. From index 3 the bits must equal those of
    // Quorvil, which was given the real first value, so that value cannot have influenced either
    // result.
    for (std::size_t i = 3; i < series.size(); ++i) {
        ASSERT_EQ(Bits(result[i]), Bits(expected[i])) << "index " << i;
    }
    // Appending under PROPAGATE is the same update: index 0 is not read either.
    quorvil::StreamInit(stream.data, 10, 40);
    // Without the refill, outputs left over from the update run would still be correct, and an
    // append that wrote nothing would pass.
    std::fill(result.begin(), result.end(), FromBits(kSentinel));
    ASSERT_EQ(quorvil::StreamAppend(stream.data, unreadable, 1, result.data(),
                                    QUORVIL_MISSING_PROPAGATE),
              StreamStatus::Ok);
    ASSERT_EQ(quorvil::StreamAppend(stream.data, series.data() + 1, 49, result.data() + 1,
                                    QUORVIL_MISSING_PROPAGATE),
              StreamStatus::Ok);
    for (std::size_t i = 3; i < series.size(); ++i) {
        ASSERT_EQ(Bits(result[i]), Bits(expected[i])) << "index " << i;
    }
    munmap(memory, static_cast<std::size_t>(page));
}

// A series with missing values of every kind, some in the warm-up.
std::vector<float> WithGaps(std::size_t count, std::uint64_t seed) {
    std::vector<float> series = Walk(count, seed);
    // In order: a quiet NaN, minus infinity, a signalling NaN and plus infinity. The infinities
    // stand here because they count as missing too, not just NaNs.
    const std::uint32_t missing[] = {0x7fc00000u, 0xff800000u, 0x7f800001u, 0x7f800000u};
    for (std::size_t i = 0; i < count; ++i) {
        // Indices 1 and 4 are fixed gaps, one inside the warm-up and one just after it: index 1
        // takes entry 1 and index 4 takes entry 4 % 4 = 0. Elsewhere about one value in nine is
        // replaced. The fixed indices short-circuit, so no random number is drawn for them.
        if (i == 1 || i == 4 || stream_random(&seed) % 9 == 0) series[i] = FromBits(missing[i % 4]);
    }
    return series;
}

TEST(StreamAppend, PropagateLeavesTheSameStreamAsUpdateAndSkipDoesOnASeriesWithoutGaps) {
    // The stream's bytes after every chunk, not only the outputs.
    const std::vector<float> gaps = WithGaps(500, 8);
    const std::vector<float> clean = Walk(500, 9);
    // The series with gaps is paired with PROPAGATE alone, because SKIP passes over a missing
    // value and REJECT refuses it, while an update feeds it through. On a series without gaps
    // those two policies have nothing to act on and must match the update as well.
    for (const auto& [series, missing] :
         {std::pair{&gaps, QUORVIL_MISSING_PROPAGATE}, std::pair{&clean, QUORVIL_MISSING_SKIP},
          std::pair{&clean, QUORVIL_MISSING_REJECT}}) {
        Bytes updated;
        Bytes appended;
        quorvil::StreamInit(updated.data, 10, 40);
        quorvil::StreamInit(appended.data, 10, 40);
        std::vector<float> a(series->size());
        std::vector<float> b(series->size());
        std::size_t position = 0;
        std::uint64_t seed = 10;
        while (position < series->size()) {
            // Chunks hold 0 to 8 values, so empty updates are covered too; they leave position
            // where it is and the loop draws again. The minimum trims the last chunk: with 3
            // values left, a draw of 7 becomes 3.
            const std::size_t size =
                std::min<std::size_t>(stream_random(&seed) % 9, series->size() - position);
            const auto n = static_cast<std::int32_t>(size);
            ASSERT_EQ(quorvil::StreamUpdate(updated.data, series->data() + position, n,
                                            a.data() + position),
                      StreamStatus::Ok);
            ASSERT_EQ(quorvil::StreamAppend(appended.data, series->data() + position, n,
                                            b.data() + position, missing),
                      StreamStatus::Ok);
            // Comparing after each chunk catches a difference in any field, including the check
            // and the reserved bytes, at the chunk where it first appears and not later through an
            // output.
            ASSERT_EQ(std::memcmp(updated.data, appended.data, quorvil::kStreamBytes), 0)
                << "policy " << missing << ", after " << position + size << " values";
            position += size;
        }
        // Both arrays come from the core, so the warm-up outputs are compared here as well. memcmp
        // makes equal NaN patterns count as equal.
        ASSERT_EQ(std::memcmp(a.data(), b.data(), a.size() * sizeof(float)), 0);
    }
}

TEST(StreamAppend, SkipLeavesTheStreamAsItWasForEachMissingValue) {
    // A missing value appended under SKIP changes no byte, wherever the stream is.
    const std::vector<float> series = WithGaps(300, 11);
    Bytes stream;
    quorvil::StreamInit(stream.data, 10, 40);
    for (std::size_t i = 0; i < series.size(); ++i) {
        // Taken anew for every value, so each append is judged against the state just before it
        // and not against the start of the series.
        const Bytes before = stream;
        float out = FromBits(kSentinel);
        ASSERT_EQ(quorvil::StreamAppend(stream.data, &series[i], 1, &out, QUORVIL_MISSING_SKIP),
                  StreamStatus::Ok);
        if (quorvil::IsMissing(series[i])) {
            ASSERT_EQ(std::memcmp(stream.data, before.data, sizeof before.data), 0) << i;
            // All exponent bits and the top mantissa bit must be set, which means a quiet NaN;
            // sign and payload are free. An output still holding the sentinel gives 0x7f800000
            // under this mask and fails.
            ASSERT_EQ(Bits(out) & 0x7fc00000u, 0x7fc00000u) << i;
        } else {
            // A present value moves the count by exactly one, however many missing values were
            // skipped before it.
            ASSERT_EQ(Decode(stream.data).count, Decode(before.data).count + 1) << i;
        }
    }
}

TEST(StreamAppend, TheCountLimitCountsOnlyThePresentValuesUnderSkip) {
    constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // Two present values and three missing ones, at two positions below the largest.
    const float values[5] = {nan, 1000.0f, nan, 1001.0f, nan};
    const std::vector<float> walk = Walk(10, 12);
    Bytes near;
    quorvil::StreamInit(near.data, 10, 40);
    std::vector<float> out(10);
    // Ten real values carry the stream past its warm-up, so that just the count has to be altered
    // to put it near the limit.
    ASSERT_EQ(quorvil::StreamUpdate(near.data, walk.data(), 10, out.data()), StreamStatus::Ok);
    // Leaves room for exactly two more values. Rewrite renews the check, so the refusals that
    // follow come from the count and not from a damaged stream.
    Rewrite(near.data, [](StreamState& s) { s.count = kMax - 2; });
    struct Case {
        std::int32_t missing;
        const float* values;
        std::int32_t count;
        StreamStatus status;
    };
    // With room for two, the three present values from walk are one too many under SKIP, and
    // PROPAGATE counts all five, gaps included. Under REJECT the first two of values fit the
    // limit, so the leading NaN decides; starting at values + 1 there is a single present value,
    // which is accepted.
    const Case cases[] = {
        {QUORVIL_MISSING_SKIP, values, 5, StreamStatus::Ok},          // 2 present: fits
        {QUORVIL_MISSING_SKIP, walk.data(), 3, StreamStatus::CountRange},
        {QUORVIL_MISSING_PROPAGATE, values, 5, StreamStatus::CountRange},
        // The count comes before the missing value under REJECT.
        {QUORVIL_MISSING_REJECT, values, 5, StreamStatus::CountRange},
        {QUORVIL_MISSING_REJECT, values, 2, StreamStatus::MissingValue},
        {QUORVIL_MISSING_REJECT, values + 1, 1, StreamStatus::Ok},
    };
    for (const Case& c : cases) {
        // Each case starts from its own copy. An accepted append advances the count and would
        // otherwise change the room left for the next case.
        Bytes stream = near;
        const Bytes before = stream;
        std::vector<float> result(5, FromBits(kSentinel));
        EXPECT_EQ(quorvil::StreamAppend(stream.data, c.values, c.count, result.data(), c.missing),
                  c.status)
            << "policy " << c.missing << ", " << c.count << " values";
        if (c.status != StreamStatus::Ok) {
            EXPECT_EQ(std::memcmp(stream.data, before.data, sizeof before.data), 0);
            for (const float r : result) EXPECT_EQ(Bits(r), kSentinel);
        }
    }
    // At the largest count: a missing value under SKIP is still fine, a present one is not;
    // peeks say the same.
    Bytes full = near;
    // Skips three NaNs and takes 1000 and 1001, which brings the count from two below the limit to
    // the limit itself.
    ASSERT_EQ(quorvil::StreamAppend(full.data, values, 5, out.data(), QUORVIL_MISSING_SKIP),
              StreamStatus::Ok);
    ASSERT_EQ(Decode(full.data).count, kMax);
    float peeked = FromBits(kSentinel);
    EXPECT_EQ(quorvil::StreamPeek(full.data, nan, QUORVIL_MISSING_SKIP, &peeked), StreamStatus::Ok);
    EXPECT_EQ(Bits(peeked) & 0x7fc00000u, 0x7fc00000u);
    for (const std::int32_t missing :
         {QUORVIL_MISSING_PROPAGATE, QUORVIL_MISSING_SKIP, QUORVIL_MISSING_REJECT}) {
        // Reset for every policy, since the earlier peek wrote a NaN here and each refusal must be
        // shown to leave the output alone.
        peeked = FromBits(kSentinel);
        EXPECT_EQ(quorvil::StreamPeek(full.data, 1002.0f, missing, &peeked),
                  StreamStatus::CountRange);
        EXPECT_EQ(Bits(peeked), kSentinel);
    }
    EXPECT_EQ(quorvil::StreamAppend(full.data, values, 1, out.data(), QUORVIL_MISSING_SKIP),
              StreamStatus::Ok);
    // values + 1 points at 1000, a present value, so even under SKIP there is no position left for
    // it.
    EXPECT_EQ(quorvil::StreamAppend(full.data, values + 1, 1, out.data(), QUORVIL_MISSING_SKIP),
              StreamStatus::CountRange);
}

TEST(StreamReads, WarmUpOutputsAreQuietNanAndTheValueFollowsTheLatestOutput) {
    const std::vector<float> series = Walk(6, 4);
    const std::vector<float> expected = Reference(series, 10, 40);
    Bytes stream;
    quorvil::StreamInit(stream.data, 10, 40);
    // One value per call, so the state can be inspected after each position, including the three
    // of the warm-up.
    for (std::size_t i = 0; i < series.size(); ++i) {
        float out = FromBits(kSentinel);
        ASSERT_EQ(quorvil::StreamUpdate(stream.data, &series[i], 1, &out), StreamStatus::Ok);
        const StreamState state = Decode(stream.data);
        EXPECT_EQ(state.count, static_cast<std::int64_t>(i + 1));
        if (i < 3) {
            EXPECT_EQ(Bits(out) & 0x7fc00000u, 0x7fc00000u) << "index " << i << " not a quiet NaN";
        } else {
            EXPECT_EQ(Bits(out), Bits(expected[i])) << "index " << i;
        }
        // The stored value must carry the very bits just returned, during the warm-up as well,
        // where both are NaN and a float comparison would fail.
        EXPECT_EQ(Bits(state.value), Bits(out)) << "index " << i;
    }
}

TEST(StreamReads, ACountBeyondThirtyTwoBitsContinuesTheSameRecursion) {
    // A position counter cut to 32 bits would see index 2^32 + 1 as index 1, in the warm-up.
    const std::vector<float> series = Walk(300, 5);
    // 2^31 is the first count that a signed 32-bit integer cannot hold, and 2^32 + 1 would be cut
    // to 1. The last stays 1000 below the limit, so that 100 more values fit without CountRange.
    for (const std::int64_t far : {std::int64_t{1} << 31, (std::int64_t{1} << 32) + 1,
                                   std::numeric_limits<std::int64_t>::max() - 1000}) {
        Bytes near;
        quorvil::StreamInit(near.data, 10, 40);
        std::vector<float> first(200);
        ASSERT_EQ(quorvil::StreamUpdate(near.data, series.data(), 200, first.data()),
                  StreamStatus::Ok);
        // Both streams hold the filter state reached after 200 values and differ in their count,
        // and so in the check. Past the warm-up the count must not influence the outputs, so the
        // next 100 have to agree bit for bit.
        Bytes moved = near;
        Rewrite(moved.data, [far](StreamState& s) { s.count = far; });
        std::vector<float> a(100);
        std::vector<float> b(100);
        ASSERT_EQ(quorvil::StreamUpdate(near.data, series.data() + 200, 100, a.data()),
                  StreamStatus::Ok);
        ASSERT_EQ(quorvil::StreamUpdate(moved.data, series.data() + 200, 100, b.data()),
                  StreamStatus::Ok);
        for (std::size_t i = 0; i < a.size(); ++i) {
            ASSERT_EQ(Bits(a[i]), Bits(b[i])) << "count " << far << " + " << i;
        }
        EXPECT_EQ(Decode(moved.data).count, far + 100);
    }
}

// ---------------------------------------------------------------------------------------------
// Refusals: the status, and nothing written

// A stream part-way through a series, its bytes, and output buffers full of sentinels.
class Refusal : public testing::Test {
protected:
    // Leaves a stream that has consumed series_[0] to series_[19], which is why many tests go on
    // from series_.data() + 20. before_ and the sentinels in output_ are the baseline that Call
    // compares with.
    void SetUp() override {
        series_ = Walk(64, 6);
        quorvil::StreamInit(stream_.data, 10, 40);
        std::vector<float> out(20);
        ASSERT_EQ(quorvil::StreamUpdate(stream_.data, series_.data(), 20, out.data()),
                  StreamStatus::Ok);
        before_ = stream_;
        output_.assign(series_.size(), FromBits(kSentinel));
    }

    // The call's status; fails the test if it wrote to the stream or to the output buffer.
    StreamStatus Call(void* stream, const float* values, std::int32_t count, float* result) {
        // Call suits updates that should change nothing. On entry stream_ must equal before_ and
        // output_ must be all sentinels, so a test that alters either has to renew the baseline
        // first. Updates expected to write go to StreamUpdate directly. This copy shows whether
        // the input series was written.
        const std::vector<float> input = series_;
        const StreamStatus status = quorvil::StreamUpdate(stream, values, count, result);
        EXPECT_EQ(std::memcmp(stream_.data, before_.data, sizeof before_.data), 0)
            << "the stream was written";
        for (std::size_t i = 0; i < output_.size(); ++i) {
            EXPECT_EQ(Bits(output_[i]), kSentinel) << "output element " << i << " was written";
        }
        EXPECT_EQ(std::memcmp(input.data(), series_.data(), input.size() * sizeof(float)), 0);
        return status;
    }

    std::vector<float> series_;
    std::vector<float> output_;
    Bytes stream_;
    Bytes before_;
};

TEST_F(Refusal, NullPointersThatWouldBeUsed) {
    EXPECT_EQ(quorvil::StreamUpdate(nullptr, series_.data(), 4, output_.data()),
              StreamStatus::NullPointer);
    EXPECT_EQ(Call(stream_.data, nullptr, 4, output_.data()), StreamStatus::NullPointer);
    EXPECT_EQ(Call(stream_.data, series_.data(), 4, nullptr), StreamStatus::NullPointer);
    // A count of 1 is tried as well as 4, because a single value may be handled on a path of its
    // own.
    EXPECT_EQ(Call(stream_.data, nullptr, 1, nullptr), StreamStatus::NullPointer);
    // With no values, neither array is used, so both may be NULL.
    EXPECT_EQ(Call(stream_.data, nullptr, 0, nullptr), StreamStatus::Ok);
}

TEST_F(Refusal, NegativeCounts) {
    // The smallest 32-bit integer is included because it has no positive counterpart: code that
    // negates the count would overflow on it.
    for (const std::int32_t count : {-1, -4, std::numeric_limits<std::int32_t>::min()}) {
        EXPECT_EQ(Call(stream_.data, series_.data(), count, output_.data()),
                  StreamStatus::NegativeCount)
            << count;
    }
}

TEST_F(Refusal, OverlapOtherThanTheSameArray) {
    // The output buffer holds the values too, shifted by a few elements either way.
    float* buffer = output_.data() + 16;
    // Eight elements are read and eight written, so any shift from 1 to 7 either way overlaps; at
    // 7 a single element is shared. Starting at element 16 keeps all ranges, elements 9 to 30,
    // inside output_.
    for (const std::ptrdiff_t shift : {-7, -1, 1, 7}) {
        EXPECT_EQ(Call(stream_.data, buffer, 8, buffer + shift), StreamStatus::Overlap) << shift;
    }
    // A byte apart: the arrays share every float but one.
    const float* unaligned =
        reinterpret_cast<const float*>(reinterpret_cast<const unsigned char*>(buffer) + 1);
    // The distance has to be measured in bytes. Counted in whole floats, one byte would round down
    // to 0 and look like the permitted case of the same array.
    EXPECT_EQ(Call(stream_.data, unaligned, 8, buffer), StreamStatus::Overlap);
    // Arrays that only touch do not overlap.
    EXPECT_EQ(quorvil::StreamUpdate(stream_.data, buffer, 8, buffer - 8), StreamStatus::Ok);
    // The other side of the same boundary: here the output begins at element 8, right where the
    // input ends.
    std::vector<float> adjacent(16);
    std::memcpy(adjacent.data(), series_.data() + 20, 8 * sizeof(float));
    ASSERT_EQ(quorvil::StreamUpdate(stream_.data, adjacent.data(), 8, adjacent.data() + 8),
              StreamStatus::Ok);
}

TEST_F(Refusal, OutputOverTheStreamItself) {
    // The stream and an output array in one block: the array's last element on the stream's
    // first bytes, or the whole array inside the stream.
    alignas(8) unsigned char block[16 + quorvil::kStreamBytes];
    unsigned char* stream = block + 16;
    std::memcpy(stream, stream_.data, quorvil::kStreamBytes);
    float* before = reinterpret_cast<float*>(block);
    float* inside = reinterpret_cast<float*>(stream + 40);
    // Five floats from the start of the block take 20 bytes and reach 4 bytes into the stream.
    // Four floats at offset 40 lie wholly within it, covering its bytes 40 to 55.
    for (const auto& [result, count] : {std::pair{before, 5}, std::pair{inside, 4}}) {
        EXPECT_EQ(quorvil::StreamUpdate(stream, series_.data() + 20, count, result),
                  StreamStatus::Overlap);
        EXPECT_EQ(std::memcmp(stream, before_.data, quorvil::kStreamBytes), 0);
    }
    // Ending right where the stream begins is no overlap.
    EXPECT_EQ(quorvil::StreamUpdate(stream, series_.data() + 20, 4, before), StreamStatus::Ok);
}

// Updates of one value (a live host's, which computes its step before the check is known)
// and of several are refused alike.
constexpr std::int32_t kRefusedCounts[] = {1, 4};

TEST_F(Refusal, MemoryThatIsNotAStream) {
    for (const std::int32_t count : kRefusedCounts) {
        Bytes zeroed{};
        const Bytes zeroedBefore = zeroed;
        EXPECT_EQ(quorvil::StreamUpdate(zeroed.data, series_.data(), count, output_.data()),
                  StreamStatus::NotAStream);
        EXPECT_EQ(std::memcmp(zeroed.data, zeroedBefore.data, sizeof zeroed.data), 0);

        std::uint64_t seed = 99;
        for (int trial = 0; trial < 1000; ++trial) {
            Bytes garbage;
            for (unsigned char& byte : garbage.data) {
                // Uses the low byte of each draw. The seed is fixed above, so the same thousand
                // buffers are tried on every run and a failure can be repeated.
                byte = static_cast<unsigned char>(stream_random(&seed));
            }
            const Bytes garbageBefore = garbage;
            ASSERT_EQ(quorvil::StreamUpdate(garbage.data, series_.data(), count, output_.data()),
                      StreamStatus::NotAStream);
            ASSERT_EQ(std::memcmp(garbage.data, garbageBefore.data, sizeof garbage.data), 0);
        }
        for (std::size_t i = 0; i < output_.size(); ++i) ASSERT_EQ(Bits(output_[i]), kSentinel);

        // Another layout or version, even with a check that matches it; and the tag as a
        // platform of the other byte order reads it.
        for (const std::uint64_t tag :
             {std::uint64_t{quorvil::kStreamLayoutTag + 1},
              quorvil::kStreamLayoutTag ^ (std::uint64_t{1} << 48),
              __builtin_bswap64(quorvil::kStreamLayoutTag)}) {
            Bytes other = stream_;
            // Rewrite makes the check match the altered tag, so the refusal must come from the tag
            // itself.
            Rewrite(other.data, [tag](StreamState& s) { s.layout = tag; });
            const Bytes otherBefore = other;
            EXPECT_EQ(quorvil::StreamUpdate(other.data, series_.data(), count, output_.data()),
                      StreamStatus::NotAStream);
            EXPECT_EQ(std::memcmp(other.data, otherBefore.data, sizeof other.data), 0);
        }
        for (std::size_t i = 0; i < output_.size(); ++i) ASSERT_EQ(Bits(output_[i]), kSentinel);
    }
}

TEST_F(Refusal, EverySingleChangedBitAndEveryByteSwap) {
    for (std::size_t byte = 0; byte < quorvil::kStreamBytes; ++byte) {
        for (int bit = 0; bit < 8; ++bit) {
            const Bytes good = stream_;
            stream_.data[byte] = static_cast<unsigned char>(stream_.data[byte] ^ (1u << bit));
            // Call expects the stream to equal before_, so the baseline has to take over the
            // flipped bit as well. Flips reach every byte, those of the check and the reserved
            // fields included.
            before_ = stream_;
            for (const std::int32_t count : kRefusedCounts) {
                ASSERT_EQ(Call(stream_.data, series_.data() + 20, count, output_.data()),
                          StreamStatus::NotAStream)
                    << "byte " << byte << " bit " << bit << ", " << count << " values";
            }
            // Restores the intact stream so that bits are changed one at a time. before_ keeps the
            // last damaged copy, which is why the swaps below do not go through Call.
            stream_ = good;
        }
    }
    for (std::size_t a = 0; a < quorvil::kStreamBytes; ++a) {
        for (std::size_t b = a + 1; b < quorvil::kStreamBytes; ++b) {
            // Swapping two equal bytes leaves the stream intact, and it would rightly be accepted.
            if (stream_.data[a] == stream_.data[b]) continue;
            Bytes swapped = stream_;
            std::swap(swapped.data[a], swapped.data[b]);
            ASSERT_EQ(quorvil::StreamUpdate(swapped.data, series_.data() + 20, 4, output_.data()),
                      StreamStatus::NotAStream)
                << "bytes " << a << " and " << b << " swapped";
        }
    }
}

TEST_F(Refusal, ACountThatWouldPassTheLargestPosition) {
    // Three positions remain, so four values are refused as a whole, with none of them taken,
    // while three land exactly on the largest count.
    Rewrite(stream_.data, [](StreamState& s) { s.count = std::numeric_limits<std::int64_t>::max() - 3; });
    before_ = stream_;
    EXPECT_EQ(Call(stream_.data, series_.data(), 4, output_.data()), StreamStatus::CountRange);
    EXPECT_EQ(quorvil::StreamUpdate(stream_.data, series_.data(), 3, output_.data()),
              StreamStatus::Ok);
    EXPECT_EQ(Decode(stream_.data).count, std::numeric_limits<std::int64_t>::max());
    // At the largest position not even one more value fits.
    before_ = stream_;
    // The accepted update wrote three outputs, and Call needs every element to be a sentinel
    // again.
    output_.assign(output_.size(), FromBits(kSentinel));
    EXPECT_EQ(Call(stream_.data, series_.data(), 1, output_.data()), StreamStatus::CountRange);
}

// ---------------------------------------------------------------------------------------------
// Saved to a file and read back

TEST(StreamSaved, ResumesExactlyAndACorruptedFileIsRefused) {
    const std::vector<float> series = Walk(3000, 7);
    const std::vector<float> expected = Reference(series, 20, 100);
    Bytes stream;
    quorvil::StreamInit(stream.data, 20, 100);
    std::vector<float> result(series.size(), FromBits(kSentinel));
    // Stops at an arbitrary point in the series. The stream restored from the file must supply the
    // remaining 1766 values as if there had been no break.
    ASSERT_EQ(quorvil::StreamUpdate(stream.data, series.data(), 1234, result.data()),
              StreamStatus::Ok);

    std::FILE* file = std::tmpfile();
    ASSERT_NE(file, nullptr);
    ASSERT_EQ(std::fwrite(stream.data, 1, sizeof stream.data, file), sizeof stream.data);
    // Rewinding starts each read at the first byte, and C also requires a repositioning or flush
    // between writing a file and reading from it. The number of bytes read is returned so that a
    // short read is noticed.
    const auto readBack = [file](Bytes& into, std::size_t bytes) {
        std::rewind(file);
        return std::fread(into.data, 1, bytes, file);
    };

    Bytes restored;
    ASSERT_EQ(readBack(restored, sizeof restored.data), sizeof restored.data);
    ASSERT_EQ(quorvil::StreamUpdate(restored.data, series.data() + 1234, 3000 - 1234,
                                    result.data() + 1234),
              StreamStatus::Ok);
    for (std::size_t i = 3; i < series.size(); ++i) {
        ASSERT_EQ(Bits(result[i]), Bits(expected[i])) << "index " << i;
    }

    // A file cut short leaves the rest of the struct as it was (zero, or garbage); a file with
    // one byte changed fails the check. (The last 16 bytes of a stream of this layout are zero,
    // so a zeroed struct misses nothing when only they are cut.)
    for (const std::size_t bytes : {std::size_t{0}, std::size_t{8}, std::size_t{100},
                                    std::size_t{143}, sizeof stream.data - 1}) {
        Bytes partial{};
        ASSERT_EQ(readBack(partial, bytes), bytes);
        // Cut inside the reserved bytes, the zeroed remainder equals what was saved and the stream
        // is complete, so a refusal can be expected only for shorter reads.
        if (bytes < offsetof(StreamState, reserved)) {
            EXPECT_EQ(quorvil::StreamUpdate(partial.data, series.data(), 4, result.data()),
                      StreamStatus::NotAStream)
                << bytes << " bytes read";
        }
        // The filler is not zero, so even the cut of a single byte, where the saved byte is 0, now
        // leaves a difference to detect.
        std::memset(partial.data + bytes, 0x5a, sizeof partial.data - bytes);
        EXPECT_EQ(quorvil::StreamUpdate(partial.data, series.data(), 4, result.data()),
                  StreamStatus::NotAStream)
            << bytes << " bytes read, the rest garbage";
    }
    // Moving to the byte also meets the rule that a read may be followed by a write only after
    // repositioning. The XOR flips one bit, and readBack's rewind flushes the change before
    // reading.
    std::fseek(file, 100, SEEK_SET);
    std::fputc(stream.data[100] ^ 0x10, file);
    Bytes corrupted;
    ASSERT_EQ(readBack(corrupted, sizeof corrupted.data), sizeof corrupted.data);
    EXPECT_EQ(quorvil::StreamUpdate(corrupted.data, series.data(), 4, result.data()),
              StreamStatus::NotAStream);
    std::fclose(file);
}

// ---------------------------------------------------------------------------------------------
// The layout a new stream has

TEST(StreamLayout, ANewStreamHoldsTheCoefficientsQuorvilUsesAndAZeroedState) {
    Bytes stream;
    // Filling the memory first means that a field StreamInit forgot would show 0xcc bytes instead
    // of a zero that happened to be there.
    std::memset(stream.data, 0xcc, sizeof stream.data);
    quorvil::StreamInit(stream.data, 10, 40);
    const StreamState state = Decode(stream.data);
    EXPECT_EQ(state.layout, quorvil::kStreamLayoutTag);
    EXPECT_EQ(state.check, quorvil::StreamCheck(state));
    EXPECT_EQ(state.count, 0);
    EXPECT_EQ(state.smoothPeriod, 10);
    EXPECT_EQ(state.highPassPeriod, 40);
    EXPECT_EQ(Bits(state.value) & 0x7fc00000u, 0x7fc00000u);
    EXPECT_EQ(state.reserved0, 0u);
    EXPECT_EQ(state.reserved[0], 0u);
    EXPECT_EQ(state.reserved[1], 0u);
    // The expected coefficients come from the library's own functions for the same periods and are
    // compared byte for byte, so a rounding difference in the last bit would show.
    const auto highPass = quorvil::HighPassCoefficients(40);
    const auto smoothing = quorvil::SmoothingCoefficients(10);
    EXPECT_EQ(std::memcmp(&state.highPass, &highPass, sizeof highPass), 0);
    EXPECT_EQ(std::memcmp(&state.smoothing, &smoothing, sizeof smoothing), 0);
    const quorvil::FilterState zero{};
    EXPECT_EQ(std::memcmp(&state.filter, &zero, sizeof zero), 0);
}

}  // namespace
