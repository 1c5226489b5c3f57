// The input module's event-graph nodes: "AssignInput" and "UnAssignInput" link an object's
// input component to a player slot, "DebugInput" fires one output per pad button pressed on the
// default map. The factories reach the module through their context; node and module live on
// the update thread.
#pragma once
#include "engine/systems/event_system/QeEventNode.h"
#include "input/system/QeInputActionIdWrapper.h"

#include <cstdint>

namespace qevo {

class QeInputSystemModule;

class QeAssignInputNode : public QeEventNode {
public:
    static const QeObjectTypeInfo typeInfo; // "AssignInput", parent "EventNode"
    const QeObjectTypeInfo* getTypeInfo() const override { return &typeInfo; }
    QEerrno bind(const QeEventNodeDesc& desc) override;
    // Assigns by "PlayerID", "DeviceID", "Instance" and the preset ("Preset1" when the node has
    // none), then posts "Out" whatever the result.
    static void onAssign(void* self, QeEventGraphInstance& instance, uint32_t slot);

    QeInputSystemModule* module = nullptr;
    QeEventGraphInstance* instance = nullptr;
    int32_t out = -1;
    const uint8_t* playerId = nullptr; // data items; null when the graph has none
    const uint8_t* deviceId = nullptr;
    const uint8_t* objectId = nullptr;
    const char* presetName = nullptr; // the graph's text; null when none
};

class QeUnAssignInputNode : public QeEventNode {
public:
    static const QeObjectTypeInfo typeInfo; // "UnAssignInput", parent "EventNode"
    const QeObjectTypeInfo* getTypeInfo() const override { return &typeInfo; }
    QEerrno bind(const QeEventNodeDesc& desc) override;
    static void onUnAssign(void* self, QeEventGraphInstance& instance, uint32_t slot);

    QeInputSystemModule* module = nullptr;
    QeEventGraphInstance* instance = nullptr;
    int32_t out = -1;
    const uint8_t* playerId = nullptr;
    const uint8_t* objectId = nullptr;
};

class QeDebugInputNode : public QeEventNode {
public:
    static const QeObjectTypeInfo typeInfo; // "DebugInput", parent "EventNode"
    static constexpr uint32_t kButtons = 16;
    const QeObjectTypeInfo* getTypeInfo() const override { return &typeInfo; }
    QEerrno bind(const QeEventNodeDesc& desc) override;
    // Posts the output of every button whose action was pressed on the default map this update.
    void update(QeInputSystemModule& module);

    // The output names in their fixed order ("Y or Triangle" ...); each action is the name
    // prefixed by "Debug Input Event Node: ".
    static const char* outputName(uint32_t button);
    static QeInputActionIdWrapper action(uint32_t button);

    QeEventGraphInstance* instance = nullptr;
    int32_t outputs[kButtons] = {};
};

// Registers "DebugInput", "AssignInput" and "UnAssignInput" with the module as their context;
// the first failure (17 when a name is taken). The factories are process-wide: one module at a
// time. Null clears their context (the nodes then do nothing).
QEerrno qeRegisterInputEventNodes(QeEventNodeFactoryRegistry& registry, QeIAllocPool& pool, QeInputSystemModule* module);
void qeDetachInputEventNodes();

} // namespace qevo
