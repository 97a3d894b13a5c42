// Included first by the file that defines the export: selects the export side of QUORVIL_API
// before the public header supplies its import-side default.
#ifndef QUORVIL_SRC_EXPORT_H
#define QUORVIL_SRC_EXPORT_H

#if defined(_WIN32)
#  define QUORVIL_API __declspec(dllexport)
#else
#  define QUORVIL_API __attribute__((visibility("default")))
#endif

#include "quorvil.h"

#endif  // QUORVIL_SRC_EXPORT_H
