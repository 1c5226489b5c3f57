// Geometry block sizes: one size function per kind of each pool, the pool taking the largest.
#include "architecture/low_level/physics/QePhysicsGeom.h"

namespace qevo {

static uint32_t roundUp(uint32_t value, uint32_t alignment)
{
    return (value + alignment - 1) / alignment * alignment;
}

template <class Geometry, class Handle>
static uint32_t blockSize(uint32_t alignment)
{
    return roundUp(uint32_t(sizeof(Geometry)), alignment) + roundUp(uint32_t(sizeof(Handle)), alignment);
}

typedef uint32_t (*SizeFunction)(uint32_t alignment);

// The kinds add their own rows.
static const SizeFunction smallKinds[] = {blockSize<QePhysicsGeometry, QePhysicsGeom>};
static const SizeFunction largeKinds[] = {blockSize<QePhysicsGeometry, QePhysicsGeom>};

static uint32_t largest(const SizeFunction* table, uint32_t count)
{
    uint32_t size = 0;
    for (uint32_t i = 0; i < count; ++i)
        if (table[i](16) > size)
            size = table[i](16);
    return size;
}

uint32_t qePhysicsSmallGeomBlockSize()
{
    return largest(smallKinds, sizeof(smallKinds) / sizeof(smallKinds[0]));
}

uint32_t qePhysicsLargeGeomBlockSize()
{
    return largest(largeKinds, sizeof(largeKinds) / sizeof(largeKinds[0]));
}

} // namespace qevo
