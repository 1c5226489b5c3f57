/*
 * Tests the round trip of a channel group through an editor: the group creates and loads the
 * editor, rows and keys are changed, and the group is rebuilt from the result. A row stands for
 * one channel, with its name, kind and keys. sample() binds a group to a row made from its own
 * names and returns the slot values, so tests can compare what a group yields before and after a
 * rebuild. The last test expects error codes for bad indexes and for an editor of another kind.
 */
#include "engine/systems/animation/keyframes/QeKeyframeGroupEditor.h"

#include "KeyframeTestPackage.h"
#include "QeKeyframeTestFixture.h"
#include "base/core/values/QeValuePackage.h"
#include "engine/systems/animation/keyframes/QeKeyframeBinding.h"
#include "engine/systems/animation/keyframes/QeKeyframeChannelGroup.h"
#include "engine/systems/animation/keyframes/QeKeyframeChannelSet.h"

#include <cfloat>

using namespace qevo;
using kftest::TestChannel;

namespace {

// Groups over [0, 2].
struct Packet : kftest::TestPacket {
    Packet(uint32_t kind, const std::vector<TestChannel>& channels) : TestPacket(kind, channels, 2.0f) {}
};

// Values of all slots of row 0 at `t`, with the group bound onto a row filled from it.
std::vector<float> sample(QeKeyframeChannelGroup& group, float t)
{
    // Binds afresh on each call, because a rebuild can replace the channels and with them the
    // slots. The group stays the caller's; the values are copied out because the output block is
    // local.
    QeKeyframeChannelSet set;
    set.setGroupCount(1);
    set.setGroup(0, &group);
    QeKeyframeTargetList list;
    qeFillNameTable(list, 0, set);
    QeKeyframeBindingSet bindings;
    EXPECT_EQ(bindings.bind(set, list), QE_OK);
    QeKeyframeOutputBlock out;
    EXPECT_EQ(out.init(list.slotCount(0)), QE_OK);
    set.evaluate(bindings, 0, t, out);
    return std::vector<float>(out.values, out.values + 4 * out.slotCount);
}

std::vector<float> ramp(uint32_t n)
{
    // Values cycle from 0 to 1.25. They needn't be unit quaternions or sensible curves, as results
    // are only compared with earlier results from the same keys.
    std::vector<float> v;
    for (uint32_t i = 0; i < n; ++i)
        v.push_back(float(i % 11) * 0.125f);
    return v;
}

} // namespace

using KeyframeEditorTest = KeyframeTest;

TEST_F(KeyframeEditorTest, RebuildingFromALoadedEditorKeepsEveryKind)
{
    // Indexed by kind. A Bezier scalar key has 5 floats, a value plus value and time for two
    // controls; a Bezier vector key has that for four components, so 20.
    const uint32_t floatsPerKey[5] = {1, 4, 4, 5, 20};
    for (uint32_t kind = 0; kind < 5; ++kind) {
        uint32_t f = floatsPerKey[kind];
        Packet packet(kind, {{"a[z]", 3, {0.0f, 0.5f, 2.0f}, ramp(3 * f)},
                             {"b", 1, {1.0f}, ramp(f)},
                             {"c", 4, {0.25f, 1.5f}, ramp(2 * f)}});
        std::vector<std::vector<float>> before;
        const float times[] = {-1.0f, 0.25f, 0.75f, 1.0f, 1.75f, 3.0f};
        for (float t : times)
            before.push_back(sample(*packet.group, t));
        QeKeyframeGroupEditor* editor = nullptr;
        ASSERT_EQ(packet.group->createEditor(&editor), QE_OK);
        EXPECT_EQ(editor->valueSize(), 4 * f);
        ASSERT_EQ(packet.group->loadEditor(*editor), QE_OK);
        ASSERT_EQ(editor->rowCount(), 3u);
        EXPECT_EQ(editor->keyCount(0), 3u);
        EXPECT_EQ(editor->keyTime(2, 1), 1.5f);
        EXPECT_STREQ(qeKeyframeSemanticName(editor->rowSemantic(0)), "a[z]");
        EXPECT_EQ(editor->rowKind(2), 4u);
        // This happens between load and rebuild, so the editor too must hold copies; a pointer
        // into this data would yield -7.
        packet.data.floats.assign(packet.data.floats.size(), -7.0f); // the rebuilt group owns its keys
        ASSERT_EQ(packet.group->rebuildFromEditor(*editor), QE_OK);
        ASSERT_EQ(packet.group->destroyEditor(editor), QE_OK);
        // The scalar kinds, 0 and 3, take the component from the suffix, and "[z]" is 2. The other
        // kinds fill a whole slot and keep 0.
        EXPECT_EQ(packet.group->record(0)->component, kind == 0 || kind == 3 ? 2u : 0u);
        float lo, hi;
        packet.group->getTimeRange(&lo, &hi);
        EXPECT_EQ(lo, 0.0f);
        EXPECT_EQ(hi, 2.0f);
        for (size_t i = 0; i < std::size(times); ++i)
            EXPECT_EQ(sample(*packet.group, times[i]), before[i]) << "kind " << kind << " t " << times[i];
    }
}

TEST_F(KeyframeEditorTest, EditsReachTheRebuiltGroup)
{
    Packet packet(QE_KEYFRAME_LINEAR_SCALAR, {{"x", 3, {0.0f, 1.0f}, {0.0f, 1.0f}}, {"y", 3, {0.0f}, {5.0f}}});
    QeKeyframeGroupEditor* editor = nullptr;
    ASSERT_EQ(packet.group->createEditor(&editor), QE_OK);
    ASSERT_EQ(packet.group->loadEditor(*editor), QE_OK);
    float v = 3.0f;
    EXPECT_EQ(editor->setKeyValue(0, 1, &v, 4), QE_OK);
    EXPECT_EQ(editor->removeRow(1), QE_OK);
    int32_t name = qeKeyframeSemanticAcquire("z[w]");
    // The row needs its own hold on the name, because the local one is released right after this,
    // before the rebuild.
    EXPECT_EQ(editor->appendRow(name, 3), QE_OK);
    qeKeyframeSemanticRelease(name);
    float keys[2] = {1.0f, 9.0f};
    // appendKey adds to the last row, here the new row 1.
    EXPECT_EQ(editor->appendKey(&keys[0], -1.0f), QE_OK);
    EXPECT_EQ(editor->appendKey(&keys[1], 4.0f), QE_OK);
    EXPECT_EQ(editor->setKeyCount(0, 3), QE_OK); // a zeroed third key
    // The span search needs rising times, and the zeroed key would sit at time 0 behind the key at
    // 1.
    EXPECT_EQ(editor->setKeyTime(0, 2, 2.0f), QE_OK);
    EXPECT_EQ(editor->removeKey(0, 0), QE_OK); // keys now (1, 3), (2, 0)
    ASSERT_EQ(packet.group->rebuildFromEditor(*editor), QE_OK);
    packet.group->destroyEditor(editor);

    ASSERT_EQ(packet.group->channelCount(), 2u);
    float lo, hi;
    packet.group->getTimeRange(&lo, &hi);
    EXPECT_EQ(lo, -1.0f);
    EXPECT_EQ(hi, 4.0f);
    EXPECT_EQ(packet.group->record(1)->component, 3u);
    std::vector<float> at = sample(*packet.group, 1.5f); // slots: "x", "z"
    EXPECT_FLOAT_EQ(at[0], 1.5f);
    EXPECT_FLOAT_EQ(at[4 + 3], 5.0f); // half way from 1 at -1 to 9 at 4
}

TEST_F(KeyframeEditorTest, BadRowsAndKeysAreRejected)
{
    QeKeyframeGroupEditor editor(heap, QE_KEYFRAME_QUAT_SLERP, 16);
    float q[4] = {0, 0, 0, 1};
    EXPECT_EQ(editor.appendKey(q, 0.0f), QE_EINVAL); // no row yet
    // The rows have no name and no keys, so row 2 and key 0 are each the first index out of range.
    ASSERT_EQ(editor.setRowCount(2), QE_OK);
    EXPECT_EQ(editor.rowSemantic(1), -1);
    struct Case {
        const char* what;
        QEerrno got;
    };
    // The calls run in order while the table is built, all on the same editor.
    const Case cases[] = {
        {"semantic of row 2", editor.setRowSemantic(2, -1)},
        {"kind of row 2", editor.setRowKind(2, 1)},
        {"key count of row 2", editor.setKeyCount(2, 1)},
        {"value of key 0", editor.setKeyValue(0, 0, q, 16)},
        {"time of key 0", editor.setKeyTime(0, 0, 1.0f)},
        {"remove key 0", editor.removeKey(0, 0)},
        {"remove row 2", editor.removeRow(2)},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.got, QE_EINVAL) << c.what;
    // These getters return no code, so a bad index shows as null or 0.
    EXPECT_EQ(editor.keyValue(0, 0), nullptr);
    EXPECT_EQ(editor.keyTime(5, 0), 0.0f);

    Packet packet(QE_KEYFRAME_LINEAR_VECTOR, {{"v", 1, {0.0f}, {1, 2, 3, 4}}});
    // Both kinds use 16 bytes per key, so comparing sizes wouldn't be enough; the kind itself has
    // to be checked.
    EXPECT_EQ(packet.group->rebuildFromEditor(editor), QE_EINVAL); // slerp editor, vector group
}
