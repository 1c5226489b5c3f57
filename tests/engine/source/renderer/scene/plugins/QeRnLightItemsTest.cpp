// Light-volume items from synthetic light batches: which scenes, lights and parts give items,
// their keys and commands (each with its own light's packet and every pass of the stage), and
// the runs of 16 that a nearly full list takes whole or not at all.
#include "renderer/scene/plugins/QeRnLightItems.h"

#include "renderer/scene/frame/QeFrameBuffer.h"
#include "renderer/scene/frame/QeRnFrame.h"
#include "renderer/scene/frame/QeRnVisibleList.h"
#include "renderer/scene/plugins/QeRnDrawRecord.h"
#include "renderer/scene/plugins/QeRnLightConstants.h"
#include "renderer/scene/plugins/QeRnLightData.h"
#include "support/QeTestPool.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <deque>
#include <vector>

using namespace qevo;

namespace {

constexpr uint32_t kLightPass = 4;
constexpr uint32_t kStage = 1;
const uint8_t kTechnique[4] = {};

// Each batch entry points at a cull record, that at draw records and those at instance blocks, so
// the fixture owns the whole chain. Entry s of descs, lists and drawMemory belongs to scene s.
class RnLightItemsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        for (uint32_t s = 0; s < 2; ++s) {
            descs[s].drawCalls.setRange(drawMemory[s], sizeof(drawMemory[s]));
            descs[s].sortKind = s == 0 ? QE_RN_SORT_BACK_TO_FRONT : QE_RN_SORT_MATERIAL_STANDARD;
        }
        // Pass bits 5 and 1: only the first scene shares bit 4 with kLightPass, so the second must
        // stay empty.
        descs[0].passBits = kLightPass | 1;
        descs[1].passBits = 1; // no light pass
        qeMatrixIdentity(&request.view);
    }
    void TearDown() override
    {
        for (QeRnVisibleList* l : lists)
            QeRnVisibleList::destroy(l);
    }
    void makeLists(uint32_t capacity)
    {
        // Taken by reference, so a second call replaces the lists of the first; the first call of
        // a test hands destroy the initial null pointers. A failed ASSERT here leaves only this
        // helper, not the test that called it.
        for (QeRnVisibleList*& l : lists) {
            QeRnVisibleList::destroy(l);
            l = QeRnVisibleList::create(pool, capacity);
            ASSERT_NE(l, nullptr);
        }
    }
    // A light whose volume has `parts` draw records, sphere centre at depth z in front of the
    // camera (the view matrix is the identity, so view z is -depth), layer `layer`.
    QeRnLightBatchEntry light(uint32_t parts, float depth, uint32_t layer)
    {
        // Sized once and not grown later, so pointers into the vector hold; the deque keeps
        // earlier vectors in place while more lights are added.
        std::vector<QeRnDrawRecord>& records = partLists.emplace_back(parts);
        for (uint32_t p = 0; p < parts; ++p) {
            QeRnDrawRecord& r = records[p];
            r = QeRnDrawRecord{};
            r.instanceBlock = blocks.emplace_back().data();
            r.instanceBytes = 16;
            r.binding.passMask = kLightPass;
            r.binding.passCount = 1;
            r.binding.passBits[0] = kLightPass;
            r.binding.stageIds[0] = kStage;
            r.binding.blocks[0] = kTechnique;
            r.binding.lengths[0] = 4;
            // The low 16 bits become the key's group and bit 30 its reverse flag: parts 0, 1 and 2
            // get groups 1, 8 and 15, with only part 1 reversed.
            r.sortWord = (p * 7 + 1) | ((p & 1) != 0 ? 1u << 30 : 0u);
        }
        QeRnLightCullRecord& cull = culls.emplace_back();
        // The layer sits in the low byte with 0x300 above it: layer 5 is stored as 0x305, while
        // the expected key carries 5. A light without parts gets an explicit null, since data() of
        // an empty vector need not be null.
        cull = QeRnLightCullRecord{{0.0f, 0.0f, -depth, 2.0f}, 0x300u | layer, parts, parts != 0 ? records.data() : nullptr};
        return QeRnLightBatchEntry{nullptr, &cull, 1, depth};
    }
    QeRnLightItemView itemView()
    {
        // Points at the fixture's own arrays, so a list cleared later is seen through the view
        // too.
        return QeRnLightItemView{&request, descs, lists, 2, kLightPass, kStage, nullptr};
    }

    qetest::QeTestPool pool;
    QeRnVisibilityRequest request = {};
    QeRnSceneVisDesc descs[2];
    // Command offsets count from the start of each block, so the base must be 16-byte aligned for
    // a packet at an aligned offset to be aligned in memory.
    alignas(16) uint8_t drawMemory[2][32768];
    QeRnVisibleList* lists[2] = {};
    std::deque<std::vector<QeRnDrawRecord>> partLists;
    std::deque<std::array<uint8_t, 16>> blocks;
    std::deque<QeRnLightCullRecord> culls;
};

} // namespace

TEST_F(RnLightItemsTest, OneItemPerLightPartInScenesOfTheLightPass)
{
    makeLists(64);
    // The middle light has no parts and must give nothing: 2 + 0 + 3 = 5 items, and the table
    // below skips light 1.
    const QeRnLightBatchEntry batch[3] = {light(2, 10.0f, 5), light(0, 20.0f, 6), light(3, 30.0f, 7)};
    EXPECT_EQ(qeRnEmitLightItems(batch, 3, itemView()), 5u);
    ASSERT_EQ(lists[0]->getCount(), 5u);
    EXPECT_EQ(lists[1]->getCount(), 0u) << "the scene without the light pass";
    const struct {
        uint32_t light, part;
        float depth;
        uint8_t layer;
    } expected[] = {{0, 0, 10.0f, 5}, {0, 1, 10.0f, 5}, {2, 0, 30.0f, 7}, {2, 1, 30.0f, 7}, {2, 2, 30.0f, 7}};
    for (uint32_t i = 0; i < 5; ++i) {
        SCOPED_TRACE(i);
        const QeRnDrawRecord& part = batch[expected[i].light].cull->drawRecords[expected[i].part];
        QeRnSortKeyDesc key = {};
        key.kind = QE_RN_SORT_BACK_TO_FRONT;
        // Part 1 of a light has the sort word 8 | 1 << 30: reverse is 1, and the cast to 16 bits
        // below drops that bit and leaves group 8.
        key.reverse = (part.sortWord >> 30) & 1u;
        key.depth = expected[i].depth;
        key.group = uint16_t(part.sortWord);
        key.layer = expected[i].layer;
        uint64_t want = 0;
        qeMakeRenderSortKey(&want, key);
        const QeRnVisibleItem& item = lists[0]->items[i];
        EXPECT_EQ(item.key, want);
        // The draw record's commands: 47 with the part's instance block first.
        ASSERT_GT(item.commandBytes, 16u);
        uint16_t code;
        const uint8_t* block = nullptr;
        // The pointer starts 4 bytes into the record and may not be aligned for its type, so both
        // fields are copied out instead of read through a cast.
        memcpy(&code, drawMemory[0] + item.commandOffset, 2);
        memcpy(&block, drawMemory[0] + item.commandOffset + 4, sizeof(block));
        EXPECT_EQ(code, uint16_t(QE_RN_CMD_OBJECT_COPY));
        EXPECT_EQ(block, part.instanceBlock);
    }
}

TEST_F(RnLightItemsTest, RunsOfSixteenFitWholeOrAreDropped)
{
    // 20 items: a run of 16, then the last 4 after the scene.
    const struct {
        uint32_t capacity, stored;
    } cases[] = {{20, 20}, {17, 16}, {16, 16}, {15, 4}, {3, 0}};
    // With 17 places the run of 16 goes in and the one left is too few for the last 4. With 15 the
    // first run is dropped, yet the last 4 still fit, so a dropped run does not end the work.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.capacity);
        // The lists are new each round, but the draw memory is set only in SetUp, so all five
        // rounds share its 32768 bytes.
        makeLists(c.capacity);
        std::vector<QeRnLightBatchEntry> batch;
        for (uint32_t i = 0; i < 10; ++i)
            batch.push_back(light(2, 5.0f + float(i), 1));
        EXPECT_EQ(qeRnEmitLightItems(batch.data(), uint32_t(batch.size()), itemView()), c.stored);
        EXPECT_EQ(lists[0]->getCount(), c.stored);
    }
}

TEST_F(RnLightItemsTest, NothingWithoutAListOrARequest)
{
    makeLists(64);
    const QeRnLightBatchEntry batch[1] = {light(2, 10.0f, 5)};
    QeRnVisibleList::destroy(lists[0]);
    // Cleared so that TearDown does not destroy the list a second time.
    lists[0] = nullptr;
    EXPECT_EQ(qeRnEmitLightItems(batch, 1, itemView()), 0u);
    QeRnLightItemView noRequest = itemView();
    noRequest.request = nullptr;
    EXPECT_EQ(qeRnEmitLightItems(batch, 1, noRequest), 0u);
    EXPECT_EQ(lists[1]->getCount(), 0u);
}

// A volume's stencil and light passes are not the scene's light pass: every pass of the part in
// the stage is drawn, after the light's own packet.
TEST_F(RnLightItemsTest, ItemsCarryTheirLightsPacketAndEveryPassOfTheStage)
{
    constexpr uint32_t kMaskPass = 8, kCullPass = 16;
    makeLists(8);
    QeRnLightBatchEntry entry = light(1, 10.0f, 0);
    // The record that light() just made, changed in place; the cull record already points at it.
    QeRnDrawRecord& part = partLists.back()[0];
    const uint8_t techniques[3][4] = {};
    const uint32_t bits[3] = {kMaskPass, kCullPass, kCullPass};
    // The third pass has the same bit as the second and differs in its stage alone, so only the
    // stage can exclude it.
    const uint32_t stages[3] = {kStage, kStage, kStage + 1};
    part.binding.passMask = kMaskPass | kCullPass;
    part.binding.passCount = 3;
    for (uint32_t p = 0; p < 3; ++p) {
        part.binding.passBits[p] = bits[p];
        part.binding.stageIds[p] = stages[p];
        part.binding.blocks[p] = techniques[p];
        part.binding.lengths[p] = 4;
    }
    QeRnLightData data = {};
    data.kind = 1;
    data.position = QeVector4{1, 2, 3, 1};
    data.colour = 0xFF4080FFu;
    data.intensity = 2.0f;
    data.range = 3.0f;
    entry.light = &data;
    const uint8_t blockStandIn = 0;
    QeRnLightItemView view = itemView();
    // Only one byte lies behind this pointer, so emitting may store it but must not read a block
    // through it.
    view.volumeBlock = reinterpret_cast<const QeGfxConstantBlock*>(&blockStandIn);
    ASSERT_EQ(qeRnEmitLightItems(&entry, 1, view), 1u);

    const uint8_t* at = drawMemory[0] + lists[0]->items[0].commandOffset;
    auto code = [&](uint32_t offset) {
        uint16_t c;
        memcpy(&c, at + offset, 2);
        return c;
    };
    auto pointer = [&](uint32_t offset) {
        const void* p;
        memcpy(&p, at + offset + 4, sizeof(p));
        return p;
    };
    // 47 {block, bytes}; 50 {block, 112} with the packet 16-byte aligned; 11 {4}; 41 and 37 for
    // each pass of the stage; 40.
    EXPECT_EQ(code(0), uint16_t(QE_RN_CMD_OBJECT_COPY));
    // This command's head takes 4 + 8 + 4 = 16 bytes, so the packet begins at 32 and its 112 bytes
    // end at 144, where the next command starts. The reads that follow mean nothing if another
    // command is here, hence the ASSERT.
    ASSERT_EQ(code(16), uint16_t(QE_RN_CMD_PS_BLOCK_DATA));
    EXPECT_EQ(pointer(16), &blockStandIn);
    uint32_t bytes;
    memcpy(&bytes, at + 16 + 4 + sizeof(void*), 4);
    EXPECT_EQ(bytes, 112u);
    QeRnLightPacket packet;
    qeRnFillLightPacket(data, &packet);
    EXPECT_EQ(0, memcmp(at + 32, &packet, sizeof(packet)));
    EXPECT_EQ(code(144), uint16_t(QE_RN_CMD_PRIMITIVE_TYPE));
    EXPECT_EQ(code(152), uint16_t(QE_RN_CMD_STATE_BLOCK_A));
    // The techniques hold the same zero bytes, so only their addresses tell which pass was
    // emitted.
    EXPECT_EQ(pointer(152), techniques[0]) << "the stencil pass first, though the scene has no bit of it";
    EXPECT_EQ(code(168), uint16_t(QE_RN_CMD_CALL));
    EXPECT_EQ(code(184), uint16_t(QE_RN_CMD_STATE_BLOCK_A));
    EXPECT_EQ(pointer(184), techniques[1]);
    EXPECT_EQ(code(200), uint16_t(QE_RN_CMD_CALL));
    EXPECT_EQ(code(216), uint16_t(QE_RN_CMD_END_ALT)) << "the pass of another stage is left out";
}
