// The mesh-group, model and new-model plugins over loaded mesh groups and models: instance
// constants and draw-slot spheres, model trees (pending attaches, subtrees, node pools), and
// new-model objects (layout, commands, visibility records through the job), their command
// queue and its jobs, and their skin palettes.
#include "engine/source/renderer/scene/interfaces/QeRenderTestSupport.h"
#include "engine/source/renderer/scene/models/QeRnMeshGroupTestSupport.h"
#include "renderer/device/gfx/QeGfxDX11.h"
#include "renderer/device/gfx/QeGfxObjects.h"
#include "renderer/scene/frame/QeRnVisibleList.h"
#include "renderer/scene/interfaces/QeRenderMeshGroup.h"
#include "renderer/scene/interfaces/QeRenderNewModel.h"
#include "renderer/scene/interfaces/QeRnDisplayList.h"
#include "renderer/scene/interfaces/QeRnProxyObjectManager.h"
#include "base/core/memory/QeFixedBlockPool.h"
#include "renderer/scene/materials/QeRnMaterialType.h"
#include "renderer/scene/models/QeRnLodGroupTable.h"
#include "renderer/scene/overlays/QeRnStatistics.h"
#include "renderer/scene/plugins/QeRnDrawRecord.h"
#include "renderer/scene/plugins/QeRnForwardLitSlots.h"
#include "renderer/scene/plugins/QeRnMeshGroupPlugin.h"
#include "renderer/scene/plugins/QeRnModelPlugin.h"
#include "renderer/scene/plugins/QeRnNewModelPlugin.h"
#include "renderer/scene/plugins/QeRnSkeletonPlugin.h"
#include "renderer/scene/resources/QeRnGIResource.h"
#include "tasks/jobs/QeJob.h"
#include "tasks/jobs/QeJobBatch.h"
#include "tasks/jobs/QeRnJobBuffers.h"

#include <cmath>
#include <deque>
#include <string>
#include <thread>

namespace qetest {

// Runs the mesh-group, model and new-model plug-ins over small assets and checks their slots,
// trees, queues, palettes and reference counts. SetUp loads a type, a material and a mesh group,
// each naming the id before it, and publishes the host with which plug-ins register when
// constructed. A command given to apply acts at once; one given to a new-model plug-in's
// queueCommand normally waits for the jobs of submitJobs or for endJobs, so its payload must stay
// alive until then. Plug-ins are locals of the tests and are destroyed before TearDown deletes the
// host.
class RnModelPluginsTest : public RnMeshGroupTest {
protected:
    void SetUp() override
    {
        RnMeshGroupTest::SetUp();
        // g_instanceModel first (four registers), then the shared and pixel parameters.
        TyPass p = pass();
        p.vs = shaderBytes("model.vs.qsh");
        p.samplers = {};
        ASSERT_EQ(loadType({p}, {{"vertex_c", {{"g_instanceModel", "float4x4", 1}, {"g_shared"}}}, {"pixel_c", {{"g_a"}}}}, 5),
                  QE_OK);
        ASSERT_EQ(load(mtAsset(5, {}), {}, 6), QE_OK);
        // The group's own sphere is centre (1, 0, 0) with radius 2; the moved and boxed spheres
        // checked in the tests are worked out from these numbers.
        ASSERT_EQ(load(mhAsset(10, 11, {1, 0, 0, 2}, {{6, 0, 1, 0}}), {}, 20), QE_OK);
        host = new QeRnPluginHost(pool, nullptr, nullptr);
        qeRnSetPluginHost(host);
    }
    void TearDown() override
    {
        // The host is withdrawn before it is deleted, so the global pointer does not outlive it.
        qeRnSetPluginHost(nullptr);
        delete host;
    }
    QeRnProxyObject proxy(QeRnObject* object, const QeObjectTypeInfo* kind) { return QeRnProxyObject{object, kind}; }
    // A pose payload: the world translation, then one transform per node at the given positions.
    static std::vector<uint8_t> poseBytes(float worldZ, const std::vector<QeVector4>& nodes)
    {
        std::vector<uint8_t> pose(64 + nodes.size() * sizeof(QeTransform));
        // Rows hold the axes and the last row the translation, so worldZ is element 14, the one
        // the tests read back from an instance block.
        const float world[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, worldZ, 1};
        memcpy(pose.data(), world, 64);
        for (size_t i = 0; i < nodes.size(); ++i) {
            // Zeroing alone would give a scale of 0 and no valid rotation; w = 1 makes the
            // rotation the identity and the scale is set to 1.
            QeTransform t = {};
            t.position = nodes[i];
            t.rotation.w = 1.0f;
            t.scale = QeVector4{1, 1, 1, 0};
            memcpy(pose.data() + 64 + i * sizeof(QeTransform), &t, sizeof(t));
        }
        return pose;
    }
    QeRnModelResource* bodyAndWheel(uint64_t id)
    {
        // Each node has a name and a parent index: the body is a root (-1) and the wheel hangs
        // from node 0. The two numbers 10 and 40 make two levels, and the closing 0 leaves the
        // wheel without a mesh at level 1.
        const MdSpec spec = {{{"body", -1}, {"wheel", 0}}, {}, {10, 40}, {20, 20, 20, 0}};
        // EXPECT and not ASSERT, because gtest's ASSERT macros return without a value and this
        // function has to return one.
        EXPECT_EQ(load(mdAsset(spec), {}, id), QE_OK);
        return static_cast<QeRnModelResource*>(manager.findResource(id));
    }
    // A job batch over the test pool that the host hands out descriptors from.
    struct Batch {
        Batch(QeIAllocPool& pool, QeRnPluginHost& host) : batch(&pool, nullptr, 64, 32, 4096), host(host)
        {
            EXPECT_EQ(QeRnJobBuffers::allocate(batch), QE_OK);
            // The list is laid over the batch's slots, so it follows the allocation; the host is
            // given the batch last, when it is complete.
            batch.list = QeJobCommandList(batch.slots, batch.slotCount, 0);
            host.setJobBatch(&batch);
        }
        // The batch dies with this object, so the host has to let go of its address first.
        ~Batch() { host.setJobBatch(nullptr); }
        // Runs the jobs of the last submit on threads of their own, all at once.
        void runJobs(uint32_t count)
        {
            // The lambda copies j because the loop goes on changing it while the threads start.
            // The joins are needed: the jobs read the batch and the plug-in's queue, and
            // destroying a thread that was not joined ends the program.
            std::vector<std::thread> threads;
            for (uint32_t j = 0; j < count; ++j)
                threads.emplace_back([this, j] { batch.jobs[j].entry(&batch.jobs[j], nullptr); });
            for (std::thread& t : threads)
                t.join();
        }
        QeJobBatch batch;
        QeRnPluginHost& host;
    };

    QeRnPluginHost* host = nullptr;
};

TEST_F(RnModelPluginsTest, MeshGroupObjectsTakeSlotsAndMoveTheirSphere)
{
    QeRnMeshGroupPlugin plugin(&pool);
    // No call registers the plug-in here: constructing it was enough for the host to find it by
    // the interface's type info.
    EXPECT_EQ(host->findFactory(&QeRenderMeshGroup::typeInfo), &plugin);
    QeRnMeshGroupCreate create = {0, 7, group(20), nullptr};
    auto* a = static_cast<QeRnMeshGroupObject*>(plugin.createObject(&create));
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->getInstanceModelRegister(), 0);
    EXPECT_EQ(a->getDrawSlot()->sphere[0], 1.0f);
    EXPECT_EQ(a->getDrawSlot()->slotByte, 7);
    EXPECT_EQ(a->getRecords()[0].ownerKind, uint32_t(QE_RN_DRAW_MESH_GROUP));
    // One reference for the object, however many draw records it holds; destroyObject gives it
    // back.
    EXPECT_EQ(group(20)->refCount, 1u);
    // Command 3 on the instance register: a translation by (0, 5, 0) and a scale of 2.
    alignas(16) uint8_t payload[16 + 64] = {};
    // The head is the first register and the register count; the values start at byte 16, so bytes
    // 8 to 15 stay zero. Four registers are the 64 bytes of the matrix.
    const uint32_t head[2] = {0, 4};
    memcpy(payload, head, 8);
    // The centre (1, 0, 0) is doubled to (2, 0, 0) and moved to (2, 5, 0); the radius 2 grows with
    // the scale to 4.
    const float matrix[16] = {2, 0, 0, 0, 0, 2, 0, 0, 0, 0, 2, 0, 0, 5, 0, 1};
    memcpy(payload + 16, matrix, 64);
    a->apply(QE_RN_MESH_GROUP_VECTORS, payload, sizeof(payload));
    EXPECT_FLOAT_EQ(a->getDrawSlot()->sphere[0], 2.0f);
    EXPECT_FLOAT_EQ(a->getDrawSlot()->sphere[1], 5.0f);
    EXPECT_FLOAT_EQ(a->getDrawSlot()->sphere[3], 4.0f);
    EXPECT_EQ(memcmp(a->getInstanceBlock(), matrix, 64), 0);
    // A count past the record or the block is refused.
    const uint32_t tooMany[2] = {0, 100};
    memcpy(payload, tooMany, 8);
    // A marker that would show a partial write: the block's first byte is the low byte of 2.0f,
    // which is 0, so 0x55 can come only from the refused payload.
    payload[16] = 0x55;
    a->apply(QE_RN_MESH_GROUP_VECTORS, payload, sizeof(payload));
    EXPECT_NE(a->getInstanceBlock()[0], 0x55);
    // The 129th object opens a second page; freeing it frees the page again.
    std::vector<QeRnObject*> more;
    for (int i = 0; i < 128; ++i)
        more.push_back(plugin.createObject(&create));
    // A page holds 128 objects: the first one and 127 of the new ones fill it, and the last one
    // needs another.
    EXPECT_EQ(plugin.getPageCount(0), 2u);
    plugin.destroyObject(more.back());
    // Taken off the list so that the loop below does not destroy it a second time.
    more.pop_back();
    EXPECT_EQ(plugin.getPageCount(0), 1u);
    for (QeRnObject* o : more)
        plugin.destroyObject(o);
    plugin.destroyObject(a);
    EXPECT_EQ(group(20)->refCount, 0u);
    EXPECT_EQ(plugin.getPageCount(0), 0u);
}

TEST_F(RnModelPluginsTest, MeshGroupSourceAddsNoJobAndTouchesNoList)
{
    QeRnMeshGroupPlugin plugin(&pool);
    // The plug-in entered itself as a source of scene jobs when it was constructed, just as it
    // entered itself as a factory.
    ASSERT_EQ(host->getSceneJobSourceCount(), 1u);
    EXPECT_EQ(host->getSceneJobSource(0), static_cast<QeRnSceneJobSource*>(&plugin));
    QeRnMeshGroupCreate create = {0, 7, group(20), nullptr};
    QeRnObject* object = plugin.createObject(&create);
    ASSERT_NE(object, nullptr);
    QeRnVisibleList* lists[2] = {QeRnVisibleList::create(pool, 16), QeRnVisibleList::create(pool, 16)};
    ASSERT_NE(lists[0], nullptr);
    ASSERT_NE(lists[1], nullptr);
    alignas(16) uint8_t drawMemory[2][256];
    // The pattern catches a write into draw memory even when the used count stays at 0, which the
    // counters alone would miss.
    memset(drawMemory, 0xA5, sizeof(drawMemory));
    QeRnSceneVisDesc descs[2];
    for (uint32_t s = 0; s < 2; ++s) {
        descs[s].drawCalls.setRange(drawMemory[s], sizeof(drawMemory[s]));
        // With each pass bit set here and in the view, a pass filter cannot be the reason why
        // nothing is added.
        descs[s].passBits = 0xFFFFFFFFu;
    }
    QeRnVisibilityRequest view = {};
    view.passBits = 0xFFFFFFFFu;
    QeJobCommand storage[8] = {};
    QeJobCommandList commands(storage, 8, 0);
    const QeRnSceneJobRequest r = {&view, lists, descs, 0, 2, &commands, nullptr, 0};
    plugin.beginFrame(1, 1);
    plugin.addSceneJobs(r);
    EXPECT_EQ(commands.count, 0u);
    for (uint32_t s = 0; s < 2; ++s) {
        EXPECT_EQ(lists[s]->getCount(), 0u);
        EXPECT_EQ(descs[s].drawCalls.used, 0u);
        EXPECT_EQ(descs[s].drawCalls.counterAddress->load(), 0u);
        // ASSERT stops at the first changed byte instead of reporting up to 256 of them for a
        // scene.
        for (uint8_t byte : drawMemory[s])
            ASSERT_EQ(byte, 0xA5);
    }
    plugin.destroyObject(object);
    for (QeRnVisibleList* l : lists)
        QeRnVisibleList::destroy(l);
}

// Attach, detach and destroy work on whole subtrees. An object outside a tree has no node, and a
// child attached to such an object is kept as a pending pair of the plug-in until the parent gets
// its node.
TEST_F(RnModelPluginsTest, ModelTrees)
{
    QeRnModelPlugin plugin(&pool);
    const QeRnModelLevelDesc levels[2] = {{1, 10.0f}, {1, 50.0f}};
    auto make = [&](bool detached, uint32_t capacity) {
        const QeRnModelCreate create = {2, levels, detached ? 1u : 0u, capacity};
        return static_cast<QeRnModelObject*>(plugin.createObject(&create));
    };
    QeRnModelObject* root = make(false, 300);
    ASSERT_NE(root, nullptr);
    EXPECT_TRUE(root->ownsNodePool());
    EXPECT_EQ(root->getPool()->capacity, 300u);
    // The node reaches as far as its last level, 50, and not the first level's 10.
    EXPECT_EQ(root->getNode()->farDistance, 50.0f);
    // The top bit is clear, so the word names no blend slot; a word that does name one has the
    // form 0x8000 | slot.
    EXPECT_EQ(root->getLevelData()->blendWord, 0x7FFF);
    QeRnModelObject* shared = make(false, 1);
    EXPECT_FALSE(shared->ownsNodePool());
    EXPECT_EQ(shared->getPool(), root->getPool()) << "the first pool with a free node";

    // An attach sent to a detached object waits until that object is in a tree.
    QeRnModelObject* child = make(true, 0);
    QeRnModelObject* grandchild = make(true, 0);
    QeRnMeshGroupPlugin groups(&pool);
    QeRnMeshGroupCreate mg = {0, 0, group(20), nullptr};
    QeRnObject* meshObject = groups.createObject(&mg);
    // The handles carry the type info by which an attach tells a model from anything else, as the
    // third one shows further down.
    QeRnProxyObject proxies[3] = {proxy(child, &QeRenderModel::typeInfo), proxy(grandchild, &QeRenderModel::typeInfo),
                                  proxy(meshObject, &QeRenderMeshGroup::typeInfo)};
    const QeRnProxyObject* p = &proxies[1];
    // The payload is the handle's address itself, hence the address of the pointer and the size of
    // a pointer.
    child->apply(QE_RN_MODEL_ATTACH, &p, sizeof(p));
    EXPECT_EQ(plugin.getPendingCount(), 1u);
    EXPECT_EQ(grandchild->getNode(), nullptr);
    p = &proxies[0];
    root->apply(QE_RN_MODEL_ATTACH, &p, sizeof(p));
    ASSERT_NE(child->getNode(), nullptr);
    ASSERT_NE(grandchild->getNode(), nullptr) << "applied right after its parent was attached";
    EXPECT_EQ(child->getNode()->firstChild, grandchild->getNode());
    EXPECT_EQ(plugin.getPendingCount(), 0u);
    EXPECT_EQ(root->getNode()->nearDistance, 50.0f);

    // Level entries are mesh-group draw slots; command 4 bounds them.
    uint8_t entries[8 + sizeof(void*)] = {};
    // First entry 0, one entry. The eight bytes after the head hold the address of the handle
    // array, not the handles themselves.
    const uint32_t head[2] = {0, 1};
    const QeRnProxyObject* handles[1] = {&proxies[2]};
    const QeRnProxyObject* const* address = handles;
    memcpy(entries, head, 8);
    memcpy(entries + 8, &address, sizeof(address));
    grandchild->apply(QE_RN_MODEL_ENTRIES, entries, sizeof(entries));
    grandchild->apply(QE_RN_MODEL_BOUND, nullptr, 0);
    EXPECT_FLOAT_EQ(grandchild->getNode()->sphere[0], 1.0f);
    // The sphere of radius 2 is first boxed with half sizes of 2; the sphere around that box has
    // its half diagonal as radius, 2 * sqrt(3), about 3.46. The centre stays at x = 1.
    EXPECT_FLOAT_EQ(grandchild->getNode()->sphere[3], 2.0f * std::sqrt(3.0f)) << "the box around the sphere";

    // Detaching the child remembers the grandchild; attaching it elsewhere brings it back.
    p = &proxies[0];
    root->apply(QE_RN_MODEL_DETACH, &p, sizeof(p));
    EXPECT_EQ(child->getNode(), nullptr);
    EXPECT_EQ(grandchild->getNode(), nullptr);
    // The one pending pair is the grandchild under the child; the child itself was detached on
    // purpose and is not remembered under the root.
    EXPECT_EQ(plugin.getPendingCount(), 1u);
    EXPECT_EQ(root->getNode()->firstChild, nullptr);
    // The pointer still holds the child's handle, so the same pair of objects moves under another
    // root.
    shared->apply(QE_RN_MODEL_ATTACH, &p, sizeof(p));
    ASSERT_NE(grandchild->getNode(), nullptr);
    EXPECT_EQ(shared->getNode()->firstChild, child->getNode());
    EXPECT_EQ(child->getNode()->firstChild, grandchild->getNode());

    // A handle of another kind is not taken for a model.
    const QeRnProxyObject* wrong = &proxies[2];
    shared->apply(QE_RN_MODEL_ATTACH, &wrong, sizeof(wrong));
    // The wrong handle is dropped, not kept as a pending attach to be tried again later.
    EXPECT_EQ(plugin.getPendingCount(), 0u);

    plugin.destroyObject(child); // inside a tree: its parent lets go of it
    EXPECT_EQ(shared->getNode()->firstChild, nullptr);
    // Destroying a parent takes the node from its child, but the child object lives on and needs
    // its own destroyObject.
    EXPECT_EQ(grandchild->getNode(), nullptr);
    plugin.destroyObject(grandchild);
    // This object's node came from the root's pool, so it goes before the root; after the last of
    // them no pool is left.
    plugin.destroyObject(shared);
    plugin.destroyObject(root);
    groups.destroyObject(meshObject);
    EXPECT_EQ(plugin.getNodePools(), nullptr);
}

// A race's world is made before the pipeline binds the passes: its models are not known as
// shadow casters when they are made, and join the shadow list once the shadow pass is bound.
TEST_F(RnModelPluginsTest, NewModelsMadeBeforeThePassesJoinTheShadowList)
{
    const MdSpec spec = {{{"body", -1}}, {}, {10}, {20, 20, 20, 0}};
    ASSERT_EQ(load(mdAsset(spec), {}, 42), QE_OK);
    QeRnNewModelPlugin plugin(&pool, 4, 2, 128);
    QeRnNewModelCreate create = {};
    create.model = static_cast<QeRnModelResource*>(manager.findResource(42));
    auto* early = static_cast<QeRnNewModelObject*>(plugin.createObject(&create));
    ASSERT_NE(early, nullptr);
    EXPECT_EQ(plugin.getShadowRecordCount(), 0u) << "no shadow pass bound yet";
    // A table whose "shadow" pass has the bit the model's type draws in: the model casts.
    QeRnPassTable shadowFirst;
    // The bit of a pass depends on the table it was added to. The model draws with the bit of
    // "main", so its twin here must be "shadow", or binding this table would not turn the model
    // into a caster.
    ASSERT_EQ(passes.passBit("main"), qeRnIdBitOrZero(shadowFirst.findOrAddPass("shadow")));
    // Binding looks again at objects that already exist, which is how one made earlier gets its
    // shadow record.
    plugin.bindTables(shadowFirst, nullptr, 1);
    ASSERT_EQ(plugin.getShadowRecordCount(), 1u);
    EXPECT_EQ(plugin.getShadowRecords()[0].object, early);
    plugin.bindTables(shadowFirst, nullptr, 1);
    EXPECT_EQ(plugin.getShadowRecordCount(), 1u) << "bound again: no second record";
    plugin.destroyObject(early);
    // The shadow record goes with its object, so the list keeps no pointer to a destroyed one.
    EXPECT_EQ(plugin.getShadowRecordCount(), 0u);
}

// The objects take the plug-in's "QeRnNewModel" blocks while there are any, then the plug-in's
// allocator; the pool shows in the object-pool tables' second text with its blocks in use.
TEST_F(RnModelPluginsTest, NewModelObjectsComeFromThePluginsPoolWhichThePoolTablesList)
{
    const MdSpec spec = {{{"body", -1}}, {}, {10}, {20, 20, 20, 0}};
    ASSERT_EQ(load(mdAsset(spec), {}, 43), QE_OK);
    // The last argument is the number of object blocks: 2, so that the third object made below
    // finds the pool used up.
    QeRnNewModelPlugin plugin(&pool, 4, 2, 128, nullptr, 2);
    const QeFixedBlockPool* objects = plugin.getObjectPool();
    ASSERT_NE(objects, nullptr);
    QeRnNewModelCreate create = {};
    create.model = static_cast<QeRnModelResource*>(manager.findResource(43));
    QeRnNewModelObject* made[3] = {};
    for (QeRnNewModelObject*& o : made) {
        o = static_cast<QeRnNewModelObject*>(plugin.createObject(&create));
        ASSERT_NE(o, nullptr);
    }
    EXPECT_TRUE(objects->owns(made[0]) && objects->owns(made[1]));
    EXPECT_FALSE(objects->owns(made[2])) << "the pool's two blocks are used up";
    EXPECT_EQ(objects->getBlocksInUse(), 2u);

    char text[QE_RN_POOL_TEXT_SIZE] = "";
    char second[QE_RN_POOL_TEXT_SIZE] = "";
    // The pool is handed over separately and reported in the second text, whose line starts with
    // the pool's name and gives blocks in use over blocks in total.
    QeRnStatistics(nullptr, nullptr, objects).report(text, second, sizeof(text));
    const std::string line = second;
    EXPECT_EQ(line.find("  QeRnNewModel "), 0u) << line;
    EXPECT_NE(line.find("      2/     2 "), std::string::npos) << line;

    // This one came from the allocator, so freeing it leaves the pool's count at 2; made[0] is
    // what brings it to 1.
    plugin.destroyObject(made[2]);
    plugin.destroyObject(made[0]);
    EXPECT_EQ(objects->getBlocksInUse(), 1u);
    // The last object goes with the plug-in, before its pool.
}

TEST_F(RnModelPluginsTest, NewModelObjects)
{
    // Node "body" at both levels, "wheel" only at level 0.
    const MdSpec spec = {{{"body", -1}, {"wheel", 0}}, {}, {10, 40}, {20, 20, 20, 0}};
    ASSERT_EQ(load(mdAsset(spec), {}, 40), QE_OK);
    auto* model = static_cast<QeRnModelResource*>(manager.findResource(40));
    QeRnNewModelPlugin plugin(&pool, 4, 2, 128);
    EXPECT_EQ(host->findFactory(&QeRenderNewModel::typeInfo), &plugin);
    plugin.bindTables(passes, nullptr, 1);
    QeRnNewModelCreate create = {};
    create.model = model;
    strcpy(create.groupName, "section");
    create.groupLevel = 0;
    auto* o = static_cast<QeRnNewModelObject*>(plugin.createObject(&create));
    ASSERT_NE(o, nullptr);
    EXPECT_FALSE(o->hasCoefficients()) << "no cell has \"g_shLightProbeCoef\"";
    EXPECT_EQ(o->getGroupSlot(), 1);
    // The window starts out open to the last level, which is index 1 of two levels.
    EXPECT_EQ(o->getLodWindow()[1], 1);
    EXPECT_EQ(o->getPassMask()[3], 0xFFFFFFFFu);
    EXPECT_EQ(o->getRenderMask(0), plugin.getAllPlayersMask());
    ASSERT_EQ(plugin.getRecordCount(), 1u);
    // A reference into the plug-in's record array. It is read here and not after the destroys
    // below, because destroyObject moves the last record into the freed place.
    const QeRnModelRecord& r = plugin.getRecords()[0];
    EXPECT_EQ(r.levelCount, 2u);
    EXPECT_EQ(r.levels[0].meshCount, 2u);
    EXPECT_EQ(r.levels[1].meshCount, 1u);
    EXPECT_EQ(r.levelLimit, 128);
    EXPECT_EQ(model->refCount, 1u);

    // Pose: world translation (0, 0, 5); the instance matrix lands in the cell's block.
    std::vector<uint8_t> pose(64 + 2 * sizeof(QeTransform));
    const float world[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 5, 1};
    memcpy(pose.data(), world, 64);
    QeTransform identity = {};
    identity.rotation.w = 1.0f;
    identity.scale = QeVector4{1, 1, 1, 0};
    memcpy(pose.data() + 64, &identity, sizeof(identity));
    memcpy(pose.data() + 64 + sizeof(identity), &identity, sizeof(identity));
    o->apply(QE_RN_NEW_MODEL_POSE, pose.data(), uint32_t(pose.size()));
    // Spheres are four floats each, so index 4 + 2 is the z of the second one: it was 0 in the
    // mesh group and the pose's world matrix moves it by 5.
    EXPECT_FLOAT_EQ(o->getSpheres()[4 + 2], 5.0f);
    float written[16];
    // "g_instanceModel" sits at register 0, so the first 64 bytes of the block are the first
    // cell's instance matrix, with the z translation at element 14.
    memcpy(written, o->getConstants(), 64);
    EXPECT_EQ(written[14], 5.0f);
    // 70 bytes cover the world matrix and six bytes of the first transform, while this model needs
    // two whole transforms.
    o->apply(QE_RN_NEW_MODEL_POSE, pose.data(), 70); // short: nothing read past it

    // The job sees the model through its record.
    alignas(16) static uint8_t drawMemory[16384];
    QeRnSceneVisDesc desc;
    desc.drawCalls.setRange(drawMemory, sizeof(drawMemory));
    desc.sceneIdMask[0] = plugin.getAllPlayersMask();
    desc.passBits = passes.passBit("main");
    desc.typeMask = 1;
    QeRnVisibleList* list = QeRnVisibleList::create(pool, 64);
    QeRnVisibilityRequest view = {};
    view.eye = QeVector4{0, 0, 0, 1};
    view.sceneIdMask[0] = plugin.getAllPlayersMask();
    view.passBits = desc.passBits;
    QeRnModelVisRequest request;
    plugin.setFrameOptions(6.0f, 0, 100.0f, 1);
    plugin.fillRequest(&request, view);
    for (uint32_t i = 0; i < 6; ++i) {
        float n[3] = {0, 0, 0};
        // i / 2 picks the axis and the low bit the sign: i = 3 gives (0, -1, 0). The six planes
        // lie a million units out, so culling by planes takes no part in the counts below.
        n[i / 2] = (i & 1) != 0 ? -1.0f : 1.0f;
        request.planes[i] = QeVector4{n[0], n[1], n[2], -1e6f};
    }
    auto drawn = [&]() {
        // The count would add up over the calls without this: 2 and then 1 would read as 3. The
        // job runs directly on the calling thread and takes the records as they are now, so each
        // command shows in the next count.
        list->clear();
        const QeRnModelVisJobData data = {&request, &desc, &list, 1, nullptr, plugin.getRecords(), plugin.getRecordCount()};
        qeRnModelVisRun(data);
        return list->getCount();
    };
    EXPECT_EQ(drawn(), 2u) << "level 0: body and wheel";
    // First and last level, both inclusive.
    const uint8_t window[2] = {1, 1};
    o->apply(QE_RN_NEW_MODEL_LOD_WINDOW, window, 2);
    EXPECT_EQ(drawn(), 1u) << "level 1 only";
    const uint32_t hideWheel[2] = {1, 0};
    // The window is opened again before the mask is tried; left at level 1, where the wheel has no
    // mesh, the count would be 1 whatever the mask did. The size is passed apart because the
    // payload begins with a zero byte.
    o->apply(QE_RN_NEW_MODEL_LOD_WINDOW, "\0\1", 2);
    o->apply(QE_RN_NEW_MODEL_NODE_MASK, hideWheel, 8);
    EXPECT_EQ(drawn(), 1u) << "the wheel's render mask is empty";
    o->apply(QE_RN_NEW_MODEL_HIDE, nullptr, 0);
    EXPECT_EQ(drawn(), 0u);
    o->apply(QE_RN_NEW_MODEL_SHOW, nullptr, 0);
    EXPECT_EQ(drawn(), 1u);
    // Eight bytes of name and one switch byte. The literal spells out "main" and four zeros, and
    // its own terminating zero is the ninth byte, which turns the pass off.
    o->apply(QE_RN_NEW_MODEL_PASS, "main\0\0\0\0", 9);
    EXPECT_EQ(drawn(), 0u) << "the pass is off";

    QeRnObject* second = plugin.createObject(&create);
    ASSERT_NE(second, nullptr);
    plugin.destroyObject(o);
    ASSERT_EQ(plugin.getRecordCount(), 1u);
    EXPECT_EQ(plugin.getRecords()[0].object, second) << "the last record moved into the hole";
    plugin.destroyObject(second);
    // Both objects took a reference to the model, and both have given it back.
    EXPECT_EQ(model->refCount, 0u);
    QeRnVisibleList::destroy(list);
}

TEST_F(RnModelPluginsTest, NewModelCommandsWaitForTheJobsAndRunInOrderPerObject)
{
    QeRnModelResource* model = bodyAndWheel(40);
    QeRnNewModelPlugin plugin(&pool, 4, 2, 128);
    plugin.bindTables(passes, nullptr, 1);
    QeRnNewModelCreate create = {};
    create.model = model;
    std::vector<QeRnNewModelObject*> objects;
    std::vector<std::vector<uint8_t>> payloads; // they stay put until the jobs are done
    // Given its full size at once: the commands below keep the addresses of its elements, and a
    // vector that grew would move them.
    std::vector<uint32_t> masks(30);
    for (uint32_t k = 0; k < 30; ++k) {
        objects.push_back(static_cast<QeRnNewModelObject*>(plugin.createObject(&create)));
        ASSERT_NE(objects.back(), nullptr);
        // The poses are complete before the first command is queued; the outer vector may still
        // move while it grows, but each pose's own bytes stay where they are.
        payloads.push_back(poseBytes(float(k), {{0, 0, 0, 1}, {0, 0, 0, 1}}));
    }
    for (uint32_t k = 0; k < 30; ++k) {
        QeRnNewModelObject* o = objects[k];
        // Two different windows with a pose between them: the final {0, 1} comes out only if this
        // object's commands run in the order they were queued. Four commands for each of 30
        // objects make the 120 checked below.
        plugin.queueCommand(*o, QE_RN_NEW_MODEL_LOD_WINDOW, "\1\1", 2);
        plugin.queueCommand(*o, QE_RN_NEW_MODEL_POSE, payloads[k].data(), uint32_t(payloads[k].size()));
        plugin.queueCommand(*o, QE_RN_NEW_MODEL_LOD_WINDOW, "\0\1", 2);
        masks[k] = k;
        QeRnCommandRecord record = {QE_RN_NEW_MODEL_MASK, uint32_t(sizeof(QeRnCommandRecord) + 4), nullptr};
        o->handleCommand(record, &masks[k]); // the display list's way in queues too
    }
    EXPECT_EQ(plugin.getQueuedCount(), 120u);
    EXPECT_EQ(objects[3]->getLodWindow()[0], 0) << "nothing runs before the jobs";
    EXPECT_EQ(objects[3]->getRenderMask(0), plugin.getAllPlayersMask());
    {
        // The batch has to outlive the jobs and endJobs, so it gets a scope around both.
        Batch batch(pool, *host);
        plugin.submitJobs(batch.batch);
        const uint32_t jobs = plugin.getLastJobCount();
        EXPECT_GT(jobs, 1u);
        EXPECT_LE(jobs, 20u);
        EXPECT_EQ(batch.batch.list.count, jobs);
        uint32_t covered = 0;
        for (uint32_t j = 0; j < jobs; ++j) {
            QeJobBinding b;
            ASSERT_EQ(QeJobBuffers::get(&batch.batch.jobs[j], 0, &b), QE_OK);
            EXPECT_EQ(b.kind(), 3u);
            // Each job's binding is a slice of the queue that starts where the slice before it
            // ended. Sizes are in bytes, so they are divided by the record size to count records,
            // and together they must come to 120 with no gap or overlap.
            EXPECT_EQ(b.address, reinterpret_cast<uintptr_t>(plugin.getQueue() + covered)) << "jobs follow the queue";
            covered += b.size() / uint32_t(sizeof(QeRnNewModelJobRecord));
        }
        EXPECT_EQ(covered, 120u);
        // The jobs run at the same time, so the later window wins only if the split keeps one
        // object's commands from overtaking each other.
        batch.runJobs(jobs);
        // Called once the jobs are done, since they read their records out of the queue that this
        // empties.
        plugin.endJobs();
    }
    EXPECT_EQ(plugin.getQueuedCount(), 0u);
    for (uint32_t k = 0; k < 30; ++k) {
        EXPECT_EQ(objects[k]->getLodWindow()[0], 0) << k << ": the later window won";
        EXPECT_EQ(objects[k]->getLodWindow()[1], 1) << k;
        EXPECT_EQ(objects[k]->getRenderMask(0), k) << k;
        EXPECT_FLOAT_EQ(objects[k]->getSpheres()[4 + 2], float(k)) << k << ": posed";
    }
    for (QeRnNewModelObject* o : objects)
        plugin.destroyObject(o);
}

// While no scene is drawn an object keeps only its last pose, copied; the pose is worked out
// when the hold ends, or ahead of the object's next command that is not a pose.
TEST_F(RnModelPluginsTest, NewModelPosesHeldWhileNoSceneIsDrawnRunLastAndInOrder)
{
    QeRnModelResource* model = bodyAndWheel(40);
    QeRnNewModelPlugin plugin(&pool, 4, 2, 128);
    plugin.bindTables(passes, nullptr, 1);
    QeRnNewModelCreate create = {};
    create.model = model;
    auto* kept = static_cast<QeRnNewModelObject*>(plugin.createObject(&create));
    auto* followed = static_cast<QeRnNewModelObject*>(plugin.createObject(&create));
    auto* posedAgain = static_cast<QeRnNewModelObject*>(plugin.createObject(&create));
    auto* destroyed = static_cast<QeRnNewModelObject*>(plugin.createObject(&create));
    ASSERT_TRUE(kept != nullptr && followed != nullptr && posedAgain != nullptr && destroyed != nullptr);
    // Taken before any pose, as the value a held pose must leave untouched.
    const float sphereZ = kept->getSpheres()[4 + 2];
    auto instanceZ = [](const QeRnNewModelObject* o) {
        float m[16];
        memcpy(m, o->getConstants(), 64);
        return m[14];
    };
    // A deque, because adding at its end leaves references to earlier elements valid, and pose
    // keeps one while it queues.
    std::deque<std::vector<uint8_t>> payloads; // a queued payload stays put until the jobs are done
    auto pose = [&](QeRnNewModelObject* o, float z) {
        std::vector<uint8_t>& bytes = payloads.emplace_back(poseBytes(z, {{0, 0, 0, 1}, {0, 0, 0, 1}}));
        const uint32_t queued = plugin.getQueuedCount();
        plugin.queueCommand(*o, QE_RN_NEW_MODEL_POSE, bytes.data(), uint32_t(bytes.size()));
        // An unchanged count means that the pose was held. Its bytes are then overwritten with
        // 0xFF, which reads as NaN, so a plug-in still looking at them would fail the sphere
        // checks; a queued pose must be left alone.
        if (plugin.getQueuedCount() == queued)
            std::fill(bytes.begin(), bytes.end(), uint8_t(0xFF)); // a held pose is a copy
    };
    plugin.holdPoses(true);
    EXPECT_TRUE(plugin.arePosesHeld());
    pose(kept, 1.0f);
    pose(kept, 2.0f);
    pose(followed, 3.0f);
    pose(posedAgain, 4.0f);
    pose(destroyed, 9.0f);
    EXPECT_EQ(plugin.getQueuedCount(), 0u) << "held poses queue nothing";
    const uint32_t mask = 6;
    // A command that is not a pose first pushes the object's held pose into the queue: two records
    // for each of these two calls, and the pose of 5.0 makes five.
    plugin.queueCommand(*followed, QE_RN_NEW_MODEL_MASK, &mask, 4);
    plugin.queueCommand(*posedAgain, QE_RN_NEW_MODEL_MASK, &mask, 4);
    pose(posedAgain, 5.0f); // queued behind the mask: the held copy is still in the queue
    EXPECT_EQ(plugin.getQueuedCount(), 5u) << "two held poses ahead of their masks, then the pose";
    // This object has a held pose and nothing queued, so its pose of 9.0 goes away with it.
    plugin.destroyObject(destroyed);
    // No job batch is set, so the queue runs here on the calling thread.
    plugin.endJobs();
    EXPECT_FLOAT_EQ(followed->getSpheres()[4 + 2], 3.0f);
    EXPECT_EQ(followed->getRenderMask(0), mask);
    EXPECT_FLOAT_EQ(posedAgain->getSpheres()[4 + 2], 5.0f) << "the later pose ran last";
    EXPECT_FLOAT_EQ(kept->getSpheres()[4 + 2], sphereZ) << "not worked out while held";

    // The queue was emptied above, so this pose is held again, unlike the pose of 5.0 that had to
    // follow its own object's queued mask.
    pose(posedAgain, 6.0f);
    plugin.holdPoses(false);
    EXPECT_FALSE(plugin.arePosesHeld());
    EXPECT_EQ(plugin.getQueuedCount(), 0u) << "the hold's end works them out at once";
    EXPECT_FLOAT_EQ(kept->getSpheres()[4 + 2], 2.0f) << "the last pose";
    EXPECT_EQ(instanceZ(kept), 2.0f);
    EXPECT_FLOAT_EQ(posedAgain->getSpheres()[4 + 2], 6.0f);
    pose(kept, 7.0f);
    EXPECT_EQ(plugin.getQueuedCount(), 1u) << "not held: queued as before";
    plugin.endJobs();
    EXPECT_FLOAT_EQ(kept->getSpheres()[4 + 2], 7.0f);
    // The fourth object is already gone; the count of 0 below also shows that its held pose kept
    // no reference to the model.
    for (QeRnNewModelObject* o : {kept, followed, posedAgain})
        plugin.destroyObject(o);
    EXPECT_EQ(model->refCount, 0u);
}

TEST_F(RnModelPluginsTest, NewModelCommandJobsSplitTheCostIntoAtMostTwentyJobs)
{
    QeRnModelResource* model = bodyAndWheel(40);
    QeRnNewModelPlugin plugin(&pool, 4, 2, 128);
    QeRnNewModelCreate create = {};
    create.model = model;
    // One command of cost 1 per object: the budget is n / 20 and a job ends once it is exceeded.
    const struct {
        uint32_t objects;
        uint32_t jobs;
    } cases[] = {{1, 1}, {19, 19}, {40, 14}, {100, 17}, {1000, 20}};
    // Traced: 19 commands have a budget of 0.95, so each one exceeds it and gets a job. 40 have a
    // budget of 2, so a job ends at its third command: 14 jobs. 100 have 5, six to a job: 17. 1000
    // have 50, 51 to a job: 20.
    for (const auto& c : cases) {
        std::vector<QeRnObject*> objects;
        for (uint32_t k = 0; k < c.objects; ++k) {
            objects.push_back(plugin.createObject(&create));
            plugin.queueCommand(*static_cast<QeRnNewModelObject*>(objects.back()), QE_RN_NEW_MODEL_SHOW, nullptr, 0);
        }
        // A fresh batch for each case, so the jobs of one case do not take up room needed by the
        // next.
        Batch batch(pool, *host);
        plugin.submitJobs(batch.batch);
        EXPECT_EQ(plugin.getLastJobCount(), c.jobs) << c.objects;
        batch.runJobs(plugin.getLastJobCount());
        plugin.endJobs();
        for (QeRnObject* o : objects)
            plugin.destroyObject(o);
    }
}

TEST_F(RnModelPluginsTest, NewModelQueueAsksForTheChainOnlyWhenItsCostIsWorthAJob)
{
    QeRnModelResource* model = bodyAndWheel(40);
    QeRnNewModelPlugin plugin(&pool, 4, 2, 128);
    QeRnNewModelCreate create = {};
    create.model = model;
    auto* object = static_cast<QeRnNewModelObject*>(plugin.createObject(&create));
    // Commands of cost 1 each: the chain is worth its kick from kChainWorthCost of them on.
    const uint32_t worth = uint32_t(QeRnNewModelPlugin::kChainWorthCost);
    const struct {
        uint32_t commands;
        bool jobs;
    } cases[] = {{0, false}, {1, false}, {worth - 1, false}, {worth, true}, {worth + 40, true}};
    // The cases stand on both sides of the limit: one less than its cost asks for no jobs, the
    // exact cost does.
    for (const auto& c : cases) {
        for (uint32_t k = 0; k < c.commands; ++k)
            plugin.queueCommand(*object, QE_RN_NEW_MODEL_SHOW, nullptr, 0);
        EXPECT_EQ(plugin.hasJobsToSubmit(), c.jobs) << c.commands;
        // Empties the queue, so no cost is carried over into the next case.
        plugin.endJobs();
        EXPECT_FALSE(plugin.hasJobsToSubmit()) << "an emptied queue asks for nothing, after " << c.commands;
    }
    plugin.destroyObject(object);
}

TEST_F(RnModelPluginsTest, NewModelQueueThatCannotGrowRunsWhatItHoldsFirst)
{
    QeRnModelResource* model = bodyAndWheel(40);
    QeRnNewModelPlugin plugin(&pool, 4, 2, 128);
    // Room for four records: three commands queue, and the fourth, which finds one place left,
    // makes the queue run and is then applied itself.
    plugin.setQueueLimit(4);
    QeRnNewModelCreate create = {};
    create.model = model;
    auto* a = static_cast<QeRnNewModelObject*>(plugin.createObject(&create));
    auto* b = static_cast<QeRnNewModelObject*>(plugin.createObject(&create));
    plugin.queueCommand(*a, QE_RN_NEW_MODEL_LOD_WINDOW, "\1\1", 2);
    plugin.queueCommand(*b, QE_RN_NEW_MODEL_LOD_WINDOW, "\1\1", 2);
    plugin.queueCommand(*a, QE_RN_NEW_MODEL_LOD_WINDOW, "\0\1", 2);
    EXPECT_EQ(plugin.getQueuedCount(), 3u);
    plugin.queueCommand(*a, QE_RN_NEW_MODEL_LOD_WINDOW, "\1\0", 2); // one free record left: at once
    EXPECT_EQ(plugin.getQueuedCount(), 0u);
    // The first object goes through {1, 1}, {0, 1} and {1, 0}. Had the last command run ahead of
    // the queue, the window would have ended at {0, 1}.
    EXPECT_EQ(a->getLodWindow()[0], 1) << "the queued commands ran before the last one";
    EXPECT_EQ(a->getLodWindow()[1], 0);
    EXPECT_EQ(b->getLodWindow()[0], 1);
    // Without a job batch endJobs runs the queue on the calling thread.
    plugin.queueCommand(*b, QE_RN_NEW_MODEL_LOD_WINDOW, "\0\0", 2);
    plugin.endJobs();
    EXPECT_EQ(b->getLodWindow()[0], 0);
    // A destroyed object's queued commands run before it goes.
    plugin.queueCommand(*b, QE_RN_NEW_MODEL_LOD_WINDOW, "\1\1", 2);
    // The queued record points at the object, so it has to be worked off before the memory goes.
    plugin.destroyObject(b);
    EXPECT_EQ(plugin.getQueuedCount(), 0u);
    plugin.destroyObject(a);
}

TEST_F(RnModelPluginsTest, NewModelSkinPalettesTakeThePoseAndAlternate)
{
    TyPass skin = pass();
    skin.vs = shaderBytes("material_texskin.vs.qsh");
    skin.samplers = {};
    ASSERT_EQ(loadType({skin}, {{"vertex_s", {{"s_skinPalette"}}}}, 7), QE_OK);
    ASSERT_EQ(load(mtAsset(7, {}), {}, 8), QE_OK);
    ASSERT_EQ(load(mhAsset(10, 11, {0, 0, 0, 1}, {{8, 0, 1, 0}}), {}, 21), QE_OK);
    // Checked here because the offset worked out below multiplies the parameter's slot, and a
    // missing one is -1.
    ASSERT_GE(group(21)->findParameter("s_skinPalette"), 0);
    // The wheel is skin bone 0; the fixture's skin matrices are 2 x identity.
    const MdSpec spec = {{{"body", -1}, {"wheel", 0}}, {1}, {10}, {21, 21}};
    ASSERT_EQ(load(mdAsset(spec), {}, 41), QE_OK);
    auto* model = static_cast<QeRnModelResource*>(manager.findResource(41));
    // This test passes the device as well: the palettes are texture objects, and the test maps one
    // of them through the same device.
    QeRnNewModelPlugin plugin(&pool, 4, 2, 128, device);
    QeRnNewModelCreate create = {};
    create.model = model;
    auto* o = static_cast<QeRnNewModelObject*>(plugin.createObject(&create));
    ASSERT_NE(o, nullptr);
    const QeRnNewModelPalettes* palettes = o->getPalettes();
    ASSERT_NE(palettes, nullptr);
    ASSERT_NE(palettes->palettes[0].object, nullptr);
    ASSERT_NE(palettes->palettes[1].object, nullptr);
    EXPECT_EQ(palettes->palettes[0].kind, 1u);
    EXPECT_EQ(palettes->current, 0u);
    // A slot counts 16-byte registers from the start of the object's block, so this is a byte
    // offset; the arguments are level 0 and node 1, the wheel.
    const uint32_t slot = 16 * uint32_t(model->findParameterSlot(0, 1, "s_skinPalette"));
    auto boundPalette = [&]() {
        QeRnTextureBinding binding;
        memcpy(&binding, o->getConstants() + slot, sizeof(binding));
        return binding.object;
    };
    EXPECT_EQ(boundPalette(), palettes->palettes[0].object) << "the first palette is bound at creation";

    const std::vector<uint8_t> pose = poseBytes(0, {{0, 0, 0, 1}, {1, 2, 3, 1}});
    plugin.queueCommand(*o, QE_RN_NEW_MODEL_POSE, pose.data(), uint32_t(pose.size()));
    plugin.endJobs();
    // The pose fills the palette at the current index, binds it and moves the index on, so the
    // index names the one to write next while the other stays bound.
    EXPECT_EQ(palettes->current, 1u) << "the next pose writes the other palette";
    EXPECT_EQ(boundPalette(), palettes->palettes[0].object) << "the palette just written is bound";
    // Bone 0: the first three columns of 2 x the wheel's matrix, as rows.
    QeGfxMappedTexture1D* view =
        device->map(QeGfxMapRequestTexture1D{static_cast<QeGfxTexture1D*>(palettes->palettes[0].object), QE_GFX_MAP_WRITE});
    ASSERT_NE(view, nullptr);
    const float* texels = static_cast<const float*>(view->getData());
    // Twice the wheel's matrix has 2 on its diagonal and the translation (1, 2, 3) doubled to (2,
    // 4, 6). Each row of four holds one column, so the translation ends up in every fourth value.
    const float expected[12] = {2, 0, 0, 2, 0, 2, 0, 4, 0, 0, 2, 6};
    for (uint32_t i = 0; i < 12; ++i)
        EXPECT_FLOAT_EQ(texels[i], expected[i]) << i;
    device->unmap(view);

    plugin.queueCommand(*o, QE_RN_NEW_MODEL_POSE, pose.data(), uint32_t(pose.size()));
    plugin.queueCommand(*o, QE_RN_NEW_MODEL_POSE, pose.data(), uint32_t(pose.size()));
    // Both poses run in this one call: the index goes from 1 to 0 once, where a flip for each pose
    // would bring it back to 1.
    plugin.endJobs();
    EXPECT_EQ(palettes->current, 0u) << "two poses of one pass share one mapping and one flip";
    EXPECT_EQ(boundPalette(), palettes->palettes[1].object);

    // Command 10 hands out the palette record and the coefficient block (none here).
    const void* record = nullptr;
    // Starts out as something other than null, so that the null found afterwards shows that the
    // command wrote it.
    const void* coefficients = &record;
    const QeRnNewModelAddresses to = {&record, &coefficients};
    o->apply(QE_RN_NEW_MODEL_ADDRESSES, &to, sizeof(to));
    EXPECT_EQ(record, palettes);
    EXPECT_EQ(coefficients, nullptr);
    plugin.destroyObject(o);

    // A model without skin bones gets no palettes.
    auto* plain = static_cast<QeRnNewModelObject*>(plugin.createObject(&create));
    // The same model gives palettes to a second object too, so the null further down comes from
    // the model without skin bones.
    EXPECT_NE(plain->getPalettes(), nullptr);
    plugin.destroyObject(plain);
    create.model = bodyAndWheel(40);
    plain = static_cast<QeRnNewModelObject*>(plugin.createObject(&create));
    EXPECT_EQ(plain->getPalettes(), nullptr);
    plugin.destroyObject(plain);
}

TEST_F(RnModelPluginsTest, NewModelInterfacePostsPosesMasksAddressesAndNamedParameters)
{
    QeRnModelResource* model = bodyAndWheel(40);
    // This local hides the fixture's resource manager of the same name and has to exist before the
    // interface object, whose creation is the first record it catches.
    QeRecordingProxyManager manager;
    QeRenderNewModel i(model, "section", 0, 0, 0);
    EXPECT_EQ(i.getLodCount(), 2u);
    EXPECT_EQ(i.getSkeleton(), &model->nodeSkeleton) << "the node skeleton: poses carry one transform per node";
    ASSERT_EQ(manager.records.size(), 1u);
    QeMatrix4 world;
    qeMatrixIdentity(&world);
    QeTransform nodes[2] = {};
    nodes[1].position = QeVector4{1, 2, 3, 1};
    i.setPose(world, nodes, 2);
    i.postInt4(0x6);
    const void* record = nullptr;
    i.postAddresses10(&record, nullptr);
    const QeVector4 value = {7, 8, 9, 10};
    // "g_a" of the wheel's mesh group at LOD 0: the second cell, after the body's registers.
    const int32_t slot = QeRnModelParameters::setByName(i, 0, 1, "g_a", &value, 1);
    EXPECT_EQ(slot, model->findParameterSlot(0, 1, "g_a"));
    // The first cell takes registers 0 up to the group's count less one, so a slot in the second
    // cell lies past that. The cast keeps the comparison signed.
    EXPECT_GT(slot, int32_t(group(20)->registerCount) - 1);
    EXPECT_EQ(QeRnModelParameters::setByName(i, 1, 1, "g_a", &value, 1), -1) << "no wheel at LOD 1";
    EXPECT_EQ(QeRnModelParameters::setByName(i, 0, 0, "g_none", &value, 1), -1);
    // Creation, pose, mask, addresses and the one parameter that was found. ASSERT, because the
    // records are indexed up to 4 below.
    ASSERT_EQ(manager.records.size(), 5u) << "the misses post nothing";
    EXPECT_EQ(manager.records[1].command, uint32_t(QE_RN_NEW_MODEL_POSE));
    EXPECT_EQ(manager.records[1].payload.size(), 64 + 2 * sizeof(QeTransform));
    // Skips the 16 floats of the world matrix and the whole first transform; one further on is the
    // y of the second node's position, 2.
    EXPECT_EQ(manager.records[1].floatAt(16 + uint32_t(sizeof(QeTransform)) / 4 + 1), 2.0f);
    EXPECT_EQ(manager.records[2].command, uint32_t(QE_RN_NEW_MODEL_MASK));
    // The four bytes of 0x6, lowest first.
    EXPECT_EQ(manager.records[2].payload, (std::vector<uint8_t>{6, 0, 0, 0}));
    EXPECT_EQ(manager.records[3].command, uint32_t(QE_RN_NEW_MODEL_ADDRESSES));
    QeRnNewModelAddresses to;
    memcpy(&to, manager.records[3].payload.data(), sizeof(to));
    // The posted payload holds the address of the caller's pointer, to be filled when the command
    // runs, so that pointer must still exist then.
    EXPECT_EQ(to.paletteRecord, &record);
    EXPECT_EQ(to.coefficients, nullptr);
    EXPECT_EQ(manager.records[4].command, 3u);
    EXPECT_EQ(manager.records[4].floatAt(2), 9.0f);
    uint32_t offset;
    // The payload is the 16-byte value followed by its place in the block, given in bytes: slot 6
    // would be 96.
    memcpy(&offset, manager.records[4].payload.data() + 16, 4);
    EXPECT_EQ(offset, 16u * uint32_t(slot));
}

TEST_F(RnModelPluginsTest, ModelPluginEyesPassIdsAndBlendState)
{
    QeRnModelPlugin plugin(&pool);
    plugin.bindTable(passes);
    EXPECT_EQ(plugin.getMainPassId(), passes.findPass("main"));
    EXPECT_NE(plugin.getMainPassId(), 0u);
    EXPECT_EQ(plugin.getDefaultStageId(), passes.findStage("default"));

    // Eyes: the previous one of an index new this frame is its current one.
    plugin.beginFrame(1, 2);
    QeVector4 current, previous;
    ASSERT_TRUE(plugin.getEyes(1, &current, &previous));
    EXPECT_EQ(current.x, 0.0f) << "new entries start at zero";
    QeRnVisibilityRequest view = {};
    view.eye = QeVector4{1, 2, 3, 1};
    QeRnSceneJobRequest jobs = {};
    jobs.request = &view;
    // The eye of the request's view is stored for its index, 0, and becomes the previous eye when
    // the next frame begins.
    plugin.addSceneJobs(jobs);
    plugin.beginFrame(1, 3);
    // Set after beginFrame, which has by then moved (1, 2, 3) over to the previous eye; only the
    // current one is replaced.
    plugin.setEye(0, QeVector4{4, 5, 6, 1});
    ASSERT_TRUE(plugin.getEyes(0, &current, &previous));
    EXPECT_EQ(current.x, 4.0f);
    EXPECT_EQ(previous.x, 1.0f) << "last frame's eye";
    ASSERT_TRUE(plugin.getEyes(2, &current, &previous));
    EXPECT_EQ(previous.x, current.x);
    EXPECT_FALSE(plugin.getEyes(3, &current, &previous));

    // Blend slots hand their records back to the pool of each point-of-interest index.
    QeRnModelBlendState& blend = plugin.getBlendState();
    const int32_t slot = blend.takeSlot();
    ASSERT_GE(slot, 0);
    EXPECT_EQ(blend.takeRecord(uint32_t(slot), 0), 0);
    // Record 0 again, because each index has a pool of its own; the take for index 0 did not use
    // anything up here.
    EXPECT_EQ(blend.takeRecord(uint32_t(slot), 15), 0);
    EXPECT_EQ(blend.takeRecord(uint32_t(slot), 15), -1) << "one record per index and slot";
    EXPECT_EQ(blend.takeRecord(uint32_t(slot), 16), -1) << "indexes above 15 never fade";
    EXPECT_EQ(blend.getFreeRecordCount(15), QE_RN_BLEND_RECORDS - 1);
    // A value other than 0, so that the clearing done by the release can be seen.
    blend.getRecords(15)[0].weight = 1.5f;
    // Gives back the slot and the records it held at indexes 0 and 15, and sets the slot's record
    // entries to -1.
    plugin.releaseBlendSlot(uint32_t(slot));
    EXPECT_EQ(blend.getFreeRecordCount(15), QE_RN_BLEND_RECORDS);
    EXPECT_EQ(blend.getRecords(15)[0].weight, 0.0f) << "returned records are cleared";
    EXPECT_EQ(blend.getSlots()[slot].records[0], -1);
    EXPECT_EQ(blend.getFreeSlotCount(), QE_RN_BLEND_SLOTS);

    // The request list takes entries while index + 1 stays below its capacity.
    uint32_t taken = 0;
    // With a capacity of N the last index taken is N - 2, since N - 1 + 1 is no longer below N.
    // That makes N - 1 entries, and the other six tries are refused.
    for (uint32_t i = 0; i < QE_RN_BLEND_REQUESTS + 5; ++i)
        taken += blend.appendRequest(QeRnBlendRequest{1, 2, {0, 1}, 0, 0, 7, 1.0f, nullptr}) ? 1 : 0;
    EXPECT_EQ(taken, QE_RN_BLEND_REQUESTS - 1);
    EXPECT_EQ(blend.getRequestCount(), QE_RN_BLEND_REQUESTS - 1);
    blend.clearRequests();

    // An object's blend word names a slot that goes back when the object goes.
    const QeRnModelLevelDesc levels[1] = {{1, 10.0f}};
    const QeRnModelCreate create = {1, levels, 0, 0};
    auto* o = static_cast<QeRnModelObject*>(plugin.createObject(&create));
    ASSERT_NE(o, nullptr);
    const int32_t fading = blend.takeSlot();
    // Written by hand in place of a running fade: the top bit says that the low bits name a slot,
    // so slot 3 would give 0x8003.
    const_cast<QeRnModelLevelData*>(o->getLevelData())->blendWord = uint16_t(0x8000u | uint32_t(fading));
    // The node names a slot of its own beside the one in the blend word, so two slots are out and
    // destroyObject must return both.
    o->getNode()->blendSlot = int16_t(blend.takeSlot());
    EXPECT_EQ(blend.getFreeSlotCount(), QE_RN_BLEND_SLOTS - 2);
    plugin.destroyObject(o);
    EXPECT_EQ(blend.getFreeSlotCount(), QE_RN_BLEND_SLOTS) << "the blend word's and the node's slots";
}

TEST_F(RnModelPluginsTest, ForwardLitMeshGroupObjectsTakeASlotAndLightBlocks)
{
    QeRnForwardLitSlots slots;
    // Two slots for the three lit objects below, so that the last one has to do without.
    ASSERT_EQ(slots.init(pool, 2), QE_OK);
    QeRnMeshGroupPlugin plugin(&pool);
    plugin.setForwardLitSlots(&slots);
    QeRnMeshGroupCreate create = {0, 0, group(20), nullptr};
    auto* unlit = static_cast<QeRnMeshGroupObject*>(plugin.createObject(&create));
    ASSERT_NE(unlit, nullptr);
    EXPECT_EQ(unlit->getForwardLightSlot(), -1);
    EXPECT_EQ(unlit->getDrawSlot()->lightBlocks[0], nullptr);
    // What the lighting code marks when a pass's pixel shader has "g_lightPosition0".
    auto* type = const_cast<QeRnMaterialTypeResource*>(group(20)->meshes[0].material->type);
    // The type is shared by what is built on mesh group 20, so the mark is taken off again at the
    // end. The object made before it keeps its -1.
    type->forwardLit = 1;
    QeRnMeshGroupObject* lit[3];
    for (QeRnMeshGroupObject*& o : lit)
        o = static_cast<QeRnMeshGroupObject*>(plugin.createObject(&create));
    const int32_t expected[3] = {0, 1, -1}; // the third finds none free
    for (uint32_t i = 0; i < 3; ++i) {
        ASSERT_NE(lit[i], nullptr);
        EXPECT_EQ(lit[i]->getForwardLightSlot(), expected[i]) << i;
        EXPECT_EQ(lit[i]->getRecords()[0].forwardLightSlot, expected[i]) << i;
        // The object that found no slot is checked here as well: it has light blocks like the
        // others, while the unlit one has null.
        for (const void* block : lit[i]->getDrawSlot()->lightBlocks) {
            ASSERT_NE(block, nullptr);
            uint16_t code;
            memcpy(&code, block, 2);
            EXPECT_EQ(code, 40u) << "an empty light block ends at once";
        }
    }
    EXPECT_EQ(slots.getUsedCount(), 2u);
    plugin.destroyObject(lit[0]);
    // The used slots were 0 and 1; with 0 returned, 1 moves to the front of the list and no gap is
    // left.
    EXPECT_EQ(slots.getUsed(0), 1) << "the used list stays dense";
    auto* again = static_cast<QeRnMeshGroupObject*>(plugin.createObject(&create));
    EXPECT_EQ(again->getForwardLightSlot(), 0) << "the returned slot is taken again";
    for (QeRnMeshGroupObject* o : {again, lit[1], lit[2], unlit})
        plugin.destroyObject(o);
    EXPECT_EQ(slots.getUsedCount(), 0u);
    type->forwardLit = 0;

    QeRnForwardLitSlots none; // as the renderer builds the light plugin's: no slots at all
    ASSERT_EQ(none.init(pool, 0), QE_OK);
    EXPECT_EQ(none.take(), -1);
}

TEST_F(RnModelPluginsTest, NewModelGlobalIlluminationBindingsAndProbes)
{
    TyPass p = pass();
    p.vs = shaderBytes("model.vs.qsh");
    p.ps = shaderBytes("model_gi.ps.qsh");
    p.samplers = {"s_gi_lightmap", "s_bakedTex"};
    const std::vector<TyGroup> groups = {
        {"vertex_c", {{"g_instanceModel", "float4x4", 1}}},
        {"pixel_c", {{"g_bakedScale"}, {"g_shLightProbeCoef", "float4", 14}}},
        {"pixel_s", {{"s_gi_lightmap"}, {"s_bakedTex"}}},
    };
    // The coefficient array is 14 registers of 16 bytes, the 224 bytes compared further down.
    ASSERT_EQ(loadType({p}, groups, 7), QE_OK);
    ASSERT_EQ(load(mtAsset(7, {}), {}, 8), QE_OK);
    ASSERT_EQ(load(mhAsset(10, 11, {0, 0, 0, 1}, {{8, 0, 1, 0}}), {}, 21), QE_OK);
    // The offsets below multiply a parameter's slot by 16, so a missing name would point in front
    // of the block.
    for (const char* name : {"g_shLightProbeCoef", "s_gi_lightmap", "s_bakedTex", "g_bakedScale"})
        ASSERT_GE(group(21)->findParameter(name), 0) << name;
    const MdSpec spec = {{{"body", -1}}, {}, {10}, {21}};
    ASSERT_EQ(load(mdAsset(spec), {}, 41), QE_OK);
    auto* model = static_cast<QeRnModelResource*>(manager.findResource(41));

    // One probe volume of 2 x 1 x 1 unit cells from the origin; probe 1 is red 4.
    std::vector<QeVector4> coefficients(2 * QE_RN_PROBE_COEFFICIENTS, QeVector4{0, 0, 0, 0});
    // Probes lie one after the other, so this index is the first coefficient of probe 1; the rest
    // stays zero.
    coefficients[QE_RN_PROBE_COEFFICIENTS].x = 4.0f;
    QeRnLightProbeVolume volume = {};
    // With the identity and a spacing of 1, a world position is also the grid position: x from 1
    // to 2 is probe 1's cell.
    qeMatrixIdentity(&volume.worldToGrid);
    volume.coefficients = coefficients.data();
    for (uint32_t a = 0; a < 3; ++a)
        volume.spacing[a] = volume.counts[a] = 1.0f;
    volume.counts[0] = 2.0f;
    // Made-up addresses: the test compares them and does not look behind them.
    QeGfxObject* baked = reinterpret_cast<QeGfxObject*>(uintptr_t(0x1000));
    QeGfxObject* lightmap = reinterpret_cast<QeGfxObject*>(uintptr_t(0x2000));
    const QeRnGINamePair pair = {"s_bakedTex", "g_bakedScale"};
    const QeRnGITextureRecord record = {{1, 2, 3, 4}, {2, baked}};
    const QeRnGIEntry entry = {"crate", &record};
    // The resource points at the locals above, and it is declared ahead of the plug-in, so that
    // both outlive the plug-in and its objects.
    QeRnGIResource gi(&pool);
    gi.namePairs = &pair;
    gi.namePairCount = 1;
    gi.entries = &entry;
    gi.entryCount = 1;
    gi.volumes = &volume;
    gi.volumeCount = 1;
    ASSERT_EQ(gi.findEntry("crate"), &entry);

    QeRnNewModelPlugin plugin(&pool, 4, 2, 128);
    // Set before the object is made, because the binding is looked for in the object's block right
    // after creation, before any pose.
    plugin.setGITextureBinding(QeRnTextureBinding{2, lightmap});
    QeRnNewModelCreate create = {};
    create.model = model;
    create.gi = &gi;
    create.giEntry = gi.findEntry("crate");
    auto* o = static_cast<QeRnNewModelObject*>(plugin.createObject(&create));
    ASSERT_NE(o, nullptr);
    EXPECT_EQ(gi.refCount, 1u);
    ASSERT_TRUE(o->hasCoefficients());
    auto at = [&](const char* name) { return o->getConstants() + 16 * model->findParameterSlot(0, 0, name); };
    QeRnTextureBinding binding;
    memcpy(&binding, at("s_bakedTex"), sizeof(binding));
    EXPECT_EQ(binding.object, baked) << "the pair's texture";
    memcpy(&binding, at("s_gi_lightmap"), sizeof(binding));
    EXPECT_EQ(binding.object, lightmap) << "the plugin's binding in every \"s_gi_\" parameter";
    float vector[4];
    memcpy(vector, at("g_bakedScale"), 16);
    EXPECT_EQ(vector[2], 3.0f) << "the pair's vector";

    // A pose puts the model's centre in probe 1's cell: its coefficients reach the cell's block,
    // whole the first time (the block was never filled), then blended in at 0.1: a pose in probe
    // 0's cell (all zero) keeps 0.9 of them.
    const float k0 = 0.2820948f;
    // The mesh group's sphere is centred on its origin, so the node's position is the model's
    // centre: x = 1.5 falls into probe 1's cell.
    const std::vector<uint8_t> pose = poseBytes(0, {{1.5f, 0.5f, 0.5f, 1}});
    o->apply(QE_RN_NEW_MODEL_POSE, pose.data(), uint32_t(pose.size()));
    float coefficient[4];
    memcpy(coefficient, at("g_shLightProbeCoef"), 16);
    // The whole of probe 1's red value, weighted by k0: 0.2820948 * 4, about 1.128.
    EXPECT_NEAR(coefficient[3], k0 * 4.0f, 1e-6f);
    EXPECT_EQ(memcmp(at("g_shLightProbeCoef"), o->getCoefficients(), 224), 0);
    const std::vector<uint8_t> moved = poseBytes(0, {{0.5f, 0.5f, 0.5f, 1}});
    o->apply(QE_RN_NEW_MODEL_POSE, moved.data(), uint32_t(moved.size()));
    memcpy(coefficient, at("g_shLightProbeCoef"), 16);
    // Probe 0 adds nothing, so what is left is 0.9 * 1.128, about 1.016; a block filled whole
    // again would hold 0.
    EXPECT_NEAR(coefficient[3], 0.9f * k0 * 4.0f, 1e-6f);
    plugin.destroyObject(o);
    EXPECT_EQ(gi.refCount, 0u);
}

} // namespace qetest
