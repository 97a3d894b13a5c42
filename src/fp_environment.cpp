#include "fp_environment.h"

namespace quorvil {

#if defined(__x86_64__) || defined(__i386__)

// Only fldenv writes the status word. fnstenv does not wait (nothing pending can fire here: the
// control word is still ours, everything masked); the tag word and instruction pointers it saves
// are the current ones, and only the control and status words are replaced by the caller's.
void RestoreX87Status(std::uint16_t control, std::uint16_t status) {
    std::uint32_t environment[7];  // 28-byte protected-mode layout: control, status, tags, ...
    __asm__ volatile("fnstenv %0" : "=m"(environment) : : "memory");
    environment[0] = (environment[0] & 0xFFFF0000u) | control;
    environment[1] = (environment[1] & 0xFFFF0000u) | status;
    __asm__ volatile("fldenv %0" : : "m"(environment) : "memory");
}

#endif

}  // namespace quorvil
