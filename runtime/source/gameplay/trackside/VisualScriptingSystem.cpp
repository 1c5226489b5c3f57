#include "gameplay/trackside/VisualScriptingSystem.h"

#include "base/core/QeObjectTypeInfo.h"
#include "base/core/QeTrace.h"
#include "base/core/memory/QePoolNew.h"
#include "gameplay/network/NetMessageDispatcher.h"
#include "gameplay/network/NetworkSystems.h"
#include "gameplay/trackside/MultiAnimRequestQueue.h"

namespace game {

using namespace qevo;

const QeObjectTypeInfo VisualScriptingSystemNode::typeInfo("VScriptSysNode", "game::VisualScriptingSystemNode",
                                                            &QeEventNode::typeInfo);

VisualScriptingSystemNode::~VisualScriptingSystemNode() = default;

const QeObjectTypeInfo* VisualScriptingSystemNode::getTypeInfo() const
{
    return &typeInfo;
}

QEerrno VisualScriptingSystemNode::bind(const QeEventNodeDesc&)
{
    return QE_OK;
}

void VisualScriptingSystemNode::process() {}

const QeObjectTypeInfo VisualScriptingSystem::typeInfo("VScriptSys", "game::VisualScriptingSystem", &GameSubsystem::typeInfo);
static const GameSubsystemPool s_pools[] = {{"UPDATE", "VISUALSCRIPTING"}};
const GameSubsystemPools VisualScriptingSystem::pools = {s_pools, 1};

const QeObjectTypeInfo* VisualScriptingSystem::getType() const
{
    return &typeInfo;
}

VisualScriptingSystem::~VisualScriptingSystem()
{
    shutdown();
}

QEerrno VisualScriptingSystem::initialise()
{
    const QEerrno err = takePools(pools, &pool);
    if (err != QE_OK)
        return err;
    if (queue == nullptr)
        queue = qeNewFromPool<QeArray<VisualScriptingSystemNode*>>(pool, *pool);
    if (requests == nullptr)
        requests = qeNewFromPool<MultiAnimRequestQueue>(pool, *pool);
    if (queue == nullptr || requests == nullptr)
        return qeSetErrno(QE_ENOMEM);
    requests->setMessages(&netMessages);
    // A request waiting for its time wakes the system.
    requests->onQueued = [](void* self) { static_cast<VisualScriptingSystem*>(self)->active = 1; };
    requests->queuedContext = this;
    netMessages.requests = requests;
    return QE_OK;
}

QEerrno VisualScriptingSystem::shutdown()
{
    network::NetworkSystemModule* network = network::NetworkSystemModule::getInstance();
    if (registeredHere && (network == nullptr || &network->getDispatcher() != netMessages.getDispatcher()))
        netMessages.forgetDispatcher();
    registeredHere = false;
    netMessages.unregisterMessages();
    netMessages.requests = nullptr;
    if (pool != nullptr) {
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
    node->idBeforeQueue = node->id;
    node->id = kQueuedId;
    active = 1;
    return QE_OK;
}

QEerrno VisualScriptingSystem::update(float)
{
    if (queue == nullptr)
        return QE_OK;
    // A node may queue another while it runs: take this update's share first.
    const uint32_t due = queue->size();
    for (uint32_t i = 0; i < due; ++i)
        {
        VisualScriptingSystemNode* node = (*queue)[i];
        node->id = node->idBeforeQueue;
        node->process();
    }
    for (uint32_t i = 0; i < due; ++i)
        queue->eraseAt(0);
    if (requests != nullptr)
        requests->update();
    if (queue->size() == 0 && (requests == nullptr || requests->getPendingCount() == 0))
        active = 0;
    return QE_OK;
}

QEerrno VisualScriptingSystem::addToNodeList(QeArray<VisualScriptingSystemNode*>& list, VisualScriptingSystemNode* node)
{
    if (node == nullptr || node->id == kQueuedId)
        return QE_OK;
    return list.pushBack(node);
}

} // namespace game
