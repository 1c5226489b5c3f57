/*
 * Keeps the list of bound event-graph nodes and drives them: race milestones heard on the message
 * bus and the per-frame update reach listed nodes, while queued nodes are processed once in the
 * next update. Nodes enter the list in bind and leave it in unbind. Session messages find their
 * node by network id, and timed requests are advanced here too. Initialise must run first, since
 * the containers come from its pool; shutdown cuts the links between nodes, messages and requests
 * before freeing them. The active flag is raised by new work and dropped once the list, queue and
 * requests are all empty.
 */
#include "gameplay/trackside/VisualScriptingSystem.h"

#include "gameplay/presentation/AudioEventNodes.h"

#include "base/core/QeObjectTypeInfo.h"
#include "base/core/QeTrace.h"
#include "base/core/memory/QePoolNew.h"
#include "engine/systems/event_system/QeEventGraph.h"
#include "gameplay/GameModule.h"
#include "gameplay/network/NetMessageDispatcher.h"
#include "gameplay/network/NetworkSystems.h"
#include "gameplay/trackside/MultiAnimRequestQueue.h"
#include "gameplay/trackside/VisualScriptNodes.h"
#include "gameplay/trackside/VisualScriptRaceView.h"

namespace game {

using namespace qevo;

const QeObjectTypeInfo VisualScriptingSystemNode::typeInfo("VScriptSysNode", "game::VisualScriptingSystemNode",
                                                            &QeEventNode::typeInfo);

VisualScriptingSystemNode::~VisualScriptingSystemNode() = default;

const QeObjectTypeInfo* VisualScriptingSystemNode::getTypeInfo() const
{
    return &typeInfo;
}

QEerrno VisualScriptingSystemNode::bind(const QeEventNodeDesc& desc)
{
    instance = desc.instance;
    // A system already set, as by a factory made for one, is kept; only a node without one looks
    // up the game's. The listed flag then stops a repeated bind from entering the node twice.
    if (system == nullptr) {
        GameModule* game = GameModule::getInstance();
        system = game != nullptr ? game->findSystem<VisualScriptingSystem>() : nullptr;
    }
    // A node the list cannot take still works its graph; it only misses the race flow.
    if (system != nullptr && !listed)
        listed = system->registerNode(this) == QE_OK;
    return QE_OK;
}

QEerrno VisualScriptingSystemNode::unbind()
{
    // After the system's shutdown the pointer is null, so a node that outlived it skips the
    // removal and only clears its own state.
    if (system != nullptr && listed)
        system->removeNode(this);
    listed = false;
    instance = nullptr;
    return QE_OK;
}

// Empty defaults, so a node kind overrides only the calls it needs while the system can call them
// on any listed node.
void VisualScriptingSystemNode::update(float) {}

void VisualScriptingSystemNode::onNetKartClaimed(uint32_t) {}

void VisualScriptingSystemNode::process() {}

// Only posts the signal and leaves its processing to whoever next runs the graph; fire() also
// processes it before returning. An unbound output is -1 and is dropped by the range check.
void VisualScriptingSystemNode::post(int32_t output) const
{
    if (output >= 0 && instance != nullptr)
        instance->postSignal(output);
}

void VisualScriptingSystemNode::fire(int32_t output) const
{
    if (output >= 0 && instance != nullptr) {
        instance->postSignal(output);
        // Runs the graph at once, so whatever the output leads to has been processed when the
        // caller continues.
        instance->processSignals();
    }
}

const QeObjectTypeInfo VisualScriptingSystem::typeInfo("VScriptSys", "game::VisualScriptingSystem", &GameSubsystem::typeInfo);
static const GameSubsystemPool s_pools[] = {{"UPDATE", "VISUALSCRIPTING"}};
const GameSubsystemPools VisualScriptingSystem::pools = {s_pools, 1};

const QeObjectTypeInfo* VisualScriptingSystem::getType() const
{
    return &typeInfo;
}

// Indexed by milestone: the order must match the handlers in the constructor and the call table in
// onMilestone, or a message would reach the wrong node method.
const char* const VisualScriptingSystem::raceFlowNames[eMilestoneCount] = {
    "RACE_FLOW_ENTER", "RACE_FLOW_BEGIN", "RACE_FLOW_START", "RACE_FLOW_RESTART", "RACE_FLOW_FINISHED", "RACE_FLOW_QUIT",
};

namespace {

// What each milestone calls on every listed node (the race's begin reaches none of them).
template <uint32_t Milestone>
void onMilestone(void* self, const GameMessageHeader*)
{
    // A handler receives only its target and the record, so the milestone is fixed as a template
    // argument and picks the entry here. The null second entry is the race's begin, which is
    // skipped below.
    static void (VisualScriptingSystemNode::*const calls[])() = {
        &VisualScriptingSystemNode::onRaceEnter,   nullptr, &VisualScriptingSystemNode::onRaceStart,
        &VisualScriptingSystemNode::onRaceRestart, &VisualScriptingSystemNode::onRaceFinished,
        &VisualScriptingSystemNode::onRaceQuit,
    };
    VisualScriptingSystem* system = static_cast<VisualScriptingSystem*>(self);
    if (calls[Milestone] != nullptr)
        system->forEachNode(calls[Milestone]);
}

} // namespace

VisualScriptingSystem::VisualScriptingSystem()
{
    static const MessageSubscription::Handler handlers[eMilestoneCount] = {
        &onMilestone<eEnter>, &onMilestone<eBegin>, &onMilestone<eStart>,
        &onMilestone<eRestart>, &onMilestone<eFinished>, &onMilestone<eQuit>,
    };
    for (uint32_t i = 0; i < eMilestoneCount; ++i) {
        raceFlow[i].name = raceFlowNames[i];
        raceFlow[i].handler = handlers[i];
        // The handler gets this pointer back as self. The subscriptions are complete before
        // activation, which subscribes each under the name stored here.
        raceFlow[i].target = this;
    }
}

VisualScriptingSystem::~VisualScriptingSystem()
{
    // The subscriptions target this object, so they go before the node list they would walk is
    // freed.
    cancelRaceFlow();
    shutdown();
}

void VisualScriptingSystem::cancelRaceFlow()
{
    // Also runs on destruction and before the first activation, so cancelling must tolerate a
    // subscription that was never made.
    for (uint32_t i = eMilestoneCount; i-- > 0;)
        raceFlow[i].cancel();
    hearingRaceFlow = false;
}

void VisualScriptingSystem::onRaceSystemsActivated()
{
    cancelRaceFlow(); // a second activation keeps one subscription each
    if (GameMessageBus* bus = GameMessageBus::get())
        for (MessageSubscription& subscription : raceFlow)
            bus->subscribe(subscription.name, &subscription);
    hearingRaceFlow = true;
    forEachNode(&VisualScriptingSystemNode::onRaceSystemsActivated);
}

void VisualScriptingSystem::onRaceSystemsDeactivated()
{
    cancelRaceFlow();
    forEachNode(&VisualScriptingSystemNode::onRaceSystemsDeactivated);
}

// A node a call unbinds leaves the list at once: walk a copy's worth by index and re-check.
void VisualScriptingSystem::forEachNode(void (VisualScriptingSystemNode::*call)())
{
    // The count is read again on each pass, so a node appended by a call is reached in the same
    // walk.
    for (uint32_t i = 0; i < getNodeCount(); ++i)
        ((*nodes)[i]->*call)();
}

QEerrno VisualScriptingSystem::registerNode(VisualScriptingSystemNode* node)
{
    // Without initialise there is no list; the error leaves the node unlisted, and its bind still
    // succeeds.
    if (nodes == nullptr)
        return qeSetErrno(QE_EFAULT);
    const QEerrno err = nodes->pushBack(node);
    if (err != QE_OK)
        return err;
    active = 1;
    return QE_OK;
}

void VisualScriptingSystem::removeNode(VisualScriptingSystemNode* node)
{
    if (nodes == nullptr)
        return;
    for (uint32_t i = 0; i < nodes->size(); ++i) {
        if ((*nodes)[i] == node) {
            nodes->eraseAt(i);
            break;
        }
    }
    // The last node leaving marks the end of a level's graphs: the list's storage is released. The
    // system goes idle only if no queued node or pending request still needs updates.
    if (nodes->size() == 0) {
        nodes->setCapacity(0, QE_NO_MAXIMUM);
        kartSyncIds = 0; // the next level's claiming nodes count from 0 again
        if (getQueuedCount() == 0 && (requests == nullptr || requests->getPendingCount() == 0))
            active = 0;
    }
}

void VisualScriptingSystem::fireSyncedNode(uint32_t networkId)
{
    for (uint32_t i = 0; i < getNodeCount(); ++i) {
        VisualScriptingSystemNode* node = (*nodes)[i];
        // Type descriptors are compared by address, so only this exact node kind matches, not one
        // derived from it. Nodes without a network id share one reserved value, which must never
        // select any of them.
        if (networkId != VisualScriptingSystemNode::kNoNetworkId && node->networkId == networkId &&
            node->getTypeInfo() == &NetSyncEventNode::typeInfo) {
            node->onNetSyncFired();
            return;
        }
    }
}

// Delivers a claim to the first node with this id and exactly the claiming kind, then stops; an id
// with no such node is ignored.
void VisualScriptingSystem::claimSyncedKart(uint32_t networkId, uint32_t kart)
{
    for (uint32_t i = 0; i < getNodeCount(); ++i) {
        VisualScriptingSystemNode* node = (*nodes)[i];
        if (node->networkId == networkId && node->getTypeInfo() == &KartIDSyncEventNode::typeInfo) {
            node->onNetKartClaimed(kart);
            return;
        }
    }
}

void VisualScriptingSystem::setRaceView(VisualScriptRaceView* view)
{
    raceView = view;
    // The host hears a client's kart claim only for a kart that client drives.
    netMessages.kartPeer = nullptr;
    if (view != nullptr)
        netMessages.kartPeer = [](void* context, uint32_t kart) {
            return static_cast<VisualScriptRaceView*>(context)->kartPeer(kart);
        };
    // The callback captures nothing, so the view travels as its context. Both are replaced
    // together, and a null view leaves both null.
    netMessages.kartPeerContext = view;
}

QEerrno VisualScriptingSystem::registerComponentTypes()
{
    GameModule* game = owner;
    QeEventNodeFactoryRegistry* registry = game != nullptr ? game->getEventNodeRegistry() : nullptr;
    // No registry or pool counts as success with nothing entered. Otherwise the audio nodes are
    // entered only after the script nodes succeeded.
    if (registry == nullptr || pool == nullptr)
        return QE_OK;
    const QEerrno err = registerVisualScriptNodes(*registry, *pool, this);
    return err == QE_OK ? registerAudioEventNodes(*registry, *pool, this) : err;
}

QEerrno VisualScriptingSystem::initialise()
{
    const QEerrno err = takePools(pools, &pool);
    if (err != QE_OK)
        return err;
    // Each container is made only if absent, so a repeated call keeps the existing ones and their
    // contents, and one after a failed allocation makes just what is lacking.
    if (nodes == nullptr)
        nodes = qeNewFromPool<QeArray<VisualScriptingSystemNode*>>(pool, *pool);
    if (queue == nullptr)
        queue = qeNewFromPool<QeArray<VisualScriptingSystemNode*>>(pool, *pool);
    if (requests == nullptr)
        requests = qeNewFromPool<MultiAnimRequestQueue>(pool, *pool);
    if (nodes == nullptr || queue == nullptr || requests == nullptr)
        return qeSetErrno(QE_ENOMEM);
    requests->setMessages(&netMessages);
    // A request waiting for its time wakes the system.
    requests->onQueued = [](void* self) { static_cast<VisualScriptingSystem*>(self)->active = 1; };
    requests->queuedContext = this;
    netMessages.requests = requests;
    netMessages.nodes = this;
    return QE_OK;
}

QEerrno VisualScriptingSystem::shutdown()
{
    network::NetworkSystemModule* network = network::NetworkSystemModule::getInstance();
    // When the network system is gone or has another dispatcher, the one held here is dropped
    // first, so that unregistering below does not go through it.
    if (registeredHere && (network == nullptr || &network->getDispatcher() != netMessages.getDispatcher()))
        netMessages.forgetDispatcher();
    registeredHere = false;
    netMessages.unregisterMessages();
    netMessages.requests = nullptr;
    netMessages.nodes = nullptr;
    // Nodes made after this find the game's system, if any, at their bind.
    QeEventNodeFactoryRegistry* registry = owner != nullptr ? owner->getEventNodeRegistry() : nullptr;
    // Done while the pool is still held: the factories are entered again with a null system, so
    // none hands this one to a new node.
    if (registry != nullptr && pool != nullptr)
        registerVisualScriptNodes(*registry, *pool, nullptr);
    if (pool != nullptr) {
        if (nodes != nullptr) {
            // Nodes outliving the system (their graphs go later) must not reach back into it.
            for (uint32_t i = 0; i < nodes->size(); ++i)
                (*nodes)[i]->system = nullptr;
            qeDeleteFromPoolAndNull(pool, nodes);
        }
        qeDeleteFromPoolAndNull(pool, queue);
        if (requests != nullptr)
            qeDeleteFromPoolAndNull(pool, requests);
    }
    return QE_OK;
}

// The messages follow the network system's dispatcher from race to race; a registration made by
// someone else (a test's dispatcher) is left alone.
void VisualScriptingSystem::registerNetMessages()
{
    network::NetworkSystemModule* network = network::NetworkSystemModule::getInstance();
    network::NetMessageDispatcher* dispatcher = network != nullptr ? &network->getDispatcher() : nullptr;
    // Nothing to do when the dispatcher is unchanged, or when the one held was registered
    // elsewhere. If the first race used A and the next has B, A is forgotten and B registered; if
    // the network system is gone, A is just forgotten.
    if (dispatcher == netMessages.getDispatcher() || (netMessages.getDispatcher() != nullptr && !registeredHere))
        return;
    if (registeredHere)
        netMessages.forgetDispatcher();
    registeredHere = false;
    if (dispatcher == nullptr)
        return;
    if (netMessages.registerMessages(*dispatcher) == QE_OK)
        registeredHere = true;
    else
        qeTrace("visual scripting messages not registered\n");
}

QEerrno VisualScriptingSystem::queueNode(VisualScriptingSystemNode* node)
{
    if (queue == nullptr)
        return qeSetErrno(QE_EFAULT);
    const QEerrno err = queue->pushBack(node);
    if (err != QE_OK)
        return err;
    // Changed only after the push succeeded, so a failed call leaves the node as it was. The
    // marker replaces the id while the node waits, and update() restores the saved one.
    node->idBeforeQueue = node->id;
    node->id = kQueuedId;
    active = 1;
    return QE_OK;
}

QEerrno VisualScriptingSystem::update(float timeStep)
{
    if (queue == nullptr)
        return QE_OK;
    for (uint32_t i = 0; i < getNodeCount(); ++i)
        (*nodes)[i]->update(timeStep);
    // A node may queue another while it runs: take this update's share first.
    const uint32_t due = queue->size();
    for (uint32_t i = 0; i < due; ++i)
        {
        VisualScriptingSystemNode* node = (*queue)[i];
        // Restored before process(), so a node that queues itself again saves its real id rather
        // than the marker.
        node->id = node->idBeforeQueue;
        node->process();
    }
    // Removes just the entries processed above. With 3 due and one more queued meanwhile, the size
    // is 4; three removals from the front leave the new one for the next update.
    for (uint32_t i = 0; i < due; ++i)
        queue->eraseAt(0);
    if (requests != nullptr)
        requests->update();
    if (getNodeCount() == 0 && queue->size() == 0 && (requests == nullptr || requests->getPendingCount() == 0))
        active = 0;
    return QE_OK;
}

QEerrno VisualScriptingSystem::addToNodeList(QeArray<VisualScriptingSystemNode*>& list, VisualScriptingSystemNode* node)
{
    // A null or already queued node is skipped and reported as success; the queued marker in its
    // id is what tells.
    if (node == nullptr || node->id == kQueuedId)
        return QE_OK;
    return list.pushBack(node);
}

} // namespace game
