// The plain kernel: RunPlain, one Step per element, the definition every other kernel is
// checked against. The exports run it for overlapping arrays whatever kernel is chosen.
#include "kernels.h"

namespace quorvil {
namespace {

bool Always() { return true; }

}  // namespace

const Kernel kPlainKernel = {"plain", &Always, &RunPlain};

}  // namespace quorvil
