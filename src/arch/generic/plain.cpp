// The plain kernel: RunPlain, one Step per element, the definition every other kernel is
// checked against, and for a batch RunPlain row after row. The exports run it for overlapping
// arrays whatever kernel is chosen.
#include "batch.h"
#include "kernels.h"

namespace quorvil {
namespace {

bool Always() { return true; }

}  // namespace

const Kernel kPlainKernel = {"plain", &Always, &RunPlain, &RunPlainBatch};

}  // namespace quorvil
