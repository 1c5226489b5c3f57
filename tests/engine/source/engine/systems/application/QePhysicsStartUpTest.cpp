// The physics module started with the engine from the project's own system files: the world is
// built on the "physics" worker set, the seven stages step it every frame and the module shuts
// down with the engine; a surface-material asset in a bundle made by the bundle builder fills
// the world's material table, and a second one changes nothing.
#include "engine/systems/physics/QePhysicsSystemModule.h"

#include "QeApplicationTestSupport.h"
#include "architecture/low_level/assets/QeBundleLoader.h"
#include "architecture/low_level/assets/QeBundleRequest.h"
#include "engine/systems/application/QeApplication2.h"
#include "engine/systems/application/QeApplicationModule.h"
#include "engine/systems/application/QeRenderTask.h"
#include "engine/systems/application/QeUpdateTask.h"
#include "engine/systems/services/QeApplicationStorage.h"
#include "physics/world/world/QePhysicsDynamicsWorld.h"
#include "physics/world/world/QePhysicsJob.h"
#include "physics/world/world/QePhysicsMaterial.h"
#include "physics/world/world/QePhysicsWorld.h"
#include "support/QeTestSupport.h"
#include "tasks/modules/QeModuleSystem.h"

#include <gtest/gtest.h>

#include <atomic>
#include <fstream>
#include <string>

using namespace qevo;

namespace {

struct StepCounts {
    std::atomic<uint32_t> pre{0};
    std::atomic<uint32_t> post{0};
    std::atomic<uint32_t> postPhase{0}; // the core world's phase at the last post-step call
    const QePhysicsDynamicsWorld* core = nullptr;
};

void countPre(void* data, float)
{
    ++static_cast<StepCounts*>(data)->pre;
}

void countPost(void* data, float)
{
    StepCounts* counts = static_cast<StepCounts*>(data);
    counts->postPhase = uint32_t(counts->core->getPhase());
    ++counts->post;
}

// A bundle of one 'SURF' asset made by the bundle builder into the fixture's data/bundles/.
void buildMaterialBundle(apptest::FixtureFolder& folder, const char* name, const std::string& document)
{
    const std::string sources = folder.path() + "/sources_" + name;
    qetest::writeFile(sources + "/materials.xml", document);
    qetest::writeFile(sources + "/bundle.xml", std::string("<bundle name=\"") + name +
                                                   "\"><asset name=\"iaid://ixo_package/physics/" + name +
                                                   ".xml\" type=\"SURF\" section=\"syst\" data=\"materials.xml\"/>"
                                                   "</bundle>");
    std::string output;
    ASSERT_EQ(qetest::runCommand(qetest::binaryDir() + "/tools/bundle_builder " + sources + "/bundle.xml " +
                                     sources + " " + folder.path() + "/data/bundles",
                                 &output),
              0)
        << output;
}

} // namespace

TEST(PhysicsStartUp, TheProjectModulesStepTheWorldEveryFrame)
{
    apptest::FixtureFolder folder("physics_startup");
    folder.writeProjectSystem(apptest::kFastFixedConfig);
    buildMaterialBundle(folder, "materials_a", qetest::readFile(qetest::sourcePath("data/physics/materials.xml")));
    buildMaterialBundle(folder, "materials_b", "<MATERIALS><MATERIAL name=\"ICE!\" friction=\"0.01\"/></MATERIALS>");
    folder.enter();
    QeUpdateTask updateTask;
    QeRenderTask renderTask;
    QeApplication2 app;
    ASSERT_EQ(app.initialise(&updateTask, &renderTask, 0, nullptr), QE_OK);
    QeModule* found = app.getModuleSystem()->findModule("PhysicsSystem");
    ASSERT_NE(found, nullptr);
    ASSERT_EQ(found->getTypeInfo(), &QePhysicsSystemModule::typeInfo);
    QePhysicsSystemModule* physics = static_cast<QePhysicsSystemModule*>(found);
    ASSERT_NE(physics->getWorld(), nullptr);
    const QePhysicsDynamicsWorld* core = physics->getWorld()->getCore();
    // The jobs go to the two workers of the "physics" set, one job each.
    EXPECT_TRUE(core->integratorJobs->usesJobs());
    EXPECT_EQ(core->integratorJobs->getCachedCount(), 2u);

    // Registered between frames, as the vehicle module does at its initialise.
    StepCounts counts;
    counts.core = core;
    ASSERT_EQ(physics->addPreStepCallback(&countPre, &counts), QE_OK);
    ASSERT_EQ(physics->addPostStepCallback(&countPost, &counts), QE_OK);
    const uint32_t before = core->subStepCount;
    EXPECT_EQ(app.runFrames(10), 10u);
    EXPECT_EQ(counts.pre.load(), 10u);
    EXPECT_EQ(counts.post.load(), 10u);
    EXPECT_EQ(counts.postPhase.load(), uint32_t(QE_PHYSICS_IDLE)); // stage 7 finished the step
    EXPECT_EQ(core->subStepCount - before, 10u);                  // 1/60 s is one sub-step

    // Surface materials from bundles: the first fills the table, the second changes nothing.
    QeBundleLoader* loader = app.getApplicationModule()->getStorage()->getBundleLoader();
    ASSERT_NE(loader, nullptr);
    for (const char* bundle : {"materials_a", "materials_b"}) {
        QeBundleRequestRef request = loader->requestLoad(bundle);
        for (int frame = 0; frame < 6000 && request->status() == QE_EINPROGRESS; ++frame)
            app.runFrames(1);
        EXPECT_EQ(request->status(), QE_OK) << bundle;
        EXPECT_TRUE(core->materials->isMade()) << bundle;
        EXPECT_EQ(core->materials->getCount(), 18u) << bundle;
    }
    EXPECT_NE(core->materials->findByName("DRT+"), nullptr);
    EXPECT_EQ(core->materials->findByName("ICE!"), nullptr);
    for (const char* bundle : {"materials_b", "materials_a"}) {
        QeBundleRequestRef request = loader->requestUnload(bundle);
        for (int frame = 0; frame < 6000 && request->status() == QE_EINPROGRESS; ++frame)
            app.runFrames(1);
        EXPECT_EQ(request->status(), QE_OK) << bundle;
    }
    EXPECT_EQ(app.cleanUp(), QE_OK);
}
