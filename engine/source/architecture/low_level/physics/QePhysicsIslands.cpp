// Islands: waking near activity points and each solver's share of the solve phase.
#include "architecture/low_level/physics/QePhysicsDynamicsWorld.h"

namespace qevo {

void QePhysicsDynamicsWorld::activityWake()
{
}

void QePhysicsDynamicsWorld::solveList(uint32_t index)
{
    (void)index; // islands are dealt once bodies and joints exist
}

} // namespace qevo
