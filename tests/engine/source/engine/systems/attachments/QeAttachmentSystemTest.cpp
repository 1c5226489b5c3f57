/*
 * Tests the attachment system directly, without modules or console, on numbered objects that each
 * stand at x equal to their number. attach() and detach() change the tree of records, update()
 * turns it into matrices and tells the listeners, and place() does that at once for a single
 * child. The fixture translates records back into object numbers, so tests can compare whole
 * trees. The last test runs random operations against a simple model of its own.
 */
#include "engine/systems/attachments/QeAttachmentSystem.h"

#include "QeAttachmentTestObjects.h"
#include "base/core/QeErrno.h"
#include "base/core/maths/QeRandom.h"
#include "engine/systems/attachments/QeAttachmentPoint.h"
#include "renderer/device/debug/QeDebugTextScreen.h"
#include "support/QeTestPool.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <map>
#include <string>
#include <vector>

using namespace qevo;
using namespace qetest;

namespace {

// Object i starts at x = i, so an x in a result shows which objects were added up along the chain.
// Objects hold a pointer to the system, so both live in the fixture and are shared by its helpers.
class AttachmentSystemTest : public ::testing::Test {
protected:
    // The child object of each record, by object number (-1 for a record of a foreign object).
    std::vector<int> layout()
    {
        // Position in the result is the record index: {C, B} means that record 0 belongs to C and
        // record 1 to B.
        std::vector<int> out;
        for (uint32_t i = 0; i < system.getRecordCount(); ++i) {
            int n = -1;
            for (uint32_t k = 0; k < objects.objects.size(); ++k)
                n = system.recordAt(int32_t(i))->child == objects[k] ? int(k) : n;
            out.push_back(n);
        }
        return out;
    }
    // Returns -1 for a root as well as for an object without a record; tests that need the
    // difference look at attachmentIndex or levelOf().
    int parentOf(uint32_t object)
    {
        const QeAttachmentRecord* r = system.recordAt(objects[object]->attachmentIndex);
        const QeAttachmentRecord* p = r != nullptr ? r->parentRecord() : nullptr;
        for (uint32_t k = 0; p != nullptr && k < objects.objects.size(); ++k) {
            if (p->child == objects[k])
                return int(k);
        }
        return -1;
    }
    // A root is at level 0, its children at 1, and so on down the tree.
    int levelOf(uint32_t object) { return system.levelOf(objects[object]->attachmentIndex); }
    // Prints onto a screen of its own and returns one string per entry. The texts are copied
    // before the screen that holds them is destroyed.
    std::vector<std::string> printed()
    {
        QeDebugTextScreen* screen = QeDebugTextScreen::create(pool, nullptr, 0x4000);
        system.printTree(*screen);
        std::vector<std::string> lines;
        for (uint32_t i = 0; i < screen->getEntryCount(); ++i)
            lines.push_back(screen->getText(i));
        QeDebugTextScreen::destroy(screen);
        return lines;
    }

    // The order counts: members are destroyed in reverse, so the objects go before the system and
    // the system before its pool.
    QeTestPool pool;
    QeAttachmentSystem system{pool};
    QeAttachmentTestObjects objects{&system, 64};
};

// Values are object numbers and starting x positions at once: A is 0, E is 4, P is 5, X is 6.
enum { A, B, C, D, E, P, X };

} // namespace

TEST_F(AttachmentSystemTest, AttachingToAnObjectWithoutARecordMakesItARoot)
{
    ASSERT_EQ(system.attach(objects[A], objects[B], nullptr), QE_OK);
    // One call makes two records, the parent's first.
    EXPECT_EQ(layout(), (std::vector<int>{A, B}));
    EXPECT_EQ(objects[A]->attachmentIndex, 0);
    EXPECT_EQ(objects[B]->attachmentIndex, 1);
    EXPECT_EQ(system.recordAt(0)->parentRecord(), nullptr);
    EXPECT_EQ(system.recordAt(1)->parentRecord(), system.recordAt(0));
    const std::vector<std::string> lines = printed();
    ASSERT_EQ(lines.size(), 3u);
    // Pairs of record and parent record: record 0 has parent -1, a root, and record 1 has parent
    // 0.
    EXPECT_EQ(lines[0], "Nodes     : 0:-1| 1: 0|");
    EXPECT_EQ(lines[1], "Indexer   : 0: 0, 1: 1,");
    // Records grouped by level: level 0 holds record 0, level 1 holds record 1.
    EXPECT_EQ(lines[2], "Node/Level: 0: 0; 1: 1");
    EXPECT_TRUE(system.validate());
}

TEST_F(AttachmentSystemTest, PrintedLinesStopAt128Characters)
{
    // One root with 39 children. Listing them takes 145 characters after a 21-character start, 166
    // in all, so the level line has to be cut. The cut is at the end: the first 27 characters are
    // still as expected.
    for (uint32_t i = 1; i < 40; ++i)
        ASSERT_EQ(system.attach(objects[0], objects[i], nullptr), QE_OK);
    for (const std::string& line : printed())
        EXPECT_LE(line.size(), 128u);
    EXPECT_EQ(printed()[2].substr(0, 27), "Node/Level: 0: 0; 1: 1, 2, ");
}

TEST_F(AttachmentSystemTest, ReattachingTheOnlyChildRemovesTheOldRoot)
{
    // B from A to C, where C is a root already.
    ASSERT_EQ(system.attach(objects[A], objects[B], nullptr), QE_OK);
    ASSERT_EQ(system.attach(objects[C], objects[D], nullptr), QE_OK);
    ASSERT_EQ(system.attach(objects[C], objects[B], nullptr), QE_OK);
    // A root has a record only as long as something hangs under it. B was A's only child, so A's
    // record goes with the move.
    EXPECT_EQ(objects[A]->attachmentIndex, -1);
    EXPECT_EQ(parentOf(B), C);
    EXPECT_EQ(levelOf(B), 1);
    EXPECT_EQ(objects[A]->attachmentIndex, -1);
    EXPECT_TRUE(system.validate());

    // B (now C's) to E, which has no record: C keeps D; E becomes a root.
    ASSERT_EQ(system.attach(objects[E], objects[B], nullptr), QE_OK);
    // The same move, but the old parent keeps its record this time because D still hangs under it.
    EXPECT_EQ(parentOf(B), E);
    EXPECT_EQ(parentOf(D), C);
    EXPECT_TRUE(system.validate());
}

TEST_F(AttachmentSystemTest, TheOnlyChildMovedToANewParentLeavesTwoRecords)
{
    ASSERT_EQ(system.attach(objects[A], objects[B], nullptr), QE_OK);
    ASSERT_EQ(system.attach(objects[C], objects[B], nullptr), QE_OK);
    // A's record is gone, and the new root C sits in front of its child B, whose parentIndex
    // follows.
    EXPECT_EQ(layout(), (std::vector<int>{C, B}));
    EXPECT_EQ(system.recordAt(1)->parentIndex, 0);
    EXPECT_EQ(objects[A]->attachmentIndex, -1);
    // A was told its own matrix when it left.
    ASSERT_FALSE(objects.listener(A)->heard.empty());
    // Element 12 of the 16 floats is row[3].x, the x position. The ASSERT above is needed because
    // back() on an empty vector is undefined.
    EXPECT_EQ(objects.listener(A)->heard.back()[12], float(A));
    EXPECT_TRUE(system.validate());
}

TEST_F(AttachmentSystemTest, AnObjectWithChildrenMovesWithItsSubtree)
{
    ASSERT_EQ(system.attach(objects[A], objects[B], nullptr), QE_OK);
    ASSERT_EQ(system.attach(objects[D], objects[E], nullptr), QE_OK);
    // Joins two trees: A, until now a root, goes under D and takes B along. A goes from level 0 to
    // 1 and B from 1 to 2, while E stays where it was.
    ASSERT_EQ(system.attach(objects[D], objects[A], nullptr), QE_OK);
    EXPECT_EQ(levelOf(D), 0);
    EXPECT_EQ(levelOf(A), 1);
    EXPECT_EQ(levelOf(B), 2);
    EXPECT_EQ(parentOf(A), D);
    EXPECT_EQ(parentOf(B), A);
    EXPECT_EQ(parentOf(E), D);
    EXPECT_TRUE(system.validate());
}

TEST_F(AttachmentSystemTest, AttachingUnderItsOwnDescendantFailsAndChangesNothing)
{
    ASSERT_EQ(system.attach(objects[A], objects[B], nullptr), QE_OK);
    ASSERT_EQ(system.attach(objects[B], objects[C], nullptr), QE_OK);
    const std::vector<int> before = layout();
    // Opened before the refused calls, so that their error code can be read from it afterwards.
    QeErrnoScope scope;
    // Four refusals: under a grandchild, under a child, under itself, and under no parent at all.
    EXPECT_EQ(system.attach(objects[C], objects[A], nullptr), QE_EPERM);
    EXPECT_EQ(system.attach(objects[B], objects[A], nullptr), QE_EPERM);
    EXPECT_EQ(system.attach(objects[A], objects[A], nullptr), QE_EPERM);
    EXPECT_EQ(system.attach(nullptr, objects[A], nullptr), QE_EPERM);
    EXPECT_EQ(scope.code, QE_EPERM);
    EXPECT_EQ(layout(), before);
    EXPECT_EQ(parentOf(C), B);
    EXPECT_TRUE(system.validate());
}

TEST_F(AttachmentSystemTest, DetachingAnObjectWithGrandchildrenKeepsThemTogether)
{
    // P - A - B - C, and A - X without children.
    ASSERT_EQ(system.attach(objects[P], objects[A], nullptr), QE_OK);
    ASSERT_EQ(system.attach(objects[A], objects[B], nullptr), QE_OK);
    ASSERT_EQ(system.attach(objects[B], objects[C], nullptr), QE_OK);
    ASSERT_EQ(system.attach(objects[A], objects[X], nullptr), QE_OK);
    // P loses its only child and X has no children, so neither keeps a record. B still has C and
    // becomes a root, which brings five records down to two.
    ASSERT_EQ(system.detach(objects[A]), QE_OK);
    EXPECT_EQ(objects[P]->attachmentIndex, -1);
    EXPECT_EQ(objects[A]->attachmentIndex, -1);
    EXPECT_EQ(objects[X]->attachmentIndex, -1);
    EXPECT_EQ(levelOf(B), 0);
    EXPECT_EQ(parentOf(C), B);
    EXPECT_EQ(layout(), (std::vector<int>{B, C}));
    EXPECT_TRUE(system.validate());
}

TEST_F(AttachmentSystemTest, DetachRefusesWhatItCannotTakeOut)
{
    ASSERT_EQ(system.attach(objects[A], objects[B], nullptr), QE_OK);
    {
        QeErrnoScope scope;
        EXPECT_EQ(system.detach(objects[C]), QE_EPERM); // no record: the thread's code stays
        EXPECT_EQ(scope.code, QE_OK);
    }
    // A new scope for the second half: detaching a root does set the error code, unlike the call
    // on an object without a record.
    QeErrnoScope scope;
    EXPECT_EQ(system.detach(objects[A]), QE_EPERM); // a root
    EXPECT_EQ(scope.code, QE_EPERM);
    EXPECT_EQ(system.detach(nullptr), QE_EFAULT);
    EXPECT_EQ(system.detachObject(nullptr), QE_EFAULT);
    EXPECT_TRUE(system.validate());
}

TEST_F(AttachmentSystemTest, ClearTellsEveryFormerChildItsOwnMatrix)
{
    ASSERT_EQ(system.attach(objects[A], objects[B], nullptr), QE_OK);
    ASSERT_EQ(system.attach(objects[B], objects[C], nullptr), QE_OK);
    // Drops anything heard so far, so the size check below counts what clear() itself sends.
    for (uint32_t i : {A, B, C})
        objects.listener(i)->heard.clear();
    system.clear();
    EXPECT_EQ(system.getRecordCount(), 0u);
    EXPECT_EQ(system.getLevelCount(), 0u);
    // B is both a parent and a child and still hears once. The matrix is the object's own: C gets
    // x 2, not the 3 it would have at the end of the chain.
    for (uint32_t i : {A, B, C}) {
        EXPECT_EQ(objects[i]->attachmentIndex, -1);
        ASSERT_EQ(objects.listener(i)->heard.size(), 1u);
        EXPECT_EQ(objects.listener(i)->heard[0], std::vector<float>(objects[i]->worldMatrix, objects[i]->worldMatrix + 16));
    }
}

TEST_F(AttachmentSystemTest, UpdatePlacesChildrenAtTheirPointsAndTellsTheirListeners)
{
    QeMatrix4 offset;
    qeMatrixIdentity(&offset);
    offset.row[3] = QeVector4{0, 5, 0, 1};
    QeAttachmentOffsetPoint point("hook", offset);
    ASSERT_EQ(system.attach(objects[A], objects[B], &point), QE_OK);
    ASSERT_EQ(system.attach(objects[B], objects[C], nullptr), QE_OK);
    objects.listener(A)->heard.clear();
    system.update();
    const QeMatrix4& b = system.recordAt(objects[B]->attachmentIndex)->matrix;
    const QeMatrix4& c = system.recordAt(objects[C]->attachmentIndex)->matrix;
    // Each x adds up the chain: B is at 0 + 1 = 1, C at 0 + 1 + 2 = 3. C has no point of its own
    // and gets its y of 5 through B.
    EXPECT_EQ(b.row[3].x, float(A + B));
    EXPECT_EQ(b.row[3].y, 5.0f);
    EXPECT_EQ(c.row[3].x, float(A + B + C));
    EXPECT_EQ(c.row[3].y, 5.0f);
    EXPECT_TRUE(objects.listener(A)->heard.empty()); // a root takes its matrix, nothing more
    // C's list was never cleared, so a size of one also shows that attach() told it nothing.
    ASSERT_EQ(objects.listener(C)->heard.size(), 1u);
    EXPECT_EQ(objects.listener(C)->heard[0][12], float(A + B + C));
}

// An object attached after the frame's update hears where it hangs at once: under a root from
// the root's matrix as it is now (the root moved after the update), under an attached parent from
// that parent's record; the next update tells a child of the root the same.
TEST_F(AttachmentSystemTest, PlaceTellsALateChildWhereItHangsAtOnce)
{
    QeMatrix4 offset;
    qeMatrixIdentity(&offset);
    offset.row[3] = QeVector4{0, 5, 0, 1};
    QeAttachmentOffsetPoint point("hook", offset);
    // After the first update B's record stands at x 3 + 1 = 4 and y 5. Moving D afterwards does
    // not change that record until the next update.
    ASSERT_EQ(system.attach(objects[D], objects[B], &point), QE_OK);
    system.update();
    objects[D]->worldMatrix[12] = 40.0f;
    ASSERT_EQ(system.attach(objects[D], objects[C], &point), QE_OK);
    ASSERT_EQ(system.attach(objects[B], objects[E], nullptr), QE_OK);
    EXPECT_TRUE(objects.listener(C)->heard.empty()) << "attach alone tells nothing";
    ASSERT_EQ(system.place(objects[C]), QE_OK);
    ASSERT_EQ(system.place(objects[E]), QE_OK);
    ASSERT_EQ(objects.listener(C)->heard.size(), 1u);
    // 40 + 2 = 42: the root's present matrix is used, not the 3 it had at the update.
    EXPECT_EQ(objects.listener(C)->heard[0][12], 40.0f + float(C));
    EXPECT_EQ(objects.listener(C)->heard[0][13], 5.0f);
    ASSERT_EQ(objects.listener(E)->heard.size(), 1u);
    // 3 + 1 + 4 = 8, still with D's old position, because E's parent is no root and its record is
    // taken as it stands.
    EXPECT_EQ(objects.listener(E)->heard[0][12], float(D + B + E)) << "from B's record of the last update";
    EXPECT_EQ(objects.listener(E)->heard[0][13], 5.0f);
    system.update();
    ASSERT_EQ(objects.listener(C)->heard.size(), 2u);
    EXPECT_EQ(objects.listener(C)->heard[1], objects.listener(C)->heard[0]) << "the update tells the same";

    EXPECT_EQ(system.place(nullptr), QE_EFAULT);
    EXPECT_EQ(system.place(objects[D]), QE_EPERM) << "a root hangs from nothing";
    EXPECT_EQ(system.place(objects[X]), QE_EPERM) << "not attached";
    EXPECT_TRUE(objects.listener(D)->heard.empty());
    EXPECT_TRUE(objects.listener(X)->heard.empty());
    EXPECT_TRUE(system.validate());
}

// Random attach, re-attach and detach over 64 objects, checked against a plain parent table
// after every step, and the matrices against a recursive computation after update.
TEST_F(AttachmentSystemTest, RandomOperationsKeepTheInvariantsAndTheMatrices)
{
    // Must not exceed the 64 objects the fixture makes.
    const uint32_t n = 64;
    QeRandom random;
    // A fixed seed makes each run take the same steps, so a step number in a failure message can
    // be reached again.
    random.seed(20261215);
    std::vector<std::unique_ptr<QeAttachmentOffsetPoint>> points;
    for (uint32_t i = 0; i < 8; ++i) {
        QeMatrix4 m;
        qeMatrixIdentity(&m);
        // Turned by i radians about z and shifted by (i, 1, 2), so a product in the wrong order
        // gives a different matrix.
        m.row[0] = QeVector4{cosf(float(i)), sinf(float(i)), 0, 0};
        m.row[1] = QeVector4{-sinf(float(i)), cosf(float(i)), 0, 0};
        m.row[3] = QeVector4{float(i), 1, 2, 1};
        points.push_back(std::make_unique<QeAttachmentOffsetPoint>("p", m));
    }
    for (uint32_t i = 0; i < n; ++i) {
        // Random height and x scale, again to make the order of multiplication show.
        objects[i]->worldMatrix[13] = random.rangeFloat(-4, 4);
        objects[i]->worldMatrix[0] = random.rangeFloat(0.5f, 1.5f);
    }
    // The model: parent[k] is the number of k's parent or -1, and at[k] the point of its last
    // attach. Detaching leaves at[k] stale, which does no harm because it is read only while
    // parent[k] is set.
    std::vector<int> parent(n, -1);
    std::vector<QeAttachmentPoint*> at(n, nullptr);
    auto hasChildren = [&](int o) {
        for (uint32_t k = 0; k < n; ++k) {
            if (parent[k] == o)
                return true;
        }
        return false;
    };
    uint32_t reattached = 0;
    for (int step = 0; step < 10000; ++step) {
        // The upper bound is exclusive, as the use as an array index requires. Values 0 to 2
        // attach at a point, 3 to 6 attach without one, and 7 to 9 detach.
        const int op = random.rangeInt(0, 10);
        const int a = random.rangeInt(0, int(n));
        const int b = random.rangeInt(0, int(n));
        if (op < 7) {
            QeAttachmentPoint* point = op < 3 ? points[uint32_t(random.rangeInt(0, 8))].get() : nullptr;
            bool cycle = a == b;
            // Climbs from the new parent a to its root; meeting b on the way means that b would
            // end up under itself. The climb ends because refused attaches never enter the model.
            for (int up = a; up >= 0 && !cycle; up = parent[uint32_t(up)])
                cycle = up == b;
            const QEerrno expect = cycle ? QE_EPERM : QE_OK;
            // Has to come before parent[b] is overwritten below, as it counts children that
            // already had a parent.
            reattached += parent[uint32_t(b)] >= 0 && !cycle;
            ASSERT_EQ(system.attach(objects[uint32_t(a)], objects[uint32_t(b)], point), expect) << "step " << step;
            if (!cycle) {
                parent[uint32_t(b)] = a;
                at[uint32_t(b)] = point;
            }
        } else {
            // Roots and objects without a record are refused alike, and both have parent -1 here.
            const QEerrno expect = parent[uint32_t(a)] >= 0 ? QE_OK : QE_EPERM;
            ASSERT_EQ(system.detach(objects[uint32_t(a)]), expect) << "step " << step;
            if (expect == QE_OK) {
                parent[uint32_t(a)] = -1;
                // The children of a detached object lose their parent too; those with children of
                // their own stay on as roots.
                for (uint32_t k = 0; k < n; ++k)
                    parent[k] = parent[k] == a ? -1 : parent[k];
            }
        }
        ASSERT_TRUE(system.validate()) << "step " << step;
        for (uint32_t k = 0; k < n; ++k) {
            // The rule for records: an object has one exactly when it has a parent or at least one
            // child.
            const bool recorded = parent[k] >= 0 || hasChildren(int(k));
            ASSERT_EQ(objects[k]->attachmentIndex >= 0, recorded) << "step " << step << " object " << k;
            if (recorded) {
                ASSERT_EQ(parentOf(k), parent[k]) << "step " << step << " object " << k;
                if (parent[k] >= 0) {
                    ASSERT_EQ(system.recordAt(objects[k]->attachmentIndex)->point, at[k]);
                }
            }
        }
        // Matrices are compared on every 50th step, starting with step 0, which makes 200
        // comparisons over the run.
        if (step % 50 != 0)
            continue;
        system.update();
        std::vector<QeMatrix4> expected(n);
        std::vector<bool> done(n, false);
        // A std::function, so that the lambda can call itself for the parent. done makes sure each
        // matrix is computed once, and the returned references stay valid because expected is not
        // resized.
        std::function<const QeMatrix4&(uint32_t)> world = [&](uint32_t k) -> const QeMatrix4& {
            if (!done[k]) {
                memcpy(&expected[k], objects[k]->worldMatrix, sizeof(QeMatrix4));
                if (parent[k] >= 0) {
                    QeMatrix4 local = expected[k];
                    if (at[k] != nullptr) {
                        QeMatrix4 pm;
                        at[k]->getMatrix(&pm);
                        // Own matrix times point first, then times the parent's matrix. Grouping
                        // the products differently could round differently.
                        qeMatrixMultiply(&local, local, pm);
                    }
                    qeMatrixMultiply(&expected[k], local, world(uint32_t(parent[k])));
                }
                done[k] = true;
            }
            return expected[k];
        };
        for (uint32_t k = 0; k < n; ++k) {
            if (objects[k]->attachmentIndex < 0)
                continue;
            const QeMatrix4& got = system.recordAt(objects[k]->attachmentIndex)->matrix;
            // Compares bits, without any tolerance, so the model has to do the same
            // multiplications in the same order as the system.
            ASSERT_EQ(memcmp(&got, &world(k), sizeof(QeMatrix4)), 0) << "step " << step << " object " << k;
        }
    }
    // Guards the test itself: the run must have moved already attached objects often enough to
    // mean something.
    EXPECT_GT(reattached, 1000u);
}
