// Placing a new geometry in its pool block: the geometry at the block's start, its handle
// behind it. Included by the create operations only.
#pragma once
#include <cstdint>
#include <new>

#include "physics/world/shapes/QePhysicsGeom.h"

namespace qevo {

template <class Kind, uint32_t KindId, class... Args>
QePhysicsGeom* qePhysicsPlaceGeometry(void* block, const QePhysicsGeomDesc& desc, QePhysicsDynamicsWorld* core,
                                      Args... args)
{
    Kind* geometry = new (block) Kind(desc, core, args...);
    void* handleAt = static_cast<uint8_t*>(block) + qePhysicsHandleOffset(uint32_t(sizeof(Kind)));
    QePhysicsGeom* handle = new (handleAt) QePhysicsKindGeom<KindId>(desc.userData, geometry);
    geometry->handle = handle;
    return handle;
}

} // namespace qevo
