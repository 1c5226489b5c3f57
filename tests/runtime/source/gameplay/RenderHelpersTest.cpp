// The game's render helpers on a world object with a model: attributes, material values, bulk
// node values with their filters, node look-up (by name and by part name), the ghost layers,
// engine-object commands, the pass binding, the release of a resource pair and a matrix's axes.
#include "gameplay/RenderHelpers.h"

#include "base/core/QeObjectTypeInfo.h"
#include "base/core/maths/QeVector.h"
#include "engine/source/renderer/scene/interfaces/QeRenderTestSupport.h"
#include "engine/systems/world/objects/QeWorldObjectComponent.h"
#include "engine/systems/world/rendering/QeModelComponent.h"
#include "renderer/device/debug/QeDebugDraw.h"
#include "renderer/device/debug/QeDebugDrawContext.h"
#include "renderer/device/gfx/QeGfxDX11.h"
#include "renderer/device/gfx/QeGfxNullBackend.h"
#include "renderer/scene/pipeline/QeRnPassTable.h"
#include "support/QeTestPool.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

using namespace qevo;
using namespace game;

namespace {

// Each test drives one group of helpers and reads the effect back from whatever they write to.
// ModelObject joins a pool, a world object and a four-node model, and tests that need a model
// build a fresh one so that values from one case cannot reach the next. Helpers that post to
// engine objects are checked through a recording proxy manager, which keeps the command number,
// target and payload of each post in order; TestRenderModel only gives such posts a type and an
// address. Axis drawing is checked on the batches of the debug draw, and buffer release on the
// null backend's count of live references.
class TestRenderModel : public QeIRnInterface {
public:
    static const QeObjectTypeInfo typeInfo;
    TestRenderModel() : QeIRnInterface(&typeInfo, 0) {}
};
const QeObjectTypeInfo TestRenderModel::typeInfo("TestModel", "TestRenderModel", &QeIRnInterface::typeInfo);

// A world object whose one child is a model with the nodes "body", "wheel_fl", "wheel_fr" and
// "driver".
struct ModelObject {
    // The body runs once pool, object and model are constructed, so the child array can come from
    // the pool and the model's address can be stored.
    ModelObject() : object(nullptr)
    {
        EXPECT_EQ(object.allocateChildren(pool, 1), QE_OK);
        object.children[0] = &model;
        // The order of adding fixes the indices: "body" is 0, "wheel_fl" 1, "wheel_fr" 2 and
        // "driver" 3. Look-ups and expected lists below rely on it.
        for (const char* node : {"body", "wheel_fl", "wheel_fr", "driver"})
            model.addPart(node);
    }
    // Runs before the members are destroyed, so the pool is still there to take the child array
    // back.
    ~ModelObject() { object.freeChildren(pool); }
    qetest::QeTestPool pool;
    QeWorldObjectComponent object;
    QeModelComponent model;
};

// Collects the names of the parts that carry a value called name, in part order. Comparing the
// whole list catches a node that was wrongly given the value as well as one that was missed.
std::vector<std::string> nodesWith(const QeModelComponent& model, const char* name)
{
    std::vector<std::string> out;
    for (uint32_t part = 0; part < model.partCount; ++part)
        if (model.findNodeValue(int32_t(part), name) != nullptr)
            out.push_back(model.parts[part].name.text());
    return out;
}

} // namespace

TEST(RenderHelpers, AttributesAndMaterialValues)
{
    ModelObject m;
    // Filled with 9 so that the 0.5 and 0.25 checked later can only have come from the helper.
    QeVector4 out = {9, 9, 9, 9};
    EXPECT_FALSE(getWorldObjectAttribute(nullptr, 0, "tint", &out));
    EXPECT_FALSE(getWorldObjectAttribute(&m.object, -1, "tint", &out));
    EXPECT_FALSE(getWorldObjectAttribute(&m.object, 0, "tint", &out)) << "not set yet";
    EXPECT_EQ(setWorldObjectMaterialValue(&m.object, "tint", QeVector4{0.5f, 0.25f, 1, 1}), QE_OK);
    ASSERT_TRUE(getWorldObjectAttribute(&m.object, 0, "tint", &out));
    EXPECT_FLOAT_EQ(out.x, 0.5f);
    EXPECT_FLOAT_EQ(out.y, 0.25f);
    EXPECT_FALSE(getWorldObjectAttribute(&m.object, 1, "tint", &out)) << "one vector only";
    EXPECT_TRUE(getWorldObjectAttributeUnchecked(m.object, 0, "tint", &out));
    EXPECT_EQ(setWorldObjectMaterialValue(&m.object, "tint", QeVector4{2, 2, 2, 2}), QE_OK);
    EXPECT_EQ(m.model.parameterCount, 1u) << "the same value is replaced";
    EXPECT_EQ(setWorldObjectMaterialValue(nullptr, "tint", out), QE_EINVAL);
    // No children were allocated here, so there is no model to write to or read from. Setting
    // fails with the same code as a null object.
    QeWorldObjectComponent bare(nullptr);
    EXPECT_EQ(setWorldObjectMaterialValue(&bare, "tint", out), QE_EINVAL) << "no model";
    EXPECT_FALSE(getWorldObjectAttribute(&bare, 0, "tint", &out));
}

TEST(RenderHelpers, BulkNodeValuesFollowTheFilter)
{
    const char* const wheel[] = {"wheel"};
    // "driv" is only a piece of "driver", so a match proves that the filter looks for contained
    // text and not for whole names.
    const char* const wheelOrDriver[] = {"wheel", "driv"};
    struct Case {
        const char* what;
        NodeFilter filter;
        std::vector<std::string> nodes;
    };
    // A filter is an array of texts, its count and an exclude flag. The flag turns the choice
    // round, so each exclude row expects exactly the nodes missing from the row before it: "wheel"
    // gives the two wheels, and excluded it gives "body" and "driver".
    const Case cases[] = {
        {"no filter: every node", {nullptr, 0, false}, {"body", "wheel_fl", "wheel_fr", "driver"}},
        {"exclude without filter: none", {nullptr, 0, true}, {}},
        {"names containing a text", {wheel, 1, false}, {"wheel_fl", "wheel_fr"}},
        {"names containing none", {wheel, 1, true}, {"body", "driver"}},
        {"two texts", {wheelOrDriver, 2, false}, {"wheel_fl", "wheel_fr", "driver"}},
        {"two texts excluded", {wheelOrDriver, 2, true}, {"body"}},
    };
    const char* const names[] = {"dirt", "shine"};
    const QeVector4 values[] = {{1, 0, 0, 0}, {0, 1, 0, 0}};
    const uint64_t textures[] = {0x1111, 0x2222};
    for (const Case& c : cases) {
        ModelObject m;
        EXPECT_EQ(setWorldObjectNodeValues(&m.object, names, values, 2, c.filter), QE_OK) << c.what;
        EXPECT_EQ(nodesWith(m.model, "dirt"), c.nodes) << c.what;
        EXPECT_EQ(nodesWith(m.model, "shine"), c.nodes) << c.what;
        // A second object keeps the textures apart from the vectors, which are stored under the
        // same names.
        ModelObject t;
        EXPECT_EQ(setWorldObjectNodeTextures(&t.object, names, textures, 2, c.filter), QE_OK) << c.what;
        EXPECT_EQ(nodesWith(t.model, "shine"), c.nodes) << c.what;
        for (const std::string& node : c.nodes) {
            // The index found on t also serves for m, because both models add their nodes in the
            // same order.
            const int32_t part = t.model.findPart(node.c_str());
            const QeModelComponent::NodeValue* v = t.model.findNodeValue(part, "shine");
            ASSERT_NE(v, nullptr);
            EXPECT_EQ(v->isTexture, 1);
            EXPECT_EQ(v->texture, 0x2222u);
            EXPECT_FLOAT_EQ(m.model.findNodeValue(part, "dirt")->value.x, 1.0f);
        }
    }
    ModelObject full;
    // One name more than a quarter of the room, set on four nodes, cannot fit whatever the limit
    // is. If the room were 64, this would be 17 names and 68 values.
    const char* many[QeModelComponent::kMaxNodeValues / 4 + 1];
    QeVector4 manyValues[QeModelComponent::kMaxNodeValues / 4 + 1] = {};
    std::vector<std::string> text;
    for (uint32_t i = 0; i < QeModelComponent::kMaxNodeValues / 4 + 1; ++i)
        text.push_back("v" + std::to_string(i));
    // The pointers are taken in a second loop because push_back may move the strings while text
    // grows, which would leave earlier c_str() results dangling.
    for (uint32_t i = 0; i < text.size(); ++i)
        many[i] = text[i].c_str();
    EXPECT_EQ(setWorldObjectNodeValues(&full.object, many, manyValues, uint32_t(text.size()), {nullptr, 0, false}),
              QE_ENOSPC);
    EXPECT_EQ(setWorldObjectNodeValues(nullptr, names, values, 2, {nullptr, 0, false}), QE_EINVAL);
}

TEST(RenderHelpers, NodeIndexByName)
{
    ModelObject m;
    EXPECT_EQ(findModelNodeIndex(m.model, "body"), 0);
    EXPECT_EQ(findModelNodeIndex(m.model, "driver"), 3);
    EXPECT_EQ(findModelNodeIndex(m.model, "exhaust"), -1);
}

TEST(RenderHelpers, APartsValueByPartNameNeedsThatPart)
{
    ModelObject m;
    // The value is stored for the model and not for one node, so finding "shine" says nothing
    // about the part. The binds below must check the part name as well.
    ASSERT_EQ(setWorldObjectMaterialValue(&m.object, "shine", QeVector4{1, 1, 1, 1}), QE_OK);
    QeModelNodeRef ref;
    EXPECT_TRUE(bindModelPartValueByName(m.model, "wheel_fr", "shine", &ref));
    EXPECT_TRUE(ref.isValid());
    // ref still holds the successful bind from above, so the next check shows that a failed bind
    // clears it instead of leaving the old target in place.
    EXPECT_FALSE(bindModelPartValueByName(m.model, "exhaust", "shine", &ref)) << "the value exists, the part does not";
    EXPECT_FALSE(ref.isValid());
    EXPECT_FALSE(bindModelPartValueByName(m.model, nullptr, "shine", &ref));
    EXPECT_FALSE(bindModelPartValueByName(m.model, "body", "gloss", &ref)) << "no such value";
}

// Three one-line batches, red, green and blue, wireframe, depth tested as asked; the context's
// transform and depth test are left as a plain draw expects them.
TEST(RenderHelpers, AMatrixsAxesDrawRedGreenBlueAndLeaveTheDepthTestOn)
{
    qetest::QeTestPool pool;
    QeDebugDraw& dd = QeDebugDraw::instance();
    ASSERT_EQ(dd.initialise(&pool, nullptr, 0x10000), QE_OK);
    QeDebugDrawContext* context = dd.createThreadContext(0x10000, QeFixedString32("update_task"));
    ASSERT_NE(context, nullptr);
    dd.setEnabled(true);
    QeMatrix4 placed;
    qeMatrixIdentity(&placed);
    // If the helper left this matrix in the context, row[3].x would read 4 and not the 0 expected
    // below.
    placed.row[3] = QeVector4{4, 5, 6, 1};
    for (bool depthTested : {true, false}) {
        // The batches are read after the frame has been ended and played. Each pass of the loop
        // starts its own frame, so the count is 3 again and not 6.
        context->markFrameStart();
        debugDrawMatrixAxes(*context, placed, 2.0f, depthTested);
        context->endFrame();
        dd.playInto(nullptr);
        ASSERT_EQ(dd.batchCount(), 3u) << depthTested;
        // Red sits in the lowest byte and alpha in the highest, so 0xFF0000FF is opaque red and
        // 0xFFFF0000 opaque blue.
        const uint32_t colours[3] = {0xFF0000FFu, 0xFF00FF00u, 0xFFFF0000u};
        for (uint32_t axis = 0; axis < 3; ++axis) {
            const QeDebugDrawBatch* batch = dd.batchAt(axis);
            EXPECT_EQ(batch->state.colour, colours[axis]) << axis;
            EXPECT_EQ(batch->count, 2u) << axis;
            EXPECT_EQ(batch->state.wireframe, 1u) << axis;
            EXPECT_EQ(batch->state.depthTestOff, depthTested ? 0u : 1u) << axis;
            EXPECT_EQ(batch->state.transform.row[3].x, 0.0f) << "points in world space, the transform reset";
        }
        // This matters most in the second pass, where the batches carry depthTestOff 1 and the
        // helper has to set the context back to 0.
        EXPECT_EQ(context->state.depthTestOff, 0u) << "depth test back on";
        EXPECT_EQ(context->state.transform.row[3].x, 0.0f);
    }
    // The debug draw is a shared instance that outlives this test, so the context and then the
    // system must go while pool still exists.
    dd.destroyThreadContext(context);
    dd.shutdown();
}

TEST(RenderHelpers, GhostRenderingSwitchesLayersByScreenQuarter)
{
    qetest::QeRecordingProxyManager manager;
    ModelObject m;
    TestRenderModel render;
    m.model.renderModel = &render;
    // The enable byte posted for each layer, by flags.
    auto layersFor = [&](uint32_t flags) {
        manager.records.clear();
        setObjectGhostRendering(&m.object, flags);
        std::map<std::string, bool> out;
        EXPECT_FALSE(manager.records.empty());
        // An ASSERT macro returns without a value, which a lambda returning a map cannot do. The
        // check above records the failure and this return protects front().
        if (manager.records.empty())
            return out;
        const auto& first = manager.records.front();
        EXPECT_EQ(first.command, 9u);
        // The explicit length keeps the embedded zeros: "ghost" with its zero is 6 bytes and
        // "default" with its zero is 8, 14 together.
        EXPECT_EQ(std::string(first.payload.begin(), first.payload.end()), std::string("ghost\0default\0", 14));
        for (size_t i = 1; i < manager.records.size(); ++i) {
            const auto& r = manager.records[i];
            EXPECT_EQ(r.command, 6u);
            const std::string name(reinterpret_cast<const char*>(r.payload.data()));
            // The payload is the name, its zero and then the enable byte. For a name of four
            // letters the zero is byte 4 and the flag is byte 5.
            out[name] = r.payload[name.size() + 1] != 0;
        }
        return out;
    };
    auto isMain = [](const std::string& layer) { return layer.compare(0, 4, "main") == 0; };

    const std::map<std::string, bool> none = layersFor(0);
    EXPECT_EQ(none.size(), 21u);
    for (const auto& [layer, on] : none)
        EXPECT_EQ(on, isMain(layer)) << layer;
    // 15 sets all four flag bits, so each layer must be the opposite of its state at flags 0.
    const std::map<std::string, bool> all = layersFor(15);
    ASSERT_EQ(all.size(), 21u);
    for (const auto& [layer, on] : all)
        EXPECT_EQ(on, !isMain(layer)) << layer;

    // Flags 2 switch the lower and upper-right group and nothing else.
    uint32_t count = 0;
    // Group 1 belongs to flag bit 1, which is the value 2 passed to layersFor below.
    const char* const* group = ghostLayerGroup(1, &count);
    ASSERT_EQ(count, 6u);
    const std::map<std::string, bool> two = layersFor(2);
    uint32_t switched = 0;
    for (const auto& [layer, on] : two) {
        bool inGroup = false;
        for (uint32_t i = 0; i < count; ++i)
            inGroup |= layer == group[i];
        EXPECT_EQ(on != none.at(layer), inGroup) << layer;
        switched += on != none.at(layer);
    }
    // Together with the check for each layer, this shows that all six names of the group were
    // really posted; a name that is never posted would make the sum smaller.
    EXPECT_EQ(switched, 6u);
    EXPECT_EQ(ghostLayerGroup(4, &count), nullptr);

    m.model.renderModel = nullptr;
    manager.records.clear();
    setObjectGhostRendering(&m.object, 15);
    setObjectGhostRendering(nullptr, 15);
    EXPECT_TRUE(manager.records.empty()) << "nothing to post to";
}

TEST(RenderHelpers, EngineObjectCommandsReachTheObjectInOrder)
{
    EngineObjectHandle unpublished;
    EXPECT_FALSE(unpublished.create(&TestRenderModel::typeInfo)) << "no manager";
    unpublished.postCommand3(); // posts nothing, no crash

    qetest::QeRecordingProxyManager manager;
    EngineObjectHandle handle;
    ASSERT_TRUE(handle.create(&TestRenderModel::typeInfo));
    QeMatrix4 m;
    for (int i = 0; i < 16; ++i)
        (&m.row[0].x)[i] = float(i);
    handle.postMatrix(m);
    handle.postCommand3();
    ObjectRef ref{handle.object};
    ref.release();
    EXPECT_EQ(ref.object, nullptr);
    ref.release(); // cleared: nothing more
    // Command 4 appears once although release was called twice, because the first call cleared the
    // pointer.
    EXPECT_EQ(manager.commands(), (std::vector<uint32_t>{0, 2, 3, 4}));
    for (const auto& r : manager.records)
        EXPECT_EQ(r.proxy, handle.object);
    ASSERT_EQ(manager.records[1].payload.size(), 64u);
    EXPECT_FLOAT_EQ(manager.records[1].floatAt(5), 5.0f);
    EXPECT_TRUE(manager.records[2].payload.empty());
    EXPECT_TRUE(manager.records[3].payload.empty());
}

TEST(RenderHelpers, PassBindingTakesMainAndDefault)
{
    QeRnPassTable table;
    RenderPassBinding empty;
    // With no names in the table both fields are 0, which stays distinct from the first pass,
    // whose bit is 1.
    empty.bind(table);
    EXPECT_EQ(empty.mainPassBit, 0u);
    EXPECT_EQ(empty.defaultStage, 0u);
    qeRnAddDefaultPassNames(table);
    RenderPassBinding binding;
    binding.bind(table);
    EXPECT_EQ(binding.table, &table);
    EXPECT_EQ(binding.mainPassBit, 1u) << "\"main\" is the first pass";
    EXPECT_EQ(binding.defaultStage, 1u);
}

TEST(RenderHelpers, AResourcePairGoesBackToTheDevice)
{
    qetest::QeTestPool pool;
    QeGfxNullBackend backend;
    QeGfxDeviceDesc desc;
    qeGfxDefaultDeviceDesc(&desc);
    {
        QeGfxDX11 device(pool, backend, desc);
        ASSERT_EQ(device.getCreateError(), QE_OK);
        // Taken after the device is created, so references that the device itself holds are part
        // of the baseline.
        const int64_t before = backend.getLiveReferences();
        GfxResourcePair pair;
        pair.vertices = device.createVertexBuffer({0, 64, QE_GFX_FLAG_DYNAMIC}, nullptr);
        pair.indices = device.createIndexBuffer({0, 64, 1, QE_GFX_FLAG_DYNAMIC}, nullptr);
        ASSERT_TRUE(pair.vertices && pair.indices);
        EXPECT_GT(backend.getLiveReferences(), before);
        pair.release(device);
        EXPECT_EQ(pair.vertices, nullptr);
        EXPECT_EQ(pair.indices, nullptr);
        EXPECT_EQ(backend.getLiveReferences(), before);
        pair.vertices = device.createVertexBuffer({0, 64, QE_GFX_FLAG_DYNAMIC}, nullptr);
        pair.release(device); // the missing second is skipped
        EXPECT_EQ(backend.getLiveReferences(), before);
    }
}
