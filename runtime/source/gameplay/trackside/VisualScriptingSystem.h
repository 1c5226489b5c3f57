// The visual scripting system: event-graph nodes that must run on the game's update queue
// themselves here and run in the next update. A queued node carries the id kQueuedId while it
// waits. So far the queue, the node base and the node lists; the node kinds, their network
// messages and the system's message subscriptions come with the visual scripting work.
#pragma once
#include "engine/systems/event_system/QeEventNode.h"
#include "base/core/containers/QeArray.h"
#include "gameplay/base/GameSubsystem.h"
#include "gameplay/network/VisualScriptNetMessages.h"

namespace game {

class MultiAnimRequestQueue;

// Base of the game's visual scripting nodes: event-graph nodes that may also queue work for the
// game's update.
class VisualScriptingSystemNode : public qevo::QeEventNode {
public:
    static const qevo::QeObjectTypeInfo typeInfo; // "VScriptSysNode", parent "EventNode"
    ~VisualScriptingSystemNode() override;
    const qevo::QeObjectTypeInfo* getTypeInfo() const override;
    // Nodes made outside a graph have no pins to bind; 0.
    qevo::QEerrno bind(const qevo::QeEventNodeDesc& desc) override;
    // Runs the node's queued work in the system's update; the default does nothing.
    virtual void process();

    uint16_t id = 0;
    uint16_t idBeforeQueue = 0; // given back when the queued work runs
};

class VisualScriptingSystem : public GameSubsystem {
public:
    static const qevo::QeObjectTypeInfo typeInfo; // "VScriptSys", parent GameSubsystem
    static const GameSubsystemPools pools;        // "VISUALSCRIPTING"
    const qevo::QeObjectTypeInfo* getType() const override;

    static constexpr uint16_t kQueuedId = 0xFFFF;

    ~VisualScriptingSystem() override;
    qevo::QEerrno initialise() override; // the pool (14, recorded, when missing) and the queue (12)
    // Runs every queued node in queue order with its id given back (a node queued meanwhile
    // waits for the next update), then the multi-animation requests that are due; rests until
    // the next queueNode while no request waits.
    qevo::QEerrno update(float timeStep) override;
    qevo::QEerrno shutdown() override; // empties the queues and frees their storage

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
    qevo::QeIAllocPool* pool = nullptr;
    qevo::QeArray<VisualScriptingSystemNode*>* queue = nullptr; // from pool
    MultiAnimRequestQueue* requests = nullptr;                  // from pool
    network::VisualScriptNetMessages netMessages;
    bool registeredHere = false;
};

} // namespace game
