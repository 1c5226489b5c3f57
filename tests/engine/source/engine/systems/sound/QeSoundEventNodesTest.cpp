// The sound event-graph nodes: the effect switch and the game-parameter transitions.
#include "QeSoundModuleTestRig.h"

#include "architecture/high_level/sound/QeSoundGameObject.h"
#include "architecture/high_level/sound/QeSoundManagers.h"
#include "engine/source/architecture/high_level/sound/documents/QeSoundDocFixtures.h"
#include "engine/source/engine/systems/event_system/QeEventTestSupport.h"
#include "engine/systems/event_system/QeEventGraphTemplateAsset.h"
#include "engine/systems/sound/QeSoundEventNodes.h"
#include "tasks/modules/QeFrameTiming.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <map>

using namespace qevo;
using namespace qetest;
using soundmodtest::SoundModuleRig;

namespace {

// Sixteen of these bytes form the id in the graph's data and also the id of the emitter's link.
// That match is how a node finds the game object to work on.
const uint8_t kInstigatorByte = 0x42;
const uint32_t kSpeed = 0x20; // the fixture configuration's parameter, 0 to 200

// A graph of one sound node: its inputs fed by triggers, its outputs heard by a probe; data
// "Instigator" (the id bytes all kInstigatorByte) at 0 and "Completed object" at 16.
class NodeGraph {
public:
    // Builds the graph in memory and creates it through the real asset factory, so the node reads
    // its values and connections as it would from a loaded asset. The inputs and outputs must
    // carry the node type's own names.
    NodeGraph(SoundModuleRig& rig, const char* type, std::vector<std::string> inputs, std::vector<std::string> outputs,
              std::vector<std::pair<std::string, float>> floats, std::vector<std::pair<std::string, int32_t>> ints)
        : rig(rig)
    {
        // The registry belongs to the rig, so a second graph on the same rig finds the probe
        // already there and must not add it again.
        if (rig.events.getNodeRegistry()->find(probeFactory().typeName) == nullptr)
            rig.events.getNodeRegistry()->add(probeFactory(), rig.otherPool);
        // The log is shared by all graphs, so entries of an earlier test would otherwise show up
        // in this one.
        probeLog().clear();
        GraphPlan plan;
        plan.dataSize = 32;
        NodePlan node;
        std::vector<std::pair<std::string, int32_t>> probeInputs;
        wireNodeUnderTest(plan, node, inputs, outputs, triggers, probeInputs);
        node.data = {{"Instigator", 0}, {"Completed object", 16}};
        std::array<uint8_t, 16> id;
        id.fill(kInstigatorByte);
        plan.variables.push_back({0, plan.writer.id(id)});
        // The completed object starts as zeros, so finding the instigator's bytes there later
        // shows that the node wrote them.
        id.fill(0);
        plan.variables.push_back({16, plan.writer.id(id)});
        node.hasValues = true;
        for (const auto& value : floats)
            node.values.push_back({value.first, plan.writer.f32(value.second)});
        for (const auto& value : ints)
            node.values.push_back({value.first, plan.writer.i32(value.second)});
        plan.factories.push_back(FactoryPlan{type, {node}});
        plan.factories.push_back(FactoryPlan{"Probe", {probe("P", plan, probeInputs)}});
        image = buildGraph(plan);
        // The image is a member, so its bytes outlast the asset, which the destructor's body
        // destroys first.
        QeDataBlock data{image.data(), image.size};
        QeDataBlock temp{&image.tableOffset, 4};
        asset = rig.events.getAssetFactory()->onAssetBufferCreate(data, temp, 1, QeAssetPlacement{0, 1});
        instance = Harness::instanceOf(asset);
    }
    ~NodeGraph()
    {
        // The factory may have refused the graph, leaving nothing to destroy.
        if (asset != nullptr)
            rig.events.getAssetFactory()->onAssetBufferDestroy(asset, 1);
    }
    // Posting only queues the signal; processing it at once means the node's effect can be checked
    // as soon as this returns. The input must be one given to the constructor, since the map's
    // operator[] would add an unknown name with trigger 0.
    void fire(const std::string& input)
    {
        instance->postSignal(triggers[input]);
        instance->processSignals();
    }

    SoundModuleRig& rig;
    GraphImage image;
    QeDSTAsset* asset = nullptr;
    QeEventGraphInstance* instance = nullptr;
    std::map<std::string, int32_t> triggers;
};

// The fixture configuration and bank, and one game object linked under the instigator's id.
struct LinkedEmitter {
    // The configuration has to come first, as it starts the sound system that makes the game
    // object. The nodes under test only touch parameters and buses, so no bank is created.
    explicit LinkedEmitter(SoundModuleRig& rig) : rig(rig)
    {
        config = rig.create(QE_SOUND_CONFIG_ASSET, qetest::soundConfigText(), 0xC0);
        EXPECT_EQ(qeSoundCreateGameObject(&gameObject), QE_OK);
        uint8_t id[16];
        memset(id, kInstigatorByte, sizeof(id));
        EXPECT_EQ(rig.module.addEmitterLink(gameObject.get(), id), QE_OK);
    }
    // The links go first because they point at the game object, then the object while the sound
    // system still runs, and the configuration last. The result of the removal is not checked: a
    // test may already have removed the link.
    ~LinkedEmitter()
    {
        rig.module.removeEmitterLinks(gameObject.get());
        qeSoundDestroyGameObject(&gameObject);
        rig.destroy(QE_SOUND_CONFIG_ASSET, config, 0xC0);
    }
    float speed()
    {
        // Outside the parameter's range of 0 to 200, so a read that stored nothing cannot pass for
        // a real value.
        float value = -1.0f;
        EXPECT_EQ(gameObject.get()->getParameters().getValue(kSpeed, &value), QE_OK);
        return value;
    }
    SoundModuleRig& rig;
    QeDSTAsset* config = nullptr;
    QeSoundGameObjectRef gameObject;
};

// Gives null unless exactly one node is registered, so a test's check for null also catches a
// leftover or missing node.
QeSoundGameParameterNode* onlyParameterNode(SoundModuleRig& rig)
{
    QeArray<QeSoundGameParameterNode*>& nodes = *rig.module.getParameterNodes();
    return nodes.size() == 1 ? nodes[0] : nullptr;
}

// Moves the transitions by an exact step instead of by the clock, which keeps results such as 50
// after half a second exact.
void advanceNodes(QeSoundGameParameterNodeModule& nodes, double seconds)
{
    QeFrameTiming timing = {false, false, seconds, seconds, 0.0, 0.0};
    nodes.update(timing);
}

} // namespace

// A time of 0.01 seconds counts as kImmediate as soon as the graph exists. Start then writes 150
// directly and records no transition, so even a full second later there is nothing to finish and
// Completed stays silent.
TEST(QeSoundGameParameterNode, AShortTransitionSetsAtOnceAndNeverCompletes)
{
    SoundModuleRig rig;
    ASSERT_EQ(rig.start(), QE_OK);
    LinkedEmitter emitter(rig);
    QeSoundGameParameterNodeModule nodes;
    ASSERT_EQ(nodes.resolveDependencies(rig.system), QE_OK);
    NodeGraph graph(rig, "SoundGameParameter", {"Start", "Stop"}, {"Completed"},
                    {{"Target", 150.0f}, {"Transition", 0.01f}}, {{"Parameter id", int32_t(kSpeed)}});
    ASSERT_NE(graph.instance, nullptr);
    QeSoundGameParameterNode* node = onlyParameterNode(rig);
    ASSERT_NE(node, nullptr);
    EXPECT_EQ(node->transitionTime, QeSoundGameParameterNode::kImmediate);
    graph.fire("Start");
    EXPECT_FLOAT_EQ(emitter.speed(), 150.0f);
    EXPECT_EQ(node->transitionCount(), 0u);
    advanceNodes(nodes, 1.0);
    EXPECT_TRUE(probeLog().empty());
}

TEST(QeSoundGameParameterNode, ATransitionRestartsFromTheCurrentValueAndCompletesWithTheInstigator)
{
    SoundModuleRig rig;
    ASSERT_EQ(rig.start(), QE_OK);
    LinkedEmitter emitter(rig);
    QeSoundGameParameterNodeModule nodes;
    ASSERT_EQ(nodes.resolveDependencies(rig.system), QE_OK);
    NodeGraph graph(rig, "SoundGameParameter", {"Start", "Stop"}, {"Completed"},
                    {{"Target", 100.0f}, {"Transition", 1.0f}}, {{"Parameter id", int32_t(kSpeed)}});
    QeSoundGameParameterNode* node = onlyParameterNode(rig);
    ASSERT_NE(node, nullptr);
    graph.fire("Start");
    ASSERT_EQ(node->transitionCount(), 1u);
    // The parameter starts at 0, so reaching 100 in one second needs a rate of 100, and half a
    // second gives 50.
    EXPECT_FLOAT_EQ(node->transitionAt(0).rate, 100.0f);
    advanceNodes(nodes, 0.5);
    EXPECT_FLOAT_EQ(emitter.speed(), 50.0f);
    // A second Start for the same instigator replaces its transition: the rate is worked out again
    // from the current 50 and the elapsed time returns to 0. Another 0.75 seconds at 50 gives 50 +
    // 37.5 = 87.5.
    graph.fire("Start");
    ASSERT_EQ(node->transitionCount(), 1u) << "one transition per instigator";
    EXPECT_FLOAT_EQ(node->transitionAt(0).rate, 50.0f) << "from 50 to 100 in one second";
    EXPECT_FLOAT_EQ(node->transitionAt(0).elapsed, 0.0f);
    advanceNodes(nodes, 0.75);
    EXPECT_FLOAT_EQ(emitter.speed(), 87.5f);
    EXPECT_TRUE(probeLog().empty());
    // Only 0.25 seconds remain, so the step adds 12.5 and ends on 100. Using the full 0.75 would
    // overshoot to 125.
    advanceNodes(nodes, 0.75);
    EXPECT_FLOAT_EQ(emitter.speed(), 100.0f) << "the last step only as far as the time left";
    EXPECT_EQ(node->transitionCount(), 0u);
    EXPECT_EQ(probeLog(), (std::vector<std::string>{"P:Completed"}));
    uint8_t expected[16];
    memset(expected, kInstigatorByte, sizeof(expected));
    ASSERT_NE(node->completedObject, nullptr);
    EXPECT_EQ(memcmp(node->completedObject, expected, 16), 0);
}

// No node module is stepped here, so a transition can only end through the Stop signal or through
// the loss of its link. Each way gets a fresh Start.
TEST(QeSoundGameParameterNode, StopAndLinkRemovalEndTheTransition)
{
    SoundModuleRig rig;
    ASSERT_EQ(rig.start(), QE_OK);
    LinkedEmitter emitter(rig);
    NodeGraph graph(rig, "SoundGameParameter", {"Start", "Stop"}, {"Completed"},
                    {{"Target", 100.0f}, {"Transition", 2.0f}}, {{"Parameter id", int32_t(kSpeed)}});
    QeSoundGameParameterNode* node = onlyParameterNode(rig);
    ASSERT_NE(node, nullptr);
    graph.fire("Start");
    EXPECT_EQ(node->transitionCount(), 1u);
    graph.fire("Stop");
    EXPECT_EQ(node->transitionCount(), 0u);
    graph.fire("Start");
    EXPECT_EQ(rig.module.removeEmitterLinks(emitter.gameObject.get()), QE_OK);
    EXPECT_EQ(node->transitionCount(), 0u) << "its game object's links went";
}

// No configuration is loaded, so joining the list does not need a running sound system. The inner
// block's end destroys the graph, and its node must leave the list with it.
TEST(QeSoundGameParameterNode, NodesJoinAndLeaveTheModulesList)
{
    SoundModuleRig rig;
    ASSERT_EQ(rig.start(), QE_OK);
    {
        NodeGraph graph(rig, "SoundGameParameter", {"Start"}, {}, {{"Target", 1.0f}, {"Transition", 1.0f}},
                        {{"Parameter id", 1}});
        EXPECT_EQ(rig.module.getParameterNodes()->size(), 1u);
    }
    EXPECT_EQ(rig.module.getParameterNodes()->size(), 0u);
}

// Effect id 1 stands for bit 0 of the game object's bus mask, hence the value 1. The node reaches
// the object through the link whose id equals the graph's Instigator.
TEST(QeSoundEffectNode, EnableAndDisableSwitchTheEffectsBusOnLinkedEmitters)
{
    SoundModuleRig rig;
    ASSERT_EQ(rig.start(), QE_OK);
    LinkedEmitter emitter(rig);
    NodeGraph graph(rig, "SoundEffect", {"enable", "disable"}, {}, {}, {{"Effect id", 1}});
    ASSERT_NE(graph.instance, nullptr);
    EXPECT_EQ(emitter.gameObject.get()->getEnabledBuses(), 0u);
    graph.fire("enable");
    EXPECT_EQ(emitter.gameObject.get()->getEnabledBuses(), 1u) << "the first effect record's bit";
    graph.fire("disable");
    EXPECT_EQ(emitter.gameObject.get()->getEnabledBuses(), 0u);
}
