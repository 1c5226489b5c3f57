/*
 * Checks the shared table of keyframe names: acquiring a name gives an index, equal names share
 * one, and the table is freed when its last live name goes. Tests on the fixture take the table's
 * memory from the fixture's heap, so they must release each index they acquire before teardown
 * counts what is left. The name-parsing test needs neither table nor heap and runs without the
 * fixture.
 */
#include "engine/systems/animation/keyframes/QeKeyframeSemantic.h"

#include "QeKeyframeTestFixture.h"

#include <cstring>
#include <string>

using namespace qevo;

using KeyframeSemanticTest = KeyframeTest;

TEST_F(KeyframeSemanticTest, NamesAreCountedSharedAndReused)
{
    ASSERT_EQ(qeKeyframeSemanticTableCreate(7), QE_OK);
    EXPECT_EQ(qeKeyframeSemanticCapacity(), 7u);
    int32_t a = qeKeyframeSemanticAcquire("root");
    int32_t b = qeKeyframeSemanticAcquire("Root"); // case-sensitive
    int32_t c = qeKeyframeSemanticAcquire("root");
    EXPECT_EQ(a, c);
    EXPECT_NE(a, b);
    EXPECT_STREQ(qeKeyframeSemanticName(b), "Root");
    EXPECT_EQ(qeKeyframeSemanticName(-1), nullptr);
    qeKeyframeSemanticRelease(a);
    EXPECT_STREQ(qeKeyframeSemanticName(a), "root"); // one reference left
    qeKeyframeSemanticRelease(c);
    EXPECT_EQ(qeKeyframeSemanticName(a), nullptr);
    int32_t d = qeKeyframeSemanticAcquire("spine"); // takes the freed entry
    EXPECT_EQ(d, a);
    qeKeyframeSemanticRelease(-1);
    qeKeyframeSemanticRelease(b);
    EXPECT_EQ(qeKeyframeSemanticCapacity(), 7u);
    qeKeyframeSemanticRelease(d); // last live name: the table goes
    EXPECT_EQ(qeKeyframeSemanticCapacity(), 0u);
    int32_t e = qeKeyframeSemanticAcquire("again");
    EXPECT_EQ(qeKeyframeSemanticCapacity(), QE_KEYFRAME_DEFAULT_STRINGS);
    qeKeyframeSemanticRelease(e);
}

TEST_F(KeyframeSemanticTest, RefsCopyAndRelease)
{
    QeKeyframeSemanticRef a("hip");
    {
        QeKeyframeSemanticRef b(a);
        QeKeyframeSemanticRef c;
        c = b;
        // Self-assignment must not drop the entry. Three references to "hip" still make a live
        // count of 1, because that count is of names.
        c.assign(c);
        EXPECT_EQ(c.getIndex(), a.getIndex());
        EXPECT_EQ(qeKeyframeSemanticLiveCount(), 1u);
    }
    EXPECT_STREQ(a.name(), "hip");
    a.release();
    EXPECT_EQ(a.getIndex(), -1);
}

TEST(KeyframeNames, BaseNameAndComponent)
{
    struct Case {
        const char* name;
        uint32_t baseLength;
        uint32_t component;
    };
    // Just the final suffix is split off: "a[1][z]" keeps "a[1]", 4 characters, and z gives
    // component 2. An unfinished "pos[" still has base length 3 and component 0.
    const Case cases[] = {
        {"pos", 3, 0},     {"pos[x]", 3, 0}, {"pos[y]", 3, 1},     {"pos[z]", 3, 2},
        {"pos[w]", 3, 3},  {"a[1][z]", 4, 2}, {"pos[", 3, 0},      {"", 0, 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(qeKeyframeBaseNameLength(c.name), c.baseLength) << c.name;
        EXPECT_EQ(qeKeyframeNameComponent(c.name), c.component) << c.name;
    }
}

TEST_F(KeyframeSemanticTest, OutOfMemoryGivesNoIndex)
{
    std::vector<uint8_t> tiny(256);
    QeMemoryHeap small(tiny.data(), uint32_t(tiny.size()), QeHeapDesc(QeAllocDesc("tiny"), 32));
    qeKeyframeSetPool(&small);
    {
        QeErrnoScope scope;
        EXPECT_EQ(qeKeyframeSemanticAcquire("a"), -1); // no room for the table
        EXPECT_EQ(scope.code, QE_ENOMEM);
        EXPECT_EQ(qeKeyframeSemanticCapacity(), 0u);
    }
    // The failed acquire left no table behind, so the pool can be switched without stranding
    // memory in the small heap.
    qeKeyframeSetPool(&heap);
    ASSERT_EQ(qeKeyframeSemanticTableCreate(1), QE_OK);
    int32_t a = qeKeyframeSemanticAcquire("a");
    std::string longName(8u << 20, 'x'); // larger than the whole heap
    {
        QeErrnoScope scope;
        EXPECT_EQ(qeKeyframeSemanticAcquire(longName.c_str()), -1);
        EXPECT_EQ(scope.code, QE_ENOMEM);
    }
    // A failed acquire must leave the existing names readable.
    EXPECT_STREQ(qeKeyframeSemanticName(a), "a");
    qeKeyframeSemanticRelease(a);
}
