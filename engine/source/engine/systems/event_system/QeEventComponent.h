// The event component: how a world object talks to event graphs. It holds the object's event
// handlers, called when a graph signals an input of a world-object node naming the object, and
// the world-object nodes that name the object, whose outputs and data items the object's code
// fires and writes. The world-object node registry pairs nodes and components by object id,
// whichever comes first. Update thread only.
#pragma once
#include "base/core/containers/QeArray.h"
#include "base/core/containers/QeHashMap.h"
#include "engine/systems/world/components/QeComponentFactory.h"
#include "engine/systems/world/components/QeGameComponent.h"

#include <cstdint>

namespace qevo {

class QeWorldObjectNode;
class QeWorldObjectNodeRegistry;

// callback(context, event id, node whose input fired).
typedef void (*QeObjectEventCallback)(void* context, uint32_t eventId, QeWorldObjectNode& node);
struct QeObjectEventHandler {
    QeObjectEventCallback callback;
    void* context;
};

class QeEventComponent : public QeGameComponent {
public:
    static const QeObjectTypeInfo typeInfo; // "Event", parent "GameComp"
    const QeObjectTypeInfo* getTypeInfo() const override;

    QeEventComponent(QeIAllocPool& pool, QeWorldObjectNodeRegistry* registry);
    ~QeEventComponent() override;

    // Takes the object's id from the context and joins the registry (the registry's code).
    QEerrno initialise(QeGameObjectBuildContext& context, QeGameObjectAssetResolver& resolver) override;
    QEerrno release(QeComponentFactoryList& factories) override;

    // 0 always: a repeated id keeps its first handler; a full map drops the new one.
    QEerrno addEventHandler(uint32_t eventId, const QeObjectEventHandler& handler);
    QeObjectEventHandler* findEventHandler(uint32_t eventId) { return handlers.findValue(eventId); }
    // Queues (fireOutput) or processes at once (fireOutputNow) the named output of every bound node.
    void fireOutput(uint32_t outputNameId);
    void fireOutputNow(uint32_t outputNameId);
    // Writes into every bound node that declares the data item.
    void setBoolData(uint32_t dataNameId, uint8_t value);
    void setIdData(uint32_t dataNameId, const uint8_t id[16]);
    void setIntData(uint32_t dataNameId, int32_t value);

    QeHashMap<uint32_t, QeObjectEventHandler> handlers;
    uint8_t objectId[16];
    QeWorldObjectNodeRegistry* registry;
    QeArray<QeWorldObjectNode*> nodes;
};

class QeEventComponentFactory : public QeComponentFactory {
public:
    QeEventComponentFactory() : QeComponentFactory("Event"), context(nullptr) {}
    QeGameComponent* create() override;
    QEerrno destroy(QeGameComponent* component) override;

    QeWorldObjectNodeRegistry* context;
};

class QeWorldObjectNodeRegistry {
public:
    explicit QeWorldObjectNodeRegistry(QeIAllocPool& pool) : unboundNodes(pool), boundNodes(pool), components(pool) {}

    // 22 for a node without an object id; otherwise the append's code.
    QEerrno addNode(QeWorldObjectNode* node);
    QEerrno removeNode(QeWorldObjectNode* node);
    QEerrno addEventComponent(QeEventComponent* component);
    QEerrno removeEventComponent(QeEventComponent* component); // 2 when not registered

    QeArray<QeWorldObjectNode*> unboundNodes;
    QeArray<QeWorldObjectNode*> boundNodes;
    QeArray<QeEventComponent*> components;
};

} // namespace qevo
