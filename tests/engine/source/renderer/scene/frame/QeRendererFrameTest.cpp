// One rendered frame over the null device: views from the main scenes, the scene job sources'
// calls, visibility jobs appending to the visible lists and the sort job ordering them (both
// submission modes), callback scenes in a frame without main scenes, the reflection camera, the
// scene constants with the default key light, parameter scopes opened by the game, and a game's
// parameter block added after the enable.
#include "renderer/scene/frame/QeRenderer.h"

#include "QeRendererFixture.h"

#include "base/core/containers/QeArray.h"
#include "renderer/device/gfx/QeGfxDescriptions.h"
#include "renderer/scene/frame/QeRnFrame.h"
#include "renderer/scene/frame/QeRnVisibleList.h"
#include "renderer/scene/interfaces/QeRenderCamera.h"
#include "renderer/scene/interfaces/QeRenderLight.h"
#include "renderer/scene/interfaces/QeRenderParameterScope.h"
#include "renderer/scene/pipeline/QeRnParameterSystem.h"
#include "renderer/scene/pipeline/QeRnSceneManager.h"
#include "renderer/scene/pipeline/QeRnSceneObjects.h"
#include "renderer/scene/plugins/QeRnPlugin.h"
#include "renderer/scene/resources/QeRnResource.h"
#include "tasks/jobs/QeJob.h"
#include "tasks/jobs/QeJobCommandList.h"

#include <gtest/gtest.h>

#include <cstring>
#include <deque>
#include <string>
#include <vector>

using namespace qevo;

namespace {

// Logs its calls; each view's job appends `keys` to every scene's list (commands in the
// scene's draw-call buffer); resetFrame keeps the sorted keys and offsets of the lists.
class TestSource : public QeRnSceneJobSource {
public:
    // Everything a view's job needs, copied out of the request because the job runs after
    // addSceneJobs has returned. The job reaches its record through userData, so the record must
    // stay at one address until the frame's jobs are done.
    struct JobData {
        TestSource* source = nullptr;
        QeRnVisibleList* lists[8] = {};
        QeRnSceneVisDesc descs[8];
        uint32_t count = 0;
        uint32_t firstScene = 0; // scenes seen before this view
    };

    // The job records of the previous frame are dropped here rather than in resetFrame, so they
    // outlive the frame whose jobs point at them.
    void beginFrame(uint32_t views, uint32_t pois) override
    {
        log.push_back("begin " + std::to_string(views) + " " + std::to_string(pois));
        jobs.clear();
    }
    // Logs the request first, so the views can be checked even when no job is made, then adds one
    // job that fills the lists of the whole view.
    void addSceneJobs(const QeRnSceneJobRequest& r) override
    {
        std::string line = "view " + std::to_string(r.viewNumber) + ":";
        for (uint32_t s = 0; s < r.request->sceneCount; ++s)
            line += std::string(" ") + r.scenes[s]->name.c_str();
        line += " descs " + std::to_string(r.descCount) + " main " + std::to_string(r.request->mainViewIndex);
        log.push_back(line);
        // With no keys set, a test sees the calls in the log while the visible lists stay empty.
        if (keys.empty() || r.descCount == 0)
            return;
        jobs.emplace_back(); // a deque: earlier records stay where their jobs point
        JobData& data = jobs.back();
        data.source = this;
        data.count = r.descCount;
        // Numbers the scenes through the whole frame, not per view: if view 0 brought one scene,
        // view 1 starts at 1 and its draws start at 1000.
        data.firstScene = uint32_t(seen.size());
        for (uint32_t s = 0; s < r.descCount && s < 8; ++s) {
            data.lists[s] = r.lists[s];
            data.descs[s].drawCalls.shareFrom(r.descs[r.descStart + s].drawCalls);
            seen.push_back(r.lists[s]);
        }
        // ASSERT_NE returns from this function when it fails, so without a descriptor the view
        // gets no job and the test is marked failed.
        QeJob* job = qeRnGetPluginHost()->allocateJobDescriptors(1);
        ASSERT_NE(job, nullptr);
        job->userData = reinterpret_cast<uintptr_t>(&data);
        // The lambda captures nothing; the record behind userData is its one way to the source,
        // the lists and the draw-call buffers.
        job->setEntry([](const QeJob* j, void*) {
            JobData& d = *reinterpret_cast<JobData*>(static_cast<uintptr_t>(j->userData));
            for (uint32_t s = 0; s < d.count; ++s)
                for (uint64_t key : d.source->keys) {
                    // A draw whose start vertex tells the item: scene number x 1000 + key.
                    const uint32_t command[4] = {QE_RN_CMD_DRAW, uint32_t(d.firstScene + s) * 1000 + uint32_t(key), 1, 0};
                    // A command takes four 32-bit words, 16 bytes. A null result means it was not
                    // stored, and the item then gets offset 0 and a last value of 0 instead of 12.
                    uint8_t* at = static_cast<uint8_t*>(d.descs[s].drawCalls.appendAtomic(command, sizeof(command)));
                    const uint32_t offset = at != nullptr ? uint32_t(at - d.descs[s].drawCalls.base) : 0;
                    // The item is appended even when its command was not stored, so the list's
                    // count still equals the number of keys.
                    d.lists[s]->append(QeRnVisibleItem{key, offset, at != nullptr ? 12u : 0u});
                }
        });
        // The job is handed to the request's command list and not run here; the lists are still
        // unfilled when addSceneJobs returns.
        r.commands->addJob(job);
    }
    // Takes the items by value while the lists still hold this frame's result, so that a test can
    // look at them after frame() has returned.
    void resetFrame() override
    {
        log.push_back("reset");
        sorted.clear();
        for (QeRnVisibleList* list : seen) {
            std::vector<QeRnVisibleItem> items;
            // A null list yields an empty entry instead of being skipped, which keeps the index in
            // `sorted` equal to the scene number.
            for (uint32_t i = 0; list != nullptr && i < list->getCount(); ++i)
                items.push_back(list->items[i]);
            sorted.push_back(items);
        }
        // Without this the next frame's scene numbers would go on from the old ones: after two
        // scenes its first draw would start at 2000 plus the key instead of at the key.
        seen.clear();
    }

    std::vector<std::string> log;
    // Appended in this order for each scene, so an unsorted set with repeats exercises the sort
    // job. Empty means log only.
    std::vector<uint64_t> keys;
    std::deque<JobData> jobs;
    // The frame's lists in the order in which addSceneJobs was asked for them; the index is the
    // scene number used in the start vertices.
    std::vector<QeRnVisibleList*> seen;
    // One entry per scene of the latest frame, replaced at each reset.
    std::vector<std::vector<QeRnVisibleItem>> sorted;
};

// Context of a callback scene: keeps the names of the scenes it was called for, in call order. It
// must outlive the frames that run the scene.
struct Callback {
    static void call(void* context, QeRnScene* scene) { static_cast<Callback*>(context)->calls.push_back(scene->name.c_str()); }
    std::vector<std::string> calls;
};

class FrameTest : public qetest::RendererFixture {
protected:
    // The renderer has to be made first, since the manager and the parameter system come from it.
    // The pipeline is not enabled here: tests add their scopes and scenes and then choose when to
    // call enable().
    void SetUp() override
    {
        make();
        manager = renderer->getSceneManager();
        parameters = renderer->getParameterSystem();
        ASSERT_NE(parameters, nullptr);
        QeRnRenderTarget* colour = manager->createRenderTarget("colour");
        // The size is 64 x 32 so that the two viewports differ in aspect: the full one covers 64 x
        // 32, the half one 32 x 32.
        colour->setup(QE_RN_TARGET_2D, 64, 32, 1, 0x2000, 1, 1, "", 0);
        set = manager->createRenderTargetSet("set");
        set->setColourTarget(colour, 0, false);
        list = manager->createSceneList("msaa");
        full = manager->createViewport("full");
        half = manager->createViewport("half");
        // Left half at full height, giving aspect 1 against the full viewport's 2.
        half->set(0.0f, 0.0f, 0.5f, 1.0f);
        ASSERT_EQ(qeRnGetPluginHost()->registerSceneJobSource(&source), QE_OK);
    }
    // `source` is a member of this class and is destroyed before the base fixture's destructor
    // resets the renderer, so it has to leave the plugin host here.
    void TearDown() override { qeRnGetPluginHost()->unregisterSceneJobSource(&source); }

    // Scenes that name the same camera share one object. The x position counts only when the
    // camera is made; a later call with another x returns the camera unchanged.
    QeRnSceneCamera* camera(const char* name, float x = 0.0f)
    {
        QeRnSceneCamera* c = manager->findCamera(name);
        if (c == nullptr) {
            c = manager->createCamera(name);
            c->setPerspective(60.0f, 1.0f, 1000.0f, 1.0f);
            // Row 3 is the position, so the eye stands at (x, 2, -5), which the eye position
            // constant is checked against.
            c->cameraToWorld.row[3] = QeVector4{x, 2.0f, -5.0f, 1.0f};
        }
        return c;
    }
    // A main scene of type "MAIN_SCENE" (or a callback scene) at the end of the list "msaa".
    QeRnScene* scene(const char* name, const char* cameraName, QeRnViewport* viewport, const char* scope = nullptr,
                     Callback* callback = nullptr)
    {
        QeRnScene::Setup s;
        // A null camera name leaves the scene without a camera, so it takes part in no view.
        s.camera = cameraName != nullptr ? camera(cameraName) : nullptr;
        s.viewport = viewport;
        s.targetSet = set;
        s.sceneTypeMask = 1;
        // The single name is passed as an array of one; without a scope the list is asked for with
        // a null array and a count of 0.
        s.scopeList = parameters->getScopeList(scope != nullptr ? &scope : nullptr, scope != nullptr ? 1 : 0);
        if (callback != nullptr) {
            QeRnSceneCallback* c = manager->createCallback(name);
            c->function = &Callback::call;
            c->context = callback;
            s.callback = c;
        }
        QeRnScene* made = manager->createScene(name);
        made->setup(s);
        // Appending makes the order of the scene() calls the order in the list, which the expected
        // logs and draw orders rely on.
        list->insertAfter(made, list->last());
        return made;
    }
    // The default scope's copy of a scene constant in list `listIndex`.
    std::vector<float> constant(const char* name, uint32_t listIndex = 0, uint32_t scope = 0)
    {
        // Goes from name to parameter index to the range of its records. One parameter can have
        // several records, one for each place its value is written to.
        const QeRnParameterRange* range = parameters->getRange(parameters->findParameter(scope, name));
        for (uint32_t i = 0; range != nullptr && i < range->count; ++i) {
            const QeRnParameterBinding& record = parameters->getRecords()[range->first + i];
            // Takes the first record of the wanted list; a constant held by both scene blocks has
            // two records there.
            if (record.list == listIndex) {
                const float* v = static_cast<const float*>(record.destination);
                return std::vector<float>(v, v + 4);
            }
        }
        // An unknown name or list gives an empty vector, which never equals the four expected
        // values, so the check fails without a null pointer being read.
        return {};
    }

    QeRnSceneManager* manager = nullptr;
    QeRnParameterSystem* parameters = nullptr;
    QeRnRenderTargetSet* set = nullptr;
    QeRnSceneList* list = nullptr;
    QeRnViewport* full = nullptr;
    QeRnViewport* half = nullptr;
    TestSource source;
};

} // namespace

TEST_F(FrameTest, MainScenesWithOneCameraAndAspectShareAView)
{
    scene("opaque", "cam", full);
    scene("alpha", "cam", full);
    renderer->enable();
    frame();
    EXPECT_EQ(source.log, (std::vector<std::string>{"begin 1 1", "view 0: opaque alpha descs 2 main 0", "reset"}));

    // Cleared so that the second expectation covers the second frame alone.
    source.log.clear();
    // The same camera with aspect 1 instead of 2 adds a view, while the second number of "begin"
    // stays at 1.
    scene("left", "cam", half);
    QeRnScene* cameraless = scene("nocamera", nullptr, full);
    frame();
    EXPECT_EQ(source.log, (std::vector<std::string>{"begin 2 1", "view 0: opaque alpha descs 2 main 0",
                                                    "view 1: left descs 1 main 1", "reset"}))
        << "another aspect makes another view; a scene without a camera joins none";
    EXPECT_EQ(cameraless->sceneCommands.used, 0u);
}

TEST_F(FrameTest, VisibilityJobsFillTheListsAndTheSortOrdersThemInBothSubmissionModes)
{
    scene("opaque", "cam", full);
    // Another camera name makes another camera object, although its placement equals the first
    // one's.
    scene("other", "far", full);
    renderer->enable();
    // Key 3 comes three times, at the second, fourth and sixth place. With 16-byte commands packed
    // from offset 0 these lie at 16, 48 and 80, and a stable sort must leave them in that order.
    source.keys = {9, 3, 7, 3, 1, 3};
    for (bool serial : {false, true}) {
        renderer->getFrameOptions().toggleParallelSubmission = serial;
        frame();
        // Stops the test if no lists were collected; the loop below would otherwise pass without
        // checking anything.
        ASSERT_EQ(source.sorted.size(), 2u);
        for (const std::vector<QeRnVisibleItem>& items : source.sorted) {
            ASSERT_EQ(items.size(), 6u);
            std::vector<uint64_t> keys;
            for (const QeRnVisibleItem& item : items)
                keys.push_back(item.key);
            EXPECT_EQ(keys, (std::vector<uint64_t>{1, 3, 3, 3, 7, 9})) << (serial ? "serial" : "parallel");
            EXPECT_LT(items[1].commandOffset, items[2].commandOffset) << "equal keys keep their append order";
            EXPECT_LT(items[2].commandOffset, items[3].commandOffset);
        }
        EXPECT_EQ(renderer->getSceneStatisticsCount(), 2u);
        // Six commands of 16 bytes are 96 bytes for one scene; the two scenes together use 192.
        EXPECT_EQ(renderer->getSceneStatistics()[0].used, 6u * 16u);
        EXPECT_EQ(renderer->getDrawCallBytesUsed(), 2u * 6u * 16u);
        EXPECT_FALSE(renderer->hadBufferWarning());
    }
}

TEST_F(FrameTest, AFrameWithoutMainScenesStillRunsItsCallbackScenes)
{
    Callback callback;
    scene("ui", nullptr, full, nullptr, &callback);
    renderer->enable();
    // A key is set so that the source would add a job if it were asked for one; the log shows that
    // addSceneJobs is not called at all.
    source.keys = {1};
    frame();
    frame();
    EXPECT_EQ(callback.calls, (std::vector<std::string>{"ui", "ui"}));
    EXPECT_EQ(source.log, (std::vector<std::string>{"begin 0 0", "reset", "begin 0 0", "reset"}))
        << "no view: no visibility and no sort job";
}

TEST_F(FrameTest, TheReflectionCameraMirrorsCameraZeroAsChangedInTheSameFrame)
{
    camera("camera0");
    QeRnSceneCamera* mirror = camera("cameraRefl");
    scene("main", "camera0", full);
    scene("reflection", "cameraRefl", full);
    renderer->enable();
    // The first frame runs with the cameras as created, so the change below must show up in a
    // renderer that is already running.
    frame();
    QeRenderCamera posted;
    // The array's remaining bytes are zero. The posted object is tied to the scene camera by this
    // name.
    char name[16] = "camera0";
    posted.postVector2(name);
    QeMatrix4 placement;
    qeMatrixIdentity(&placement);
    // Rows 0 and 1 are swapped against the identity, so y components other than the diagonal one
    // are non-zero: row 0 must become (0, -1, 0) and row 3 (3, -4, 5).
    placement.row[0] = QeVector4{0.0f, 1.0f, 0.0f, 0.0f};
    placement.row[1] = QeVector4{1.0f, 0.0f, 0.0f, 0.0f};
    placement.row[3] = QeVector4{3.0f, 4.0f, 5.0f, 1.0f};
    posted.postMatrix3(placement);
    // One frame has to do both steps in order: take over the posted placement into camera zero,
    // then mirror it. Mirroring first would leave the reflection a frame behind.
    frame();
    for (uint32_t r = 0; r < 4; ++r) {
        EXPECT_EQ(mirror->cameraToWorld.row[r].x, placement.row[r].x);
        // Where y is 0 the expected value is -0, which compares equal to 0.
        EXPECT_EQ(mirror->cameraToWorld.row[r].y, -placement.row[r].y) << "row " << r;
        EXPECT_EQ(mirror->cameraToWorld.row[r].z, placement.row[r].z);
    }
    // Following camera zero must not replace the mirror's own name, by which it is found.
    EXPECT_STREQ(mirror->name.c_str(), "cameraRefl");
    QeMatrix4 product;
    // A view matrix multiplied by its own camera placement gives the identity; a view left over
    // from before the mirroring would show in row 3.
    qeMatrixMultiply(&product, mirror->view, mirror->cameraToWorld);
    EXPECT_NEAR(product.row[3].y, 0.0f, 1e-5f) << "its view follows the mirrored placement";
    EXPECT_NEAR(product.row[1].y, 1.0f, 1e-5f);
    EXPECT_NEAR(product.row[0].x, 1.0f, 1e-5f);
}

TEST_F(FrameTest, SceneConstantsReadTheDefaultKeyLightAndTimeReachesEveryScope)
{
    // The scopes are added before the scenes that name them in their scope lists.
    parameters->addScope("player1");
    parameters->addScope("player2");
    scene("p1", "cam", full, "player1");
    scene("p2", "far", half, "player2");
    renderer->enable();
    // Two different times show which one goes where: g_time holds the first twice, then the second
    // twice.
    frame(0.5, 0.25);
    const float grey = 128.0f / 255.0f;
    // The scenes' scope lists are numbered in the order they were made, so list 0 is p1's and list
    // 1 is p2's.
    for (uint32_t l = 0; l < 2; ++l) {
        EXPECT_EQ(constant("g_sceneLightDirection", l), (std::vector<float>{0, -1, 0, 0}));
        EXPECT_EQ(constant("g_sceneLightColour", l), (std::vector<float>{1, 1, 1, 1}));
        EXPECT_EQ(constant("g_sceneEnvAmbient", l), (std::vector<float>{grey, grey, grey, 10}));
        // The light colour times 1.4 with 1 in w; the default colour is white, hence 1.4 three
        // times.
        EXPECT_EQ(constant("g_sceneFogParams2", l), (std::vector<float>{1.4f, 1.4f, 1.4f, 1}));
        EXPECT_EQ(constant("g_time", l), (std::vector<float>{0.5f, 0.5f, 0.25f, 0.25f}));
    }
    const uint32_t player1 = parameters->findScope("player1")->scopeIndex;
    EXPECT_EQ(constant("g_time", 0, player1), (std::vector<float>{0.5f, 0.5f, 0.25f, 0.25f}));
    // Width, height and their reciprocals in pixels of the target: 64 x 32 for the full viewport,
    // and 64 * 0.5 = 32 wide for the half one.
    EXPECT_EQ(constant("g_sceneViewportDim", 0), (std::vector<float>{64, 32, 1.0f / 64, 1.0f / 32}));
    EXPECT_EQ(constant("g_sceneViewportDim", 1), (std::vector<float>{32, 32, 1.0f / 32, 1.0f / 32}))
        << "each list holds its own scene's values";
    EXPECT_EQ(constant("g_sceneEyePositionWS", 1), (std::vector<float>{0, 2, -5, 0}));
}

namespace {

// A key light set-up block: direction, colour, ambient, intensity, specular intensity, switches.
void keyLightBlock(uint8_t block[48], const QeVector4& direction, uint32_t colour, uint32_t ambient, float intensity,
                   float specular)
{
    // Clears the whole block first, so that the bytes after the first switch at offset 32 are
    // zero.
    memset(block, 0, 48);
    memcpy(block, &direction, 16);
    memcpy(block + 16, &colour, 4);
    memcpy(block + 20, &ambient, 4);
    memcpy(block + 24, &intensity, 4);
    memcpy(block + 28, &specular, 4);
    block[32] = 1;
}

} // namespace

TEST_F(FrameTest, SceneConstantsReadTheNewestKeyLightAndTheDefaultOnceItGoes)
{
    scene("p1", "cam", full);
    renderer->enable();
    const QeVector4 slanted = {0.6f, -0.8f, 0.0f, 0.0f};
    uint8_t block[48];
    // Both key lights are made with new because the test deletes them at chosen points between
    // frames.
    QeRenderLight* first = new QeRenderLight(QeRnLightDesc{0, QE_RN_LIGHT_KEY_DIRECTIONAL, 0});
    frame();
    EXPECT_EQ(constant("g_sceneLightDirection", 0), (std::vector<float>{0, -1, 0, 0}))
        << "a key light without its set-up leaves the default";
    // The lowest byte of a colour is red: 0xFF0000FF reads as (1, 0, 0), and 0x33 is 51 / 255 =
    // 0.2. The intensity 2 arrives in w of the light colour and the specular 4 in w of the
    // ambient.
    keyLightBlock(block, slanted, 0xFF0000FFu, 0xFF000033u, 2.0f, 4.0f);
    first->postBlock48(block);
    frame();
    EXPECT_EQ(constant("g_sceneLightDirection", 0), (std::vector<float>{0.6f, -0.8f, 0, 0}));
    EXPECT_EQ(constant("g_sceneLightColour", 0), (std::vector<float>{1, 0, 0, 2}));
    EXPECT_EQ(constant("g_sceneEnvAmbient", 0), (std::vector<float>{0.2f, 0, 0, 4}));
    EXPECT_EQ(constant("g_sceneFogParams2", 0), (std::vector<float>{1.4f, 0, 0, 1}));

    QeRenderLight* second = new QeRenderLight(QeRnLightDesc{0, QE_RN_LIGHT_KEY_DIRECTIONAL, 0});
    keyLightBlock(block, QeVector4{0, 0, -1, 0}, 0xFFFFFFFFu, 0xFF000000u, 1.0f, 0.0f);
    second->postBlock48(block);
    // Posted after the second light's set-up: a late message from the replaced light must not take
    // the place of the newest.
    first->postFlag(false);
    frame();
    EXPECT_EQ(constant("g_sceneLightDirection", 0), (std::vector<float>{0, 0, -1, 0})) << "the newest replaces it";
    delete first;
    frame();
    EXPECT_EQ(constant("g_sceneLightDirection", 0), (std::vector<float>{0, 0, -1, 0}))
        << "the replaced key light goes without taking the newest along";
    // With both key lights gone the constants return to the defaults; nothing of the last set-up
    // may remain.
    delete second;
    frame();
    EXPECT_EQ(constant("g_sceneLightDirection", 0), (std::vector<float>{0, -1, 0, 0}));
    EXPECT_EQ(constant("g_sceneLightColour", 0), (std::vector<float>{1, 1, 1, 1}));
    // Lives on the stack to the end of the test, so it is destroyed before the fixture resets the
    // renderer.
    QeRenderLight point(QeRnLightDesc{0, QE_RN_LIGHT_POINT, 0});
    frame();
    EXPECT_EQ(constant("g_sceneLightDirection", 0), (std::vector<float>{0, -1, 0, 0})) << "only key lights count";
}

// ---- Parameter scopes opened by the game.

namespace {
// Context of a scope registration. It looks a parameter up inside the completion call, so it also
// shows that the scope can already be used there.
struct Registration {
    static void done(void* context, const char* name, QeRenderParameterScope* scope)
    {
        Registration& r = *static_cast<Registration*>(context);
        r.names.push_back(name);
        r.index = scope->getParameterIndex("g_sceneHDR");
    }
    std::vector<std::string> names;
    // Starts as NO_PARAMETER, so a completion that never came can be told from a found index.
    uint32_t index = QeRnParameterSystem::NO_PARAMETER;
};
} // namespace

TEST_F(FrameTest, AScopeRegisteredBeforeTheBuildCompletesAtTheFirstSwapAfterIt)
{
    parameters->addScope("player1");
    scene("p1", "cam", full, "player1");
    Registration registration;
    QeRenderParameterScope scope("player1", &Registration::done, &registration);
    // Two frames, because a registration that cannot complete yet must be kept waiting over more
    // than one swap.
    frame();
    frame();
    EXPECT_TRUE(registration.names.empty()) << "not built yet";
    EXPECT_EQ(scope.getScopeEntry(), nullptr);
    renderer->enable();
    EXPECT_TRUE(registration.names.empty()) << "completes in a swap, not in the build";
    frame();
    EXPECT_EQ(registration.names, (std::vector<std::string>{"player1"}));
    ASSERT_NE(scope.getScopeEntry(), nullptr);
    EXPECT_EQ(scope.getScopeEntry(), parameters->findScope("player1"));
    ASSERT_NE(registration.index, QeRnParameterSystem::NO_PARAMETER);
    // An unknown name is answered with NO_PARAMETER even when the scope is complete.
    EXPECT_EQ(scope.getParameterIndex("g_nothing"), QeRnParameterSystem::NO_PARAMETER);

    // A write through the scope reaches its list's copy.
    const float value[4] = {2, 3, 4, 5};
    // g_sceneHDR is one of the constants the renderer sets itself, so the written 2, 3, 4, 5 must
    // not be there after the frame.
    scope.setVector(registration.index, value);
    frame();
    EXPECT_EQ(constant("g_sceneHDR", 0, parameters->findScope("player1")->scopeIndex),
              (std::vector<float>{1, 1, 1, 1})) << "the frame sets it again before drawing";
    const QeRnParameterRange* range = parameters->getRange(registration.index);
    ASSERT_NE(range, nullptr);
    EXPECT_EQ(range->count, 2u) << "both scene blocks hold g_sceneHDR";
}

// A block a game system names, added after the enable, is laid out at once: its names resolve
// through the scopes, a write through a scope reaches that list's copy, and the renderer's own
// scene constants are found again in the new layout.
TEST_F(FrameTest, AGameParameterBlockAddedAfterTheEnableIsLaidOutAtOnce)
{
    parameters->addScope("player1");
    scene("p1", "cam", full, "player1");
    renderer->enable();
    const uint32_t player1 = parameters->findScope("player1")->scopeIndex;
    // The name must be unknown before the add; otherwise finding it afterwards would prove
    // nothing.
    EXPECT_EQ(parameters->findParameter(player1, "p_fog"), QeRnParameterSystem::NO_PARAMETER);
    const QeGfxConstantBlockEntry entries[] = {{"p_light", 1}, {"p_fog", 1}};
    ASSERT_NE(renderer->addParameterBlock(true, entries, 2), nullptr);
    // Indices are looked up after the add, since a new layout can move them.
    const uint32_t fog = parameters->findParameter(player1, "p_fog");
    ASSERT_NE(fog, QeRnParameterSystem::NO_PARAMETER);
    const float value[4] = {0.5f, 0.25f, 1, 2};
    const QeRnParameterRange* range = parameters->getRange(fog);
    ASSERT_NE(range, nullptr);
    // The end of the record range is exclusive. The value is written before the frame and must
    // survive it, as the renderer sets no constant of this name.
    parameters->copyVectors(range->first, range->first + range->count, value, 1);
    frame(0.5, 0.25);
    EXPECT_EQ(constant("p_fog", 0, player1), (std::vector<float>{0.5f, 0.25f, 1, 2}));
    EXPECT_EQ(constant("g_time", 0), (std::vector<float>{0.5f, 0.5f, 0.25f, 0.25f})) << "scene constants found again";
}

// A post-process description enters its constants as named vectors when it is made, which is
// after the pipeline's build: they are laid out at once, with their values where the passes read
// them, and the layout serial changes so whoever keeps a scope's indices looks them up again;
// frames after it build nothing.
TEST_F(FrameTest, NamedVectorsEnteredAfterTheBuildAreLaidOutAtOnce)
{
    parameters->addScope("player1");
    scene("p1", "cam", full, "player1");
    renderer->enable();
    const uint32_t layout = renderer->getParameterLayoutSerial();
    const uint32_t player1 = parameters->findScope("player1")->scopeIndex;
    const float initial[4] = {0.5f, 0.5f, 0.35f, 0.35f};
    const uint32_t named = parameters->addNamedVector("final_motion_luminanceParams", initial);
    ASSERT_NE(named, QeRnParameterSystem::NO_PARAMETER);
    // The index lies within the vectors already built, so the layout was made during the add and
    // not left for a later frame.
    EXPECT_GT(parameters->getBuiltVectorCount(), named);
    EXPECT_EQ(renderer->getParameterLayoutSerial(), layout + 1);
    EXPECT_NE(parameters->findParameter(player1, "final_motion_luminanceParams"), QeRnParameterSystem::NO_PARAMETER);
    const QeRnScopeList* list = parameters->getScopeListAt(0);
    ASSERT_NE(list, nullptr);
    const float* row = parameters->getVectorRow(list->listIndex);
    ASSERT_NE(row, nullptr);
    // A row holds four floats per vector, so vector n starts at float 4 * n. The multiplication is
    // done in 64 bits so that it cannot wrap in 32.
    EXPECT_EQ(std::vector<float>(row + uint64_t(named) * 4, row + uint64_t(named) * 4 + 4),
              std::vector<float>(initial, initial + 4))
        << "the description's value is in place";

    frame();
    frame();
    EXPECT_EQ(renderer->getParameterLayoutSerial(), layout + 1) << "nothing new: no build";
}

TEST_F(FrameTest, AScopeDestroyedBeforeItsRegistrationCompletesIsNeverWritten)
{
    parameters->addScope("player1");
    scene("p1", "cam", full, "player1");
    renderer->enable();
    Registration registration;
    // Destroyed in the same half as its registration: the destroy withdraws it in the pass.
    delete new QeRenderParameterScope("player1", &Registration::done, &registration);
    // This single swap sees the registration and its withdrawal together.
    frame();
    // Registered in one frame, destroyed by the update thread before the next swap: the
    // completion sees the destroy record waiting and drops the registration.
    QeRenderParameterScope* late = new QeRenderParameterScope("player1", &Registration::done, &registration);
    frame();
    // After one frame the registration has been taken in but not completed, which is the state the
    // delete below has to meet.
    EXPECT_EQ(parameters->getPendingRegistrationCount(), 1u);
    delete late;
    frame();
    // A second frame gives a registration that was wrongly kept another swap in which to complete.
    frame();
    EXPECT_TRUE(registration.names.empty());
    EXPECT_EQ(parameters->getPendingRegistrationCount(), 0u);
}

// ---- The scene buffer and published targets.

namespace {
// Walks the commands in another scene's buffer from inside a callback scene. This has to happen
// during the frame, because the buffer is emptied at its end; the callback scene must therefore
// come later in the list than `main`.
struct BufferReader {
    static void call(void* context, QeRnScene*)
    {
        BufferReader& r = *static_cast<BufferReader*>(context);
        const QeFrameBuffer& buffer = r.main->sceneCommands;
        uint32_t at = 0;
        // Runs to the used size and not to the end command, so anything written after the end
        // would also appear in `codes`.
        while (at + 4 <= buffer.used) {
            uint16_t code;
            memcpy(&code, buffer.base + at, 2);
            r.codes.push_back(code);
            if (code == QE_RN_CMD_VIEWPORT) {
                // After the 4-byte header come four 32-bit integers. The record is 28 bytes long;
                // its last 8 bytes are skipped.
                memcpy(r.viewport, buffer.base + at + 4, sizeof(r.viewport));
                at += 28;
            } else if (code == QE_RN_CMD_VS_BLOCK_DATA || code == QE_RN_CMD_PS_BLOCK_DATA) {
                // A block record is a 4-byte header, a pointer and the size in bytes; the
                // pointer's size depends on the platform, hence sizeof.
                uint32_t bytes;
                memcpy(&bytes, buffer.base + at + 4 + sizeof(void*), 4);
                // The data starts at the next multiple of 16, counted from the buffer's base. With
                // 8-byte pointers a record at 28 has its fields end at 44 and its data start at
                // 48.
                const uint32_t data = (at + 4 + uint32_t(sizeof(void*)) + 4 + 15) & ~15u;
                if (code == QE_RN_CMD_VS_BLOCK_DATA)
                    memcpy(r.vsTime, buffer.base + data + bytes - 16, 16); // "g_time" is the last entry
                // The next command starts at a multiple of 4 after the data: 32 bytes from 48 lead
                // to 80.
                at = (data + bytes + 3) & ~3u;
            } else {
                at += 4;
            }
        }
    }
    // Must be set before the first frame, as the call reads its buffer without a check.
    QeRnScene* main = nullptr;
    std::vector<uint32_t> codes;
    int32_t viewport[4] = {};
    float vsTime[4] = {};
};
} // namespace

TEST_F(FrameTest, EachMainSceneBufferHoldsItsViewportAndConstantBlocks)
{
    BufferReader reader;
    reader.main = scene("main", "cam", half);
    scene("reader", nullptr, full, nullptr, nullptr);
    // scene() can attach only the Callback type, so the reader's callback is put on the scene just
    // made, the last in the list.
    QeRnSceneCallback* c = manager->createCallback("read");
    c->function = &BufferReader::call;
    c->context = &reader;
    list->last()->callback = c;
    renderer->enable();
    frame(2.0, 3.0);
    EXPECT_EQ(reader.codes, (std::vector<uint32_t>{QE_RN_CMD_VIEWPORT, QE_RN_CMD_VS_BLOCK_DATA, QE_RN_CMD_PS_BLOCK_DATA,
                                                   QE_RN_CMD_END}));
    // The left half of the 64 x 32 target.
    EXPECT_EQ(std::vector<int32_t>(reader.viewport, reader.viewport + 4), (std::vector<int32_t>{0, 0, 32, 32}));
    EXPECT_EQ(std::vector<float>(reader.vsTime, reader.vsTime + 4), (std::vector<float>{2, 2, 3, 3}));
    EXPECT_EQ(reader.main->sceneCommands.used, 0u) << "emptied at the end of the frame";
}

TEST_F(FrameTest, GameParameterBlocksGrowTheSceneBuffersTheyAreCopiedInto)
{
    // Two blocks of 64 vectors each pass the default 2048-byte scene buffer between them; the
    // scene made before them and the one made after both carry every block.
    BufferReader reader;
    reader.main = scene("main", "cam", half);
    const uint32_t before = reader.main->sceneCommands.capacity;
    // All names are finished before c_str() is taken for the entries: a growing vector moves its
    // strings, which can leave earlier pointers dangling.
    std::vector<std::string> names;
    for (uint32_t i = 0; i < 128; ++i)
        names.push_back("p_value" + std::to_string(i));
    QeGfxConstantBlockEntry entries[2][64];
    for (uint32_t b = 0; b < 2; ++b)
        for (uint32_t i = 0; i < 64; ++i)
            entries[b][i] = {names[b * 64 + i].c_str(), 1};
    // 64 vectors of 16 bytes are 1024 bytes, so the two blocks add 2048 bytes of data to what each
    // scene buffer has to hold.
    ASSERT_NE(renderer->addParameterBlock(true, entries[0], 64), nullptr);
    ASSERT_NE(renderer->addParameterBlock(true, entries[1], 64), nullptr);
    EXPECT_GE(reader.main->sceneCommands.capacity, before + 2048u);
    scene("reader", nullptr, full, nullptr, nullptr);
    EXPECT_EQ(list->last()->sceneCommands.capacity, reader.main->sceneCommands.capacity);
    QeRnSceneCallback* c = manager->createCallback("read");
    c->function = &BufferReader::call;
    c->context = &reader;
    list->last()->callback = c;
    renderer->enable();
    frame(2.0, 3.0);
    // The scene's own pair of blocks, then the two game blocks. Both were added with `true` and
    // arrive as pixel shader blocks, so the last vertex block is still the scene's.
    EXPECT_EQ(reader.codes, (std::vector<uint32_t>{QE_RN_CMD_VIEWPORT, QE_RN_CMD_VS_BLOCK_DATA, QE_RN_CMD_PS_BLOCK_DATA,
                                                   QE_RN_CMD_PS_BLOCK_DATA, QE_RN_CMD_PS_BLOCK_DATA, QE_RN_CMD_END}));
}

TEST_F(FrameTest, RenderTargetsPublishTheirCurrentObjectUnderTheirSymbol)
{
    QeRnRenderTarget* shadow = manager->createRenderTarget("shadow");
    shadow->setup(QE_RN_TARGET_2D, 16, 16, 1, 0x2000, 1, 1, "s_shadowMap", 0);
    parameters->registerShaderSymbol("s_shadowMap");
    scene("main", "cam", full);
    // The second round enables again after a disable, so a binding that still held the object of
    // the first round would be noticed.
    for (int round = 0; round < 2; ++round) {
        renderer->enable();
        ASSERT_NE(shadow->object, nullptr);
        // The last symbol entered: the renderer enters the light buffers' symbols when it is built.
        const QeRnTextureBinding* slot = parameters->getSymbolRow(0)[parameters->getSymbolCount() - 1];
        ASSERT_NE(slot, nullptr);
        EXPECT_EQ(slot->kind, 5u) << "a 2D render target";
        EXPECT_EQ(slot->object, shadow->object) << "round " << round << ": the target's current object";
        frame();
        renderer->disable();
    }
}

// ---- Submission.

namespace {
// The start vertices of the draws the device executed, in order.
std::vector<uint32_t> drawnStarts(const std::vector<std::string>& lines)
{
    std::vector<uint32_t> out;
    for (const std::string& line : lines) {
        unsigned topology, count, start, instances;
        // Lines of other calls give fewer than four numbers and are skipped. Topology and count
        // are read merely to reach the start vertex.
        if (sscanf(line.c_str(), "draw %u %u %u %u", &topology, &count, &start, &instances) == 4)
            out.push_back(start);
    }
    return out;
}
} // namespace

TEST_F(FrameTest, ASceneWithoutItemsStillBindsClearsAndRunsItsSceneBuffer)
{
    scene("empty", "cam", half);
    renderer->enable();
    for (bool serial : {false, true}) {
        renderer->getFrameOptions().toggleParallelSubmission = serial;
        // Separates the two modes: a clear logged by the parallel frame must not satisfy the check
        // for the serial one.
        take();
        frame();
        EXPECT_TRUE(logged("clearColour")) << (serial ? "serial" : "parallel");
        EXPECT_TRUE(logged("setViewport 0 0 32 32 0 1")) << "the scene buffer's viewport";
    }
}

TEST_F(FrameTest, MoreChunksThanContextsFlushAndKeepTheSceneOrder)
{
    // Two deferred contexts, three scenes: the third chunk waits for a flush.
    scene("a", "cam", full);
    scene("b", "far", full);
    scene("c", "third", full);
    renderer->enable();
    // Given in descending order, so that the expected 1, 2 within a scene comes from the sort and
    // not from the append order.
    source.keys = {2, 1};
    std::vector<std::vector<uint32_t>> runs;
    for (bool serial : {false, true}) {
        renderer->getFrameOptions().toggleParallelSubmission = serial;
        take();
        frame();
        runs.push_back(drawnStarts(log));
    }
    // Start vertices are scene number times 1000 plus key: scene b, number 1, draws 1001 and 1002.
    // Chunks submitted out of order around the flush would break the rising sequence.
    EXPECT_EQ(runs[0], (std::vector<uint32_t>{1, 2, 1001, 1002, 2001, 2002})) << "scene order, key order";
    EXPECT_EQ(runs[1], runs[0]) << "serial submission draws the same";
}
