// A world description for tests: the defaults with both allocators on the test's pool.
#pragma once
#include "physics/world/world/QePhysicsWorldDesc.h"

namespace qetest {

inline qevo::QePhysicsWorldDesc physicsDesc(qevo::QeIAllocPool& pool)
{
    qevo::QePhysicsWorldDesc desc;
    desc.arrayAllocator = &pool;
    desc.objectAllocator = &pool;
    return desc;
}

} // namespace qetest
