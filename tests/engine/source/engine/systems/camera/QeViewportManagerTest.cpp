/*
 * Drives the viewport manager through start, layout changes, frame updates and shutdown. The
 * fixture supplies the modules it looks up by name, a counting pool and a proxy manager that
 * records the render commands posted. A manager needs its pool, then resolveDependencies, then
 * initialise. After that setLayout decides which viewports exist, and update posts each one's
 * camera and, with the frame sync module present, publishes a view-projection.
 */
#include "engine/systems/camera/QeViewportManagerModule.h"

#include "base/core/maths/QeTransform.h"
#include "engine/source/renderer/scene/interfaces/QeRenderTestSupport.h"
#include "engine/systems/physics/QePhysicsSystemModule.h"
#include "engine/systems/physics/QePhysicsViewRecord.h"
#include "engine/systems/renderer/modules/QeRendererFrameSyncModule.h"
#include "engine/systems/renderer/modules/QeRendererModule.h"
#include "renderer/scene/interfaces/QeRenderCamera.h"
#include "support/QeFakeModuleSystem.h"
#include "support/QeTestPool.h"
#include "tasks/modules/QeApplicationServices.h"
#include "tasks/modules/QeFrameTiming.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <map>
#include <string>
#include <vector>

using namespace qevo;
using qetest::QeRecordingProxyManager;
using qetest::QeTestPool;

namespace {

// Members are destroyed in reverse order, so the manager goes before the modules, proxies and pool
// it works with.
class ViewportManagerTest : public ::testing::Test {
protected:
    // Stops short of starting the manager, so a test can first add modules or look at the state
    // before initialise.
    void SetUp() override
    {
        system.modules = {{"Application", &application}, {"RendererModule", &renderer}};
        manager.setPool(&pool);
    }
    void start()
    {
        ASSERT_EQ(manager.resolveDependencies(system), QE_OK);
        ASSERT_EQ(manager.initialise(), QE_OK);
    }
    // Reads each name up to its first zero byte; the padding after it is checked separately in the
    // layout test.
    std::vector<std::string> names()
    {
        std::vector<std::string> out;
        for (uint32_t i = 0; i < manager.viewportCount(); ++i)
            out.push_back(manager.viewport(i)->name);
        return out;
    }
    void frame()
    {
        QeFrameTiming timing = {};
        EXPECT_EQ(manager.update(timing), QE_OK);
    }

    QeTestPool pool;
    QeRecordingProxyManager proxies; // published before the render camera is made
    qetest::QeFakeModuleSystem system{&pool};
    QeApplicationServices application;
    QeRendererModule renderer;
    QeViewportManagerModule manager;
};

bool isDefaultView(const QeCameraView& view)
{
    const QeCameraView fresh;
    return memcmp(&view, &fresh, sizeof(view)) == 0;
}

} // namespace

TEST_F(ViewportManagerTest, StartsFullscreenWithOneDefaultViewport)
{
    EXPECT_EQ(manager.viewportCount(), 0u);
    EXPECT_EQ(manager.getLayout(), QeViewportManagerModule::kNoLayout);
    start();
    ASSERT_EQ(names(), (std::vector<std::string>{"camera0"}));
    const QeViewport* v = manager.viewport(0);
    EXPECT_EQ(v->rectangle.x, 0.0f);
    EXPECT_EQ(v->rectangle.y, 0.0f);
    EXPECT_EQ(v->rectangle.width, 1.0f);
    EXPECT_EQ(v->rectangle.height, 1.0f);
    EXPECT_TRUE(isDefaultView(v->view));
    EXPECT_STREQ(renderer.getLayoutName(), "fullscreen");
    EXPECT_TRUE(renderer.isLayoutChanged());
    EXPECT_EQ(manager.viewport(1), nullptr); // beyond the count
    // The largest index catches a bounds check that adds one and wraps to 0, or that compares as
    // signed.
    EXPECT_EQ(manager.viewport(0xFFFFFFFFu), nullptr);
}

TEST_F(ViewportManagerTest, RefusesMissingRequirements)
{
    // Registered under the renderer's name below, to show that a module of the wrong type is
    // refused just like a missing one.
    QeRendererFrameSyncModule notARenderer;
    struct Case {
        const char* name;
        std::map<std::string, QeModule*> modules;
        QEerrno resolve;
    };
    const Case cases[] = {
        {"no application", {{"RendererModule", &renderer}}, QE_EINVAL},
        {"no renderer", {{"Application", &application}}, QE_EINVAL},
        {"renderer of another type", {{"Application", &application}, {"RendererModule", &notARenderer}}, QE_EINVAL},
        {"optional ones missing", {{"Application", &application}, {"RendererModule", &renderer}}, QE_OK},
    };
    for (const Case& c : cases) {
        system.modules = c.modules;
        QeViewportManagerModule module;
        // Made anew for each case, so that the QE_OK row can't pick up the error of the row before
        // it.
        QeErrnoScope errors;
        EXPECT_EQ(module.resolveDependencies(system), c.resolve) << c.name;
        EXPECT_EQ(errors.code, c.resolve) << c.name;
    }

    // Without a pool of its own the application's "IXO_APPLICATION" is needed.
    system.modules = {{"Application", &application}, {"RendererModule", &renderer}};
    QeViewportManagerModule noPool;
    ASSERT_EQ(noPool.resolveDependencies(system), QE_OK);
    // The missing pool comes to light only here; resolveDependencies has already passed without
    // it.
    EXPECT_EQ(noPool.initialise(), QE_EFAULT);
    // Lets no allocation through, then one, so that initialise fails at different depths. In both
    // cases no viewport may remain, and shutdown must cope with the half-started module and return
    // whatever it did get.
    for (int allowed : {0, 1}) {
        QeTestPool tight;
        tight.failAfter(allowed);
        QeViewportManagerModule module;
        module.setPool(&tight);
        ASSERT_EQ(module.resolveDependencies(system), QE_OK);
        EXPECT_EQ(module.initialise(), QE_ENOMEM) << allowed;
        EXPECT_EQ(module.viewportCount(), 0u);
        module.shutdown();
        EXPECT_EQ(tight.getLiveCount(), 0);
    }
}

TEST_F(ViewportManagerTest, LayoutsGiveTheirViewportsAndRendererNames)
{
    start();
    struct Case {
        uint32_t layout;
        const char* rendererName;
        std::vector<std::string> names;
        std::vector<QeViewportRect> rects;
    };
    // The rows build on each other. start() leaves layout 0, and setting the current layout again
    // does nothing, so 0 is tested only after others. Layouts 4 and 7 are stored and drop all
    // viewports, but the renderer keeps the name set by the row before them, "fullscreen".
    const Case cases[] = {
        {1, "splith", {"camera0", "camera1"}, {{0, 0.5f, 1, 0.5f}, {0, 0, 1, 0.5f}}},
        {2, "splitv", {"camera0", "camera1"}, {{0, 0, 0.5f, 1}, {0.5f, 0, 0.5f, 1}}},
        {3,
         "split4",
         {"camera0", "camera1", "camera2", "camera3"},
         {{0, 0.5f, 0.5f, 0.5f}, {0.5f, 0.5f, 0.5f, 0.5f}, {0, 0, 0.5f, 0.5f}, {0.5f, 0, 0.5f, 0.5f}}},
        {0, "fullscreen", {"camera0"}, {{0, 0, 1, 1}}},
        {4, "fullscreen", {}, {}}, // no viewports, the renderer's layout kept
        {7, "fullscreen", {}, {}},
    };
    for (const Case& c : cases) {
        manager.setLayout(c.layout);
        EXPECT_EQ(manager.getLayout(), c.layout);
        EXPECT_STREQ(renderer.getLayoutName(), c.rendererName) << c.layout;
        // Stops on a mismatch, because the loop below indexes the case's names and rectangles by
        // the manager's own viewport count.
        ASSERT_EQ(names(), c.names) << c.layout;
        for (uint32_t i = 0; i < manager.viewportCount(); ++i) {
            const QeViewport* v = manager.viewport(i);
            // A byte comparison works here because 0, 0.5 and 1 are exact in binary floating
            // point.
            EXPECT_EQ(memcmp(&v->rectangle, &c.rects[i], sizeof(QeViewportRect)), 0) << c.layout << " " << i;
            EXPECT_TRUE(isDefaultView(v->view));
            char padded[16] = {};
            memcpy(padded, c.names[i].c_str(), c.names[i].size());
            EXPECT_EQ(memcmp(v->name, padded, 16), 0); // zero-filled
        }
    }
}

TEST_F(ViewportManagerTest, TheCurrentLayoutAgainChangesNothing)
{
    start();
    manager.setLayout(3);
    // Serves as a marker: had the viewports been made again, the position would be back at its
    // default.
    manager.viewport(2)->view.position.x = 5.0f;
    // The change to layout 3 has set the flag, so it must be cleared for the second call to be
    // judged alone.
    renderer.clearLayoutChanged();
    manager.setLayout(3);
    EXPECT_EQ(manager.viewport(2)->view.position.x, 5.0f);
    EXPECT_FALSE(renderer.isLayoutChanged());
    manager.setLayout(1);
    EXPECT_EQ(names(), (std::vector<std::string>{"camera0", "camera1"}));
    EXPECT_TRUE(isDefaultView(manager.viewport(0)->view));
    EXPECT_TRUE(isDefaultView(manager.viewport(1)->view));
}

TEST_F(ViewportManagerTest, EachFramePostsNameProjectionAndPlacement)
{
    start();
    manager.setLayout(1);
    QeCameraView& view = manager.viewport(1)->view;
    // The field of view is 2 atan(width / 2) at distance 1, so this width, about 0.828, gives 45
    // degrees. The untouched viewport has width 1 and gives about 53.13.
    view.width = 2.0f * std::tan(22.5f * 3.1415927f / 180.0f);
    view.position = QeVector4{1, 2, 3, 0};
    // A quarter turn about y: the sine and cosine of the half angle, 45 degrees, are both 0.7071.
    view.orientation = QeQuaternion{0, 0.70710678f, 0, 0.70710678f};
    proxies.records.clear();
    frame();
    const uint32_t perViewport[] = {QE_RN_CAMERA_BIND_NAME, QE_RN_CAMERA_PERSPECTIVE, QE_RN_CAMERA_MATRIX};
    // Two viewports with three commands each, in viewport order, so records 0 to 2 belong to
    // camera0 and 3 to 5 to camera1.
    ASSERT_EQ(proxies.records.size(), 6u);
    for (size_t i = 0; i < 6; ++i)
        EXPECT_EQ(proxies.records[i].command, perViewport[i % 3]) << i;
    // Seven letters, eight written zeros and the literal's own terminator make up the 16 bytes
    // compared.
    EXPECT_EQ(memcmp(proxies.records[3].payload.data(), "camera1\0\0\0\0\0\0\0\0", 16), 0);
    EXPECT_NEAR(proxies.records[4].floatAt(0), 45.0f, 1e-4f);
    EXPECT_EQ(proxies.records[4].floatAt(1), 0.2f);
    EXPECT_EQ(proxies.records[4].floatAt(2), 1000.0f);
    // The default view (width 1, distance 1) is 2 atan(0.5).
    EXPECT_NEAR(proxies.records[1].floatAt(0), 2.0f * std::atan(0.5f) * 180.0f / 3.1415927f, 1e-4f);
    QeMatrix4 expected;
    // The view holds its position with w 0, but the matrix posted is the one for a point with w 1.
    QeTransform::fromPositionRotation(QeVector4{1, 2, 3, 1}, view.orientation).toMatrix(&expected);
    for (uint32_t k = 0; k < 16; ++k)
        EXPECT_NEAR(proxies.records[5].floatAt(k), (&expected.row[0].x)[k], 1e-6f) << k;
}

TEST_F(ViewportManagerTest, ViewProjectionOnlyWithTheFrameSyncModule)
{
    QePhysicsSystemModule physics;
    QePhysicsViewRecord record;
    physics.setViewRecord(&record);
    system.modules["PhysicsSystem"] = &physics;
    start();
    manager.viewport(0)->view.position = QeVector4{3, 0, 0, 0};
    frame();
    // The physics record alone is not enough: without the frame sync module it stays untouched,
    // although the viewport has moved to x 3.
    EXPECT_FALSE(record.isChanged());
    EXPECT_EQ(record.getPosition().x, 0.0f);

    QeRendererFrameSyncModule frameSync;
    system.modules["RendererFrameSyncModule"] = &frameSync;
    // The fixture's manager looked up its modules in start(), before frame sync was added, so a
    // second one is needed to find it.
    QeViewportManagerModule synced;
    synced.setPool(&pool);
    ASSERT_EQ(synced.resolveDependencies(system), QE_OK);
    ASSERT_EQ(synced.initialise(), QE_OK);
    synced.setLayout(1);
    // Differs from the last viewport's x of 1, so that the record shows which of the two was
    // published.
    synced.viewport(0)->view.position = QeVector4{-7, 0, 0, 0};
    QeCameraView& last = synced.viewport(1)->view;
    last.position = QeVector4{1, 2, 3, 0};
    QeFrameTiming timing = {};
    EXPECT_EQ(synced.update(timing), QE_OK);

    // The last viewport's: a point ahead of the camera (along -z) lands mid-screen inside the
    // depth range, one behind it has a negative w.
    const QeMatrix4& vp = frameSync.getViewProjection();
    EXPECT_EQ(memcmp(&vp, &record.getViewProjection(), sizeof(vp)), 0);
    EXPECT_TRUE(record.isChanged());
    EXPECT_EQ(record.getPosition().x, 1.0f);
    EXPECT_EQ(record.getEyePosition().z, 3.0f);
    EXPECT_EQ(record.getEyePosition().w, 1.0f); // the record's own fourth lane is kept
    // The eye is at z 3 and looks along -z, so z -7 is 10 units ahead and z 13, used below, 10
    // units behind. Both share the eye's x and y, which puts the first at the centre.
    const QeVector4 ahead = qeMatrixTransformPoint(vp, QeVector4{1, 2, -7, 1});
    EXPECT_NEAR(ahead.x / ahead.w, 0.0f, 1e-5f);
    EXPECT_NEAR(ahead.y / ahead.w, 0.0f, 1e-5f);
    EXPECT_GT(ahead.z / ahead.w, 0.0f);
    EXPECT_LT(ahead.z / ahead.w, 1.0f);
    const QeVector4 behind = qeMatrixTransformPoint(vp, QeVector4{1, 2, 13, 1});
    EXPECT_LT(behind.w, 0.0f);
    // Near and far planes map to depth 0 and 1.
    const QeVector4 nearPoint = qeMatrixTransformPoint(vp, QeVector4{1, 2, 3 - last.nearClip, 1});
    const QeVector4 farPoint = qeMatrixTransformPoint(vp, QeVector4{1, 2, 3 - last.farClip, 1});
    EXPECT_NEAR(nearPoint.z / nearPoint.w, 0.0f, 1e-4f);
    EXPECT_NEAR(farPoint.z / farPoint.w, 1.0f, 1e-4f);

    // An orientation whose matrix has no inverse keeps the last good view-projection.
    const QeMatrix4 before = vp;
    record.clearChanged();
    // Drops viewport 1, so the reference `last` must not be used from here on.
    synced.setLayout(0);
    // With the usual quaternion formula, unnormalised, the first two rows both become (0.5, 0.5,
    // 0), which makes the determinant 0.
    synced.viewport(0)->view.orientation = QeQuaternion{0.5f, 0.5f, 0, 0}; // two equal axes
    // The failed inverse is not an error for the caller: update still returns QE_OK and skips the
    // publishing.
    EXPECT_EQ(synced.update(timing), QE_OK);
    EXPECT_EQ(memcmp(&before, &frameSync.getViewProjection(), sizeof(before)), 0);
    EXPECT_FALSE(record.isChanged());
    synced.shutdown();
}

TEST_F(ViewportManagerTest, ShutdownGivesEverythingBack)
{
    // The baseline is taken before start(), so blocks already live in the pool don't affect the
    // result.
    const int before = pool.getLiveCount();
    start();
    manager.setLayout(3);
    EXPECT_GT(pool.getLiveCount(), before);
    EXPECT_EQ(manager.shutdown(), QE_OK);
    EXPECT_EQ(pool.getLiveCount(), before);
    // The destroy command must be the very last one posted, with no camera command after it.
    EXPECT_EQ(proxies.records.back().command, uint32_t(QE_RN_COMMAND_DESTROY));
    EXPECT_EQ(manager.viewportCount(), 0u);
    // A repeated shutdown must succeed, and so must an update after it.
    EXPECT_EQ(manager.shutdown(), QE_OK);
    frame(); // nothing left to post
}

TEST_F(ViewportManagerTest, SplitscreenCallbackTakesLayoutsUpToFour)
{
    start();
    struct Case {
        uint32_t mode;
        uint32_t layout;
        uint32_t count;
        const char* rendererName;
    };
    // The rows share one manager. Mode 7 returns QE_OK but leaves layout 2 in place, unlike
    // setLayout(7), which stores it. Mode 4 is taken: it has no viewports, and the renderer stays
    // on "split4" from the row before.
    const Case cases[] = {{2, 2, 2, "splitv"}, {7, 2, 2, "splitv"}, {3, 3, 4, "split4"}, {4, 4, 0, "split4"},
                          {0, 0, 1, "fullscreen"}};
    for (const Case& c : cases) {
        EXPECT_EQ(QeViewportManagerModule::onSplitscreen(&manager, c.mode), QE_OK);
        EXPECT_EQ(manager.getLayout(), c.layout) << c.mode;
        EXPECT_EQ(manager.viewportCount(), c.count) << c.mode;
        EXPECT_STREQ(renderer.getLayoutName(), c.rendererName) << c.mode;
    }
}
