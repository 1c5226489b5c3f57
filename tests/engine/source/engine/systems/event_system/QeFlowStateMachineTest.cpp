// The flow document reader and the state tree's walk: documents of every shape, good and
// malformed, and scripted walks through states, phases and links.
#include "engine/systems/event_system/QeFlowStateMachine.h"

#include "QeFlowTestStates.h"
#include "base/core/QeErrno.h"
#include "base/core/streams/QeMemoryStream.h"
#include "base/core/xml/QeXmlConvert.h"
#include "base/core/xml/QeXmlReader.h"
#include "engine/systems/event_system/QeFlowState.h"
#include "support/QeTestPool.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

using namespace qevo;
using namespace flowtest;

namespace {

// Runs one machine on a counting pool with scripted states: `g_plans` says what a state's calls
// return, `g_log` records the calls, and `g_liveStates` counts the states not yet destroyed.
class FlowMachineTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        resetTestStates();
        registerTestStates(machine);
    }
    void TearDown() override
    {
        // The tree is destroyed by hand because the machine itself lives until after this check.
        machine.destroyTree();
        EXPECT_EQ(g_liveStates, 0);
    }
    QEerrno load(const std::string& text) { return machine.load(text.data(), uint32_t(text.size())); }
    // The tree as "Name(child,child)", links not shown.
    static std::string shape(const QeFlowState* s)
    {
        if (s == nullptr)
            return "";
        std::string out = s->getName().getText();
        // The child list may be null or empty; a state without children prints as its bare name in
        // both cases.
        if (s->children != nullptr && s->children->size() != 0) {
            out += "(";
            for (uint32_t i = 0; i < s->children->size(); ++i)
                out += (i != 0 ? "," : "") + shape((*s->children)[i]);
            out += ")";
        }
        return out;
    }
    // Needs a loaded tree, as the root is not checked for null. The result is the root's own: a
    // name only when the root has left.
    QeInputActionIdWrapper step(double t = 0.5) { return machine.getRoot()->update(t); }
    std::string log()
    {
        std::string out;
        for (const std::string& line : g_log)
            out += (out.empty() ? "" : " ") + line;
        // Cleared on reading, so a call returns what happened since the one before.
        g_log.clear();
        return out;
    }

    qetest::QeTestPool pool;
    QeFlowStateMachine machine{pool, nullptr};
};

std::string doc(const std::string& body)
{
    return "<?xml version=\"1.0\"?><state_machine>" + body + "</state_machine>";
}

} // namespace

TEST_F(FlowMachineTest, DocumentsGiveTreesOrErrors)
{
    const int liveBefore = pool.getLiveCount(); // the factory map
    struct Case {
        const char* what;
        std::string text;
        QEerrno expect;
        const char* tree;
    };
    // Besides the code, a row gives the tree that is left. An error keeps the states made before
    // it, a second top-level state becomes a child of the first, and a name without a usable
    // factory drops its subtree without an error. Link ids above 3 are out of range, while 0,
    // negative ones and words that are not numbers are ignored.
    const Case cases[] = {
        {"one state", doc("<state name=\"A\"/>"), QE_OK, "A"},
        {"nested in order", doc("<state name=\"A\"><state name=\"B\"/><state name=\"C\"><state name=\"D\"/></state></state>"),
         QE_OK, "A(B,C(D))"},
        {"two top-level states", doc("<state name=\"A\"/><state name=\"B\"/>"), QE_OK, "A(B)"},
        {"null factory skips the subtree", doc("<state name=\"A\"><state name=\"Null\"><state name=\"B\"/></state><state name=\"C\"/></state>"),
         QE_OK, "A(C)"},
        {"unknown name skips the subtree", doc("<state name=\"A\"><state name=\"Nobody\"><state name=\"B\"/></state></state>"), QE_OK, "A"},
        {"other elements skipped", doc("<note>x</note><state name=\"A\"><extra><state name=\"B\"/></extra></state>"), QE_OK, "A"},
        {"no states", doc(""), QE_OK, ""},
        {"link outside a state", doc("<link id=\"1\" target=\"A\"/><state name=\"A\"/>"), QE_ENOENT, ""},
        {"state without a name", doc("<state name=\"A\"/><state/>"), QE_ENOATTR, "A"},
        {"link without a target", doc("<state name=\"A\"><link id=\"1\"/></state>"), QE_ENOATTR, "A"},
        {"link without an id", doc("<state name=\"A\"><link target=\"B\"/></state>"), QE_ENOATTR, "A"},
        {"link id 4", doc("<state name=\"A\"><state name=\"B\"><link id=\"4\" target=\"C\"/></state><state name=\"C\"/></state>"),
         QE_ERANGE, "A(B)"},
        {"link id 0x10", doc("<state name=\"A\"><link id=\"0x10\" target=\"B\"/></state>"), QE_ERANGE, "A"},
        {"link ids 0, -1, letters ignored", doc("<state name=\"A\"><link id=\"0\" target=\"B\"/><link id=\"-1\" target=\"B\"/><link id=\"abc\" target=\"B\"/></state>"),
         QE_OK, "A"},
        {"no state_machine", "<machine><state name=\"A\"/></machine>", QE_ENOMSG, ""},
        {"empty", "", QE_EILSEQ, ""},
        {"not a document", "state_machine", QE_EILSEQ, ""},
        {"unclosed", "<state_machine><state name=\"A\">", QE_EIO, "A"},
    };
    for (const Case& c : cases) {
        resetTestStates();
        EXPECT_EQ(load(c.text), c.expect) << c.what;
        EXPECT_EQ(shape(machine.getRoot()), c.tree) << c.what;
        if (machine.getRoot() != nullptr) {
            // Only a complete document starts the root; after an error the partial tree stays
            // idle.
            EXPECT_EQ(machine.getRoot()->getPhase(), c.expect == QE_OK ? QE_FLOW_ENTERING : QE_FLOW_IDLE) << c.what;
        }
        machine.destroyTree();
        EXPECT_EQ(g_liveStates, 0) << c.what;
    }
    // After all the cases only the factory map is still allocated, so failed loads give their
    // memory back as well.
    EXPECT_EQ(pool.getLiveCount(), liveBefore);
}

// Link n is stored at index n - 1. "0x2" is read as hexadecimal 2 and fills index 1, "03" as octal
// 3 and fills index 2. "_exit" fills index 3 with the exit name, whatever its target says.
TEST_F(FlowMachineTest, LinkIdsReadWithAutomaticBase)
{
    ASSERT_EQ(load(doc("<state name=\"A\"><link id=\"0x2\" target=\"B\"/><link id=\"03\" target=\"C\"/>"
                       "<link id=\"1\" target=\"D\"/><link id=\"_exit\" target=\"ignored\"/></state>")),
              QE_OK);
    const QeFlowState* a = machine.getRoot();
    EXPECT_EQ(a->getLink(0), QeInputActionIdWrapper("D"));
    EXPECT_EQ(a->getLink(1), QeInputActionIdWrapper("B"));
    EXPECT_EQ(a->getLink(2), QeInputActionIdWrapper("C"));
    EXPECT_EQ(a->getLink(3), qeFlowStateExit());
    // A link is only a possible way out; the next state stays unset until one is taken.
    EXPECT_EQ(a->getNext(), qeFlowStateNone());
}

TEST_F(FlowMachineTest, BinaryDocumentsReadAsText)
{
    const std::string text = doc("<state name=\"A\"><link id=\"2\" target=\"C\"/><state name=\"B\"/><state name=\"C\"/></state>");
    std::vector<uint8_t> binary(4096);
    QeMemoryReadStream in(text.data(), uint32_t(text.size()));
    QeMemoryStream out(binary.data(), uint32_t(binary.size()));
    QeXmlReader reader(&in, &pool, 768);
    // The text is converted to binary in memory first, and the machine then has to build the same
    // tree from the result.
    ASSERT_EQ(reader.open(), QE_OK);
    ASSERT_EQ(qeXmlWriteBinary(reader, out, 1), QE_OK);
    ASSERT_EQ(memcmp(binary.data() + 1, "BXML", 4), 0); // after the byte-order byte
    // Only the bytes written are passed on, not the whole 4096-byte buffer.
    ASSERT_EQ(machine.load(binary.data(), out.tell()), QE_OK);
    EXPECT_EQ(shape(machine.getRoot()), "A(B,C)");
    EXPECT_EQ(machine.getRoot()->getLink(1), QeInputActionIdWrapper("C"));
}

TEST_F(FlowMachineTest, InitialiseFailureStopsWithTheStatesMadeSoFar)
{
    g_plans["C"].initialiseResult = QE_EIO;
    EXPECT_EQ(load(doc("<state name=\"A\"><state name=\"B\"/><state name=\"C\"/><state name=\"D\"/></state>")), QE_EIO);
    // C was made and asked to initialise, as the log shows, but it does not join the tree after
    // failing, and D is never reached.
    EXPECT_EQ(shape(machine.getRoot()), "A(B)");
    EXPECT_EQ(log(), "A.initialise B.initialise C.initialise");
    // A later load replaces the tree.
    g_plans["C"].initialiseResult = QE_OK;
    EXPECT_EQ(load(doc("<state name=\"E\"/>")), QE_OK);
    EXPECT_EQ(shape(machine.getRoot()), "E");
    // One live state means that the new load destroyed A and B of the old tree.
    EXPECT_EQ(g_liveStates, 1);
}

TEST_F(FlowMachineTest, PoolExhaustionFailsTheLoadWithoutLeaks)
{
    const int liveBefore = pool.getLiveCount();
    const std::string text = doc("<state name=\"A\"><state name=\"B\"/><state name=\"C\"/></state>");
    // Moves the failure one allocation further each round until a load gets through, so every
    // allocation of the load fails once. A round that fails has to leave neither states nor memory
    // behind.
    for (int n = 0; n < 40; ++n) {
        pool.failAfter(n);
        const QEerrno err = load(text);
        // Failing is switched off before the cleanup, so that it affects the load alone.
        pool.failAfter(-1);
        machine.destroyTree();
        EXPECT_EQ(g_liveStates, 0) << n;
        if (err == QE_OK)
            break;
        // Reached only while loads still fail, so it reports when 40 allocations were not enough.
        EXPECT_NE(n, 39) << "never loads";
    }
    EXPECT_EQ(pool.getLiveCount(), liveBefore);
}

TEST_F(FlowMachineTest, DeepNestingIsMalformed)
{
    std::string body;
    // Two levels more than the limit. Any error will do, and the states made on the way down are
    // destroyed afterwards.
    for (uint32_t i = 0; i < QeFlowStateMachine::kMaxDepth + 2; ++i)
        body += "<state name=\"A\">";
    for (uint32_t i = 0; i < QeFlowStateMachine::kMaxDepth + 2; ++i)
        body += "</state>";
    EXPECT_NE(load(doc(body)), QE_OK);
    machine.destroyTree();
    EXPECT_EQ(g_liveStates, 0);
}

TEST_F(FlowMachineTest, ChildrenWalkThroughTheirLinks)
{
    ASSERT_EQ(load(doc("<state name=\"Root\"><state name=\"A\"><link id=\"1\" target=\"B\"/></state>"
                       "<state name=\"B\"><link id=\"2\" target=\"A\"/></state></state>")),
              QE_OK);
    // Root needs two enter calls before it is active. Its first child, A, starts entering in the
    // step that completes this, but is not called until the next one.
    g_plans["Root"].enterCalls = 2;
    // Discards the initialise calls logged by the load.
    log();
    EXPECT_EQ(step(), qeFlowStateNone());
    EXPECT_EQ(log(), "Root.enter");
    EXPECT_EQ(step(), qeFlowStateNone());
    EXPECT_EQ(log(), "Root.enter");
    EXPECT_EQ(machine.getRoot()->getPhase(), QE_FLOW_ACTIVE);
    QeFlowState* a = machine.getRoot()->findChild(QeInputActionIdWrapper("A"));
    QeFlowState* b = machine.getRoot()->findChild(QeInputActionIdWrapper("B"));
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(machine.getRoot()->getActiveChild(), a);
    EXPECT_EQ(a->getPhase(), QE_FLOW_ENTERING);

    // A's update returns 1 and takes its link to B; B's returns 2 and takes its link back to A. B
    // needs two exit calls, which adds one step to its leaving.
    g_plans["A"].updates = {1};
    g_plans["B"].exitCalls = 2;
    g_plans["B"].updates = {2};
    // In each step the active child is called before its parent, and it moves on by one phase at
    // most. Root keeps being updated throughout, also while a child enters or leaves.
    const char* expected[] = {
        "A.enter Root.update",  // A active
        "A.update Root.update", // A takes link 1: leaving
        "A.exit Root.update",   // A hands "B" up; B starts entering in the same step
        "B.enter Root.update",
        "B.update Root.update", // B takes link 2
        "B.exit Root.update",   // not done yet
        "B.exit Root.update",   // back to A
        "A.enter Root.update",
    };
    for (const char* e : expected) {
        EXPECT_EQ(step(), qeFlowStateNone());
        EXPECT_EQ(log(), e);
    }
    EXPECT_EQ(machine.getRoot()->getActiveChild(), a);
    EXPECT_EQ(b->getPhase(), QE_FLOW_IDLE);
    EXPECT_EQ(a->getPhase(), QE_FLOW_ACTIVE);
}

TEST_F(FlowMachineTest, ExitLinkLeavesTheParentWithoutAChild)
{
    ASSERT_EQ(load(doc("<state name=\"Root\"><state name=\"A\"><link id=\"1\" target=\"B\"/><link id=\"_exit\" target=\"\"/></state>"
                       "<state name=\"B\"/></state>")),
              QE_OK);
    step();
    step(); // A active
    // The "_exit" link counts as link 4, so an update result of 4 takes it.
    g_plans["A"].updates = {4};
    step();
    // The way out is fixed as soon as the link is taken, one step before the child has left.
    EXPECT_EQ(machine.getRoot()->getActiveChild()->getNext(), qeFlowStateExit());
    log();
    step();
    EXPECT_EQ(log(), "A.exit Root.update");
    // The exit name ends the child only: Root stays active and goes on being updated with no child
    // below it.
    EXPECT_EQ(machine.getRoot()->getActiveChild(), nullptr);
    EXPECT_EQ(machine.getRoot()->getPhase(), QE_FLOW_ACTIVE);
    step();
    EXPECT_EQ(log(), "Root.update");
}

TEST_F(FlowMachineTest, UnsetLinksAndOtherResultsKeepTheStateActive)
{
    ASSERT_EQ(load(doc("<state name=\"A\"><link id=\"1\" target=\"B\"/></state>")), QE_OK);
    step();
    // Only link 1 is set. The results 2, 3 and 4 name links without a target, and the last two lie
    // outside the links altogether, so none of the five starts a change.
    g_plans["A"].updates = {2, 3, 4, 5, 0xFFFFFFFFu};
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(step(), qeFlowStateNone());
        EXPECT_EQ(machine.getRoot()->getPhase(), QE_FLOW_ACTIVE) << i;
        EXPECT_EQ(machine.getRoot()->getNext(), qeFlowStateNone()) << i;
    }
}

TEST_F(FlowMachineTest, AChildResultNamingNoChildLeavesNoneRunning)
{
    // The link's target "F" is not among Root's children.
    ASSERT_EQ(load(doc("<state name=\"Root\"><state name=\"A\"><link id=\"1\" target=\"F\"/></state></state>")), QE_OK);
    step();
    step();
    // A takes link 1 in the third step and hands up "F" in the fourth. The fifth shows that Root
    // can run on without a child.
    g_plans["A"].updates = {1};
    step();
    step();
    step();
    EXPECT_EQ(machine.getRoot()->getActiveChild(), nullptr);
    EXPECT_EQ(machine.getRoot()->getPhase(), QE_FLOW_ACTIVE);
}

TEST_F(FlowMachineTest, RootLeavingReturnsItsNext)
{
    ASSERT_EQ(load(doc("<state name=\"A\"><link id=\"3\" target=\"StateExit\"/></state>")), QE_OK);
    step();
    g_plans["A"].updates = {3};
    // Taking the link still returns the none name; the target comes out one step later, when the
    // exit is done.
    EXPECT_EQ(step(), qeFlowStateNone());
    EXPECT_EQ(step(), qeFlowStateExit());
    EXPECT_EQ(machine.getRoot()->getPhase(), QE_FLOW_IDLE);
    // The next state is cleared on leaving, so an old target cannot be taken for a new one.
    EXPECT_EQ(machine.getRoot()->getNext(), qeFlowStateNone());
    EXPECT_EQ(step(), qeFlowStateNone()) << "an idle state does nothing";
}

TEST_F(FlowMachineTest, PhasesAdvanceInACircle)
{
    // Made without a machine or a document; a new state is idle, so the first advance makes it
    // enter.
    TestState s("A");
    const uint32_t expected[] = {QE_FLOW_ENTERING, QE_FLOW_ACTIVE, QE_FLOW_LEAVING, QE_FLOW_IDLE, QE_FLOW_ENTERING};
    for (uint32_t e : expected) {
        s.advancePhase();
        EXPECT_EQ(s.getPhase(), e);
    }
    EXPECT_EQ(s.getName(), QeInputActionIdWrapper("A"));
    // The search covers children only, so a state does not find itself, and having no children
    // gives null.
    EXPECT_EQ(s.findChild(QeInputActionIdWrapper("A")), nullptr);
}

TEST_F(FlowMachineTest, FactoryNamesAreUnique)
{
    // The name is already taken, and the refusal leaves the map at the eight factories that the
    // set-up registered.
    EXPECT_EQ(machine.registerFactory("A", nullptr), QE_EEXIST);
    EXPECT_EQ(machine.factories.size(), 8u);
}
