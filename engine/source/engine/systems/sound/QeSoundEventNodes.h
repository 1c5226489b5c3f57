// The sound event-graph nodes. "SoundEffect" switches an effect's bus on ("enable") or off
// ("disable") for the emitters linked under its "Instigator" id. "SoundGameParameter" moves a
// game parameter of those emitters to "Target" over "Transition" seconds ("Start", "Stop") and
// posts "Completed" with the emitter's id in "Completed object" when one arrives. The
// "SoundGameParameterNodeModule" advances the transitions each frame. Update thread only.
#pragma once
#include "base/core/containers/QeArray.h"
#include "engine/systems/event_system/QeEventNode.h"
#include "tasks/modules/QeModule.h"

#include <cstdint>

namespace qevo {

class QeSoundGameObject;
class QeSoundModule;

class QeSoundEffectNode : public QeEventNode {
public:
    static const QeObjectTypeInfo typeInfo; // "SoundEffect", parent "EventNode"
    const QeObjectTypeInfo* getTypeInfo() const override { return &typeInfo; }

    // 87 without "values"; the effect table's code when "Effect id" names no effect.
    QEerrno bind(const QeEventNodeDesc& desc) override;
    static void onEnable(void* self, QeEventGraphInstance& instance, uint32_t slot);
    static void onDisable(void* self, QeEventGraphInstance& instance, uint32_t slot);
    // Sets (on) or clears the mask's buses on every emitter linked under the instigator's id.
    void apply(bool on);

    QeSoundModule* module = nullptr;
    const uint8_t* instigator = nullptr; // the graph's 16-byte data item; null when none
    uint32_t effectMask = 0;
};

class QeSoundGameParameterNode : public QeEventNode {
public:
    static const QeObjectTypeInfo typeInfo; // "SoundGameParameter", parent "EventNode"
    static constexpr float kImmediate = -1.0f;
    static constexpr float kShortestTransition = 0.01f; // s; shorter ones set at once
    const QeObjectTypeInfo* getTypeInfo() const override { return &typeInfo; }

    struct Transition {
        float rate;    // value change per second
        float elapsed; // s
        uint8_t objectId[16];
        QeSoundGameObject* gameObject;
    };

    QeSoundGameParameterNode(QeSoundModule* module, QeIAllocPool& pool) : module(module), transitions(pool) {}
    ~QeSoundGameParameterNode() override;

    // 87 without "values" or one of its three values.
    QEerrno bind(const QeEventNodeDesc& desc) override;
    static void onStart(void* self, QeEventGraphInstance& instance, uint32_t slot);
    static void onStop(void* self, QeEventGraphInstance& instance, uint32_t slot);
    void start();
    void stop();
    // One frame of every transition (dt in s); a failed read, set or post ends the pass.
    void advance(float dt);
    void removeTransitionsOf(const QeSoundGameObject* gameObject);
    uint32_t transitionCount() const { return transitions.size(); }
    const Transition& transitionAt(uint32_t i) const { return transitions[i]; }

    QeSoundModule* module;
    QeEventNodeDesc desc{};
    const uint8_t* instigator = nullptr;
    uint8_t* completedObject = nullptr;
    int32_t completedOutput = -1;
    uint32_t parameterId = 0;
    float target = 0.0f;
    float transitionTime = kImmediate; // s
    float inverseTime = 0.0f;

private:
    void removeTransitionOf(const uint8_t objectId[16]);
    QeArray<Transition> transitions;
};

// Advances the transitions of every "SoundGameParameter" node with the game frame time.
class QeSoundGameParameterNodeModule : public QeModule {
public:
    static const QeObjectTypeInfo typeInfo; // "SoundGameParameterNodeModule", parent "Module"
    const QeObjectTypeInfo* getTypeInfo() const override;

    QEerrno resolveDependencies(QeModuleSystem& system) override; // 22 without "SoundModule"
    QEerrno update(const QeFrameTiming& timing) override;

private:
    QeSoundModule* sound = nullptr;
};

// Registers "SoundEffect" and "SoundGameParameter" with the module as their context; the first
// failure (17 when a name is taken by another factory). One module at a time.
QEerrno qeRegisterSoundEventNodes(QeEventNodeFactoryRegistry& registry, QeIAllocPool& pool, QeSoundModule* module);
// Nodes made later get no module (they do nothing) when it is this one.
void qeDetachSoundEventNodes(QeSoundModule* module);

} // namespace qevo
