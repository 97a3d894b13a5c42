// A series continued value by value: the coefficients, the filter state and the last two inputs
// of one pass, kept between calls in caller-owned memory, so that appending values gives exactly
// the outputs one Quorvil call over the whole series gives there.
//
// The caller's memory holds a StreamState: plain data of a fixed layout (the same offsets and
// size on every platform, no padding), which the library copies in and out with memcpy, so that
// it needs no alignment beyond the caller's and a copy of the bytes is a second stream. It
// carries a layout tag and a check over all its other bytes; an update verifies both before it
// uses anything, and stores a fresh check with the new state.
#ifndef QUORVIL_SRC_STREAM_H
#define QUORVIL_SRC_STREAM_H

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "filter.h"
#include "missing.h"
#include "quorvil_ext.h"

namespace quorvil {

// "QVST", the layout's size in bytes (0xA0) and its version (1). A stream of another layout, a
// zeroed one, or the memory of one from a platform of the other byte order has another tag.
inline constexpr std::uint64_t kStreamLayoutTag = QUORVIL_STREAM_LAYOUT;

struct StreamState {
    std::uint64_t layout = 0;        // kStreamLayoutTag
    std::uint64_t check = 0;         // StreamCheck of every other byte
    std::int64_t count = 0;          // values appended so far; the next one has this index
    std::int32_t smoothPeriod = 0;   // as passed to StreamInit
    std::int32_t highPassPeriod = 0;
    float value = 0.0f;              // latest output: NaN until index 3 has been written
    float x1 = 0.0f;                 // input x[n-1], the value at index count-1
    float x2 = 0.0f;                 // input x[n-2], the value at index count-2
    std::uint32_t reserved0 = 0;     // zero
    TwoPoleCoefficients highPass{};
    TwoPoleCoefficients smoothing{};
    FilterState filter{};
    std::uint64_t reserved[2] = {0, 0};  // zero; room for a later layout of the same size
};

inline constexpr std::size_t kStreamBytes = 160;
static_assert(sizeof(StreamState) == kStreamBytes, "the stream layout has padding or grew");
static_assert(sizeof(TwoPoleCoefficients) == 24 && sizeof(FilterState) == 48,
              "the stream layout holds the coefficients and the filter state as plain doubles");
static_assert(offsetof(StreamState, check) == 8 && offsetof(StreamState, count) == 16 &&
                  offsetof(StreamState, smoothPeriod) == 24 && offsetof(StreamState, value) == 32 &&
                  offsetof(StreamState, highPass) == 48 && offsetof(StreamState, filter) == 96,
              "every 8-byte field at a multiple of 8, the same on 32- and 64-bit platforms");

// The public QuorvilStream is this layout with its private part left unnamed.
static_assert(sizeof(QuorvilStream) == kStreamBytes &&
                  offsetof(QuorvilStream, check) == offsetof(StreamState, check) &&
                  offsetof(QuorvilStream, count) == offsetof(StreamState, count) &&
                  offsetof(QuorvilStream, smoothPeriod) == offsetof(StreamState, smoothPeriod) &&
                  offsetof(QuorvilStream, highPassPeriod) == offsetof(StreamState, highPassPeriod) &&
                  offsetof(QuorvilStream, value) == offsetof(StreamState, value),
              "include/quorvil_ext.h declares the layout of StreamState");

// How a stream operation ended: the public header's return codes.
enum class StreamStatus : int {
    Ok = QUORVIL_OK,
    NullPointer = QUORVIL_ERROR_NULL_POINTER,      // a pointer that would be used is NULL
    NegativeCount = QUORVIL_ERROR_NEGATIVE_COUNT,  // count < 0
    Overlap = QUORVIL_ERROR_OVERLAP,      // values and result overlap without being the same
                                          // array, or result overlaps the stream
    NotAStream = QUORVIL_ERROR_NOT_A_STREAM,  // the memory fails the layout tag or the check
    CountRange = QUORVIL_ERROR_COUNT_RANGE,   // the stream's count would pass INT64_MAX
    MissingValue = QUORVIL_ERROR_MISSING_VALUE,  // under Reject, a value is NaN or infinite
    InvalidArgument = QUORVIL_ERROR_INVALID_ARGUMENT,  // an unknown missing-value policy
};

// The missing-value policies of the public header (QUORVIL_MISSING_*).
enum class Missing : std::int32_t {
    Propagate = QUORVIL_MISSING_PROPAGATE,  // every value is a value, as in Quorvil
    Skip = QUORVIL_MISSING_SKIP,            // a missing value is left out of the series
    Reject = QUORVIL_MISSING_REJECT,        // a missing value refuses the whole call
};

// The check over the 152 bytes of a stream other than the check itself: any change confined to
// one 8-byte word changes it; other changes leave it equal with a chance of about 2^-64.
std::uint64_t StreamCheck(const StreamState& state);

// Writes a new stream at `stream` (kStreamBytes, any alignment): both coefficient sets, a
// zeroed filter state, count 0. Periods are used as passed, as in Quorvil.
void StreamInit(void* stream, std::int32_t smoothPeriod, std::int32_t highPassPeriod);

// Appends values[0..count) to the stream at `stream` and writes their outputs to result: NaN
// for indices 0 to 2 of the whole stream, from index 3 on the value Quorvil writes there. The
// value at index 0 is never read. values == result is allowed (each output is written after its
// value is read). On any status but Ok nothing is written, neither the stream nor result.
// Requires the default floating-point environment (the export's guard).
StreamStatus StreamUpdate(void* stream, const float* values, std::int32_t count, float* result);

// StreamUpdate with a missing-value policy (QUORVIL_MISSING_*; another value is
// InvalidArgument, checked after the pointers and the count). Propagate is StreamUpdate. Skip:
// a missing value's output is a quiet NaN and it is not appended (the stream does not change for
// it). Reject: a missing value anywhere among the values is MissingValue, checked last. On any
// status but Ok nothing is written. Requires the default floating-point environment.
StreamStatus StreamAppend(void* stream, const float* values, std::int32_t count, float* result,
                          std::int32_t missing);

// The output StreamAppend(copy of stream, &value, 1, output, missing) would write, written to
// *output, with that call's statuses (an output inside the stream is Overlap); the stream is
// only read. Requires the default floating-point environment.
StreamStatus StreamPeek(const void* stream, float value, std::int32_t missing, float* output);

// The saved form: each field at its offset in StreamState, little-endian, so the struct's memory
// itself on little-endian platforms. Save writes kStreamBytes at `bytes` from a valid stream;
// Load writes the stream at `stream` from saved bytes that pass the tag and the check (size must
// be kStreamBytes). Either side may overlap the other. Integer work only.
StreamStatus StreamSave(const void* stream, unsigned char* bytes);
StreamStatus StreamLoad(void* stream, const unsigned char* bytes, std::int64_t size);

}  // namespace quorvil

#endif  // QUORVIL_SRC_STREAM_H
