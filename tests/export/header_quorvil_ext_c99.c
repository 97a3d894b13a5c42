/* Compiled as strict C99 with warnings as errors (never linked): the companion library's public
 * header must stay valid C. Each function is referenced through a pointer of the exact
 * documented type, so a change of argument order or type fails this build. */
#include "quorvil_ext.h"

typedef const char *(QUORVIL_CALL *error_text_signature)(int);
typedef int(QUORVIL_CALL *batch_signature)(const float *, int64_t, int32_t, int32_t,
                                           const int32_t *, const int32_t *, int32_t, float *,
                                           int64_t);
typedef int(QUORVIL_CALL *stream_init_signature)(QuorvilStream *, int32_t, int32_t);
typedef int(QUORVIL_CALL *stream_update_signature)(QuorvilStream *, const float *, int32_t,
                                                   float *);
typedef int(QUORVIL_CALL *stream_append_signature)(QuorvilStream *, const float *, int32_t,
                                                   float *, int32_t);
typedef int(QUORVIL_CALL *stream_peek_signature)(const QuorvilStream *, float, int32_t, float *);
typedef int(QUORVIL_CALL *stream_save_signature)(const QuorvilStream *, uint8_t *);
typedef int(QUORVIL_CALL *stream_load_signature)(QuorvilStream *, const uint8_t *, int64_t);
typedef int64_t(QUORVIL_CALL *settling_bars_signature)(int32_t, int32_t, int32_t);

/* The stream is 160 bytes of plain data on every platform. */
typedef char quorvil_ext_c99_stream_size[sizeof(QuorvilStream) == 160 ? 1 : -1];
/* The saved form is as long as the struct. */
typedef char quorvil_ext_c99_saved_size[QUORVIL_STREAM_SAVED_BYTES == sizeof(QuorvilStream) ? 1 : -1];
/* The policies and codes are constant expressions of the documented values. */
typedef char quorvil_ext_c99_policies[QUORVIL_MISSING_PROPAGATE == 0 && QUORVIL_MISSING_SKIP == 1 &&
                                              QUORVIL_MISSING_REJECT == 2 &&
                                              QUORVIL_ERROR_MISSING_VALUE == -7 &&
                                              QUORVIL_ERROR_INVALID_ARGUMENT == -8
                                          ? 1
                                          : -1];

error_text_signature quorvil_ext_c99_error_text(void);
batch_signature quorvil_ext_c99_batch(void);
stream_init_signature quorvil_ext_c99_stream_init(void);
stream_update_signature quorvil_ext_c99_stream_update(void);
stream_append_signature quorvil_ext_c99_stream_append(void);
stream_peek_signature quorvil_ext_c99_stream_peek(void);
stream_save_signature quorvil_ext_c99_stream_save(void);
stream_load_signature quorvil_ext_c99_stream_load(void);
settling_bars_signature quorvil_ext_c99_settling_bars(void);

error_text_signature quorvil_ext_c99_error_text(void)
{
    return &QuorvilErrorText;
}

batch_signature quorvil_ext_c99_batch(void)
{
    return &QuorvilBatch;
}

stream_init_signature quorvil_ext_c99_stream_init(void)
{
    return &QuorvilStreamInit;
}

stream_update_signature quorvil_ext_c99_stream_update(void)
{
    return &QuorvilStreamUpdate;
}

stream_append_signature quorvil_ext_c99_stream_append(void)
{
    return &QuorvilStreamAppend;
}

stream_peek_signature quorvil_ext_c99_stream_peek(void)
{
    return &QuorvilStreamPeek;
}

stream_save_signature quorvil_ext_c99_stream_save(void)
{
    return &QuorvilStreamSave;
}

stream_load_signature quorvil_ext_c99_stream_load(void)
{
    return &QuorvilStreamLoad;
}

settling_bars_signature quorvil_ext_c99_settling_bars(void)
{
    return &QuorvilSettlingBars;
}
