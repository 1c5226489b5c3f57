// The game's owner of playing sounds: a position, a distance scale, the effect buses it sends
// to and its own game parameters, pushed eagerly into every sound object it plays so voices
// never walk up to it. Made and freed only by the game-object manager; the caller holds it in a
// QeSoundGameObjectRef. Update thread only.
#pragma once
#include "architecture/high_level/sound/QeSoundManagers.h"
#include "architecture/high_level/sound/QeSoundSystem.h"
#include "base/core/containers/QeArray.h"

namespace qevo {

class QeObjectTypeInfo;

class QeSoundGameObject {
public:
    static const QeObjectTypeInfo typeInfo; // "SoundGameObject"
    virtual const QeObjectTypeInfo* getTypeInfo() const;
    // `parameters` is owned (a child of the global set); `pool` holds the sound-object list.
    QeSoundGameObject(QeIAllocPool& pool, QeSoundGameObjectManager& owner, QeSoundGameParameterSet& parameters);
    virtual ~QeSoundGameObject();
    QeSoundGameObject(const QeSoundGameObject&) = delete;
    QeSoundGameObject& operator=(const QeSoundGameObject&) = delete;

    // Posts the event on this object; true when it was valid and its actions ran or were queued.
    bool playEvent(QeSoundEventDescriptionHandle& event);
    // Plays a sound-object description here (the event's play action); true when it started.
    bool play(const QeSoundObjectDescriptionHandle& description);
    // Stores x, y, z (w kept) and gives the whole vector to every sound it plays.
    void setPosition(const float position[4]);
    void setDistanceScale(float scale);
    void enableBuses(uint32_t mask);
    void disableBuses(uint32_t mask);
    // 2 when no set holds the id.
    QEerrno setGameParameter(uint32_t parameterId, float value);

    const float* getPosition() const { return position; }
    float getDistanceScale() const { return distanceScale; }
    uint32_t getEnabledBuses() const { return enabledBuses; }
    uint32_t getSoundCount() const { return sounds.size(); }
    QeSoundObject* getSound(uint32_t index) { return sounds[index]; }

    // The manager's bookkeeping.
    QeSoundGameParameterSet& getParameters() { return *parameters; }
    QeSoundGameObjectRef* ownerWord = nullptr; // cleared with the object, so the caller's word reads empty
    uint32_t debugFlags = 0;                  // ORed into the debug render's flags
    // Takes sound `index` out of the list as stopped: out of its mix group, its transitions
    // dropped, a top-level object moved to the inactive list.
    void retireSound(uint32_t index);
    // Stops and retires every sound (destruction outright).
    void stopAll();
    // Frees the sound list's storage when it is empty.
    void compactSounds();
    // Forgets the sound without retiring it; false when this object does not play it.
    bool dropSound(QeSoundObject& sound);

private:
    void pushTo(QeSoundObject& sound);

    QeSoundGameObjectManager* owner;
    QeSoundGameParameterSet* parameters;
    QeArray<QeSoundObject*> sounds; // the top-level objects it plays
    float position[4] = {0.0f, 0.0f, 0.0f, 0.0f};
    float distanceScale = 100.0f; // multiplies spatial-preset distances
    uint32_t enabledBuses = 0;
};

// The game-object manager of the system (slot GameObjects), from the args' general pool with its
// lists and objects in the instance pool.
QeSoundManager* qeSoundMakeGameObjectManager(const QeSoundManagerMakeArgs& args);

} // namespace qevo
