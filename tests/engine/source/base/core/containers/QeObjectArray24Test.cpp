/*
 * Tests an array that builds its objects together in one pool block and destroys them together.
 * The destructors append to destroyedIds, so tests can read which objects died and in what order,
 * and the list must be cleared before each stretch that is checked.
 */
#include "base/core/containers/QeObjectArray24.h"

#include "support/QeTestHeap.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

using namespace qevo;

namespace {

std::vector<int> destroyedIds;

// Polymorphic, and its constructor sets only one of its fields.
class Part {
public:
    Part() : tag(7) {}
    // The sum identifies the element: with tag 7 and untouched set to 0, 1 and 2, the ids are 7, 8
    // and 9.
    virtual ~Part() { destroyedIds.push_back(tag + untouched); }
    virtual int kind() const { return 1; }
    int tag;
    int untouched;
    void* alsoUntouched;
};

class Gear : public Part {
public:
    // Runs before Part's destructor, so one Gear appends -1 and then 7.
    ~Gear() override { destroyedIds.push_back(-1); }
    int kind() const override { return 2; }
};

} // namespace

TEST(QeObjectArray24, BuildsOnClearedMemoryAndDestroysTogether)
{
    qetest::QeTestHeap pool("object array", 1 << 14);
    destroyedIds.clear();
    {
        QeObjectArray24<Part> parts(pool);
        // Creating zero objects succeeds without taking a block and does not count as created, so
        // create(3) below still works.
        EXPECT_EQ(parts.create(0), QE_OK);
        EXPECT_EQ(pool.liveCount(), 0u);
        // Dirty the memory the block will reuse.
        void* dirty = pool.allocate(3 * sizeof(Part), 8);
        memset(dirty, 0x5A, 3 * sizeof(Part));
        pool.deallocate(dirty);
        ASSERT_EQ(parts.create(3), QE_OK);
        EXPECT_EQ(pool.liveCount(), 1u); // one block for all
        // An array that already holds objects refuses a second create and keeps its three.
        EXPECT_EQ(parts.create(2), QE_EEXIST);
        EXPECT_EQ(parts.size(), 3u);
        for (Part& p : parts) {
            EXPECT_EQ(p.kind(), 1);
            EXPECT_EQ(p.tag, 7);
            EXPECT_EQ(p.untouched, 0);
            EXPECT_EQ(p.alsoUntouched, nullptr);
        }
        parts[1].untouched = 1;
        parts[2].untouched = 2;
        parts.destroy();
        EXPECT_EQ(destroyedIds, (std::vector<int>{7, 8, 9}));
        EXPECT_EQ(pool.liveCount(), 0u);
        QeObjectArray24<Gear> gears(pool);
        ASSERT_EQ(gears.create(2), QE_OK);
        EXPECT_EQ(gears[1].kind(), 2);
        // Drops the ids from the Parts, so the check after the scope sees just what the Gears'
        // destructors append.
        destroyedIds.clear();
    }
    EXPECT_EQ(destroyedIds, (std::vector<int>{-1, 7, -1, 7})); // each object's own destructor
    EXPECT_EQ(pool.liveCount(), 0u);
}

TEST(QeObjectArray24, ExhaustedPoolBuildsNothing)
{
    qetest::QeTestHeap pool("object array", 256);
    destroyedIds.clear();
    QeObjectArray24<Part> parts(pool);
    QeErrnoScope scope;
    // A hundred Parts cannot fit in 256 bytes. The failure must leave the array empty with no
    // block held, or the retry below would be refused.
    EXPECT_EQ(parts.create(100), QE_ENOMEM);
    EXPECT_EQ(scope.code, QE_ENOMEM);
    EXPECT_EQ(parts.size(), 0u);
    EXPECT_EQ(parts.begin(), nullptr);
    EXPECT_EQ(pool.liveCount(), 0u);
    EXPECT_EQ(parts.create(2), QE_OK); // a later smaller request is served
    parts.destroy();
    EXPECT_EQ(destroyedIds.size(), 2u);
}
