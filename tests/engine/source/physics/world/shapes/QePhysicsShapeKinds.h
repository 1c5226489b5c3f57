// Free capsule, cylinder, cone and hull geometries placed at a matrix, and hulls built from a
// box's corners or the tool's sample point sets, for the shape routine and convex pair tests.
#pragma once
#include "builder/HullBuilder.h"
#include "physics/world/shapes/QePhysicsConvexHull.h"
#include "physics/world/shapes/QePhysicsGeom.h"
#include "physics/world/shapes/QePhysicsGeomKinds.h"
#include "physics/world/world/QePhysicsWorld.h"
#include "support/QeTestSupport.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace qetest {

inline qevo::QePhysicsGeometry* placed(qevo::QePhysicsGeom* handle, const qevo::QeMatrix4& at)
{
    EXPECT_NE(handle, nullptr);
    handle->geometry->placeAt(at);
    return handle->geometry;
}

// The kind's description with the two sizes and the margin.
template <class Desc>
Desc sized(float radius, float length, float margin)
{
    Desc desc;
    desc.radius = radius;
    desc.geom.margin = margin;
    if constexpr (requires { desc.halfLength; })
        desc.halfLength = length;
    else if constexpr (requires { desc.halfHeight; })
        desc.halfHeight = length;
    else
        desc.height = length;
    return desc;
}

inline qevo::QePhysicsGeometry* freeCapsule(qevo::QePhysicsWorld& world, float radius, float halfLength,
                                            const qevo::QeMatrix4& at, float margin = 0.02f)
{
    return placed(world.createCapsule(sized<qevo::QePhysicsCapsuleDesc>(radius, halfLength, margin)), at);
}

inline qevo::QePhysicsGeometry* freeCylinder(qevo::QePhysicsWorld& world, float radius, float halfHeight,
                                             const qevo::QeMatrix4& at, float margin = 0.02f)
{
    return placed(world.createCylinder(sized<qevo::QePhysicsCylinderDesc>(radius, halfHeight, margin)), at);
}

inline qevo::QePhysicsGeometry* freeCone(qevo::QePhysicsWorld& world, float radius, float height,
                                         const qevo::QeMatrix4& at, float margin = 0.02f)
{
    return placed(world.createCone(sized<qevo::QePhysicsConeDesc>(radius, height, margin)), at);
}

// The stored block the hull builder tool makes from data/physics/hulls/<name>.
inline std::vector<uint8_t> toolHullBlock(const char* name)
{
    std::string text = readFile(sourcePath((std::string("data/physics/hulls/") + name).c_str()));
    std::vector<double> points;
    qetool::HullMesh mesh;
    std::string error;
    EXPECT_TRUE(qetool::parseHullPoints(text, &points, &error)) << error;
    EXPECT_TRUE(qetool::buildConvexHull(points, &mesh, &error)) << error;
    return qetool::writeHullBlock(mesh);
}

// A convex geometry over a stored block (converted, owned by the geometry).
inline qevo::QePhysicsGeometry* freeHull(qevo::QePhysicsWorld& world, const std::vector<uint8_t>& block,
                                         const qevo::QeMatrix4& at, float margin = 0.02f)
{
    qevo::QePhysicsConvexDesc desc;
    desc.hullData = block.data();
    desc.hullDataSize = uint32_t(block.size());
    desc.geom.margin = margin;
    return placed(world.createConvexShared(desc), at);
}

} // namespace qetest
