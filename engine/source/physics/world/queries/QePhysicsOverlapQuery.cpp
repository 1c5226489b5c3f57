// The world's overlap query calls: a query context by index, checked against the step's phase.
#include "physics/world/world/QePhysicsWorld.h"

#include "base/core/QeAssert.h"
#include "physics/world/collision/QePhysicsCollisionWorld.h"
#include "physics/world/queries/QePhysicsQueryContext.h"
#include "physics/world/shapes/QePhysicsGeom.h"
#include "physics/world/shapes/QePhysicsGeometry.h"
#include "physics/world/world/QePhysicsDynamicsWorld.h"

namespace qevo {

static QePhysicsQueryContext* contextOf(const QePhysicsDynamicsWorld* core, uint32_t index)
{
    return core != nullptr && core->collision != nullptr ? core->collision->getQueryContext(index) : nullptr;
}

void QePhysicsWorld::queryOverlaps(QePhysicsGeom* geometry, uint32_t index, uint32_t flags)
{
    QePhysicsQueryContext* context = contextOf(core, index);
    if (context == nullptr || geometry == nullptr)
        return;
    // Integrator and solve jobs move bodies and rewrite their activity while these phases run.
    QE_ASSERT_MSG(core->getPhase() != QE_PHYSICS_FINISH_INTEGRATE && core->getPhase() != QE_PHYSICS_FINISH_SOLVE,
                  "overlap query during phase %d", int(core->getPhase()));
    context->collectOverlaps(*core->collision, geometry->geometry, flags);
}

uint32_t QePhysicsWorld::getOverlapCount(uint32_t index) const
{
    const QePhysicsQueryContext* context = contextOf(core, index);
    return context != nullptr ? context->getCount() : 0;
}

QePhysicsGeom* QePhysicsWorld::getOverlap(uint32_t index, uint32_t i) const
{
    const QePhysicsQueryContext* context = contextOf(core, index);
    QePhysicsGeometry* g = context != nullptr ? context->getResult(i) : nullptr;
    return g != nullptr ? g->handle : nullptr;
}

} // namespace qevo
