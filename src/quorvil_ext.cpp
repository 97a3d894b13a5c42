// The companion library's exports that belong to no single feature.
#include "ext_export.h"

extern "C" QUORVIL_EXT_API const char* QUORVIL_CALL QuorvilErrorText(int code) {
    switch (code) {
        case QUORVIL_OK:
            return "success";
        case QUORVIL_ERROR_NULL_POINTER:
            return "a pointer that the call needs is NULL";
        case QUORVIL_ERROR_NEGATIVE_COUNT:
            return "a count of elements, series or pairs is negative";
        case QUORVIL_ERROR_SHORT_STRIDE:
            return "a stride between rows is shorter than a row";
        case QUORVIL_ERROR_COUNT_RANGE:
            return "the sizes are too large to address every row";
        case QUORVIL_ERROR_OVERLAP:
            return "the output overlaps the input";
        case QUORVIL_ERROR_NOT_A_STREAM:
            return "the memory is not a stream initialised by this version of the library";
        default:
            return "unknown error code";
    }
}
