// The scene manager over the null device: names, refused repeats, scene ids, target-set sizes,
// pixel rectangles, camera limits and matrices, techniques' pass bits and the device set-ups
// chosen by the kinds of a set's targets; the camera plugin's commands.
#include "renderer/scene/pipeline/QeRnSceneManager.h"

#include "engine/source/renderer/device/gfx/QeGfxTestDevice.h"
#include "renderer/device/gfx/QeGfxObjectsDX11.h"
#include "renderer/scene/pipeline/QeRnPassTable.h"
#include "renderer/scene/pipeline/QeRnPostProcess.h"
#include "renderer/scene/pipeline/QeRnSceneObjects.h"
#include "support/QeTestHeap.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace qevo;

namespace {

// Each test builds a manager over a logging test device and two small heaps, fills it with named
// records, and checks what the manager derives from them. Records are plain data first: targets
// are put into sets, sets and viewports into scenes, and device objects appear with
// createGpuObjects(). Releasing those objects keeps the records, while clear() drops the records
// too. The fixture's destructor ends every test with a leak check on both heaps, so a test need
// not clean up after itself.
class SceneManagerTest : public qetest::GfxDeviceTest {
protected:
    SceneManagerTest() : objects("objects", 4u << 20), constants("constants", 1u << 20)
    {
        // Made in the body, once the heaps and the pass table it refers to exist. The last
        // argument comes back as the command capacity of each scene the first test looks at.
        manager = new QeRnSceneManager(objects, constants, *device, passes, 409600, 2048);
    }
    // The order matters: device objects go back while the base class still holds the device, then
    // the manager goes, and then both heaps must be empty. A test may have released or cleared
    // already, so both steps must also work a second time.
    ~SceneManagerTest() override
    {
        manager->releaseGpuObjects();
        delete manager;
        EXPECT_EQ(objects.liveCount(), 0u);
        EXPECT_EQ(constants.liveCount(), 0u);
    }
    // Makes a named target with one set of defaults; both depth kinds get 0x3000 and the others
    // 0x2000. The name must be new within the test, since a repeated name yields null and the
    // setup call would go through it.
    QeRnRenderTarget* target(const char* name, uint32_t kind, uint32_t w, uint32_t h)
    {
        QeRnRenderTarget* t = manager->createRenderTarget(name);
        t->setup(kind, w, h, 1, kind == QE_RN_TARGET_DEPTH || kind == QE_RN_TARGET_DEPTH_STENCIL ? 0x3000 : 0x2000, 1, 1, "", 0);
        return t;
    }

    qetest::QeTestHeap objects;
    qetest::QeTestHeap constants;
    QeRnPassTable passes;
    // A raw pointer rather than a member object, so that the destructor can delete it before it
    // counts what is left in the heaps.
    QeRnSceneManager* manager;
};

} // namespace

TEST_F(SceneManagerTest, NamesAreUniquePerKindExceptScenes)
{
    QeRnRenderTarget* first = manager->createRenderTarget("colour");
    ASSERT_NE(first, nullptr);
    // Opened after the first create has succeeded, so the code read below belongs to the refused
    // one.
    QeErrnoScope scope;
    EXPECT_EQ(manager->createRenderTarget("colour"), nullptr);
    EXPECT_EQ(scope.code, QE_EINVAL);
    EXPECT_EQ(manager->findRenderTarget("colour"), first);
    EXPECT_EQ(manager->findRenderTarget("Colour"), nullptr) << "case matters";
    EXPECT_NE(manager->createCamera("colour"), nullptr) << "another kind may share the name";

    // A name past 31 characters is cut, and found by its cut form.
    const char* longName = "a_render_target_name_longer_than_31_characters";
    // The name has 46 characters, so the stored form ends in "longer_tha".
    QeRnRenderTarget* cut = manager->createRenderTarget(longName);
    ASSERT_NE(cut, nullptr);
    EXPECT_EQ(strlen(cut->name.c_str()), 31u);
    // The full name still finds the record, so a lookup has to cut its argument the same way as
    // the create does. Two long names alike in their first 31 characters would therefore clash.
    EXPECT_EQ(manager->findRenderTarget(longName), cut);

    QeRnScene* a = manager->createScene("MAIN_SCENE");
    QeRnScene* b = manager->createScene("MAIN_SCENE");
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    EXPECT_NE(a, b);
    EXPECT_EQ(manager->getSceneCount(), 2u);
    EXPECT_EQ(a->sceneCommands.capacity, 2048u);

    // Sampler contexts are found by a number counted from 1 in order of creation, which leaves 0
    // free to mean "not found".
    EXPECT_EQ(manager->findSamplerContext("none"), 0u);
    manager->createSamplerContext("s0");
    manager->createSamplerContext("s1");
    EXPECT_EQ(manager->findSamplerContext("s1"), 2u);
}

TEST_F(SceneManagerTest, SceneIdsAndPassBits)
{
    EXPECT_EQ(manager->findOrAddSceneId("main"), 1u);
    EXPECT_EQ(manager->findOrAddSceneId("depth"), 2u);
    EXPECT_EQ(manager->findOrAddSceneId("MAIN_SCENE"), 3u);
    EXPECT_EQ(manager->findOrAddSceneId("MAIN_SCENE"), 3u) << "two scenes of one name share an id";
    // These two tables hold names this test never added. They are separate from the scene ids: id
    // 2 is "depth" there and "G_BUFFER" here.
    EXPECT_EQ(manager->getSceneTypes().find("G_BUFFER"), 2u);
    EXPECT_EQ(manager->getSortTypes().find("FrontToBack"), 4u);

    // The order decides the ids, from "main" as 1 to "ui_3dRefl" as 8. A pass's bit is 1 << (id -
    // 1), so "depth" gives 0x2 and "ui_3dRefl" gives 0x80. Moving a name changes the values
    // expected below.
    const char* passNames[] = {"main", "depth", "ghost", "ghostDepth", "FEKartDriver", "FEmain", "FEKartDriverRefl", "ui_3dRefl"};
    for (const char* n : passNames)
        passes.findOrAddPass(n);
    EXPECT_EQ(manager->createTechnique("depth")->passBit, 0x2u);
    EXPECT_EQ(manager->createTechnique("nothing")->passBit, 0u);
    // The two helpers differ for id 0, an unknown pass: one gives no bit at all, the other the top
    // bit.
    EXPECT_EQ(qeRnIdBitOrZero(passes.findPass("nothing")), 0u);
    EXPECT_EQ(qeRnIdBitOrTop(passes.findPass("nothing")), 0x80000000u);
    EXPECT_EQ(qeRnIdBitOrTop(passes.findPass("ui_3dRefl")), 0x80u);

    // A technique made before any material type names its pass takes the pass's bit once one does
    // (material types load while the pipeline does); a resolved bit stays.
    QeRnSceneTechnique* early = manager->createTechnique("gbuffer");
    ASSERT_NE(early, nullptr);
    EXPECT_EQ(early->passBit, 0u);
    manager->resolveTechniquePassBits();
    EXPECT_EQ(early->passBit, 0u) << "still no such pass";
    // Nine follows the eight names above, which also shows that creating the techniques "nothing"
    // and "gbuffer" added no pass. Its bit is 1 << 8, or 0x100.
    const uint32_t id = passes.findOrAddPass("gbuffer");
    ASSERT_EQ(id, 9u);
    manager->resolveTechniquePassBits();
    EXPECT_EQ(early->passBit, 0x100u);
    EXPECT_EQ(manager->findTechnique("depth")->passBit, 0x2u);
    EXPECT_EQ(manager->findTechnique("nothing")->passBit, 0u);

    QeRnNameTable small(2);
    EXPECT_EQ(small.findOrAdd("a"), 1u);
    EXPECT_EQ(small.findOrAdd("b"), 2u);
    EXPECT_EQ(small.findOrAdd("c"), 0u) << "full";
    EXPECT_EQ(small.findOrAdd(""), 0u);
    small.clear();
    EXPECT_EQ(small.find("a"), 0u);
}

TEST_F(SceneManagerTest, SetSizesAndPixelRectangles)
{
    QeRnRenderTargetSet* set = manager->createRenderTargetSet("set");
    // The set takes the larger value on each axis separately: 256x256 and 512x128 give 512x256, a
    // size neither target has. Index 4 is outside the colour slots, so its 4096x4096 target must
    // not count.
    set->setColourTarget(target("a", QE_RN_TARGET_2D, 256, 256), 0, false);
    set->setColourTarget(target("b", QE_RN_TARGET_2D, 512, 128), 1, false);
    set->setColourTarget(target("ignored", QE_RN_TARGET_2D, 4096, 4096), 4, false);
    EXPECT_EQ(set->width, 512u);
    EXPECT_EQ(set->height, 256u);

    QeRnRenderTargetSet* screen = manager->createRenderTargetSet("screen");
    screen->setColourTarget(manager->setBackBufferTarget(1280, 720), 0, false);
    QeRnViewport* right = manager->createViewport("right");
    // The viewport is given as left, top, width and height in fractions of the set. On 1280x720
    // the left edge is 0.5 * 1280 = 640, the width is also 640, and the aspect is 640 / 720.
    right->set(0.5f, 0.0f, 0.5f, 1.0f);
    QeRnScene* scene = manager->createScene("s");
    QeRnScene::Setup s;
    s.viewport = right;
    s.targetSet = screen;
    scene->setup(s);
    EXPECT_EQ(scene->pixelX, 640u);
    EXPECT_EQ(scene->pixelY, 0u);
    EXPECT_EQ(scene->pixelWidth, 640u);
    EXPECT_EQ(scene->pixelHeight, 720u);
    EXPECT_NEAR(scene->aspect, 0.888889f, 1e-6f);

    // Horizontally this runs from -0.5 to 1.5 and is cut to 0 to 1, hence the full 1280.
    // Vertically it fits: 0.25 * 720 = 180 and 0.5 * 720 = 360.
    right->set(-0.5f, 0.25f, 2.0f, 0.5f); // clamped into the set
    // The scene works from the viewport it was set up with, so a changed viewport needs this call
    // but no new setup.
    scene->updatePixelRectangle();
    EXPECT_EQ(scene->pixelX, 0u);
    EXPECT_EQ(scene->pixelY, 180u);
    EXPECT_EQ(scene->pixelWidth, 1280u);
    EXPECT_EQ(scene->pixelHeight, 360u);
    // A rectangle in pixels takes precedence over the fractions, which are still those set above.
    // The aspect follows it: 300 / 100 = 3.
    right->pixelLeft = 10;
    right->pixelTop = 20;
    right->pixelWidth = 300;
    right->pixelHeight = 100;
    scene->updatePixelRectangle();
    EXPECT_EQ(scene->pixelX, 10u);
    EXPECT_EQ(scene->pixelWidth, 300u);
    EXPECT_FLOAT_EQ(scene->aspect, 3.0f);
}

TEST_F(SceneManagerTest, CameraLimitsAndMatrices)
{
    QeRnSceneCamera* camera = manager->createCamera("camera0");
    // Each of the first three values is out of range and is brought to its limit: the angle to
    // 175, the near plane to 0 and the far plane to 1e20.
    camera->setPerspective(200.0f, -1.0f, 2e20f, 1.0f);
    EXPECT_EQ(camera->fov, 175.0f);
    EXPECT_EQ(camera->nearClip, 0.0f);
    EXPECT_EQ(camera->farClip, 1e20f);

    // Perspective, 90 degrees: c = 1.
    camera->setPerspective(90.0f, 1.0f, 101.0f, 2.0f);
    QeMatrix4 placement;
    qeMatrixIdentity(&placement);
    // Vectors are rows here, so the translation sits in row 3. The view is the inverse of the
    // placement, which for a pure translation just negates it.
    placement.row[3] = QeVector4{10.0f, 20.0f, 30.0f, 1.0f};
    camera->setViewMatrix(placement);
    camera->updateProjection();
    const float near = 1.0f, far = 101.0f;
    // Depth runs from 0 to 1 with the camera looking down -z. At z = -1 the third column gives
    // 1.01 - 1.01 = 0; at z = -101 it gives 102.01 - 1.01 = 101, which divided by w = 101 is 1.
    // The 2 in the first place is c times the camera's own aspect value.
    const float expected[16] = {2.0f, 0, 0, 0, 0, 1.0f, 0, 0, 0, 0, far / (near - far), -1.0f, 0, 0, near * far / (near - far), 0};
    for (int i = 0; i < 16; ++i)
        EXPECT_NEAR((&camera->projection.row[0].x)[i], expected[i], 1e-5f) << i;
    EXPECT_EQ(camera->view.row[3].x, -10.0f);
    EXPECT_EQ(camera->view.row[3].y, -20.0f);
    EXPECT_EQ(camera->view.row[3].z, -30.0f);
    QeMatrix4 withAspect;
    // The aspect passed in divides the x scale, 2 / 4 = 0.5.
    camera->getProjection(&withAspect, 4.0f);
    EXPECT_FLOAT_EQ(withAspect.row[0].x, 0.5f);

    // Orthographic; a placement rotated a quarter turn about y is inverted.
    camera->setOrthographic(-4.0f, 3.0f, 4.0f, -3.0f, 1.0f, 11.0f);
    placement.row[0] = QeVector4{0, 0, -1, 0};
    placement.row[1] = QeVector4{0, 1, 0, 0};
    placement.row[2] = QeVector4{1, 0, 0, 0};
    placement.row[3] = QeVector4{5, 0, 0, 1};
    camera->setViewMatrix(placement);
    camera->updateProjection();
    // The x scale is 2 / 8 and the y scale 2 / 6, from the extents -4 to 4 and -3 to 3. Depth uses
    // the range 11 - 1 = 10: the scale is -1 / 10 and the offset -1 / 10, so z = -1 maps to 0 and
    // z = -11 to 1.
    const float ortho[16] = {0.25f, 0, 0, 0, 0, 1.0f / 3.0f, 0, 0, 0, 0, -0.1f, 0, 0, 0, -0.1f, 1};
    for (int i = 0; i < 16; ++i)
        EXPECT_NEAR((&camera->projection.row[0].x)[i], ortho[i], 1e-6f) << i;
    QeMatrix4 product;
    // Multiplying back to the identity checks the inverse without spelling it out. With a rotation
    // present, negating the translation alone, enough in the first case, would fail here.
    qeMatrixMultiply(&product, placement, camera->view);
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
            EXPECT_NEAR((&product.row[r].x)[c], r == c ? 1.0f : 0.0f, 1e-6f) << r << "," << c;
}

TEST_F(SceneManagerTest, DeviceSetUpsFollowTheKindsOfTheTargets)
{
    QeRnRenderTargetSet* depthOnly = manager->createRenderTargetSet("depthOnly");
    depthOnly->setDepthTarget(target("shadow", QE_RN_TARGET_DEPTH, 1024, 1024), false);
    QeRnRenderTargetSet* wrong = manager->createRenderTargetSet("wrong");
    wrong->setColourTarget(target("ds", QE_RN_TARGET_DEPTH_STENCIL, 64, 64), 0, false);
    QeRnRenderTargetSet* colour = manager->createRenderTargetSet("colour");
    colour->setColourTarget(target("c", QE_RN_TARGET_2D, 64, 64), 0, false);
    colour->setDepthTarget(target("cds", QE_RN_TARGET_DEPTH_STENCIL, 64, 64), false);
    QeRnRenderTargetSet* back = manager->createRenderTargetSet("backbuffer");
    // Registering also makes the target findable as "backbuffer", which the checks below use.
    back->setColourTarget(manager->registerBackBufferTarget(), 0, false);
    QeRnRenderTargetSet* empty = manager->createRenderTargetSet("empty");

    // Called once every set has its targets, because the choice of set-up depends on what the set
    // holds at this point.
    manager->createGpuObjects();
    EXPECT_NE(manager->findRenderTarget("shadow")->object, nullptr);
    EXPECT_NE(depthOnly->setupObject, nullptr) << "a kind-3 depth target alone: depth-only set-up";
    EXPECT_EQ(wrong->setupObject, nullptr) << "colour target 0 of kind 5: none";
    EXPECT_NE(colour->setupObject, nullptr);
    EXPECT_NE(back->setupObject, nullptr);
    EXPECT_EQ(empty->setupObject, nullptr);
    // The target borrows the device's own back buffer instead of making an object. The cast brings
    // both sides to the same base type for the comparison.
    EXPECT_EQ(manager->findRenderTarget("backbuffer")->object, static_cast<QeGfxObject*>(device->getBackBuffer()));

    // Device objects go but the records stay, so the targets can still be looked up by name until
    // clear().
    manager->releaseGpuObjects();
    EXPECT_EQ(manager->findRenderTarget("shadow")->object, nullptr);
    EXPECT_EQ(depthOnly->setupObject, nullptr);
    EXPECT_NE(manager->findRenderTarget("backbuffer")->object, nullptr) << "the back buffer is the device's";
    manager->clear();
    EXPECT_EQ(manager->findRenderTargetSet("colour"), nullptr);
    EXPECT_EQ(manager->namedCount(QeRnSceneManager::RENDER_TARGETS), 0u);
}

TEST_F(SceneManagerTest, SceneListsChainInOrder)
{
    QeRnSceneList* list = manager->createSceneList("msaa");
    EXPECT_EQ(list->last(), nullptr);
    QeRnScene* a = manager->createScene("a");
    QeRnScene* b = manager->createScene("b");
    QeRnScene* c = manager->createScene("c");
    // On an empty list last() is null, and inserting after null makes the scene the head.
    list->insertAfter(a, list->last());
    list->insertAfter(c, list->last());
    // An insert in the middle has to hand a's old successor on to b, or c would drop off the
    // chain. The link is the scene's own next field, so a scene can stand in one list at a time.
    list->insertAfter(b, a);
    EXPECT_EQ(list->first, a);
    EXPECT_EQ(a->next, b);
    EXPECT_EQ(b->next, c);
    EXPECT_EQ(list->last(), c);
    EXPECT_EQ(manager->findSceneList("msaa"), list);
}

TEST_F(SceneManagerTest, MultisampledScenesResolveIntoA2DTargetOrTheBackBuffer)
{
    QeRnRenderTargetSet* msaa = manager->createRenderTargetSet("msaa");
    QeRnRenderTarget* colour = target("msaaColour", QE_RN_TARGET_MSAA, 64, 64);
    // Both fields are changed between setup and createGpuObjects(), so that the object is made
    // from the new values.
    colour->msaaLevel = 4;
    colour->format = 0x4000; // the multisampled R8G8B8A8
    msaa->setColourTarget(colour, 0, false);
    QeRnRenderTarget* resolved = target("resolved", QE_RN_TARGET_2D, 64, 64);
    QeRnRenderTarget* cube = target("cube", QE_RN_TARGET_CUBE, 64, 64);
    manager->registerBackBufferTarget();
    manager->createGpuObjects();
    ASSERT_NE(colour->object, nullptr);

    QeRnScene* scene = manager->createScene("s");
    QeRnScene::Setup s;
    s.targetSet = msaa;
    // A resolve needs a destination of the 2D kind or the back buffer. With none, or with a cube,
    // the scene must skip it without a device call.
    const struct {
        QeRnRenderTarget* resolveTarget;
        bool resolves;
    } cases[] = {{nullptr, false}, {resolved, true}, {manager->findRenderTarget("backbuffer"), true}, {cube, false}};
    for (const auto& c : cases) {
        s.resolveTarget = c.resolveTarget;
        scene->setup(s);
        // Placed after the setup and before the resolve, so that the log searched below holds this
        // case's calls; a resolve logged by an earlier case would make the cube case fail.
        take();
        scene->resolve(*device);
        EXPECT_EQ(logged("resolveSubresource"), c.resolves) << (c.resolveTarget ? c.resolveTarget->name.c_str() : "none");
    }
}

TEST_F(SceneManagerTest, PostProcessesKeepTheirOwnMappings)
{
    QeRnPostProcess* first = manager->createPostProcess("bloom");
    ASSERT_NE(first, nullptr);
    QeErrnoScope scope;
    EXPECT_EQ(manager->createPostProcess("bloom"), nullptr);
    EXPECT_EQ(scope.code, QE_EINVAL);
    QeRnPostProcessMapping records[2] = {{"source", "scene"}, {"out", "backbuffer"}};
    ASSERT_EQ(first->setup("bloom_description", records, 2), QE_OK);
    records[0].value[0] = 'X'; // the record holds a copy
    EXPECT_STREQ(first->mappings[0].value, "scene");
    EXPECT_STREQ(first->description.c_str(), "bloom_description");
    EXPECT_EQ(manager->findPostProcess("bloom"), first);
    // The pointer held in first is dead after this, so the check goes through a lookup by name.
    manager->clear(); // the mappings go back with the record
    EXPECT_EQ(manager->findPostProcess("bloom"), nullptr);
}

TEST_F(SceneManagerTest, AResizeGivesEachCreatedTargetTheRecordsSize)
{
    const struct {
        const char* name;
        uint32_t kind;
        uint32_t expectWidth; // the object's width after the resize
    } cases[] = {
        {"2d", QE_RN_TARGET_2D, 300},
        {"depth", QE_RN_TARGET_DEPTH, 300},
        {"ds", QE_RN_TARGET_DEPTH_STENCIL, 300},
        {"cube", QE_RN_TARGET_CUBE, 300},
        {"volume", QE_RN_TARGET_3D, 64}, // left alone
    };
    // The depth-stencil target needs another format than the helper's default, and it must be in
    // place before the objects are created.
    for (const auto& c : cases)
        if (c.kind == QE_RN_TARGET_DEPTH_STENCIL)
            target(c.name, c.kind, 64, 64)->format = 0x5001; // D24S8
        else
            target(c.name, c.kind, 64, 64);
    manager->createGpuObjects();
    for (const auto& c : cases) {
        QeRnRenderTarget* t = manager->findRenderTarget(c.name);
        ASSERT_NE(t->object, nullptr) << c.name;
        // This changes the record alone; the object keeps its 64x64 until resizeRenderTargets()
        // compares or applies the new size.
        t->width = 300;
        t->height = 200;
    }
    manager->resizeRenderTargets();
    for (const auto& c : cases) {
        // Read again from the record after the resize, not kept from before it, in case the object
        // was replaced.
        const QeGfxObject* o = manager->findRenderTarget(c.name)->object;
        uint32_t width = 0, textureWidth = 0; // kept, and of the texture made
        // The casts are unchecked, so each branch must name the class that belongs to its kind.
        if (c.kind == QE_RN_TARGET_2D) {
            const auto* t = static_cast<const QeGfxRenderTarget2DDX11*>(o);
            width = t->getDesc().width, textureWidth = t->native.nativeDesc.width;
        } else if (c.kind == QE_RN_TARGET_DEPTH) {
            const auto* t = static_cast<const QeGfxRenderTargetDepthDX11*>(o);
            width = t->getDesc().width, textureWidth = t->native.nativeDesc.width;
        } else if (c.kind == QE_RN_TARGET_DEPTH_STENCIL) {
            const auto* t = static_cast<const QeGfxDepthStencilTargetDX11*>(o);
            width = t->getDesc().width, textureWidth = t->native.nativeDesc.width;
        } else if (c.kind == QE_RN_TARGET_CUBE) {
            const auto* t = static_cast<const QeGfxRenderTargetCubeDX11*>(o);
            // A cube has a single edge length. With a record of 300x200 it comes from the width.
            width = t->getDesc().size, textureWidth = t->native.nativeDesc.width;
        } else {
            const auto* t = static_cast<const QeGfxRenderTarget3DDX11*>(o);
            width = t->getDesc().width, textureWidth = t->native.nativeDesc.width;
        }
        EXPECT_EQ(width, c.expectWidth) << c.name;
        EXPECT_EQ(textureWidth, c.expectWidth) << c.name << ": the texture is made again at once";
    }
}
