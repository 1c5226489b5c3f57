// Event components and the world-object node registry.
#include "engine/systems/event_system/QeEventComponent.h"

#include "engine/systems/event_system/QeEventLogicNodes.h"
#include "base/core/QeObjectTypeInfo.h"
#include "base/core/memory/QeAllocPool.h"
#include "engine/systems/world/builder/QeGameObjectBuildContext.h"

#include <cstring>

namespace qevo {

// Connects world-object nodes with the event component that carries the same 16-byte id, whichever
// of the two appears first. The registry keeps waiting nodes in unboundNodes; a match moves them
// to boundNodes, sets node->component and adds them to the component's own list. Those three
// records must change together. A component joins the registry in initialise and leaves it in
// release, and in between it passes outputs and data values on to the nodes in its list.
const QeObjectTypeInfo QeEventComponent::typeInfo("Event", "QeEventComponent", &QeGameComponent::typeInfo);

const QeObjectTypeInfo* QeEventComponent::getTypeInfo() const
{
    return &typeInfo;
}

QeEventComponent::QeEventComponent(QeIAllocPool& pool, QeWorldObjectNodeRegistry* registry_)
    : handlers(pool, 8, 65535, 4.0f, false), objectId{}, registry(registry_), nodes(pool)
{
}

QeEventComponent::~QeEventComponent() {}

QEerrno QeEventComponent::initialise(QeGameObjectBuildContext& context, QeGameObjectAssetResolver& resolver)
{
    QEerrno err = QeGameComponent::initialise(context, resolver);
    if (err != QE_OK)
        return err;
    // The id has to be in place before the component registers, because addEventComponent matches
    // waiting nodes against it.
    if (context.objectId != nullptr)
        memcpy(objectId, context.objectId, sizeof(objectId));
    return registry != nullptr ? registry->addEventComponent(this) : QE_OK;
}

QEerrno QeEventComponent::release(QeComponentFactoryList& factories)
{
    // Leaves the registry before the base class releases. A failure here does not stop the base
    // release, whose own error takes precedence.
    QEerrno removed = registry != nullptr ? registry->removeEventComponent(this) : QE_OK;
    QEerrno err = QeGameComponent::release(factories);
    return err != QE_OK ? err : removed;
}

QEerrno QeEventComponent::addEventHandler(uint32_t eventId, const QeObjectEventHandler& handler)
{
    handlers.insert(eventId, handler);
    return QE_OK;
}

// Hands the output to postOutput, while fireOutputNow calls fireOutput, whose handlers may run
// inside its loop.
void QeEventComponent::fireOutput(uint32_t outputNameId)
{
    for (uint32_t i = 0; i < nodes.size(); ++i) {
        QeWorldObjectNode* node = nodes[i];
        if (node->component != nullptr)
            node->desc.postOutput(node->desc.findOutput(outputNameId));
    }
}

void QeEventComponent::fireOutputNow(uint32_t outputNameId)
{
    // A handler run by the processing may change the node list: walk by index.
    for (uint32_t i = 0; i < nodes.size(); ++i) {
        QeWorldObjectNode* node = nodes[i];
        if (node->component != nullptr)
            node->desc.fireOutput(node->desc.findOutput(outputNameId));
    }
}

void QeEventComponent::setBoolData(uint32_t dataNameId, uint8_t value)
{
    for (uint32_t i = 0; i < nodes.size(); ++i) {
        // The size is passed with the name, and a node that yields null is skipped.
        void* at = nodes[i]->desc.dataAddress(dataNameId, 1);
        if (at != nullptr)
            memcpy(at, &value, 1);
    }
}

// The array bound is not enforced by the compiler; the caller must supply 16 readable bytes.
void QeEventComponent::setIdData(uint32_t dataNameId, const uint8_t id[16])
{
    for (uint32_t i = 0; i < nodes.size(); ++i) {
        void* at = nodes[i]->desc.dataAddress(dataNameId, 16);
        if (at != nullptr)
            memcpy(at, id, 16);
    }
}

void QeEventComponent::setIntData(uint32_t dataNameId, int32_t value)
{
    for (uint32_t i = 0; i < nodes.size(); ++i) {
        // The address is untyped, so memcpy stores the value without assuming its alignment.
        void* at = nodes[i]->desc.dataAddress(dataNameId, sizeof(value));
        if (at != nullptr)
            memcpy(at, &value, sizeof(value));
    }
}

QeGameComponent* QeEventComponentFactory::create()
{
    void* block = allocateBlock(sizeof(QeEventComponent), alignof(QeEventComponent));
    // Built in place in the factory's block; a failed block gives null and runs no constructor.
    return block != nullptr ? new (block) QeEventComponent(*pool, context) : nullptr;
}

QEerrno QeEventComponentFactory::destroy(QeGameComponent* component)
{
    QeEventComponent* object = static_cast<QeEventComponent*>(component);
    // Placement new needs the destructor called by hand, and before the block is given back.
    object->~QeEventComponent();
    return freeBlock(object);
}

static bool sameId(const uint8_t* a, const uint8_t* b)
{
    return memcmp(a, b, 16) == 0;
}

QEerrno QeWorldObjectNodeRegistry::addNode(QeWorldObjectNode* node)
{
    static const uint8_t zero[16] = {};
    // Refused before any list is touched, so a rejected node is not registered anywhere.
    if (sameId(node->objectId, zero))
        return qeSetErrno(QE_EINVAL);
    // The first component with a matching id takes the node.
    for (uint32_t i = 0; i < components.size(); ++i) {
        QeEventComponent* component = components[i];
        if (!sameId(component->objectId, node->objectId))
            continue;
        node->component = component;
        component->nodes.pushBack(node);
        return boundNodes.pushBack(node);
    }
    // No such component yet: the node waits here until addEventComponent finds it.
    return unboundNodes.pushBack(node);
}

QEerrno QeWorldObjectNodeRegistry::removeNode(QeWorldObjectNode* node)
{
    if (node->component == nullptr)
        return unboundNodes.removeValue(node);
    // Both removals run even if the first fails, so one missing entry does not leave the node in
    // the other list. An error from boundNodes is the one returned first.
    QEerrno first = node->component->nodes.removeValue(node);
    QEerrno second = boundNodes.removeValue(node);
    node->component = nullptr;
    return second != QE_OK ? second : first;
}

QEerrno QeWorldObjectNodeRegistry::addEventComponent(QeEventComponent* component)
{
    for (uint32_t i = 0; i < unboundNodes.size();) {
        QeWorldObjectNode* node = unboundNodes[i];
        if (!sameId(node->objectId, component->objectId)) {
            ++i;
            continue;
        }
        node->component = component;
        component->nodes.pushBack(node);
        boundNodes.pushBack(node);
        // The index stays put, because erasing brings an unvisited node into this place; stepping
        // on would skip it. The loop goes on after a match, since several nodes may name the same
        // object.
        unboundNodes.eraseAt(i);
    }
    return components.pushBack(component);
}

QEerrno QeWorldObjectNodeRegistry::removeEventComponent(QeEventComponent* component)
{
    for (uint32_t i = 0; i < boundNodes.size();) {
        QeWorldObjectNode* node = boundNodes[i];
        if (node->component != component) {
            ++i;
            continue;
        }
        node->component = nullptr;
        // A missing entry is only recorded through qeSetErrno; the node is still unbound and
        // moved.
        if (component->nodes.removeValue(node) != QE_OK)
            qeSetErrno(QE_ENOENT);
        // Back among the waiting nodes, so a later component with the same id picks it up again.
        unboundNodes.pushBack(node);
        boundNodes.eraseAt(i);
    }
    return components.removeValue(component);
}

} // namespace qevo
