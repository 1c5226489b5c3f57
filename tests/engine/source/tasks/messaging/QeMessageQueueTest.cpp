// Message queues: dispatch results, fences, full pools, closing, the directory, multicast and
// producer threads.
#include "tasks/messaging/QeMessageQueue.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "QeDirectoryTestFixture.h"
#include "support/QeTestHeap.h"
#include "support/QeTestPool.h"
#include "tasks/messaging/QeInterThreadDirectory.h"

using namespace qevo;

namespace {

struct TextMessage : QeMessage {
    TextMessage() = default;
    explicit TextMessage(const char* t) : text(t) {}
    const char* getTypeName() const override { return "text"; }
    const char* text = "";
};

struct OtherMessage : QeMessage {
    const char* getTypeName() const override { return "other"; }
};

struct NumberMessage : QeMessage {
    NumberMessage() = default;
    NumberMessage(uint32_t p, uint32_t v) : producer(p), value(v) {}
    const char* getTypeName() const override { return "number"; }
    uint32_t producer = 0;
    uint32_t value = 0;
};

// Records what the handlers saw; `answers` gives the result per call (0 once exhausted).
struct Log {
    std::vector<std::string> seen;
    std::vector<uint32_t> answers;
    size_t calls = 0;
    QeMessageQueue* postInto = nullptr; // posted into from inside the handler, once
};

uint32_t logText(void* context, QeMessage* message)
{
    Log* log = static_cast<Log*>(context);
    log->seen.push_back(std::string(message->getTypeName()) + ":" + static_cast<TextMessage*>(message)->text);
    if (log->postInto != nullptr) {
        QeMessageQueue* q = log->postInto;
        log->postInto = nullptr;
        EXPECT_EQ(q->post(TextMessage("posted-meanwhile")), QE_OK);
    }
    return log->calls < log->answers.size() ? log->answers[log->calls++] : 0;
}

uint32_t logFence(void* context, QeMessage*)
{
    static_cast<Log*>(context)->seen.push_back("fence");
    return QE_DISPATCH_STOP;
}

class QueueTest : public QeDirectoryTest {
protected:
    qetest::QeTestHeap messages{"IXO_UPDATE_MESSAGE_QUEUE", 1u << 20};
    qetest::QeTestHeap handlers{"IXO_UPDATE_MESSAGE_HANDLERMAP", 1u << 20};
};

} // namespace

TEST_F(QueueTest, FenceEndsTheDispatchAtTheFrameBoundary)
{
    QeMessageQueue queue(&messages, &handlers, "update_task");
    Log log;
    ASSERT_EQ(queue.registerHandler<TextMessage>(logText, &log), QE_OK);
    ASSERT_EQ(queue.registerHandler<QeFenceMessage>(logFence, &log), QE_OK);
    EXPECT_EQ(queue.post(TextMessage("A")), QE_OK);
    EXPECT_EQ(queue.post(TextMessage("B")), QE_OK);
    EXPECT_EQ(queue.post(QeFenceMessage()), QE_OK);
    EXPECT_EQ(queue.post(TextMessage("C")), QE_OK);
    queue.dispatch();
    EXPECT_EQ(log.seen, (std::vector<std::string>{"text:A", "text:B", "fence"}));
    EXPECT_EQ(queue.tryWait(), QE_OK); // C is still queued
    log.seen.clear();
    queue.dispatch();
    EXPECT_EQ(log.seen, (std::vector<std::string>{"text:C"}));
}

TEST_F(QueueTest, DispatchResultsAsATable)
{
    struct Case {
        const char* what;
        std::vector<uint32_t> answers;         // per handler call in the first dispatch
        bool postFromHandler;
        std::vector<std::string> firstDispatch;
        std::vector<std::string> secondDispatch;
    };
    const Case cases[] = {
        {"0 continues", {0, 0}, false, {"text:A", "text:B"}, {}},
        {"3 continues", {3, 3}, false, {"text:A", "text:B"}, {}},
        {"1 stops after the message", {1}, false, {"text:A"}, {"text:B"}},
        {"2 puts the message back at the head", {2}, false, {"text:A"}, {"text:A", "text:B"}},
        {"2 goes in front of what the handler posted", {2}, true, {"text:A"}, {"text:A", "text:B", "text:posted-meanwhile"}},
        {"an unknown result ends the dispatch", {9}, false, {"text:A"}, {"text:B"}},
    };
    for (const Case& c : cases) {
        QeMessageQueue queue(&messages, &handlers, "table");
        Log log;
        log.answers = c.answers;
        ASSERT_EQ(queue.registerHandler<TextMessage>(logText, &log), QE_OK);
        queue.post(TextMessage("A"));
        queue.post(TextMessage("B"));
        if (c.postFromHandler)
            log.postInto = &queue;
        queue.dispatch();
        EXPECT_EQ(log.seen, c.firstDispatch) << c.what;
        log.seen.clear();
        log.answers.clear();
        queue.dispatch();
        EXPECT_EQ(log.seen, c.secondDispatch) << c.what;
        EXPECT_EQ(messages.getUsedBytes(), 0u) << c.what; // every copy was freed
    }
}

TEST_F(QueueTest, APutBackOnlyMessageBecomesTheTail)
{
    QeMessageQueue queue(&messages, &handlers, "tail");
    Log log;
    log.answers = {2};
    queue.registerHandler<TextMessage>(logText, &log);
    queue.post(TextMessage("A"));
    queue.dispatch();
    queue.post(TextMessage("B")); // appended behind A
    log.seen.clear();
    queue.dispatch();
    EXPECT_EQ(log.seen, (std::vector<std::string>{"text:A", "text:B"}));
}

TEST_F(QueueTest, MessagesWithoutHandlerAreDroppedAndTheDispatchGoesOn)
{
    QeMessageQueue queue(&messages, &handlers, "drop");
    Log log;
    queue.registerHandler<TextMessage>(logText, &log);
    queue.post(OtherMessage());
    queue.post(TextMessage("after"));
    queue.dispatch();
    EXPECT_EQ(log.seen, (std::vector<std::string>{"text:after"}));
    EXPECT_EQ(messages.getUsedBytes(), 0u);
}

TEST_F(QueueTest, AFullMessagePoolRefusesWith12AndLeavesTheQueue)
{
    qetest::QeTestHeap small("small", 2048);
    QeMessageQueue queue(&small, &handlers, "full");
    Log log;
    queue.registerHandler<TextMessage>(logText, &log);
    uint32_t accepted = 0;
    QEerrno err = QE_OK;
    while ((err = queue.post(TextMessage("x"))) == QE_OK)
        ++accepted;
    EXPECT_EQ(err, QE_ENOMEM);
    EXPECT_GT(accepted, 0u);
    queue.dispatch();
    EXPECT_EQ(log.seen.size(), accepted);
    EXPECT_EQ(queue.post(TextMessage("again")), QE_OK); // room once dispatched
}

TEST_F(QueueTest, SetHandlerTwiceFreesTheFirstRecord)
{
    QeMessageQueue queue(&messages, &handlers, "twice");
    Log first, second;
    queue.registerHandler<TextMessage>(logText, &first);
    const uint32_t used = handlers.getUsedBytes();
    queue.registerHandler<TextMessage>(logText, &second);
    EXPECT_EQ(handlers.getUsedBytes(), used); // the first record went back to the pool
    queue.post(TextMessage("m"));
    queue.dispatch();
    EXPECT_TRUE(first.seen.empty());
    EXPECT_EQ(second.seen.size(), 1u);
}

// Removal takes only the handler that is still registered for the type: one replaced by a
// later registration stays, and a removed type's messages are dropped unseen, even right after
// the dispatch cached the handler.
TEST_F(QueueTest, UnregisteringTakesOnlyTheHandlerStillRegistered)
{
    QeMessageQueue queue(&messages, &handlers, "unregister");
    Log first, second;
    ASSERT_EQ(queue.registerHandler<TextMessage>(logText, &first), QE_OK);
    ASSERT_EQ(queue.registerHandler<TextMessage>(logText, &second), QE_OK);
    const uint32_t withOne = handlers.getUsedBytes();
    EXPECT_EQ(queue.unregisterHandler<TextMessage>(logText, &first), QE_ENOENT); // replaced already
    EXPECT_EQ(queue.unregisterHandler<OtherMessage>(logText, &second), QE_ENOENT); // never registered
    queue.post(TextMessage("kept"));
    queue.dispatch();
    ASSERT_EQ(second.seen.size(), 1u);

    EXPECT_EQ(queue.unregisterHandler<TextMessage>(logText, &second), QE_OK);
    EXPECT_LT(handlers.getUsedBytes(), withOne); // the record went back
    queue.post(TextMessage("dropped"));
    queue.dispatch();
    EXPECT_EQ(second.seen.size(), 1u);
    EXPECT_TRUE(first.seen.empty());
    EXPECT_EQ(queue.unregisterHandler<TextMessage>(logText, &second), QE_ENOENT);

    ASSERT_EQ(queue.registerHandler<TextMessage>(logText, &first), QE_OK); // the type can be had again
    queue.post(TextMessage("again"));
    queue.dispatch();
    EXPECT_EQ(first.seen.size(), 1u);
}

namespace {

// Stops the dispatch at the message whose value is `stopAt`; records every value seen.
struct Stopper {
    uint32_t stopAt;
    std::vector<uint32_t> seen;
};

uint32_t stopAtValue(void* context, QeMessage* message)
{
    Stopper* s = static_cast<Stopper*>(context);
    const uint32_t value = static_cast<NumberMessage*>(message)->value;
    s->seen.push_back(value);
    return value == s->stopAt ? QE_DISPATCH_STOP : QE_DISPATCH_CONTINUE;
}

} // namespace

// A dispatch that stops deep in a long run leaves the rest queued in order, and the memory of
// what it handled goes back to the pool once the queue has been found empty.
TEST_F(QueueTest, AStopDeepInALongRunKeepsTheRestInOrder)
{
    QeMessageQueue queue(&messages, &handlers, "long");
    Stopper stopper{70, {}};
    ASSERT_EQ(queue.registerHandler<NumberMessage>(stopAtValue, &stopper), QE_OK);
    for (uint32_t i = 0; i < 100; ++i)
        ASSERT_EQ(queue.post(NumberMessage(0, i)), QE_OK);
    queue.dispatch();
    ASSERT_EQ(stopper.seen.size(), 71u);
    EXPECT_EQ(stopper.seen.back(), 70u);
    EXPECT_EQ(queue.tryWait(), QE_OK); // 29 still queued
    EXPECT_GT(messages.getUsedBytes(), 0u);
    for (uint32_t i = 100; i < 110; ++i) // reuse the handled messages' memory
        ASSERT_EQ(queue.post(NumberMessage(0, i)), QE_OK);
    stopper.seen.clear();
    queue.dispatch();
    ASSERT_EQ(stopper.seen.size(), 39u);
    for (uint32_t i = 0; i < 39; ++i)
        EXPECT_EQ(stopper.seen[i], 71u + i);
    EXPECT_EQ(queue.tryWait(), QE_ETIMEDOUT);
    EXPECT_EQ(messages.getUsedBytes(), 0u);
}

namespace {

// Larger than the blocks a NumberMessage leaves behind.
struct WideMessage : QeMessage {
    WideMessage() = default;
    explicit WideMessage(uint32_t v)
    {
        for (uint32_t& word : payload)
            word = v;
    }
    const char* getTypeName() const override { return "wide"; }
    uint32_t payload[32] = {};
};

struct WideLog {
    std::vector<uint32_t> seen;
    bool intact = true;
};

uint32_t logWide(void* context, QeMessage* message)
{
    WideLog* log = static_cast<WideLog*>(context);
    const WideMessage* wide = static_cast<WideMessage*>(message);
    for (uint32_t word : wide->payload)
        log->intact = log->intact && word == wide->payload[0];
    log->seen.push_back(wide->payload[0]);
    return QE_DISPATCH_CONTINUE;
}

} // namespace

// Posts of a larger message while the queue holds the small blocks of handled ones: the small
// blocks are not reused for it, nothing is overwritten, and all goes back once found empty.
TEST_F(QueueTest, LargerMessagesAfterSmallOnesGetBlocksOfTheirOwn)
{
    QeMessageQueue queue(&messages, &handlers, "sizes");
    Stopper stopper{70, {}};
    WideLog wide;
    ASSERT_EQ(queue.registerHandler<NumberMessage>(stopAtValue, &stopper), QE_OK);
    ASSERT_EQ(queue.registerHandler<WideMessage>(logWide, &wide), QE_OK);
    for (uint32_t i = 0; i < 100; ++i)
        ASSERT_EQ(queue.post(NumberMessage(0, i)), QE_OK);
    queue.dispatch(); // stops at 70 with the handled blocks kept for reuse
    for (uint32_t i = 0; i < 40; ++i)
        ASSERT_EQ(queue.post(WideMessage(i)), QE_OK);
    for (uint32_t i = 100; i < 140; ++i)
        ASSERT_EQ(queue.post(NumberMessage(0, i)), QE_OK);
    stopper.stopAt = ~0u;
    stopper.seen.clear();
    queue.dispatch();
    ASSERT_EQ(stopper.seen.size(), 29u + 40u);
    EXPECT_EQ(stopper.seen.front(), 71u);
    EXPECT_EQ(stopper.seen.back(), 139u);
    ASSERT_EQ(wide.seen.size(), 40u);
    for (uint32_t i = 0; i < 40; ++i)
        EXPECT_EQ(wide.seen[i], i);
    EXPECT_TRUE(wide.intact);
    EXPECT_EQ(messages.getUsedBytes(), 0u);
}

TEST_F(QueueTest, TheQueueIsAWaitObject)
{
    QeMessageQueue queue(&messages, &handlers, "wait");
    EXPECT_EQ(queue.tryWait(), QE_ETIMEDOUT);
    queue.post(TextMessage("m"));
    EXPECT_EQ(queue.tryWait(), QE_OK);
    EXPECT_EQ(queue.tryWait(), QE_OK); // manual reset: stays set while queued
    QeMessage* m = queue.pop();
    ASSERT_NE(m, nullptr);
    m->~QeMessage();
    messages.deallocate(m);
    EXPECT_EQ(queue.pop(), nullptr);
    EXPECT_EQ(queue.tryWait(), QE_ETIMEDOUT);
    queue.post(TextMessage("n"));
    QeSyncObject* objects[1] = {&queue};
    uint32_t index = 9;
    EXPECT_EQ(qeWaitForMultiple(objects, 1, 0, false, &index), QE_OK);
    EXPECT_EQ(index, 0u);
}

namespace {

// Posts into its queue from its own destructor: the queue is closing by then.
struct ClosingProbe : QeMessage {
    ClosingProbe() = default;
    ClosingProbe(QeMessageQueue* q, QEerrno* r) : queue(q), result(r) {}
    ClosingProbe(const ClosingProbe& o) : QeMessage(o), queue(o.queue), result(o.result), armed(true) {}
    ~ClosingProbe() override
    {
        if (armed && queue != nullptr)
            *result = queue->post(TextMessage("late"));
    }
    const char* getTypeName() const override { return "probe"; }
    QeMessageQueue* queue = nullptr;
    QEerrno* result = nullptr;
    bool armed = false;
};

} // namespace

TEST_F(QueueTest, PostingIntoAClosedQueueGives88)
{
    QEerrno result = QE_OK;
    {
        QeMessageQueue queue(&messages, &handlers, "closing");
        ClosingProbe probe(&queue, &result);
        ASSERT_EQ(queue.post(probe), QE_OK);
    } // the destructor closes the queue, then drains the probe
    EXPECT_EQ(result, QE_EDOOFUS);
    EXPECT_EQ(messages.getUsedBytes(), 0u);
}

TEST_F(QueueTest, DirectoryNamesIdsAndReferences)
{
    EXPECT_EQ(QeInterThreadDirectory::registerObject(nullptr, nullptr), 0u);
    uintptr_t firstId;
    {
        QeMessageQueue first(&messages, &handlers, "render_task");
        QeMessageQueue second(&messages, &handlers, "render_task");
        firstId = first.getId();
        EXPECT_NE(firstId, 0u);
        EXPECT_EQ(second.getId(), firstId);
        EXPECT_EQ(QeInterThreadDirectory::lookupName("render_task"), &first);
        EXPECT_EQ(QeInterThreadDirectory::lookupId(firstId), &first);
        {
            QeRef ref = QeInterThreadDirectory::lookup("render_task");
            EXPECT_EQ(ref.getQueue(), &first);
            EXPECT_EQ(first.getRefCount(), 1u);
            QeRef copy = ref;
            EXPECT_EQ(first.getRefCount(), 2u);
        }
        EXPECT_EQ(first.getRefCount(), 0u);
        EXPECT_EQ(QeInterThreadDirectory::lookup("nobody").get(), nullptr);
    }
    EXPECT_EQ(QeInterThreadDirectory::lookup("render_task").get(), nullptr);
    EXPECT_EQ(QeInterThreadDirectory::lookupId(firstId), nullptr);
    EXPECT_EQ(storage.getUsedBytes(), 0u); // the interned name went back
}

// ---- multicast ----

namespace {

struct Call {
    std::vector<std::string>* order;
    const char* name;
    uint32_t answer;
};

uint32_t recordCall(void* context, QeMessage*)
{
    Call* c = static_cast<Call*>(context);
    c->order->push_back(c->name);
    return c->answer;
}

} // namespace

TEST_F(QueueTest, MulticastCallsNewestFirstAndStopsAtTheFirstNonZero)
{
    QeMulticastMessageQueue queue(&messages, &handlers, "WorldMessages");
    std::vector<std::string> order;
    Call h1 = {&order, "H1", 0};
    Call h2 = {&order, "H2", 3};
    Call other = {&order, "O", 0};
    ASSERT_EQ(queue.registerMulticastHandler<TextMessage>(recordCall, &h1), QE_OK);
    ASSERT_EQ(queue.registerMulticastHandler<TextMessage>(recordCall, &h2), QE_OK);
    ASSERT_EQ(queue.registerMulticastHandler<OtherMessage>(recordCall, &other), QE_OK);
    queue.post(TextMessage("a"));
    queue.post(OtherMessage());
    queue.dispatch();
    // H2 (newest) answers 3: H1 is skipped and the dispatch goes on to the next message.
    EXPECT_EQ(order, (std::vector<std::string>{"H2", "O"}));

    order.clear();
    h2.answer = 0;
    queue.post(TextMessage("b"));
    queue.dispatch();
    EXPECT_EQ(order, (std::vector<std::string>{"H2", "H1"}));
}

TEST_F(QueueTest, MulticastHandlerRemoval)
{
    QeMulticastMessageQueue queue(&messages, &handlers, "remove");
    std::vector<std::string> order;
    Call h1 = {&order, "H1", 0};
    Call h2 = {&order, "H2", 0};
    queue.registerMulticastHandler<TextMessage>(recordCall, &h1);
    queue.registerMulticastHandler<TextMessage>(recordCall, &h2);
    queue.registerMulticastHandler<TextMessage>(recordCall, &h1);
    EXPECT_EQ(queue.handlerCount("text"), 3u);
    // Only the callback matches: nothing is removed.
    EXPECT_EQ(queue.unregisterMulticastHandler<TextMessage>(recordCall, &order), QE_OK);
    EXPECT_EQ(queue.handlerCount("text"), 3u);
    // Every record with this callback and context goes; the others keep their order.
    EXPECT_EQ(queue.unregisterMulticastHandler<TextMessage>(recordCall, &h1), QE_OK);
    EXPECT_EQ(queue.handlerCount("text"), 1u);
    EXPECT_EQ(queue.unregisterMulticastHandler<TextMessage>(recordCall, &h2), QE_OK);
    EXPECT_EQ(queue.handlerCount("text"), 0u);
    EXPECT_EQ(queue.unregisterMulticastHandler<OtherMessage>(recordCall, &h2), QE_OK); // no list: nothing
    queue.post(TextMessage("x"));
    queue.dispatch();
    EXPECT_TRUE(order.empty());
}

namespace {

// A handler that takes itself off the queue's list while it is being called.
struct SelfRemoving {
    QeMulticastMessageQueue* queue;
    std::vector<std::string>* order;
    const char* name;
};

uint32_t removeSelf(void* context, QeMessage*)
{
    SelfRemoving* h = static_cast<SelfRemoving*>(context);
    h->order->push_back(h->name);
    EXPECT_EQ(h->queue->unregisterMulticastHandler<TextMessage>(removeSelf, h), QE_OK);
    return QE_DISPATCH_CONTINUE;
}

} // namespace

TEST_F(QueueTest, MulticastHandlerMayRemoveItselfWhileCalled)
{
    struct Case {
        const char* what;
        bool withOther; // a second, older handler that stays
    };
    const Case cases[] = {{"the only handler", false}, {"the newest of two", true}};
    for (const Case& c : cases) {
        QeMulticastMessageQueue queue(&messages, &handlers, "self_remove");
        std::vector<std::string> order;
        Call other = {&order, "O", 0};
        SelfRemoving once = {&queue, &order, "S"};
        if (c.withOther) {
            ASSERT_EQ(queue.registerMulticastHandler<TextMessage>(recordCall, &other), QE_OK);
        }
        ASSERT_EQ(queue.registerMulticastHandler<TextMessage>(removeSelf, &once), QE_OK);
        queue.post(TextMessage("a"));
        queue.post(TextMessage("b"));
        queue.dispatch();
        // Every handler listed when a message arrives hears it; the removed one hears no more.
        const std::vector<std::string> expected =
            c.withOther ? std::vector<std::string>{"S", "O", "O"} : std::vector<std::string>{"S"};
        EXPECT_EQ(order, expected) << c.what;
        EXPECT_EQ(queue.handlerCount("text"), c.withOther ? 1u : 0u) << c.what;
    }
}

namespace {

// On its first call: removes `victim` and adds `added`.
struct Rearranging {
    QeMulticastMessageQueue* queue;
    std::vector<std::string>* order;
    Call* victim;
    Call* added;
};

uint32_t rearrange(void* context, QeMessage*)
{
    Rearranging* r = static_cast<Rearranging*>(context);
    r->order->push_back("R");
    if (r->victim != nullptr) {
        EXPECT_EQ(r->queue->unregisterMulticastHandler<TextMessage>(recordCall, r->victim), QE_OK);
        EXPECT_EQ(r->queue->registerMulticastHandler<TextMessage>(recordCall, r->added), QE_OK);
        r->victim = nullptr;
    }
    return QE_DISPATCH_CONTINUE;
}

} // namespace

TEST_F(QueueTest, MulticastHandlersRemovedOrAddedWhileCalledTakeEffectAtOnce)
{
    QeMulticastMessageQueue queue(&messages, &handlers, "rearrange");
    std::vector<std::string> order;
    Call older = {&order, "O", 0};
    Call added = {&order, "N", 0};
    Rearranging r = {&queue, &order, &older, &added};
    ASSERT_EQ(queue.registerMulticastHandler<TextMessage>(recordCall, &older), QE_OK);
    ASSERT_EQ(queue.registerMulticastHandler<TextMessage>(rearrange, &r), QE_OK);
    queue.post(TextMessage("a"));
    queue.post(TextMessage("b"));
    queue.dispatch();
    // The removed handler hears nothing more, not even the message being handled; the added
    // one (newest, so first) hears the next message.
    EXPECT_EQ(order, (std::vector<std::string>{"R", "N", "R"}));
    EXPECT_EQ(queue.handlerCount("text"), 2u);
}

// ---- a handler pool with no room when the queue is built ----

// The handler map comes from the handler pool too. A queue built while that pool is full
// stays usable: messages without a map have no handler, registration reports the refusal
// with 12, and the map is built by the first registration that finds room.
TEST_F(QueueTest, AQueueBuiltOnARefusingHandlerPoolDropsMessagesAndRegistersLater)
{
    struct Case {
        const char* what;
        bool multicast;
    };
    const Case cases[] = {{"plain", false}, {"multicast", true}};
    for (const Case& c : cases) {
        qetest::QeTestPool refusing;
        refusing.failAfter(0);
        {
            QeMessageQueue plainQueue(&messages, &refusing, "no_map_plain");
            QeMulticastMessageQueue multicastQueue(&messages, &refusing, "no_map_multicast");
            QeMessageQueue& queue = c.multicast ? multicastQueue : plainQueue;
            Log log;
            auto registerText = [&]() {
                return c.multicast ? multicastQueue.registerMulticastHandler<TextMessage>(logText, &log)
                                   : plainQueue.registerHandler<TextMessage>(logText, &log);
            };
            EXPECT_TRUE(queue.isOpen()) << c.what;
            EXPECT_EQ(registerText(), QE_ENOMEM) << c.what;
            if (c.multicast) {
                EXPECT_EQ(multicastQueue.unregisterMulticastHandler<TextMessage>(logText, &log), QE_OK);
                EXPECT_EQ(multicastQueue.handlerCount("text"), 0u);
            }
            EXPECT_EQ(queue.post(TextMessage("unheard")), QE_OK) << c.what;
            queue.dispatch(); // no handler: dropped unseen
            EXPECT_TRUE(log.seen.empty()) << c.what;
            EXPECT_EQ(messages.getUsedBytes(), 0u) << c.what;

            refusing.failAfter(-1);
            EXPECT_EQ(registerText(), QE_OK) << c.what;
            EXPECT_EQ(queue.post(TextMessage("heard")), QE_OK) << c.what;
            queue.dispatch();
            EXPECT_EQ(log.seen, (std::vector<std::string>{"text:heard"})) << c.what;
        }
        EXPECT_EQ(refusing.getLiveCount(), 0) << c.what; // the late map and records went back
    }
}

TEST_F(QueueTest, RegistrationGives12WhenTheHandlerPoolRefusesTheRecord)
{
    qetest::QeTestPool pool;
    QeMessageQueue plainQueue(&messages, &pool, "record_plain");
    QeMulticastMessageQueue multicastQueue(&messages, &pool, "record_multicast");
    Log log;
    pool.failAfter(0);
    EXPECT_EQ(plainQueue.registerHandler<TextMessage>(logText, &log), QE_ENOMEM);
    EXPECT_EQ(multicastQueue.registerMulticastHandler<TextMessage>(logText, &log), QE_ENOMEM);
    pool.failAfter(-1);
}

// ---- several producers ----

namespace {

struct Tally {
    std::vector<uint32_t> next; // per producer: the value expected next (order per producer kept)
    uint32_t received = 0;
    bool inOrder = true;
};

uint32_t countNumber(void* context, QeMessage* message)
{
    Tally* t = static_cast<Tally*>(context);
    NumberMessage* n = static_cast<NumberMessage*>(message);
    if (n->value != t->next[n->producer])
        t->inOrder = false;
    t->next[n->producer] = n->value + 1;
    ++t->received;
    return 0;
}

} // namespace

TEST_F(QueueTest, ThreeProducersOneOwner)
{
    const uint32_t PRODUCERS = 3;
    const uint32_t EACH = 20000;
    QeMessageQueue queue(&messages, &handlers, "producers");
    Tally tally;
    tally.next.assign(PRODUCERS, 0);
    queue.registerHandler<NumberMessage>(countNumber, &tally);
    std::vector<std::thread> producers;
    for (uint32_t p = 0; p < PRODUCERS; ++p) {
        producers.emplace_back([&queue, p] {
            QeRef ref = QeInterThreadDirectory::lookup("producers");
            for (uint32_t i = 0; i < EACH;) {
                if (ref.getQueue()->post(NumberMessage(p, i)) == QE_OK)
                    ++i;
                else
                    std::this_thread::yield(); // pool full: the owner catches up
            }
        });
    }
    while (tally.received < PRODUCERS * EACH) {
        queue.wait(100);
        queue.dispatch();
    }
    for (std::thread& t : producers)
        t.join();
    EXPECT_EQ(tally.received, PRODUCERS * EACH);
    EXPECT_TRUE(tally.inOrder);
    EXPECT_EQ(messages.getUsedBytes(), 0u);
}
