// For the benchmark only: PoleValuesOf with the C library's exp and cos, as the coefficients were
// computed before the library had its own. Linked into quorvil_platform_elementary (see
// bench/CMakeLists.txt) ahead of the core, it stands in for src/elementary/periods.cpp, so that
// library is the export of this tree with nothing else changed.
#include <cmath>

#include "elementary/elementary.h"
#include "filter.h"

namespace quorvil {

PoleValues PoleValuesOf(std::int32_t period) {
    const double p = static_cast<double>(period);
    return {std::exp(DecayConstant / p), std::cos(AngleConstant / p)};
}

}  // namespace quorvil
