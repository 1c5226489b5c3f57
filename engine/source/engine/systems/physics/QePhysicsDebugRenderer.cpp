// The physics debug renderer's settings and switch.
#include "engine/systems/physics/QePhysicsDebugRenderer.h"

namespace qevo {

void QePhysicsDebugRenderer::initialise(QePhysicsWorld* newWorld, float distance, float quadTreeDistance,
                                        uint32_t mask)
{
    world = newWorld;
    drawDistance = distance;
    quadTreeDrawDistance = quadTreeDistance;
    groupMask = mask;
}

void QePhysicsDebugRenderer::draw()
{
    if (enabled && world != nullptr)
        ++drawCount;
}

} // namespace qevo
