// The visual scripting system: hosts the game's event-graph nodes. Every bound node is listed;
// the system forwards the race flow's milestones (while the race systems are active) and each
// frame's update to the listed nodes, carries the nodes' outcomes between the machines of a
// session (messages 92 and 95) and the multi-animation requests (94), and runs nodes queued for
// the next update (a queued node carries the id kQueuedId while it waits). Update thread only.
#pragma once
#include "engine/systems/event_system/QeEventNode.h"
#include "base/core/containers/QeArray.h"
#include "gameplay/base/GameMessageBus.h"
#include "gameplay/base/GameSubsystem.h"
#include "gameplay/network/VisualScriptNetMessages.h"

namespace qevo {
class QeEventNodeFactoryRegistry;
}

namespace game {

class MultiAnimRequestQueue;
class VisualScriptRaceView;
class VisualScriptingSystem;

// Base of the game's visual scripting nodes: event-graph nodes that hear the race flow and the
// frame's update through the system, and may queue work for the game's update.
class VisualScriptingSystemNode : public qevo::QeEventNode {
public:
    static const qevo::QeObjectTypeInfo typeInfo; // "VScriptSysNode", parent "EventNode"
    static constexpr uint32_t kNoNetworkId = 0xFFFF;

    ~VisualScriptingSystemNode() override;
    const qevo::QeObjectTypeInfo* getTypeInfo() const override;
    // Keeps the graph instance and joins the system's node list (the system the factory gave, else
    // the game's); a node never fails its bind: 0.
    qevo::QEerrno bind(const qevo::QeEventNodeDesc& desc) override;
    // Leaves the system's node list.
    qevo::QEerrno unbind() override;

    // The race systems' activation, the race flow's milestones and the frame's update.
    virtual void onRaceSystemsActivated() {}
    virtual void onRaceSystemsDeactivated() {}
    virtual void onRaceEnter() {}
    virtual void onRaceBegin() {}
    virtual void onRaceStart() {}
    virtual void onRaceRestart() {}
    virtual void onRaceFinished() {}
    virtual void onRaceQuit() {}
    virtual void update(float dt);
    // A synchronised node's outcome from the session: message 95 fired it, message 92 claimed a
    // kart for it.
    virtual void onNetSyncFired() {}
    virtual void onNetKartClaimed(uint32_t kart);
    // Runs the node's queued work in the system's update; the default does nothing.
    virtual void process();

    VisualScriptingSystem* system = nullptr; // the factory's; null: the game's at bind
    qevo::QeEventGraphInstance* instance = nullptr;
    uint32_t networkId = kNoNetworkId;
    uint16_t id = 0;
    uint16_t idBeforeQueue = 0; // given back when the queued work runs

protected:
    // Posts the output (-1: unbound, nothing); fire also runs the graph's signals at once.
    void post(int32_t output) const;
    void fire(int32_t output) const;
    bool listed = false;
};

class VisualScriptingSystem : public GameSubsystem, public network::VisualScriptNodeSync {
public:
    static const qevo::QeObjectTypeInfo typeInfo; // "VScriptSys", parent GameSubsystem
    static const GameSubsystemPools pools;        // "VISUALSCRIPTING"
    const qevo::QeObjectTypeInfo* getType() const override;

    static constexpr uint16_t kQueuedId = 0xFFFF;

    VisualScriptingSystem();
    ~VisualScriptingSystem() override; // cancels the race-flow subscriptions
    qevo::QEerrno initialise() override; // the pool (14, recorded, when missing), the lists (12)
    // The game's node types (the audio event and split-screen nodes too) into the game module's
    // event-node registry.
    qevo::QEerrno registerComponentTypes() override;
    // Runs every queued node in queue order with its id given back (a node queued meanwhile
    // waits for the next update), then the multi-animation requests that are due; rests until
    // the next queueNode while no request waits.
    // Updates every listed node first.
    qevo::QEerrno update(float timeStep) override;
    qevo::QEerrno shutdown() override; // empties the queues and frees their storage

    // The race manager's race systems: the race-flow subscriptions live between the two, and
    // every listed node hears both.
    void onRaceSystemsActivated();
    void onRaceSystemsDeactivated();
    bool isHearingRaceFlow() const { return hearingRaceFlow; }
    // Calls one of the nodes' operations on every listed node in list order.
    void forEachNode(void (VisualScriptingSystemNode::*call)());

    // The node list: every bound node in bind order. The system is active while it has nodes.
    // 0; 12 when the list cannot grow (the node is not listed); 14 before initialise.
    qevo::QEerrno registerNode(VisualScriptingSystemNode* node);
    void removeNode(VisualScriptingSystemNode* node); // the first equal entry
    uint32_t getNodeCount() const { return nodes != nullptr ? nodes->size() : 0; }
    VisualScriptingSystemNode* getNode(uint32_t i) const { return i < getNodeCount() ? (*nodes)[i] : nullptr; }
    // A kart-claiming node's session-wide id: its place among the claiming nodes in load order,
    // the same on every machine that loads the same graphs (counted again once none is listed).
    uint32_t takeKartSyncId() { return kartSyncIds++; }

    // What the nodes read of the race; the game's, or a test's. Not owned.
    void setRaceView(VisualScriptRaceView* view);
    VisualScriptRaceView* getRaceView() const { return raceView; }

    // Messages 95 and 92 reach their node: the first listed node of the kind with the id.
    void fireSyncedNode(uint32_t networkId) override;
    void claimSyncedKart(uint32_t networkId, uint32_t kart) override;

    // The scripted objects' network messages (gate states, animation requests) and the
    // multi-animation request queue (null before initialise).
    network::VisualScriptNetMessages& getNetMessages() { return netMessages; }
    MultiAnimRequestQueue* getRequestQueue() const { return requests; }
    // Follows the network system's dispatcher.
    void registerNetMessages();

    // Marks the node queued, appends it and activates the system. 0; 12 when the queue cannot
    // grow (the node is then not queued); 14 before initialise. The node must outlive its turn.
    qevo::QEerrno queueNode(VisualScriptingSystemNode* node);
    uint32_t getQueuedCount() const { return queue != nullptr ? queue->size() : 0; }

    // Appends a node to a node list unless it is queued (id kQueuedId), which stays out. 0; 12
    // when the list is at its maximum or its pool is spent.
    static qevo::QEerrno addToNodeList(qevo::QeArray<VisualScriptingSystemNode*>& list, VisualScriptingSystemNode* node);

private:
    void cancelRaceFlow();

    enum RaceFlowMilestone : uint32_t { eEnter, eBegin, eStart, eRestart, eFinished, eQuit, eMilestoneCount };
    static const char* const raceFlowNames[eMilestoneCount];
    MessageSubscription raceFlow[eMilestoneCount];
    bool hearingRaceFlow = false;
    VisualScriptRaceView* raceView = nullptr;
    uint32_t kartSyncIds = 0;
    qevo::QeIAllocPool* pool = nullptr;
    qevo::QeArray<VisualScriptingSystemNode*>* nodes = nullptr; // from pool
    qevo::QeArray<VisualScriptingSystemNode*>* queue = nullptr; // from pool
    MultiAnimRequestQueue* requests = nullptr;                  // from pool
    network::VisualScriptNetMessages netMessages;
    bool registeredHere = false;
};

} // namespace game
