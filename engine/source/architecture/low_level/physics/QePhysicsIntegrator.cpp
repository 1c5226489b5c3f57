// The integrator's share of the step: each integrator job advances the bodies of its list.
#include "architecture/low_level/physics/QePhysicsDynamicsWorld.h"

namespace qevo {

void QePhysicsDynamicsWorld::integrateList(uint32_t index)
{
    (void)index; // lists are dealt once bodies exist
}

} // namespace qevo
