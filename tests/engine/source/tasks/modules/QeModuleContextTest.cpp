// Module contexts: declaring names, parsing masks and set operations.
#include "tasks/modules/QeModuleContext.h"

#include <gtest/gtest.h>

#include "support/QeTestHeap.h"

using namespace qevo;

namespace {

// Each test starts with three declared names; ALWAYS is known to the table without being declared
// and is not part of its count.
class ContextTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_EQ(table.declare("FRONTEND"), QE_OK);
        ASSERT_EQ(table.declare("INGAME"), QE_OK);
        ASSERT_EQ(table.declare("PAUSED"), QE_OK);
    }
    // Uses EXPECT because a gtest ASSERT returns without a value and so does not compile in a
    // function that returns a set.
    QeModuleContextSet mask(const char* text)
    {
        QeModuleContextSet set(&pool);
        EXPECT_EQ(table.parseMask(text, &set), QE_OK) << text;
        return set;
    }

    // Declared before the table, which takes its address: members are built in this order and
    // destroyed in reverse, so the heap outlives the table.
    qetest::QeTestHeap pool{"contexts", 1u << 20};
    QeModuleContextTable table{&pool};
};

} // namespace

TEST_F(ContextTest, DeclareAndLookup)
{
    EXPECT_EQ(table.declare("ALWAYS"), QE_EALREADY);
    EXPECT_EQ(table.declare("PAUSED"), QE_EALREADY);
    EXPECT_EQ(table.count(), 3u);
    QeModuleContextSet set(&pool);
    EXPECT_EQ(table.lookup("ALWAYS", &set), QE_OK);
    EXPECT_EQ(set.getMode(), QeModuleContextSet::MODE_ALL);
    EXPECT_EQ(table.lookup("PAUSED", &set), QE_OK);
    ASSERT_EQ(set.count(), 1u);
    // An id comes from the name alone through a static call, so no table is needed to work it out.
    EXPECT_EQ(set.idAt(0), QeModuleContextTable::idOf("PAUSED"));
    // Names are compared with case, so "paused" is a different, undeclared name.
    EXPECT_EQ(table.lookup("paused", &set), QE_ENOENT);
    EXPECT_EQ(set.idAt(0), QeModuleContextTable::idOf("PAUSED")); // untouched
}

TEST_F(ContextTest, ParseMaskCases)
{
    struct Case {
        const char* text;
        const char* startWith; // null: none
        QEerrno expect;
        const char* expectNames; // "|"-joined, or "ALWAYS", or "" for none
    };
    // Parsing adds to what the set already holds, except for the empty text, which resets it to
    // none. ALWAYS turns the set into all whatever was listed before. An unknown name ends the
    // parse: in "NOPE|INGAME" the second name is never reached, so nothing is added.
    const Case cases[] = {
        {"||PAUSED||", nullptr, QE_OK, "PAUSED"},
        {"||PAUSED||", "INGAME", QE_OK, "INGAME|PAUSED"},
        {"", "INGAME", QE_OK, ""},                  // empty text: none
        {"|||", "INGAME", QE_OK, "INGAME"},         // separators only: unchanged
        {"ALWAYS", nullptr, QE_OK, "ALWAYS"},
        {"PAUSED|ALWAYS", nullptr, QE_OK, "ALWAYS"},
        {"INGAME|NOPE", nullptr, QE_ENOENT, "INGAME"}, // the earlier piece stays
        {"NOPE|INGAME", nullptr, QE_ENOENT, ""},
    };
    for (const Case& c : cases) {
        QeModuleContextSet set(&pool);
        if (c.startWith != nullptr)
            table.lookup(c.startWith, &set);
        EXPECT_EQ(table.parseMask(c.text, &set), c.expect) << c.text;
        QeModuleContextSet expected(&pool);
        if (c.expectNames[0] != '\0')
            table.parseMask(c.expectNames, &expected);
        EXPECT_TRUE(QeModuleContextSet::equals(set, expected)) << c.text;
    }
}

TEST_F(ContextTest, SetOperations)
{
    const QeModuleContextSet none = QeModuleContextSet::none(&pool);
    const QeModuleContextSet all = QeModuleContextSet::all(&pool);
    const QeModuleContextSet paused = mask("PAUSED");
    const QeModuleContextSet ingamePaused = mask("INGAME|PAUSED");
    const QeModuleContextSet frontend = mask("FRONTEND");

    EXPECT_FALSE(QeModuleContextSet::meets(none, all));
    EXPECT_TRUE(QeModuleContextSet::meets(all, paused));
    EXPECT_TRUE(QeModuleContextSet::meets(paused, ingamePaused));
    EXPECT_FALSE(QeModuleContextSet::meets(frontend, ingamePaused));
    EXPECT_TRUE(QeModuleContextSet::equals(none, QeModuleContextSet::none(&pool)));
    EXPECT_FALSE(QeModuleContextSet::equals(none, all));

    QeModuleContextSet out(&pool);
    // One id plus two others without overlap gives three. They are ordered by id, which need not
    // be the order of declaration.
    ASSERT_EQ(QeModuleContextSet::makeUnion(frontend, ingamePaused, &out), QE_OK);
    ASSERT_EQ(out.count(), 3u);
    EXPECT_LT(out.idAt(0), out.idAt(1)); // sorted ascending
    EXPECT_LT(out.idAt(1), out.idAt(2));
    // The operations replace what out holds: the three ids from the union above must be gone for
    // it to equal paused.
    ASSERT_EQ(QeModuleContextSet::makeUnion(none, paused, &out), QE_OK);
    EXPECT_TRUE(QeModuleContextSet::equals(out, paused));
    ASSERT_EQ(QeModuleContextSet::makeUnion(all, paused, &out), QE_OK);
    EXPECT_EQ(out.getMode(), QeModuleContextSet::MODE_ALL);
    ASSERT_EQ(QeModuleContextSet::makeIntersection(ingamePaused, paused, &out), QE_OK);
    EXPECT_TRUE(QeModuleContextSet::equals(out, paused));
    ASSERT_EQ(QeModuleContextSet::makeIntersection(all, frontend, &out), QE_OK);
    EXPECT_TRUE(QeModuleContextSet::equals(out, frontend));
    ASSERT_EQ(QeModuleContextSet::makeIntersection(none, all, &out), QE_OK);
    EXPECT_TRUE(out.isNone());
    // Two lists with nothing in common leave a list of zero ids, which is not the same as none:
    // none does not even meet all, as checked at the top.
    ASSERT_EQ(QeModuleContextSet::makeIntersection(frontend, paused, &out), QE_OK);
    EXPECT_EQ(out.count(), 0u);
    // An empty listed set meets no listed set, but "all" meets any set that is not none.
    EXPECT_FALSE(QeModuleContextSet::meets(out, paused));
    EXPECT_TRUE(QeModuleContextSet::meets(out, all));
    QeModuleContextSet copy(paused);
    EXPECT_TRUE(QeModuleContextSet::equals(copy, paused));
}
