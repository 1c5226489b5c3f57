// Sub-stepping of a long frame for modules that limit their step length.
#pragma once
#include <cstdint>

namespace qevo {

struct QeFrameTiming;

// At most this many sub-steps per frame however small the step limit: a guard against a
// runaway loop, far above any sensible setting.
const uint32_t QE_MAX_SUB_STEPS = 0xFFFF;

// Splits `timing` for an entry limited to `maxTimeStep` seconds and `maxUpdateCount`
// sub-steps (0: no limit). Writes the timing of each sub-step into *out (deltas divided, times
// and flags unchanged) and returns the number of sub-steps, at least 1. A step limit that is
// not a positive number means no limit.
uint32_t qeModuleSubSteps(const QeFrameTiming& timing, double maxTimeStep, uint32_t maxUpdateCount,
                          QeFrameTiming* out);

} // namespace qevo
