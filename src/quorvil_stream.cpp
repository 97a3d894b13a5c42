// The stream exports of the companion library (include/quorvil_ext.h). Those that compute run in
// the default floating-point environment like Quorvil: the coefficients are computed there by
// QuorvilStreamInit, and every Step by QuorvilStreamUpdate, QuorvilStreamAppend and
// QuorvilStreamPeek.
#include "ext_export.h"

#include "fp_environment.h"
#include "stream.h"

namespace {

QUORVIL_OPAQUE_FUNCTION void Init(QuorvilStream* stream, std::int32_t smoothPeriod,
                                  std::int32_t highPassPeriod, int* status) {
    // StreamInit copies a whole state to the address without testing it, so the null test has to
    // come first, here; the other helpers leave theirs to the functions they call.
    if (stream == nullptr) {
        *status = QUORVIL_ERROR_NULL_POINTER;
        return;
    }
    // Overwrites whatever the memory held, so a second call on a stream in use restarts it at
    // count 0.
    quorvil::StreamInit(stream, smoothPeriod, highPassPeriod);
    *status = QUORVIL_OK;
}

// The cast passes the status on as a number, so the StreamStatus enumerators must equal the
// QUORVIL_ codes.
QUORVIL_OPAQUE_FUNCTION void Update(QuorvilStream* stream, const float* values,
                                    std::int32_t count, float* result, int* status) {
    *status = static_cast<int>(quorvil::StreamUpdate(stream, values, count, result));
}

QUORVIL_OPAQUE_FUNCTION void Append(QuorvilStream* stream, const float* values,
                                    std::int32_t count, float* result, std::int32_t missing,
                                    int* status) {
    *status = static_cast<int>(quorvil::StreamAppend(stream, values, count, result, missing));
}

QUORVIL_OPAQUE_FUNCTION void Peek(const QuorvilStream* stream, float value, std::int32_t missing,
                                  float* output, int* status) {
    *status = static_cast<int>(quorvil::StreamPeek(stream, value, missing, output));
}

}  // namespace

extern "C" QUORVIL_EXT_API int QUORVIL_CALL QuorvilStreamInit(QuorvilStream* stream,
                                                              std::int32_t smoothPeriod,
                                                              std::int32_t highPassPeriod) {
    int status = QUORVIL_OK;
    quorvil::RunInComputeEnvironment(Init, stream, smoothPeriod, highPassPeriod, &status);
    return status;
}

// Takes no policy: a NaN or infinite value enters the filter like the others. Appending 3 values
// to a stream of count 2 writes NaN for the first (index 2), then two computed outputs, and leaves
// the count at 5.
extern "C" QUORVIL_EXT_API int QUORVIL_CALL QuorvilStreamUpdate(QuorvilStream* stream,
                                                                const float* values,
                                                                std::int32_t count,
                                                                float* result) {
    int status = QUORVIL_OK;
    quorvil::RunInComputeEnvironment(Update, stream, values, count, result, &status);
    return status;
}

// Reject scans the whole batch before the first step, so a refused call changes neither the stream
// nor result. Under Skip, {1, NaN, 2} on a stream of count 5 gives an output, NaN and an output,
// and the count becomes 7.
extern "C" QUORVIL_EXT_API int QUORVIL_CALL QuorvilStreamAppend(QuorvilStream* stream,
                                                                const float* values,
                                                                std::int32_t count,
                                                                float* result,
                                                                std::int32_t missing) {
    int status = QUORVIL_OK;
    quorvil::RunInComputeEnvironment(Append, stream, values, count, result, missing, &status);
    return status;
}

// The const stream selects the form of Append that leaves out the commit. *output is written only
// on success.
extern "C" QUORVIL_EXT_API int QUORVIL_CALL QuorvilStreamPeek(const QuorvilStream* stream,
                                                              float value, std::int32_t missing,
                                                              float* output) {
    int status = QUORVIL_OK;
    quorvil::RunInComputeEnvironment(Peek, stream, value, missing, output, &status);
    return status;
}

// Saving and loading move bit patterns and compute the check in integers: no floating-point
// arithmetic runs, so they need no switch of the environment.
extern "C" QUORVIL_EXT_API int QUORVIL_CALL QuorvilStreamSave(const QuorvilStream* stream,
                                                              std::uint8_t* bytes) {
    // The check runs on a copy before the first byte goes out, so a failure leaves bytes as it
    // was; the caller provides room for kStreamBytes.
    return static_cast<int>(quorvil::StreamSave(stream, bytes));
}

extern "C" QUORVIL_EXT_API int QUORVIL_CALL QuorvilStreamLoad(QuorvilStream* stream,
                                                              const std::uint8_t* bytes,
                                                              std::int64_t size) {
    // Decodes into a local buffer and replaces the stream only once the size, tag and check pass,
    // so a failed load leaves it as it was.
    return static_cast<int>(quorvil::StreamLoad(stream, bytes, size));
}
