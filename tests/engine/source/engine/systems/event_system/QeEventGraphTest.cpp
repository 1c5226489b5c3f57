/*
 * Builds small event graphs in memory and checks how the graph runtime loads, runs, rebuilds and
 * refuses them. A plan describes nodes, input slots, variables and the connection table; it is
 * turned into an image, and the harness creates an asset from that, whose instance the tests drive
 * with postSignal and processSignals. Probe nodes write their name and input to a shared log, and
 * a global counter tallies the delivered signals, so it has to be reset before a measurement. A
 * test pool counts live allocations, so teardown must run asset first, then harness, then the leak
 * check.
 */
#include "QeEventTestSupport.h"

#include "base/core/QeErrno.h"
#include "engine/systems/event_system/QeEventLogicNodes.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>

using namespace qevo;
using namespace qetest;

namespace {

// Restores the pass limit a test changes.
struct PassLimit {
    // The limit is global to the process. The destructor sets the default rather than the value
    // found here, so nested limits would not restore each other.
    explicit PassLimit(uint32_t passes) { qeSetEventMaxIterations(passes); }
    ~PassLimit() { qeSetEventMaxIterations(QE_EVENT_DEFAULT_MAX_ITERATIONS); }
};

// Owns one built graph and tears it down with leak checks. The pool comes first because the
// harness and the graph allocate from it. The instance is null when the asset could not be
// created, so tests assert on it before use.
struct Graph {
    QeTestPool pool;
    std::unique_ptr<Harness> owned = std::make_unique<Harness>(pool);
    Harness& h = *owned;
    QeDSTAsset* asset = nullptr;
    QeEventGraphInstance* instance = nullptr;
    GraphImage image;
    Graph(GraphPlan& plan, bool engineNodes = false)
    {
        // Engine node types have to be registered before the asset is created, because a graph
        // naming an unknown type is refused.
        if (engineNodes)
            qeRegisterEngineEventNodes(h.registry, h.pool, nullptr, nullptr, nullptr);
        image = buildGraph(plan);
        asset = h.create(image);
        instance = Harness::instanceOf(asset);
    }
    ~Graph()
    {
        // The order matters: the asset leaves the harness's instance list, the harness then gives
        // back its own memory, and only after that can the pool be expected to hold nothing.
        if (asset != nullptr)
            h.destroy(asset);
        EXPECT_EQ(h.list.size(), 0u);
        owned.reset();
        EXPECT_EQ(pool.getLiveCount(), 0);
    }
};

// A factory entry with one node that has no inputs, just a "Started" output with the given id.
FactoryPlan worldStart(int32_t started)
{
    NodePlan n;
    n.outputs.push_back({"Started", started});
    return FactoryPlan{"WorldStart", {n}};
}

} // namespace

TEST(QeEventGraph, EmptyGraphBuildsAnInstanceThatRunsNothing)
{
    GraphPlan plan;
    Graph g(plan);
    ASSERT_NE(g.instance, nullptr);
    // Even a graph without nodes is entered in the instance list.
    EXPECT_EQ(g.h.list.size(), 1u);
    EXPECT_EQ(g.instance->getNodeCount(), 0u);
    EXPECT_EQ(g.instance->getInputCount(), 0u);
    qeResetEventSignalCount();
    EXPECT_EQ(g.instance->processSignals(), QE_OK);
    EXPECT_EQ(qeEventSignalCount(), 0u);
    EXPECT_STREQ(g.asset->getTypeInfo()->getShortName(), "EvtGraphAsset");
}

TEST(QeEventGraph, OneOutputCallsItsInputsInTableOrderAndTheirPostsWaitAPass)
{
    GraphPlan plan;
    // Four handler slots, one for the input of each probe. Outputs list slot numbers, and a probe
    // binds its input to a slot.
    plan.inputCount = 4;
    // Made first because probe A needs the id as its own output when it is built.
    int32_t toD = plan.output({3});
    int32_t started = plan.output({0, 1, 2});
    plan.factories.push_back(worldStart(started));
    plan.factories.push_back(FactoryPlan{"Probe",
                                         {probe("A", plan, {{"In", 0}}, toD), probe("B", plan, {{"In", 1}}),
                                          probe("C", plan, {{"In", 2}}), probe("D", plan, {{"In", 3}})}});
    // With one pass per run, a signal posted during a pass cannot be handled in the same call,
    // which makes the pass boundary visible.
    PassLimit one(1);
    Graph g(plan, true);
    ASSERT_NE(g.instance, nullptr);
    EXPECT_EQ(g.instance->getQueuedCount(), 1u); // "Started", posted by the world-start node
    qeResetEventSignalCount();
    g.instance->processSignals();
    EXPECT_EQ(probeLog(), (std::vector<std::string>{"A:In", "B:In", "C:In"}));
    // One queued signal counts three times, because the counter counts connections walked and not
    // posts.
    EXPECT_EQ(qeEventSignalCount(), 3u);
    EXPECT_EQ(g.instance->getQueuedCount(), 1u); // A's "Out" waits for the next run
    g.instance->processSignals();
    EXPECT_EQ(probeLog().back(), "D:In");
    EXPECT_EQ(g.instance->getQueuedCount(), 0u);
}

TEST(QeEventGraph, ALoopRunsThePassLimitPerRunAndCarriesOn)
{
    GraphPlan plan;
    plan.inputCount = 2;
    // A's output calls slot 1, which is B, and B's output calls slot 0, which is A. Each delivery
    // posts exactly one new signal, so the loop never dies out by itself.
    int32_t aOut = plan.output({1});
    int32_t bOut = plan.output({0});
    plan.factories.push_back(
        FactoryPlan{"Probe", {probe("A", plan, {{"In", 0}}, aOut), probe("B", plan, {{"In", 1}}, bOut)}});
    Graph g(plan);
    ASSERT_NE(g.instance, nullptr);
    ASSERT_EQ(g.instance->postSignal(bOut), QE_OK);
    qeResetEventSignalCount();
    g.instance->processSignals();
    // One delivery per pass, so 2000 entries mean the run stopped after 2000 passes, the default
    // limit.
    EXPECT_EQ(probeLog().size(), 2000u);
    EXPECT_EQ(qeEventSignalCount(), 2000u);
    // The signal posted in the last pass is kept, so the loop carries on in the next run instead
    // of being cut.
    EXPECT_EQ(g.instance->getQueuedCount(), 1u);
    EXPECT_FALSE(g.instance->isProcessing());
    {
        // A limit of zero delivers nothing and also drops nothing.
        PassLimit none(0);
        g.instance->processSignals();
        EXPECT_EQ(probeLog().size(), 2000u);
        EXPECT_EQ(g.instance->getQueuedCount(), 1u);
    }
}

TEST(QeEventGraph, AFanOutLoopIsBoundedPerRunAndKeepsItsRest)
{
    // Each signal of the node's output reaches its own input twice: the queue doubles per pass.
    GraphPlan plan;
    plan.inputCount = 1;
    // Slot 0 is listed twice, and both entries are walked: duplicates are not merged.
    int32_t out = plan.output({0, 0});
    NodePlan node;
    node.inputs = {{"In", 0}};
    node.outputs = {{"Out", out}};
    plan.factories.push_back(FactoryPlan{"DebugInt", {node}});
    Graph g(plan, true);
    ASSERT_NE(g.instance, nullptr);
    g.instance->postSignal(out);
    qeResetEventSignalCount();
    g.instance->processSignals();
    // Pass k delivers 2 to the power k signals, so the pass limit alone would be no help here. The
    // run stops at exactly 1048576 deliveries, which falls in the 20th pass.
    EXPECT_EQ(qeEventSignalCount(), 1u << 20);
    uint32_t left = g.instance->getQueuedCount();
    EXPECT_GT(left, 0u);
    // Doubling alone would leave about 524288 signals waiting by now. At most 131072 are accepted
    // here, so the queue's growth has a limit of its own.
    EXPECT_LE(left, 2u << 16);
    g.instance->processSignals();
    // The counter was not reset between the runs, so this total means that the second run
    // delivered another 1048576.
    EXPECT_EQ(qeEventSignalCount(), 2u << 20);
}

TEST(QeEventGraph, ConnectionsCountSignalsEvenWithoutAHandler)
{
    struct Case {
        const char* what;
        // Raw table words: a connection count followed by that many slot numbers. In {2, 7, 0}
        // slot 7 lies beyond the two handlers and is counted without a call, then slot 0 reaches
        // P, giving 2 signals. In {5, 0} the count runs off the table, so the entry is dropped
        // whole and even slot 0 is not called.
        std::vector<uint32_t> table; // output 0's entry first
        uint32_t signals;
        std::vector<std::string> log;
    } const cases[] = {
        {"unbound slot", {1, 1}, 1, {}},
        {"no connections", {0}, 0, {}},
        {"slot beyond the handler table", {2, 7, 0}, 2, {"P:In"}},
        {"count beyond the table", {5, 0}, 0, {}},
    };
    for (const Case& c : cases) {
        GraphPlan plan;
        plan.inputCount = 2;
        // Sets the table directly, since some of these entries are malformed.
        plan.connections = c.table;
        plan.factories.push_back(FactoryPlan{"Probe", {probe("P", plan, {{"In", 0}})}});
        Graph g(plan);
        ASSERT_NE(g.instance, nullptr) << c.what;
        qeResetEventSignalCount();
        g.instance->postSignal(0);
        g.instance->postSignal(int32_t(c.table.size() + 10)); // an id outside the table walks nothing
        g.instance->postSignal(-1); // posts nothing
        g.instance->processSignals();
        EXPECT_EQ(qeEventSignalCount(), c.signals) << c.what;
        EXPECT_EQ(probeLog(), c.log) << c.what;
    }
}

TEST(QeEventGraph, VariablesStartAtTheirValuesAndNodesShareOffsets)
{
    GraphPlan plan;
    plan.inputCount = 2;
    plan.dataSize = 48;
    PackageWriter& w = plan.writer;
    std::array<uint8_t, 16> id = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
    // Pairs of byte offset and initial value. The 16-byte id at 32 ends exactly at the block's
    // size of 48, the last place it fits. Offsets 8 and 20 get no variable and serve as results.
    plan.variables = {{0, w.i32(5)}, {4, w.i32(7)}, {12, w.f32(2.5f)}, {16, w.boolean(1)}, {32, w.id(id)}};
    int32_t second = plan.output({1});
    NodePlan first;
    first.inputs = {{"In", 0}};
    first.outputs = {{"Out", second}};
    // Nodes name their data by offset, so two nodes that use the same offset share the value. This
    // is how a result travels from one node to the next.
    first.data = {{"A", 0}, {"B", 4}, {"Result", 8}};
    NodePlan next; // reads the first node's result as its A
    next.inputs = {{"In", 1}};
    next.data = {{"A", 8}, {"B", 4}, {"Result", 20}};
    plan.factories.push_back(FactoryPlan{"AddInt", {first, next}});
    int32_t go = plan.output({0});
    Graph g(plan, true);
    ASSERT_NE(g.instance, nullptr);
    const uint8_t* data = g.instance->getData();
    int32_t i = 0;
    float f = 0;
    memcpy(&i, data + 4, 4);
    EXPECT_EQ(i, 7);
    memcpy(&f, data + 12, 4);
    EXPECT_EQ(f, 2.5f);
    EXPECT_EQ(data[16], 1);
    EXPECT_EQ(memcmp(data + 32, id.data(), 16), 0);

    g.instance->postSignal(go);
    // One call covers both steps: the first pass writes 12 at offset 8 and posts, the second adds
    // 7 and writes 19 at offset 20.
    g.instance->processSignals();
    memcpy(&i, data + 20, 4);
    EXPECT_EQ(i, 19); // (5 + 7) + 7

    // A rebuild resets the variables, the handlers and both queues.
    g.instance->postSignal(go);
    ASSERT_EQ(g.h.list.rebuildAll(), QE_OK);
    EXPECT_EQ(g.instance->getQueuedCount(), 0u);
    // Fetched again, because the rebuild may have moved the data block.
    data = g.instance->getData();
    memcpy(&i, data + 20, 4);
    // The earlier 19 is gone: bytes without a variable go back to zero.
    EXPECT_EQ(i, 0);
    memcpy(&i, data, 4);
    EXPECT_EQ(i, 5);
    ASSERT_NE(g.instance->getHandler(0), nullptr);
    EXPECT_NE(g.instance->getHandler(0)->callback, nullptr);
}

TEST(QeEventGraph, TypeNamesCountTheirFirstFifteenCharacters)
{
    GraphPlan plan;
    // This name and the factory's differ only from the 16th character on, so they are equal once
    // cut to "ProbeProbeProbe".
    plan.factories.push_back(FactoryPlan{"ProbeProbeProbeXYZ", {probe("L", plan, {})}});
    QeTestPool pool;
    auto owned = std::make_unique<Harness>(pool);
    Harness& h = *owned;
    // Only the type name is new. Create and destroy both go to the shared probe factory, so a node
    // is returned to the factory that made it.
    struct LongProbe : QeEventNodeFactory {
        LongProbe() : QeEventNodeFactory("ProbeProbeProbeABC") {}
        QeEventNode* create(QeEventGraphInstance& instance) override { return probeFactory().create(instance); }
        QEerrno destroy(QeEventNode* node) override { return probeFactory().destroy(node); }
    } longProbe;
    EXPECT_STREQ(longProbe.typeName.text(), "ProbeProbeProbe");
    ASSERT_EQ(h.registry.add(longProbe, h.pool), QE_OK);
    // A second factory under a name already taken is refused with an error and does not replace
    // the first.
    EXPECT_EQ(h.registry.add(longProbe, h.pool), QE_EEXIST);
    GraphImage image = buildGraph(plan);
    QeDSTAsset* asset = h.create(image);
    ASSERT_NE(asset, nullptr);
    EXPECT_EQ(Harness::instanceOf(asset)->getNodeCount(), 1u);
    h.destroy(asset);
    // Released by hand so that the registry goes while longProbe, declared later, still exists,
    // and so that the pool can be checked afterwards.
    owned.reset();
    EXPECT_EQ(pool.getLiveCount(), 0);
}

TEST(QeEventGraph, MalformedDocumentsCreateNoAsset)
{
    // A case spoils the graph at one of two stages: edit changes the plan before the image is
    // built, damage changes the finished bytes or sizes. Either may be null.
    struct Case {
        const char* what;
        void (*edit)(GraphPlan&);
        void (*damage)(GraphImage&);
    } const cases[] = {
        {"unregistered node type",
         [](GraphPlan& s) {
             s.factories.push_back(FactoryPlan{"Nobody", {NodePlan{}}});
         },
         nullptr},
        {"no inputcount", [](GraphPlan& s) { s.omit = {"inputcount"}; }, nullptr},
        {"no datasize", [](GraphPlan& s) { s.omit = {"datasize"}; }, nullptr},
        {"no factories", [](GraphPlan& s) { s.omit = {"factories"}; }, nullptr},
        {"no vartypes", [](GraphPlan& s) { s.omit = {"vartypes"}; }, nullptr},
        {"negative inputcount", [](GraphPlan& s) { s.inputCount = -1; }, nullptr},
        {"huge inputcount", [](GraphPlan& s) { s.inputCount = 0x7FFFFFFF; }, nullptr},
        {"huge datasize", [](GraphPlan& s) { s.dataSize = 0x7FFFFFFF; }, nullptr},
        {"fewer nodes counted than listed",
         [](GraphPlan& s) {
             // The stated count covers one node while two follow.
             s.nodeCount = 1;
             s.factories.push_back(FactoryPlan{"Probe", {probe("A", s, {}), probe("B", s, {})}});
         },
         nullptr},
        {"variable outside the data block",
         [](GraphPlan& s) {
             s.dataSize = 8;
             // Starts inside the block but ends at byte 10 of 8, so the check has to include the
             // value's size.
             s.variables = {{6, s.writer.i32(1)}};
         },
         nullptr},
        {"negative variable offset",
         [](GraphPlan& s) {
             s.dataSize = 8;
             s.variables = {{-4, s.writer.i32(1)}};
         },
         nullptr},
        {"text variable",
         [](GraphPlan& s) {
             s.dataSize = 8;
             s.variables = {{0, s.writer.text("x")}};
         },
         nullptr},
        {"table offset past the block", nullptr, [](GraphImage& i) { i.tableOffset = i.size + 4; }},
        {"not a package", nullptr, [](GraphImage& i) { memcpy(i.data(), "!gkp", 4); }},
        {"package larger than the block", nullptr, [](GraphImage& i) { i.size = 64; }},
        {"root reference past the package", nullptr,
         [](GraphImage& i) {
             // Keeps the word's top bit set and puts the offset 64 bytes past the end of the
             // package.
             uint32_t w = 0x80000000u | (i.size + 64);
             memcpy(i.data() + 8, &w, 4);
         }},
    };
    for (const Case& c : cases) {
        GraphPlan plan;
        if (c.edit != nullptr)
            c.edit(plan);
        GraphImage image = buildGraph(plan);
        if (c.damage != nullptr)
            c.damage(image);
        QeTestPool pool;
        {
            Harness h(pool);
            // Must be open before the create call to catch the error code that call reports.
            QeErrnoScope scope;
            QeDSTAsset* asset = h.create(image);
            EXPECT_EQ(asset, nullptr) << c.what;
            EXPECT_EQ(scope.code, QE_EDOOFUS) << c.what;
            EXPECT_EQ(h.list.size(), 0u) << c.what;
            // Frees an asset that should not exist, so that one failed expectation does not also
            // show up as a leak.
            if (asset != nullptr)
                h.destroy(asset);
        }
        EXPECT_EQ(pool.getLiveCount(), 0) << c.what;
    }
}

TEST(QeEventGraph, ATemporaryBlockTooShortForTheTableOffsetIsRefused)
{
    GraphPlan plan;
    GraphImage image = buildGraph(plan);
    QeTestPool pool;
    {
        Harness h(pool);
        // One byte short of the four that the offset needs; the next line passes no block at all.
        EXPECT_EQ(h.create(image, &image.tableOffset, 3), nullptr);
        EXPECT_EQ(h.create(image, nullptr, 0), nullptr);
    }
    EXPECT_EQ(pool.getLiveCount(), 0);
}

TEST(QeEventGraph, PoolExhaustionAtAnyStepLeavesNothingBehind)
{
    GraphPlan plan;
    plan.inputCount = 2;
    plan.dataSize = 16;
    plan.variables = {{0, plan.writer.i32(3)}};
    int32_t out = plan.output({1});
    plan.factories.push_back(FactoryPlan{"Probe", {probe("A", plan, {{"In", 0}}, out), probe("B", plan, {{"In", 1}})}});
    GraphImage image = buildGraph(plan);
    bool built = false;
    // Each round lets the failure strike one allocation later, until a build gets through. The
    // limit of 40 has to stay above the number of allocations in a build, or the final check
    // fails.
    for (int n = 0; n < 40 && !built; ++n) {
        QeTestPool pool;
        {
            Harness h(pool);
            // Set after the harness exists, so that only the graph's own allocations are counted.
            pool.failAfter(n);
            QeDSTAsset* asset = h.create(image);
            if (asset != nullptr) {
                built = true;
                // Turns the failures off again before the normal teardown.
                pool.failAfter(-1);
                h.destroy(asset);
            }
        }
        EXPECT_EQ(pool.getLiveCount(), 0) << n;
    }
    EXPECT_TRUE(built);
}
