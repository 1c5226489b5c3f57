// The sound components of game objects. "SoundEmitter" plays up to twenty bank events on a sound
// game object that follows its object, when the object's event component receives the events
// "sound_event_01" to "sound_event_20", and sets a game parameter on "sound_gp_01".
// "SoundListener" places a listener of the sound configuration at its object; "SndListenerCam"
// (a camera behaviour) places it at the camera instead. Update thread only.
#pragma once
#include "architecture/high_level/sound/QeSoundSystem.h"
#include "engine/systems/camera/QeCameraBehaviourComponent.h"
#include "engine/systems/world/components/QeGameComponent.h"
#include "engine/systems/world/components/QeITransformListener.h"

#include <cstdint>

namespace qevo {

class QeComponentFactoryList;
class QeEventComponent;
class QeIAllocPool;
class QeSoundListenerDescription;
class QeSoundModule;
class QeWorldObjectNode;

class QeSoundEmitterComponent : public QeGameComponent {
public:
    static const QeObjectTypeInfo typeInfo; // "SoundEmitter", parent "GameComp"
    static constexpr uint32_t kEvents = 20;
    const QeObjectTypeInfo* getTypeInfo() const override;
    void* queryInterface(const QeObjectTypeInfo* type) override;

    explicit QeSoundEmitterComponent(QeSoundModule* module) : module(module), listener(*this) {}
    ~QeSoundEmitterComponent() override;

    // 2 without an event component on the object; the game object's creation code (not 78).
    QEerrno initialise(QeGameObjectBuildContext& context, QeGameObjectAssetResolver& resolver) override;
    QEerrno release(QeComponentFactoryList& factories) override;
    // With a game object: the event handlers, and the emitter link when "Register" is set.
    QEerrno onActivate() override;
    QEerrno onDeactivate() override;
    // "debugRenderingFlags" (4 bytes) in group "SoundEmitter" on "update-thread"; an edit reaches
    // the game object.
    QEerrno exposeToLiveEdit(QeLiveEditLink& link, QeLiveEditPath& path, uint32_t argument) override;

    // The n-th event id plays handle n (2 when it is not valid); the game-parameter event sets
    // the parameter to the 4-byte float at `value` (0 when null; 2 without a parameter key). 2
    // for other ids.
    QEerrno handleEvent(uint32_t eventId, const void* value);
    void setDebugRenderingFlags(uint32_t flags);

    QeSoundGameObject* getGameObject() const { return gameObject.get(); }
    uint32_t getParameterKey() const { return parameterKey; }

private:
    class Listener : public QeITransformListener {
    public:
        explicit Listener(QeSoundEmitterComponent& owner) : owner(&owner) {}
        void onTransformChanged(const float* worldMatrix) override;

    private:
        QeSoundEmitterComponent* owner;
    };
    static void onEvent(void* self, uint32_t eventId, QeWorldObjectNode& node);
    static void onFlagsEdited(void* self);

    QeSoundModule* module;
    QeEventComponent* events = nullptr;     // the object's, found at initialise
    QeSoundGameObjectRef gameObject;        // empty without a valid event
    QeSoundEventDescriptionHandle handles[kEvents];
    uint32_t parameterKey = 0;              // "Game Param 01"; 0 for none
    uint8_t registerFlag = 0;               // "Register": event-graph nodes may address it
    uint32_t debugRenderingFlags = 0;
    uint8_t objectId[16] = {};
    Listener listener;
};

class QeSoundListenerComponent : public QeGameComponent {
public:
    static const QeObjectTypeInfo typeInfo; // "SoundListener", parent "GameComp"
    const QeObjectTypeInfo* getTypeInfo() const override;
    void* queryInterface(const QeObjectTypeInfo* type) override;

    QeSoundListenerComponent() : listener(*this) {}

    // Reads "Listener" and "AltListener" (the ids of configuration listeners, 0 for none); a
    // missing one records 87 and the initialise still succeeds.
    QEerrno initialise(QeGameObjectBuildContext& context, QeGameObjectAssetResolver& resolver) override;
    // Parks the listener it drove and drives the "AltListener" one instead.
    void useAltListener();
    // Places the driven listener by the object's world matrix (16 floats by rows).
    void placeListener(const float* worldMatrix);
    QeITransformListener& getTransformListener() { return listener; }

    bool faceBackwards = false; // set by game code
    uint32_t offsetMode = 0;    // 0 to 4, set by game code
    bool altListenerOn = false;
    uint32_t playerNumber = 0; // 1-4: the local player whose view it hears (split screen); 0 none
    uint32_t listenerId = 0;
    uint32_t altListenerId = 0;
    QeSoundListenerDescription* driven = nullptr; // the listener it places; null for none

private:
    class Listener : public QeITransformListener {
    public:
        explicit Listener(QeSoundListenerComponent& owner) : owner(&owner) {}
        void onTransformChanged(const float* worldMatrix) override { owner->placeListener(worldMatrix); }

    private:
        QeSoundListenerComponent* owner;
    };
    Listener listener;
};

class QeSoundListenerCameraComponent : public QeCameraBehaviourComponent {
public:
    static const QeObjectTypeInfo typeInfo; // "SndListenerCam", parent "BehaviourComp"
    const QeObjectTypeInfo* getTypeInfo() const override;

    // 2 without a "SoundListener" on the object.
    QEerrno initialise(QeGameObjectBuildContext& context, QeGameObjectAssetResolver& resolver) override;
    // The camera's position and orientation as a world matrix to the listener component.
    QEerrno update(double elapsedSeconds, QeCameraView* view) override;

    QeSoundListenerComponent* listenerComponent = nullptr;
};

// The world matrix (rows X, Y, Z, position; w 1) of a position and a unit quaternion.
void qeSoundMatrixFromView(const QeCameraView& view, float out[16]);

// Registers "SoundEmitter", "SoundListener" and "SndListenerCam" with the module as the
// emitters' module; 0. The factories are process-wide: one module at a time.
QEerrno qeRegisterSoundComponents(QeComponentFactoryList& factories, QeIAllocPool& pool, QeSoundModule* module);
// Emitters made later get no module (they stay silent) when it is this one.
void qeDetachSoundComponents(QeSoundModule* module);

} // namespace qevo
