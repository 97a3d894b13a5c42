// QuorvilSettlingBars (include/quorvil_ext.h): the rule of src/settling.h in the default
// floating-point environment, since its divisions and sums round by the caller's mode
// otherwise.
#include "ext_export.h"

#include "fp_environment.h"
#include "settling.h"

namespace {

QUORVIL_OPAQUE_FUNCTION void Compute(std::int32_t smoothPeriod, std::int32_t highPassPeriod,
                                     std::int32_t timeConstants, std::int64_t* bars) {
    *bars = quorvil::SettlingBars(smoothPeriod, highPassPeriod, timeConstants);
}

}  // namespace

extern "C" QUORVIL_EXT_API std::int64_t QUORVIL_CALL QuorvilSettlingBars(std::int32_t smoothPeriod,
                                                                         std::int32_t highPassPeriod,
                                                                         std::int32_t exact) {
    if (smoothPeriod < 1 || highPassPeriod < 1) {
        return QUORVIL_ERROR_INVALID_ARGUMENT;
    }
    std::int64_t bars = 0;
    quorvil::RunInComputeEnvironment(Compute, smoothPeriod, highPassPeriod,
                                     exact != 0 ? quorvil::TimeConstantsExact
                                                : quorvil::TimeConstantsWithin001,
                                     &bars);
    return bars;
}
