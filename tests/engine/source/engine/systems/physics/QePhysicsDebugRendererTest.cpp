// The module's physics debug renderer: settings and their clamps, the exposed options and
// group toggles, and what a frame records under the group "physics".
#include "engine/systems/physics/QePhysicsDebugRenderer.h"

#include "engine/systems/debug/exposure/QeExposureManager.h"
#include "physics/world/shapes/QePhysicsGeom.h"
#include "physics/world/shapes/QePhysicsGeometry.h"
#include "physics/world/world/QePhysicsBody.h"
#include "physics/world/world/QePhysicsBodyDesc.h"
#include "physics/world/world/QePhysicsWorld.h"
#include "physics/world/world/QePhysicsWorldDesc.h"
#include "renderer/device/debug/QeDebugDraw.h"
#include "support/QeDebugDrawRecords.h"
#include "support/QeTestPool.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

using namespace qevo;

namespace {

// Each test gets a world holding one box and a renderer that has not been initialised; tests that
// need the renderer to know the world call initialise themselves. The debug draw and exposure
// managers are process-wide singletons, so they are started and shut down around each test.
struct RendererTest : testing::Test {
    qetest::QeTestPool pool;
    QeDebugDraw& dd = QeDebugDraw::instance();
    QeExposureManager& exposure = QeExposureManager::instance();
    QeDebugDrawContext* context = nullptr;
    std::unique_ptr<QePhysicsWorld> world;
    std::unique_ptr<QePhysicsDebugRenderer> renderer;

    void SetUp() override
    {
        ASSERT_EQ(dd.initialise(&pool, nullptr, 0x10000), QE_OK);
        context = dd.createThreadContext(1u << 18, QeFixedString32("update_task"));
        ASSERT_NE(context, nullptr);
        dd.setEnabled(true);
        ASSERT_EQ(exposure.initialise(&pool, nullptr, 0, 0, 0), QE_OK);
        QePhysicsWorldDesc desc;
        desc.arrayAllocator = &pool;
        desc.objectAllocator = &pool;
        world = std::make_unique<QePhysicsWorld>(desc);
        ASSERT_EQ(world->getStatus(), QE_OK);
        QePhysicsBoxDesc box;
        QePhysicsBodyDesc body;
        body.geometries[0] = world->createBox(box);
        body.geometryCount = 1;
        // The one body is exempt from gravity. No test steps the world either, so the recorded box
        // stays where it was created.
        body.gravityFactor = 0.0f;
        ASSERT_NE(world->createRigidBody(body), nullptr);
        renderer = std::make_unique<QePhysicsDebugRenderer>();
    }
    void TearDown() override
    {
        // The renderer goes first: it was handed a plain pointer to the world and its exposed
        // instance is listed in the manager. The count of 0 checks that its destructor withdrew
        // that instance, which has to be read before the manager shuts down.
        renderer.reset();
        EXPECT_EQ(exposure.getInstanceCount(), 0u);
        world.reset();
        exposure.shutdown();
        // A test may have switched the group off and ended before switching it on again, and the
        // manager is shared with later tests.
        dd.enableGroup("physics");
        dd.destroyThreadContext(context);
        dd.shutdown();
        // Checked last, once the world and both managers have had their chance to return what they
        // took from the pool.
        EXPECT_EQ(pool.getLiveCount(), 0);
    }
    // Runs one draw between the context's frame marks and returns the records as text in recording
    // order. The frame start record is left out because it is there whatever the renderer does, so
    // an empty result means the renderer recorded nothing.
    std::vector<std::string> frame()
    {
        context->markFrameStart();
        renderer->draw();
        context->endFrame();
        std::vector<std::string> out;
        for (const qetest::DebugDrawRecord& r : qetest::readDebugDrawFrame(*context))
            if (r.code != QE_DEBUG_DRAW_FRAME_START)
                out.push_back(qetest::describe(r));
        return out;
    }
    // Looks the instance up afresh on each call, since a test may have replaced the renderer.
    // Gives null both when the renderer has exposed nothing and when no item has that name.
    QeExposedItemBase* item(const char* name) const
    {
        const QeExposedInstance* instance = exposure.findInstanceOf(renderer.get());
        for (uint32_t i = 0; instance != nullptr && i < instance->getItemCount(); ++i)
            if (std::string(instance->getItem(i)->getName()) == name)
                return instance->getItem(i);
        return nullptr;
    }
    // Switches are bool items, distances float items (variables of the exposed type).
    static QeExposedItem<bool>* toggleOf(QeExposedItemBase* item) { return static_cast<QeExposedItem<bool>*>(item); }
    static QeExposedItem<float>* floatOf(QeExposedItemBase* item) { return static_cast<QeExposedItem<float>*>(item); }
    // Hands over both the position and the matrix of a camera at the origin with no rotation;
    // before this a frame records nothing.
    void view()
    {
        QeMatrix4 m;
        qeMatrixIdentity(&m);
        renderer->setViewPosition(QeVector4{0, 0, 0, 1});
        renderer->setViewMatrix(m);
    }
};

TEST_F(RendererTest, DistancesAreClampedButTheSliderKeepsTheSetting)
{
    struct Case {
        float setting, drawn;
        const char* hint;
    };
    // A setting of 400 is drawn at 250 and one of -5 at 0, yet the hint's MAX repeats the raw
    // setting, even when that puts MAX below MIN.
    const Case cases[] = {{400.0f, 250.0f, "MIN=0.000000f,MAX=400.000000f,STEP=0.500000f"},
                          {-5.0f, 0.0f, "MIN=0.000000f,MAX=-5.000000f,STEP=0.500000f"},
                          {50.0f, 50.0f, "MIN=0.000000f,MAX=50.000000f,STEP=0.500000f"}};
    for (const Case& c : cases) {
        // The new renderer is built before the assignment destroys the old one, but it is
        // initialised only afterwards, so two exposed instances never stand side by side.
        renderer = std::make_unique<QePhysicsDebugRenderer>();
        ASSERT_EQ(renderer->initialise(world.get(), c.setting, 130.0f, 1), QE_OK);
        EXPECT_EQ(renderer->getDrawDistance(), c.drawn) << c.setting;
        // The second distance has its own upper limit: 130 comes back as 100.
        EXPECT_EQ(renderer->getQuadTreeDrawDistance(), 100.0f);
        QeExposedItemBase* distance = item("Draw Distance");
        ASSERT_NE(distance, nullptr);
        EXPECT_STREQ(distance->getParamString(), c.hint);
        EXPECT_STREQ(distance->getDescription(), "View Distance");
        // The item starts from the clamped distance, so for a setting of 400 the slider stands at
        // 250 on a range that reaches 400.
        EXPECT_EQ(floatOf(distance)->getValue(), c.drawn);
        EXPECT_EQ(renderer->options.drawContacts, 1u);
    }
    EXPECT_STREQ(exposure.findInstanceOf(renderer.get())->getInstanceName(), "Physics Debug Draw");
    EXPECT_STREQ(exposure.findInstanceOf(renderer.get())->getClassName(), "QePhysicsDebugDraw");
}

TEST_F(RendererTest, GroupMaskFiveShowsGroupsZeroAndTwoAndTheTogglesAgree)
{
    ASSERT_EQ(renderer->initialise(world.get(), 50.0f, 30.0f, 5), QE_OK);
    const QeExposedInstance* instance = exposure.findInstanceOf(renderer.get());
    ASSERT_NE(instance, nullptr);
    // Twelve switches, two distances and thirty groups, 44 items in all. The order matters below,
    // where group g is fetched by position 14 + g.
    ASSERT_EQ(instance->getItemCount(), 12u + 2u + 30u);
    const char* first[] = {"Dynamic Objects", "Static Objects", "Phantom Geometry", "AABBs", "Islands", "Contacts",
                           "Constraints", "Small objects", "Soft objects", "View Sphere", "View AABB",
                           "Reduce Z-Fight", "Draw Distance", "Terrain Draw Distance"};
    for (uint32_t i = 0; i < 14; ++i)
        EXPECT_STREQ(instance->getItem(i)->getName(), first[i]) << i;
    for (uint32_t g = 0; g < 30; ++g) {
        QeExposedItemBase* toggle = instance->getItem(14 + g);
        EXPECT_EQ(std::string(toggle->getName()), "Group " + std::to_string(g));
        EXPECT_STREQ(toggle->getDescription(), "Group collides with");
        // Mask 5 is binary 101, so bits 0 and 2 are set and the other toggles start off.
        EXPECT_EQ(toggleOf(toggle)->getValue(), g == 0 || g == 2) << g;
    }
    EXPECT_EQ(item("Group 30"), nullptr);
    EXPECT_EQ(renderer->getGroupMask(), 5u);

    renderer->setEnabled(true);
    view();
    // The records are ignored here; the frame is run because drawing is what carries the settings
    // over to the options and the view sphere.
    frame();
    EXPECT_EQ(renderer->getDrawing().getOptions().groupMask, 5u);
    EXPECT_EQ(renderer->getDrawing().getViewSphere()->geometry->collisionBits, 5u);
    // A tool turns group 1 on and the object AABBs off.
    toggleOf(item("Group 1"))->setValue(true);
    toggleOf(item("AABBs"))->setValue(true);
    floatOf(item("Draw Distance"))->setValue(12.0f);
    // Changed items take effect with the next frame: adding bit 1 to mask 5 gives 7, in the
    // options and in the view sphere's collision bits alike.
    frame();
    EXPECT_EQ(renderer->getDrawing().getOptions().groupMask, 7u);
    EXPECT_EQ(renderer->getDrawing().getOptions().drawAabbs, 1u);
    EXPECT_EQ(renderer->getDrawing().getOptions().drawDistance, 12.0f);
    EXPECT_EQ(renderer->getDrawing().getViewSphere()->geometry->collisionBits, 7u);
}

TEST_F(RendererTest, AFrameRecordsUnderThePhysicsGroupOnlyWithAViewAndTheGroupOn)
{
    ASSERT_EQ(renderer->initialise(world.get(), 50.0f, 30.0f, 1), QE_OK);
    renderer->setEnabled(true);
    // Without a view not even the push and pop of the group are recorded, unlike the disabled
    // renderer further down.
    EXPECT_TRUE(frame().empty()) << "no camera has handed a view yet";
    view();
    EXPECT_TRUE(renderer->hasView());
    EXPECT_EQ(frame(), (std::vector<std::string>{"push physics", "box b4ffffff 0", "pop"}));
    ASSERT_EQ(dd.disableGroupByName("physics"), QE_OK);
    // With the group off the frame is empty although the renderer is enabled and has a view.
    EXPECT_TRUE(frame().empty());
    dd.enableGroup("physics");
    renderer->setEnabled(false);
    // Disabling the renderer still leaves the group's push and pop, but the box is gone and the
    // drawing no longer keeps a view body.
    EXPECT_EQ(frame(), (std::vector<std::string>{"push physics", "pop"}));
    EXPECT_EQ(renderer->getDrawing().getViewBody(), nullptr);
}

TEST_F(RendererTest, AViewWithoutAWorldRecordsOnlyTheEmptyGroup)
{
    // The fixture has a world, but initialise is not called, so the renderer does not know it.
    view();
    EXPECT_EQ(frame(), (std::vector<std::string>{"push physics", "pop"}));
    QeVector4 position{1, 2, 3, 9};
    renderer->setViewPosition(position);
    renderer->setEnabled(true);
    // Enabling is refused silently: the setter reports nothing, and the state simply stays off.
    EXPECT_FALSE(renderer->isEnabled()) << "no world to draw";
}

} // namespace
