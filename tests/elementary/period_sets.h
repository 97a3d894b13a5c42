// The sets of periods over which the library's Exp and Cos are checked, and the digest that
// sums up their results, shared by the generator of tests/vectors/elementary.txt (MPFR) and by
// the check that runs on every target (the library's functions).
//
// Sets, each cut into blocks of 100,000 periods so that a difference points at its block:
//   range   P = -1,000,000 .. -1 and 1 .. 1,000,000, in increasing order;
//   sample  1,000,000 int32 periods other than 0 from SplitMix64 (seed below): the high 32 bits
//           of each output as a two's-complement int32, zeros skipped. The whole int32 range,
//           P = INT32_MIN included, is equally likely.
// The arguments are those of the coefficients: DecayConstant / P for exp, AngleConstant / P
// for cos. Digest: 64-bit FNV-1a over the bit pattern of each result, least significant byte
// first.
#ifndef QUORVIL_TESTS_ELEMENTARY_PERIOD_SETS_H
#define QUORVIL_TESTS_ELEMENTARY_PERIOD_SETS_H

#include <cstdint>
#include <cstring>

namespace period_sets {

inline constexpr std::int32_t RangeLimit = 1000000;
inline constexpr std::int32_t SampleSize = 1000000;
inline constexpr std::uint64_t SampleSeed = 0x51A7E5C0FFEEull;
inline constexpr std::int32_t BlockSize = 100000;
inline constexpr int RangeBlocks = 2 * RangeLimit / BlockSize;  // 20
inline constexpr int SampleBlocks = SampleSize / BlockSize;     // 10

class SplitMix64 {
public:
    explicit SplitMix64(std::uint64_t seed) : state_(seed) {}
    std::uint64_t Next() {
        std::uint64_t z = (state_ += 0x9E3779B97F4A7C15ull);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        return z ^ (z >> 31);
    }

private:
    std::uint64_t state_;
};

// The periods of the sample, in order.
class Sample {
public:
    Sample() : random_(SampleSeed) {}
    std::int32_t Next() {
        for (;;) {
            const auto high = static_cast<std::uint32_t>(random_.Next() >> 32);
            std::int32_t period = 0;
            std::memcpy(&period, &high, sizeof period);
            if (period != 0) {
                return period;
            }
        }
    }

private:
    SplitMix64 random_;
};

// Period number i (0 <= i < 2 RangeLimit) of the range set.
inline std::int32_t RangePeriod(std::int32_t i) {
    return i < RangeLimit ? i - RangeLimit : i - RangeLimit + 1;
}

class Digest {
public:
    void Add(double value) {
        std::uint64_t bits = 0;
        std::memcpy(&bits, &value, sizeof bits);
        for (int i = 0; i < 8; ++i) {
            hash_ = (hash_ ^ ((bits >> (8 * i)) & 0xFFu)) * 0x100000001B3ull;
        }
    }
    std::uint64_t Value() const { return hash_; }

private:
    std::uint64_t hash_ = 0xCBF29CE484222325ull;
};

// Digests of one function (Exp or Cos) over both sets, block by block.
struct Digests {
    std::uint64_t range[RangeBlocks];
    std::uint64_t sample[SampleBlocks];
};

// Fills digests with g(P) over both sets; g is any callable int32 -> double.
template <typename Function>
void ComputeOverPeriods(Function g, Digests& digests) {
    for (int block = 0; block < RangeBlocks; ++block) {
        Digest d;
        for (std::int32_t i = block * BlockSize; i < (block + 1) * BlockSize; ++i) {
            d.Add(g(RangePeriod(i)));
        }
        digests.range[block] = d.Value();
    }
    Sample sample;
    for (int block = 0; block < SampleBlocks; ++block) {
        Digest d;
        for (std::int32_t i = 0; i < BlockSize; ++i) {
            d.Add(g(sample.Next()));
        }
        digests.sample[block] = d.Value();
    }
}

// Fills digests with f(constant / P) over both sets; f is any callable double -> double.
template <typename Function>
void Compute(Function f, double constant, Digests& digests) {
    ComputeOverPeriods(
        [&](std::int32_t period) { return f(constant / static_cast<double>(period)); }, digests);
}

}  // namespace period_sets

#endif  // QUORVIL_TESTS_ELEMENTARY_PERIOD_SETS_H
