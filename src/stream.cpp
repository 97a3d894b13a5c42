#include "stream.h"

#include <cstring>
#include <limits>

namespace quorvil {
namespace {

// The check is a sum of one term per 8-byte word of the stream (the check's own word aside),
// each term the word times an odd constant, rotated by an amount of its own. Multiplying by an
// odd number and rotating are bijections, so a change confined to one word always changes the
// sum; the distinct rotations keep two changes from cancelling in the way plain multiples do
// (two flipped top bits, say). The terms are independent, so the sum takes a few cycles after
// the last word is known, and the constant words' share is computed once per update.
constexpr std::uint64_t kCheckMultiplier = 0x9E3779B97F4A7C15u;

template <int Rotation>
inline std::uint64_t Term(std::uint64_t word) {
    static_assert(Rotation > 0 && Rotation < 64, "a rotation of 1 to 63 bits");
    const std::uint64_t product = word * kCheckMultiplier;
    return (product << Rotation) | (product >> (64 - Rotation));
}

template <typename T>
inline std::uint64_t WordOf(T value) {
    static_assert(sizeof(T) == 8, "an 8-byte field");
    std::uint64_t word;  // NOLINT(cppcoreguidelines-init-variables): memcpy fills it
    std::memcpy(&word, &value, sizeof word);
    return word;
}

// The 8-byte word that two adjacent 4-byte fields make in memory, in either byte order.
template <typename A, typename B>
inline std::uint64_t WordOf(A first, B second) {
    static_assert(sizeof(A) == 4 && sizeof(B) == 4, "two 4-byte fields");
    unsigned char bytes[8];
    std::memcpy(bytes, &first, 4);
    std::memcpy(bytes + 4, &second, 4);
    std::uint64_t word;  // NOLINT(cppcoreguidelines-init-variables): memcpy fills it
    std::memcpy(&word, bytes, sizeof word);
    return word;
}

// The caller's bytes are read and written field by field, each with its own width: the fields
// an update writes are read back by the next update, and a read that spans two earlier writes
// (or part of one wider write) would wait for them to reach the cache instead of taking their
// values straight from the store buffer, which costs more than the whole step.
template <typename T>
inline void Get(T& field, const unsigned char* bytes, std::size_t offset) {
    std::memcpy(&field, bytes + offset, sizeof field);
}

template <typename T>
inline void Put(unsigned char* bytes, std::size_t offset, const T& field) {
    std::memcpy(bytes + offset, &field, sizeof field);
}

#define QUORVIL_STREAM_FIELD(name) offsetof(StreamState, name)

inline void GetCoefficients(TwoPoleCoefficients& c, const unsigned char* bytes, std::size_t offset) {
    Get(c.c1, bytes, offset + offsetof(TwoPoleCoefficients, c1));
    Get(c.c2, bytes, offset + offsetof(TwoPoleCoefficients, c2));
    Get(c.c3, bytes, offset + offsetof(TwoPoleCoefficients, c3));
}

constexpr std::size_t kFilter = QUORVIL_STREAM_FIELD(filter);

inline void GetFilter(FilterState& f, const unsigned char* bytes) {
    Get(f.hp1, bytes, kFilter + offsetof(FilterState, hp1));
    Get(f.hp2, bytes, kFilter + offsetof(FilterState, hp2));
    Get(f.filt1, bytes, kFilter + offsetof(FilterState, filt1));
    Get(f.filt2, bytes, kFilter + offsetof(FilterState, filt2));
    Get(f.meanSquare, bytes, kFilter + offsetof(FilterState, meanSquare));
    Get(f.lastValue, bytes, kFilter + offsetof(FilterState, lastValue));
}

inline void PutFilter(unsigned char* bytes, const FilterState& f) {
    Put(bytes, kFilter + offsetof(FilterState, hp1), f.hp1);
    Put(bytes, kFilter + offsetof(FilterState, hp2), f.hp2);
    Put(bytes, kFilter + offsetof(FilterState, filt1), f.filt1);
    Put(bytes, kFilter + offsetof(FilterState, filt2), f.filt2);
    Put(bytes, kFilter + offsetof(FilterState, meanSquare), f.meanSquare);
    Put(bytes, kFilter + offsetof(FilterState, lastValue), f.lastValue);
}

StreamState Load(const unsigned char* bytes) {
    StreamState s;  // NOLINT(cppcoreguidelines-pro-type-member-init): every field is read below
    Get(s.layout, bytes, QUORVIL_STREAM_FIELD(layout));
    Get(s.check, bytes, QUORVIL_STREAM_FIELD(check));
    Get(s.count, bytes, QUORVIL_STREAM_FIELD(count));
    Get(s.smoothPeriod, bytes, QUORVIL_STREAM_FIELD(smoothPeriod));
    Get(s.highPassPeriod, bytes, QUORVIL_STREAM_FIELD(highPassPeriod));
    Get(s.value, bytes, QUORVIL_STREAM_FIELD(value));
    Get(s.x1, bytes, QUORVIL_STREAM_FIELD(x1));
    Get(s.x2, bytes, QUORVIL_STREAM_FIELD(x2));
    Get(s.reserved0, bytes, QUORVIL_STREAM_FIELD(reserved0));
    GetCoefficients(s.highPass, bytes, QUORVIL_STREAM_FIELD(highPass));
    GetCoefficients(s.smoothing, bytes, QUORVIL_STREAM_FIELD(smoothing));
    GetFilter(s.filter, bytes);
    Get(s.reserved[0], bytes, QUORVIL_STREAM_FIELD(reserved));
    Get(s.reserved[1], bytes, QUORVIL_STREAM_FIELD(reserved) + sizeof s.reserved[0]);
    return s;
}

bool SharesBytes(const void* a, std::size_t aBytes, const void* b, std::size_t bBytes) {
    // 64 bits, so that an array that ends at the top of a 32-bit address space cannot wrap.
    const std::uint64_t x = reinterpret_cast<std::uintptr_t>(a);
    const std::uint64_t y = reinterpret_cast<std::uintptr_t>(b);
    return aBytes != 0 && bBytes != 0 && x < y + bBytes && y < x + aBytes;
}

}  // namespace

namespace {

// Words 0, 3 and 6-11 and 18-19: the layout tag, the periods, the coefficients and the reserved
// words, which no update changes.
std::uint64_t ConstantTerms(const StreamState& s) {
    const std::uint64_t a = Term<1>(s.layout) + Term<7>(WordOf(s.smoothPeriod, s.highPassPeriod));
    const std::uint64_t b = Term<13>(WordOf(s.highPass.c1)) + Term<19>(WordOf(s.highPass.c2));
    const std::uint64_t c = Term<25>(WordOf(s.highPass.c3)) + Term<31>(WordOf(s.smoothing.c1));
    const std::uint64_t d = Term<37>(WordOf(s.smoothing.c2)) + Term<43>(WordOf(s.smoothing.c3));
    const std::uint64_t e = Term<49>(s.reserved[0]) + Term<55>(s.reserved[1]);
    return ((a + b) + (c + d)) + e;
}

// Words 2, 4, 5 and 12-17: the count, the latest output and inputs, and the filter state.
std::uint64_t ChangingTerms(const StreamState& s) {
    const std::uint64_t a = Term<3>(WordOf(s.count)) + Term<9>(WordOf(s.value, s.x1));
    const std::uint64_t b = Term<15>(WordOf(s.x2, s.reserved0)) + Term<21>(WordOf(s.filter.hp1));
    const std::uint64_t c = Term<27>(WordOf(s.filter.hp2)) + Term<33>(WordOf(s.filter.filt1));
    const std::uint64_t d = Term<39>(WordOf(s.filter.filt2)) + Term<45>(WordOf(s.filter.meanSquare));
    const std::uint64_t e = Term<51>(WordOf(s.filter.lastValue));
    return ((a + b) + (c + d)) + e;
}

}  // namespace

std::uint64_t StreamCheck(const StreamState& s) { return ConstantTerms(s) + ChangingTerms(s); }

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
    auto* const memory = static_cast<unsigned char*>(stream);
    StreamState state = Load(memory);
    const std::uint64_t constantTerms = ConstantTerms(state);
    if (state.layout != kStreamLayoutTag || state.check != constantTerms + ChangingTerms(state)) {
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
    for (; i < count; ++i, ++state.count) {
        const float x0 = values[i];
        state.value = static_cast<float>(
            Step(state.filter, state.highPass, state.smoothing, state.x2, state.x1, x0));
        result[i] = state.value;
        state.x2 = state.x1;
        state.x1 = x0;
    }
    state.check = constantTerms + ChangingTerms(state);
    Put(memory, QUORVIL_STREAM_FIELD(count), state.count);
    Put(memory, QUORVIL_STREAM_FIELD(value), state.value);
    Put(memory, QUORVIL_STREAM_FIELD(x1), state.x1);
    Put(memory, QUORVIL_STREAM_FIELD(x2), state.x2);
    PutFilter(memory, state.filter);
    Put(memory, QUORVIL_STREAM_FIELD(check), state.check);
    return StreamStatus::Ok;
}

#undef QUORVIL_STREAM_FIELD

}  // namespace quorvil
