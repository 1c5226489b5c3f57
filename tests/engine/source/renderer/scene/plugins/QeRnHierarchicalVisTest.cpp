// Model trees through the hierarchical visibility job: node states by distance, LOD levels by
// range, the fade requests of crossings, weighted draws of both sides of a fade, and the model
// plugin's fade step between frames (records taken, advanced, reversed and ended; requests of
// freed nodes dropped) and its jobs per node pool.
#include "renderer/scene/plugins/QeRnHierarchicalVis.h"

#include "renderer/scene/frame/QeFrameBuffer.h"
#include "renderer/scene/frame/QeRnVisibleList.h"
#include "renderer/scene/plugins/QeRnDrawRecord.h"
#include "renderer/scene/plugins/QeRnMeshGroupPlugin.h"
#include "renderer/scene/plugins/QeRnModelPlugin.h"
#include "support/QeTestPool.h"
#include "tasks/jobs/QeJob.h"
#include "tasks/jobs/QeJobCommandList.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <deque>
#include <vector>

using namespace qevo;

namespace {

constexpr uint32_t kDefaultStage = 1;
constexpr uint32_t kBlendStage = 2;
const uint8_t kDefaultBlock[4] = {};
const uint8_t kBlendBlock[4] = {};

// What one item draws: whose instance block, with which weight (1 without a fade register),
// through which stage's technique block.
struct Drawn {
    const uint8_t* block;
    float weight;
    bool fadeCommand;
    bool blendStage;
};

class RnHierarchicalVisTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        list = QeRnVisibleList::create(pool, 256);
        ASSERT_NE(list, nullptr);
        desc.drawCalls.setRange(drawMemory, sizeof(drawMemory));
        desc.passBits = 1;
        desc.typeMask = 1;
    }
    void TearDown() override { QeRnVisibleList::destroy(list); }

    // A mesh-group draw slot of one mesh at `centre` (radius 1), identified by its instance block.
    QeRnDrawSlot* slotAt(float x, float z, int32_t fadeRegister = 3)
    {
        records.emplace_back();
        QeRnDrawRecord& r = records.back();
        r = QeRnDrawRecord{};
        blocks.emplace_back();
        r.instanceBlock = blocks.back().data();
        r.instanceBytes = 64;
        r.lodBlendRegister = fadeRegister;
        r.binding.passMask = 1;
        r.binding.passCount = 2;
        r.binding.passBits[0] = r.binding.passBits[1] = 1;
        r.binding.stageIds[0] = kDefaultStage;
        r.binding.stageIds[1] = kBlendStage;
        r.binding.blocks[0] = kDefaultBlock;
        r.binding.blocks[1] = kBlendBlock;
        r.binding.lengths[0] = r.binding.lengths[1] = 4;
        slots.emplace_back();
        QeRnDrawSlot& s = slots.back();
        s = QeRnDrawSlot{};
        s.sphere[0] = x;
        s.sphere[2] = z;
        s.sphere[3] = 1.0f;
        s.meshCount = 1;
        s.records = &r;
        return &s;
    }
    // A model object whose level i has the one entry levels[i].
    QeRnModelObject* model(QeRnModelPlugin& plugin, const std::vector<std::pair<float, QeRnDrawSlot*>>& levels,
                           bool detached = false, uint32_t capacity = 0, bool mayFade = true)
    {
        std::vector<QeRnModelLevelDesc> desc;
        for (const auto& l : levels)
            desc.push_back({1, l.first});
        const QeRnModelCreate create = {uint32_t(desc.size()), desc.data(), detached ? 1u : 0u, capacity};
        auto* o = static_cast<QeRnModelObject*>(plugin.createObject(&create));
        EXPECT_NE(o, nullptr);
        auto* data = const_cast<QeRnModelLevelData*>(o->getLevelData());
        for (size_t i = 0; i < levels.size(); ++i)
            data->entries[i] = levels[i].second;
        data->blendWord = uint16_t(data->blendWord | (mayFade ? 0x8000u : 0u));
        plugin.bound(*o);
        return o;
    }
    // One view of the plugin's pools from `eye`, last frame's eye `before`, all inside the frustum.
    std::vector<Drawn> run(QeRnModelPlugin& plugin, float eyeZ, float beforeZ, uint32_t poi = 0)
    {
        list->clear();
        desc.drawCalls.reset();
        QeRnHierarchicalRequest r = {};
        r.view.eye = QeVector4{0, 0, eyeZ, 1};
        r.view.poiIndex = poi;
        r.view.passBits = 1;
        r.previousEye = QeVector4{0, 0, beforeZ, 1};
        for (uint32_t i = 0; i < 6; ++i) {
            float n[3] = {0, 0, 0};
            n[i / 2] = (i & 1) != 0 ? -1.0f : 1.0f;
            r.planes[i] = QeVector4{n[0], n[1], n[2], -1e6f};
        }
        QeRnModelBlendState& blend = plugin.getBlendState();
        if (poi < QE_RN_BLEND_POI_COUNT) {
            r.slots = blend.getSlots();
            r.records = blend.getRecords(poi);
            r.blend = &blend;
        }
        r.defaultStageId = kDefaultStage;
        r.blendStageId = kBlendStage;
        QeRnVisibleList* lists[1] = {list};
        for (const QeRnModelNodePool* p = plugin.getNodePools(); p != nullptr; p = p->next)
            qeRnHierarchicalVisRun(QeRnHierarchicalJobData{&r, &desc, lists, 1, p->rootHead});
        std::vector<Drawn> out;
        for (uint32_t i = 0; i < list->getCount(); ++i)
            out.push_back(decode(list->items[i]));
        return out;
    }
    Drawn decode(const QeRnVisibleItem& item) const
    {
        const uint8_t* at = drawMemory + item.commandOffset;
        Drawn d = {nullptr, 1.0f, false, false};
        uint16_t code;
        memcpy(&code, at, 2);
        EXPECT_EQ(code, uint16_t(QE_RN_CMD_OBJECT_COPY));
        memcpy(&d.block, at + 4, sizeof(void*));
        memcpy(&code, at + 16, 2);
        if (code == QE_RN_CMD_OBJECT_INLINE) {
            d.fadeCommand = true;
            memcpy(&d.weight, at + 32, 4);
        }
        // The technique block called says which stage the item was drawn in.
        for (uint32_t o = 16; o + 4 + sizeof(void*) <= item.commandBytes; o += 4) {
            memcpy(&code, at + o, 2);
            const uint8_t* block = nullptr;
            memcpy(&block, at + o + 4, sizeof(void*));
            if (code == QE_RN_CMD_STATE_BLOCK_A && (block == kBlendBlock || block == kDefaultBlock)) {
                d.blendStage = block == kBlendBlock;
                break;
            }
        }
        return d;
    }
    static const uint8_t* blockOf(const QeRnDrawSlot* slot) { return slot->records[0].instanceBlock; }
    static float weightOf(const std::vector<Drawn>& drawn, const QeRnDrawSlot* slot)
    {
        for (const Drawn& d : drawn)
            if (d.block == blockOf(slot))
                return d.weight;
        return 0.0f;
    }

    qetest::QeTestPool pool;
    QeRnVisibleList* list = nullptr;
    QeRnSceneVisDesc desc;
    alignas(16) uint8_t drawMemory[65536];
    std::deque<QeRnDrawRecord> records;
    std::deque<std::array<uint8_t, 64>> blocks;
    std::deque<QeRnDrawSlot> slots;
};

// A parent of one level (range 100) with a child of two levels (10 and 30) near the origin.
struct Tree {
    QeRnModelObject* parent;
    QeRnModelObject* child;
    QeRnDrawSlot* parentSlot;
    QeRnDrawSlot* near;
    QeRnDrawSlot* far;
};

} // namespace

TEST_F(RnHierarchicalVisTest, NodeStatesAndLevelsByDistanceWithoutFades)
{
    QeRnModelPlugin plugin(&pool);
    QeRnDrawSlot* whole = slotAt(0, 0);
    QeRnDrawSlot* near = slotAt(0, 0);
    QeRnDrawSlot* far = slotAt(0, 0);
    QeRnModelObject* parent = model(plugin, {{100.0f, whole}}, false, 0, false);
    QeRnModelObject* child = model(plugin, {{10.0f, near}, {30.0f, far}}, true, 0, false);
    plugin.attach(*parent, *child);
    ASSERT_EQ(parent->getNode()->nearDistance, 30.0f);
    ASSERT_EQ(parent->getNode()->farDistance, 100.0f);
    const struct {
        float eye;
        const QeRnDrawSlot* shown; // null: nothing
    } cases[] = {
        {50.0f, whole},  // between near and far: the node's own mesh
        {100.0f, whole}, // at far: still drawn
        {100.5f, nullptr},
        {20.0f, far},    // within near: the child, its second level
        {5.0f, near},
        {-30.0f, far},   // at near: the children take over
    };
    for (const auto& c : cases) {
        const std::vector<Drawn> drawn = run(plugin, c.eye, c.eye);
        SCOPED_TRACE(c.eye);
        if (c.shown == nullptr) {
            EXPECT_TRUE(drawn.empty());
            continue;
        }
        ASSERT_EQ(drawn.size(), 1u);
        EXPECT_EQ(drawn[0].block, blockOf(c.shown));
        EXPECT_EQ(drawn[0].weight, 1.0f);
        EXPECT_FALSE(drawn[0].blendStage);
    }
    // A node that cannot fade switches at once, by the previous eye's state.
    const std::vector<Drawn> moved = run(plugin, 50.0f, 20.0f);
    ASSERT_EQ(moved.size(), 1u);
    EXPECT_EQ(moved[0].block, blockOf(far));
    EXPECT_EQ(plugin.getBlendState().getRequestCount(), 0u);
    plugin.destroyObject(child);
    plugin.destroyObject(parent);
}

TEST_F(RnHierarchicalVisTest, CrossingNearAsksForAFadeAndDrawsByThePreviousEye)
{
    QeRnModelPlugin plugin(&pool);
    QeRnDrawSlot* whole = slotAt(0, 0);
    QeRnDrawSlot* near = slotAt(0, 0);
    QeRnModelObject* parent = model(plugin, {{100.0f, whole}});
    QeRnModelObject* child = model(plugin, {{30.0f, near}}, true);
    plugin.attach(*parent, *child);
    // From inside near (20) to beyond it (50): the children, by the previous eye, and one request.
    std::vector<Drawn> drawn = run(plugin, 50.0f, 20.0f);
    ASSERT_EQ(drawn.size(), 1u);
    EXPECT_EQ(drawn[0].block, blockOf(near));
    QeRnModelBlendState& blend = plugin.getBlendState();
    ASSERT_EQ(blend.getRequestCount(), 1u);
    const QeRnBlendRequest q = blend.getRequests()[0];
    EXPECT_EQ(q.kind, 0);
    EXPECT_EQ(q.target, 1) << "the previous eye's state: children";
    EXPECT_EQ(q.states[0], 0) << "the current one: own mesh";
    EXPECT_EQ(q.isMesh, 0);
    EXPECT_EQ(q.owner, parent->getNode());
    EXPECT_EQ(q.value, 1.0f);

    // The fade step gives the node a record that starts on the children's side.
    plugin.applyFades();
    EXPECT_EQ(blend.getRequestCount(), 0u);
    ASSERT_GE(parent->getNode()->blendSlot, 0);
    drawn = run(plugin, 50.0f, 50.0f);
    ASSERT_EQ(drawn.size(), 1u) << "the own mesh at weight 0 is not drawn";
    EXPECT_EQ(drawn[0].block, blockOf(near));
    EXPECT_EQ(blend.getRequestCount(), 0u) << "the record already heads for the current state";
    // Eight frames by default: at weight 0.5 both sides, the own mesh through the blend stage.
    plugin.applyFades();
    plugin.applyFades();
    drawn = run(plugin, 50.0f, 50.0f);
    ASSERT_EQ(drawn.size(), 2u);
    EXPECT_EQ(weightOf(drawn, near), 1.0f);
    EXPECT_EQ(weightOf(drawn, whole), 0.5f);
    for (int i = 0; i < 6; ++i)
        plugin.applyFades();
    EXPECT_EQ(parent->getNode()->blendSlot, -1) << "the fade ended and gave its slot back";
    EXPECT_EQ(blend.getFreeSlotCount(), QE_RN_BLEND_SLOTS);
    EXPECT_EQ(blend.getFreeRecordCount(0), QE_RN_BLEND_RECORDS);
    drawn = run(plugin, 50.0f, 50.0f);
    ASSERT_EQ(drawn.size(), 1u);
    EXPECT_EQ(drawn[0].block, blockOf(whole));
    EXPECT_EQ(drawn[0].weight, 1.0f);
    plugin.destroyObject(child);
    plugin.destroyObject(parent);
}

TEST_F(RnHierarchicalVisTest, LevelFadeWeightsBothSides)
{
    QeRnModelPlugin plugin(&pool);
    QeRnDrawSlot* first = slotAt(0, 0);
    QeRnDrawSlot* second = slotAt(0, 0, -1); // no fade register
    QeRnModelObject* o = model(plugin, {{10.0f, first}, {30.0f, second}});
    // Crossing from level 0 to level 1 draws level 0 that frame and asks for a mesh fade.
    std::vector<Drawn> drawn = run(plugin, 20.0f, 5.0f);
    ASSERT_EQ(drawn.size(), 1u);
    EXPECT_EQ(drawn[0].block, blockOf(first));
    QeRnModelBlendState& blend = plugin.getBlendState();
    ASSERT_EQ(blend.getRequestCount(), 1u);
    EXPECT_EQ(blend.getRequests()[0].isMesh, 1);
    EXPECT_EQ(blend.getRequests()[0].owner, o->getLevelData());
    plugin.applyFades();
    const uint32_t slot = o->getLevelData()->blendWord & 0x7FFFu;
    ASSERT_LT(slot, QE_RN_BLEND_SLOTS);
    EXPECT_NE(o->getLevelData()->blendWord & 0x8000u, 0u) << "may still fade";
    QeRnBlendRecord& record = blend.getRecords(0)[blend.getSlots()[slot].records[0]];
    EXPECT_EQ(record.modes[0], 0);
    EXPECT_EQ(record.modes[1], 1);
    const struct {
        float weight;
        float from, to; // 0: not drawn
    } cases[] = {{0.5f, 1.0f, 0.5f}, {1.5f, 0.5f, 1.0f}, {1.0f, 1.0f, 1.0f}, {0.0f, 1.0f, 0.0f}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.weight);
        record.weight = c.weight;
        drawn = run(plugin, 20.0f, 20.0f);
        EXPECT_EQ(weightOf(drawn, first), c.from);
        // The level without a fade register writes no weight but still draws in the blend stage.
        bool seen = false;
        for (const Drawn& d : drawn)
            if (d.block == blockOf(second)) {
                seen = true;
                EXPECT_FALSE(d.fadeCommand);
                EXPECT_EQ(d.blendStage, c.to != 1.0f);
            }
        EXPECT_EQ(seen, c.to > 0.0f);
    }
    EXPECT_EQ(blend.getRequestCount(), 0u);
    // The eye goes back: the fade is asked to turn, and runs the other way from where it is.
    record.weight = 0.5f;
    run(plugin, 5.0f, 20.0f);
    ASSERT_EQ(blend.getRequestCount(), 1u);
    EXPECT_EQ(blend.getRequests()[0].kind, 1);
    EXPECT_EQ(blend.getRequests()[0].target, 0);
    plugin.applyFades();
    EXPECT_EQ(record.modes[0], 1);
    EXPECT_EQ(record.modes[1], 0);
    EXPECT_FLOAT_EQ(record.weight, 2.0f - 0.75f) << "advanced a frame, then turned";
    plugin.destroyObject(o);
    EXPECT_EQ(blend.getFreeSlotCount(), QE_RN_BLEND_SLOTS);
}

TEST_F(RnHierarchicalVisTest, RequestsOfFreedNodesAreDroppedAndSlotsGoBackOnce)
{
    QeRnModelPlugin plugin(&pool);
    QeRnModelObject* parent = model(plugin, {{100.0f, slotAt(0, 0)}});
    QeRnModelObject* child = model(plugin, {{10.0f, slotAt(0, 0)}, {30.0f, slotAt(0, 0)}}, true);
    plugin.attach(*parent, *child);
    run(plugin, 50.0f, 20.0f); // the parent's node crossed near
    run(plugin, 5.0f, 25.0f);  // the child's mesh crossed a level
    QeRnModelBlendState& blend = plugin.getBlendState();
    ASSERT_EQ(blend.getRequestCount(), 2u);
    const QeRnModelNode* parentNode = parent->getNode();
    plugin.destroyObject(child);
    plugin.destroyObject(parent);
    for (uint32_t i = 0; i < blend.getRequestCount(); ++i)
        EXPECT_EQ(blend.getRequests()[i].owner, nullptr) << "node " << static_cast<const void*>(parentNode);
    plugin.applyFades();
    EXPECT_EQ(blend.getFreeSlotCount(), QE_RN_BLEND_SLOTS);

    const int32_t slot = blend.takeSlot();
    ASSERT_GE(slot, 0);
    plugin.releaseBlendSlot(uint32_t(slot));
    plugin.releaseBlendSlot(uint32_t(slot));
    EXPECT_EQ(blend.getFreeSlotCount(), QE_RN_BLEND_SLOTS) << "a second release is ignored";
    EXPECT_GE(blend.takeSlot(), 0);
    EXPECT_NE(blend.takeSlot(), slot) << "the slot is handed out once";
}

TEST_F(RnHierarchicalVisTest, IndexesAboveFifteenNeverFade)
{
    QeRnModelPlugin plugin(&pool);
    QeRnDrawSlot* first = slotAt(0, 0);
    QeRnDrawSlot* second = slotAt(0, 0);
    QeRnModelObject* o = model(plugin, {{10.0f, first}, {30.0f, second}});
    const std::vector<Drawn> drawn = run(plugin, 20.0f, 5.0f, 16);
    ASSERT_EQ(drawn.size(), 1u);
    EXPECT_EQ(drawn[0].block, blockOf(second)) << "the current level at once";
    EXPECT_EQ(plugin.getBlendState().getRequestCount(), 0u);
    plugin.destroyObject(o);
}

namespace {

// A host that hands out job descriptors and frame memory from plain storage.
class JobHost : public QeRnPluginHost {
public:
    explicit JobHost(QeIAllocPool& pool) : QeRnPluginHost(pool, nullptr, nullptr) {}
    QeJob* allocateJobDescriptors(uint32_t count) override
    {
        jobs.resize(count);
        memset(static_cast<void*>(jobs.data()), 0, count * sizeof(QeJob));
        return jobs.data();
    }
    void* allocateFrameMemory(uint32_t bytes) override
    {
        memory.assign(bytes + 16, 0);
        return reinterpret_cast<void*>((reinterpret_cast<uintptr_t>(memory.data()) + 15) & ~uintptr_t(15));
    }
    std::vector<QeJob> jobs;
    std::vector<uint8_t> memory;
};

} // namespace

TEST_F(RnHierarchicalVisTest, OneJobPerNodePoolWithRootsAndTheViewsEyes)
{
    JobHost host(pool);
    qeRnSetPluginHost(&host);
    {
        QeRnModelPlugin plugin(&pool);
        QeRnDrawSlot* a = slotAt(0, 0);
        QeRnDrawSlot* b = slotAt(0, 0);
        QeRnModelObject* first = model(plugin, {{100.0f, a}}, false, 300);
        QeRnModelObject* second = model(plugin, {{100.0f, b}}, false, 300);
        QeRnModelObject* empty = model(plugin, {{100.0f, b}}, true, 300); // no pool of its own yet
        plugin.beginFrame(1, 1);
        QeRnVisibilityRequest view = {};
        view.eye = QeVector4{0, 0, 50.0f, 1};
        view.passBits = 1;
        view.frustum.corners[0] = QeVector4{0, 0, 0, 1};
        for (uint32_t i = 0; i < 6; ++i) {
            float n[3] = {0, 0, 0};
            n[i / 2] = (i & 1) != 0 ? -1.0f : 1.0f;
            view.frustum.planes[i] = QeVector4{n[0], n[1], n[2], -1e6f};
        }
        QeJobCommand storage[32] = {};
        QeJobCommandList commands(storage, 32, 0);
        QeRnVisibleList* lists[1] = {list};
        QeRnSceneJobRequest r = {};
        r.request = &view;
        r.lists = lists;
        r.descs = &desc;
        r.descCount = 1;
        r.commands = &commands;
        plugin.addSceneJobs(r);
        ASSERT_EQ(commands.count, 2u);
        ASSERT_EQ(host.jobs.size(), 2u);
        for (const QeJob& job : host.jobs) {
            ASSERT_EQ(job.entry, &qeRnHierarchicalVisJob);
            job.entry(&job, nullptr);
        }
        EXPECT_EQ(list->getCount(), 2u);
        QeVector4 current, previous;
        ASSERT_TRUE(plugin.getEyes(0, &current, &previous));
        EXPECT_EQ(current.z, 50.0f);
        plugin.destroyObject(empty);
        plugin.destroyObject(second);
        plugin.destroyObject(first);
    }
    qeRnSetPluginHost(nullptr);
}

TEST_F(RnHierarchicalVisTest, AnEmptyFirstLevelHasNoEntries)
{
    QeRnModelPlugin plugin(&pool);
    const QeRnModelLevelDesc levels[2] = {{0, 10.0f}, {1, 30.0f}};
    const QeRnModelCreate create = {2, levels, 0, 0};
    auto* o = static_cast<QeRnModelObject*>(plugin.createObject(&create));
    ASSERT_NE(o, nullptr);
    QeRnDrawSlot* only = slotAt(0, 0);
    const_cast<QeRnModelLevelData*>(o->getLevelData())->entries[0] = only;
    EXPECT_EQ(qeRnModelLevelEnd(o->getLevelData()->levels[0], o->getLevelData()->entryCount), 0u);
    // Entries sent for the empty level touch nothing (its last index wraps below its first).
    uint8_t payload[8 + sizeof(void*)] = {};
    const uint32_t head[2] = {0, 1};
    memcpy(payload, head, 8);
    o->apply(QE_RN_MODEL_ENTRIES, payload, sizeof(payload));
    EXPECT_EQ(o->getLevelData()->entries[0], only);
    const std::vector<Drawn> drawn = run(plugin, 5.0f, 5.0f);
    EXPECT_TRUE(drawn.empty()) << "level 0 draws nothing";
    plugin.destroyObject(o);
}

TEST_F(RnHierarchicalVisTest, AChangeNamingARecordItsOwnerNoLongerHasIsIgnored)
{
    QeRnModelPlugin plugin(&pool);
    QeRnModelObject* a = model(plugin, {{10.0f, slotAt(0, 0)}, {30.0f, slotAt(0, 0)}, {50.0f, slotAt(0, 0)}});
    QeRnModelObject* b = model(plugin, {{10.0f, slotAt(0, 0)}, {30.0f, slotAt(0, 0)}, {50.0f, slotAt(0, 0)}});
    run(plugin, 20.0f, 5.0f); // both cross from level 0 to 1
    plugin.applyFades();
    QeRnModelBlendState& blend = plugin.getBlendState();
    const uint32_t slotA = a->getLevelData()->blendWord & 0x7FFFu, slotB = b->getLevelData()->blendWord & 0x7FFFu;
    ASSERT_LT(slotA, QE_RN_BLEND_SLOTS);
    ASSERT_LT(slotB, QE_RN_BLEND_SLOTS);
    const int16_t recordB = blend.getSlots()[slotB].records[0];
    // A stale change for a that names b's record.
    QeRnBlendRequest q = {};
    q.kind = 1;
    q.target = 2;
    q.isMesh = 1;
    q.record = uint16_t(recordB);
    q.owner = a->getLevelData();
    ASSERT_TRUE(blend.appendRequest(q));
    plugin.applyFades();
    EXPECT_EQ(blend.getRecords(0)[recordB].target, 1) << "b's fade is left alone";
    plugin.destroyObject(a);
    plugin.destroyObject(b);
}
