// The project's first event graph, compiled from its source by the tool's library (the code
// bundle_builder packs it with), run in the event module over a few updates; and the same graph
// as the build packed it, loaded through the bundle loader.
#include "QeEventGraphSource.h"

#include "QeEventTestSupport.h"
#include "engine/systems/event_system/QeEventLogicNodes.h"
#include "engine/systems/event_system/QeEventModule.h"
#include "architecture/low_level/assets/QeDSTAssetSystem.h"
#include "base/core/hashing/QeMd5.h"
#include "engine/source/architecture/low_level/assets/QeLooseBundleRig.h"
#include "support/QeTestSupport.h"
#include "tasks/modules/QeFrameTiming.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>

using namespace qevo;
using namespace qetest;

namespace {

// The world object node copies the graph's counter into a data item, and this reads it back. It
// returns -1 both when no such node exists and when its "Count" item has no address, so neither
// case can pass for an expected count of 0 to 3.
int32_t countSeenByTheDoor(QeEventGraphInstance& instance)
{
    for (uint32_t k = 0; k < instance.getNodeCount(); ++k) {
        QeEventNode* node = instance.getNode(k);
        // Types are matched by the address of their type info, which is what makes the static_cast
        // below valid. A node of a derived type with its own type info would be skipped.
        if (node->getTypeInfo() != &QeWorldObjectNode::typeInfo)
            continue;
        const void* count = static_cast<QeWorldObjectNode*>(node)->desc.dataAddress(qeEventNameId("Count"), 4);
        int32_t value = -1;
        if (count != nullptr)
            memcpy(&value, count, 4);
        return value;
    }
    return -1;
}

// Quarter-second frames: the half-second delay lets the counter count every second frame after
// the first run-out, until its limit of 3.
void expectTheSourcesCounts(QeEventModule& module, QeEventGraphInstance& instance)
{
    const QeFrameTiming quarter{false, false, 0.25, 0.25, 0.0, 0.0};
    // Count after frames 1 to 10: the first step shows after frame 3, the next after 5 and 7, and
    // frames 8 to 10 hold at 3 to show that the limit stays in force.
    const int32_t counts[] = {0, 0, 1, 1, 2, 2, 3, 3, 3, 3};
    for (size_t frame = 0; frame < sizeof(counts) / sizeof(counts[0]); ++frame) {
        EXPECT_EQ(module.update(quarter), QE_OK);
        EXPECT_EQ(countSeenByTheDoor(instance), counts[frame]) << "after frame " << frame + 1;
    }
    // Fatal on purpose, since the next line indexes entry 0.
    ASSERT_EQ(module.getDelayNodes()->size(), 1u);
    EXPECT_EQ((*module.getDelayNodes())[0]->pending.size(), 0u) << "the blocked counter ends the loop";
}

} // namespace

TEST(QeEventGraphSource, TheFirstGraphRunsAsItsSourceSays)
{
    std::vector<uint8_t> source, data, temp;
    source = readBytes(sourcePath("data/events/first.xml"));
    std::string error;
    ASSERT_TRUE(qetool::compileEventGraph(source, &data, &temp, &error)) << error;
    // The temporary output is just one 32-bit value, the connection table's offset, which is
    // copied out to build the image.
    ASSERT_EQ(temp.size(), 4u);
    uint32_t table = 0;
    memcpy(&table, temp.data(), 4);
    GraphImage image;
    image.assign(data, table);

    // Declared outside the inner scope so that the asset system and the module are gone when the
    // live count is read.
    QeTestPool pool;
    {
        QeDSTAssetSystem assets(pool);
        assets.initialise(16);
        QeEventModule module;
        module.setPools(&pool, &pool, &pool);
        module.setAssetSystem(&assets);
        ASSERT_EQ(module.initialise(), QE_OK);
        QeDataBlock dataBlock{image.data(), image.size};
        // Points straight at the image's own offset field, so the image must outlive the create
        // call.
        QeDataBlock tempBlock{&image.tableOffset, 4};
        QeDSTAsset* asset = module.getAssetFactory()->onAssetBufferCreate(dataBlock, tempBlock, 7, QeAssetPlacement{0, 1});
        ASSERT_NE(asset, nullptr);
        QeEventGraphInstance& instance = *Harness::instanceOf(asset);
        EXPECT_EQ(instance.getNodeCount(), 4u);
        EXPECT_EQ(module.getDelayNodes()->size(), 1u);

        expectTheSourcesCounts(module, instance);
        // The asset goes before the module shuts down, with the same number 7 it was created with.
        module.getAssetFactory()->onAssetBufferDestroy(asset, 7);
        module.shutdown();
    }
    EXPECT_EQ(pool.getLiveCount(), 0);
}

TEST(QeEventGraphSource, TheBuiltGraphLoadsThroughItsBundle)
{
    qetest::LooseBundleRig rig("syst");
    QeEventModule module;
    module.setPools(&rig.pool, &rig.pool, &rig.pool);
    module.setAssetSystem(&rig.assets);
    // The module is initialised before the rig starts and the bundle is requested, so it is
    // already running when the graph arrives.
    ASSERT_EQ(module.initialise(), QE_OK);
    rig.start();
    QeBundleRequestRef load = rig.loader->requestLoad("events");
    ASSERT_EQ(rig.wait(load), QE_OK);

    // Assets are looked up by the 64-bit hash of their id string. The same string must give null
    // after the unload.
    QeDSTAsset* asset = rig.assets.findAsset(qeMd5Hash64("iaid://ixo_package/events/first.xml"));
    ASSERT_NE(asset, nullptr);
    QeEventGraphInstance& instance = *Harness::instanceOf(asset);
    EXPECT_EQ(instance.getNodeCount(), 4u);
    expectTheSourcesCounts(module, instance);

    // From here on the instance reference must not be used, because the unload takes its asset
    // away.
    QeBundleRequestRef unload = rig.loader->requestUnload("events");
    EXPECT_EQ(rig.wait(unload), QE_OK);
    EXPECT_EQ(rig.assets.findAsset(qeMd5Hash64("iaid://ixo_package/events/first.xml")), nullptr);
    EXPECT_EQ(module.getDelayNodes()->size(), 0u) << "the graph's delay node left with it";
    rig.finish();
    EXPECT_EQ(module.shutdown(), QE_OK);
}
