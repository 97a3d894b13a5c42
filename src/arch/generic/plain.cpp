// The plain kernel: RunPlain, one Step per element, the definition every other kernel is
// checked against; for a batch RunPlain row after row (batch.h), for a table Step after Step
// over each series where it lies (table.h). The exports run it for overlapping arrays whatever
// kernel is chosen. Every processor runs it.
#include "batch.h"
#include "kernels.h"
#include "table.h"

namespace quorvil::plain {

const Kernel kKernel = {"plain", 0, 1, 1, &RunPlain, &RunPlainBatch, &RunPlainTable};

}  // namespace quorvil::plain
