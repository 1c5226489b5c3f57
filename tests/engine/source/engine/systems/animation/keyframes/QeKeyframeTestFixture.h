// A heap set as the keyframe pool for each test; the test fails when anything is left in it.
#pragma once
#include "base/core/memory/QeMemoryHeap.h"
#include "engine/systems/animation/keyframes/QeKeyframeSemantic.h"

#include <gtest/gtest.h>
#include <vector>

class KeyframeTest : public ::testing::Test {
protected:
    KeyframeTest() : arena(4u << 20), heap(arena.data(), uint32_t(arena.size()), qevo::QeHeapDesc(qevo::QeAllocDesc("kf"), 32)) {}
    void SetUp() override { qevo::qeKeyframeSetPool(&heap); }
    void TearDown() override
    {
        EXPECT_EQ(qevo::qeKeyframeSemanticLiveCount(), 0u);
        qevo::QeAllocPoolStats stats{};
        heap.getStats(&stats);
        EXPECT_EQ(stats.liveCount, 0u) << "keyframe memory left behind";
        qevo::qeKeyframeSetPool(nullptr);
    }

    std::vector<uint8_t> arena;
    qevo::QeMemoryHeap heap;
};
