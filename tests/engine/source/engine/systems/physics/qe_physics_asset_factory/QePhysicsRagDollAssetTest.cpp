// Ragdoll documents read into the module's world: what each section builds, the offset, the
// switches, a table of malformed documents with their codes, and clear giving every world
// object and record back after a good or a failed read.
#include "engine/systems/physics/qe_physics_asset_factory/QePhysicsRagDollAsset.h"

#include "../QePhysicsModuleTestSupport.h"
#include "QeRagDollTestDocument.h"
#include "base/core/maths/QeVector.h"
#include "physics/world/shapes/QePhysicsGeom.h"
#include "physics/world/shapes/QePhysicsGeometry.h"
#include "physics/world/solver/QePhysicsJoint.h"
#include "physics/world/world/QePhysicsBody.h"
#include "physics/world/world/QePhysicsPool.h"
#include "physics/world/world/QePhysicsWorld.h"
#include "support/QeTestSupport.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

using namespace qevo;

namespace {

// Fixture that reads ragdoll documents straight into the module's world. SetUp() records how many
// bodies, geometries and joints the world holds when no ragdoll exists, and expectWorldAsBefore()
// compares against that, so a test can tell whether clear() or the destructor gave everything
// back.
class RagDollDocumentTest : public physmodtest::PhysicsModuleTest {
protected:
    void SetUp() override
    {
        PhysicsModuleTest::SetUp();
        ASSERT_EQ(module.initialise(), QE_OK);
        world = module.getWorld();
        {
            // The world takes a few blocks of its own the first time bodies meet the broad phase.
            QePhysicsRagDollAsset warmUp(pool, *world, 0);
            // The ragdoll is destroyed at the end of this block, before the counts below are
            // taken, so they do not include its parts.
            ASSERT_EQ(read(warmUp, ragdolltest::document()), QE_OK);
        }
        bodies = world->getBodyPool()->getCount();
        geometries = world->getSmallGeomPool()->getCount();
        constraints = world->getJointPool()->getCount();
    }

    // Reads `text` into a new ragdoll of the module's world; the reader's result.
    QEerrno read(QePhysicsRagDollAsset& ragDoll, const std::string& text, const QeVector4* offset = nullptr)
    {
        // The block takes a writable pointer, hence the cast. The document lives only until this
        // function returns, so whatever a test looks at afterwards must have been copied into the
        // ragdoll.
        QeXmlAsset document(QeDataBlock{const_cast<char*>(text.data()), uint32_t(text.size())}, &pool, 65536);
        // The reader is asked for only after the document has been prepared.
        document.prepare();
        return ragDoll.read(document.getReader(), offset);
    }

    // Compares the world's pool counts with those from SetUp(). It holds only while no ragdoll is
    // built, so tests call it after clear() or after the destructor.
    void expectWorldAsBefore() const
    {
        EXPECT_EQ(world->getBodyPool()->getCount(), bodies);
        EXPECT_EQ(world->getSmallGeomPool()->getCount(), geometries);
        EXPECT_EQ(world->getJointPool()->getCount(), constraints);
    }

    uint32_t geometryCount(const QePhysicsBody* body) const
    {
        // Walks the body's linked list of geometries, so an empty body gives 0.
        uint32_t n = 0;
        for (QePhysicsGeom* g = body->firstGeometry(); g != nullptr; g = g->nextGeometry())
            ++n;
        return n;
    }

    QePhysicsWorld* world = nullptr;
    uint32_t bodies = 0, geometries = 0, constraints = 0;
};

TEST_F(RagDollDocumentTest, EverySectionBuildsItsPartsJointsHierarchyGroupsAndBoneMaps)
{
    QePhysicsRagDollAsset ragDoll(pool, *world, 0);
    EXPECT_STREQ(ragDoll.getName(), "Unknown");
    // Set by hand so that the document's filter has something to clear; without this the check
    // below would pass even if the filter were ignored.
    world->setGroupPair(7, 9, true); // the warm-up read cleared it
    ASSERT_EQ(read(ragDoll, ragdolltest::document()), QE_OK);

    // The document's name, "twoPartFigure123", has 16 characters, one more than is kept.
    EXPECT_STREQ(ragDoll.getName(), "twoPartFigure12"); // cut to 15 characters
    EXPECT_FALSE(world->testGroupPair(7, 9));
    ASSERT_EQ(ragDoll.getPartCount(), 2u);
    ASSERT_EQ(ragDoll.getJointCount(), 1u);
    QePhysicsRagDollPart* upper = ragDoll.partAt(0);
    QePhysicsRagDollPart* lower = ragDoll.partAt(1);
    // Indices run from 0 to the count less one; the first one past the end gives null.
    EXPECT_EQ(ragDoll.partAt(2), nullptr);
    EXPECT_EQ(ragDoll.jointAt(1), nullptr);
    EXPECT_EQ(ragDoll.getRootPart(), upper);
    EXPECT_STREQ(upper->name, "upper");
    EXPECT_FLOAT_EQ(upper->localTransform.row[3].x, 0.25f);
    EXPECT_FLOAT_EQ(lower->localTransform.row[3].x, 0.0f); // identity without one

    // Type 6 leaves its slot empty: the upper body has only its box.
    ASSERT_NE(upper->body, nullptr);
    ASSERT_EQ(geometryCount(upper->body), 1u);
    EXPECT_EQ(upper->body->firstGeometry()->getKind(), uint32_t(QE_PHYSICS_BOX));
    EXPECT_EQ(lower->body->firstGeometry()->getKind(), uint32_t(QE_PHYSICS_CAPSULE));
    // One box and one capsule. The entry of type 6 takes nothing from the pool.
    EXPECT_EQ(world->getSmallGeomPool()->getCount(), geometries + 2);
    QeMatrix4 m;
    upper->body->getWorldMatrix(&m);
    // The height comes from the part's world transform, which is kept apart from the local
    // transform checked above.
    EXPECT_FLOAT_EQ(m.row[3].y, 2.0f);

    QePhysicsRagDollJoint* waist = ragDoll.jointAt(0);
    EXPECT_STREQ(waist->name, "waist");
    EXPECT_EQ(waist->parentPart, upper);
    EXPECT_EQ(waist->childPart, lower);
    ASSERT_NE(waist->joint, nullptr);
    EXPECT_EQ(waist->joint->record()->rotationType, 2); // any type but 0 and 1 is a cone
    // A "parentJoint" without "id" names none.
    EXPECT_EQ(upper->parentJoint, nullptr);
    EXPECT_EQ(lower->parentJoint, waist);
    // An entry that cannot be resolved still takes its place, so the size follows the document and
    // users of the list have to expect null.
    ASSERT_EQ(upper->childJoints.size(), 2u);
    EXPECT_EQ(upper->childJoints[0], waist);
    EXPECT_EQ(upper->childJoints[1], nullptr); // id out of range
    EXPECT_EQ(lower->childJoints.size(), 0u);

    ASSERT_EQ(ragDoll.getGroups().size(), 1u);
    const QePhysicsRagDollGroup* group = ragDoll.getGroups()[0];
    EXPECT_STREQ(group->name, "everything");
    EXPECT_EQ(group->collisionGroup, 3u);
    // The same rule for groups: the third entry has id 9, there are two parts, and its slot stays
    // null.
    ASSERT_EQ(group->parts.size(), 3u);
    EXPECT_EQ(group->parts[0], upper);
    EXPECT_EQ(group->parts[1], lower);
    EXPECT_EQ(group->parts[2], nullptr);

    ASSERT_EQ(ragDoll.getBoneMaps().size(), 2u);
    EXPECT_EQ(ragDoll.getBoneMaps()[1].boneId, 7u);
    EXPECT_EQ(ragDoll.getBoneMaps()[1].bodyPartId, 1u);

    // Clearing empties the ragdoll and gives its world objects back at once, without waiting for
    // the destructor.
    ragDoll.clear();
    EXPECT_EQ(ragDoll.getPartCount(), 0u);
    EXPECT_EQ(ragDoll.getRootPart(), nullptr);
    expectWorldAsBefore();
}

TEST_F(RagDollDocumentTest, TheOffsetMovesEveryBodyAndEveryJointsChildFrame)
{
    // Both ragdolls stand in the world at the same time, so their bodies and joints can be
    // compared directly.
    QePhysicsRagDollAsset still(pool, *world, 0), moved(pool, *world, 0);
    // The fourth component is 0, as the offset is a displacement and not a point.
    const QeVector4 offset = {0.0f, 0.0f, 5.0f, 0.0f};
    ASSERT_EQ(read(still, ragdolltest::document()), QE_OK);
    ASSERT_EQ(read(moved, ragdolltest::document(), &offset), QE_OK);
    for (uint32_t i = 0; i < 2; ++i) {
        QeMatrix4 a, b;
        still.partAt(i)->body->getWorldMatrix(&a);
        moved.partAt(i)->body->getWorldMatrix(&b);
        EXPECT_FLOAT_EQ(b.row[3].x, a.row[3].x);
        EXPECT_FLOAT_EQ(b.row[3].y, a.row[3].y);
        // Only z differs, by the full offset; x and y show that nothing else leaks into the
        // position.
        EXPECT_FLOAT_EQ(b.row[3].z, a.row[3].z + 5.0f);
    }
    // The child frame is kept relative to the child's body: it moved with the body when both
    // read the same.
    const QeMatrix4& a = still.jointAt(0)->joint->record()->linearFrame;
    const QeMatrix4& b = moved.jointAt(0)->joint->record()->linearFrame;
    for (int r = 0; r < 4; ++r) {
        EXPECT_NEAR(b.row[r].x, a.row[r].x, 1e-5f);
        EXPECT_NEAR(b.row[r].y, a.row[r].y, 1e-5f);
        EXPECT_NEAR(b.row[r].z, a.row[r].z, 1e-5f);
    }
}

TEST_F(RagDollDocumentTest, TheSwitchesReachEveryBodyAndGeometry)
{
    QePhysicsRagDollAsset ragDoll(pool, *world, 0);
    ASSERT_EQ(read(ragDoll, ragdolltest::document()), QE_OK);
    // Off comes first and then on, so each switch has to make a real change in at least one
    // direction, whatever state the parts were read in.
    for (bool on : {false, true}) {
        EXPECT_EQ(ragDoll.setPartsActive(on), QE_OK);
        EXPECT_EQ(ragDoll.setPartsGeometryFlag(on), QE_OK);
        EXPECT_EQ(ragDoll.setPartsQueryable(on), QE_OK);
        for (uint32_t i = 0; i < ragDoll.getPartCount(); ++i) {
            QePhysicsBody* body = ragDoll.partAt(i)->body;
            EXPECT_EQ(body->isActive(), on);
            for (QePhysicsGeom* g = body->firstGeometry(); g != nullptr; g = g->nextGeometry()) {
                EXPECT_EQ(g->isCollisionEnabled(), on);
                // This flag sits on the geometry's shape and not on the geometry itself, so it is
                // checked apart from the collision switch.
                EXPECT_EQ(g->geometry->hasFlagA(QE_GEOM_A_USER_FLAG), on);
            }
        }
    }
    ragDoll.partAt(1)->body = nullptr; // a part that lost its body
    // One part without a body is enough for the whole call to report QE_EFAULT, even though part 0
    // still has its own.
    EXPECT_EQ(ragDoll.setPartsActive(true), QE_EFAULT);
    EXPECT_EQ(ragDoll.setPartsGeometryFlag(true), QE_EFAULT);
    EXPECT_EQ(ragDoll.setPartsQueryable(true), QE_EFAULT);
}

// One edit to the good document and the code that reading the result must give. Changing a single
// place ties the code to that one fault.
struct BadCase {
    const char* what;
    const char* from; // replaced (first occurrence) in the good document
    const char* to;
    QEerrno expect;
};

// The codes fall into groups. A wrong or missing element at root or section level is QE_EDOOFUS,
// and a missing attribute QE_ENOATTR. A joint naming a part that does not exist is QE_EFAULT.
// Wrong nested elements, counts and values that cannot be used are QE_EIO. Some values are chosen
// to slip past a loose check: 0x100000001 cut to 32 bits is 1, a valid part id, and 1e999
// overflows a double to infinity.
const BadCase kBadCases[] = {
    {"another root element", "<ragDoll name", "<ragDol name", QE_EDOOFUS},
    {"another element in place of a section", "<joints count=\"1\">", "<joint count=\"1\">", QE_EDOOFUS},
    {"a section missing", "<boneBodyPartMaps count=\"2\">", "<!-- none --><x count=\"2\">", QE_EDOOFUS},
    {"another element in place of the hierarchy", "<bodyPartsHierarchy", "<bodyPartHierarchy", QE_EIO},
    {"a wrong element inside a hierarchy", "<parentJoint id=\"0\"/>", "<parentJoints id=\"0\"/>", QE_EIO},
    {"a wrong element inside a group", "<bodyPartId id=\"9\"/>", "<bodyPart id=\"9\"/>", QE_EIO},
    {"a wrong element inside a section", "<collisionGroupFilter ", "<collisionFilter ", QE_EIO},
    {"fewer elements than counted", "<bodyParts count=\"2\">", "<bodyParts count=\"3\">", QE_EIO},
    {"a count past the cap", "<bodyParts count=\"2\">", "<bodyParts count=\"4097\">", QE_EIO},
    {"the root's name missing", "<ragDoll name=\"twoPartFigure123\"", "<ragDoll", QE_ENOATTR},
    {"a section's count missing", "<joints count=\"1\">", "<joints>", QE_ENOATTR},
    {"a body part's world transform missing", "name=\"lower\" worldTransform", "name=\"lower\" worldTransformation",
     QE_ENOATTR},
    {"a joint's break impulse missing", "breakAngularImpulse=", "breakAngularImpulsf=", QE_ENOATTR},
    {"a geometry's colour missing", "colour=\"10,20,30,255\"", "", QE_ENOATTR},
    {"a mass that does not parse", "mass=\"2\"", "mass=\"two\"", QE_EIO},
    {"a mass that is not finite", "mass=\"2\"", "mass=\"1e999\"", QE_EIO},
    {"a matrix of 15 numbers", ",0,2,0,1\"", ",0,2,0\"", QE_EIO},
    {"a size that does not parse", "childBodyPartId=\"1\"", "childBodyPartId=\"1x\"", QE_EIO},
    {"a size past 32 bits", "childBodyPartId=\"1\"", "childBodyPartId=\"0x100000001\"", QE_EIO},
    {"a geometry type not built", "type=\"6\"", "type=\"2\"", QE_EIO},
    {"a geometry without its values", "<values radius=\"0.2\" halfLength=\"0.3\"/>", "", QE_EIO},
    {"a negative radius", "radius=\"0.2\"", "radius=\"-0.2\"", QE_EIO},
    {"a geometry group past 63", "collisionGroup=\"1\"", "collisionGroup=\"64\"", QE_EIO},
    {"a filter group past 63", "collisionGroup1=\"9\"", "collisionGroup1=\"64\"", QE_EIO},
    {"a child part id equal to the part count", "childBodyPartId=\"1\"", "childBodyPartId=\"2\"", QE_EFAULT},
    {"a parent part id out of range", "parentBodyPartId=\"0\"", "parentBodyPartId=\"7\"", QE_EFAULT},
    {"a joint of a part with itself", "parentBodyPartId=\"0\"", "parentBodyPartId=\"1\"", QE_EIO},
    {"more hierarchy entries than parts", "<bodyPartsHierarchy count=\"2\">", "<bodyPartsHierarchy count=\"3\">",
     QE_EIO},
    {"a bone map of a part that does not exist", "bodyPartId=\"1\"/>", "bodyPartId=\"2\"/>", QE_EIO},
    {"a document cut short", "</bodyParts>", "", QE_EIO},
};

TEST_F(RagDollDocumentTest, MalformedDocumentsGiveTheirCodeAndClearTakesWhatWasBuilt)
{
    // Taken after SetUp(), so it includes the module and its world; each case has to come back to
    // exactly this number.
    const int live = pool.getLiveCount();
    for (const BadCase& c : kBadCases) {
        std::string text = ragdolltest::document();
        // Stops the test if the good document no longer contains the text, since the case would
        // then read an unchanged document and prove nothing.
        const size_t at = text.find(c.from);
        ASSERT_NE(at, std::string::npos) << c.what;
        // Replaces the first occurrence only, so the order of elements in the document decides
        // which one is broken.
        text.replace(at, strlen(c.from), c.to);
        {
            // The block ends the ragdoll's life before the live count is compared, so memory it
            // frees only in its destructor is counted as returned.
            QePhysicsRagDollAsset ragDoll(pool, *world, 0);
            EXPECT_EQ(read(ragDoll, text), c.expect) << c.what;
            // Called after a failed read, when the ragdoll may be half built: parts may exist
            // without their joints. The world is checked before the destructor runs, so clear()
            // must do the work by itself.
            ragDoll.clear();
            expectWorldAsBefore();
        }
        EXPECT_EQ(pool.getLiveCount(), live) << c.what;
    }
}

TEST_F(RagDollDocumentTest, MoreThanTenGeometriesInAPartAreRefused)
{
    // The two sides of the limit: 10 geometries are the most a part may have, and 11 make the
    // whole read fail.
    for (uint32_t count : {10u, 11u}) {
        QePhysicsRagDollAsset ragDoll(pool, *world, 0);
        EXPECT_EQ(read(ragDoll, ragdolltest::documentWithGeometries(count)), count == 10 ? QE_OK : QE_EIO) << count;
        if (count == 10) {
            // All ten reached the body, so the limit does not quietly drop the last one.
            EXPECT_EQ(geometryCount(ragDoll.partAt(0)->body), 10u);
        }
        // The same cleanup is expected after the accepted and the refused document.
        ragDoll.clear();
        expectWorldAsBefore();
    }
}

TEST_F(RagDollDocumentTest, AFailingPoolLeavesNothingBehind)
{
    const int live = pool.getLiveCount();
    const std::string text = ragdolltest::document();
    // Moves the point of failure one allocation further on each round, so the read is broken off
    // at a different stage of building each time.
    for (int n = 0; n < 40; ++n) {
        {
            QePhysicsRagDollAsset ragDoll(pool, *world, 0);
            // The document is made and prepared before the failure is armed, so its own setup does
            // not use up the count. This is also why the test does not go through read().
            QeXmlAsset document(QeDataBlock{const_cast<char*>(text.data()), uint32_t(text.size())}, &pool, 65536);
            document.prepare();
            pool.failAfter(n);
            const QEerrno err = ragDoll.read(document.getReader(), nullptr);
            // Turns the failures off again before anything else uses the pool.
            pool.failAfter(-1);
            // With a large enough n the read finishes before the failure is due, so success is
            // allowed too. Any other code would mean that the lack of memory was reported as
            // something else.
            EXPECT_TRUE(err == QE_OK || err == QE_ENOMEM) << n << ": " << err;
        } // the destructor clears
        expectWorldAsBefore();
        // Checked after the document has gone as well, so neither it nor the ragdoll may hold on
        // to pool memory.
        EXPECT_EQ(pool.getLiveCount(), live) << n;
    }
}

} // namespace
