/* Compiled as strict C99 with warnings as errors (never linked): the companion library's public
 * header must stay valid C. Each function is referenced through a pointer of the exact
 * documented type, so a change of argument order or type fails this build. */
#include "quorvil_ext.h"

typedef const char *(QUORVIL_CALL *error_text_signature)(int);

error_text_signature quorvil_ext_c99_error_text(void);

error_text_signature quorvil_ext_c99_error_text(void)
{
    return &QuorvilErrorText;
}
