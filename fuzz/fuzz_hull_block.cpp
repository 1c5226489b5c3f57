// Stored convex hull blocks on arbitrary bytes: a block that passes the check is converted,
// bound to a convex geometry and queried (support along directions drawn from the input, the
// contact face, a segment cast, bounds); nothing crashes, hangs or reads past the block, the
// block is never written, and the native hull goes back to the pool.
#include "QeFuzzHeap.h"
#include "physics/world/shapes/QePhysicsContactFace.h"
#include "physics/world/shapes/QePhysicsConvexHull.h"
#include "physics/world/shapes/QePhysicsConvexShape.h"
#include "physics/world/shapes/QePhysicsGeom.h"
#include "physics/world/shapes/QePhysicsGeomKinds.h"
#include "physics/world/shapes/QePhysicsGeometry.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

using namespace qevo;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > (1u << 20))
        return 0;
    // The block in a buffer of its own size, so a read past it shows up.
    std::vector<uint8_t> block(data, data + size);
    std::vector<uint8_t> before = block;
    qefuzz::FuzzHeap<(4u << 20), 64> pool;
    QePhysicsHull* hull = nullptr;
    if (qePhysicsHullFromBlock(pool, block.data(), uint32_t(block.size()), &hull) == QE_OK) {
        {
            QePhysicsGeomDesc desc;
            QePhysicsGeomConvex convex(desc, nullptr, hull, false, block.data(), uint32_t(block.size()));
            QePhysicsSupportCache cache = {};
            cache.init(convex);
            uint32_t state = uint32_t(size) * 2654435761u;
            for (int i = 0; i < 8; ++i) {
                float d[3];
                for (float& f : d) {
                    state = state * 1664525u + 1013904223u;
                    f = float(int32_t(state >> 8) - (1 << 23)) / float(1 << 23);
                }
                QeVector4 dir{d[0], d[1], d[2], 0.0f}, out;
                qePhysicsConvexSupportLocal(&out, dir, (i & 1) != 0 ? &cache : nullptr, convex);
                QePhysicsContactFace face;
                qePhysicsContactFaceConvex(convex, dir, &face, &cache);
                QeVector4 normal;
                float fraction, depth;
                qePhysicsRayCastConvex(convex, QeVector4{0, 0, 0, 1}, QeVector4{d[0] * 9, d[1] * 9, d[2] * 9, 1},
                                       &normal, &fraction, &depth, nullptr);
            }
            QePhysicsBounds bounds;
            qePhysicsConvexBounds(convex, &convex.worldMatrixRead(), &bounds);
        }
        pool.deallocate(hull);
    }
    if (block != before || pool.getUsedBytes() != 0)
        __builtin_trap();
    return 0;
}
