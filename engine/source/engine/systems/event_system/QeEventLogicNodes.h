// The engine's event-graph node types. Every node binds its inputs to handlers, keeps the ids
// of its outputs (-1 when the graph does not use one; posting -1 does nothing) and the
// addresses of its data items in the graph's data block (null when not declared, or when the
// item would not fit the block). A handler that lacks a data item it needs does nothing. Data
// items are raw values: 32-bit signed integers, 32-bit floats, one-byte booleans, 16-byte ids.
#pragma once
#include "base/core/containers/QeArray.h"
#include "base/core/QeObjectTypeInfo.h"
#include "engine/systems/event_system/QeEventNode.h"

#include <cstdint>

namespace qevo {

class QeEventComponent;
class QeWorldObjectModule;
class QeWorldObjectNodeRegistry;

// Names an object by id; its inputs call the object's event handlers, its outputs and data
// items are fired and written by the object (through the object's QeEventComponent).
class QeWorldObjectNode : public QeEventNode {
public:
    static const QeObjectTypeInfo typeInfo; // "WorldObjectNode", parent "EventNode"
    const QeObjectTypeInfo* getTypeInfo() const override { return &typeInfo; }
    // 87 without a "values" set, 3 without "worldobjectid".
    QEerrno bind(const QeEventNodeDesc& desc) override;
    static void onInput(void* self, QeEventGraphInstance& instance, uint32_t slot);

    QeEventNodeDesc desc{};
    uint8_t objectId[16] = {};
    QeEventComponent* component = nullptr;
};

class QeDelayNode : public QeEventNode {
public:
    static const QeObjectTypeInfo typeInfo; // "Delay", parent "EventNode"
    const QeObjectTypeInfo* getTypeInfo() const override { return &typeInfo; }
    explicit QeDelayNode(QeIAllocPool& pool) : pending(pool) {}
    QEerrno bind(const QeEventNodeDesc& desc) override;
    static void onIn(void* self, QeEventGraphInstance& instance, uint32_t slot);
    // Counts every pending delay down by t seconds and posts "Out" for each that ran out.
    void tick(float t);

    QeEventGraphInstance* instance = nullptr;
    int32_t out = -1;
    QeArray<float> pending; // seconds left
    uint8_t* delay = nullptr;
};

typedef QeArray<QeDelayNode*> QeDelayNodeList;

// Registers the engine's node types on `registry` with `pool`, in their fixed order; the code of
// the last registration that failed, 0 when none did. The contexts: the world-object node
// registry, the "WorldObjects" module (may be null) and the event module's delay list.
QEerrno qeRegisterEngineEventNodes(QeEventNodeFactoryRegistry& registry, QeIAllocPool& pool,
                                   QeWorldObjectNodeRegistry* nodeRegistry, QeWorldObjectModule* worldObjects,
                                   QeDelayNodeList* delayList);

// Restarts the generators of the random nodes (seed 305419896 at start-up).
void qeSeedEventRandomNodes(uint32_t seed);

} // namespace qevo
