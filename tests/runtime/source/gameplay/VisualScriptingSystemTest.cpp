// The visual scripting queue and node lists.
#include "gameplay/trackside/VisualScriptingSystem.h"

#include "base/core/QeObjectTypeInfo.h"
#include "runtime/source/gameplay/GameSystemTestHeaps.h"

#include <gtest/gtest.h>

#include <vector>

using namespace game;

namespace {

// Checks how the system queues nodes, runs them from update() and keeps nodes marked as queued out
// of node lists. RecordingNode appends its tag to a log owned by the test, so the log shows the
// run order, and it can queue another node from inside process(). A node's id doubles as its
// queued mark: queueNode() replaces it with kQueuedId, and the update restores it before the node
// runs.
class RecordingNode final : public VisualScriptingSystemNode {
public:
    explicit RecordingNode(std::vector<int>* log, int tag, uint16_t nodeId) : log(log), tag(tag) { id = nodeId; }
    void process() override
    {
        log->push_back(tag);
        // Copied during the call, so a test can tell a restored id from one still holding
        // kQueuedId.
        seenId = id;
        if (requeue != nullptr && system != nullptr)
            system->queueNode(requeue);
    }
    std::vector<int>* log;
    int tag;
    uint16_t seenId = 0;
    VisualScriptingSystem* system = nullptr;
    VisualScriptingSystemNode* requeue = nullptr;
};

class VisualScripting : public ::testing::Test {
protected:
    void SetUp() override
    {
        heaps.setUp({"VISUALSCRIPTING"});
        system.setMemoryContexts(&heaps.table);
        ASSERT_EQ(system.initialise(), qevo::QE_OK);
    }
    // Declared before the system so that it is destroyed after it; the system is given a pointer
    // to this table.
    gametest::GameSystemTestHeaps heaps;
    VisualScriptingSystem system;
};

} // namespace

TEST(VisualScriptingSystem, TypeRecords)
{
    EXPECT_STREQ(VisualScriptingSystem::typeInfo.getShortName(), "VScriptSys");
    EXPECT_STREQ(VisualScriptingSystem::typeInfo.getClassName(), "game::VisualScriptingSystem");
    EXPECT_STREQ(VisualScriptingSystemNode::typeInfo.getShortName(), "VScriptSysNode");
    // No memory contexts are set here, so both initialise() and queueNode() answer QE_EFAULT.
    VisualScriptingSystem bare;
    EXPECT_EQ(bare.initialise(), qevo::QE_EFAULT);
    std::vector<int> log;
    RecordingNode node(&log, 1, 3);
    EXPECT_EQ(bare.queueNode(&node), qevo::QE_EFAULT);
    EXPECT_EQ(node.id, 3) << "a node that was not queued keeps its id";
}

TEST_F(VisualScripting, QueueNodeActivatesAndTheUpdateRunsTheQueue)
{
    std::vector<int> log;
    RecordingNode first(&log, 1, 10);
    RecordingNode second(&log, 2, 11);
    RecordingNode later(&log, 3, 12);
    first.system = &system;
    first.requeue = &later; // queued while the queue runs: waits for the next update
    EXPECT_EQ(system.active, 0);
    ASSERT_EQ(system.queueNode(&first), qevo::QE_OK);
    EXPECT_EQ(system.active, 1);
    EXPECT_EQ(first.id, VisualScriptingSystem::kQueuedId);
    ASSERT_EQ(system.queueNode(&second), qevo::QE_OK);

    EXPECT_EQ(system.update(0.016f), qevo::QE_OK);
    EXPECT_EQ(log, (std::vector<int>{1, 2}));
    EXPECT_EQ(first.seenId, 10) << "the id is given back before the node runs";
    // The one left is `later`, queued by `first` during the run, which is why the system stays
    // active.
    EXPECT_EQ(system.getQueuedCount(), 1u);
    EXPECT_EQ(system.active, 1);
    system.update(0.016f);
    EXPECT_EQ(log, (std::vector<int>{1, 2, 3}));
    EXPECT_EQ(system.active, 0) << "rests once the queue is empty";
    // Leaves a node waiting, so the zero count after shutdown() shows that the queue was emptied.
    ASSERT_EQ(system.queueNode(&second), qevo::QE_OK);
    EXPECT_EQ(system.shutdown(), qevo::QE_OK);
    EXPECT_EQ(system.getQueuedCount(), 0u);
}

TEST_F(VisualScripting, NodeListsLeaveQueuedNodesOut)
{
    std::vector<int> log;
    RecordingNode plain(&log, 1, 5);
    // Gets the mark straight from the constructor, without queueNode(), so the id alone decides.
    RecordingNode queued(&log, 2, VisualScriptingSystem::kQueuedId);
    RecordingNode third(&log, 3, 7);
    qetest::QeTestPool pool;
    qevo::QeArray<VisualScriptingSystemNode*> list(pool);
    ASSERT_EQ(list.setCapacity(0, 2), qevo::QE_OK);
    EXPECT_EQ(VisualScriptingSystem::addToNodeList(list, &plain), qevo::QE_OK);
    // A skipped node still answers QE_OK; only the size shows that it was left out.
    EXPECT_EQ(VisualScriptingSystem::addToNodeList(list, &queued), qevo::QE_OK);
    EXPECT_EQ(list.size(), 1u) << "a node with id 0xffff is not added";
    EXPECT_EQ(VisualScriptingSystem::addToNodeList(list, &third), qevo::QE_OK);
    EXPECT_EQ(VisualScriptingSystem::addToNodeList(list, &plain), qevo::QE_ENOMEM) << "full at its maximum";
    EXPECT_EQ(list.size(), 2u);
}
