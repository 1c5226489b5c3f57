// The LOD-group table and the new-model visibility job on hand-made model records: group
// levels, last-range and contribution culling, LOD windows, debug flags and shader levels.
#include "renderer/scene/frame/QeFrameBuffer.h"
#include "renderer/scene/frame/QeRnVisibleList.h"
#include "renderer/scene/models/QeRnLodGroupTable.h"
#include "renderer/scene/plugins/QeRnModelVis.h"
#include "support/QeTestPool.h"

#include <gtest/gtest.h>

#include <cstring>
#include <thread>
#include <vector>

using namespace qevo;
using qetest::QeTestPool;

namespace {

// Checks how a LOD group or a single model picks its level, and what the visibility job emits for
// it. The table tests register names for slots, add member spheres, set the row count and only
// then select levels, reading the result from a row indexed by slot. The job tests build a World,
// change its fields in place and call run(), which decodes the commands the job wrote. Sizes
// planted in the passes (1000 and 1001) and materials (100 plus the level) come back from those
// commands and tell which stage and level were drawn.
TEST(QeRnLodGroupTable, ResetFindAndRows)
{
    QeTestPool pool;
    // The capacity of 3 counts the dummy group in slot 0, so two slots can be handed out: trackA
    // takes 1, trackB takes 2 and trackC is refused.
    QeRnLodGroupTable* table = QeRnLodGroupTable::create(pool, 3, 2, 128);
    ASSERT_NE(table, nullptr);
    EXPECT_STREQ(table->getGroup(0)->name, "___Dummy_Lod_Group___");
    EXPECT_STREQ(table->getGroup(1)->name, "___Unused_Lod_Group___");
    int32_t slot = -1;
    // The return value is a status, 0 for success and 1 for a full table; the slot comes back
    // through the pointer.
    EXPECT_EQ(table->findOrAdd("", &slot), 0u);
    EXPECT_EQ(slot, 0) << "an empty name is the dummy group";
    EXPECT_EQ(table->findOrAdd("trackA", &slot), 0u);
    EXPECT_EQ(slot, 1);
    EXPECT_EQ(table->findOrAdd("trackA", &slot), 0u);
    EXPECT_EQ(slot, 1);
    // Finding a known name again adds a reference instead of a slot, so two calls for trackA leave
    // a count of 2.
    EXPECT_EQ(table->getGroup(1)->referenceCount, 2u);
    EXPECT_EQ(table->findOrAdd("trackB", &slot), 0u);
    EXPECT_EQ(slot, 2);
    EXPECT_EQ(table->findOrAdd("trackC", &slot), 1u) << "no free slot";
    EXPECT_EQ(table->getRow(0), nullptr) << "no rows before a frame";
    ASSERT_EQ(table->setPointOfInterestCount(2), QE_OK);
    for (uint32_t r = 0; r < 2; ++r) {
        EXPECT_EQ(table->getRow(r)[0], 0) << "the dummy group is at level 0 in every row";
        // A registered group has no level until selectLevels runs, and -1 marks that state.
        EXPECT_EQ(table->getRow(r)[1], -1);
    }
    table->reset();
    EXPECT_EQ(table->findOrAdd("trackC", &slot), 0u);
    EXPECT_EQ(slot, 1) << "a reset gives the slots back";
    // Rows stay readable across the reset without setting their count again, and the reused slot
    // starts unselected.
    EXPECT_EQ(table->getRow(1)[1], -1);
    QeRnLodGroupTable::destroy(table);
    EXPECT_EQ(pool.getLiveCount(), 0);
}

TEST(QeRnLodGroupTable, LevelsFollowTheSharedRanges)
{
    QeTestPool pool;
    QeRnLodGroupTable* table = QeRnLodGroupTable::create(pool, 4, 2, 128);
    ASSERT_NE(table, nullptr);
    int32_t slot = -1;
    ASSERT_EQ(table->findOrAdd("section", &slot), 0u);
    // A sphere as x, y, z and radius. It is merged with a group sphere that starts at the origin
    // with radius 0, so the centre goes to (0 + 50) / 2 = 25. Had the second addMember counted,
    // the same midpoint rule would have moved it on to 37.5.
    const float member[4] = {0, 0, 50, 10};
    table->addMember(member, slot, 0);
    table->addMember(member, slot, 1); // ignored
    const float* sphere = table->getGroup(uint32_t(slot))->sphere;
    EXPECT_FLOAT_EQ(sphere[2], 25.0f) << "the midpoint of the centres";
    EXPECT_FLOAT_EQ(sphere[3], 30.0f) << "(50 + 0 + 10) / 2";
    ASSERT_EQ(table->setPointOfInterestCount(1), QE_OK);
    const float eye[3] = {0, 0, 0};
    struct Case {
        float range0, range1;
        int16_t level;
    };
    // The group's distance is 25 - 30 = -5.
    const Case cases[] = {{100, 1e38f, 0}, {-10, 1e38f, 1}, {-10, -20, 1}, {100, 1e38f, 0}, {-10, -20, 0}};
    // The cases run in order on one table, because the level carries over. Distance -5 is within
    // 100, giving level 0, and past -10 but within 1e38, giving level 1. With -10 and -20 it is
    // past both ranges and the group keeps its previous level: 1 in the third case, 0 in the last.
    for (const Case& c : cases) {
        table->getSharedRanges()[0] = c.range0;
        table->getSharedRanges()[1] = c.range1;
        table->selectLevels(eye, 0);
        EXPECT_EQ(table->getRow(0)[slot], c.level) << c.range0 << " " << c.range1;
        EXPECT_EQ(table->getRow(0)[0], 0);
    }
    // Makes level 1 reachable again. With -20 still in place the distance would be past both
    // ranges and the group would keep level 0 from the last case.
    table->getSharedRanges()[1] = 1e38f;
    table->setSharedRange(-100); // "lodGroupRange" below the distance: level 1
    table->selectLevels(eye, 0);
    EXPECT_EQ(table->getRow(0)[slot], 1);
    QeRnLodGroupTable::destroy(table);
}

// One model at (0, 0, z) with one mesh per level; each level's material draws a buffer whose
// size names the level, and a main-view scene takes the items.
struct World {
    // Stage values are single bits because they are or-ed into a material's stage mask. The pass
    // and scene bits on the next line go into other masks, so they may reuse the value 1.
    static constexpr uint32_t kDefault = 1, kBlend = 2, kLod1 = 4, kLod2 = 8, kLod3 = 16;
    static constexpr uint32_t kMainPass = 1, kMainScene = 1;

    // Takes 1 to 4 levels, as the arrays hold four levels and two passes for each. The record,
    // request and descriptors point into this object, so a World has to stay where it was built.
    World(uint32_t levels, float radius, float z)
    {
        // The record carries two spheres, both set alike here; a test that moves the model
        // afterwards writes both z values.
        spheres[2] = spheres[6] = z;
        spheres[3] = spheres[7] = radius;
        for (uint32_t l = 0; l < levels; ++l) {
            // Two passes: the default stage and the first shader level's.
            passes[2 * l] = QeRnModelPassEntry{kMainPass, kDefault, nullptr, 1000};
            passes[2 * l + 1] = QeRnModelPassEntry{kMainPass, kLod1, nullptr, 1001};
            // The mask names just the two stages that have passes. A request for the second shader
            // level's stage therefore finds nothing in this material and falls back to the default
            // one.
            materials[l] = QeRnModelMaterial{nullptr, 100 + l, &passes[2 * l], 2, 0, 0, 0, 0, 0, kDefault | kLod1};
            meshes[l] = QeRnModelMesh{&materials[l], 1, 1, 64 | QE_RN_MESH_UNSKINNED};
            // Ranges grow by 10 a level: 10, 20 and 30 for three levels, so a model at 15 is past
            // the first range and gets level 1.
            this->levels[l] = QeRnModelLevel{10.0f * float(l + 1), 1, &meshes[l]};
        }
        memset(&record, 0, sizeof(record));
        // Slot and level -1 mean the model belongs to no LOD group, so no group level can gate it.
        record.groupSlot = -1;
        record.groupLevel = -1;
        record.levelLimit = 255;
        record.sceneIdMask = masks;
        record.passBits = kMainPass;
        record.sceneTypeWords = typeWords;
        record.spheres = spheres;
        record.levelCount = levels;
        record.levels = this->levels;
        // The window is an inclusive pair of first and last level; this opens it to all the levels
        // built.
        window[1] = uint8_t(levels - 1);
        record.levelWindow = window;
        record.constants = constants;
        record.stagePair = stages;

        memset(static_cast<void*>(&request), 0, sizeof(request));
        request.view.eye = QeVector4{0, 0, 0, 1};
        request.view.sceneIdMask[0] = 1;
        request.view.passBits = kMainPass;
        // Makes a box of six planes facing both ways along each axis; i = 3 gives the normal (0,
        // -1, 0). A point is outside a plane when its dot product plus w is positive, so w = -1e6
        // puts each side a million units away and nothing is culled by default.
        for (uint32_t i = 0; i < 6; ++i) {
            float n[3] = {0, 0, 0};
            n[i / 2] = (i & 1) != 0 ? -1.0f : 1.0f;
            request.planes[i] = QeVector4{n[0], n[1], n[2], -1e6f};
        }
        request.defaultStageBit = kDefault;
        request.blendLodStageBit = kBlend;
        request.mainSceneBit = kMainScene;
        request.contributionThreshold = 6.0f / 1280.0f;
        request.drawDistance = 4000.0f;
        request.lodStageBits[0] = kLod1;
        request.lodStageBits[1] = kLod2;
        request.lodStageBits[2] = kLod3;
        request.localPlayerCount = 1;
        request.shaderLodPassBit = kMainPass;

        desc.drawCalls.setRange(drawMemory, sizeof(drawMemory));
        desc.sceneIdMask[0] = 1;
        desc.passBits = kMainPass;
        desc.mainViewIndex = 0;
        desc.typeMask = kMainScene;
        list = QeRnVisibleList::create(pool, 64);
    }
    // The list came from the pool, which is a member, so it has to go in the destructor body while
    // the pool still exists.
    ~World() { QeRnVisibleList::destroy(list); }

    // Runs the job; per item, the sizes of its state block (41) and draw buffer (37) calls.
    std::vector<std::pair<uint32_t, uint32_t>> run(const int16_t* row = nullptr)
    {
        // Emptying the list and rewinding the draw buffer lets one World be run repeatedly, with
        // each result holding that run's items alone.
        list->clear();
        desc.drawCalls.reset();
        const QeRnModelVisJobData data = {&request, &desc, &list, 1, row, &record, 1};
        qeRnModelVisRun(data);
        std::vector<std::pair<uint32_t, uint32_t>> out;
        for (uint32_t i = 0; i < list->getCount(); ++i) {
            const uint8_t* p = drawMemory + list->items[i].commandOffset;
            const uint8_t* end = p + list->items[i].commandBytes;
            std::pair<uint32_t, uint32_t> calls = {0, 0};
            while (p < end) {
                uint16_t code;
                memcpy(&code, p, 2);
                uint32_t size = 0;
                // These commands hold a 4-byte head, a pointer and then a 32-bit size. The size is
                // copied out with memcpy because the walk doesn't guarantee its alignment.
                if (code == QE_RN_CMD_STATE_BLOCK_A || code == QE_RN_CMD_CALL || code == QE_RN_CMD_OBJECT_COPY)
                    memcpy(&size, p + 4 + sizeof(void*), 4);
                if (code == QE_RN_CMD_STATE_BLOCK_A)
                    calls.first = size;
                if (code == QE_RN_CMD_CALL)
                    calls.second = size;
                // Steps by the length of the command: 8 for a primitive type, 4 for the end and 16
                // for the others with 8-byte pointers. A command of another length has to be added
                // here, or the walk reads codes from the middle of a record.
                p += code == QE_RN_CMD_PRIMITIVE_TYPE ? 8 : code == QE_RN_CMD_END_ALT ? 4 : 4 + sizeof(void*) + 4;
            }
            out.push_back(calls);
        }
        return out;
    }
    // The level of the single item, -1 for none.
    int level()
    {
        const auto items = run();
        // Several items also give -1, so an unexpected extra item fails the test instead of being
        // hidden by the first.
        return items.size() == 1 ? int(items[0].second) - 100 : -1;
    }

    QeTestPool pool;
    QeRnModelPassEntry passes[8];
    QeRnModelMaterial materials[4];
    QeRnModelMesh meshes[4];
    QeRnModelLevel levels[4];
    alignas(16) float spheres[8] = {0, 0, 0, 1, 0, 0, 0, 1};
    uint32_t masks[4] = {1, 0, 0, 0};
    uint32_t typeWords[5] = {~0u, ~0u, ~0u, ~0u, ~0u};
    uint8_t window[2] = {0, 0};
    alignas(16) uint8_t constants[64] = {};
    uint32_t stages[2] = {kDefault, kBlend};
    QeRnModelRecord record;
    QeRnModelVisRequest request;
    QeRnSceneVisDesc desc;
    // Large enough for the concurrent test, whose 400 items at 64-byte steps take 25600 bytes.
    alignas(16) uint8_t drawMemory[32768];
    QeRnVisibleList* list;
};

TEST(QeRnModelVis, DistanceContributionAndLevels)
{
    struct Case {
        const char* what;
        uint32_t levels;
        float radius, z, threshold;
        uint8_t flags, first, last;
        int level;
    };
    // The eye is at the origin, so z is the distance. Radius 1 at 300 gives about 1 / 300 =
    // 0.0033, which lies between 3 / 1280 = 0.0023 and 6 / 1280 = 0.0047: threshold 6 drops the
    // model and 3 keeps it. The last range itself is inclusive, so 30 draws and 30.01 does not.
    const Case cases[] = {
        {"near: level 0", 3, 1, 5, 6, 0, 0, 2, 0},
        {"between ranges", 3, 1, 15, 6, 0, 0, 2, 1},
        {"exactly at the last range", 3, 1, 30, 6, 0, 0, 2, 2},
        {"past the last range", 3, 1, 30.01f, 6, 0, 0, 2, -1},
        {"radius 1 at 300 with threshold 6", 1, 1, 300, 6, 0, 0, 0, -1},
        {"radius 1 at 300 with threshold 3", 1, 1, 300, 3, 0, 0, 0, 0},
        {"force-last-LOD at distance 0", 3, 1, 0, 6, QE_RN_VIS_FORCE_LAST_LOD, 0, 2, 2},
        {"window 1 to 1 near", 3, 1, 5, 6, 0, 1, 1, 1},
        {"window 1 to 1 far", 3, 1, 25, 6, 0, 1, 1, 1},
        {"window 0 to 0 far", 3, 1, 25, 6, 0, 0, 0, 0},
    };
    for (const Case& c : cases) {
        World w(c.levels, c.radius, c.z);
        // The constructor's range of 10 would drop a model at 300 before its contribution
        // mattered.
        if (c.levels == 1)
            w.levels[0].range = 1000.0f;
        w.request.contributionThreshold = c.threshold / 1280.0f;
        w.request.flags = c.flags;
        // The window overrides the distance: at 25 the ranges ask for level 2, but a window of 1
        // to 1 gives 1 and one of 0 to 0 gives 0.
        w.window[0] = c.first;
        w.window[1] = c.last;
        EXPECT_EQ(w.level(), c.level) << c.what;
    }
}

TEST(QeRnModelVis, GroupLevelGatesTheModel)
{
    World w(2, 1, 5);
    // The row is indexed by group slot, so entry 1 is the level of the model's group.
    int16_t row[2] = {0, 1};
    w.record.groupSlot = 1;
    w.record.groupLevel = 0;
    EXPECT_TRUE(w.run(row).empty()) << "the group is at level 1, the model belongs to level 0";
    row[1] = 0;
    EXPECT_EQ(w.run(row).size(), 1u);
    w.record.levelLimit = 1;
    // At 15 the ranges ask for level 1, so the limit of 1 is what holds the model at level 0; the
    // limit is exclusive.
    w.spheres[2] = w.spheres[6] = 15;
    ASSERT_EQ(w.run(row).size(), 1u);
    EXPECT_EQ(w.run(row)[0].second, 100u) << "the level limit keeps level 0";
    EXPECT_EQ(w.run(nullptr)[0].second, 101u) << "without a row there is no limit";
}

TEST(QeRnModelVis, FrustumMasksAndFlags)
{
    {
        World w(1, 1, 5);
        w.request.planes[0] = QeVector4{0, 0, 1, 0}; // z > 0 is outside
        EXPECT_TRUE(w.run().empty());
    }
    {
        World w(1, 1, 5);
        w.masks[0] = 2;
        EXPECT_TRUE(w.run().empty()) << "scene-id masks do not meet";
    }
    {
        World w(1, 1, 5);
        w.typeWords[1] = 0;
        EXPECT_TRUE(w.run().empty()) << "the mesh's scene-type word";
    }
    {
        // Two meshes at one level: the first skinned.
        World w(1, 1, 5);
        // The copy comes before the skin word changes, so the second mesh keeps its unskinned flag
        // and just the first becomes skinned.
        w.meshes[1] = w.meshes[0];
        w.meshes[0].skinWord = 64;
        w.levels[0].meshCount = 2;
        w.levels[0].meshes = w.meshes;
        EXPECT_EQ(w.run().size(), 2u);
        w.request.flags = QE_RN_VIS_SKIP_SKINNED;
        EXPECT_EQ(w.run().size(), 1u) << "skip-skinned hides the skinned mesh only";
        w.request.flags = QE_RN_VIS_TRACK_LIMITED;
        EXPECT_EQ(w.run().size(), 2u);
        w.levels[0].meshCount = 0;
        EXPECT_TRUE(w.run().empty()) << "a level without meshes";
    }
    {
        // PVS: one bit, set draws, clear hides; invert turns it round.
        World w(1, 1, 5);
        // The value 0x04 has bit 2 set and the rest clear, so first bit 2 is visible and 3 is
        // hidden.
        const uint8_t bits[1] = {0x04};
        w.request.view.pvsCellFound = 1;
        w.request.view.pvsBits = bits;
        w.request.view.pvsBytes = 1;
        w.record.pvsBitCount = 1;
        w.record.pvsFirstBit = 2;
        EXPECT_EQ(w.run().size(), 1u);
        w.record.pvsFirstBit = 3;
        EXPECT_TRUE(w.run().empty());
        w.request.view.pvsInvert = 1;
        EXPECT_EQ(w.run().size(), 1u);
        // One byte holds bits 0 to 7, so bit 4000 reads as clear. Invert is still on, which turns
        // that into visible.
        w.record.pvsFirstBit = 4000; // past the set: clear
        EXPECT_EQ(w.run().size(), 1u);
        // Blank wins over the inversion that is still set from above.
        w.request.view.pvsBlank = 1;
        EXPECT_TRUE(w.run().empty());
    }
}

TEST(QeRnModelVis, ShaderLevels)
{
    struct Case {
        float z;
        uint32_t players;
        uint32_t viewPasses;
        uint32_t stateBytes; // 1000 the default stage, 1001 the first shader level's
    };
    const Case cases[] = {
        {5, 1, World::kMainPass, 1000},
        {9, 1, World::kMainPass, 1001},       // 9 - 1 > 7
        {5, 3, World::kMainPass, 1001},       // three local players
        {5, 4, World::kMainPass | 2, 1001},
        {100, 1, World::kMainPass, 1000},     // level 2: the material has no such stage
        {5, 3, 2, 0},                         // not a main view: no item (no pass meets)
    };
    for (const Case& c : cases) {
        World w(1, 1, c.z);
        // Keeps the case at distance 100 from being dropped by the level's own range, so it tests
        // the stage choice.
        w.levels[0].range = 1000.0f;
        w.request.localPlayerCount = c.players;
        w.request.view.passBits = c.viewPasses;
        const auto items = w.run();
        if (c.stateBytes == 0) {
            EXPECT_TRUE(items.empty());
            continue;
        }
        ASSERT_EQ(items.size(), 1u) << c.z << " " << c.players;
        EXPECT_EQ(items[0].first, c.stateBytes) << c.z << " " << c.players;
    }
    // Outside main scenes the default stage stays.
    World w(1, 1, 5);
    w.request.localPlayerCount = 3;
    // Scene type 2 does not meet the request's main-scene bit of 1, so three local players no
    // longer raise the shader level.
    w.desc.typeMask = 2;
    w.typeWords[0] = w.typeWords[1] = 2;
    ASSERT_EQ(w.run().size(), 1u);
    EXPECT_EQ(w.run()[0].first, 1000u);
}

TEST(QeRnModelVis, FullListsAndBuffersDrop)
{
    World w(1, 1, 5);
    QeRnVisibleList::destroy(w.list);
    w.list = QeRnVisibleList::create(w.pool, 1);
    w.meshes[1] = w.meshes[0];
    w.levels[0].meshCount = 2;
    w.levels[0].meshes = w.meshes;
    EXPECT_EQ(w.run().size(), 1u) << "the second item is dropped";
    // An item needs 60 bytes of commands, so 16 cannot hold them. The item is still listed, with a
    // command size of 0.
    w.desc.drawCalls.setRange(w.drawMemory, 16);
    w.list->clear();
    const QeRnModelVisJobData data = {&w.request, &w.desc, &w.list, 1, nullptr, &w.record, 1};
    qeRnModelVisRun(data);
    ASSERT_EQ(w.list->getCount(), 1u);
    EXPECT_EQ(w.list->items[0].commandBytes, 0u) << "no room for the commands";
}

// Jobs of several views append to one scene's list and draw-call buffer at once.
TEST(QeRnModelVis, ConcurrentJobsShareListsAndBuffers)
{
    World w(1, 1, 5);
    w.levels[0].range = 1000.0f;
    // The copies share the World's arrays through their pointers; both threads use those as input
    // and write to the list and draw buffer.
    std::vector<QeRnModelRecord> records(200, w.record);
    QeRnVisibleList::destroy(w.list);
    w.list = QeRnVisibleList::create(w.pool, 1000);
    const QeRnModelVisJobData data = {&w.request, &w.desc, &w.list, 1, nullptr, records.data(), uint32_t(records.size())};
    std::thread a([&] { qeRnModelVisRun(data); });
    std::thread b([&] { qeRnModelVisRun(data); });
    a.join();
    b.join();
    ASSERT_EQ(w.list->getCount(), 400u);
    // One flag for each 64-byte block, 32768 / 64 = 512 in all. Two items with the same offset
    // would meet at a flag already set.
    std::vector<bool> seen(sizeof(w.drawMemory) / 64, false);
    for (uint32_t i = 0; i < 400; ++i) {
        const QeRnVisibleItem& item = w.list->items[i];
        // With 8-byte pointers 60 is three commands of 16, one of 8 and one of 4; the next item
        // then starts at the following multiple of 64.
        ASSERT_EQ(item.commandBytes, 60u);
        ASSERT_EQ(item.commandOffset % 64, 0u);
        EXPECT_FALSE(seen[item.commandOffset / 64]) << "every item has its own commands";
        seen[item.commandOffset / 64] = true;
        uint16_t code;
        memcpy(&code, w.drawMemory + item.commandOffset, 2);
        EXPECT_EQ(code, QE_RN_CMD_OBJECT_COPY);
    }
}

} // namespace
