#include "gameplay/trackside/VisualScriptingSystem.h"

#include "base/core/QeObjectTypeInfo.h"
#include "base/core/memory/QePoolNew.h"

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
    return queue != nullptr ? QE_OK : qeSetErrno(QE_ENOMEM);
}

QEerrno VisualScriptingSystem::shutdown()
{
    qeDeleteFromPoolAndNull(pool, queue);
    return QE_OK;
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
    if (queue->size() == 0)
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
