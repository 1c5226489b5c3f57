// Model trees through the hierarchical visibility job: node states by distance, LOD levels by
// range, the fade requests of crossings (dropped by a full list), weighted draws of both sides
// of a fade, and the model plugin's fade step between frames (records taken at the request's
// weight, advanced by frame time, turned or retargeted, ended; requests of freed nodes dropped),
// its jobs per node pool, and the jobs of several views appending requests on several threads.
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
#include <limits>
#include <thread>
#include <vector>

using namespace qevo;

namespace {

constexpr uint32_t kDefaultStage = 1;
// A quarter of the weight a frame: exact in binary, so the steps compare equal.
constexpr float kFadeSeconds = 0.25f;
constexpr float kFrameSeconds = 0.0625f;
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
    // A view from `eyeZ`, last frame's eye at `beforeZ`, everything inside the frustum.
    static QeRnHierarchicalRequest view(QeRnModelPlugin& plugin, float eyeZ, float beforeZ, uint32_t poi)
    {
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
        return r;
    }
    // One view of the plugin's pools; what it drew.
    std::vector<Drawn> run(QeRnModelPlugin& plugin, float eyeZ, float beforeZ, uint32_t poi = 0)
    {
        list->clear();
        desc.drawCalls.reset();
        const QeRnHierarchicalRequest r = view(plugin, eyeZ, beforeZ, poi);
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
    plugin.setFadeSeconds(kFadeSeconds);
    QeRnDrawSlot* whole = slotAt(0, 0);
    QeRnDrawSlot* near = slotAt(0, 0);
    QeRnModelObject* parent = model(plugin, {{100.0f, whole}});
    QeRnModelObject* child = model(plugin, {{30.0f, near}}, true);
    plugin.attach(*parent, *child);
    // From inside near (20) to beyond it (50): the children, by the previous eye, and one request.
    std::vector<Drawn> drawn = run(plugin, 50.0f, 20.0f);
    ASSERT_EQ(drawn.size(), 1u);
    EXPECT_EQ(drawn[0].block, blockOf(near));
    EXPECT_EQ(drawn[0].weight, 1.0f);
    QeRnModelBlendState& blend = plugin.getBlendState();
    ASSERT_EQ(blend.getRequestCount(), 1u);
    const QeRnBlendRequest q = blend.getRequests()[0];
    EXPECT_EQ(q.kind, QE_RN_BLEND_CREATE);
    EXPECT_EQ(q.target, 1) << "the previous eye's state: children";
    EXPECT_EQ(q.states[0], 0) << "the current one: own mesh";
    EXPECT_EQ(q.isMesh, 0);
    EXPECT_EQ(q.owner, parent->getNode());
    EXPECT_EQ(q.value, 1.0f);

    // The fade runs from the request's weight 1 to 2, a quarter a frame: the children fade out
    // under the own mesh, which is drawn at full weight from the first frame.
    const struct {
        float children; // 0: not drawn
        float own;
    } frames[] = {{0.75f, 1.0f}, {0.5f, 1.0f}, {0.25f, 1.0f}, {0.0f, 1.0f}};
    for (uint32_t f = 0; f < 4; ++f) {
        SCOPED_TRACE(f);
        plugin.applyFades(kFrameSeconds);
        EXPECT_EQ(blend.getRequestCount(), 0u) << "the list is emptied";
        drawn = run(plugin, 50.0f, 50.0f);
        EXPECT_EQ(blend.getRequestCount(), 0u) << "the record already heads for the current state";
        EXPECT_EQ(drawn.size(), frames[f].children > 0.0f ? 2u : 1u);
        EXPECT_EQ(weightOf(drawn, near), frames[f].children);
        EXPECT_EQ(weightOf(drawn, whole), frames[f].own);
        EXPECT_EQ(parent->getNode()->blendSlot >= 0, f < 3) << "the slot goes back when the fade ends";
    }
    EXPECT_EQ(blend.getFreeSlotCount(), QE_RN_BLEND_SLOTS);
    EXPECT_EQ(blend.getFreeRecordCount(0), QE_RN_BLEND_RECORDS);
    ASSERT_EQ(drawn.size(), 1u);
    EXPECT_FALSE(drawn[0].blendStage);
    plugin.destroyObject(child);
    plugin.destroyObject(parent);
}

TEST_F(RnHierarchicalVisTest, FadeSpeedFollowsTheFrameTime)
{
    const struct {
        float fadeSeconds, frameSeconds;
        uint32_t framesAlive; // steps after the create's that still hold the record
    } cases[] = {
        {0.25f, 0.0625f, 3},
        {0.25f, 0.125f, 1},
        {0.25f, 0.25f, 0},  // one frame as long as the fade ends it in the create's step
        {0.25f, 10.0f, 0},  // a hitch
        {1.0f, 0.0625f, 15},
        {0.0f, 0.0625f, 0}, // a fade time of 0 is a millisecond
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.fadeSeconds);
        SCOPED_TRACE(c.frameSeconds);
        QeRnModelPlugin plugin(&pool);
        plugin.setFadeSeconds(c.fadeSeconds);
        QeRnModelObject* o = model(plugin, {{10.0f, slotAt(0, 0)}, {30.0f, slotAt(0, 0)}});
        run(plugin, 20.0f, 5.0f);
        plugin.applyFades(c.frameSeconds);
        uint32_t alive = 0;
        while ((o->getLevelData()->blendWord & 0x7FFFu) != 0x7FFFu && alive < 100) {
            ++alive;
            plugin.applyFades(c.frameSeconds);
        }
        EXPECT_EQ(alive, c.framesAlive);
        EXPECT_EQ(plugin.getBlendState().getFreeSlotCount(), QE_RN_BLEND_SLOTS);
        EXPECT_EQ(plugin.getBlendState().getFreeRecordCount(0), QE_RN_BLEND_RECORDS);
        plugin.destroyObject(o);
    }
    // A frame time that went back, or is not a number, leaves the fade where it is.
    QeRnModelPlugin plugin(&pool);
    QeRnModelObject* o = model(plugin, {{10.0f, slotAt(0, 0)}, {30.0f, slotAt(0, 0)}});
    run(plugin, 20.0f, 5.0f);
    plugin.applyFades(-1.0f);
    const uint32_t slot = o->getLevelData()->blendWord & 0x7FFFu;
    ASSERT_LT(slot, QE_RN_BLEND_SLOTS);
    const QeRnBlendRecord& record = plugin.getBlendState().getRecords(0)[plugin.getBlendState().getSlots()[slot].records[0]];
    EXPECT_EQ(record.weight, 1.0f);
    plugin.applyFades(std::numeric_limits<float>::quiet_NaN());
    EXPECT_EQ(record.weight, 1.0f);
    plugin.destroyObject(o);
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
    plugin.applyFades(0.0f);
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
    plugin.setFadeSeconds(kFadeSeconds);
    plugin.applyFades(kFrameSeconds);
    EXPECT_EQ(record.modes[0], 1);
    EXPECT_EQ(record.modes[1], 0);
    EXPECT_EQ(record.weight, 2.0f - 0.5f + 0.25f) << "turned, then advanced a frame";
    plugin.destroyObject(o);
    EXPECT_EQ(blend.getFreeSlotCount(), QE_RN_BLEND_SLOTS);
}

TEST_F(RnHierarchicalVisTest, AChangeOfTargetMidFade)
{
    // A mesh of three levels fading from level 0 to level 1 when the eye moves on to `eye`.
    const struct {
        const char* name;
        float weight, eye;
        uint8_t from, to;
        float after;
    } cases[] = {
        {"back to the from level: the same fade turns", 1.25f, 5.0f, 1, 0, 0.75f},
        {"back while the to level is still coming in", 0.5f, 5.0f, 1, 0, 1.5f},
        {"a third level over a full to level: it is the from level now", 1.25f, 40.0f, 1, 2, 1.0f},
        {"a third level under a turned fade: it replaces the to level", 0.5f, 40.0f, 0, 2, 0.5f},
        {"the same target: nothing changes", 1.25f, 20.0f, 0, 1, 1.25f},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QeRnModelPlugin plugin(&pool);
        QeRnModelObject* o = model(plugin, {{10.0f, slotAt(0, 0)}, {30.0f, slotAt(0, 0)}, {50.0f, slotAt(0, 0)}});
        run(plugin, 20.0f, 5.0f);
        plugin.applyFades(0.0f);
        QeRnModelBlendState& blend = plugin.getBlendState();
        const uint32_t slot = o->getLevelData()->blendWord & 0x7FFFu;
        ASSERT_LT(slot, QE_RN_BLEND_SLOTS);
        QeRnBlendRecord& record = blend.getRecords(0)[blend.getSlots()[slot].records[0]];
        record.weight = c.weight;
        run(plugin, c.eye, 20.0f);
        plugin.applyFades(0.0f);
        EXPECT_EQ(record.modes[0], c.from);
        EXPECT_EQ(record.modes[1], c.to);
        EXPECT_EQ(record.target, c.to);
        EXPECT_EQ(record.weight, c.after);
        plugin.destroyObject(o);
        EXPECT_EQ(blend.getFreeSlotCount(), QE_RN_BLEND_SLOTS);
    }
}

TEST_F(RnHierarchicalVisTest, AFullRequestListDropsTheRequest)
{
    QeRnModelPlugin plugin(&pool);
    QeRnModelObject* o = model(plugin, {{10.0f, slotAt(0, 0)}, {30.0f, slotAt(0, 0)}, {50.0f, slotAt(0, 0)}});
    QeRnModelBlendState& blend = plugin.getBlendState();
    const QeRnBlendRequest filler = {};
    auto fill = [&] {
        while (blend.appendRequest(filler)) {
        }
        EXPECT_EQ(blend.getRequestCount(), QE_RN_BLEND_REQUESTS - 1) << "index + 1 stays below the capacity";
    };
    // A create that does not fit is lost with its crossing: the next frame draws the new level.
    fill();
    std::vector<Drawn> drawn = run(plugin, 20.0f, 5.0f);
    EXPECT_EQ(blend.getRequestCount(), QE_RN_BLEND_REQUESTS - 1);
    ASSERT_EQ(drawn.size(), 1u);
    EXPECT_EQ(drawn[0].block, blockOf(o->getLevelData()->entries[0])) << "drawn by the previous eye";
    plugin.applyFades(0.0f);
    EXPECT_EQ(o->getLevelData()->blendWord & 0x7FFFu, 0x7FFFu);
    drawn = run(plugin, 20.0f, 20.0f);
    ASSERT_EQ(drawn.size(), 1u);
    EXPECT_EQ(drawn[0].block, blockOf(o->getLevelData()->entries[1]));
    // A change that does not fit is asked for again next frame, while the record still differs.
    run(plugin, 40.0f, 20.0f);
    plugin.applyFades(0.0f);
    const uint32_t slot = o->getLevelData()->blendWord & 0x7FFFu;
    ASSERT_LT(slot, QE_RN_BLEND_SLOTS);
    const QeRnBlendRecord& record = blend.getRecords(0)[blend.getSlots()[slot].records[0]];
    ASSERT_EQ(record.target, 2);
    fill();
    run(plugin, 20.0f, 40.0f);
    EXPECT_EQ(blend.getRequestCount(), QE_RN_BLEND_REQUESTS - 1);
    plugin.applyFades(0.0f);
    EXPECT_EQ(record.target, 2) << "the fade state stays";
    run(plugin, 20.0f, 20.0f);
    ASSERT_EQ(blend.getRequestCount(), 1u);
    EXPECT_EQ(blend.getRequests()[0].kind, QE_RN_BLEND_CHANGE);
    plugin.applyFades(0.0f);
    EXPECT_EQ(record.target, 1);
    plugin.destroyObject(o);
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
    plugin.applyFades(kFrameSeconds);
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
    plugin.applyFades(0.0f);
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
    plugin.applyFades(0.0f);
    EXPECT_EQ(blend.getRecords(0)[recordB].target, 1) << "b's fade is left alone";
    plugin.destroyObject(a);
    plugin.destroyObject(b);
}

TEST_F(RnHierarchicalVisTest, JobsOfSeveralViewsAppendRequestsAtOnce)
{
    constexpr uint32_t kViews = 4;
    constexpr uint32_t kObjects = 40;
    QeRnModelPlugin plugin(&pool);
    std::vector<QeRnModelObject*> objects;
    for (uint32_t i = 0; i < kObjects; ++i)
        objects.push_back(model(plugin, {{10.0f, slotAt(0, 0)}, {30.0f, slotAt(0, 0)}}));
    // Every view crosses every mesh's level boundary; the views share one list and buffer.
    std::vector<QeRnHierarchicalRequest> requests;
    for (uint32_t v = 0; v < kViews; ++v)
        requests.push_back(view(plugin, 20.0f, 5.0f, v));
    QeRnVisibleList* lists[1] = {list};
    std::vector<std::thread> threads;
    for (uint32_t v = 0; v < kViews; ++v)
        threads.emplace_back([&, v] {
            for (const QeRnModelNodePool* p = plugin.getNodePools(); p != nullptr; p = p->next)
                qeRnHierarchicalVisRun(QeRnHierarchicalJobData{&requests[v], &desc, lists, 1, p->rootHead});
        });
    for (std::thread& t : threads)
        t.join();
    EXPECT_EQ(list->getCount(), kViews * kObjects);
    QeRnModelBlendState& blend = plugin.getBlendState();
    ASSERT_EQ(blend.getRequestCount(), kViews * kObjects);
    uint32_t perView[kViews] = {};
    for (uint32_t i = 0; i < blend.getRequestCount(); ++i) {
        const QeRnBlendRequest& q = blend.getRequests()[i];
        ASSERT_LT(q.poiIndex, kViews);
        ++perView[q.poiIndex];
        EXPECT_EQ(q.kind, QE_RN_BLEND_CREATE);
        EXPECT_EQ(q.target, 0);
        EXPECT_EQ(q.states[0], 1);
    }
    for (uint32_t v = 0; v < kViews; ++v)
        EXPECT_EQ(perView[v], kObjects) << v;
    // One slot per mesh, one record per view in it.
    plugin.applyFades(0.0f);
    EXPECT_EQ(blend.getFreeSlotCount(), QE_RN_BLEND_SLOTS - kObjects);
    for (uint32_t v = 0; v < kViews; ++v)
        EXPECT_EQ(blend.getFreeRecordCount(v), QE_RN_BLEND_RECORDS - kObjects);
    for (QeRnModelObject* o : objects)
        plugin.destroyObject(o);
    EXPECT_EQ(blend.getFreeSlotCount(), QE_RN_BLEND_SLOTS);
}
