// UI strings: shared blocks, no allocation when nothing changes, never a write into a shared
// block, the 16-bit length limit and a failing pool; reference counts on two threads.
#include "architecture/high_level/ui/QeUIString.h"

#include "support/QeTestPool.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>

using namespace qevo;

namespace {

// Makes the test's pool the one that strings allocate from, and checks after each test that no
// block is left. Strings local to a test body are destroyed before TearDown runs, so a live block
// at that point means a reference was not given back.
class ui_core_Strings : public ::testing::Test {
protected:
    void SetUp() override { qeUIStringSetPool(&pool); }
    void TearDown() override
    {
        qeUIStringSetPool(nullptr);
        EXPECT_EQ(pool.getLiveCount(), 0);
    }
    qetest::QeTestPool pool;
};

} // namespace

TEST_F(ui_core_Strings, KeepsBlocksWhenNothingChanges)
{
    QeUIString s;
    ASSERT_TRUE(s.assign("lap"));
    // The block address is the evidence here: a string that freed and rebuilt its text could show
    // the same characters and the same live count.
    const void* block = s.blockAddress();
    ASSERT_TRUE(s.assign("lap"));
    EXPECT_EQ(s.blockAddress(), block) << "the same text keeps its block";
    const int live = pool.getLiveCount();
    EXPECT_EQ(s.format("%s", "lap"), 3);
    EXPECT_EQ(s.blockAddress(), block);
    EXPECT_EQ(pool.getLiveCount(), live) << "an equal format allocates nothing";
    EXPECT_EQ(s.format("%d/%d", 2, 3), 3);
    EXPECT_STREQ(s.c_str(), "2/3");

    QeUIString empty;
    ASSERT_TRUE(empty.assign(""));
    // isEmpty asks whether there is a block, not whether the length is zero. An assigned ""
    // therefore has length 0 and is still not empty, unlike a string that was never given a text.
    EXPECT_FALSE(empty.isEmpty()) << "\"\" still makes a block";
    EXPECT_EQ(empty.length(), 0u);
    const void* emptyBlock = empty.blockAddress();
    const int emptyLive = pool.getLiveCount();
    ASSERT_TRUE(empty.assign(""));
    EXPECT_EQ(empty.blockAddress(), emptyBlock) << "\"\" again keeps its block";
    EXPECT_EQ(pool.getLiveCount(), emptyLive);

    QeUIString none;
    s.copy(none);
    EXPECT_STREQ(s.c_str(), "2/3") << "copying an empty string leaves the target";
}

TEST_F(ui_core_Strings, SharesAndNeverWritesASharedBlock)
{
    QeUIString a("abc");
    QeUIString b(a);
    EXPECT_EQ(a.references(), 2);
    EXPECT_EQ(a.compareStrings(b), 0);
    EXPECT_FALSE(a.differs(b));

    // The block has two holders, so b has to move to one of its own before it grows. That takes
    // the count of the old block from 2 to 1 and leaves "abc" untouched.
    ASSERT_TRUE(b.append("def"));
    EXPECT_STREQ(b.c_str(), "abcdef");
    EXPECT_EQ(b.length(), 6u);
    EXPECT_STREQ(a.c_str(), "abc") << "the other holder keeps its text";
    EXPECT_EQ(a.references(), 1);
    EXPECT_TRUE(a.differs(b));
    // Appending null succeeds and changes nothing.
    EXPECT_TRUE(b.append(nullptr));
    EXPECT_STREQ(b.c_str(), "abcdef");

    QeUIString c(a);
    c.release();
    EXPECT_TRUE(c.isEmpty());
    EXPECT_STREQ(a.c_str(), "abc") << "releasing one holder leaves the other";
    EXPECT_EQ(c.compare("abc"), -1) << "an empty string compares below";
    EXPECT_EQ(a.compare("abc"), 0);
}

TEST_F(ui_core_Strings, RefusesTooLongTextsAndAFailingPool)
{
    struct Case {
        size_t length;
        bool accepted;
    };
    // 70000 does not fit in 16 bits and would wrap to 4464, which looks like a valid length. The
    // check has to be made on the full length before it is narrowed.
    const Case cases[] = {{QeUIString::kMaxLength, true}, {QeUIString::kMaxLength + 1, false}, {70000, false}};
    for (const Case& c : cases) {
        QeUIString s("kept");
        const std::string text(c.length, 'x');
        EXPECT_EQ(s.assign(text.c_str()), c.accepted) << c.length;
        EXPECT_EQ(s.length(), c.accepted ? c.length : 4u) << "never wrapped";
    }
    // One below the limit plus two characters is one too many. The append is refused whole,
    // without adding the one character that would fit.
    QeUIString big(std::string(QeUIString::kMaxLength - 1, 'y').c_str());
    EXPECT_FALSE(big.append("zz")) << "an append past the limit";
    EXPECT_EQ(big.length(), QeUIString::kMaxLength - 1);

    QeUIString s("before");
    QeUIString longer;
    // The 300 characters are cut to 255, and the return value is the length kept, not the length
    // asked for.
    EXPECT_EQ(longer.format("%s", std::string(300, 'f').c_str()), 255) << "the work buffer keeps 255";
    // From here the next allocation fails. Each call must get its new block before it lets go of
    // the old one, or "before" would be lost.
    pool.failAfter(0);
    EXPECT_FALSE(s.assign("after"));
    EXPECT_FALSE(s.append("!"));
    EXPECT_EQ(s.format("%d", 7), -1);
    EXPECT_STREQ(s.c_str(), "before");
    pool.failAfter(-1);
}

TEST_F(ui_core_Strings, CountsReferencesOnTwoThreads)
{
    QeUIString shared("shared by two threads");
    // Each pass adds two references, one by construction and one by assignment, and drops both at
    // its end. A single lost update among the 40000 passes would leave a count other than 1 or
    // free the block early. The capture by reference holds because both threads are joined before
    // shared goes away.
    auto copyMany = [&shared] {
        for (int i = 0; i < 20000; ++i) {
            QeUIString copy(shared);
            QeUIString other;
            other = copy;
        }
    };
    std::thread first(copyMany);
    std::thread second(copyMany);
    first.join();
    second.join();
    EXPECT_EQ(shared.references(), 1);
    EXPECT_STREQ(shared.c_str(), "shared by two threads");
}
