// Sub-step count: the real delta over the step limit, rounded up, then capped.
#include "tasks/modules/QeModuleSubSteps.h"

#include "tasks/modules/QeFrameTiming.h"

namespace qevo {

uint32_t qeModuleSubSteps(const QeFrameTiming& timing, double maxTimeStep, uint32_t maxUpdateCount,
                          QeFrameTiming* out)
{
    *out = timing;
    uint32_t n = 1;
    // `maxTimeStep > 0` is false for NaN too: such a limit never splits a frame.
    if (maxTimeStep > 0.0 && timing.realDelta > maxTimeStep) {
        const double quotient = timing.realDelta / maxTimeStep;
        if (!(quotient < static_cast<double>(QE_MAX_SUB_STEPS))) {
            n = QE_MAX_SUB_STEPS;
        } else {
            n = static_cast<uint32_t>(quotient);
            if (static_cast<double>(n) < quotient)
                ++n;
        }
    }
    if (maxUpdateCount != 0 && n > maxUpdateCount)
        n = maxUpdateCount;
    const double scale = 1.0 / static_cast<double>(n);
    out->gameDelta *= scale;
    out->realDelta *= scale;
    return n;
}

} // namespace qevo
