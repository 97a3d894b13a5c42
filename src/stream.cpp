#include "stream.h"

#include <cstring>
#include <limits>
#include <type_traits>

#include "span.h"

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

// The arguments StreamUpdate checks before it reads the stream, in its order.
StreamStatus CheckArguments(const void* stream, const float* values, std::int32_t count,
                            const float* result) {
    if (stream == nullptr) {
        return StreamStatus::NullPointer;
    }
    if (count < 0) {
        return StreamStatus::NegativeCount;
    }
    if (count > 0 && (values == nullptr || result == nullptr)) {
        return StreamStatus::NullPointer;
    }
    return StreamStatus::Ok;
}

StreamStatus CheckOverlap(const void* stream, const float* values, std::int32_t count,
                          const float* result) {
    const std::size_t bytes = static_cast<std::size_t>(count) * sizeof(float);
    if ((values != result && SpansOverlap(values, bytes, result, bytes)) ||
        SpansOverlap(result, bytes, stream, kStreamBytes)) {
        return StreamStatus::Overlap;
    }
    return StreamStatus::Ok;
}

bool IsPolicy(std::int32_t missing) {
    return missing == QUORVIL_MISSING_PROPAGATE || missing == QUORVIL_MISSING_SKIP ||
           missing == QUORVIL_MISSING_REJECT;
}

std::int32_t CountPresent(const float* values, std::int32_t count) {
    std::int32_t present = 0;
    for (std::int32_t i = 0; i < count; ++i) {
        present += IsMissing(values[i]) ? 0 : 1;
    }
    return present;
}

// The fields an update changes, from the stream's bytes to the commit.
struct Moving {
    std::int64_t position = 0;  // the stream's count
    float value = 0.0f;
    float x1 = 0.0f;
    float x2 = 0.0f;
    FilterState filter{};
};

bool Verified(std::uint64_t layout, std::uint64_t check, std::uint64_t constantTerms,
              const Moving& s, std::uint32_t reserved0) {
    return layout == kStreamLayoutTag &&
           check == constantTerms + ChangingTerms(s.position, s.value, s.x1, s.x2, reserved0,
                                                  s.filter);
}

// The checks of the values themselves, after the stream's: the count limit (under Skip only the
// present values count, and counting them is needed only this close to the end of the range),
// then under Reject a missing value anywhere.
template <Missing M>
StreamStatus CheckValues(std::int64_t position, const float* values, std::int32_t count) {
    constexpr std::int64_t kLargest = std::numeric_limits<std::int64_t>::max();
    if (position > kLargest - count &&
        (M != Missing::Skip || position > kLargest - CountPresent(values, count))) {
        return StreamStatus::CountRange;
    }
    if (M == Missing::Reject && CountPresent(values, count) != count) {
        return StreamStatus::MissingValue;
    }
    return StreamStatus::Ok;
}

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

// Appends every value. Indices 0 to 2 of the whole stream have no output yet: index 0 is not
// read at all, as in Quorvil, and indices 1 and 2 are the first inputs of index 3. Each value is
// read before its output is written, so values == result is safe.
void ExtendAll(Moving& s, const TwoPoleCoefficients& highPass,
               const TwoPoleCoefficients& smoothing, const float* values, std::int32_t count,
               float* result) {
    std::int32_t i = 0;
    for (; i < count && s.position < 3; ++i, ++s.position) {
        if (s.position > 0) {
            s.x2 = s.x1;
            s.x1 = values[i];
        }
        result[i] = kNaN;
    }
    for (; i < count; ++i, ++s.position) {
        const float x0 = values[i];
        s.value = static_cast<float>(Step(s.filter, highPass, smoothing, s.x2, s.x1, x0));
        result[i] = s.value;
        s.x2 = s.x1;
        s.x1 = x0;
    }
}

// The same for the present values alone: a missing one gets a quiet NaN and changes nothing.
void ExtendPresent(Moving& s, const TwoPoleCoefficients& highPass,
                   const TwoPoleCoefficients& smoothing, const float* values, std::int32_t count,
                   float* result) {
    std::int32_t i = 0;
    for (; i < count && s.position < 3; ++i) {
        const float x0 = values[i];
        result[i] = kNaN;
        if (IsMissing(x0)) {
            continue;
        }
        if (s.position > 0) {
            s.x2 = s.x1;
            s.x1 = x0;
        }
        ++s.position;
    }
    for (; i < count; ++i) {
        const float x0 = values[i];
        if (IsMissing(x0)) {
            result[i] = kNaN;
            continue;
        }
        s.value = static_cast<float>(Step(s.filter, highPass, smoothing, s.x2, s.x1, x0));
        result[i] = s.value;
        s.x2 = s.x1;
        s.x1 = x0;
        ++s.position;
    }
}

// Appends values[0..count) under the policy M to the stream at `memory`, whose arguments have
// been checked. Memory is `const unsigned char` for a peek: then the outputs are computed and
// written to result, and the stream is not written.
template <Missing M, typename Memory>
StreamStatus Append(Memory* memory, const float* values, std::int32_t count, float* result) {
    constexpr bool kCommit = !std::is_const<Memory>::value;
    const auto layout = Read<std::uint64_t>(memory, offsetof(StreamState, layout));
    const auto check = Read<std::uint64_t>(memory, offsetof(StreamState, check));
    Moving s{Read<std::int64_t>(memory, offsetof(StreamState, count)),
             Read<float>(memory, offsetof(StreamState, value)),
             Read<float>(memory, offsetof(StreamState, x1)),
             Read<float>(memory, offsetof(StreamState, x2)), ReadFilter(memory)};
    const auto smoothPeriod = Read<std::int32_t>(memory, offsetof(StreamState, smoothPeriod));
    const auto highPassPeriod = Read<std::int32_t>(memory, offsetof(StreamState, highPassPeriod));
    const auto reserved0 = Read<std::uint32_t>(memory, offsetof(StreamState, reserved0));
    const TwoPoleCoefficients highPass = ReadCoefficients(memory, kHighPass);
    const TwoPoleCoefficients smoothing = ReadCoefficients(memory, kSmoothing);
    const std::uint64_t reserved[2] = {
        Read<std::uint64_t>(memory, offsetof(StreamState, reserved)),
        Read<std::uint64_t>(memory, offsetof(StreamState, reserved) + sizeof(std::uint64_t))};

    // The live case, one value past the warm-up: its step comes before the check in the code,
    // so that the processor starts the step's long chain (a square root, then a division) first
    // and does the check's independent arithmetic beside it. Only a verified stream is written.
    // A missing value under Skip or Reject takes the general way.
    if (count == 1 && s.position >= 3 && s.position < std::numeric_limits<std::int64_t>::max() &&
        (M == Missing::Propagate || !IsMissing(values[0]))) {
        FilterState next = s.filter;
        const float x0 = values[0];
        const auto output = static_cast<float>(Step(next, highPass, smoothing, s.x2, s.x1, x0));
        const std::uint64_t constantTerms =
            ConstantTerms(layout, smoothPeriod, highPassPeriod, highPass, smoothing, reserved);
        if (!Verified(layout, check, constantTerms, s, reserved0)) {
            return StreamStatus::NotAStream;
        }
        result[0] = output;
        if constexpr (kCommit) {
            Commit(memory, constantTerms, s.position + 1, output, x0, s.x1, reserved0, next);
        }
        return StreamStatus::Ok;
    }

    const std::uint64_t constantTerms =
        ConstantTerms(layout, smoothPeriod, highPassPeriod, highPass, smoothing, reserved);
    if (!Verified(layout, check, constantTerms, s, reserved0)) {
        return StreamStatus::NotAStream;
    }
    const StreamStatus status = CheckValues<M>(s.position, values, count);
    if (status != StreamStatus::Ok || count == 0) {
        return status;
    }
    const std::int64_t start = s.position;
    if constexpr (M == Missing::Skip) {
        ExtendPresent(s, highPass, smoothing, values, count, result);
    } else {
        ExtendAll(s, highPass, smoothing, values, count, result);
    }
    // s.value is still NaN if every value so far was one of indices 0 to 2. A Skip of missing
    // values alone leaves the stream as it is.
    if constexpr (kCommit) {
        if (s.position != start) {
            Commit(memory, constantTerms, s.position, s.value, s.x1, s.x2, reserved0, s.filter);
        }
    }
    return StreamStatus::Ok;
}

template <typename Memory>
StreamStatus AppendWith(std::int32_t missing, Memory* memory, const float* values,
                        std::int32_t count, float* result) {
    switch (missing) {
        case QUORVIL_MISSING_SKIP:
            return Append<Missing::Skip>(memory, values, count, result);
        case QUORVIL_MISSING_REJECT:
            return Append<Missing::Reject>(memory, values, count, result);
        default:
            return Append<Missing::Propagate>(memory, values, count, result);
    }
}

// The saved form's fields, by offset and width: every field of StreamState at its own offset
// and of its own size, so that each is stored in little-endian order on its own.
struct SavedField {
    std::size_t offset;
    std::size_t width;
};
constexpr SavedField kSavedFields[] = {
    {offsetof(StreamState, layout), 8},
    {offsetof(StreamState, check), 8},
    {offsetof(StreamState, count), 8},
    {offsetof(StreamState, smoothPeriod), 4},
    {offsetof(StreamState, highPassPeriod), 4},
    {offsetof(StreamState, value), 4},
    {offsetof(StreamState, x1), 4},
    {offsetof(StreamState, x2), 4},
    {offsetof(StreamState, reserved0), 4},
    {kHighPass + offsetof(TwoPoleCoefficients, c1), 8},
    {kHighPass + offsetof(TwoPoleCoefficients, c2), 8},
    {kHighPass + offsetof(TwoPoleCoefficients, c3), 8},
    {kSmoothing + offsetof(TwoPoleCoefficients, c1), 8},
    {kSmoothing + offsetof(TwoPoleCoefficients, c2), 8},
    {kSmoothing + offsetof(TwoPoleCoefficients, c3), 8},
    {kFilter + offsetof(FilterState, hp1), 8},
    {kFilter + offsetof(FilterState, hp2), 8},
    {kFilter + offsetof(FilterState, filt1), 8},
    {kFilter + offsetof(FilterState, filt2), 8},
    {kFilter + offsetof(FilterState, meanSquare), 8},
    {kFilter + offsetof(FilterState, lastValue), 8},
    {offsetof(StreamState, reserved), 8},
    {offsetof(StreamState, reserved) + 8, 8},
};

constexpr bool FieldsTileTheLayout() {
    std::size_t next = 0;
    for (const SavedField& field : kSavedFields) {
        if (field.offset != next || field.offset % field.width != 0) {
            return false;
        }
        next += field.width;
    }
    return next == kStreamBytes;
}
static_assert(FieldsTileTheLayout(),
              "the saved form names every byte of the layout once, each field naturally aligned");

// Copies kStreamBytes from `from` to `to` (which do not overlap), turning each field from the
// platform's byte order into little-endian or back: the same permutation either way. Written
// with shifts, so one code serves both byte orders; on a little-endian platform it is a copy.
void SwapToLittleEndian(unsigned char* to, const unsigned char* from) {
    for (const SavedField& field : kSavedFields) {
        if (field.width == 8) {
            const auto word = Read<std::uint64_t>(from, field.offset);
            for (std::size_t b = 0; b < 8; ++b) {
                to[field.offset + b] = static_cast<unsigned char>(word >> (8 * b));
            }
        } else {
            const auto word = Read<std::uint32_t>(from, field.offset);
            for (std::size_t b = 0; b < 4; ++b) {
                to[field.offset + b] = static_cast<unsigned char>(word >> (8 * b));
            }
        }
    }
}

// The inverse: little-endian fields into the platform's order.
void SwapFromLittleEndian(unsigned char* to, const unsigned char* from) {
    for (const SavedField& field : kSavedFields) {
        if (field.width == 8) {
            std::uint64_t word = 0;
            for (std::size_t b = 0; b < 8; ++b) {
                word |= static_cast<std::uint64_t>(from[field.offset + b]) << (8 * b);
            }
            Write(to, field.offset, word);
        } else {
            std::uint32_t word = 0;
            for (std::size_t b = 0; b < 4; ++b) {
                word |= static_cast<std::uint32_t>(from[field.offset + b]) << (8 * b);
            }
            Write(to, field.offset, word);
        }
    }
}

// Whether the platform-order bytes of a stream pass the tag and the check.
bool IsStream(const unsigned char* memory) {
    StreamState state;
    std::memcpy(&state, memory, sizeof state);
    return state.layout == kStreamLayoutTag && state.check == StreamCheck(state);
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
    StreamStatus status = CheckArguments(stream, values, count, result);
    if (status == StreamStatus::Ok) {
        status = CheckOverlap(stream, values, count, result);
    }
    if (status != StreamStatus::Ok) {
        return status;
    }
    return Append<Missing::Propagate>(static_cast<unsigned char*>(stream), values, count, result);
}

StreamStatus StreamAppend(void* stream, const float* values, std::int32_t count, float* result,
                          std::int32_t missing) {
    StreamStatus status = CheckArguments(stream, values, count, result);
    if (status == StreamStatus::Ok && !IsPolicy(missing)) {
        status = StreamStatus::InvalidArgument;
    }
    if (status == StreamStatus::Ok) {
        status = CheckOverlap(stream, values, count, result);
    }
    if (status != StreamStatus::Ok) {
        return status;
    }
    return AppendWith(missing, static_cast<unsigned char*>(stream), values, count, result);
}

StreamStatus StreamPeek(const void* stream, float value, std::int32_t missing, float* output) {
    if (stream == nullptr || output == nullptr) {
        return StreamStatus::NullPointer;
    }
    if (!IsPolicy(missing)) {
        return StreamStatus::InvalidArgument;
    }
    if (SpansOverlap(output, sizeof *output, stream, kStreamBytes)) {
        return StreamStatus::Overlap;
    }
    float peeked;  // NOLINT(cppcoreguidelines-init-variables): written on success
    const StreamStatus status =
        AppendWith(missing, static_cast<const unsigned char*>(stream), &value, 1, &peeked);
    if (status == StreamStatus::Ok) {
        *output = peeked;
    }
    return status;
}

StreamStatus StreamSave(const void* stream, unsigned char* bytes) {
    if (stream == nullptr || bytes == nullptr) {
        return StreamStatus::NullPointer;
    }
    unsigned char memory[kStreamBytes];
    std::memcpy(memory, stream, sizeof memory);
    if (!IsStream(memory)) {
        return StreamStatus::NotAStream;
    }
    SwapToLittleEndian(bytes, memory);
    return StreamStatus::Ok;
}

StreamStatus StreamLoad(void* stream, const unsigned char* bytes, std::int64_t size) {
    if (stream == nullptr || bytes == nullptr) {
        return StreamStatus::NullPointer;
    }
    if (size != static_cast<std::int64_t>(kStreamBytes)) {
        return StreamStatus::NotAStream;
    }
    unsigned char memory[kStreamBytes];
    SwapFromLittleEndian(memory, bytes);
    if (!IsStream(memory)) {
        return StreamStatus::NotAStream;
    }
    std::memcpy(stream, memory, sizeof memory);
    return StreamStatus::Ok;
}

}  // namespace quorvil
