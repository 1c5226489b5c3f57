// A trigger zone in the physics objects scene the build made from data/physics/scenes/: a box
// body from the project's templates falls through a trigger zone over the track piece,
// and the graph "zone_watch", which names the zone's watcher, passes each report on to the zone
// log object, whose event handlers see them in the order they fired.
#include "engine/systems/event_system/QeEventComponent.h"
#include "engine/systems/event_system/QeTriggerComponent.h"

#include "QeApplicationTestSupport.h"
#include "engine/systems/event_system/QeEventNode.h"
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
#include "engine/systems/physics/components/QeRigidBodyComponent.h"
#include "support/QeTestSupport.h"
#include "tasks/modules/QeModuleSystem.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

using namespace qevo;

namespace {

struct Heard {
    std::vector<std::string> reports;
};

const char* const kReports[] = {"Occupied", "Entered", "Vacated", "Exited"};

void onReport(void* context, uint32_t eventId, QeWorldObjectNode&)
{
    Heard* heard = static_cast<Heard*>(context);
    for (const char* name : kReports) {
        if (qeEventNameId(name) == eventId)
            heard->reports.push_back(name);
    }
}

} // namespace

TEST(TriggerZoneScene, ABoxFallingThroughTheZoneIsReportedInOrder)
{
    apptest::FixtureFolder folder("trigger_zone");
    folder.writeProjectSystem(apptest::kFastFixedConfig);
    apptest::copyBuiltBundle(folder, "physics_scenes");
    apptest::copyBuiltBundle(folder, "physics_objects");
    folder.enter();

    QeUpdateTask updateTask;
    QeRenderTask renderTask;
    QeApplication2 app;
    ASSERT_EQ(app.initialise(&updateTask, &renderTask, 0, nullptr), QE_OK);
    QeWorldObjectModule* objects = static_cast<QeWorldObjectModule*>(app.getModuleSystem()->findModule("WorldObjects"));
    ASSERT_NE(objects, nullptr);
    QeBundleLoader* loader = app.getApplicationModule()->getStorage()->getBundleLoader();
    ASSERT_EQ(apptest::runRequest(app, loader->requestLoad("physics_scenes")), QE_OK);
    ASSERT_EQ(apptest::runRequest(app, loader->requestLoad("physics_objects")), QE_OK);

    // Spawning runs through the world's messages: wait for the objects (bounded, not timed).
    QeEventComponent* log = nullptr;
    QeTriggerComponent* trigger = nullptr;
    QeRigidBodyComponent* box = nullptr;
    for (int frame = 0; frame < 600 && (log == nullptr || trigger == nullptr || box == nullptr); ++frame) {
        log = apptest::componentOf<QeEventComponent>(*objects, "zone_log");
        trigger = apptest::componentOf<QeTriggerComponent>(*objects, "zone_watcher");
        box = apptest::componentOf<QeRigidBodyComponent>(*objects, "zone_box");
        if (log == nullptr || trigger == nullptr || box == nullptr)
            app.runFrames(1);
    }
    ASSERT_NE(log, nullptr);
    ASSERT_NE(trigger, nullptr);
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(trigger->zoneCount(), 1u) << "linked to the road zone";
    Heard heard;
    for (const char* name : kReports)
        EXPECT_EQ(log->addEventHandler(qeEventNameId(name), QeObjectEventHandler{&onReport, &heard}), QE_OK);

    // The box starts above the zone, falls through it and comes to rest below it.
    for (int frame = 0; frame < 600 && heard.reports.size() < 4; ++frame)
        app.runFrames(1);
    EXPECT_EQ(heard.reports, (std::vector<std::string>{"Occupied", "Entered", "Vacated", "Exited"}));
    EXPECT_FALSE(trigger->isOccupied());

    EXPECT_EQ(apptest::runRequest(app, loader->requestUnload("physics_objects")), QE_OK);
    EXPECT_EQ(apptest::runRequest(app, loader->requestUnload("physics_scenes")), QE_OK);
    EXPECT_EQ(app.cleanUp(), QE_OK);
}
