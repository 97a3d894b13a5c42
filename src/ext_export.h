// Included first by the files that define the companion library's exports: selects the export
// side of QUORVIL_EXT_API before the public header supplies its import-side default.
#ifndef QUORVIL_SRC_EXT_EXPORT_H
#define QUORVIL_SRC_EXT_EXPORT_H

#if defined(_WIN32)
#  define QUORVIL_EXT_API __declspec(dllexport)
#else
#  define QUORVIL_EXT_API __attribute__((visibility("default")))
#endif

#include "quorvil_ext.h"

#endif  // QUORVIL_SRC_EXT_EXPORT_H
