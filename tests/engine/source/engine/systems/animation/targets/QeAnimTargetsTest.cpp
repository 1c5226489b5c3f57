// The animation targets on hand-made output blocks: bones by name, node matrices by channel,
// camera properties, and the maps they intern.
#include "engine/systems/animation/targets/QeAnimSkeletonTarget.h"

#include "engine/source/engine/systems/animation/components/AnimObjectWorld.h"
#include "engine/source/engine/systems/animation/keyframes/KeyframeTestPackage.h"
#include "engine/systems/animation/keyframes/QeKeyframeChannelSet.h"
#include "engine/systems/animation/targets/QeAnimCameraTarget.h"
#include "engine/systems/animation/targets/QeAnimChannelMap.h"
#include "engine/systems/animation/targets/QeAnimPropertyTarget.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

using namespace qevo;

namespace {

// One row built from packets of one channel each; the output block has a slot per value.
class Row {
public:
    // Each channel gets a packet of its own because the interpolation type belongs to the packet,
    // and a row mixes several. The groups must be in the clip before the name table is filled, and
    // the table must be filled before slotCount() can size the output block.
    explicit Row(const std::vector<std::pair<uint32_t, kftest::TestChannel>>& channels)
    {
        for (const auto& c : channels)
            packets.push_back(std::make_unique<kftest::TestPacket>(c.first, std::vector<kftest::TestChannel>{c.second}));
        EXPECT_EQ(clip.setGroupCount(uint32_t(packets.size())), QE_OK);
        for (uint32_t i = 0; i < packets.size(); ++i)
            clip.setGroup(i, packets[i]->group);
        EXPECT_GE(qeFillNameTable(targets, 0, clip), 0);
        EXPECT_EQ(output.init(targets.slotCount(0)), QE_OK);
    }
    // The clip refers to groups that the packets own, so it is cleared while the packets still
    // exist.
    ~Row()
    {
        output.release();
        clip.clear();
    }
    // Value and weight of the slot of (name, kind).
    void set(const char* name, uint32_t kind, QeVector4 value, float weight = 1.0f)
    {
        // Slots are found by name and kind, not by the order in which the channels were listed.
        // Each slot spans four floats, so slot 2 starts at values[8]; scalars use the same 16
        // bytes with the rest unused.
        const int32_t slot = targets.findSlot(0, name, kind);
        ASSERT_GE(slot, 0) << name;
        memcpy(output.values + slot * 4, &value, 16);
        output.weights[slot] = weight;
    }

    std::vector<std::unique_ptr<kftest::TestPacket>> packets;
    QeKeyframeChannelSet clip;
    QeKeyframeTargetList targets;
    QeKeyframeOutputBlock output;
};

// Two keys with eight zeros are enough for up to four components a key. The key values don't
// matter here, since the tests write the output block by hand and never evaluate the clip.
kftest::TestChannel channel(const char* name, uint32_t kind)
{
    return kftest::TestChannel{name, kind, {0.0f, 1.0f}, std::vector<float>(8, 0.0f)};
}

// A turn of 90 degrees about z: sine and cosine of the half angle, 45 degrees, are both 0.7071.
const QeQuaternion kQuarterZ{0.0f, 0.0f, 0.70710678f, 0.70710678f};

class AnimTargetsTest : public KeyframeTest {
protected:
    // The pool is declared before the registry that allocates from it, so it is built first and
    // destroyed last.
    AnimTargetsTest() : registryPool("properties", 1u << 20), registry(registryPool) {}
    qetest::QeTestHeap registryPool;
    QePropertyRegistry registry;
};

void expectRow(const QeVector4& row, float x, float y, float z, float w, const char* what)
{
    EXPECT_NEAR(row.x, x, 1e-5f) << what;
    EXPECT_NEAR(row.y, y, 1e-5f) << what;
    EXPECT_NEAR(row.z, z, 1e-5f) << what;
    EXPECT_NEAR(row.w, w, 1e-5f) << what;
}

} // namespace

TEST_F(AnimTargetsTest, SkeletonTargetWritesBonesByNameAndSkipsTheRest)
{
    // Kind 3 carries a translation, 1 a quaternion, 2 a scale and 0 Euler angles. "tail" has no
    // bone in the model, and "Arm" differs from its channel in letter case.
    Row row({{QE_KEYFRAME_LINEAR_VECTOR, channel("arm", 3)},
             {QE_KEYFRAME_LINEAR_VECTOR, channel("tail", 3)},
             {QE_KEYFRAME_LINEAR_VECTOR, channel("root", 3)},
             {QE_KEYFRAME_QUAT_SLERP, channel("arm", 1)},
             {QE_KEYFRAME_LINEAR_VECTOR, channel("hand", 0)},
             {QE_KEYFRAME_LINEAR_VECTOR, channel("hand", 2)}});
    animtest::PoseModel model(heap, {"root", "Arm", "hand"});
    {
        QeAnimBoneIndexTable bones(heap);
        EXPECT_EQ(bones.build(&model), QE_EPERM); // no target list yet
        // The table maps each slot of a row to a bone index, so it needs the rows before it can be
        // built, and it must be built before the target binds to it.
        ASSERT_EQ(bones.setRows(&row.targets), QE_OK);
        ASSERT_EQ(bones.build(&model), QE_OK);
        EXPECT_EQ(bones.bone(0, uint32_t(row.targets.findSlot(0, "arm", 3))), 1); // letter case ignored
        EXPECT_EQ(bones.bone(0, uint32_t(row.targets.findSlot(0, "tail", 3))), -1);

        QeAnimSkeletonTarget target(heap, bones);
        ASSERT_EQ(target.bind(), QE_OK);
        // The 9 in w must not reach the pose: the position is expected with w 0, and the same
        // holds for the hand's scale.
        row.set("arm", 3, {1, 2, 3, 9});
        row.set("tail", 3, {7, 7, 7, 0});
        row.set("root", 3, {5, 5, 5, 0}, 0.0f); // weight 0: untouched
        row.set("arm", 1, {kQuarterZ.x, kQuarterZ.y, kQuarterZ.z, kQuarterZ.w});
        row.set("hand", 0, {0.5f, 0.25f, 0.125f, 0});
        row.set("hand", 2, {2, 3, 4, 9});
        target.apply(row.output, 0);

        const QeRnSkeletonPose& pose = model.pose;
        expectRow(pose.local[0].position, 0, 0, 0, 0, "root keeps its bind position");
        expectRow(pose.local[1].position, 1, 2, 3, 0, "arm translation");
        expectRow(QeVector4{pose.local[1].rotation.x, pose.local[1].rotation.y, pose.local[1].rotation.z,
                            pose.local[1].rotation.w},
                  kQuarterZ.x, kQuarterZ.y, kQuarterZ.z, kQuarterZ.w, "arm rotation");
        QeTransform euler;
        // The expected rotation comes from the engine's own Euler conversion, so this checks that
        // the target uses the same axis order without fixing that order here.
        qeTransformFromEuler(&euler, {0.5f, 0.25f, 0.125f, 0});
        expectRow(QeVector4{pose.local[2].rotation.x, pose.local[2].rotation.y, pose.local[2].rotation.z,
                            pose.local[2].rotation.w},
                  euler.rotation.x, euler.rotation.y, euler.rotation.z, euler.rotation.w, "hand Euler angles");
        expectRow(pose.local[2].scale, 2, 3, 4, 0, "hand scale");
        // Apply also brings the model-space transforms up to date, so a reader needs no further
        // call to see the hand carried along by the arm.
        EXPECT_NE(pose.flags & QeRnSkeletonPose::kModelValid, 0u);
        expectRow(pose.model[2].position, 1, 2, 3, 0, "hand follows the arm");
        // One apply counts as one change, however many slots it wrote.
        EXPECT_EQ(model.changes, 1);
        // The target is released before the bone table it refers to goes out of scope. Only after
        // both are gone may the count of live maps be back at 0.
        target.release();
    }
    EXPECT_EQ(qeAnimMapLiveCount(), 0u);
}

TEST_F(AnimTargetsTest, PropertyTargetBuildsOneMatrixPerChannelName)
{
    Row row({{QE_KEYFRAME_LINEAR_VECTOR, channel("door", 3)},
             {QE_KEYFRAME_QUAT_SLERP, channel("door", 1)},
             {QE_KEYFRAME_LINEAR_VECTOR, channel("lid", 0)},
             {QE_KEYFRAME_LINEAR_VECTOR, channel("lid", 2)},
             {QE_KEYFRAME_LINEAR_VECTOR, channel("flag", 2)},
             {QE_KEYFRAME_LINEAR_VECTOR, channel("ghost", 3)},
             {QE_KEYFRAME_LINEAR_VECTOR, channel("still", 3)}});
    QeMatrix4 door{}, lid{}, flag{}, still{};
    // The seed has a different number in the axes, the w lanes, the translation and the last
    // corner, so each expectation shows which lanes were written and which were left alone.
    const QeMatrix4 seed = {{{9, 9, 9, 7}, {9, 9, 9, 7}, {9, 9, 9, 7}, {8, 8, 8, 6}}};
    door = lid = flag = still = seed;
    animtest::PublishedProperties published(registry, "obj");
    published.publish("HierModel.door", &door, 64);
    published.publish("HierModel.lid", &lid, 64);
    published.publish("HierModel.flag", &flag, 64);
    published.publish("HierModel.still", &still, 64);
    {
        QeAnimPropertyTarget target(heap);
        target.setup(&row.targets, &registry);
        ASSERT_EQ(target.bind("obj"), QE_OK);
        // Seven channels carry five names: door, lid, flag, ghost and still. The two channels of
        // door share an entry, as do those of lid.
        ASSERT_EQ(target.getProperties().size(), 5u); // one entry per channel name
        uint32_t missing = 0;
        for (const QeAnimPropertyTarget::Entry& e : target.getProperties())
            missing += e.handle.isValid() ? 0 : 1;
        EXPECT_EQ(missing, 1u); // "ghost" is not published

        // The quarter turn gives the rows (0, 1, 0), (-1, 0, 0) and (0, 0, 1), and the translation
        // fills the last row. Here the w lanes are written too: the seed's 7, 7, 7, 6 become 0, 0,
        // 0, 1.
        row.set("door", 3, {1, 2, 3, 0});
        row.set("door", 1, {kQuarterZ.x, kQuarterZ.y, kQuarterZ.z, kQuarterZ.w});
        // These Euler angles are 90 degrees about z. The scale then multiplies whole rows: (0, 1,
        // 0) x 2 gives (0, 2, 0) and (-1, 0, 0) x 3 gives (-3, 0, 0).
        row.set("lid", 0, {0.0f, 0.0f, 1.5707963f, 0});
        row.set("lid", 2, {2, 3, 4, 0});
        row.set("flag", 2, {2, 3, 4, 0});
        // The entry for this name has an invalid handle, so apply has to pass over it even though
        // its weight is 1.
        row.set("ghost", 3, {5, 5, 5, 0});
        row.set("still", 3, {5, 5, 5, 0}, 0.0f);
        target.apply(row.output, 0);

        // Rotation and translation of "door" meet in one matrix.
        expectRow(door.row[0], 0, 1, 0, 0, "door row 0");
        expectRow(door.row[1], -1, 0, 0, 0, "door row 1");
        expectRow(door.row[2], 0, 0, 1, 0, "door row 2");
        expectRow(door.row[3], 1, 2, 3, 1, "door row 3");
        // A scale after a rotation multiplies its rows (w lanes kept).
        expectRow(lid.row[0], 0, 2, 0, 7, "lid row 0");
        expectRow(lid.row[1], -3, 0, 0, 7, "lid row 1");
        expectRow(lid.row[2], 0, 0, 4, 7, "lid row 2");
        expectRow(lid.row[3], 8, 8, 8, 6, "lid keeps its translation");
        // A scale alone gives a diagonal.
        expectRow(flag.row[0], 2, 0, 0, 7, "flag row 0");
        expectRow(flag.row[1], 0, 3, 0, 7, "flag row 1");
        expectRow(flag.row[2], 0, 0, 4, 7, "flag row 2");
        // Weight 0: untouched.
        expectRow(still.row[3], 8, 8, 8, 6, "still");

        target.release();
        EXPECT_EQ(target.getProperties().size(), 0u);
        QePropertyHandle again;
        // A property is acquired for writing again to show that release() gave the writer back and
        // did not merely empty its own list.
        registry.acquire(&again, "obj", "HierModel.door", QE_PROPERTY_WRITER); // the writer let go
        EXPECT_TRUE(again.isValid());
        registry.release(&again);
    }
    EXPECT_EQ(qeAnimMapLiveCount(), 0u);
}

TEST_F(AnimTargetsTest, CameraTargetTurnsTheClipsRotationAndRebindsCleanly)
{
    // The camera target picks its values by kind: 3 is the position, 1 the rotation, 6 the field
    // of view and 8 the near clip. The channel names "cam" and "lens" play no part in the property
    // names published below.
    Row row({{QE_KEYFRAME_LINEAR_VECTOR, channel("cam", 3)},
             {QE_KEYFRAME_QUAT_SLERP, channel("cam", 1)},
             {QE_KEYFRAME_LINEAR_SCALAR, channel("lens", 6)},
             {QE_KEYFRAME_LINEAR_SCALAR, channel("lens", 8)},
             {QE_KEYFRAME_LINEAR_VECTOR, channel("cam", 2)}});
    struct Camera {
        QeVector4 position{0, 0, 0, 0};
        QeQuaternion rotation{0, 0, 0, 1};
        float fov = 1.0f, nearClip = 0.5f;
    } cam;
    animtest::PublishedProperties published(registry, "obj");
    published.publish("AnimCamera.position", &cam.position, 16);
    published.publish("AnimCamera.rotation", &cam.rotation, 16);
    published.publish("AnimCamera.fov", &cam.fov, 4);
    published.publish("AnimCamera.near_clip", &cam.nearClip, 4); // no far clip published

    QeAnimCameraTarget target;
    target.setup(&row.targets, &registry);
    target.bind("obj");
    target.bind("obj"); // releases first, so the writer is never held twice
    for (uint32_t i = 0; i < 4; ++i)
        EXPECT_TRUE(target.handle(i).isValid()) << i;
    // Handle 4 belongs to the far clip. A property that is not published leaves its handle invalid
    // without spoiling the other four.
    EXPECT_FALSE(target.handle(4).isValid());

    row.set("cam", 3, {1, 2, 3, 1});
    // With the identity as input, the rotation read back is the target's own correction and
    // nothing else.
    row.set("cam", 1, {0, 0, 0, 1});
    row.set("lens", 6, {0.8f, 0, 0, 0});
    row.set("lens", 8, {0.1f, 0, 0, 0}, 0.0f);
    row.set("cam", 2, {4, 4, 4, 0}); // scale: ignored
    target.apply(row.output, 0);
    expectRow(cam.position, 1, 2, 3, 1, "position");
    // Half of -90 degrees in radians, as a quaternion needs: x is sin(-45 degrees) = -0.7071 and w
    // is 0.7071.
    const float h = -0.78539816f;
    expectRow(QeVector4{cam.rotation.x, cam.rotation.y, cam.rotation.z, cam.rotation.w}, std::sin(h), 0, 0,
              std::cos(h), "identity turned -90 degrees about x");
    EXPECT_FLOAT_EQ(cam.fov, 0.8f);
    EXPECT_FLOAT_EQ(cam.nearClip, 0.5f); // weight 0

    target.release();
    for (uint32_t i = 0; i < 5; ++i)
        EXPECT_FALSE(target.handle(i).isValid()) << i;
    target.release(); // nothing held: nothing released
}

TEST_F(AnimTargetsTest, EqualMapsAreInternedOnceAndFreedWithTheirLastUser)
{
    // Two separate rows with the same channels must end up sharing one map, because maps are
    // compared by content and not by the target list they came from.
    Row first({{QE_KEYFRAME_LINEAR_VECTOR, channel("arm", 3)}, {QE_KEYFRAME_QUAT_SLERP, channel("arm", 1)},
               {QE_KEYFRAME_LINEAR_VECTOR, channel("leg", 3)}});
    Row second({{QE_KEYFRAME_LINEAR_VECTOR, channel("arm", 3)}, {QE_KEYFRAME_QUAT_SLERP, channel("arm", 1)},
                {QE_KEYFRAME_LINEAR_VECTOR, channel("leg", 3)}});
    // Without the arm's rotation the map has two slots, not three, so it cannot be shared with the
    // others.
    Row other({{QE_KEYFRAME_LINEAR_VECTOR, channel("arm", 3)}, {QE_KEYFRAME_LINEAR_VECTOR, channel("leg", 3)}});

    QeAnimMap* a = qeAnimChannelMapAcquire(first.targets, 0);
    ASSERT_NE(a, nullptr);
    // Slots in value order: arm (translation), leg (translation), arm (rotation) shares arm's.
    ASSERT_EQ(a->count, 3u);
    EXPECT_EQ(a->values[0], 0);
    EXPECT_EQ(a->values[1], 1);
    EXPECT_EQ(a->values[2], 0);
    // Three slots lead to two distinct names, so a user of the map needs room for two results.
    EXPECT_EQ(qeAnimMapSlotCount(a), 2u);
    QeAnimMap* b = qeAnimChannelMapAcquire(second.targets, 0);
    EXPECT_EQ(b, a);
    EXPECT_EQ(a->refs, 2u);
    QeAnimMap* c = qeAnimChannelMapAcquire(other.targets, 0);
    EXPECT_NE(c, a);
    EXPECT_EQ(qeAnimMapLiveCount(), 2u);
    // Both pointers name the same map with two references. This release leaves one, so the map
    // stays alive until b is released as well.
    qeAnimMapRelease(a);
    EXPECT_EQ(qeAnimMapLiveCount(), 2u);
    qeAnimMapRelease(b);
    qeAnimMapRelease(c);
    EXPECT_EQ(qeAnimMapLiveCount(), 0u);
}
