/*
 * Checks how world-object nodes in event graphs pair with the event components of game objects
 * through a shared 16-byte object id. World holds the registry where the two sides meet, and
 * ObjectGraph builds a graph whose node names such an id. Signals then run both ways: a graph
 * input calls a handler on the component, and an output fired by the component reaches a probe
 * that writes to a log. Posted signals and fireOutput wait for processSignals, while fireOutputNow
 * delivers before it returns. The pool sits outside an inner block so that its live count is read
 * after everything else is gone.
 */
#include "QeEventTestSupport.h"

#include "engine/systems/event_system/QeEventComponent.h"
#include "engine/systems/event_system/QeEventLogicNodes.h"
#include "engine/systems/world/builder/QeGameObjectAssetResolver.h"
#include "engine/systems/world/builder/QeGameObjectBuildContext.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <memory>

using namespace qevo;
using namespace qetest;

namespace {

const std::array<uint8_t, 16> kObject = {0xA1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
const std::array<uint8_t, 16> kZero = {};

// What record() saw. The two vectors grow together, so events[i] and nodes[i] belong to the same
// call.
struct Calls {
    std::vector<uint32_t> events;
    std::vector<QeWorldObjectNode*> nodes;
};

void record(void* context, uint32_t eventId, QeWorldObjectNode& node)
{
    Calls* calls = static_cast<Calls*>(context);
    calls->events.push_back(eventId);
    calls->nodes.push_back(&node);
}

// Offered as a second handler for an event that already has one. Were it to replace record(), the
// call list would stay empty and the test would notice.
void other(void*, uint32_t, QeWorldObjectNode&) {}

// A graph with one world-object node naming `id`: inputs "Start" (slot 0, triggered by output
// `start`) and "Stop" (slot 1), output "Hit" to a probe, data item "Flag" at offset 0.
struct ObjectGraph {
    GraphImage image;
    QeDSTAsset* asset = nullptr;
    QeEventGraphInstance* instance = nullptr;
    int32_t start = -1, stop = -1;

    // Slots 0 and 1 belong to the object node and slot 2 to the probe, hence three inputs. The
    // data block is 16 bytes because "Who" holds a whole id; "Flag" shares offset 0 with it, so
    // writing one overwrites the other.
    ObjectGraph(Harness& h, const std::array<uint8_t, 16>& id, bool declareFlag = true)
    {
        GraphPlan plan;
        plan.inputCount = 3;
        plan.dataSize = 16;
        start = plan.output({0});
        stop = plan.output({1});
        NodePlan node;
        node.inputs = {{"Start", 0}, {"Stop", 1}};
        node.outputs = {{"Hit", plan.output({2})}};
        if (declareFlag)
            node.data = {{"Flag", 0}, {"Who", 0}};
        node.hasValues = true;
        node.values = {{"worldobjectid", plan.writer.id(id)}};
        plan.factories.push_back(FactoryPlan{"WorldObjectNode", {node}});
        plan.factories.push_back(FactoryPlan{"Probe", {probe("P", plan, {{"Hit", 2}})}});
        image = buildGraph(plan);
        asset = h.create(image);
        // Also reached with a null asset when the build is refused, as in the last test, so
        // instanceOf has to cope with null.
        instance = Harness::instanceOf(asset);
    }
};

// Members are initialised in the order declared, and h and nodes both take pool, so pool must stay
// first.
struct World {
    QeTestPool& pool;
    Harness h{pool};
    QeWorldObjectNodeRegistry nodes{pool};
    QeComponentFactoryList factories;
    QeEventComponentFactory eventFactory;
    QeGameObjectAssetResolver resolver{nullptr};

    explicit World(QeTestPool& p) : pool(p)
    {
        // The same node registry goes to the graph side here and to the component factory as its
        // context below. With two separate registries nodes and components would never find each
        // other.
        qeRegisterEngineEventNodes(h.registry, pool, &nodes, nullptr, nullptr);
        eventFactory.context = &nodes;
        factories.add(eventFactory, pool);
    }
    // Creates a component and binds it to the id, which also hands it the nodes already waiting
    // for that id. The caller must give it back through factories.releaseComponent. The check is
    // an EXPECT because a fatal gtest assertion cannot be used in a function that returns a value.
    QeEventComponent* component(const std::array<uint8_t, 16>& id)
    {
        QeEventComponent* c = static_cast<QeEventComponent*>(eventFactory.create());
        QeGameObjectBuildContext context;
        context.objectId = id.data();
        EXPECT_EQ(c->initialise(context, resolver), QE_OK);
        return c;
    }
};

} // namespace

TEST(QeEventComponent, NodesAndComponentsPairByObjectIdInEitherOrder)
{
    QeTestPool pool;
    {
        World w(pool);
        // The graph comes first here, so its node has to wait in the unbound list until a
        // component with its id appears.
        ObjectGraph before(w.h, kObject);
        ASSERT_NE(before.instance, nullptr);
        EXPECT_EQ(w.nodes.unboundNodes.size(), 1u);

        QeEventComponent* first = w.component(kObject);
        EXPECT_EQ(w.nodes.unboundNodes.size(), 0u);
        EXPECT_EQ(w.nodes.boundNodes.size(), 1u);
        EXPECT_EQ(first->nodes.size(), 1u);

        // Now the component is already there, and the new node is bound while its graph is being
        // created.
        ObjectGraph after(w.h, kObject);
        ASSERT_NE(after.instance, nullptr);
        EXPECT_EQ(first->nodes.size(), 2u);

        // A second component of the same id gets nothing, and does not pick the nodes up when the
        // first goes away.
        QeEventComponent* second = w.component(kObject);
        EXPECT_EQ(second->nodes.size(), 0u);
        // Releasing the owner puts both nodes back in the unbound list. Pairing happens when a
        // node or a component arrives, so second, which is already present, stays empty and the
        // newly made third takes both.
        EXPECT_EQ(w.factories.releaseComponent(*first), QE_OK);
        EXPECT_EQ(w.nodes.unboundNodes.size(), 2u);
        EXPECT_EQ(second->nodes.size(), 0u);
        QeEventComponent* third = w.component(kObject);
        EXPECT_EQ(third->nodes.size(), 2u);

        // Destroying a graph while its component lives must take the node out of the component's
        // list too, or a dangling pointer would remain there.
        w.h.destroy(before.asset);
        EXPECT_EQ(third->nodes.size(), 1u);
        w.h.destroy(after.asset);
        EXPECT_EQ(w.nodes.boundNodes.size(), 0u);
        EXPECT_EQ(w.factories.releaseComponent(*second), QE_OK);
        EXPECT_EQ(w.factories.releaseComponent(*third), QE_OK);
        EXPECT_EQ(w.nodes.components.size(), 0u);
    }
    EXPECT_EQ(pool.getLiveCount(), 0);
}

TEST(QeEventComponent, GraphInputsCallTheObjectsHandlers)
{
    QeTestPool pool;
    {
        World w(pool);
        ObjectGraph g(w.h, kObject);
        ASSERT_NE(g.instance, nullptr);
        QeEventComponent* c = w.component(kObject);
        Calls calls;
        EXPECT_EQ(c->addEventHandler(qeEventNameId("Start"), QeObjectEventHandler{&record, &calls}), QE_OK);
        // Reports success although the handler is not taken.
        EXPECT_EQ(c->addEventHandler(qeEventNameId("Start"), QeObjectEventHandler{&other, nullptr}), QE_OK);

        g.instance->postSignal(g.start);
        g.instance->processSignals();
        ASSERT_EQ(calls.events.size(), 1u); // the first handler stayed
        EXPECT_EQ(calls.events[0], qeEventNameId("Start"));
        EXPECT_EQ(calls.nodes[0], c->nodes[0]);

        QeErrnoScope scope; // "Stop" has no handler
        g.instance->postSignal(g.stop);
        g.instance->processSignals();
        EXPECT_EQ(scope.code, QE_ENOENT);
        EXPECT_EQ(calls.events.size(), 1u);

        w.factories.releaseComponent(*c);
        g.instance->postSignal(g.start); // no component: nothing happens
        g.instance->processSignals();
        EXPECT_EQ(calls.events.size(), 1u);
        w.h.destroy(g.asset);
    }
    EXPECT_EQ(pool.getLiveCount(), 0);
}

TEST(QeEventComponent, TheObjectFiresOutputsAndWritesDataOfItsNodes)
{
    QeTestPool pool;
    {
        World w(pool);
        ObjectGraph declares(w.h, kObject);
        // Has the same object id but declares no data items, so it shares the outputs and must be
        // passed over by the data writes.
        ObjectGraph plain(w.h, kObject, false);
        QeEventComponent* c = w.component(kObject);
        ASSERT_EQ(c->nodes.size(), 2u);

        c->fireOutput(qeEventNameId("Hit"));
        EXPECT_TRUE(probeLog().empty()); // queued for the next processing
        // One call queued a signal in each graph, and each instance processes only its own queue.
        // Both runs are needed to get the two log entries.
        declares.instance->processSignals();
        plain.instance->processSignals();
        EXPECT_EQ(probeLog(), (std::vector<std::string>{"P:Hit", "P:Hit"}));
        probeLog().clear();
        c->fireOutputNow(qeEventNameId("Hit"));
        EXPECT_EQ(probeLog().size(), 2u);
        probeLog().clear();
        c->fireOutputNow(qeEventNameId("Miss"));
        EXPECT_TRUE(probeLog().empty());

        c->setBoolData(qeEventNameId("Flag"), 1);
        EXPECT_EQ(declares.instance->getData()[0], 1);
        EXPECT_EQ(plain.instance->getData()[0], 0);
        // "Who" starts at the same offset as "Flag", so the 16 bytes of the id replace the 1
        // written just before.
        c->setIdData(qeEventNameId("Who"), kObject.data());
        EXPECT_EQ(memcmp(declares.instance->getData(), kObject.data(), 16), 0);
        c->setBoolData(qeEventNameId("Nothing"), 1);

        w.factories.releaseComponent(*c);
        w.h.destroy(declares.asset);
        w.h.destroy(plain.asset);
    }
    EXPECT_EQ(pool.getLiveCount(), 0);
}

TEST(QeEventComponent, FiringNowFromAHandlerProcessesTheGraphInsideTheRun)
{
    QeTestPool pool;
    {
        World w(pool);
        ObjectGraph g(w.h, kObject);
        QeEventComponent* c = w.component(kObject);
        struct Context {
            QeEventComponent* component;
            size_t logged = 0;
        } context{c};
        // A lambda without captures converts to the plain function pointer a handler needs, so its
        // state travels through the context pointer.
        auto onStart = [](void* self, uint32_t, QeWorldObjectNode&) {
            Context* ctx = static_cast<Context*>(self);
            ctx->component->fireOutputNow(qeEventNameId("Hit"));
            ctx->logged = probeLog().size(); // already delivered, inside the outer run
        };
        c->addEventHandler(qeEventNameId("Start"), QeObjectEventHandler{onStart, &context});
        g.instance->postSignal(g.start);
        g.instance->processSignals();
        // The size was taken inside the handler, so 1 proves delivery before fireOutputNow
        // returned; an output that was only queued would have left 0.
        EXPECT_EQ(context.logged, 1u);
        EXPECT_EQ(probeLog(), std::vector<std::string>{"P:Hit"});
        EXPECT_FALSE(g.instance->isProcessing());
        w.factories.releaseComponent(*c);
        w.h.destroy(g.asset);
    }
    EXPECT_EQ(pool.getLiveCount(), 0);
}

TEST(QeEventComponent, AHandlerFiringItsOwnInputNowNestsABoundedNumberOfRuns)
{
    QeTestPool pool;
    {
        World w(pool);
        GraphPlan plan; // the node's output "Again" is wired to its own input "Start"
        plan.inputCount = 1;
        NodePlan node;
        node.inputs = {{"Start", 0}};
        node.outputs = {{"Again", plan.output({0})}};
        node.hasValues = true;
        node.values = {{"worldobjectid", plan.writer.id(kObject)}};
        plan.factories.push_back(FactoryPlan{"WorldObjectNode", {node}});
        GraphImage image = buildGraph(plan);
        QeDSTAsset* asset = w.h.create(image);
        ASSERT_NE(asset, nullptr);
        QeEventGraphInstance* instance = Harness::instanceOf(asset);
        QeEventComponent* c = w.component(kObject);
        struct Context {
            QeEventComponent* component;
            int calls = 0;
        } context{c};
        // Every call fires the output that leads back to this same handler, so only the engine's
        // own limits end the recursion.
        auto again = [](void* self, uint32_t, QeWorldObjectNode&) {
            Context* ctx = static_cast<Context*>(self);
            ++ctx->calls;
            ctx->component->fireOutputNow(qeEventNameId("Again"));
        };
        c->addEventHandler(qeEventNameId("Start"), QeObjectEventHandler{again, &context});
        // The limit is global, so it is put back right after the run. No fatal assertion may stand
        // between the two calls, or an early return would leave the limit at 3 for later tests.
        qeSetEventMaxIterations(3);
        c->fireOutputNow(qeEventNameId("Again"));
        qeSetEventMaxIterations(QE_EVENT_DEFAULT_MAX_ITERATIONS);
        // 3 is the iteration limit set above and 16 the nesting depth, which gives 48 calls. A
        // change to the nesting limit in the engine changes this figure.
        EXPECT_EQ(context.calls, 3 * 16); // per pass of the outer run, a chain of 16 nested runs
        EXPECT_EQ(instance->getQueuedCount(), 1u); // the innermost post waits for the next run
        EXPECT_FALSE(instance->isProcessing());
        w.factories.releaseComponent(*c);
        // One signal is still queued at this point, and the live count below shows that destroying
        // the graph leaves nothing of it behind.
        w.h.destroy(asset);
    }
    EXPECT_EQ(pool.getLiveCount(), 0);
}

TEST(QeEventComponent, ANodeWithoutAnObjectIdStopsTheBuild)
{
    QeTestPool pool;
    {
        World w(pool);
        QeErrnoScope scope;
        // The refused build must also undo its registration: no asset comes back, and no node may
        // stay in the unbound list, where a later component could pick it up.
        ObjectGraph g(w.h, kZero);
        EXPECT_EQ(g.asset, nullptr);
        EXPECT_EQ(w.nodes.unboundNodes.size(), 0u);
    }
    EXPECT_EQ(pool.getLiveCount(), 0);
}
