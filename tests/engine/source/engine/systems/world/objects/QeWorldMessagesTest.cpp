// World messages and their dispatcher: the queue's life, what a queued copy carries and owns,
// and posting into a closed queue or a full pool.
#include "engine/systems/world/objects/QeWorldMessages.h"

#include "engine/source/tasks/messaging/QeDirectoryTestFixture.h"
#include "engine/systems/world/objects/QeWorldMessageDispatcherModule.h"
#include "support/QeFakeModuleSystem.h"
#include "support/QeTestPool.h"
#include "tasks/messaging/QeInterThreadDirectory.h"
#include "tasks/messaging/QeMessageQueue.h"
#include "tasks/modules/QeApplicationServices.h"
#include "tasks/modules/QeFrameTiming.h"
#include "tasks/modules/QeModuleSystem.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace qevo;

namespace {

using FakeModuleSystem = qetest::QeFakeModuleSystem;

// What a handler saw of each message.
struct Seen {
    // The values are copied out because the queued message is destroyed once it has been handled,
    // while the tests look at them after the dispatch.
    std::string type;
    QeGameObjectInstance* instance;
    QeDSTAsset* source;
    uint32_t* slot;
    uint32_t handle;
    uint8_t ownsPayload;
    QeIAllocPool* allocator;
    // Kept for comparing addresses only; the block may already be back in its pool when a test
    // reads this.
    void* payload;
    uint32_t value;
    uint32_t mode;
};

// One handler serves both message types. The context is the fixture's vector, given at
// registration, and each message adds one entry to it.
uint32_t record(void* context, QeMessage* message)
{
    const QeWorldMessage* m = static_cast<QeWorldMessage*>(message);
    const std::string type = message->getTypeName();
    // Only the create message has a mode, so the type name is checked before the downcast; a
    // destroy message is recorded with 0.
    const uint32_t mode = type == "CreateInstance" ? static_cast<QeCreateInstanceMessage*>(message)->mode : 0;
    static_cast<std::vector<Seen>*>(context)->push_back(
        {type, m->instance, m->source, m->slot, m->handle, m->ownsPayload, m->payloadAllocator, m->payload, m->value, mode});
    return QE_DISPATCH_CONTINUE;
}

// Sets up a running dispatcher with a handler for both message types. Posting only fills the
// queue; nothing reaches `seen` until dispatch() runs the module's update.
class WorldMessagesTest : public QeDirectoryTest {
protected:
    void SetUp() override
    {
        QeDirectoryTest::SetUp();
        // The application must be registered before resolveDependencies, which fails with
        // QE_EINVAL without it.
        system.modules["Application"] = &application;
        // Handing over the pool directly lets initialise succeed although this application has no
        // heap contexts to take one from.
        dispatcher.setPool(&pool);
        ASSERT_EQ(dispatcher.resolveDependencies(system), QE_OK);
        ASSERT_EQ(dispatcher.initialise(), QE_OK);
        queue = dispatcher.getQueue();
        ASSERT_NE(queue, nullptr);
        ASSERT_EQ(queue->registerMulticastHandler<QeCreateInstanceMessage>(&record, &seen), QE_OK);
        ASSERT_EQ(queue->registerMulticastHandler<QeDestroyInstanceMessage>(&record, &seen), QE_OK);
    }
    void TearDown() override
    {
        // Before the base class, so that the queue leaves the directory while the directory is
        // still there. Some tests have shut the dispatcher down themselves, which makes this a
        // second call.
        dispatcher.shutdown();
        QeDirectoryTest::TearDown();
    }
    void dispatch() { dispatcher.update(QeFrameTiming()); }

    // Separate pools keep the counts apart: `pool` serves the dispatcher and its queued messages,
    // `payloads` the blocks that messages carry, and `systemPool` the module system.
    qetest::QeTestPool pool;
    qetest::QeTestPool payloads;
    qetest::QeTestPool systemPool;
    FakeModuleSystem system{&systemPool};
    QeApplicationServices application;
    QeWorldMessageDispatcherModule dispatcher;
    QeMulticastMessageQueue* queue = nullptr;
    std::vector<Seen> seen;
};

} // namespace

// The two needs fail at different steps: a missing application stops resolveDependencies, while a
// missing pool shows only in initialise, which then leaves no queue behind.
TEST(WorldMessageDispatcher, NeedsTheApplicationAndItsPool)
{
    qetest::QeTestPool pool;
    FakeModuleSystem system(&pool);
    QeWorldMessageDispatcherModule dispatcher;
    EXPECT_EQ(dispatcher.resolveDependencies(system), QE_EINVAL);
    QeApplicationServices application; // no heap contexts: no "IXO_WORLD_MESSAGES"
    system.modules["Application"] = &application;
    EXPECT_EQ(dispatcher.resolveDependencies(system), QE_OK);
    EXPECT_EQ(dispatcher.initialise(), QE_EFAULT);
    EXPECT_EQ(dispatcher.getQueue(), nullptr);
}

TEST_F(WorldMessagesTest, TheQueueIsFoundByNameFromInitialiseToShutdown)
{
    EXPECT_EQ(QeInterThreadDirectory::lookup("WorldMessages").getQueue(), queue);
    // A repeated initialise is refused, and the queue from the first one goes on working, as the
    // post below shows.
    EXPECT_EQ(dispatcher.initialise(), QE_EALREADY);
    // The temporary message dies at the end of this statement, so what is delivered later has to
    // be the queue's own copy.
    EXPECT_EQ(queue->post(QeDestroyInstanceMessage()), QE_OK);
    EXPECT_TRUE(seen.empty()); // delivered only by the dispatcher's update
    dispatch();
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].type, "DestroyInstance");
    EXPECT_EQ(dispatcher.shutdown(), QE_OK);
    EXPECT_EQ(dispatcher.getQueue(), nullptr);
    EXPECT_EQ(QeInterThreadDirectory::lookup("WorldMessages").get(), nullptr);
    EXPECT_EQ(pool.getLiveCount(), 0);
}

TEST_F(WorldMessagesTest, TheQueuedCopyCarriesEveryFieldAndOwnsThePayload)
{
    uint32_t slot = 0;
    QeCreateInstanceMessage create;
    // Only the address counts here: the test compares the pointer and never reads an instance
    // through it.
    create.instance = reinterpret_cast<QeGameObjectInstance*>(&slot);
    create.slot = &slot;
    create.handle = 41;
    create.payloadAllocator = &payloads;
    create.payload = payloads.allocate(24, 8);
    create.value = 99;
    create.mode = QE_CREATE_INSTANCE_FROM_ASSET_NETWORKED;
    // Posting makes the copy that owns the payload. The handler therefore sees ownsPayload as 1,
    // while the poster's own message still has 0 and must not free the block.
    ASSERT_EQ(queue->post(create), QE_OK);
    dispatch();
    ASSERT_EQ(seen.size(), 1u);
    const Seen& s = seen[0];
    EXPECT_EQ(s.type, "CreateInstance");
    EXPECT_EQ(s.instance, create.instance);
    EXPECT_EQ(s.slot, &slot);
    EXPECT_EQ(s.handle, 41u);
    EXPECT_EQ(s.ownsPayload, 1);
    EXPECT_EQ(s.allocator, &payloads);
    EXPECT_EQ(s.payload, create.payload);
    EXPECT_EQ(s.value, 99u);
    EXPECT_EQ(s.mode, 7u);
    // The handled copy gave the payload back; the poster, owning nothing, frees nothing.
    EXPECT_EQ(payloads.getLiveCount(), 0);
    EXPECT_EQ(create.ownsPayload, 0);
}

TEST_F(WorldMessagesTest, APayloadGoesBackOnceAndOnlyWithBothAllocatorAndBlock)
{
    struct Case {
        bool allocator;
        bool payload;
        int liveAfter; // payload blocks still live once the queued copy is gone
    };
    // The second row is the one that stays live: a block without an allocator has nowhere to go
    // back to, so the test frees it below. In the last two rows there is no block to return.
    const Case cases[] = {{true, true, 0}, {false, true, 1}, {true, false, 0}, {false, false, 0}};
    for (const Case& c : cases) {
        void* block = c.payload ? payloads.allocate(16, 8) : nullptr;
        {
            // The inner scope destroys the poster's message before the dispatch. If its destructor
            // also gave the block back, the block would be freed twice.
            QeDestroyInstanceMessage message;
            message.payloadAllocator = c.allocator ? &payloads : nullptr;
            message.payload = block;
            ASSERT_EQ(queue->post(message), QE_OK);
        }
        dispatch();
        EXPECT_EQ(payloads.getLiveCount(), c.liveAfter) << c.allocator << c.payload;
        if (c.liveAfter != 0)
            payloads.deallocate(block);
    }
    // A message left in the queue gives its payload back when the queue is closed.
    QeCreateInstanceMessage pending;
    pending.payloadAllocator = &payloads;
    pending.payload = payloads.allocate(16, 8);
    ASSERT_EQ(queue->post(pending), QE_OK);
    // No dispatch comes before this, so the payload can only have been returned by the shutdown
    // destroying the queued copy.
    dispatcher.shutdown();
    EXPECT_EQ(payloads.getLiveCount(), 0);
}

namespace {

// Posts into the world queue from its destructor, which runs while the queue is being closed.
struct ClosingProbe : QeCreateInstanceMessage {
    ClosingProbe() = default;
    // Copying is what arms the probe. Only the queue's copy posts from its destructor; the one on
    // the test's stack stays unarmed and does nothing when it dies after the queue is gone.
    ClosingProbe(const ClosingProbe& o) : QeCreateInstanceMessage(o), target(o.target), result(o.result), armed(true) {}
    ~ClosingProbe() override
    {
        if (armed)
            *result = target->post(QeDestroyInstanceMessage());
    }
    QeMessageQueue* target = nullptr;
    QEerrno* result = nullptr;
    bool armed = false;
};

} // namespace

TEST_F(WorldMessagesTest, PostingIntoTheClosedQueueGives88AndQueuesNothing)
{
    QEerrno result = QE_OK;
    ClosingProbe probe;
    probe.target = queue;
    probe.result = &result;
    ASSERT_EQ(queue->post(probe), QE_OK);
    dispatcher.shutdown(); // closes the queue, then frees the probe
    // The result started as QE_OK, so this value also proves that the destructor ran and tried to
    // post while the queue was closing.
    EXPECT_EQ(result, QE_EDOOFUS);
    EXPECT_TRUE(seen.empty());
    // A message accepted during the closing would still hold memory from this pool.
    EXPECT_EQ(pool.getLiveCount(), 0);
}

TEST_F(WorldMessagesTest, AFullPoolGives12AndQueuesNothing)
{
    // With 0 the next allocation fails; -1 below takes the limit off again. The dispatch after
    // that shows that the failed post left no partial message in the queue.
    pool.failAfter(0);
    EXPECT_EQ(queue->post(QeCreateInstanceMessage()), QE_ENOMEM);
    pool.failAfter(-1);
    dispatch();
    EXPECT_TRUE(seen.empty());
}
