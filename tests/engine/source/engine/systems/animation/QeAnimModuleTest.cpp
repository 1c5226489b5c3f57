/*
 * Initialises an animation module with nothing set, which must fail, and then one given a
 * configuration and a heap, checking that both reach the state shared by the keyframe functions.
 * The one name the test acquires is released again, which must also bring the name table's
 * capacity back to zero.
 */
#include "engine/systems/animation/QeAnimModule.h"

#include "base/core/QeConfig.h"
#include "base/core/QeObjectTypeInfo.h"
#include "base/core/memory/QeMemoryHeap.h"
#include "engine/systems/animation/QeKeyframeSemantic.h"
#include "engine/systems/modules/QeApplicationServices.h"

#include <gtest/gtest.h>
#include <vector>

using namespace qevo;

TEST(AnimModule, InitialiseSetsUpTheKeyframeLayer)
{
    // The arena comes before the heap laid over it so that it outlives it.
    std::vector<uint8_t> arena(1u << 20);
    QeMemoryHeap heap(arena.data(), uint32_t(arena.size()), QeHeapDesc(QeAllocDesc("IXO_ANIMATION"), 32));
    std::vector<uint8_t> configArena(1u << 16);
    QeMemoryHeap configHeap(configArena.data(), uint32_t(configArena.size()), QeHeapDesc(QeAllocDesc("config"), 32));
    QeConfig config;
    ASSERT_EQ(config.init(configHeap), QE_OK);
    ASSERT_EQ(config.set("Animation.initialStringsCapacity", "40"), QE_OK);
    QeApplicationServices application;
    application.setConfig(&config);

    QeAnimModule bare;
    EXPECT_EQ(bare.initialise(), QE_EFAULT); // no pool to be had

    QeAnimModule module;
    module.setApplication(&application);
    module.setPool(&heap);
    ASSERT_EQ(module.initialise(), QE_OK);
    EXPECT_EQ(qeKeyframePool(), &heap);
    EXPECT_EQ(qeKeyframeSemanticCapacity(), 40u);
    int32_t name = qeKeyframeSemanticAcquire("root");
    EXPECT_STREQ(qeKeyframeSemanticName(name), "root");
    qeKeyframeSemanticRelease(name); // the last name takes the table with it
    EXPECT_EQ(qeKeyframeSemanticCapacity(), 0u);
    // The heap is a local, so the shared pointer to it has to be cleared before the test returns.
    qeKeyframeSetPool(nullptr);
    EXPECT_STREQ(module.getTypeInfo()->getShortName(), "AnimModule");
}
