// The sweep pass's stops: a box fast enough to be swept into a fixed wall is put back at the wall
// and loses the velocity that approached it, without a solved contact. A geometry that asks for
// sweep stops hears that touch through its contact callback, once, with the impulse that stopped
// it; one that does not ask hears no stop, and neither does the other side of the touch.
#include "physics/world/world/QePhysicsWorld.h"

#include "engine/source/physics/world/solver/QePhysicsStepScene.h"
#include "physics/world/world/QePhysicsFixedObject.h"

#include <gtest/gtest.h>

#include <cmath>
#include <tuple>
#include <vector>

using namespace qevo;
using qetest::StepScene;

namespace {

struct StopReport {
    QePhysicsGeom* geomA;
    QePhysicsGeom* geomB;
    QeVector4 point, normal;
    float impulse;
    int isUser;
    void* word;
};

void keepStopReport(const QePhysicsContactReport* report, float, int isUser, void* word)
{
    auto* seen = static_cast<std::vector<StopReport>*>(word);
    seen->push_back({report->geomA, report->geomB, report->point, report->normal, report->impulse, isUser, word});
}

// A fixed box of half size 0.5 at (2, 0, 0): its face towards the mover is the plane x = 1.5.
QePhysicsGeom* sweepStopWall(StepScene& scene)
{
    QePhysicsBoxDesc shape;
    shape.halfExtents = QeVector4{0.5f, 0.5f, 0.5f, 0.0f};
    shape.geom.margin = 0.0f;
    QePhysicsFixedObjectDesc desc;
    desc.geometries[0] = scene.world->createBox(shape);
    desc.geometryCount = 1;
    desc.worldMatrix = qetest::translation(2.0f, 0.0f, 0.0f);
    EXPECT_NE(scene.world->createFixedObject(desc), nullptr);
    return desc.geometries[0];
}

} // namespace

TEST(QePhysicsSweepStop, TheSweepsStopReachesTheGeometriesThatAskForItWithTheImpulseThatStoppedIt)
{
    struct Case {
        const char* what;
        uint32_t threads;
        bool moverAsks, wallAsks;
        bool moverHears, wallHears;
    };
    const Case cases[] = {
        {"the mover asks", 0, true, false, true, false},
        {"the mover asks, two workers", 2, true, false, true, false},
        {"nobody asks", 0, false, false, false, false},
        {"the wall asks", 2, false, true, false, true},
        {"both ask", 0, true, true, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        StepScene scene(c.threads);
        QePhysicsGeom* wall = sweepStopWall(scene);
        // 1 kg at 90 m/s: 1.5 m in the step, three times its sweep reach; it meets the wall's face
        // when it has gone 1 m.
        QePhysicsBody* mover = scene.sweepingBox(0.0f, 0.0f);
        QePhysicsGeom* box = mover->firstGeometry();
        std::vector<StopReport> moverSeen, wallSeen;
        box->setContactCallback(&keepStopReport, &moverSeen);
        wall->setContactCallback(&keepStopReport, &wallSeen);
        box->setSweepStopReports(c.moverAsks);
        wall->setSweepStopReports(c.wallAsks);
        scene.step();

        EXPECT_LT(StepScene::velocity(mover).x, 1.0f) << "the sweep stopped the box";
        EXPECT_LT(StepScene::position(mover).x, 1.0f + 0.01f) << "at the wall";
        for (auto [seen, hears, own] : {std::tuple{&moverSeen, c.moverHears, box}, std::tuple{&wallSeen, c.wallHears, wall}}) {
            size_t stops = 0;
            for (const StopReport& r : *seen) {
                // A solved contact of the box put back at the wall carries next to nothing.
                if (r.impulse < 1.0f)
                    continue;
                ++stops;
                EXPECT_NEAR(r.impulse, 90.0f, 0.5f) << "its mass times the speed it lost";
                EXPECT_EQ(r.isUser, 0);
                EXPECT_TRUE(r.geomA == own || r.geomB == own);
                EXPECT_TRUE((r.geomA == box && r.geomB == wall) || (r.geomA == wall && r.geomB == box));
                // From B towards A: towards the box when the box is A.
                EXPECT_NEAR(r.normal.x, r.geomA == box ? -1.0f : 1.0f, 1e-4f);
                EXPECT_NEAR(r.point.x, 1.5f, 0.03f) << "on the wall's face, within the sweep's slack";
                EXPECT_NEAR(r.point.y, 0.0f, 0.51f);
            }
            EXPECT_EQ(stops, hears ? 1u : 0u) << (own == box ? "the mover" : "the wall");
        }
        // Reported once: the next step has no stop of its own.
        moverSeen.clear();
        wallSeen.clear();
        scene.step();
        for (const std::vector<StopReport>* seen : {&moverSeen, &wallSeen})
            for (const StopReport& r : *seen)
                EXPECT_LT(r.impulse, 1.0f);
    }
}
