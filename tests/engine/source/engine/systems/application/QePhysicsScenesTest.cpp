// The physics test scenes the build made from data/physics/scenes/ load through the engine's
// bundle loader: the track piece fills the ground grid, whose downward casts meet the heights of
// its source, the rigid-body assets resolve their templates from the bundle's property asset,
// and unloading the bundle clears the grid and destroys the terrain's fixed object. The scenes'
// ragdoll document stays a document asset and builds a figure that settles on the track piece.
#include "engine/systems/physics/QePhysicsSystemModule.h"

#include "QeApplicationTestSupport.h"
#include "architecture/low_level/assets/QeBundleLoader.h"
#include "architecture/low_level/assets/QeBundleRequest.h"
#include "architecture/low_level/assets/QeDSTAssetSystem.h"
#include "architecture/low_level/assets/QeXmlAsset.h"
#include "base/core/hashing/QeMd5.h"
#include "engine/systems/application/QeApplication2.h"
#include "engine/systems/application/QeApplicationModule.h"
#include "engine/systems/application/QeRenderTask.h"
#include "engine/systems/application/QeUpdateTask.h"
#include "engine/systems/services/QeApplicationStorage.h"
#include "engine/systems/physics/QePhysicsPropertyTemplates.h"
#include "engine/systems/physics/qe_physics_asset_factory/QePhysicsRagDollAsset.h"
#include "engine/systems/physics/qe_physics_asset_factory/QePhysicsRigidBodyAsset.h"
#include "engine/systems/physics/qe_physics_asset_factory/QePhysicsTerrainAsset.h"
#include "physics/world/ground/QeGroundRegistry.h"
#include "physics/world/solver/QePhysicsJoint.h"
#include "physics/world/world/QePhysicsBody.h"
#include "physics/world/world/QePhysicsPool.h"
#include "physics/world/world/QePhysicsWorld.h"
#include "support/QeTestPool.h"
#include "support/QeTestSupport.h"
#include "tasks/modules/QeModuleSystem.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

using namespace qevo;

namespace {

// The heights of data/physics/ground/sine_hills.txt: 65 x 65, z outer, 2 m apart from (-64, -64).
std::vector<float> hillHeights()
{
    // Only the lines after the "heightfield" line hold numbers. Blank lines and '#' comments are
    // skipped wherever they stand, so the values come out in file order.
    std::istringstream in(qetest::readFile(qetest::sourcePath("data/physics/ground/sine_hills.txt")));
    std::vector<float> heights;
    std::string line;
    bool inGrid = false;
    while (std::getline(in, line)) {
        if (line.rfind("heightfield", 0) == 0) {
            inGrid = true;
            continue;
        }
        if (!inGrid || line.empty() || line[0] == '#')
            continue;
        std::istringstream row(line);
        float h;
        // The size is tested before the read, so nothing past 65 * 65 = 4225 values is taken. A
        // short file gives a shorter vector, which the caller must check before indexing.
        while (heights.size() < 65 * 65 && row >> h)
            heights.push_back(h);
    }
    return heights;
}

// Casts a 200 m vertical ray through the ground registry and returns the height it hits. A miss
// returns NAN, which no EXPECT_NEAR accepts, so a hole in the ground cannot pass for a height.
float castDown(float x, float z)
{
    QeVector4 normal = {};
    float fraction = 1.0f;
    QePhysicsMaterial* material = nullptr;
    if (QeGroundRegistry::instance().rayCast(QeVector4{x, 100.0f, z, 1.0f}, QeVector4{x, -100.0f, z, 1.0f}, &normal,
                                             &fraction, &material) == nullptr)
        return NAN;
    // The fraction runs from 0 at y = 100 to 1 at y = -100: a hit at 0.49 gives 100 - 98 = 2 m.
    return 100.0f - 200.0f * fraction;
}

// Finds an asset by the hash of its full name. The type must be exactly T, which is what makes the
// static_cast valid; a missing asset and one of another type, even one derived from T, both give
// null.
template <class T>
const T* assetOf(QeDSTAssetSystem& assets, const char* name)
{
    QeDSTAsset* asset = assets.findAsset(qeMd5Hash64(name));
    return asset != nullptr && asset->getTypeInfo() == &T::typeInfo ? static_cast<const T*>(asset) : nullptr;
}

// The application over a scratch folder holding the scenes bundle the build made.
class PhysicsScenesTest : public ::testing::Test {
protected:
    // The bundle is copied into the scratch folder before the application starts. A failed ASSERT
    // here makes gtest skip the test body, so the tests use world and loader without checking them
    // again.
    void SetUp() override
    {
        const std::filesystem::path built = std::filesystem::path(qetest::binaryDir()) / "data/bundles/physics_scenes";
        ASSERT_TRUE(std::filesystem::exists(built / "_toc.bundle"));
        folder.writeProjectSystem(apptest::kFastFixedConfig);
        for (const auto& entry : std::filesystem::directory_iterator(built))
            qetest::writeFile(folder.path() + "/data/bundles/physics_scenes/" + entry.path().filename().string(),
                              qetest::readFile(entry.path().string()));
        folder.enter();
        ASSERT_EQ(app.initialise(&updateTask, &renderTask, 0, nullptr), QE_OK);
        QeModule* found = app.getModuleSystem()->findModule("PhysicsSystem");
        ASSERT_NE(found, nullptr);
        world = static_cast<QePhysicsSystemModule*>(found)->getWorld();
        ASSERT_NE(world, nullptr);
        loader = app.getApplicationModule()->getStorage()->getBundleLoader();
        ASSERT_NE(loader, nullptr);
    }

    // Members are destroyed in reverse order: the application goes first, then the two tasks whose
    // addresses it was given, and the folder last. Keep this order when adding members.
    apptest::FixtureFolder folder{"physics_scenes"};
    QeUpdateTask updateTask;
    QeRenderTask renderTask;
    QeApplication2 app;
    // Borrowed from the running application, so neither pointer is to be used after cleanUp.
    QePhysicsWorld* world = nullptr;
    QeBundleLoader* loader = nullptr;
};

} // namespace

TEST_F(PhysicsScenesTest, TheSceneBundleLoadsItsGroundAndBodiesAndUnloadsThem)
{
    const std::vector<float> heights = hillHeights();
    ASSERT_EQ(heights.size(), 65u * 65u);
    // The count is taken before the load, so the checks measure only what the bundle adds and
    // removes, whatever the world held at start-up.
    const uint32_t fixedBefore = world->getFixedObjectPool()->getCount();
    ASSERT_EQ(apptest::runRequest(app, loader->requestLoad("physics_scenes")), QE_OK);

    QeGroundRegistry& grid = QeGroundRegistry::instance();
    ASSERT_TRUE(grid.hasGround());
    EXPECT_EQ(world->getFixedObjectPool()->getCount(), fixedBefore + 1);
    // Samples lie on grid points, so the expected height is a source value with no interpolation.
    // For i = 4, j = 3 the cast is at x = -56, z = -58 and is compared with heights[3 * 65 + 4],
    // element 199. i steps along x and j along z; swapping them would read the transposed grid.
    for (uint32_t i : {4u, 16u, 21u, 40u, 58u}) {
        for (uint32_t j : {3u, 16u, 33u, 50u, 62u}) {
            const float x = -64.0f + 2.0f * float(i), z = -64.0f + 2.0f * float(j);
            EXPECT_NEAR(castDown(x, z), heights[j * 65 + i], 2e-3f) << x << ", " << z;
        }
    }

    QeDSTAssetSystem& assets = *app.getApplicationModule()->getStorage()->getAssetSystem();
    EXPECT_NE(assetOf<QePhysicsTerrainAsset>(assets, "iaid://ixo_package/physics/scenes/track_piece.trn"), nullptr);
    for (const char* name : {"iaid://ixo_package/physics/scenes/box_stack.pyrb", "iaid://ixo_package/physics/scenes/ramp.pyrb"})
        EXPECT_NE(assetOf<QePhysicsRigidBodyAsset>(assets, name), nullptr) << name;
    const QePhysicsRigidBodyAsset* car = assetOf<QePhysicsRigidBodyAsset>(assets, "iaid://ixo_package/physics/scenes/car.pyrb");
    ASSERT_NE(car, nullptr);
    ASSERT_EQ(car->getBodySetCount(), 1u);
    ASSERT_EQ(car->getBodySet(0)->bodyCount, 5u);
    EXPECT_NE(car->getBodySet(0)->bodies[0].bodyTemplate, nullptr); // the templates loaded first
    EXPECT_NE(car->getBodySet(0)->joints[0].constraintTemplate, nullptr);

    EXPECT_EQ(apptest::runRequest(app, loader->requestUnload("physics_scenes")), QE_OK);
    EXPECT_FALSE(grid.hasGround());
    // The origin is the middle of the grid (i = j = 32), so a hit here would mean ground was left
    // behind.
    EXPECT_TRUE(std::isnan(castDown(0.0f, 0.0f)));
    EXPECT_EQ(world->getFixedObjectPool()->getCount(), fixedBefore);
    EXPECT_EQ(app.cleanUp(), QE_OK);
}

// The scenes' ragdoll document, built 0.4 m over the track piece's road and switched active,
// drops onto the ground and settles: every body sleeps within a bounded number of frames, on the
// ground, with every joint's limit and linear rows satisfied to a small tolerance.
TEST_F(PhysicsScenesTest, TheRagDollFallsOntoTheTrackPieceAndSleepsWithinItsJointLimits)
{
    ASSERT_EQ(apptest::runRequest(app, loader->requestLoad("physics_scenes")), QE_OK);
    QeDSTAssetSystem& assets = *app.getApplicationModule()->getStorage()->getAssetSystem();
    QeXmlAsset* document =
        qeSafeCast<QeXmlAsset>(assets.findAsset(qeMd5Hash64("iaid://ixo_package/physics/scenes/ragdoll.xml")));
    ASSERT_NE(document, nullptr);
    // The cast alone would let a derived class through; this demands a plain document.
    EXPECT_EQ(document->getTypeInfo(), &QeXmlAsset::typeInfo);

    // Needs the loaded track piece. Both the drop height and the bounds on the resting figure are
    // measured from this value.
    const float ground = castDown(0.0f, 62.0f); // on the road
    ASSERT_FALSE(std::isnan(ground));
    // Declared outside the block so that it outlives the ragdoll allocated from it.
    qetest::QeTestPool pool;
    {
        // The block destroys the ragdoll while the world it refers to still exists, before the
        // unload and cleanUp below.
        QePhysicsRagDollAsset ragDoll(pool, *world, 0);
        const QeVector4 offset = {0.0f, ground + 0.4f, 62.0f, 0.0f};
        document->prepare();
        ASSERT_EQ(ragDoll.read(document->getReader(), &offset), QE_OK);
        ASSERT_EQ(ragDoll.getPartCount(), 7u);
        ASSERT_EQ(ragDoll.getJointCount(), 6u);
        ASSERT_EQ(ragDoll.setPartsActive(true), QE_OK);

        auto anyActive = [&ragDoll] {
            for (uint32_t i = 0; i < ragDoll.getPartCount(); ++i)
                if (ragDoll.partAt(i)->body->isActive())
                    return true;
            return false;
        };
        int frames = 0;
        // Activity is tested before each frame, so a figure that never woke leaves the count at 0
        // and fails the lower bound. At 60 steps a second the bounds are one second and one minute
        // of simulated time.
        for (; frames < 3600 && anyActive(); ++frames)
            app.runFrames(1);
        EXPECT_LT(frames, 3600) << "the ragdoll never slept";
        EXPECT_GT(frames, 60) << "the ragdoll slept before it fell";

        for (uint32_t i = 0; i < ragDoll.getPartCount(); ++i) {
            QeMatrix4 m;
            // Row 3 of the matrix is the translation, so its y and z are the body's position. With
            // the ground at 2 m, y must lie between 1.7 and 3.
            ragDoll.partAt(i)->body->getWorldMatrix(&m);
            EXPECT_GT(m.row[3].y, ground - 0.3f) << ragDoll.partAt(i)->name;
            EXPECT_LT(m.row[3].y, ground + 1.0f) << ragDoll.partAt(i)->name; // lying, not standing
            EXPECT_NEAR(m.row[3].z, 62.0f, 4.0f) << ragDoll.partAt(i)->name;
        }
        for (uint32_t i = 0; i < ragDoll.getJointCount(); ++i) {
            const QePhysicsJointConstraint* joint = ragDoll.jointAt(i)->joint->record();
            EXPECT_FALSE(joint->disabled) << ragDoll.jointAt(i)->name;
            // The error can have either sign, hence the absolute value. The angular and twist rows
            // get twice the tolerance of the linear ones.
            for (int axis = QE_JOINT_X; axis <= QE_JOINT_Z; ++axis)
                EXPECT_LT(std::fabs(joint->axes[axis].limitError), 0.03f) << ragDoll.jointAt(i)->name << " axis " << axis;
            for (int axis : {QE_JOINT_ANGULAR, QE_JOINT_TWIST})
                EXPECT_LT(std::fabs(joint->axes[axis].limitError), 0.06f) << ragDoll.jointAt(i)->name << " axis " << axis;
        }
    }
    EXPECT_EQ(apptest::runRequest(app, loader->requestUnload("physics_scenes")), QE_OK);
    EXPECT_EQ(app.cleanUp(), QE_OK);
}
