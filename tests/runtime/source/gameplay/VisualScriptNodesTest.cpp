// The game's event-graph nodes in real graphs, hosted by the visual scripting system over a race
// the test makes up: the router's ten outputs, karts by object id, nodes fired and karts claimed
// for the whole session (offline, host and client, over the wire), the respawn key, the final
// lap and the finishing position; the system's node list and race-flow subscriptions; and the
// audio sequencer nodes the HUD audio system fires for the sequencer's scenes.
#include "gameplay/network/NetGameMessages.h"
#include "gameplay/presentation/AudioEventNodes.h"
#include "gameplay/presentation/AudioSequencerNode.h"
#include "gameplay/network/NetMessageDispatcher.h"
#include "gameplay/trackside/MultiAnimRequestQueue.h"
#include "gameplay/trackside/SequencerSequence.h"
#include "gameplay/trackside/VisualScriptNodes.h"
#include "gameplay/trackside/VisualScriptRaceView.h"
#include "osd/HudSystems.h"
#include "engine/source/engine/systems/event_system/QeEventTestSupport.h"
#include "runtime/source/gameplay/GameSystemTestHeaps.h"
#include "runtime/source/gameplay/TestMessageBus.h"
#include "runtime/source/gameplay/network/NetTestSupport.h"

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

using namespace game;

namespace {

// A race of the test's making. Karts are listed by index; players by slot.
struct FakeRace final : VisualScriptRaceView {
    // One kart as the test describes it. The id is matched on all 16 bytes, and peer holds -1 for
    // a kart driven on this machine or else the number of the peer that drives it.
    struct FakeKart {
        uint8_t id[16];
        bool local;
        bool hat;
        uint32_t position;
        int32_t peer;
    };
    // Offline is the starting role, so nodes decide for themselves until a test picks client or
    // host.
    int32_t role = network::kNetworkRoleOffline;
    std::vector<FakeKart> karts;
    std::vector<VisualScriptPlayerView> players; // kind -1: an empty slot
    // Tests set this by hand. The finishing-position node stays silent in 1 and 2 and answers in
    // 3, while the audio event node posts its start in 2 and its end in 3.
    int32_t state = 2;
    uint32_t laps = 3;
    // Counts respawn requests in a way that also checks their kind: the expected kind adds 1 and a
    // wrong one adds 100, so a test that wants exactly 1 fails on either mistake.
    uint32_t respawns = 0;
    std::vector<uint32_t> hatsKnocked;

    int32_t networkRole() override { return role; }
    uint32_t playerCount() override { return uint32_t(players.size()); }
    // An empty slot and a slot past the end give the same answer, false, and leave the output
    // untouched. Callers therefore have to step over gaps instead of stopping at the first one.
    bool findPlayer(uint32_t slot, VisualScriptPlayerView* out) override
    {
        if (slot >= players.size() || players[slot].kind < 0)
            return false;
        *out = players[slot];
        return true;
    }
    // Returns the index of the first kart whose id matches, or -1. The local flag is written only
    // on a match, so it means nothing after -1.
    int32_t findKart(const uint8_t objectId[16], bool* local) override
    {
        for (uint32_t i = 0; i < karts.size(); ++i) {
            if (std::memcmp(karts[i].id, objectId, 16) == 0) {
                *local = karts[i].local;
                return int32_t(i);
            }
        }
        return -1;
    }
    bool kartExists(uint32_t kart) override { return kart < karts.size(); }
    bool kartHasHat(uint32_t kart) override { return kart < karts.size() && karts[kart].hat; }
    // A kart that does not exist reads as position 0, the same value as the race's leader, so
    // kartExists is the call that tells them apart.
    uint32_t kartRacePosition(uint32_t kart) override { return kart < karts.size() ? karts[kart].position : 0; }
    // The fallback is -2 because -1 already means driven here. A missing kart therefore can't pass
    // for a local one.
    int32_t kartPeer(uint32_t kart) override { return kart < karts.size() ? karts[kart].peer : -2; }
    void knockHatOff(uint32_t kart) override { hatsKnocked.push_back(kart); }
    int32_t raceState() override { return state; }
    uint32_t eventLapCount() override { return laps; }
    void respawnIdleSpawnPoint(uint32_t kind) override { respawns += kind == KeyEventNode::kRespawnKind ? 1 : 100; }
    // The tests that use this race do not look at homing projectiles or at karts found by pointer,
    // so these two give fixed answers: nothing killed and no such kart.
    uint32_t killHomingProjectiles(const uint8_t*) override { return 0; }
    int32_t kartIndexOf(const void*) override { return -1; }
    int32_t startKind = 0;
    int32_t mode = 1;
    uint32_t localPlayers = 1;
    uint32_t layout = 0;
    bool loadingMusic = false;
    int32_t startType() override { return startKind; }
    int32_t gameMode() override { return mode; }
    uint32_t localPlayerCount() override { return localPlayers; }
    uint32_t screenLayout() override { return layout; }
    bool loadingMusicActive() override { return loadingMusic; }

    // Kart i's object id is {0x4B, i}; karts 0 and 1 are driven here, 2 by peer 3.
    void addKarts(uint32_t count)
    {
        // Ids, peers and positions come from i and not from the size of the list, so a second call
        // on a filled list would repeat the ids. Clear karts first, as racePlayers does.
        for (uint32_t i = 0; i < count; ++i) {
            FakeKart k = {};
            k.id[0] = 0x4B;
            k.id[1] = uint8_t(i);
            k.local = i < 2;
            k.peer = i < 2 ? -1 : 3;
            k.position = i;
            karts.push_back(k);
        }
    }
};

// The HUD audio system the audio sequencer nodes of the next graphs register with; null none.
HudAudioSystem* audioForGraphs = nullptr;

// Binds a node's named data item to a byte offset in the graph's data block. Items given the same
// offset share one value.
struct DataItem {
    const char* name;
    int32_t offset;
};

// `nodes` nodes of `type`, each input of node k fed by a graph output of its own (trigger
// "<input>" for node 0, "<input>#k" for node k), each output reaching a probe that logs
// "P:<output>"; the nodes share the data items. Node factories are static records shared by
// every registry, so graphs alive together take one pool (`shared`).
class NodeGraph {
public:
    // Slots are numbered with the triggers first, node by node, and the probe's inputs after them.
    // With inputs ObjectID and Reset, three outputs and two nodes, slots 0 to 3 are triggers and 4
    // to 6 belong to the probe. Reset of node 1 is slot 1 * 2 + 1 = 3 and is fired by the name
    // "Reset#1".
    NodeGraph(VisualScriptingSystem& system, const char* type, const std::vector<std::string>& inputs,
              const std::vector<std::string>& outputs, const std::vector<DataItem>& data, uint32_t nodes = 1,
              qetest::QeTestPool* shared = nullptr)
        : pool(shared != nullptr ? *shared : ownPool), checkPool(shared == nullptr)
    {
        qetest::GraphPlan plan;
        // Each data item has to fit in these 64 bytes. The tests place a 16-byte id at 0 and
        // 4-byte values at offsets from 16 to 32.
        plan.dataSize = 64;
        const uint32_t inputSlots = uint32_t(inputs.size()) * nodes;
        plan.inputCount = int32_t(inputSlots + outputs.size());
        std::vector<qetest::NodePlan> plans(nodes);
        for (uint32_t k = 0; k < nodes; ++k) {
            for (uint32_t i = 0; i < inputs.size(); ++i) {
                const uint32_t slot = k * uint32_t(inputs.size()) + i;
                plans[k].inputs.push_back({inputs[i], int32_t(slot)});
                // Remembers which graph output feeds this slot, since that number is what fire()
                // later posts as the signal.
                triggers[k == 0 ? inputs[i] : inputs[i] + "#" + std::to_string(k)] = plan.output({slot});
            }
            // Output j of every node leads to the same probe slot. When two nodes fire, the log
            // holds the entry twice and does not say which node posted it.
            for (uint32_t j = 0; j < outputs.size(); ++j)
                plans[k].outputs.push_back({outputs[j], plan.output({inputSlots + j})});
            for (const DataItem& d : data)
                plans[k].data.push_back({d.name, d.offset});
        }
        std::vector<std::pair<std::string, int32_t>> probeInputs;
        for (uint32_t j = 0; j < outputs.size(); ++j)
            probeInputs.push_back({outputs[j], int32_t(inputSlots + j)});
        plan.factories.push_back(qetest::FactoryPlan{type, plans});
        if (!probeInputs.empty())
            plan.factories.push_back(qetest::FactoryPlan{"Probe", {qetest::probe("P", plan, probeInputs)}});
        // All three families of nodes are registered whatever the graph uses. The sequencer nodes
        // take the audio system that audioForGraphs points to at this moment, so a test has to set
        // that pointer before it builds the graph.
        harness = std::make_unique<qetest::Harness>(pool);
        EXPECT_EQ(registerVisualScriptNodes(harness->registry, pool, &system), qevo::QE_OK);
        EXPECT_EQ(registerAudioSequencerNodes(harness->registry, pool, audioForGraphs), qevo::QE_OK);
        EXPECT_EQ(registerAudioEventNodes(harness->registry, pool, &system), qevo::QE_OK);
        image = qetest::buildGraph(plan);
        asset = harness->create(image);
        EXPECT_NE(asset, nullptr);
        instance = asset != nullptr ? qetest::Harness::instanceOf(asset) : nullptr;
        // Drops whatever creating the graph logged, so that the first read shows only what the
        // test caused.
        qetest::probeLog().clear();
    }
    ~NodeGraph()
    {
        // Teardown goes from the inside out: the asset is destroyed through the harness, then the
        // harness goes, and only then can the pool be expected empty. A borrowed pool is not
        // checked, because other graphs may still hold blocks in it.
        qetest::probeLog().clear();
        if (asset != nullptr)
            harness->destroy(asset);
        harness.reset();
        if (checkPool) {
            EXPECT_EQ(pool.getLiveCount(), 0);
        }
    }
    // The probe's log after the input fired (emptied for the next).
    std::vector<std::string> fire(const std::string& input)
    {
        // Posting and processing are done together, so the log can be read at once. A name that
        // was not among the inputs makes at() throw instead of firing nothing.
        instance->postSignal(triggers.at(input));
        instance->processSignals();
        return take();
    }
    // Static because the probe log is shared by all graphs. It returns entries from any of them
    // since the last read, so a test with several graphs has to read between steps to know who
    // fired.
    static std::vector<std::string> take()
    {
        std::vector<std::string> log = qetest::probeLog();
        qetest::probeLog().clear();
        return log;
    }
    // Copied as bytes, so the offset need not suit an int32_t pointer. The nodes read their inputs
    // from this block and write their answers back into it.
    void setInt(int32_t offset, int32_t value) { std::memcpy(instance->getData() + offset, &value, sizeof(value)); }
    int32_t getInt(int32_t offset) const { return qevo::qeEventDataInt(instance->getData() + offset); }
    void setId(int32_t offset, const uint8_t id[16]) { std::memcpy(instance->getData() + offset, id, 16); }
    // The cast is unchecked: Node has to be the class behind the type name the graph was built
    // with. The index k counts nodes in the order of the plan.
    template <class Node>
    Node* node(uint32_t k = 0) const
    {
        return static_cast<Node*>(instance->getNode(k));
    }

    // Declared ahead of the pool reference and the harness. Members are destroyed in reverse
    // order, so the pool outlives whatever was allocated from it.
    qetest::QeTestPool ownPool;
    qetest::QeTestPool& pool;
    bool checkPool;
    std::unique_ptr<qetest::Harness> harness;
    qetest::GraphImage image;
    qevo::QeDSTAsset* asset = nullptr;
    qevo::QeEventGraphInstance* instance = nullptr;
    std::map<std::string, int32_t> triggers;
};

using Log = std::vector<std::string>;

// The system over a made-up race, with a bus for the race flow.
struct ScriptRig {
    // The heap table has to be in place before initialise(), and the race view is set before any
    // graph is built. Three karts are added: 0 and 1 driven here, 2 by peer 3.
    ScriptRig()
    {
        heaps.setUp({"VISUALSCRIPTING"});
        system.setMemoryContexts(&heaps.table);
        EXPECT_EQ(system.initialise(), qevo::QE_OK);
        system.setRaceView(&race);
        race.addKarts(3);
    }
    // The destructor's body runs before any member is destroyed, so the system shuts down while
    // its heaps, its race and the bus still exist.
    ~ScriptRig() { system.shutdown(); }

    gametest::ImmediateBus bus;
    gametest::GameSystemTestHeaps heaps;
    FakeRace race;
    VisualScriptingSystem system;
};

// The three places do not overlap: the id fills bytes 0 to 15 and the values start at 16 and 32. A
// test can change one without disturbing the others.
constexpr int32_t kIdAt = 0;    // a 16-byte object id
constexpr int32_t kIntAt = 16;  // a 32-bit value
constexpr int32_t kKartAt = 32; // "KartIndex"

} // namespace

TEST(VisualScriptNodes, TypeRecordsNameTheirParents)
{
    // Holds references to the type records themselves, so the checks run on the same objects the
    // registry uses.
    struct Case {
        const qevo::QeObjectTypeInfo& type;
        const char* name;
        const qevo::QeObjectTypeInfo& parent;
    };
    const Case cases[] = {
        {KartEventNode::typeInfo, "KartEventNode", VisualScriptingSystemNode::typeInfo},
        {KartIDEventNode::typeInfo, "KartIDEvent", VisualScriptingSystemNode::typeInfo},
        {KartIDSyncEventNode::typeInfo, "KartIDSyncEvent", KartIDEventNode::typeInfo},
        {NetSyncEventNode::typeInfo, "NetSyncEvent", VisualScriptingSystemNode::typeInfo},
        {PlayerFinishPositionsNodeComponent::typeInfo, "FinishPositions", VisualScriptingSystemNode::typeInfo},
        {TriggerRouterNodeComponent::typeInfo, "TriggerRouter", VisualScriptingSystemNode::typeInfo},
        {HomingProjectileKillEventNode::typeInfo, "HomingProjectileKillEvent", VisualScriptingSystemNode::typeInfo},
        {AudioEventNode::typeInfo, "AudioGameNode", VisualScriptingSystemNode::typeInfo},
        {AudioSplitScreenNodeComponent::typeInfo, "AudioSplitscreenNode", VisualScriptingSystemNode::typeInfo},
    };
    for (const Case& c : cases) {
        // A longer name is cut: "HomingProjectileKillEvent" is kept as "HomingProjectil", while
        // "KartIDSyncEvent" has exactly 15 characters and stays whole.
        EXPECT_EQ(c.type.getShortName(), std::string(c.name).substr(0, 15)) << "type names keep 15 characters";
        EXPECT_TRUE(c.type.isA(&c.parent)) << c.name;
    }
}

TEST(VisualScriptNodes, TheRouterPostsTheOutputOfItsValueAndNothingFromTen)
{
    ScriptRig rig;
    std::vector<std::string> outs;
    for (int i = 0; i < 10; ++i)
        outs.push_back("out_" + std::to_string(i));
    // The outputs are wired by name, out_0 to out_9, so the log shows which output was chosen and
    // not merely that one fired.
    NodeGraph graph(rig.system, "TriggerRouter", {"inTrigger"}, outs, {{"inValue", kIntAt}});
    for (int32_t v = 0; v < 10; ++v) {
        graph.setInt(kIntAt, v);
        EXPECT_EQ(graph.fire("inTrigger"), Log{"P:out_" + std::to_string(v)});
    }
    // Covers the first value past the last output, one further on, and a negative one, which must
    // not be taken as an index.
    for (int32_t v : {10, 11, -1}) {
        graph.setInt(kIntAt, v);
        EXPECT_TRUE(graph.fire("inTrigger").empty()) << v;
    }
    // Both graphs are alive here, so the second borrows the first one's pool. The first was
    // declared earlier and is destroyed later, when its own leak check runs.
    NodeGraph valueless(rig.system, "TriggerRouter", {"inTrigger"}, {"out_0"}, {}, 1, &graph.pool);
    EXPECT_TRUE(valueless.fire("inTrigger").empty()) << "no inValue: nothing";
}

TEST(VisualScriptNodes, AKartIdNodeTellsAKartFromAnyOtherObject)
{
    ScriptRig rig;
    NodeGraph graph(rig.system, "KartIDEvent", {"GetKartIndex"}, {"IsKart", "IsLocalKart", "IsNotKart"},
                    {{"ObjectID", kIdAt}, {"KartIndex", kKartAt}});
    // Karts of the made-up race have ids that begin with 0x4B, so this id matches none of them.
    const uint8_t notKart[16] = {0x99};
    graph.setId(kIdAt, notKart);
    // A value no kart index can have, which shows whether the node wrote to the item at all.
    graph.setInt(kKartAt, -7);
    EXPECT_EQ(graph.fire("GetKartIndex"), (Log{"P:IsNotKart"}));
    EXPECT_EQ(graph.getInt(kKartAt), -7) << "the index is left alone";
    // Kart 1 is driven here, so both outputs fire, the general one first. Kart 2 below belongs to
    // peer 3 and gets only the general one.
    graph.setId(kIdAt, rig.race.karts[1].id);
    EXPECT_EQ(graph.fire("GetKartIndex"), (Log{"P:IsKart", "P:IsLocalKart"}));
    EXPECT_EQ(graph.getInt(kKartAt), 1);
    graph.setId(kIdAt, rig.race.karts[2].id);
    EXPECT_EQ(graph.fire("GetKartIndex"), (Log{"P:IsKart"})) << "driven on another machine";
    EXPECT_EQ(graph.getInt(kKartAt), 2);
}

TEST(VisualScriptNodes, NodesJoinTheSystemsListWhileBoundAndHearTheRaceFlowOnlyWhileActivated)
{
    ScriptRig rig;
    EXPECT_EQ(rig.system.active, 0);
    {
        // The inner block destroys the graph while the rig lives on, so the node count and the
        // active flag can be read after the nodes have gone.
        NodeGraph graph(rig.system, "RaceNode", {}, {"OnLevelLoaded", "OnRaceStart", "OnRaceRestart", "OnRaceFinish"},
                        {}, 2);
        EXPECT_EQ(rig.system.getNodeCount(), 2u);
        EXPECT_EQ(rig.system.active, 1) << "a listed node wakes the system";
        rig.bus.post("RACE_FLOW_START");
        EXPECT_TRUE(NodeGraph::take().empty()) << "not subscribed before the race systems activate";
        rig.system.onRaceSystemsActivated();
        // Activated a second time on purpose: a repeated call must not subscribe again, or each
        // milestone would reach the nodes twice.
        rig.system.onRaceSystemsActivated();
        EXPECT_EQ(rig.bus.countOf("RACE_FLOW_START"), 1u) << "one subscription each";
        // Six messages are posted but the nodes have four outputs, so two of the messages fire
        // nothing. Each output appears twice in the log because the graph holds two nodes.
        const char* const milestones[] = {"RACE_FLOW_ENTER", "RACE_FLOW_BEGIN", "RACE_FLOW_START", "RACE_FLOW_RESTART",
                                          "RACE_FLOW_FINISHED", "RACE_FLOW_QUIT"};
        for (const char* m : milestones)
            rig.bus.post(m);
        // Signals the nodes posted may still be waiting in the graph, so they are processed before
        // the log is read.
        graph.instance->processSignals();
        EXPECT_EQ(NodeGraph::take(), (Log{"P:OnLevelLoaded", "P:OnLevelLoaded", "P:OnRaceStart", "P:OnRaceStart",
                                          "P:OnRaceRestart", "P:OnRaceRestart", "P:OnRaceFinish", "P:OnRaceFinish"}));
        // Deactivating drops the subscriptions while the nodes are still bound, so it undoes the
        // activation and not the listing of the nodes.
        rig.system.onRaceSystemsDeactivated();
        EXPECT_EQ(rig.bus.countOf("RACE_FLOW_START"), 0u);
    }
    EXPECT_EQ(rig.system.getNodeCount(), 0u) << "an unbound node leaves the list";
    EXPECT_EQ(rig.system.active, 0);
}

TEST(VisualScriptNodes, TheFinalLapFiresOncePerRaceAgainAfterARestartAndNeverWithoutALapCount)
{
    ScriptRig rig;
    // Slot 0 a local player in fourth, slot 1 a computer driver in the lead, slot 2 a local player
    // in second and slot 3 one in third.
    rig.race.players = {{0, 3, 1}, {1, 0, 1}, {0, 1, 1}, {0, 2, 1}};
    NodeGraph graph(rig.system, "RaceNode", {}, {"OnFinalLap"}, {});
    RaceNode* node = graph.node<RaceNode>();
    rig.system.onRaceSystemsActivated();
    rig.bus.post("RACE_FLOW_START");
    rig.system.update(0.016f);
    // Slot 1 is placed best but is a computer driver. Of the local players, at positions 3, 1 and
    // 2, slot 2 has the lowest.
    EXPECT_EQ(node->getLeader(), 2) << "the best placed local player leads";
    EXPECT_TRUE(NodeGraph::take().empty());
    // The player in fourth and the computer driver both enter lap 3 of 3, which must not count
    // while the leader, slot 2, is still on lap 1.
    rig.race.players[0].currentLap = 3;
    rig.race.players[1].currentLap = 3;
    rig.system.update(0.016f);
    EXPECT_TRUE(NodeGraph::take().empty()) << "only the leading local player's lap counts";
    // The leader's lap now equals the lap count, so laps are counted from 1 and lap 3 of 3 is the
    // last.
    rig.race.players[2].currentLap = 3;
    rig.system.update(0.016f);
    EXPECT_EQ(NodeGraph::take(), Log{"P:OnFinalLap"});
    rig.system.update(0.016f);
    EXPECT_TRUE(NodeGraph::take().empty()) << "once per race";
    // The leader is still on lap 3 after this, so the re-armed node fires on the very next update
    // without a lap change.
    rig.bus.post("RACE_FLOW_RESTART");
    rig.system.update(0.016f);
    EXPECT_EQ(NodeGraph::take(), Log{"P:OnFinalLap"}) << "again after a restart";
    rig.bus.post("RACE_FLOW_RESTART");
    // Lap 0 of 0 would satisfy a bare comparison of the two numbers, so this needs the lap count
    // to be checked for zero as well.
    rig.race.laps = 0;
    rig.race.players[2].currentLap = 0;
    for (int i = 0; i < 3; ++i)
        rig.system.update(0.016f);
    EXPECT_TRUE(NodeGraph::take().empty()) << "no lap count: never";
    // The condition is true again and the node has not fired since the last restart, so only the
    // finish message can hold it back.
    rig.race.laps = 3;
    rig.race.players[2].currentLap = 3;
    rig.bus.post("RACE_FLOW_FINISHED");
    rig.system.update(0.016f);
    EXPECT_TRUE(NodeGraph::take().empty()) << "not once the race is over";
}

TEST(VisualScriptNodes, FinishPositionsWaitsForTheFinishAndGivesTheBestLocalPlace)
{
    ScriptRig rig;
    // Slot 1 is empty and slots 0 and 4 are not local players, although they are placed ahead.
    // That leaves slot 2 at position 4 and slot 3 at position 2. The search has to go on past the
    // empty slot.
    rig.race.players = {{1, 0, 3}, {-1, 0, 0}, {0, 4, 3}, {0, 2, 3}, {2, 1, 3}};
    NodeGraph graph(rig.system, "FinishPositions", {"inTrigger"}, {"outTrigger"}, {{"outPlayerRank", kIntAt}});
    graph.setInt(kIntAt, -1);
    // Before the finish the trigger is dropped and the rank keeps its -1. The node does not
    // remember the request, so the graph has to ask again later.
    for (int32_t state : {1, 2}) {
        rig.race.state = state;
        EXPECT_TRUE(graph.fire("inTrigger").empty()) << state;
        EXPECT_EQ(graph.getInt(kIntAt), -1);
    }
    rig.race.state = 3;
    EXPECT_EQ(graph.fire("inTrigger"), Log{"P:outTrigger"});
    // The rank is the race position as it stands, counted from zero, with nothing added.
    EXPECT_EQ(graph.getInt(kIntAt), 2) << "slot 3, the better of the two local players";
    // The race is still in state 3, so the silence here comes from the lack of a local player
    // alone.
    rig.race.players = {{1, 0, 3}, {2, 1, 3}};
    EXPECT_TRUE(graph.fire("inTrigger").empty()) << "no local player";
}

TEST(VisualScriptNodes, OnAClientTheRespawnKeyAndTriggerDoNothingAndFiredComesFromTheHost)
{
    ScriptRig rig;
    nettest::Recorder wire;
    network::NetMessageDispatcher dispatcher;
    dispatcher.setTransport(&wire);
    network::VisualScriptNetMessages& messages = rig.system.getNetMessages();
    ASSERT_EQ(messages.registerMessages(dispatcher), qevo::QE_OK);
    // NetID is bound to a data block that starts zeroed, so the node's network id is 0. The
    // message built further down carries the same number to reach it.
    NodeGraph sync(rig.system, "NetSyncEvent", {"Trigger"}, {"Fired"}, {{"NetID", kIntAt}});
    NodeGraph key(rig.system, "KeyEventNode", {"RespawnKey"}, {}, {}, 1, &sync.pool);
    EXPECT_EQ(sync.node<NetSyncEventNode>()->networkId, 0u) << "a zeroed data block";

    // The role is kept in three places: the race view, the dispatcher and the message set. They
    // have to change together, or the nodes and the receiving side would act as different
    // machines.
    rig.race.role = network::kNetworkRoleClient;
    dispatcher.setRole(network::kNetworkRoleClient);
    messages.roleOverride = network::kNetworkRoleClient;
    // Makes peer 0 the host, which is why the message from peer 4 is ignored and the same one from
    // peer 0 is obeyed.
    messages.hostOverride = 0;
    EXPECT_TRUE(sync.fire("Trigger").empty());
    EXPECT_TRUE(wire.sent.empty()) << "a client sends nothing";
    key.fire("RespawnKey");
    EXPECT_EQ(rig.race.respawns, 0u);

    network::NetNodeFiredMessage fired;
    network::netInitMessage(&fired, *network::netMessageLayout(95));
    fired.networkId = 0;
    const nettest::Bits bits = nettest::write(fired.header);
    // Ignoring a message from the wrong sender is not an error: receive() still returns QE_OK, so
    // only the log shows that nothing fired.
    EXPECT_EQ(dispatcher.receive(bits.data, bits.count, 4), qevo::QE_OK);
    EXPECT_TRUE(NodeGraph::take().empty()) << "not from another client";
    EXPECT_EQ(dispatcher.receive(bits.data, bits.count, 0), qevo::QE_OK);
    EXPECT_EQ(NodeGraph::take(), Log{"P:Fired"}) << "the host's word";

    // The same rig now plays the host, with the nodes and the registration kept. The counts of
    // respawns and sent messages are still zero, so the exact values below belong to the host's
    // part.
    rig.race.role = network::kNetworkRoleHost;
    dispatcher.setRole(network::kNetworkRoleHost);
    messages.roleOverride = network::kNetworkRoleHost;
    key.fire("RespawnKey");
    EXPECT_EQ(rig.race.respawns, 1u) << "one idle spawn point of kind 16";
    EXPECT_EQ(sync.fire("Trigger"), Log{"P:Fired"}) << "the host fires its own message";
    ASSERT_EQ(wire.sent.size(), 1u);
    // Replays the host's own message as if peer 4 had sent it. A client must not be able to fire a
    // node on the host this way.
    EXPECT_EQ(dispatcher.receive(wire.sent[0].bytes.data(), wire.sent[0].bits, 4), qevo::QE_OK);
    EXPECT_TRUE(NodeGraph::take().empty()) << "the host hears no client's 95";
    // The dispatcher was declared after the rig and is destroyed before it, so the messages are
    // taken off it while both still exist.
    messages.unregisterMessages();
}

TEST(VisualScriptNodes, ASyncNodeWithoutANetIdIsNeverFoundYetItsHostTriggerStillSends)
{
    ScriptRig rig;
    nettest::Recorder wire;
    network::NetMessageDispatcher dispatcher;
    dispatcher.setTransport(&wire);
    dispatcher.setRole(network::kNetworkRoleHost);
    rig.race.role = network::kNetworkRoleHost;
    network::VisualScriptNetMessages& messages = rig.system.getNetMessages();
    messages.roleOverride = network::kNetworkRoleHost;
    ASSERT_EQ(messages.registerMessages(dispatcher), qevo::QE_OK);
    // Without a NetID item the node keeps the marker for no network id. It is listed in the system
    // but can't be reached by number.
    NodeGraph graph(rig.system, "NetSyncEvent", {"Trigger"}, {"Fired"}, {});
    EXPECT_EQ(graph.node<NetSyncEventNode>()->networkId, VisualScriptingSystemNode::kNoNetworkId);
    EXPECT_TRUE(graph.fire("Trigger").empty()) << "its own message finds no node";
    ASSERT_EQ(wire.sent.size(), 1u);
    // Aligned to 8 because the decoded bytes are read below through a pointer to the message
    // struct.
    alignas(8) uint8_t record[network::kNetMaxRecord];
    uint32_t id = 0;
    ASSERT_EQ(network::netDecodeVisualScriptMessage(wire.sent[0].bytes.data(), wire.sent[0].bits, record,
                                                    sizeof(record), &id),
              qevo::QE_OK);
    EXPECT_EQ(id, 95u);
    EXPECT_EQ(reinterpret_cast<const network::NetNodeFiredMessage*>(record)->networkId, 0xFFFFu);
    // Asks for the marker value directly. If the lookup matched it, each node without an id would
    // answer to the same number.
    rig.system.fireSyncedNode(0xFFFF);
    graph.instance->processSignals();
    EXPECT_TRUE(NodeGraph::take().empty());
    messages.unregisterMessages();
}

TEST(VisualScriptNodes, KartClaimsTakeIdsInLoadOrderAndOnlineOnlyTheHostDecides)
{
    ScriptRig rig;
    // Shared by the client's graph and the host's, which are alive together. It is declared ahead
    // of both and so outlives them; as a borrowed pool it is not checked for leaks by either.
    qetest::QeTestPool pool;
    // Both nodes use the same ObjectID and KartIndex items. Firing "ObjectID" reaches node 0 only,
    // since the trigger of node 1 is "ObjectID#1".
    NodeGraph graph(rig.system, "KartIDSyncEvent", {"ObjectID", "Reset"}, {"IsKart", "IsLocalKart", "IsNotKart"},
                    {{"ObjectID", kIdAt}, {"KartIndex", kKartAt}}, 2, &pool);
    KartIDSyncEventNode* first = graph.node<KartIDSyncEventNode>(0);
    KartIDSyncEventNode* second = graph.node<KartIDSyncEventNode>(1);
    EXPECT_EQ(first->networkId, 0u);
    EXPECT_EQ(second->networkId, 1u);

    // Offline: claimed at once.
    graph.setId(kIdAt, rig.race.karts[0].id);
    EXPECT_EQ(graph.fire("ObjectID"), (Log{"P:IsKart", "P:IsLocalKart"}));
    EXPECT_EQ(first->getClaimedKart(), 0);
    EXPECT_EQ(second->getClaimedKart(), -1);
    // Frees the node again, so the client part below starts without a claim.
    graph.fire("Reset");
    EXPECT_EQ(first->getClaimedKart(), -1);

    // A client asks the host for a kart it drives, and never for another.
    nettest::Recorder toHost;
    network::NetMessageDispatcher clientWire;
    clientWire.setTransport(&toHost);
    clientWire.setRole(network::kNetworkRoleClient);
    rig.race.role = network::kNetworkRoleClient;
    network::VisualScriptNetMessages& messages = rig.system.getNetMessages();
    messages.roleOverride = network::kNetworkRoleClient;
    messages.hostOverride = 0;
    ASSERT_EQ(messages.registerMessages(clientWire), qevo::QE_OK);
    graph.setId(kIdAt, rig.race.karts[2].id);
    EXPECT_TRUE(graph.fire("ObjectID").empty());
    EXPECT_TRUE(toHost.sent.empty()) << "kart 2 is driven elsewhere";
    graph.setId(kIdAt, rig.race.karts[1].id);
    // The offline claim left 0 here. Setting -1 makes sure that an early write by the client would
    // show.
    graph.setInt(kKartAt, -1);
    EXPECT_TRUE(graph.fire("ObjectID").empty()) << "the client waits for the host";
    EXPECT_EQ(graph.getInt(kKartAt), -1);
    // Only the claim of kart 1 went out. The node itself stays unclaimed until the host's answer
    // arrives at the end of the test.
    ASSERT_EQ(toHost.sent.size(), 1u);
    EXPECT_EQ(toHost.sent[0].peer, 0) << "to the host";
    // Taken off the wire while the host's half runs, and registered again later to receive the
    // answer.
    messages.unregisterMessages();

    // The host hears the claim of a kart the sender drives; a claim of someone else's is refused.
    ScriptRig hostRig;
    // A second system numbers its own nodes from 0, so the same graph order gives the same ids on
    // both machines. The message names its node by that id, which is why the claim finds node 0
    // here.
    NodeGraph hostGraph(hostRig.system, "KartIDSyncEvent", {"ObjectID"}, {"IsKart"},
                        {{"ObjectID", kIdAt}, {"KartIndex", kKartAt}}, 2, &pool);
    nettest::Recorder toClients;
    network::NetMessageDispatcher hostWire;
    hostWire.setTransport(&toClients);
    hostWire.setRole(network::kNetworkRoleHost);
    hostRig.race.role = network::kNetworkRoleHost;
    // On the host's side kart 1 belongs to peer 3. Only the peer is changed, as that is what the
    // check on the sender looks at.
    hostRig.race.karts[1].peer = 3; // the client's
    network::VisualScriptNetMessages& hostMessages = hostRig.system.getNetMessages();
    hostMessages.roleOverride = network::kNetworkRoleHost;
    ASSERT_EQ(hostMessages.registerMessages(hostWire), qevo::QE_OK);
    // The same bytes are delivered twice, first as from peer 6 and then as from peer 3. The
    // sender's number is the only difference, so it alone decides.
    EXPECT_EQ(hostWire.receive(toHost.sent[0].bytes.data(), toHost.sent[0].bits, 6), qevo::QE_OK);
    EXPECT_TRUE(NodeGraph::take().empty()) << "peer 6 does not drive kart 1";
    EXPECT_EQ(hostWire.receive(toHost.sent[0].bytes.data(), toHost.sent[0].bits, 3), qevo::QE_OK);
    EXPECT_EQ(NodeGraph::take(), Log{"P:IsKart"});
    EXPECT_EQ(hostGraph.node<KartIDSyncEventNode>(0)->getClaimedKart(), 1);
    EXPECT_EQ(hostGraph.node<KartIDSyncEventNode>(1)->getClaimedKart(), -1) << "only the node of that id";
    EXPECT_EQ(hostGraph.getInt(kKartAt), 1);
    ASSERT_EQ(toClients.sent.size(), 1u) << "the host tells every machine";
    EXPECT_EQ(toClients.sent[0].peer, -1);
    hostMessages.unregisterMessages();

    // The client takes the host's word.
    ASSERT_EQ(messages.registerMessages(clientWire), qevo::QE_OK);
    // The answer comes from peer 0, the host. It sets the claim and writes KartIndex, neither of
    // which the client did when it asked.
    EXPECT_EQ(clientWire.receive(toClients.sent[0].bytes.data(), toClients.sent[0].bits, 0), qevo::QE_OK);
    // Kart 1 is local here and IsLocalKart is wired, yet a claim that arrives from the host posts
    // IsKart alone, unlike the offline claim at the top of the test.
    EXPECT_EQ(NodeGraph::take(), Log{"P:IsKart"});
    EXPECT_EQ(first->getClaimedKart(), 1);
    EXPECT_EQ(graph.getInt(kKartAt), 1);
    messages.unregisterMessages();
}

TEST(VisualScriptNodes, AKartNodeReportsItsHatAndPositionAndAsksForTheHat)
{
    ScriptRig rig;
    NodeGraph graph(rig.system, "KartEventNode", {"In", "RemoveHat", "Tailgated"}, {"HasHat", "NoHat", "Out"},
                    {{"KartIndex", kKartAt}, {"RacePosition", kIntAt}});
    // Kart 2 is the only one with a hat. Its race position is also 2, since addKarts gives each
    // kart its index as its position.
    rig.race.karts[2].hat = true;
    graph.setInt(kKartAt, 2);
    EXPECT_EQ(graph.fire("In"), (Log{"P:HasHat", "P:Out"}));
    EXPECT_EQ(graph.getInt(kIntAt), 2);
    graph.setInt(kKartAt, 0);
    EXPECT_EQ(graph.fire("In"), (Log{"P:NoHat", "P:Out"}));
    // Only three karts exist. An index past the end skips the questions about the kart, but Out
    // still fires so the graph can go on.
    graph.setInt(kKartAt, 9);
    EXPECT_EQ(graph.fire("In"), (Log{"P:Out"})) << "no such kart: only Out";
    // Fired while the index still names no kart. The exact list checked at the end shows that this
    // knocked no hat off.
    graph.fire("Tailgated");
    graph.setInt(kKartAt, 2);
    graph.fire("RemoveHat");
    EXPECT_EQ(rig.race.hatsKnocked, std::vector<uint32_t>{2});
}

TEST(VisualScriptMessages, ClaimsAndFiredNodesDecodeCheckedAndAFarOrFloodedRequestCannotGrowTheQueue)
{
    struct Case {
        const char* what;
        uint32_t id;
        uint8_t kart;
        qevo::QEerrno expect;
    };
    // Kart 11 is the highest index accepted and 12 the first refused. 255 is what a fresh claim
    // holds, so one sent without a kart being filled in is turned away too.
    const Case cases[] = {
        {"a claim of kart 11", 92, 11, qevo::QE_OK},
        {"a claim of kart 12", 92, 12, qevo::QE_EIO},
        {"a claim of no kart", 92, 255, qevo::QE_EIO},
        {"a node fired", 95, 0, qevo::QE_OK},
    };
    for (const Case& c : cases) {
        alignas(8) uint8_t message[network::kNetMaxRecord];
        network::netInitMessage(message, *network::netMessageLayout(c.id));
        // Only message 92 has a kart index. Message 95 uses a different struct, so the field is
        // not written through that cast.
        if (c.id == 92)
            reinterpret_cast<network::NetKartClaimMessage*>(message)->kartIndex = c.kart;
        const nettest::Bits bits = nettest::write(*reinterpret_cast<network::NetGameMessage*>(message));
        alignas(8) uint8_t record[network::kNetMaxRecord];
        uint32_t id = 0;
        EXPECT_EQ(network::netDecodeVisualScriptMessage(bits.data, bits.count, record, sizeof(record), &id), c.expect)
            << c.what;
    }
    network::NetKartClaimMessage fresh;
    network::netInitMessage(&fresh, *network::netMessageLayout(92));
    EXPECT_EQ(fresh.kartIndex, 255) << "a new claim names no kart";

    qetest::QeTestPool pool;
    MultiAnimRequestQueue queue(pool);
    // Fixes the queue's clock at 5 seconds, so that the due times below are measured from a known
    // moment.
    queue.raceTimeOverride = 5.0f;
    const uint8_t id[16] = {1};
    // Due at 15.5 while the clock says 5.0, which is 10.5 seconds ahead. Such a request is refused
    // on arrival and takes no place in the queue.
    EXPECT_FALSE(queue.receive(id, 1, 5.0f + 10.5f)) << "due beyond the horizon";
    EXPECT_EQ(queue.getPendingCount(), 0u);
    // These are due one second ahead, so the time check lets them in and only the cap on pending
    // requests stops the growth.
    for (uint32_t i = 0; i < 1000; ++i)
        queue.receive(id, 1, 6.0f);
    EXPECT_EQ(queue.getPendingCount(), network::VisualScriptNetMessages::kMaxPendingRequests);
}

TEST(VisualScriptMessages, TwoPeersSwitchAnAnimationAtTheHostsTimeAndAClientsFloodIsRefused)
{
    // Both machines' queues with no mover behind the id: what they hold tells when each applies.
    qetest::QeTestPool pool;
    network::VisualScriptNetMessages host;
    network::VisualScriptNetMessages client;
    MultiAnimRequestQueue hostQueue(pool);
    MultiAnimRequestQueue clientQueue(pool);
    // Each queue and its message set point at each other: the queue sends through the messages,
    // and the messages hand what they receive to the queue. Both links are needed on both
    // machines.
    hostQueue.setMessages(&host);
    clientQueue.setMessages(&client);
    host.requests = &hostQueue;
    client.requests = &clientQueue;
    nettest::Recorder toClient;
    nettest::Recorder toHost;
    network::NetMessageDispatcher hostWire;
    network::NetMessageDispatcher clientWire;
    hostWire.setTransport(&toClient);
    hostWire.setRole(network::kNetworkRoleHost);
    clientWire.setTransport(&toHost);
    clientWire.setRole(network::kNetworkRoleClient);
    host.roleOverride = network::kNetworkRoleHost;
    client.roleOverride = network::kNetworkRoleClient;
    client.hostOverride = 0;
    ASSERT_EQ(host.registerMessages(hostWire), qevo::QE_OK);
    ASSERT_EQ(client.registerMessages(clientWire), qevo::QE_OK);
    // Both clocks start at the same time, since a request carries the race time at which it is due
    // and each machine compares that with its own clock.
    hostQueue.raceTimeOverride = 20.0f;
    clientQueue.raceTimeOverride = 20.0f;
    const uint8_t id[16] = {0x4D};
    // The host queues the request for itself and sends it, due 0.2 seconds later at 20.2, so the
    // client has time to receive it before either side applies it.
    EXPECT_TRUE(hostQueue.request(id, 3));
    // The client's call succeeds but sends nothing and queues nothing. Its single pending entry
    // comes from the host's message received below.
    EXPECT_TRUE(clientQueue.request(id, 3)) << "a client leaves it to the host";
    EXPECT_TRUE(toHost.sent.empty());
    ASSERT_EQ(toClient.sent.size(), 1u);
    EXPECT_EQ(clientWire.receive(toClient.sent[0].bytes.data(), toClient.sent[0].bits, 0), qevo::QE_OK);
    EXPECT_EQ(hostQueue.getPendingCount(), 1u);
    EXPECT_EQ(clientQueue.getPendingCount(), 1u);
    // Both clocks are at 20.1, before the due time of 20.2, so an update must leave the entries
    // alone. At 20.25 they are due and go from both queues.
    hostQueue.raceTimeOverride = clientQueue.raceTimeOverride = 20.1f;
    hostQueue.update();
    clientQueue.update();
    EXPECT_EQ(hostQueue.getPendingCount() + clientQueue.getPendingCount(), 2u) << "not before 20.2 s";
    hostQueue.raceTimeOverride = clientQueue.raceTimeOverride = 20.25f;
    hostQueue.update();
    clientQueue.update();
    EXPECT_EQ(hostQueue.getPendingCount() + clientQueue.getPendingCount(), 0u) << "applied on both at its time";

    // A client's requests reach no queue on the host, however many.
    const uint32_t before = pool.getLiveCount();
    // The host's own message is sent back to it as if from peer 2. Each copy is dropped without an
    // error, and the dispatcher goes on working.
    for (uint32_t i = 0; i < 100; ++i)
        EXPECT_EQ(hostWire.receive(toClient.sent[0].bytes.data(), toClient.sent[0].bits, 2), qevo::QE_OK);
    EXPECT_EQ(hostQueue.getPendingCount(), 0u);
    EXPECT_EQ(pool.getLiveCount(), before);
    host.unregisterMessages();
    client.unregisterMessages();
}

// The sequencer's scenes reach a sound designer's graph through the first audio sequencer node of
// the scene's kind: its start, its cuts numbered as the sequencer counts them, its stop. A node
// past the system's three is refused and never fires; a node without "cameraIndex" hears no cut.
TEST(AudioSequencerNodes, TheFirstNodeOfASequencesKindHearsItsStartCutsAndStop)
{
    ScriptRig rig;
    HudAudioSystem audio;
    // Graphs built from here on register their sequencer nodes with this audio system. The pointer
    // is cleared once the four are built, and the nodes stay registered.
    audioForGraphs = &audio;
    constexpr int32_t kTypeAt = 16, kIndexAt = 32;
    const std::vector<std::string> outputs = {"seqStart", "seqStop", "cameraCut"};
    const std::vector<DataItem> withIndex = {{"nodeType", kTypeAt}, {"cameraIndex", kIndexAt}};
    // The order of construction is the order of registration, and both the search for the first
    // match and the limit of three depend on it. This graph also owns the pool, so it has to be
    // the first declared and the last destroyed.
    NodeGraph podium(rig.system, "AudioSequencerNode", {}, outputs, withIndex);
    qetest::QeTestPool& pool = podium.pool;
    NodeGraph grid(rig.system, "AudioSequencerNode", {}, outputs, withIndex, 1, &pool);
    NodeGraph secondPodium(rig.system, "AudioSequencerNode", {}, outputs, {{"nodeType", kTypeAt}}, 1, &pool);
    NodeGraph fourth(rig.system, "AudioSequencerNode", {}, outputs, withIndex, 1, &pool);
    audioForGraphs = nullptr;
    // The kinds are set after the nodes have registered. The audio system has to read nodeType
    // when an event arrives, not when the node joins.
    podium.setInt(kTypeAt, eSequencePodium);
    grid.setInt(kTypeAt, eSequenceGrid);
    secondPodium.setInt(kTypeAt, eSequencePodium);
    fourth.setInt(kTypeAt, eSequencePodiumNoWin);
    EXPECT_EQ(audio.getSequencerNodeCount(), HudAudioSystem::kMaxSequencerNodes);
    EXPECT_EQ(grid.node<AudioSequencerNode>()->nodeType(), eSequenceGrid);

    audio.onSequenceBegin(eSequenceGrid);
    EXPECT_EQ(NodeGraph::take(), Log{"P:seqStart"}) << "the grid's node only";
    for (int32_t cut = 1; cut <= 3; ++cut) {
        // Each cut writes its number to cameraIndex and fires once, so the sound graph can read
        // which cut it was.
        audio.onSequenceCameraCut(eSequenceGrid, cut);
        EXPECT_EQ(NodeGraph::take(), Log{"P:cameraCut"});
        EXPECT_EQ(grid.getInt(kIndexAt), cut);
    }
    audio.onSequenceReset(eSequenceGrid);
    EXPECT_EQ(NodeGraph::take(), Log{"P:seqStop"});

    // No start was sent for this kind: a cut is passed on without a begin before it.
    audio.onSequenceCameraCut(eSequencePodium, 2);
    EXPECT_EQ(NodeGraph::take(), Log{"P:cameraCut"});
    EXPECT_EQ(podium.getInt(kIndexAt), 2) << "the first podium node";
    // The no-win podium has a node of its kind, but it came fourth and was refused, and kind 3 was
    // given to no node at all. Both have to end in silence.
    for (int32_t kind : {int32_t(eSequencePodiumNoWin), 3}) {
        audio.onSequenceBegin(kind);
        audio.onSequenceCameraCut(kind, 1);
        EXPECT_TRUE(NodeGraph::take().empty()) << "the fourth node was refused; no node of kind " << kind;
    }
    EXPECT_EQ(fourth.getInt(kIndexAt), 0);

    // A kind of -1 matches no sequence, so the first podium node stops answering and the search
    // goes on to the second one, which has no cameraIndex.
    podium.setInt(kTypeAt, -1);
    audio.onSequenceCameraCut(eSequencePodium, 1);
    EXPECT_TRUE(NodeGraph::take().empty()) << "the second podium node has no cameraIndex: no cut";
    // The same node does hear the start, so a missing cameraIndex costs it only the cuts.
    audio.onSequenceBegin(eSequencePodium);
    EXPECT_EQ(NodeGraph::take(), Log{"P:seqStart"});
}

TEST(AudioSequencerNodes, ANodeThatGoesLeavesTheSystemAndFreesAPlace)
{
    ScriptRig rig;
    HudAudioSystem audio;
    audioForGraphs = &audio;
    constexpr int32_t kTypeAt = 16, kIndexAt = 32;
    const std::vector<std::string> outputs = {"seqStart"};
    qetest::QeTestPool pool;
    {
        std::vector<std::unique_ptr<NodeGraph>> graphs;
        // Three graphs with one node each fill all the places the audio system has.
        for (int i = 0; i < 3; ++i)
            graphs.push_back(std::make_unique<NodeGraph>(rig.system, "AudioSequencerNode", std::vector<std::string>{},
                                                         outputs, std::vector<DataItem>{{"nodeType", kTypeAt}}, 1, &pool));
        // Destroying the graph unbinds its node, which has to leave the audio system by itself.
        // Otherwise the next graph would find no room.
        graphs.erase(graphs.begin());
        EXPECT_EQ(audio.getSequencerNodeCount(), 2u);
        NodeGraph late(rig.system, "AudioSequencerNode", {}, outputs, {{"nodeType", kTypeAt}, {"cameraIndex", kIndexAt}}, 1,
                       &pool);
        late.setInt(kTypeAt, eSequencePodium);
        // The two older nodes are given another kind, so the single start in the log can only come
        // from the late one.
        for (auto& g : graphs)
            g->setInt(kTypeAt, eSequenceGrid);
        audio.onSequenceBegin(eSequencePodium);
        EXPECT_EQ(NodeGraph::take(), Log{"P:seqStart"}) << "the place the first node left is taken";
    }
    audioForGraphs = nullptr;
    EXPECT_EQ(audio.getSequencerNodeCount(), 0u);
    // The graphs borrowed this pool and did not check it themselves, so the leak check is made
    // here, after the last of them has gone.
    EXPECT_EQ(pool.getLiveCount(), 0);
}

namespace {

// Player slot s drives kart s; `local` players are this machine's people with local indices in
// slot order, the others computer drivers.
void racePlayers(FakeRace& race, std::initializer_list<bool> local)
{
    race.players.clear();
    int32_t localIndex = 0;
    for (bool person : local) {
        // The list's size before the push is this player's slot, and it serves as kart index and
        // race position too. For true, false, true, true the local indices are 0, -1, 1 and 2:
        // computer drivers don't use up a number.
        VisualScriptPlayerView p;
        p.kind = person ? 0 : 1;
        p.kart = int32_t(race.players.size());
        p.localIndex = person ? localIndex++ : -1;
        p.hasProgress = true;
        p.racePosition = uint32_t(race.players.size());
        race.players.push_back(p);
    }
    // The rig has already added three karts. They are cleared first, so that kart s again has
    // index s and ids are not repeated.
    race.karts.clear();
    race.addKarts(uint32_t(race.players.size()));
}

} // namespace

// Every output of the audio event node fires once per node however many frames its condition
// holds, and again after a restart: the race's start and end, the final lap of the leader, split
// screen play and the loading music.
TEST(AudioEventNodes, EachRaceOutputFiresOncePerNodeUntilARestart)
{
    ScriptRig rig;
    racePlayers(rig.race, {true, true, false});
    rig.race.state = 1;
    rig.race.localPlayers = 2;
    NodeGraph graph(rig.system, "AudioEventNode", {}, {"raceStart", "raceEnd", "finalLap", "splitscreen", "unloading"},
                    {}, 2);
    rig.system.update(0.016f);
    EXPECT_EQ(NodeGraph::take(), (Log{"P:splitscreen", "P:splitscreen"})) << "two local players: split screen";
    // The race starts, and three updates pass with the condition still true. The split screen
    // condition also holds throughout and must not fire again.
    rig.race.state = 2;
    for (int i = 0; i < 3; ++i)
        rig.system.update(0.016f);
    EXPECT_EQ(NodeGraph::take(), (Log{"P:raceStart", "P:raceStart"})) << "once per node";
    // Player 1 gets ahead by distance and is on lap 3 of 3, while player 0 is only on lap 2. The
    // final lap must follow the new leader and not slot 0.
    rig.race.players[1].raceDistance = 50.0f;
    rig.race.players[1].currentLap = 3;
    rig.race.players[0].currentLap = 2;
    rig.system.update(0.016f);
    EXPECT_EQ(graph.node<AudioEventNode>()->getLeader(), 1) << "the local player furthest along";
    EXPECT_EQ(NodeGraph::take(), (Log{"P:finalLap", "P:finalLap"}));
    // Two conditions become true in one frame. Each node posts both of its outputs before the next
    // node's turn, which gives the alternating order in the log.
    rig.race.state = 3;
    rig.race.loadingMusic = true;
    rig.system.update(0.016f);
    rig.system.update(0.016f);
    EXPECT_EQ(NodeGraph::take(), (Log{"P:raceEnd", "P:unloading", "P:raceEnd", "P:unloading"}));

    // The node hears the restart only through its subscription, so the race systems have to be
    // activated before the message is posted.
    rig.system.onRaceSystemsActivated();
    rig.bus.post("RACE_FLOW_RESTART");
    rig.race.state = 2;
    rig.race.loadingMusic = false;
    // With one local player and the leader back on lap 1, split screen and final lap no longer
    // hold. Of the re-armed outputs only the race start can fire.
    rig.race.localPlayers = 1;
    rig.race.players[1].currentLap = 1;
    rig.system.update(0.016f);
    EXPECT_EQ(NodeGraph::take(), (Log{"P:raceStart", "P:raceStart"})) << "a restart re-arms every output";
    rig.system.onRaceSystemsDeactivated();
}

// The leader is slot 0 until a local person still racing gets further; a finished player or a
// computer driver never takes it. "inIsLeader" answers 1 only for the leader's kart: another
// kart, an object that is no kart and a question before the first frame all answer 0.
TEST(AudioEventNodes, TheQuestionsAnswerTheStartTypeTheModeAndTheLeadersKart)
{
    ScriptRig rig;
    racePlayers(rig.race, {true, false, true, true});
    // The answers sit right behind the 16-byte object id, 4 bytes each, so no answer overwrites
    // the id or another answer.
    constexpr int32_t kStartAt = 16, kModeAt = 20, kLeaderAt = 24;
    // The item named "inStartType" is where the leader question reads the object id from, which is
    // why it is bound to the place of the id.
    NodeGraph graph(rig.system, "AudioEventNode", {"inStartType", "inGameMode", "inIsLeader"}, {"splitscreen"},
                    {{"inStartType", kIdAt}, {"outStartType", kStartAt}, {"outGameMode", kModeAt}, {"outIsLeader", kLeaderAt}});
    const uint8_t kart3[16] = {0x4B, 3};
    const uint8_t notAKart[16] = {0x99};
    graph.setId(kIdAt, kart3);
    // 7 is not a possible answer, so reading 0 afterwards proves the node wrote it.
    graph.setInt(kLeaderAt, 7);
    graph.fire("inIsLeader");
    EXPECT_EQ(graph.getInt(kLeaderAt), 0) << "no leader before the first frame";

    // Two players are further along but can't lead: slot 1 at 900 is a computer driver and slot 2
    // at 800 has finished. Slot 3 at 300 is the furthest of those that remain.
    rig.race.players[1].raceDistance = 900.0f; // a computer driver
    rig.race.players[2].raceDistance = 800.0f;
    rig.race.players[2].finished = true;
    rig.race.players[3].raceDistance = 300.0f;
    rig.system.update(0.016f);
    EXPECT_EQ(graph.node<AudioEventNode>()->getLeader(), 3);
    graph.fire("inIsLeader");
    EXPECT_EQ(graph.getInt(kLeaderAt), 1);
    const uint8_t kart0[16] = {0x4B, 0};
    for (const uint8_t* other : {notAKart, kart0}) {
        graph.setId(kIdAt, other);
        graph.setInt(kLeaderAt, 7);
        graph.fire("inIsLeader");
        EXPECT_EQ(graph.getInt(kLeaderAt), 0) << (other == notAKart ? "not a kart" : "another kart");
    }

    struct StartCase {
        int32_t start;
        int32_t expect;
    };
    // The order matters. Type 5 is not written to the answer, which still holds 0 from the case
    // before; placed after type 1 it would read 1.
    for (const StartCase c : {StartCase{1, 1}, StartCase{0, 0}, StartCase{5, 0}}) {
        rig.race.startKind = c.start;
        graph.fire("inStartType");
        EXPECT_EQ(graph.getInt(kStartAt), c.expect) << "start type " << c.start << " (another value leaves it)";
    }
    rig.race.mode = 6;
    EXPECT_TRUE(graph.fire("inGameMode").empty()) << "one local player: no split screen";
    EXPECT_EQ(graph.getInt(kModeAt), 6);
    // No frame is run in between, so the game mode question itself checks for split screen. It
    // shares the fire-once rule with the update.
    rig.race.localPlayers = 3;
    EXPECT_EQ(graph.fire("inGameMode"), Log{"P:splitscreen"});
    EXPECT_TRUE(graph.fire("inGameMode").empty()) << "split screen fires once";
}

// One trigger fans out: always; on a single screen the single output and, for the leading local
// player's kart, the lead output but never a player's own; on a split screen the output of the
// kart's local player. The leader is the best placed local person and keeps the lead until
// another local person is placed better.
TEST(AudioSplitscreenNodes, ATriggerReachesTheOutputsOfTheScreenAndTheObjectsPlayer)
{
    ScriptRig rig;
    racePlayers(rig.race, {false, true, true});
    // The computer driver holds the best place. Of the two local people slot 2 is ahead, at
    // position 1 against 2, so it becomes the leader.
    rig.race.players[0].racePosition = 0;
    rig.race.players[1].racePosition = 2;
    rig.race.players[2].racePosition = 1;
    std::vector<std::string> outs = {"outAlwaysEvent", "outSingleEvent", "outLeadPlayerEvent"};
    for (int i = 1; i <= 4; ++i)
        outs.push_back("outPlayer" + std::to_string(i) + "Event");
    NodeGraph graph(rig.system, "AudioSplitscreenNode", {"inTrigger"}, outs, {{"inObjectID", kIdAt}});
    rig.system.update(0.016f);
    EXPECT_EQ(graph.node<AudioSplitScreenNodeComponent>()->getLeader(), 2);
    const uint8_t kart1[16] = {0x4B, 1}, kart2[16] = {0x4B, 2}, notAKart[16] = {0x99};
    struct Case {
        uint32_t layout;
        const uint8_t* object;
        Log expect;
    };
    // Layout 0 is the single screen, 1 and 2 are split. Kart 1 has local index 0 and fires
    // outPlayer1Event, kart 2 has index 1 and fires outPlayer2Event. The lead output follows the
    // leader's kart on either kind of screen, and an object that is no kart gets only the outputs
    // that need no player.
    const Case cases[] = {
        {0, kart2, {"P:outAlwaysEvent", "P:outSingleEvent", "P:outLeadPlayerEvent"}},
        {0, kart1, {"P:outAlwaysEvent", "P:outSingleEvent"}},
        {0, notAKart, {"P:outAlwaysEvent", "P:outSingleEvent"}},
        {1, kart2, {"P:outAlwaysEvent", "P:outLeadPlayerEvent", "P:outPlayer2Event"}},
        {2, kart1, {"P:outAlwaysEvent", "P:outPlayer1Event"}},
        {1, notAKart, {"P:outAlwaysEvent"}},
    };
    for (const Case& c : cases) {
        rig.race.layout = c.layout;
        graph.setId(kIdAt, c.object);
        EXPECT_EQ(graph.fire("inTrigger"), c.expect) << "layout " << c.layout << ", object " << int(c.object[1]);
    }
    // Slot 1 draws level with the leader. It comes first in slot order, so a search that started
    // afresh each frame would switch to it; only a strictly better place takes the lead.
    rig.race.players[1].racePosition = 1;
    rig.race.players[2].racePosition = 1;
    rig.system.update(0.016f);
    EXPECT_EQ(graph.node<AudioSplitScreenNodeComponent>()->getLeader(), 2) << "a tie keeps the leader";
    // Position 0 is better than the leader's 1, so the lead moves. The computer driver also has
    // position 0 but is still passed over.
    rig.race.players[1].racePosition = 0;
    rig.system.update(0.016f);
    EXPECT_EQ(graph.node<AudioSplitScreenNodeComponent>()->getLeader(), 1);
}
