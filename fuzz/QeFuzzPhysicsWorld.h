// One small physics world for a whole fuzz run, on its own heap: building one per input would
// dwarf the parsing. Targets check its pools' counts around each input instead.
#pragma once
#include "QeFuzzHeap.h"
#include "physics/world/world/QePhysicsWorld.h"
#include "physics/world/world/QePhysicsWorldDesc.h"

namespace qefuzz {

inline qevo::QePhysicsWorld& smallPhysicsWorld()
{
    static FuzzHeap<(48u << 20), 128> heap;
    static qevo::QePhysicsWorld* made = [] {
        qevo::QePhysicsWorldDesc desc;
        desc.arrayAllocator = &heap;
        desc.objectAllocator = &heap;
        desc.maxFixedObjects = 16;
        desc.maxRigidBodies = 16;
        desc.maxLargeGeoms = 48; // fewer than a deep terrain's tiles: partial builds run too
        desc.maxSmallGeoms = 64;
        desc.maxConstraints = 16;
        return new qevo::QePhysicsWorld(desc);
    }();
    return *made;
}

} // namespace qefuzz
