#include "stream.h"

#include <cstring>
#include <limits>

#include "overlap.h"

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
inline std::uint64_t Bits64(T value) {
    static_assert(sizeof(T) == 8, "an 8-byte field");
    std::uint64_t word;  // NOLINT(cppcoreguidelines-init-variables): memcpy fills it
    std::memcpy(&word, &value, sizeof word);
    return word;
}

// The word of two adjacent 4-byte fields, made from their values rather than loaded from
// memory (see Read): a bijection of the word's 8 bytes in either byte order.
template <typename A, typename B>
inline std::uint64_t Pair(A first, B second) {
    static_assert(sizeof(A) == 4 && sizeof(B) == 4, "two 4-byte fields");
    std::uint32_t low;   // NOLINT(cppcoreguidelines-init-variables): memcpy fills it
    std::uint32_t high;  // NOLINT(cppcoreguidelines-init-variables): memcpy fills it
    std::memcpy(&low, &first, sizeof low);
    std::memcpy(&high, &second, sizeof high);
    return static_cast<std::uint64_t>(low) | static_cast<std::uint64_t>(high) << 32;
}

// Words 0, 3, 6-11 and 18-19: the layout tag, the periods, the coefficients and the reserved
// words, which no update changes.
inline std::uint64_t ConstantTerms(std::uint64_t layout, std::int32_t smoothPeriod,
                                   std::int32_t highPassPeriod, const TwoPoleCoefficients& hp,
                                   const TwoPoleCoefficients& sm,
                                   const std::uint64_t (&reserved)[2]) {
    const std::uint64_t a = Term<1>(layout) + Term<7>(Pair(smoothPeriod, highPassPeriod));
    const std::uint64_t b = Term<13>(Bits64(hp.c1)) + Term<19>(Bits64(hp.c2));
    const std::uint64_t c = Term<25>(Bits64(hp.c3)) + Term<31>(Bits64(sm.c1));
    const std::uint64_t d = Term<37>(Bits64(sm.c2)) + Term<43>(Bits64(sm.c3));
    const std::uint64_t e = Term<49>(reserved[0]) + Term<55>(reserved[1]);
    return ((a + b) + (c + d)) + e;
}

// Words 2, 4, 5 and 12-17: the count, the latest output and inputs, and the filter state.
inline std::uint64_t ChangingTerms(std::int64_t count, float value, float x1, float x2,
                                   std::uint32_t reserved, const FilterState& f) {
    const std::uint64_t a = Term<3>(Bits64(count)) + Term<9>(Pair(value, x1));
    const std::uint64_t b = Term<15>(Pair(x2, reserved)) + Term<21>(Bits64(f.hp1));
    const std::uint64_t c = Term<27>(Bits64(f.hp2)) + Term<33>(Bits64(f.filt1));
    const std::uint64_t d = Term<39>(Bits64(f.filt2)) + Term<45>(Bits64(f.meanSquare));
    const std::uint64_t e = Term<51>(Bits64(f.lastValue));
    return ((a + b) + (c + d)) + e;
}

// The caller's bytes are read and written one field at a time, each with its own width and
// into a variable of its own: the fields an update writes are read back by the next update,
// and a read that spans two earlier writes (or part of one wider write) would wait for them to
// reach the cache instead of taking their values straight from the store buffer, which costs
// more than the whole step. (Copying the whole struct in and out makes the compiler use wide
// moves that do exactly that.)
template <typename T>
inline T Read(const unsigned char* bytes, std::size_t offset) {
    T field;  // NOLINT(cppcoreguidelines-init-variables): memcpy fills it
    std::memcpy(&field, bytes + offset, sizeof field);
    return field;
}

template <typename T>
inline void Write(unsigned char* bytes, std::size_t offset, T field) {
    std::memcpy(bytes + offset, &field, sizeof field);
}

constexpr std::size_t kHighPass = offsetof(StreamState, highPass);
constexpr std::size_t kSmoothing = offsetof(StreamState, smoothing);
constexpr std::size_t kFilter = offsetof(StreamState, filter);

inline TwoPoleCoefficients ReadCoefficients(const unsigned char* bytes, std::size_t offset) {
    return TwoPoleCoefficients{Read<double>(bytes, offset + offsetof(TwoPoleCoefficients, c1)),
                               Read<double>(bytes, offset + offsetof(TwoPoleCoefficients, c2)),
                               Read<double>(bytes, offset + offsetof(TwoPoleCoefficients, c3))};
}

inline FilterState ReadFilter(const unsigned char* bytes) {
    FilterState f;  // NOLINT(cppcoreguidelines-pro-type-member-init): every field is read
    f.hp1 = Read<double>(bytes, kFilter + offsetof(FilterState, hp1));
    f.hp2 = Read<double>(bytes, kFilter + offsetof(FilterState, hp2));
    f.filt1 = Read<double>(bytes, kFilter + offsetof(FilterState, filt1));
    f.filt2 = Read<double>(bytes, kFilter + offsetof(FilterState, filt2));
    f.meanSquare = Read<double>(bytes, kFilter + offsetof(FilterState, meanSquare));
    f.lastValue = Read<double>(bytes, kFilter + offsetof(FilterState, lastValue));
    return f;
}

inline void WriteFilter(unsigned char* bytes, const FilterState& f) {
    Write(bytes, kFilter + offsetof(FilterState, hp1), f.hp1);
    Write(bytes, kFilter + offsetof(FilterState, hp2), f.hp2);
    Write(bytes, kFilter + offsetof(FilterState, filt1), f.filt1);
    Write(bytes, kFilter + offsetof(FilterState, filt2), f.filt2);
    Write(bytes, kFilter + offsetof(FilterState, meanSquare), f.meanSquare);
    Write(bytes, kFilter + offsetof(FilterState, lastValue), f.lastValue);
}

// Stores the fields an update changes and the check of the new state.
inline void Commit(unsigned char* memory, std::uint64_t constantTerms, std::int64_t count,
                   float value, float x1, float x2, std::uint32_t reserved,
                   const FilterState& filter) {
    Write(memory, offsetof(StreamState, count), count);
    Write(memory, offsetof(StreamState, value), value);
    Write(memory, offsetof(StreamState, x1), x1);
    Write(memory, offsetof(StreamState, x2), x2);
    WriteFilter(memory, filter);
    Write(memory, offsetof(StreamState, check),
          constantTerms + ChangingTerms(count, value, x1, x2, reserved, filter));
}

}  // namespace

std::uint64_t StreamCheck(const StreamState& s) {
    return ConstantTerms(s.layout, s.smoothPeriod, s.highPassPeriod, s.highPass, s.smoothing,
                         s.reserved) +
           ChangingTerms(s.count, s.value, s.x1, s.x2, s.reserved0, s.filter);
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
    if ((values != result && SpansOverlap(values, bytes, result, bytes)) ||
        SpansOverlap(result, bytes, stream, kStreamBytes)) {
        return StreamStatus::Overlap;
    }

    auto* const memory = static_cast<unsigned char*>(stream);
    const auto layout = Read<std::uint64_t>(memory, offsetof(StreamState, layout));
    const auto check = Read<std::uint64_t>(memory, offsetof(StreamState, check));
    auto position = Read<std::int64_t>(memory, offsetof(StreamState, count));
    const auto smoothPeriod = Read<std::int32_t>(memory, offsetof(StreamState, smoothPeriod));
    const auto highPassPeriod = Read<std::int32_t>(memory, offsetof(StreamState, highPassPeriod));
    auto value = Read<float>(memory, offsetof(StreamState, value));
    auto x1 = Read<float>(memory, offsetof(StreamState, x1));
    auto x2 = Read<float>(memory, offsetof(StreamState, x2));
    const auto reserved0 = Read<std::uint32_t>(memory, offsetof(StreamState, reserved0));
    const TwoPoleCoefficients highPass = ReadCoefficients(memory, kHighPass);
    const TwoPoleCoefficients smoothing = ReadCoefficients(memory, kSmoothing);
    FilterState filter = ReadFilter(memory);
    const std::uint64_t reserved[2] = {
        Read<std::uint64_t>(memory, offsetof(StreamState, reserved)),
        Read<std::uint64_t>(memory, offsetof(StreamState, reserved) + sizeof(std::uint64_t))};

    // The live case, one value past the warm-up: its step comes before the check in the code,
    // so that the processor starts the step's long chain (a square root, then a division) first
    // and does the check's independent arithmetic beside it. Only a verified stream is written.
    if (count == 1 && position >= 3 && position < std::numeric_limits<std::int64_t>::max()) {
        FilterState next = filter;
        const float x0 = values[0];
        const auto output = static_cast<float>(Step(next, highPass, smoothing, x2, x1, x0));
        const std::uint64_t constantTerms =
            ConstantTerms(layout, smoothPeriod, highPassPeriod, highPass, smoothing, reserved);
        if (layout != kStreamLayoutTag ||
            check != constantTerms + ChangingTerms(position, value, x1, x2, reserved0, filter)) {
            return StreamStatus::NotAStream;
        }
        result[0] = output;
        Commit(memory, constantTerms, position + 1, output, x0, x1, reserved0, next);
        return StreamStatus::Ok;
    }

    const std::uint64_t constantTerms =
        ConstantTerms(layout, smoothPeriod, highPassPeriod, highPass, smoothing, reserved);
    if (layout != kStreamLayoutTag ||
        check != constantTerms + ChangingTerms(position, value, x1, x2, reserved0, filter)) {
        return StreamStatus::NotAStream;
    }
    if (position > std::numeric_limits<std::int64_t>::max() - count) {
        return StreamStatus::CountRange;
    }
    if (count == 0) {
        return StreamStatus::Ok;
    }

    std::int32_t i = 0;
    // Indices 0 to 2 of the whole stream: no output yet. Index 0 is not read at all, as in
    // Quorvil; indices 1 and 2 are the first inputs of index 3.
    for (; i < count && position < 3; ++i, ++position) {
        if (position > 0) {
            x2 = x1;
            x1 = values[i];
        }
        result[i] = std::numeric_limits<float>::quiet_NaN();
    }
    // Each value is read before its output is written, so values == result is safe.
    for (; i < count; ++i, ++position) {
        const float x0 = values[i];
        value = static_cast<float>(Step(filter, highPass, smoothing, x2, x1, x0));
        result[i] = value;
        x2 = x1;
        x1 = x0;
    }
    // value is still NaN if every value so far was one of indices 0 to 2.
    Commit(memory, constantTerms, position, value, x1, x2, reserved0, filter);
    return StreamStatus::Ok;
}

}  // namespace quorvil
