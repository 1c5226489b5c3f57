// A world for rigid-body tests: the default description on a counting pool, checked empty when
// the test ends, with helpers that make geometries and bodies.
#pragma once
#include "engine/source/physics/world/world/QePhysicsTestWorld.h"
#include "physics/world/shapes/QePhysicsGeom.h"
#include "physics/world/world/QePhysicsBody.h"
#include "physics/world/world/QePhysicsBodyDesc.h"
#include "physics/world/world/QePhysicsRigidBody.h"
#include "physics/world/world/QePhysicsWorld.h"
#include "physics/world/world/QePhysicsWorldDesc.h"
#include "support/QeTestPool.h"

#include <gtest/gtest.h>

#include <memory>

namespace qetest {

struct BodyWorld {
    explicit BodyWorld(int32_t maxBodies = 1000)
    {
        qevo::QePhysicsWorldDesc desc = physicsDesc(pool);
        desc.maxRigidBodies = maxBodies;
        world = std::make_unique<qevo::QePhysicsWorld>(desc);
    }
    ~BodyWorld()
    {
        world.reset();
        EXPECT_EQ(pool.getLiveCount(), 0);
    }
    qevo::QePhysicsWorld* operator->() { return world.get(); }

    // A 1 kg box (mass, not density) without margin, optionally at a local matrix.
    qevo::QePhysicsGeom* box(float hx, float hy, float hz, const qevo::QeMatrix4* local = nullptr)
    {
        qevo::QePhysicsBoxDesc desc;
        desc.halfExtents = qevo::QeVector4{hx, hy, hz, 0.0f};
        desc.geom.margin = 0.0f;
        desc.geom.massIsDensity = 0;
        desc.geom.massOrDensity = 1.0f;
        if (local != nullptr) {
            desc.geom.localMatrix = *local;
            desc.geom.hasLocalMatrix = 1;
        }
        return world->createBox(desc);
    }
    // A body of the given description with no gravity pull worth noting in tests.
    qevo::QePhysicsBody* body(qevo::QePhysicsBodyDesc desc = qevo::QePhysicsBodyDesc())
    {
        return world->createRigidBody(desc);
    }

    QeTestPool pool;
    std::unique_ptr<qevo::QePhysicsWorld> world;
};

inline qevo::QeMatrix4 translation(float x, float y, float z)
{
    qevo::QeMatrix4 m;
    qevo::qeMatrixIdentity(&m);
    m.row[3] = qevo::QeVector4{x, y, z, 1.0f};
    return m;
}

// A quarter turn about Z: X becomes Y, Y becomes -X.
inline qevo::QeMatrix4 quarterTurnZ(float x = 0, float y = 0, float z = 0)
{
    qevo::QeMatrix4 m = translation(x, y, z);
    m.row[0] = qevo::QeVector4{0.0f, 1.0f, 0.0f, 0.0f};
    m.row[1] = qevo::QeVector4{-1.0f, 0.0f, 0.0f, 0.0f};
    return m;
}

} // namespace qetest
