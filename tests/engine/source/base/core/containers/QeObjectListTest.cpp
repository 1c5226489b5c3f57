/*
 * Tests a list that constructs objects from a pool, owns them and destroys them on request, on
 * clear or with itself. Widget's destructor logs its id, so destroyedIds shows which objects died
 * and in what order. A create that fails, at the list's maximum or for lack of memory, must leave
 * no object behind.
 */
#include "base/core/containers/QeObjectList.h"

#include "base/core/containers/QeArray.h"

#include "support/QeTestHeap.h"

#include <gtest/gtest.h>

#include <vector>

using namespace qevo;

namespace {

std::vector<int> destroyedIds;

struct Widget {
    explicit Widget(int i) : id(i) {}
    ~Widget() { destroyedIds.push_back(id); }
    int id;
    // Brings a Widget to 44 bytes with a four-byte int, so a 384-byte heap holds few of them.
    char padding[40];
};

} // namespace

TEST(QeObjectList, OwnsItsObjects)
{
    qetest::QeTestHeap pool("object list", 1 << 14);
    destroyedIds.clear();
    {
        QeObjectList<Widget> list(pool);
        EXPECT_EQ(list.ownerWords[0], 0u);
        EXPECT_EQ(list.ownerWords[1], 0u);
        EXPECT_EQ(&list.getPool(), &pool);
        Widget* w[4] = {};
        for (int i = 0; i < 4; ++i)
            ASSERT_EQ(list.create(&w[i], i), QE_OK);
        EXPECT_EQ(w[2]->id, 2);
        EXPECT_EQ(list.size(), 4u);
        EXPECT_EQ(list.destroyObject(w[1]), QE_OK);
        EXPECT_EQ(destroyedIds, std::vector<int>{1});
        // The pointer has left the list, so the second request finds nothing and destroys nothing.
        // An object the list never made is answered the same way.
        EXPECT_EQ(list.destroyObject(w[1]), QE_ENOENT);
        Widget outsider(9);
        EXPECT_EQ(list.destroyObject(&outsider), QE_ENOENT);
        list.clear();
        EXPECT_EQ(destroyedIds, (std::vector<int>{1, 0, 2, 3}));
        EXPECT_EQ(list.size(), 0u);
        // The list keeps its nodes, so only node blocks remain.
        EXPECT_EQ(list.create(&w[0], 5), QE_OK);
        // Forgets the earlier ids so that the check after the scope sees just the destructions at
        // its end.
        destroyedIds.clear();
    }
    EXPECT_EQ(destroyedIds, (std::vector<int>{9, 5})); // the outsider first: declared later
    EXPECT_EQ(pool.liveCount(), 0u);
}

TEST(QeObjectList, FullListOrPoolConstructsNothing)
{
    struct Case {
        const char* what;
        uint32_t heapBytes, maximum;
        uint32_t created; // before the first refusal
    };
    const Case cases[] = {
        {"list maximum 3", 1 << 14, 3, 3},
        {"pool too small for the fourth object", 384, QE_NO_MAXIMUM, 3},
    };
    for (const Case& c : cases) {
        qetest::QeTestHeap pool("object list", c.heapBytes);
        destroyedIds.clear();
        QeObjectList<Widget> list(pool);
        // Nodes are reserved up front. In the second case the fourth object already has a node
        // waiting, so its refusal comes from the memory for the object itself.
        ASSERT_EQ(list.getList().setCapacity(c.maximum == QE_NO_MAXIMUM ? 4 : c.maximum, c.maximum), QE_OK);
        Widget* w = nullptr;
        uint32_t created = 0;
        QEerrno err = QE_OK;
        // The loop stops at the first refusal, so created counts successes and err keeps the
        // reason.
        while ((err = list.create(&w, static_cast<int>(created))) == QE_OK)
            ++created;
        EXPECT_EQ(err, QE_ENOMEM) << c.what;
        EXPECT_EQ(created, c.created) << c.what;
        EXPECT_EQ(list.size(), c.created) << c.what;
        // Must be read while the list is alive, because its destructor logs the created objects
        // too.
        EXPECT_TRUE(destroyedIds.empty()) << c.what; // the refused one was never built
    }
}
