// The physics objects scene the build made from data/physics/scenes/ runs in a headless
// application over the track piece: the slope's "StaticBody" and the crates' "RigidBody"
// components come from the project's templates and instances, the crates fall onto the slope
// and come to rest there, and their world objects follow their bodies.
#include "engine/systems/physics/components/QeRigidBodyComponent.h"

#include "QeApplicationTestSupport.h"
#include "architecture/low_level/assets/QeBundleLoader.h"
#include "architecture/low_level/assets/QeBundleRequest.h"
#include "engine/systems/application/QeApplication2.h"
#include "engine/systems/application/QeApplicationModule.h"
#include "engine/systems/application/QeRenderTask.h"
#include "engine/systems/application/QeUpdateTask.h"
#include "engine/systems/services/QeApplicationStorage.h"
#include "engine/systems/world/objects/QeWorldObjectComponent.h"
#include "engine/systems/world/objects/QeWorldObjectList.h"
#include "engine/systems/world/objects/QeWorldObjectModule.h"
#include "engine/systems/physics/components/QeStaticBodyComponent.h"
#include "physics/world/world/QePhysicsBody.h"
#include "physics/world/world/QePhysicsFixedObject.h"
#include "support/QeTestSupport.h"
#include "tasks/modules/QeModuleSystem.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <filesystem>

using namespace qevo;

namespace {

float speedOf(const QePhysicsBody* body)
{
    QeVector4 v;
    body->getLinearVelocity(&v);
    return qeVec3Length(v);
}

} // namespace

TEST(PhysicsComponentsScene, CratesFallOntoTheSlopeAndRestWithTheirObjects)
{
    apptest::FixtureFolder folder("physics_objects");
    folder.writeProjectSystem(apptest::kFastFixedConfig);
    apptest::copyBuiltBundle(folder, "physics_scenes");
    apptest::copyBuiltBundle(folder, "physics_objects");
    folder.enter();

    QeUpdateTask updateTask;
    QeRenderTask renderTask;
    QeApplication2 app;
    ASSERT_EQ(app.initialise(&updateTask, &renderTask, 0, nullptr), QE_OK);
    ASSERT_NE(app.getModuleSystem()->findModule("AnimCollision"), nullptr);
    QeWorldObjectModule* objects = static_cast<QeWorldObjectModule*>(app.getModuleSystem()->findModule("WorldObjects"));
    ASSERT_NE(objects, nullptr);
    QeBundleLoader* loader = app.getApplicationModule()->getStorage()->getBundleLoader();
    ASSERT_EQ(apptest::runRequest(app, loader->requestLoad("physics_scenes")), QE_OK);
    ASSERT_EQ(apptest::runRequest(app, loader->requestLoad("physics_objects")), QE_OK);

    const char* const crates[3] = {"crate_a", "crate_b", "crate_c"};
    QeRigidBodyComponent* bodies[3] = {};
    // Spawning runs through the world's messages: wait for the objects (bounded, not timed).
    for (int frame = 0; frame < 600 && apptest::componentOf<QeRigidBodyComponent>(*objects, crates[2]) == nullptr; ++frame)
        app.runFrames(1);
    QeStaticBodyComponent* slope = apptest::componentOf<QeStaticBodyComponent>(*objects, "slope");
    ASSERT_NE(slope, nullptr);
    ASSERT_NE(slope->getFixedObject(), nullptr);
    QeMatrix4 slopeMatrix;
    slope->getFixedObject()->getWorldMatrix(&slopeMatrix);
    EXPECT_NEAR(slopeMatrix.row[3].y, 6.0f, 1e-5f); // L x the instance's matrix
    EXPECT_NEAR(slopeMatrix.row[1].z, 0.173648f, 1e-5f);
    for (int i = 0; i < 3; ++i) {
        bodies[i] = apptest::componentOf<QeRigidBodyComponent>(*objects, crates[i]);
        ASSERT_NE(bodies[i], nullptr) << crates[i];
        ASSERT_NE(bodies[i]->getBody(), nullptr);
    }

    // Run until every crate has stopped (ten simulated seconds at most).
    int frame = 0;
    for (; frame < 600; ++frame) {
        app.runFrames(1);
        bool resting = frame > 30;
        for (QeRigidBodyComponent* c : bodies)
            resting = resting && speedOf(c->getBody()) < 0.05f;
        if (resting)
            break;
    }
    EXPECT_LT(frame, 600);
    for (int i = 0; i < 3; ++i) {
        QeMatrix4 m;
        bodies[i]->getBody()->getWorldMatrix(&m);
        QeWorldObjectComponent& object = *static_cast<QeWorldObjectComponent*>(bodies[i]->parent);
        for (int k = 0; k < 16; ++k)
            EXPECT_NEAR(object.worldMatrix[k], (&m.row[0].x)[k], 1e-3f) << crates[i] << " " << k;
        // On the deck (about 6.4 m up where the crates land), not on the hills below.
        EXPECT_GT(m.row[3].y, 6.2f) << crates[i];
        EXPECT_LT(m.row[3].y, 8.0f) << crates[i];
        EXPECT_LT(std::fabs(m.row[3].x), 2.5f) << crates[i];
    }
    EXPECT_EQ(apptest::runRequest(app, loader->requestUnload("physics_objects")), QE_OK);
    EXPECT_EQ(apptest::runRequest(app, loader->requestUnload("physics_scenes")), QE_OK);
    EXPECT_EQ(app.cleanUp(), QE_OK);
}
