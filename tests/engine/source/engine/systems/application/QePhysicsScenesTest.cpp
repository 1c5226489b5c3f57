// The physics test scenes the build made from data/physics/scenes/ load through the engine's
// bundle loader: the track piece fills the ground grid, whose downward casts meet the heights of
// its source, the rigid-body assets resolve their templates from the bundle's property asset,
// and unloading the bundle clears the grid and destroys the terrain's fixed object.
#include "engine/systems/physics/QePhysicsSystemModule.h"

#include "QeApplicationTestSupport.h"
#include "architecture/low_level/assets/QeBundleLoader.h"
#include "architecture/low_level/assets/QeBundleRequest.h"
#include "architecture/low_level/assets/QeDSTAssetSystem.h"
#include "architecture/low_level/physics/QeGroundRegistry.h"
#include "architecture/low_level/physics/QePhysicsPool.h"
#include "architecture/low_level/physics/QePhysicsWorld.h"
#include "base/core/hashing/QeMd5.h"
#include "engine/systems/application/QeApplication2.h"
#include "engine/systems/application/QeApplicationModule.h"
#include "engine/systems/application/QeRenderTask.h"
#include "engine/systems/application/QeUpdateTask.h"
#include "engine/systems/modules/QeModuleSystem.h"
#include "engine/systems/physics/QePhysicsPropertyTemplates.h"
#include "engine/systems/physics/qe_physics_asset_factory/QePhysicsRigidBodyAsset.h"
#include "engine/systems/physics/qe_physics_asset_factory/QePhysicsTerrainAsset.h"
#include "engine/systems/services/QeApplicationStorage.h"
#include "support/QeTestSupport.h"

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
        while (heights.size() < 65 * 65 && row >> h)
            heights.push_back(h);
    }
    return heights;
}

float castDown(float x, float z)
{
    QeVector4 normal = {};
    float fraction = 1.0f;
    QePhysicsMaterial* material = nullptr;
    if (QeGroundRegistry::instance().rayCast(QeVector4{x, 100.0f, z, 1.0f}, QeVector4{x, -100.0f, z, 1.0f}, &normal,
                                             &fraction, &material) == nullptr)
        return NAN;
    return 100.0f - 200.0f * fraction;
}

template <class T>
const T* assetOf(QeDSTAssetSystem& assets, const char* name)
{
    QeDSTAsset* asset = assets.findAsset(qeMd5Hash64(name));
    return asset != nullptr && asset->getTypeInfo() == &T::typeInfo ? static_cast<const T*>(asset) : nullptr;
}

// Runs frames until the request is done (bounded, not timed); its status. The request goes
// before the application's memory does.
QEerrno runRequest(QeApplication2& app, QeBundleRequestRef request)
{
    for (int frame = 0; frame < 6000 && request->status() == QE_EINPROGRESS; ++frame)
        app.runFrames(1);
    return request->status();
}

} // namespace

TEST(PhysicsScenes, TheSceneBundleLoadsItsGroundAndBodiesAndUnloadsThem)
{
    apptest::FixtureFolder folder("physics_scenes");
    folder.writeProjectSystem(apptest::kFastFixedConfig);
    const std::filesystem::path built = std::filesystem::path(QE_BINARY_DIR) / "data/bundles/physics_scenes";
    ASSERT_TRUE(std::filesystem::exists(built / "_toc.bundle"));
    for (const auto& entry : std::filesystem::directory_iterator(built))
        qetest::writeFile(folder.path() + "/data/bundles/physics_scenes/" + entry.path().filename().string(),
                          qetest::readFile(entry.path().string()));
    const std::vector<float> heights = hillHeights();
    ASSERT_EQ(heights.size(), 65u * 65u);
    folder.enter();

    QeUpdateTask updateTask;
    QeRenderTask renderTask;
    QeApplication2 app;
    ASSERT_EQ(app.initialise(&updateTask, &renderTask, 0, nullptr), QE_OK);
    QeModule* found = app.getModuleSystem()->findModule("PhysicsSystem");
    ASSERT_NE(found, nullptr);
    QePhysicsWorld* world = static_cast<QePhysicsSystemModule*>(found)->getWorld();
    ASSERT_NE(world, nullptr);
    const uint32_t fixedBefore = world->getFixedObjectPool()->getCount();
    QeBundleLoader* loader = app.getApplicationModule()->getStorage()->getBundleLoader();
    ASSERT_NE(loader, nullptr);
    ASSERT_EQ(runRequest(app, loader->requestLoad("physics_scenes")), QE_OK);

    QeGroundRegistry& grid = QeGroundRegistry::instance();
    ASSERT_TRUE(grid.hasGround());
    EXPECT_EQ(world->getFixedObjectPool()->getCount(), fixedBefore + 1);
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

    EXPECT_EQ(runRequest(app, loader->requestUnload("physics_scenes")), QE_OK);
    EXPECT_FALSE(grid.hasGround());
    EXPECT_TRUE(std::isnan(castDown(0.0f, 0.0f)));
    EXPECT_EQ(world->getFixedObjectPool()->getCount(), fixedBefore);
    EXPECT_EQ(app.cleanUp(), QE_OK);
}
