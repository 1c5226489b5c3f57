/*
 * Drives an intrusive list, whose nodes belong to the caller, through pushes, a table of removals
 * and a final clear. Each node records its owning list, which decides whether a push or a removal
 * is accepted. The steps share one set of nodes, so each starts from the state the previous one
 * left.
 */
#include "base/core/containers/QeSList.h"

#include <gtest/gtest.h>

#include <vector>

using namespace qevo;

TEST(QeSList, LinksNewestFirstAndClearsEveryWord)
{
    QeSList list;
    QeSList other;
    QeSListNode nodes[4] = {};
    int payloads[4];
    for (int i = 0; i < 4; ++i)
        ASSERT_EQ(list.pushFront(&nodes[i], &payloads[i]), QE_OK);
    EXPECT_EQ(list.size(), 4u);
    EXPECT_EQ(other.pushFront(&nodes[2], &payloads[2]), QE_EEXIST); // one list at a time
    EXPECT_EQ(nodes[2].owner, &list);

    struct Removal {
        int node;
        QeSList* from;
        QEerrno expect;
        std::vector<int> order; // payload indices from the front after the step
    };
    // The rows run in order on one list: removing the tail from 3, 2, 1, 0 leaves 3, 2, 1 for the
    // next row.
    const Removal removals[] = {
        {2, &other, QE_ENOENT, {3, 2, 1, 0}}, // a member of another list
        {0, &list, QE_OK, {3, 2, 1}},         // the tail
        {0, &list, QE_ENOENT, {3, 2, 1}},     // no longer linked
        {3, &list, QE_OK, {2, 1}},            // the head
    };
    for (const Removal& r : removals) {
        EXPECT_EQ(r.from->remove(&nodes[r.node]), r.expect) << "node " << r.node;
        std::vector<int> order;
        // A payload pointer minus the array start gives back the index, so the payload values are
        // never read.
        for (QeSListNode* n = list.first(); n != nullptr; n = n->next)
            order.push_back(static_cast<int>(static_cast<int*>(n->payload) - payloads));
        EXPECT_EQ(order, r.order) << "node " << r.node;
        EXPECT_EQ(list.size(), r.order.size());
    }
    EXPECT_EQ(nodes[3].owner, nullptr);
    EXPECT_EQ(nodes[3].payload, nullptr);
    EXPECT_EQ(nodes[3].next, nullptr);

    // Nodes 1 and 2 are still linked here; the other two were removed above.
    list.clear();
    EXPECT_EQ(list.first(), nullptr);
    EXPECT_EQ(list.size(), 0u);
    for (const QeSListNode& n : nodes) {
        EXPECT_EQ(n.owner, nullptr);
        EXPECT_EQ(n.payload, nullptr);
        EXPECT_EQ(n.next, nullptr);
    }
    EXPECT_EQ(other.pushFront(&nodes[2], &payloads[2]), QE_OK); // free to join another list
    other.clear();
}
