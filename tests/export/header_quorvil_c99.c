/* Compiled as strict C99 with warnings as errors: the public header must stay valid C. The
 * function is referenced through a pointer of the exact documented type, so a change of
 * argument order or type fails this build. */
#include "quorvil.h"

typedef void (QUORVIL_CALL *quorvil_signature)(const float *, int32_t, int32_t, int32_t, float *);

quorvil_signature quorvil_c99_entry(void);

quorvil_signature quorvil_c99_entry(void)
{
    return &Quorvil;
}
