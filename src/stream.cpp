#include "stream.h"

#include <cstring>
#include <limits>

namespace quorvil {
namespace {

constexpr std::size_t kStreamWords = kStreamBytes / sizeof(std::uint64_t);
constexpr std::size_t kCheckWord = offsetof(StreamState, check) / sizeof(std::uint64_t);

// One word into a running hash: bijective in the hash for a fixed word and in the word for a
// fixed hash, so that a change of one word always changes the result. The multiplication moves
// every bit upward, the shift brings the high half back down.
inline std::uint64_t Mix(std::uint64_t hash, std::uint64_t word) {
    hash ^= word;
    hash *= 0x9E3779B97F4A7C15u;
    return hash ^ (hash >> 32);
}

// Arbitrary odd seeds (digits of pi), so that a stream of zero words does not hash to zero.
constexpr std::uint64_t kSeeds[4] = {0x243F6A8885A308D3u, 0x13198A2E03707345u,
                                     0xA4093822299F31D1u, 0x082EFA98EC4E6C89u};

bool SharesBytes(const void* a, std::size_t aBytes, const void* b, std::size_t bBytes) {
    // 64 bits, so that an array that ends at the top of a 32-bit address space cannot wrap.
    const std::uint64_t x = reinterpret_cast<std::uintptr_t>(a);
    const std::uint64_t y = reinterpret_cast<std::uintptr_t>(b);
    return aBytes != 0 && bBytes != 0 && x < y + bBytes && y < x + aBytes;
}

}  // namespace

std::uint64_t StreamCheck(const StreamState& state) {
    std::uint64_t words[kStreamWords];
    std::memcpy(words, &state, sizeof words);
    // Four independent lanes, so that the multiplications overlap; each word goes into one lane,
    // and the lanes are folded together with the same bijective step.
    std::uint64_t lanes[4] = {kSeeds[0], kSeeds[1], kSeeds[2], kSeeds[3]};
    for (std::size_t i = 0; i < kStreamWords; ++i) {
        if (i != kCheckWord) {
            lanes[i % 4] = Mix(lanes[i % 4], words[i]);
        }
    }
    return Mix(Mix(Mix(lanes[0], lanes[1]), lanes[2]), lanes[3]);
}

void StreamInit(void* stream, std::int32_t smoothPeriod, std::int32_t highPassPeriod) {
    StreamState state{};
    state.layout = kStreamLayoutTag;
    state.smoothPeriod = smoothPeriod;
    state.highPassPeriod = highPassPeriod;
    state.value = std::numeric_limits<float>::quiet_NaN();
    // In the order Quorvil computes them; the values do not depend on it.
    state.highPass = HighPassCoefficients(highPassPeriod);
    state.smoothing = SmoothingCoefficients(smoothPeriod);
    state.filter = FilterState{};
    state.check = StreamCheck(state);
    std::memcpy(stream, &state, sizeof state);
}

StreamStatus StreamUpdate(void* stream, const float* values, std::int32_t count, float* result) {
    if (stream == nullptr) {
        return StreamStatus::NullPointer;
    }
    if (count < 0) {
        return StreamStatus::NegativeCount;
    }
    if (count > 0 && (values == nullptr || result == nullptr)) {
        return StreamStatus::NullPointer;
    }
    const std::size_t bytes = static_cast<std::size_t>(count) * sizeof(float);
    if ((values != result && SharesBytes(values, bytes, result, bytes)) ||
        SharesBytes(result, bytes, stream, kStreamBytes)) {
        return StreamStatus::Overlap;
    }
    StreamState state;  // NOLINT(cppcoreguidelines-pro-type-member-init): memcpy fills it
    std::memcpy(&state, stream, sizeof state);
    if (state.layout != kStreamLayoutTag || state.check != StreamCheck(state)) {
        return StreamStatus::NotAStream;
    }
    if (state.count > std::numeric_limits<std::int64_t>::max() - count) {
        return StreamStatus::CountRange;
    }
    if (count == 0) {
        return StreamStatus::Ok;
    }

    std::int32_t i = 0;
    // Indices 0 to 2 of the whole stream: no output yet. Index 0 is not read at all, as in
    // Quorvil; indices 1 and 2 are the first inputs of index 3.
    for (; i < count && state.count < 3; ++i, ++state.count) {
        if (state.count > 0) {
            state.x2 = state.x1;
            state.x1 = values[i];
        }
        result[i] = std::numeric_limits<float>::quiet_NaN();
    }
    // Each value is read before its output is written, so values == result is safe.
    const TwoPoleCoefficients highPass = state.highPass;
    const TwoPoleCoefficients smoothing = state.smoothing;
    FilterState filter = state.filter;
    float x2 = state.x2;
    float x1 = state.x1;
    float value = state.value;
    for (std::int32_t j = i; j < count; ++j) {
        const float x0 = values[j];
        value = static_cast<float>(Step(filter, highPass, smoothing, x2, x1, x0));
        result[j] = value;
        x2 = x1;
        x1 = x0;
    }
    state.count += count - i;
    state.filter = filter;
    state.x2 = x2;
    state.x1 = x1;
    state.value = value;  // still NaN if every value was one of indices 0 to 2
    state.check = StreamCheck(state);
    std::memcpy(stream, &state, sizeof state);
    return StreamStatus::Ok;
}

}  // namespace quorvil
