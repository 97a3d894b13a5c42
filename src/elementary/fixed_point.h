// The slow paths of exp and cos: fixed point on 256-bit integers (8 limbs of 32 bits, 224
// fraction bits; one unit is 2^-224), integer operations only, so accurate that their own error
// bound decides the rounding of every argument the coefficients make (docs/elementary.md). The
// fast paths hand an argument over when their rounding test cannot decide it.
#ifndef QUORVIL_SRC_ELEMENTARY_FIXED_POINT_H
#define QUORVIL_SRC_ELEMENTARY_FIXED_POINT_H

#include "elementary/elementary.h"

namespace quorvil::elementary {

// For 2^-106 <= |x| <= ElementaryDomain: value correctly rounded when certain is true, with
// boundaryDistance the distance of the computed value from the nearest rounding boundary.
elementary_paths::Evaluation ExpSlowPath(double x);
elementary_paths::Evaluation CosSlowPath(double x);

}  // namespace quorvil::elementary

#endif  // QUORVIL_SRC_ELEMENTARY_FIXED_POINT_H
