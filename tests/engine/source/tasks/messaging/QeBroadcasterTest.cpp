// Broadcaster delivery and item life time, and the locked list beneath it.
#include "tasks/messaging/QeBroadcaster.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "QeDirectoryTestFixture.h"
#include "support/QeTestHeap.h"
#include "tasks/messaging/QeInterThreadDirectory.h"
#include "tasks/messaging/QeLockedList.h"

using namespace qevo;

namespace {

struct Ping : QeMessage {
    Ping() = default;
    explicit Ping(int v) : value(v) {}
    const char* getTypeName() const override { return "ping"; }
    int value = 0;
};

// A type name of 70 characters; matched on its first 63.
struct LongName : QeMessage {
    const char* getTypeName() const override
    {
        return "a_type_name_of_seventy_characters_that_goes_on_and_on_past_63_chars!";
    }
};

// The context is the string vector given at registration. Returning 0 lets the dispatch go on, so
// one dispatch call can hand over every queued message.
uint32_t collect(void* context, QeMessage* message)
{
    static_cast<std::vector<std::string>*>(context)->push_back(message->getTypeName());
    return 0;
}

// Items, list nodes and queue messages come from separate heaps, so a test can check that the
// broadcaster freed its items while the queues still hold undelivered messages. As fixture members
// the heaps outlive the broadcaster and queues that each test builds on them.
class BroadcasterTest : public QeDirectoryTest {
protected:
    qetest::QeTestHeap items{"IXO_BROADCASTER_MESSAGES", 1u << 20};
    qetest::QeTestHeap nodes{"IXO_BROADCASTER_QUEUE", 1u << 20};
    qetest::QeTestHeap messages{"messages", 1u << 20};
};

} // namespace

TEST_F(BroadcasterTest, DeliversToEverySubscriberAndFreesItems)
{
    QeBroadcaster broadcaster("game broadcaster", &items, &nodes);
    QeMessageQueue a(&messages, &messages, "queue_a");
    QeMessageQueue b(&messages, &messages, "queue_b");
    std::vector<std::string> seenA, seenB;
    a.registerHandler<Ping>(collect, &seenA);
    b.registerHandler<Ping>(collect, &seenB);
    b.registerHandler<LongName>(collect, &seenB);
    ASSERT_EQ(broadcaster.subscribe("ping", "queue_a"), QE_OK);
    ASSERT_EQ(broadcaster.subscribe("ping", "queue_b"), QE_OK);
    // Subscribing a queue name that nobody has registered is accepted, and the later delivery must
    // skip it and still return QE_OK.
    ASSERT_EQ(broadcaster.subscribe("ping", "no_such_queue"), QE_OK);
    ASSERT_EQ(broadcaster.subscribe(LongName().getTypeName(), "queue_b"), QE_OK);
    EXPECT_EQ(QeInterThreadDirectory::lookupName("game broadcaster"), &broadcaster);

    EXPECT_EQ(broadcaster.broadcast(Ping(1)), QE_OK);
    EXPECT_EQ(broadcaster.broadcast(LongName()), QE_OK);
    EXPECT_EQ(broadcaster.deliverPending(), QE_OK);
    // Checked before either queue dispatches: by now the queues must hold copies of their own,
    // taken from the messages heap.
    EXPECT_EQ(items.getUsedBytes(), 0u);
    a.dispatch();
    b.dispatch();
    // queue_a subscribed to "ping" alone, so the long-named message must not reach it.
    EXPECT_EQ(seenA, (std::vector<std::string>{"ping"}));
    ASSERT_EQ(seenB.size(), 2u);
    EXPECT_EQ(seenB[0], "ping");
}

TEST_F(BroadcasterTest, AnItemWithoutSubscriberIsFreedUnposted)
{
    QeBroadcaster broadcaster("game broadcaster", &items, &nodes);
    QeMessageQueue a(&messages, &messages, "queue_a");
    EXPECT_EQ(broadcaster.broadcast(Ping(2)), QE_OK);
    // Broadcasting stores the item even with no subscriber; subscriptions only matter once
    // deliverPending runs.
    EXPECT_NE(items.getUsedBytes(), 0u);
    EXPECT_EQ(broadcaster.deliverPending(), QE_OK);
    EXPECT_EQ(items.getUsedBytes(), 0u);
    EXPECT_EQ(a.tryWait(), QE_ETIMEDOUT);
    EXPECT_EQ(broadcaster.deliverPending(), QE_OK); // nothing pending: nothing happens
}

TEST_F(BroadcasterTest, PendingItemsAreFreedWithTheBroadcaster)
{
    {
        // The inner scope destroys the broadcaster with one item undelivered and one subscription
        // held, so its destructor has to empty both heaps.
        QeBroadcaster broadcaster("game broadcaster", &items, &nodes);
        broadcaster.broadcast(Ping(3));
        broadcaster.subscribe("ping", "queue_a");
    }
    EXPECT_EQ(items.getUsedBytes(), 0u);
    EXPECT_EQ(nodes.getUsedBytes(), 0u);
}

TEST(QeLockedList, FirstInFirstOutAndRemoval)
{
    qetest::QeTestHeap pool("list", 1u << 16);
    QeLockedList list(&pool);
    int a = 1, b = 2, c = 3;
    EXPECT_TRUE(list.isEmpty());
    ASSERT_EQ(list.push(&a), QE_OK);
    ASSERT_EQ(list.push(&b), QE_OK);
    ASSERT_EQ(list.push(&c), QE_OK);
    EXPECT_EQ(list.takeFirst(), &a);
    // The list holds b and c here, so the match on 3 unlinks the tail and must leave b reachable
    // for the next take.
    EXPECT_EQ(list.takeFirstMatching([](void* item, void*) { return *static_cast<int*>(item) == 3; }, nullptr), &c);
    EXPECT_EQ(list.takeFirst(), &b);
    EXPECT_EQ(list.takeFirst(), nullptr);
    EXPECT_TRUE(list.isEmpty());
    EXPECT_EQ(pool.getUsedBytes(), 0u);

    // Removing the head of a one-node list leaves it empty, head and tail.
    ASSERT_EQ(list.push(&a), QE_OK);
    list.remove(list.peekFirst());
    EXPECT_TRUE(list.isEmpty());
    // A tail still pointing at the removed node would lose this push.
    ASSERT_EQ(list.push(&b), QE_OK);
    EXPECT_EQ(list.takeFirst(), &b);
    EXPECT_EQ(pool.getUsedBytes(), 0u);

    qetest::QeTestHeap tiny("tiny", 64);
    QeLockedList full(&tiny);
    QEerrno err = QE_OK;
    // The same pointer may be queued repeatedly, since each push needs its own node. The limit of
    // 100 ends the loop even if the 64-byte heap never refuses.
    for (int i = 0; i < 100 && err == QE_OK; ++i)
        err = full.push(&a);
    EXPECT_EQ(err, QE_ENOMEM);
}
