// The architectures without a feature table (src/arch/cpu_features.h): every kernel built for
// them runs on every processor of the architecture.
#include "arch/cpu_features.h"

namespace quorvil {

std::size_t CpuFeatureCount() { return 0; }

CpuFeature CpuFeatureAt(std::size_t /*index*/) { return {"", 0}; }

std::uint32_t DetectCpuFeatures() { return 0; }

}  // namespace quorvil
