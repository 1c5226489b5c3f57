// Where posted copies live: slots of every size class and blocks of their own, what pop hands
// out, idle runs given back to a full pool, a dispatch inside a handler, and producers racing
// the owner's hand-back on a small pool.
#include "tasks/messaging/QeMessageQueue.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "QeDirectoryTestFixture.h"
#include "support/QeTestHeap.h"

using namespace qevo;

namespace {

// Every kind has the type name "sized"; the kind rides in the producer field's high bits.
struct Tagged : QeMessage {
    explicit Tagged(uint32_t p = 0) : producer(p) {}
    const char* getTypeName() const override { return "sized"; }
    uint32_t producer;
};

// A message of N payload words, each word the message's value, so a block shared by two live
// messages shows as a torn payload.
template <uint32_t WORDS, uint32_t ALIGN = 8>
struct alignas(ALIGN) Sized : Tagged {
    Sized() = default;
    Sized(uint32_t p, uint32_t v) : Tagged(p)
    {
        for (uint32_t& word : payload)
            word = v;
    }
    uint32_t payload[WORDS] = {};
};

typedef Sized<1> Small;         // the smallest class
typedef Sized<20> Medium;       // 64 < size <= 128
typedef Sized<50> Wide;         // the largest class
typedef Sized<300> Large;       // a block of its own
typedef Sized<4, 64> Aligned;   // over-aligned: a block of its own

const uint32_t KIND_SHIFT = 8;
const uint32_t KINDS = 5;

QEerrno postKind(QeMessageQueue& queue, uint32_t producer, uint32_t kind, uint32_t value)
{
    const uint32_t tag = producer | kind << KIND_SHIFT;
    switch (kind) {
    case 0:
        return queue.post(Small(tag, value));
    case 1:
        return queue.post(Medium(tag, value));
    case 2:
        return queue.post(Wide(tag, value));
    case 3:
        return queue.post(Large(tag, value));
    default:
        return queue.post(Aligned(tag, value));
    }
}

struct Seen {
    explicit Seen(uint32_t producers) : next(producers, std::vector<uint32_t>(KINDS, 0)) {}
    std::vector<std::vector<uint32_t>> next; // per producer and kind: the value expected next
    uint32_t received = 0;
    bool intact = true;       // no torn payload, no misaligned message
    bool inOrder = true;      // per producer and kind, in posting order
    uint32_t stopAfter = ~0u; // answer 1 once this many were received
    QeMessageQueue* queue = nullptr;
    bool dispatchInside = false; // the first handler call dispatches the queue again
};

template <class M>
uint32_t onSized(Seen* seen, const M* m)
{
    for (uint32_t word : m->payload)
        seen->intact = seen->intact && word == m->payload[0];
    if ((reinterpret_cast<uintptr_t>(m) & (alignof(M) - 1)) != 0)
        seen->intact = false;
    uint32_t& expected = seen->next[m->producer & 0xFF][m->producer >> KIND_SHIFT];
    seen->inOrder = seen->inOrder && m->payload[0] == expected;
    expected = m->payload[0] + 1;
    ++seen->received;
    if (seen->dispatchInside) {
        seen->dispatchInside = false;
        seen->queue->dispatch(); // finds nothing: the outer dispatch holds the chain
        for (uint32_t i = 0; i < 200; ++i) // would land on the outer chain's memory if it went back
            EXPECT_EQ(postKind(*seen->queue, 1, 2, i), QE_OK);
    }
    return seen->received == seen->stopAfter ? QE_DISPATCH_STOP : QE_DISPATCH_CONTINUE;
}

uint32_t onAnySized(void* context, QeMessage* message)
{
    Seen* seen = static_cast<Seen*>(context);
    switch (static_cast<Tagged*>(message)->producer >> KIND_SHIFT) {
    case 0:
        return onSized(seen, static_cast<Small*>(message));
    case 1:
        return onSized(seen, static_cast<Medium*>(message));
    case 2:
        return onSized(seen, static_cast<Wide*>(message));
    case 3:
        return onSized(seen, static_cast<Large*>(message));
    default:
        return onSized(seen, static_cast<Aligned*>(message));
    }
}

uint32_t valueOf(QeMessage* message)
{
    switch (static_cast<Tagged*>(message)->producer >> KIND_SHIFT) {
    case 0:
        return static_cast<Small*>(message)->payload[0];
    case 1:
        return static_cast<Medium*>(message)->payload[0];
    case 2:
        return static_cast<Wide*>(message)->payload[0];
    case 3:
        return static_cast<Large*>(message)->payload[0];
    default:
        return static_cast<Aligned*>(message)->payload[0];
    }
}

class StoreTest : public QeDirectoryTest {
protected:
    qetest::QeTestHeap handlers{"IXO_UPDATE_MESSAGE_HANDLERMAP", 1u << 20};
};

} // namespace

TEST_F(StoreTest, EveryKindRoundTripsAndAQuietQueueHoldsNoPoolMemory)
{
    struct Case {
        const char* what;
        std::vector<uint32_t> kinds; // posted in turn
        uint32_t count;
    };
    const Case cases[] = {
        {"small only", {0}, 500},
        {"each class", {0, 1, 2}, 300},
        {"blocks of their own", {3, 4}, 100},
        {"all mixed", {0, 3, 1, 4, 2}, 400},
    };
    for (const Case& c : cases) {
        qetest::QeTestHeap messages("IXO_UPDATE_MESSAGE_QUEUE", 1u << 20);
        QeMessageQueue queue(&messages, &handlers, "store_kinds");
        Seen seen(1);
        ASSERT_EQ(queue.registerHandlerFor("sized", onAnySized, &seen), QE_OK);
        std::vector<uint32_t> values(KINDS, 0);
        for (uint32_t round = 0; round < 3; ++round) {
            for (uint32_t i = 0; i < c.count; ++i) {
                const uint32_t kind = c.kinds[i % c.kinds.size()];
                ASSERT_EQ(postKind(queue, 0, kind, values[kind]++), QE_OK) << c.what;
            }
            queue.dispatch();
            EXPECT_EQ(seen.received, (round + 1) * c.count) << c.what;
            EXPECT_EQ(messages.getUsedBytes(), 0u) << c.what;
            EXPECT_EQ(messages.checkStructure(), QE_OK) << c.what;
        }
        EXPECT_TRUE(seen.intact) << c.what;
        EXPECT_TRUE(seen.inOrder) << c.what;
    }
}

// A popped message is a pool block of its own, whatever kind it was posted as: the caller
// destroys it and gives it straight back to the pool.
TEST_F(StoreTest, PopHandsOutBlocksTheCallerGivesBack)
{
    qetest::QeTestHeap messages("IXO_UPDATE_MESSAGE_QUEUE", 1u << 20);
    QeMessageQueue queue(&messages, &handlers, "store_pop");
    for (uint32_t kind = 0; kind < KINDS; ++kind)
        ASSERT_EQ(postKind(queue, 0, kind, 40 + kind), QE_OK);
    for (uint32_t kind = 0; kind < KINDS; ++kind) {
        QeMessage* m = queue.pop();
        ASSERT_NE(m, nullptr);
        EXPECT_EQ(static_cast<Tagged*>(m)->producer >> KIND_SHIFT, kind);
        EXPECT_EQ(valueOf(m), 40 + kind);
        EXPECT_EQ(m->next, nullptr);
        EXPECT_EQ(messages.getAllocationSize(m) >= sizeof(Small), true);
        m->~QeMessage();
        EXPECT_EQ(messages.deallocate(m), QE_OK);
    }
    EXPECT_EQ(queue.pop(), nullptr);
    EXPECT_EQ(messages.getUsedBytes(), 0u);
}

// When the pool is full, the runs whose slots all wait for reuse go back to it before a post
// is refused, so the room serves other sizes while one message is still queued.
TEST_F(StoreTest, AFullPoolGetsTheIdleRunsBackBeforeRefusing)
{
    qetest::QeTestHeap messages("IXO_UPDATE_MESSAGE_QUEUE", 32u << 10);
    QeMessageQueue queue(&messages, &handlers, "store_full");
    Seen seen(1);
    ASSERT_EQ(queue.registerHandlerFor("sized", onAnySized, &seen), QE_OK);
    uint32_t smalls = 0;
    while (postKind(queue, 0, 0, smalls) == QE_OK)
        ++smalls;
    ASSERT_GT(smalls, 100u);
    seen.stopAfter = smalls - 1; // the last one stays queued
    queue.dispatch();
    ASSERT_EQ(seen.received, smalls - 1);
    uint32_t wides = 0;
    while (postKind(queue, 0, 2, wides) == QE_OK)
        ++wides;
    // Only the run that holds the queued message stays; the rest of the pool takes wide ones.
    EXPECT_GT(wides * sizeof(Wide), (32u << 10) / 2);
    seen.stopAfter = ~0u;
    queue.dispatch();
    EXPECT_EQ(seen.received, smalls + wides);
    EXPECT_TRUE(seen.intact);
    EXPECT_TRUE(seen.inOrder);
    EXPECT_EQ(messages.getUsedBytes(), 0u);
}

// A handler that dispatches its own queue finds it empty while the outer dispatch still holds
// the rest of the chain: that memory must stay where it is.
TEST_F(StoreTest, ADispatchInsideAHandlerKeepsTheOuterChain)
{
    qetest::QeTestHeap messages("IXO_UPDATE_MESSAGE_QUEUE", 1u << 20);
    QeMessageQueue queue(&messages, &handlers, "store_nested");
    Seen seen(2);
    seen.queue = &queue;
    seen.dispatchInside = true;
    ASSERT_EQ(queue.registerHandlerFor("sized", onAnySized, &seen), QE_OK);
    for (uint32_t i = 0; i < 100; ++i)
        ASSERT_EQ(postKind(queue, 0, 2, i), QE_OK);
    queue.dispatch();
    queue.dispatch();
    EXPECT_EQ(seen.received, 300u);
    EXPECT_TRUE(seen.intact);
    EXPECT_TRUE(seen.inOrder);
    EXPECT_EQ(messages.getUsedBytes(), 0u);
}

// Producers of every kind against one owner, on a pool small enough that posts are refused
// and idle runs are taken back while the owner hands slots back without the lock.
TEST_F(StoreTest, ProducersOfEveryKindOnASmallPool)
{
    struct Case {
        const char* what;
        uint32_t poolBytes;
    };
    const Case cases[] = {{"ample pool", 4u << 20}, {"small pool", 48u << 10}};
    for (const Case& c : cases) {
        const uint32_t PRODUCERS = 3;
        const uint32_t EACH = 6000;
        qetest::QeTestHeap messages("IXO_UPDATE_MESSAGE_QUEUE", c.poolBytes);
        QeMessageQueue queue(&messages, &handlers, "store_producers");
        Seen seen(PRODUCERS);
        ASSERT_EQ(queue.registerHandlerFor("sized", onAnySized, &seen), QE_OK);
        std::atomic<uint32_t> refused{0};
        std::vector<std::thread> producers;
        for (uint32_t p = 0; p < PRODUCERS; ++p) {
            producers.emplace_back([&queue, &refused, p] {
                uint32_t values[KINDS] = {};
                for (uint32_t i = 0; i < EACH;) {
                    const uint32_t kind = (i * 7 + p) % KINDS;
                    if (postKind(queue, p, kind, values[kind]) == QE_OK) {
                        ++values[kind];
                        ++i;
                    } else {
                        refused.fetch_add(1, std::memory_order_relaxed);
                        std::this_thread::yield(); // full: the owner catches up
                    }
                }
            });
        }
        while (seen.received < PRODUCERS * EACH) {
            queue.wait(100);
            queue.dispatch();
        }
        for (std::thread& t : producers)
            t.join();
        queue.dispatch(); // finds the queue empty
        EXPECT_EQ(seen.received, PRODUCERS * EACH) << c.what;
        EXPECT_TRUE(seen.intact) << c.what;
        EXPECT_TRUE(seen.inOrder) << c.what;
        EXPECT_EQ(messages.getUsedBytes(), 0u) << c.what;
        EXPECT_EQ(messages.checkStructure(), QE_OK) << c.what;
        if (c.poolBytes < (1u << 20)) {
            EXPECT_GT(refused.load(), 0u) << c.what; // the small pool did run full
        }
    }
}
