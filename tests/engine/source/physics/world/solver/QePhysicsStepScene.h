// A world stepped the way the module steps it, for island and solver tests: the module's
// solver values, fixed 1/60 s steps over all seven stages, optional worker threads, boxes of
// 1 kg and a floor geometry that belongs to nothing (so only added contacts touch it).
#pragma once
#include "engine/source/physics/world/collision/QePhysicsBodyWorld.h"
#include "engine/source/physics/world/world/QePhysicsTestWorkers.h"
#include "engine/source/physics/world/world/QePhysicsTestWorld.h"
#include "physics/world/shapes/QePhysicsGeom.h"
#include "physics/world/shapes/QePhysicsGeometry.h"
#include "physics/world/world/QePhysicsBody.h"
#include "physics/world/world/QePhysicsBodyDesc.h"
#include "physics/world/world/QePhysicsDynamicsWorld.h"
#include "physics/world/world/QePhysicsMaterial.h"
#include "physics/world/world/QePhysicsRigidBody.h"
#include "physics/world/world/QePhysicsWorld.h"
#include "support/QeTestHeap.h"

#include <gtest/gtest.h>

#include <memory>

namespace qetest {

inline qevo::QePhysicsWorldDesc moduleSolverDesc(QeTestPool& pool)
{
    qevo::QePhysicsWorldDesc desc = physicsDesc(pool);
    desc.solver.maxBodiesInIsland = 256;
    desc.solver.maxConstraintsInIsland = 1000;
    desc.solver.maxSolverRows = 6000;
    desc.solver.solverIterations = 15;
    desc.solver.positionContactSlop = 0.05f;
    desc.maxIslands = 1000;
    return desc;
}

struct StepScene {
    // `threads` worker threads run the integrator, collision and solve jobs; none: all inline.
    explicit StepScene(uint32_t threads = 0, void (*adjust)(qevo::QePhysicsWorldDesc&) = nullptr)
        : heap("step scene workers", 8u << 20)
    {
        if (threads > 0)
            workers = std::make_unique<RunningWorkers>(heap, threads);
        qevo::QePhysicsWorldDesc desc = moduleSolverDesc(pool);
        if (workers != nullptr) {
            desc.integratorWorkerSet = &workers->set;
            desc.solverWorkerSet = &workers->set;
            desc.collision.collisionWorkerSet = &workers->set;
        }
        if (adjust != nullptr)
            adjust(desc);
        world = std::make_unique<qevo::QePhysicsWorld>(desc);
        EXPECT_EQ(world->getStatus(), qevo::QE_OK);
        qevo::QePhysicsBoxDesc floorDesc;
        floorDesc.halfExtents = qevo::QeVector4{100.0f, 1.0f, 100.0f, 0.0f};
        floor = world->createBox(floorDesc);
        material.setDefaults();
        material.cfm = 0.0f; // the rows keep the global cfm, so targets are met closely
    }
    ~StepScene()
    {
        world.reset();
        workers.reset();
        EXPECT_EQ(pool.getLiveCount(), 0);
    }
    qevo::QePhysicsDynamicsWorld* core() const { return world->getCore(); }

    // A 1 kg box with half extents 0.5 at (x, y, z).
    qevo::QePhysicsBody* box(float x, float y, float z, qevo::QePhysicsBodyDesc desc = qevo::QePhysicsBodyDesc())
    {
        qevo::QePhysicsBoxDesc shape;
        shape.halfExtents = qevo::QeVector4{0.5f, 0.5f, 0.5f, 0.0f};
        shape.geom.margin = 0.0f;
        shape.geom.massIsDensity = 0;
        shape.geom.massOrDensity = 1.0f;
        desc.geometries[0] = world->createBox(shape);
        desc.geometryCount = 1;
        desc.worldMatrix = translation(x, y, z);
        qevo::QePhysicsBody* body = world->createRigidBody(desc);
        EXPECT_NE(body, nullptr);
        return body;
    }
    // The scene's material on every geometry of the body.
    // A box without gravity at 90 m/s along +x: fast enough for the step's sweep pass.
    qevo::QePhysicsBody* sweepingBox(float x, float z)
    {
        qevo::QePhysicsBodyDesc desc;
        desc.gravityFactor = 0.0f;
        qevo::QePhysicsBody* body = box(x, 0.0f, z, desc);
        body->setLinearVelocity(qevo::QeVector4{90.0f, 0.0f, 0.0f, 0.0f});
        return body;
    }

    void useMaterial(qevo::QePhysicsBody* body)
    {
        for (qevo::QePhysicsGeom* g = body->firstGeometry(); g != nullptr; g = g->nextGeometry())
            g->geometry->material = &material;
        floor->geometry->material = &material;
    }
    // A contact of the body's box with the floor (or another body's box) for the next step.
    void contact(qevo::QePhysicsBody* a, qevo::QePhysicsBody* b, const qevo::QeVector4& point,
                 const qevo::QeVector4& normal, float depth, int hard = 1)
    {
        world->addContact(a->firstGeometry(), b != nullptr ? b->firstGeometry() : floor, point, normal, depth, 0, hard);
    }
    // The box resting on the floor plane y = 0 when it reaches down to it.
    void floorContact(qevo::QePhysicsBody* a)
    {
        qevo::QeVector4 c;
        a->getCentreOfMass(&c);
        float depth = 0.5f - c.y;
        if (depth >= 0.0f)
            contact(a, nullptr, qevo::QeVector4{c.x, 0.0f, c.z, 1.0f}, qevo::QeVector4{0, 1, 0, 0}, depth);
    }
    void step()
    {
        world->stepFrame(1.0f / 60.0f);
    }
    static qevo::QeVector4 velocity(const qevo::QePhysicsBody* body)
    {
        qevo::QeVector4 v;
        body->getLinearVelocity(&v);
        return v;
    }
    static qevo::QeVector4 position(const qevo::QePhysicsBody* body)
    {
        qevo::QeVector4 p;
        body->getCentreOfMass(&p);
        return p;
    }

    QeTestHeap heap;
    QeTestPool pool;
    std::unique_ptr<RunningWorkers> workers;
    std::unique_ptr<qevo::QePhysicsWorld> world;
    qevo::QePhysicsGeom* floor;
    qevo::QePhysicsMaterial material;
};

} // namespace qetest
