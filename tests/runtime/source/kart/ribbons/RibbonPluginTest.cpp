// The ribbon and skid-mark render plugins against a published plugin host: registration of
// their factories and scene-job sources, the render-side objects behind RibbonEffect and
// AOInterface, and the visible items they list in a view's scenes.
#include "kart/ribbons/DistanceTrailPlugin.h"
#include "kart/ribbons/RibbonPlugin.h"
#include "kart/skids/AOInterface.h"
#include "kart/skids/SkidMarkPlugin.h"
#include "kart/skids/SkidMarkRenderer.h"
#include "renderer/device/gfx/QeGfxDX11.h"
#include "renderer/device/gfx/QeGfxNullBackend.h"
#include "renderer/scene/frame/QeRnFrame.h"
#include "renderer/scene/frame/QeRnVisibleList.h"
#include "renderer/scene/interfaces/QeRnDisplayList.h"
#include "renderer/scene/pipeline/QeRnPassTable.h"
#include "runtime/source/kart/ribbons/RibbonTestValues.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace {

// A published host whose pass table knows "main" and the "default" stage, and one view of one
// scene drawing "main", looking at the whole clip cube.
class PluginHost : public ribbontest::RibbonValues {
protected:
    // Runs before every test body, so the pass table is filled and the host is published before a
    // test makes its plugin. A plugin registers itself with the published host as it is made,
    // which is why none of the tests passes the host to a constructor.
    void SetUp() override
    {
        ribbontest::RibbonValues::SetUp();
        // "shadow" goes in before "main" so that it takes the first bit. The tests rely on this
        // order when they set view.passBits to 1 to get a view that draws "shadow" but not "main".
        passes.findOrAddPass("shadow");
        mainBit = qevo::qeRnIdBitOrZero(passes.findOrAddPass("main"));
        stage = passes.findOrAddStage("default");
        host.setPassTable(&passes);
        qevo::qeRnSetPluginHost(&host);
        qevo::QeMatrix4 identity;
        qevo::qeMatrixIdentity(&identity);
        view.frustum.fromMatrix(identity, true);
        view.eye = qevo::QeVector4{0, 0, -5, 1};
        view.passBits = mainBit;
        // desc shares the range over commandBytes, so the commandOffset of a listed item counts
        // from the start of that array. firstCode depends on this.
        drawCalls.setRange(commandBytes, sizeof(commandBytes));
        desc.drawCalls.shareFrom(drawCalls);
        desc.passBits = mainBit;
        desc.sortKind = 0;
        list = qevo::QeRnVisibleList::create(pool, 16);
        ASSERT_NE(list, nullptr);
        // The request holds addresses, not copies. A test can change view.passBits between two
        // addSceneJobs calls and the second call sees the new value.
        request.request = &view;
        request.lists = &list;
        request.descs = &desc;
        request.descStart = 0;
        request.descCount = 1;
    }
    // By now the plugins, which are locals of the test body, have been destroyed while the host
    // was still published, so they could take themselves off it. The list goes back before the
    // base fixture ends.
    void TearDown() override
    {
        qevo::QeRnVisibleList::destroy(list);
        qevo::qeRnSetPluginHost(nullptr);
        ribbontest::RibbonValues::TearDown();
    }
    // Reads the 16-bit code that opens an item's commands. It is copied out bytewise because the
    // offset is a plain byte position in a raw buffer.
    uint16_t firstCode(const qevo::QeRnVisibleItem& item) const
    {
        uint16_t code;
        std::memcpy(&code, commandBytes + item.commandOffset, 2);
        return code;
    }

    qevo::QeRnPluginHost host{pool, nullptr, nullptr};
    qevo::QeRnPassTable passes;
    uint32_t mainBit = 0, stage = 0;
    qevo::QeRnVisibilityRequest view = {};
    alignas(16) uint8_t commandBytes[8192];
    qevo::QeFrameBuffer drawCalls;
    qevo::QeRnSceneVisDesc desc;
    qevo::QeRnVisibleList* list = nullptr;
    qevo::QeRnSceneJobRequest request = {};
};

// The test materials' passes, moved to the host's "main" bit and "default" stage.
class HostServices : public ribbontest::CountingServices {
public:
    HostServices(uint32_t bit, uint32_t stage) : bit(bit), stage(stage) {}
    // Lets the base class fill the whole description, then replaces the mask and id of the first
    // pass alone. A uri the base class doesn't know still fails, so tests of missing materials
    // keep working. Without the replacement the pass would not match the bit the host gave to
    // "main".
    bool findMaterial(const char* uri, game::RibbonMaterialInfo* out) override
    {
        if (!CountingServices::findMaterial(uri, out))
            return false;
        out->passes[0].passMask = bit;
        out->passes[0].passId = stage;
        return true;
    }
    uint32_t bit, stage;
};

} // namespace

// The plugin lives in an inner block so that both ends of its life can be checked: the host counts
// it while the block runs and has forgotten it, its job source and its factory afterwards.
TEST_F(PluginHost, RibbonPluginListsARibbonInAViewOfTheMainPass)
{
    // Declared outside the block because the plugin keeps using the address it is given; the
    // services have to outlive it.
    HostServices hostServices(mainBit, stage);
    {
        game::RibbonPlugin plugin(pool, nullptr, nullptr, &hostServices);
        ASSERT_EQ(plugin.getCreateError(), qevo::QE_OK);
        EXPECT_EQ(host.getPluginCount(), 1u);
        EXPECT_EQ(host.getSceneJobSourceCount(), 1u);
        qevo::QeRnObjectFactory* factory = host.findFactory(&game::RibbonEffect::typeInfo);
        ASSERT_NE(factory, nullptr);
        // The create block is a 4-byte name length followed by the name and its terminator. For
        // "trail" the length is 5 but 6 bytes are copied, since the terminator is not counted.
        uint8_t block[game::kRibbonCreateBytes] = {};
        const uint32_t length = 5;
        std::memcpy(block, &length, 4);
        std::memcpy(block + 4, "trail", 6);
        qevo::QeRnObject* object = factory->createObject(block);
        ASSERT_NE(object, nullptr);
        // The second value is the record's size in bytes, counting 16 for the record itself. A
        // start has no payload and says 16; a world matrix adds 64.
        const qevo::QeRnCommandRecord start = {game::RIBBON_COMMAND_START, 16, nullptr};
        object->handleCommand(start, nullptr);
        // The emitter moves through x = -0.5, -0.25, 0 and 0.25 at depth 0.5, which stays inside
        // the clip cube, so the ribbon can't be culled. beginFrame follows each move because a
        // position becomes a ribbon point only when the frame is updated.
        for (int frame = 0; frame < 4; ++frame) {
            const qevo::QeMatrix4 world = ribbontest::placedAt(-0.5f + 0.25f * float(frame), 0.0f, 0.5f);
            const qevo::QeRnCommandRecord move = {game::RIBBON_COMMAND_WORLD_MATRIX, 16 + 64, nullptr};
            object->handleCommand(move, &world);
            plugin.beginFrame(1, 1);
        }
        EXPECT_EQ(plugin.getDrawBlockCount(), 1u);
        plugin.addSceneJobs(request);
        ASSERT_EQ(list->getCount(), 1u);
        EXPECT_GT(list->items[0].commandBytes, 0u);
        EXPECT_EQ(firstCode(list->items[0]), 41); // the pass's state block first
        // A view without the "main" pass lists nothing.
        view.passBits = 1; // "shadow"
        // The list is not cleared first, so a count that stays at 1 shows that this call added
        // nothing.
        plugin.addSceneJobs(request);
        EXPECT_EQ(list->getCount(), 1u);
        // The object owns its ribbon instance: destroying it through the factory brings the
        // renderer's count back to 0 while the plugin is still alive.
        factory->destroyObject(object);
        EXPECT_EQ(plugin.getRenderer().getInstanceCount(), 0u);
    }
    EXPECT_EQ(host.getPluginCount(), 0u);
    EXPECT_EQ(host.getSceneJobSourceCount(), 0u);
    EXPECT_EQ(host.findFactory(&game::RibbonEffect::typeInfo), nullptr);
}

namespace {

// A distance trail's frames 3 m apart along z, each its world matrix and the effect's nodes.
void feedTrail(qevo::QeRnObject& object, int frames)
{
    // The positions run z = -0.9, 2.1, 5.1 and so on. Each call starts again at -0.9, so feeding
    // one frame and later three repeats the first position instead of going on from it.
    for (int frame = 0; frame < frames; ++frame) {
        game::DistanceTrailFrame payload = {};
        payload.world = ribbontest::placedAt(0.0f, 0.0f, 3.0f * float(frame) - 0.9f);
        for (qevo::QeVector4& point : payload.nodes.curvePoints)
            point = qevo::QeVector4{1, 1, 1, 1};
        payload.nodes.curveParameters = qevo::QeVector4{0.1f, 0.1f, 0.0f, 10.0f};
        const qevo::QeRnCommandRecord record = {game::DISTANCE_TRAIL_COMMAND_FRAME,
                                                uint32_t(16 + sizeof(payload)), nullptr};
        object.handleCommand(record, &payload);
    }
}

} // namespace

// Follows one trail from a single point, which draws nothing, to a full pair of strips and then to
// its removal. The draw blocks are rebuilt by beginFrame, so each step feeds commands first, then
// begins a frame, then looks at the count.
TEST_F(PluginHost, DistanceTrailPluginListsBothStripsOfATrailInAViewOfTheMainPass)
{
    HostServices hostServices(mainBit, stage);
    {
        game::DistanceTrailPlugin plugin(pool, nullptr, nullptr, &hostServices);
        ASSERT_EQ(plugin.getCreateError(), qevo::QE_OK);
        EXPECT_EQ(host.getSceneJobSourceCount(), 1u);
        qevo::QeRnObjectFactory* factory = host.findFactory(&game::DistanceTrailEffect::typeInfo);
        ASSERT_NE(factory, nullptr);
        // Unlike the ribbon factory's objects, these are made without a create block, as a trail
        // has no template name to pass.
        qevo::QeRnObject* object = factory->createObject(nullptr);
        ASSERT_NE(object, nullptr);
        EXPECT_EQ(plugin.getTrailCount(), 1u);
        // One point is no trail yet.
        feedTrail(*object, 1);
        plugin.beginFrame(1, 1);
        EXPECT_EQ(plugin.getDrawBlockCount(), 0u);
        // A frame shorter than its record is ignored.
        const qevo::QeRnCommandRecord cut = {game::DISTANCE_TRAIL_COMMAND_FRAME, 16 + 64, nullptr};
        const qevo::QeMatrix4 far = ribbontest::placedAt(0.0f, 0.0f, 50.0f);
        object->handleCommand(cut, &far);
        plugin.beginFrame(1, 1);
        EXPECT_EQ(plugin.getDrawBlockCount(), 0u);
        feedTrail(*object, 3);
        plugin.beginFrame(1, 1);
        EXPECT_TRUE(plugin.hasMaterial());
        EXPECT_EQ(plugin.getDrawBlockCount(), game::kDistanceTrailStrips);
        plugin.addSceneJobs(request);
        // Each strip has its own draw block and its own visible item, so the blocks and the list
        // grow by the same number.
        ASSERT_EQ(list->getCount(), game::kDistanceTrailStrips);
        EXPECT_EQ(firstCode(list->items[0]), 41); // the pass's state block first
        view.passBits = 1; // "shadow"
        plugin.addSceneJobs(request);
        EXPECT_EQ(list->getCount(), game::kDistanceTrailStrips);
        factory->destroyObject(object);
        EXPECT_EQ(plugin.getTrailCount(), 0u);
        // The blocks are gathered anew for the frame; once the trail is gone, none are left from
        // the frame before.
        plugin.beginFrame(1, 1);
        EXPECT_EQ(plugin.getDrawBlockCount(), 0u);
    }
    EXPECT_EQ(host.getSceneJobSourceCount(), 0u);
    EXPECT_EQ(host.findFactory(&game::DistanceTrailEffect::typeInfo), nullptr);
}

TEST_F(PluginHost, DistanceTrailPluginKeepsAtMostItsTrailsAndIgnoresTheRest)
{
    HostServices hostServices(mainBit, stage);
    game::DistanceTrailPlugin plugin(pool, nullptr, nullptr, &hostServices);
    qevo::QeRnObjectFactory* factory = host.findFactory(&game::DistanceTrailEffect::typeInfo);
    ASSERT_NE(factory, nullptr);
    std::vector<qevo::QeRnObject*> objects;
    // The loop includes kMaxTrails itself, so it makes one object more than there are trails. The
    // last one must still be a valid object, because its owner goes on sending it commands and
    // destroys it like the others.
    for (uint32_t i = 0; i <= game::DistanceTrailPlugin::kMaxTrails; ++i) {
        objects.push_back(factory->createObject(nullptr));
        ASSERT_NE(objects.back(), nullptr);
    }
    EXPECT_EQ(plugin.getTrailCount(), game::DistanceTrailPlugin::kMaxTrails);
    feedTrail(*objects.back(), 3); // the one without a trail: nothing to draw, nothing broken
    plugin.beginFrame(1, 1);
    EXPECT_EQ(plugin.getDrawBlockCount(), 0u);
    // The first object still has its trail, which shows that the surplus one neither took it over
    // nor disturbed it.
    feedTrail(*objects.front(), 3);
    plugin.beginFrame(1, 1);
    EXPECT_EQ(plugin.getDrawBlockCount(), game::kDistanceTrailStrips);
    // The object without a trail is destroyed too. The count has to end at exactly 0, so it must
    // not give back a trail it never had.
    for (qevo::QeRnObject* object : objects)
        factory->destroyObject(object);
    EXPECT_EQ(plugin.getTrailCount(), 0u);
}

TEST_F(PluginHost, SkidPluginAppliesBlobCommandsAndListsTrailsAndBlobs)
{
    // The renderer belongs to the test, not to the plugin, and is used again after the plugin has
    // gone. The state of blob slot 4 is carried from the first half of the test to the second.
    game::SkidMarkRenderer skids;
    {
        game::SkidMarkPlugin plugin(pool, skids, nullptr, nullptr);
        ASSERT_EQ(plugin.getCreateError(), qevo::QE_OK);
        qevo::QeRnObjectFactory* factory = host.findFactory(&game::AOInterface::typeInfo);
        ASSERT_NE(factory, nullptr);
        qevo::QeRnObject* object = factory->createObject(nullptr);
        ASSERT_NE(object, nullptr);
        game::SkidBlobArgs args = {};
        args.centre = qevo::QeVector4{0, 0, 0.5f, 1};
        args.tangent = qevo::QeVector4{1, 0, 0, 0};
        args.binormal = qevo::QeVector4{0, 0, 1, 0};
        args.visible = true;
        args.radius = 0.2f;
        args.tint = qevo::QeVector4{0, 0, 0, 0.5f};
        // Packs the slot number together with the arguments, so the command's payload says by
        // itself which blob it changes.
        const game::SkidBlobRecord record = game::skidPackBlob(4, args);
        const qevo::QeRnCommandRecord blobCommand = {game::AO_COMMAND_BLOB, uint32_t(16 + sizeof(record)), nullptr};
        object->handleCommand(blobCommand, &record);
        EXPECT_EQ(skids.getBlob(4).free, 0);
        const uint32_t slot = 4;
        const qevo::QeRnCommandRecord freeCommand = {game::AO_COMMAND_FREE_BLOB, 16 + 4, nullptr};
        object->handleCommand(freeCommand, &slot);
        EXPECT_EQ(skids.getBlob(4).free, 1);
        // The payload pointer still leads to a complete record; only the size in the header is
        // short. The slot staying free shows that the size in the header decides.
        const qevo::QeRnCommandRecord shortBlob = {game::AO_COMMAND_BLOB, 16 + 8, nullptr};
        object->handleCommand(shortBlob, &record); // too short: ignored
        EXPECT_EQ(skids.getBlob(4).free, 1);
        // Fills slot 4 once more and then destroys the object. The blob remains, as it is kept by
        // the renderer, and the second half of the test counts it as its second item.
        object->handleCommand(blobCommand, &record);
        factory->destroyObject(object);
        // Without a device the plugin has no meshes and lists nothing.
        plugin.beginFrame(1, 1);
        plugin.addSceneJobs(request);
        EXPECT_EQ(list->getCount(), 0u);
    }
    EXPECT_EQ(host.findFactory(&game::AOInterface::typeInfo), nullptr);

    // The renderer's scene items with a style and the blob material in place.
    HostServices hostServices(mainBit, stage);
    game::RibbonMaterialInfo material;
    ASSERT_TRUE(hostServices.findMaterial("skid", &material));
    ASSERT_EQ(skids.addStyle("skid_plain", &material, 0, 1), 0);
    skids.setBlobMaterial(0, game::SkidBlobMaterial{true, material, 0, 1, 2, 3, 0});
    // The renderer is handed its three meshes as plain addresses, so distinct non-null pointers
    // are enough to let it write items without a device.
    int tokens[3];
    skids.setMeshes(&tokens[0], &tokens[1], &tokens[2]);
    // Points are added to a set of the test's own. synchronise brings them over to the renderer,
    // buildRenderList prepares what is to be drawn and addSceneItems lists it; the calls have to
    // come in that order.
    game::SkidTrailSet written;
    const int32_t t = written.allocate(nullptr, 0);
    for (float x : {-0.5f, 0.1f, 0.7f})
        written.addPoint(t, qevo::QeVector4{x, 0, 0.5f, 1}, qevo::QeVector4{0, 1, 0, 0}, qevo::QeVector4{0, 0, 1, 0}, 1.0f);
    skids.synchronise(written);
    skids.buildRenderList();
    skids.addSceneItems(request, stage); // no job list: the trail is drawn in place
    ASSERT_EQ(list->getCount(), 2u);     // the trail and the blob of slot 4
    EXPECT_EQ(firstCode(list->items[0]), 41);
    EXPECT_EQ(firstCode(list->items[1]), 41);
    // Out of the view: a trail far off to the side is culled.
    game::SkidTrailSet far;
    const int32_t f = far.allocate(nullptr, 0);
    for (float x : {50.0f, 50.6f})
        far.addPoint(f, qevo::QeVector4{x, 0, 0.5f, 1}, qevo::QeVector4{0, 1, 0, 0}, qevo::QeVector4{0, 0, 1, 0}, 1.0f);
    skids.synchronise(far);
    // The blob is freed and the list cleared so that a count of 0 can only mean that the trail
    // around x = 50 was culled. synchronise has already put this set in place of the trail drawn
    // before.
    skids.freeBlob(4);
    list->clear();
    skids.buildRenderList();
    skids.addSceneItems(request, stage);
    EXPECT_EQ(list->getCount(), 0u);
}

// A name is kept to 15 characters when it is added, but the name searched for is not cut. The long
// name is therefore found by its first 15 characters and not by its full text. Case counts here,
// unlike in ribbon template names.
TEST(SkidStyleSources, NamesAreCutAndFoundExactly)
{
    game::SkidStyleSources sources = {};
    EXPECT_EQ(sources.add("skid_plain", "iaid://ixo_package/materials/skid_plain.material"), 0);
    EXPECT_EQ(sources.add("a_name_longer_than_fifteen", "x"), 1);
    EXPECT_EQ(sources.find("skid_plain"), 0);
    EXPECT_EQ(sources.find("a_name_longer_t"), 1); // kept as cut
    EXPECT_EQ(sources.find("a_name_longer_than_fifteen"), -1);
    EXPECT_EQ(sources.find("Skid_plain"), -1);
    game::SkidMarkRenderer render;
    sources.version = 1;
    render.takeStyles(sources);
    EXPECT_EQ(render.getStyleCount(), 2u);
    EXPECT_EQ(render.findStyle("skid_plain"), 0);
}

// A renderer disabled (pipeline reload, shut-down) resets its plugins: every ribbon's vertex
// buffer goes, and the enable that follows (bindPasses) uploads them again from their CPU copy;
// nothing is drawn in between.
TEST_F(PluginHost, RibbonPluginReleasesBuffersOnResetAndRestoresThemOnBind)
{
    HostServices hostServices(mainBit, stage);
    game::RibbonPlugin plugin(pool, nullptr, nullptr, &hostServices);
    qevo::QeRnObjectFactory* factory = host.findFactory(&game::RibbonEffect::typeInfo);
    ASSERT_NE(factory, nullptr);
    uint8_t block[game::kRibbonCreateBytes] = {};
    const uint32_t length = 5;
    std::memcpy(block, &length, 4);
    std::memcpy(block + 4, "trail", 6);
    // Both ribbons own a vertex buffer, but only the first is started. That is why the test
    // expects two live buffers and a single draw block.
    qevo::QeRnObject* objects[2] = {factory->createObject(block), factory->createObject(block)};
    ASSERT_NE(objects[0], nullptr);
    ASSERT_NE(objects[1], nullptr);
    EXPECT_EQ(hostServices.live, 2);
    const qevo::QeRnCommandRecord start = {game::RIBBON_COMMAND_START, 16, nullptr};
    objects[0]->handleCommand(start, nullptr);
    for (int frame = 0; frame < 4; ++frame) {
        const qevo::QeMatrix4 world = ribbontest::placedAt(-0.5f + 0.25f * float(frame), 0.0f, 0.5f);
        const qevo::QeRnCommandRecord move = {game::RIBBON_COMMAND_WORLD_MATRIX, 16 + 64, nullptr};
        objects[0]->handleCommand(move, &world);
        plugin.beginFrame(1, 1);
    }
    ASSERT_EQ(plugin.getDrawBlockCount(), 1u);

    // Releases the buffers of both ribbons and empties the draw blocks, yet keeps the instances
    // with their points, which the bind further down relies on.
    ASSERT_EQ(plugin.reset(), qevo::QE_OK);
    EXPECT_EQ(hostServices.live, 0);
    EXPECT_EQ(plugin.getDrawBlockCount(), 0u);
    plugin.beginFrame(1, 1);
    EXPECT_EQ(plugin.getDrawBlockCount(), 0u) << "a ribbon without its buffer is not drawn";

    ASSERT_EQ(plugin.bindPasses(), qevo::QE_OK);
    EXPECT_EQ(hostServices.live, 2);
    // The block is back without a new start or move command, so the points gathered before the
    // reset have survived it.
    plugin.beginFrame(1, 1);
    EXPECT_EQ(plugin.getDrawBlockCount(), 1u);
    plugin.addSceneJobs(request);
    EXPECT_EQ(list->getCount(), 1u);
    for (qevo::QeRnObject* object : objects)
        factory->destroyObject(object);
    EXPECT_EQ(hostServices.live, 0);
}

// The skid plugin's trail strip and blob quad live on the device from the plugin's making to its
// reset, come back on bindPasses, and are forgotten (not destroyed) once the renderer has gone.
TEST_F(PluginHost, SkidPluginMeshesFollowTheRenderersResetAndEnable)
{
    qevo::QeGfxNullBackend backend;
    qevo::QeGfxDeviceDesc desc;
    qevo::qeGfxDefaultDeviceDesc(&desc);
    auto* device = new qevo::QeGfxDX11(pool, backend, desc);
    // The device holds references of its own. Taking the count before the plugin is made lets the
    // differences below measure the plugin's meshes alone.
    const int64_t before = backend.getLiveReferences();
    game::SkidMarkRenderer skids;
    {
        game::SkidMarkPlugin plugin(pool, skids, nullptr, device);
        const int64_t meshes = backend.getLiveReferences() - before;
        EXPECT_EQ(meshes, 3) << "strip, quad and its indices";
        ASSERT_EQ(plugin.reset(), qevo::QE_OK);
        EXPECT_EQ(backend.getLiveReferences(), before);
        ASSERT_EQ(plugin.reset(), qevo::QE_OK); // twice: nothing more to release
        ASSERT_EQ(plugin.bindPasses(), qevo::QE_OK);
        EXPECT_EQ(backend.getLiveReferences() - before, meshes);
        ASSERT_EQ(plugin.bindPasses(), qevo::QE_OK); // enabled again: not made twice
        EXPECT_EQ(backend.getLiveReferences() - before, meshes);
        ASSERT_EQ(plugin.reset(), qevo::QE_OK);
    }
    EXPECT_EQ(backend.getLiveReferences(), before);
    // The device goes last, because the plugin was given its address and had to be destroyed
    // first.
    delete device;
}
