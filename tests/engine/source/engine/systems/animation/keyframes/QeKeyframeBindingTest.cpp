/*
 * Checks how named keyframe channels find their output slots. A packet's group goes into a channel
 * set, qeFillNameTable() turns the set's channel names into the slots of one row of a target list,
 * bind() records for each row and group which slot each channel drives, and evaluate() writes
 * values and weights through that record. Binding sets with equal layouts share one counted entry
 * in a global cache, and names and bindings come from the pool given to qeKeyframeSetPool().
 */
#include "engine/systems/animation/keyframes/QeKeyframeBinding.h"

#include "KeyframeTestPackage.h"
#include "QeKeyframeTestFixture.h"
#include "base/core/memory/QeLockedPool.h"
#include "base/core/values/QeValuePackage.h"
#include "engine/systems/animation/keyframes/QeKeyframeChannelGroup.h"
#include "engine/systems/animation/keyframes/QeKeyframeChannelSet.h"

#include <cstdio>
#include <memory>
#include <thread>

using namespace qevo;
using kftest::TestChannel;

namespace {

using Packet = kftest::TestPacket;

} // namespace

using KeyframeBindingTest = KeyframeTest;

TEST_F(KeyframeBindingTest, RowsAreFilledByKindInFixedOrder)
{
    Packet scalars(QE_KEYFRAME_LINEAR_SCALAR, {{"p[x]", 3, {0}, {0}},
                                               {"fov", 4, {0}, {0}},
                                               {"p[y]", 3, {0}, {0}},
                                               {"yaw", 0, {0}, {0}},
                                               {"odd", 5, {0}, {0}},
                                               {"q", 3, {0}, {0}}});
    Packet quats(QE_KEYFRAME_QUAT_SLERP, {{"r", 1, {0}, {0, 0, 0, 1}}, {"s", 2, {0}, {1, 1, 1, 1}}});
    QeKeyframeChannelSet set;
    ASSERT_EQ(set.setGroupCount(2), QE_OK);
    set.setGroup(0, scalars.group);
    set.setGroup(1, quats.group);
    QeKeyframeTargetList list;
    QeKeyframeTargetList other;
    EXPECT_NE(list.getId(), other.getId());
    // Row 1 of an unsized list is filled, which leaves row 0 present but empty. The result counts
    // the kinds, not the slots: p and q share kind 3, so 6 kinds give 7 slots.
    EXPECT_EQ(qeFillNameTable(list, 1, set), 6); // kinds 3, 1, 0, 2, 4 and 5
    EXPECT_EQ(list.rowCount(), 2u);
    EXPECT_EQ(list.slotCount(0), 0u);
    // Within a kind the slots go by first appearance, and p[x] and p[y] meet in the one slot p.
    const char* expected[] = {"p", "q", "r", "yaw", "s", "fov", "odd"};
    ASSERT_EQ(list.slotCount(1), 7u);
    for (uint32_t i = 0; i < 7; ++i)
        EXPECT_STREQ(list.slotName(1, i), expected[i]) << i;
    EXPECT_EQ(list.slotName(1, 7), nullptr);
    EXPECT_EQ(list.findSlot(1, "q", 3), 1);
    EXPECT_EQ(list.findSlot(1, "q", 1), -1); // wrong kind
    EXPECT_EQ(list.findSlotByName(1, "fov"), 5);
    EXPECT_EQ(list.findSlotByName(1, "none"), -1);
    EXPECT_EQ(list.findSlotByName(7, "fov"), -1);

    QeKeyframeBindingSet bindings;
    ASSERT_EQ(bindings.bind(set, list), QE_OK);
    const QeKeyframeBinding* b = bindings.entry(1, 0);
    ASSERT_NE(b, nullptr);
    // One slot per channel in the group's own order: p[x] and p[y] both go to 0, fov to 5, yaw to
    // 3, odd to 6 and q to 1.
    const int32_t slots[] = {0, 5, 0, 3, 6, 1};
    ASSERT_EQ(b->count, 6u);
    for (uint32_t c = 0; c < 6; ++c)
        EXPECT_EQ(b->slots[c], slots[c]) << c;
    const QeKeyframeBinding* row0 = bindings.entry(0, 1);
    ASSERT_NE(row0, nullptr);
    EXPECT_EQ(row0->slots[0], -1); // empty row: nothing bound
    EXPECT_EQ(bindings.entry(0, 2), nullptr);

    QeKeyframeOutputBlock out;
    ASSERT_EQ(out.init(list.slotCount(1)), QE_OK);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(out.values) % 128, 0u);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(out.weights) % 128, 0u);
    // Row 0 goes first, while the weights are as init() left them, so the zeros show that unbound
    // channels write none.
    set.evaluate(bindings, 0, 0.0f, out); // row 0 drives nothing
    for (uint32_t s = 0; s < out.slotCount; ++s)
        EXPECT_EQ(out.weights[s], 0.0f);
    set.evaluate(bindings, 1, 0.0f, out);
    for (uint32_t s = 0; s < out.slotCount; ++s)
        EXPECT_EQ(out.weights[s], 1.0f) << s;
    // Four floats per slot, and s is slot 4, so its first component is at index 16.
    EXPECT_EQ(out.values[4 * 4 + 0], 1.0f); // "s" scale
}

TEST_F(KeyframeBindingTest, EqualLayoutsShareOneBinding)
{
    Packet packet(QE_KEYFRAME_LINEAR_VECTOR, {{"a", 3, {0}, {0, 0, 0, 0}}, {"b", 3, {0}, {0, 0, 0, 0}}});
    QeKeyframeChannelSet set;
    ASSERT_EQ(set.setGroupCount(1), QE_OK);
    set.setGroup(0, packet.group);
    QeKeyframeTargetList first, second, reversed;
    qeFillNameTable(first, 0, set);
    qeFillNameTable(second, 0, set);
    ASSERT_EQ(reversed.setRowCount(1), QE_OK);
    {
        // The flipped packet and its set are gone before reversed is bound, so the row must keep
        // its names alive on its own.
        Packet flipped(QE_KEYFRAME_LINEAR_VECTOR, {{"b", 3, {0}, {0, 0, 0, 0}}, {"a", 3, {0}, {0, 0, 0, 0}}});
        QeKeyframeChannelSet flippedSet;
        flippedSet.setGroupCount(1);
        flippedSet.setGroup(0, flipped.group);
        qeFillNameTable(reversed, 0, flippedSet);
    }
    auto one = std::make_unique<QeKeyframeBindingSet>();
    auto two = std::make_unique<QeKeyframeBindingSet>();
    QeKeyframeBindingSet three;
    ASSERT_EQ(one->bind(set, first), QE_OK);
    ASSERT_EQ(two->bind(set, second), QE_OK);
    ASSERT_EQ(three.bind(set, reversed), QE_OK);
    EXPECT_EQ(one->entry(0, 0), two->entry(0, 0));
    // Channels a and b map to slots 0 and 1 in the first two lists but to 1 and 0 in reversed, so
    // that layout needs its own binding.
    EXPECT_NE(one->entry(0, 0), three.entry(0, 0));
    EXPECT_EQ(qeKeyframeBindingCacheSize(), 2u);
    EXPECT_EQ(one->entry(0, 0)->refs.load(), 2u);
    one.reset();
    EXPECT_EQ(qeKeyframeBindingCacheSize(), 2u);
    two.reset();
    EXPECT_EQ(qeKeyframeBindingCacheSize(), 1u);
    three.clear();
    EXPECT_EQ(qeKeyframeBindingCacheSize(), 0u);
    EXPECT_EQ(three.entry(0, 0), nullptr);
}

TEST_F(KeyframeBindingTest, RefillingARowReplacesIt)
{
    Packet packet(QE_KEYFRAME_LINEAR_SCALAR, {{"a", 3, {0}, {0}}});
    QeKeyframeChannelSet set;
    set.setGroupCount(1);
    set.setGroup(0, packet.group);
    QeKeyframeTargetList list;
    EXPECT_EQ(qeFillNameTable(list, 0, set), 1);
    EXPECT_EQ(qeFillNameTable(list, 0, set), 1);
    EXPECT_EQ(list.slotCount(0), 1u);
    QeKeyframeChannelSet empty;
    EXPECT_EQ(qeFillNameTable(list, 0, empty), 0);
    EXPECT_EQ(list.slotCount(0), 0u);
}

TEST_F(KeyframeBindingTest, ThreadsShareNamesAndBindingsSafely)
{
    std::vector<uint8_t> arena(1u << 20);
    QeLockedPool<QeMemoryHeap> shared(arena.data(), uint32_t(arena.size()), QeHeapDesc(QeAllocDesc("shared"), 32));
    qeKeyframeSetPool(&shared); // names and bindings are made on several threads at once
    {
        Packet packet(QE_KEYFRAME_LINEAR_SCALAR, {{"a[x]", 3, {0}, {1}}, {"b", 0, {0}, {2}}, {"c", 4, {0}, {3}}});
        QeKeyframeChannelSet set;
        ASSERT_EQ(set.setGroupCount(1), QE_OK);
        set.setGroup(0, packet.group);
        QeKeyframeTargetList list;
        ASSERT_EQ(qeFillNameTable(list, 0, set), 3);
        std::vector<std::thread> threads;
        for (int t = 0; t < 4; ++t) {
            threads.emplace_back([&set, &list, t] {
                char name[16];
                snprintf(name, sizeof(name), "thread%d", t);
                for (int i = 0; i < 200; ++i) {
                    QeKeyframeSemanticRef mine(name);
                    QeKeyframeSemanticRef common("a[x]");
                    // Dropped at the end of each pass, so the threads keep creating, joining and
                    // freeing the one cached binding.
                    QeKeyframeBindingSet bindings;
                    EXPECT_EQ(bindings.bind(set, list), QE_OK);
                    EXPECT_EQ(bindings.entry(0, 0)->slots[2], 2);
                }
            });
        }
        // The threads use set and list by reference, so they must end before the inner block does.
        for (std::thread& t : threads)
            t.join();
        EXPECT_EQ(qeKeyframeBindingCacheSize(), 0u);
    }
    // The arena and its pool are locals, so the other heap goes back in before they end, and after
    // the inner block has released what it took from them.
    qeKeyframeSetPool(&heap);
}
