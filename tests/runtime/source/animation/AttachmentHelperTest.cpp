// The attachment helper: point lookup by name without case, and attaching and detaching world
// objects at its points through the attachment system.
#include "animation/AttachmentHelper.h"

#include "base/core/maths/QeVector.h"
#include "base/core/memory/QePoolNew.h"
#include "engine/systems/attachments/QeAttachmentPoint.h"
#include "engine/systems/attachments/QeAttachmentPointRegistry.h"
#include "engine/systems/attachments/QeAttachmentSystem.h"
#include "engine/systems/world/objects/QeWorldObjectComponent.h"
#include "engine/systems/world/objects/QeWorldObjectList.h"
#include "support/QeTestPool.h"

#include <gtest/gtest.h>

using namespace qevo;
using game::AttachmentHelper;

namespace {

// A parent object, a child object and three named points in one attachment system. The pool is
// declared first because the system and the points draw on it, so it is destroyed last.
struct HelperRig {
    HelperRig()
    {
        QeMatrix4 m;
        qeMatrixIdentity(&m);
        m.row[3] = QeVector4{0.0f, 2.0f, 0.0f, 1.0f};
        // The order of this list fixes the indices the tests rely on: 0, 1 and 2.
        for (const char* name : {"at_exhaust", "battery_point", "a_name_longer_than_15"})
            points.points.pushBack(qeNewFromPool<QeAttachmentOffsetPoint>(&pool, name, m));
    }

    qetest::QeTestPool pool;
    QeAttachmentSystem system{pool};
    QeAttachmentPointSet points{pool};
    QeWorldObjectComponent owner{&system};
    QeWorldObjectComponent child{&system};
    const uint8_t id[16] = {7};
    QeWorldObjectRecord childRecord{id, nullptr, &child};
    AttachmentHelper helper{&system, &owner, &points};
};

} // namespace

TEST(AttachmentHelper, FindsPointsByNameWithoutCase)
{
    HelperRig rig;
    struct Case {
        const char* name;
        int32_t expect;
    };
    // The third name isn't in the set in full. It shares its first 21 characters with
    // "a_name_longer_than_15" and still finds it, so characters far enough along a name don't take
    // part in the match. A null name is answered like an unknown one, with -1.
    const Case cases[] = {
        {"at_exhaust", 0}, {"BATTERY_POINT", 1}, {"a_name_longer_than_15_too", 2}, {"roof", -1}, {nullptr, -1},
    };
    for (const Case& c : cases)
        EXPECT_EQ(rig.helper.findPointIndex(c.name), c.expect) << (c.name != nullptr ? c.name : "null");
    EXPECT_NE(rig.helper.getPoint(1), nullptr);
    // Three points make 2 the last index, so 3 is the first one past the end.
    EXPECT_EQ(rig.helper.getPoint(3), nullptr);
    EXPECT_EQ(rig.helper.getPoint(-1), nullptr);
    // A helper may be made without a point set; lookups then find nothing instead of failing.
    AttachmentHelper none(&rig.system, &rig.owner, nullptr);
    EXPECT_FALSE(none.hasPointList());
    EXPECT_EQ(none.findPointIndex("at_exhaust"), -1);
}

TEST(AttachmentHelper, AttachesAtItsPointsAndDetaches)
{
    HelperRig rig;
    // An unknown name and an index past the end give the same error. Both are tried before the
    // real attachment, which must still succeed after them.
    EXPECT_EQ(rig.helper.attachToPoint("roof", &rig.childRecord), AttachmentHelper::kNoSuchPoint);
    EXPECT_EQ(rig.helper.attachToPointIndex(5, &rig.childRecord), AttachmentHelper::kNoSuchPoint);
    ASSERT_EQ(rig.helper.attachToPoint("Battery_Point", &rig.childRecord), QE_OK);
    const int32_t record = rig.system.findRecord(&rig.child);
    ASSERT_GE(record, 0);
    // The record must hold the very point object the helper returns for index 1, which also shows
    // that the name was matched without regard to case.
    EXPECT_EQ(rig.system.recordAt(record)->point, rig.helper.getPoint(1));
    EXPECT_EQ(rig.helper.detachObject(&rig.childRecord), QE_OK);
    // Detaching removes the child's record, so the search goes back to -1.
    EXPECT_EQ(rig.system.findRecord(&rig.child), -1);
    EXPECT_TRUE(rig.system.validate());
}
