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

/* The stream is 160 bytes of plain data on every platform. */
typedef char quorvil_ext_c99_stream_size[sizeof(QuorvilStream) == 160 ? 1 : -1];

error_text_signature quorvil_ext_c99_error_text(void);
batch_signature quorvil_ext_c99_batch(void);
stream_init_signature quorvil_ext_c99_stream_init(void);
stream_update_signature quorvil_ext_c99_stream_update(void);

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
