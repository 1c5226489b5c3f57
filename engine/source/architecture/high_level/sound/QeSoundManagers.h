// The seventeen managers of the sound system, as interfaces whose default bodies do nothing: an
// instance of the interface itself is the slot's shared null object, standing in wherever a
// manager is absent (before initialise, after a failed one, or one no maker makes), so calls on
// it have no effect. The system makes them in slot order and destroys them in reverse.
// Update thread only.
#pragma once
#include "base/core/QeErrno.h"

#include <cstdint>

namespace qevo {

class QeIAllocPool;
class QePropertyRegistry;
class QeSoundCurve;
class QeSoundGameObject;
class QeSoundGameParameter;
class QeSoundListenerDescription;
class QeSoundMixGroup;
class QeSoundObject; // a run-time sound object
class QeSoundReverbEffect;
class QeSoundStateDescription;
class QeSoundStateGroup;
class QeSoundObjectDescription;
class QeSoundObjectCommonProperties;
class QeSoundSampleSource;
class QeStream;
struct QeSoundGameObjectRef;
struct QeSoundSpatialPreset;

// A sound-object description of a loaded bank: bank and item index, 0xFFFF each when invalid.
struct QeSoundObjectDescriptionHandle {
    uint16_t bankIndex = 0xFFFF;
    uint16_t itemIndex = 0xFFFF;
    bool isSet() const { return bankIndex != 0xFFFF && itemIndex != 0xFFFF; }
};

// Creation order of the managers (tear-down runs backwards).
enum class QeSoundManagerSlot : uint32_t {
    GameParameters,
    Effects,
    VoiceScheduler,
    Listeners,
    SpatialPresets,
    MixGroups,
    InstanceCaps,
    Curves,
    SampleDescriptions,
    ObjectDescriptions,
    Objects,
    ObjectRegistry,
    States,
    EventDescriptions,
    Events,
    Banks,
    GameObjects,
    Count
};

class QeSoundManager {
public:
    virtual ~QeSoundManager() = default;
};

// The configuration's managers share one load-side shape: reserve room for a list's count, add
// records in document order, find by id (first match), release at unloadConfig. Their null
// objects hold nothing: adds answer 78 and finds find nothing.

// Game parameters: the global set and, as its children, one set per game object.
class QeSoundGameParameterSet : public QeSoundManager {
public:
    virtual QEerrno reserve(uint32_t count) { (void)count; return QE_ENOSYS; }
    // Appends {id, default clamped into [minimum, maximum], its normalised value}.
    virtual QEerrno add(uint32_t id, float defaultValue, float minimum, float maximum)
    {
        (void)id; (void)defaultValue; (void)minimum; (void)maximum;
        return QE_ENOSYS;
    }
    virtual QeSoundGameParameter* find(uint32_t id) { (void)id; return nullptr; }
    virtual void release() {}
    // A set whose parent is this one, from `pool`; null when out of memory. The null set answers
    // with itself.
    virtual QeSoundGameParameterSet* createChildSet(QeIAllocPool& pool) { (void)pool; return this; }
    // Unlinks and frees a set createChildSet made.
    virtual void destroyChildSet(QeSoundGameParameterSet* set) { (void)set; }
    // 2 when no set of the chain holds the id. A set with a parent takes a copy of the parent's
    // entry first, so the value holds for this set only.
    virtual QEerrno setValue(uint32_t parameterId, float value) { (void)parameterId; (void)value; return QE_ENOENT; }
    // The first entry of the chain with the id; 2 when none.
    virtual QEerrno getValue(uint32_t parameterId, float* out) { (void)parameterId; (void)out; return QE_ENOENT; }
    // *value becomes its normalised form by the entry's minimum and scale; 2 when absent.
    virtual QEerrno normalise(uint32_t parameterId, float* value) { (void)parameterId; (void)value; return QE_ENOENT; }
    // The entry's current normalised value; 2 when absent.
    virtual QEerrno getNormalised(uint32_t parameterId, float* out) { (void)parameterId; (void)out; return QE_ENOENT; }
    // setValue on this (the global) set, then every child set's copy of the id is removed.
    virtual QEerrno setGlobalValue(uint32_t parameterId, float value) { (void)parameterId; (void)value; return QE_ENOENT; }
};

// Without an effect manager every look-up yields one shared reverb effect with the default
// settings, and there are 0 records.
class QeSoundEffectManager : public QeSoundManager {
public:
    // Once, 0 to 8 records; 22 above 8 or a second time.
    virtual QEerrno reserve(uint32_t count) { (void)count; return QE_OK; }
    // The next record in document order; 22 beyond the reserved number.
    virtual QEerrno takeNextRecord(QeSoundReverbEffect** out) { (void)out; return QE_EINVAL; }
    // 22 when number is not below recordCount().
    virtual QEerrno findByNumber(uint32_t number, QeSoundReverbEffect** out);
    // The first record carrying the bus id; 2 when none does.
    virtual QEerrno findByBus(uint32_t busId, QeSoundReverbEffect** out);
    virtual uint32_t recordCount() const { return 0; }
    // Game-parameter modulation, then the changed buses to the device.
    virtual void update() {}
};

class QeSoundVirtualVoiceHandle;
class QeSoundVoiceClip;

// Voice counts: used voices by priority, the last pass's candidates, active and looping voices,
// then the peaks of those six.
struct QeSoundVoiceStats {
    uint32_t optional, important, vital, candidates, active, looping;
    uint32_t peaks[6];
};

// The voice scheduler; this interface's own bodies are the null scheduler of a system without
// one.
class QeSoundVoiceScheduler : public QeSoundManager {
public:
    // The shared handle of clips without a voice, holding the null voice.
    virtual QeSoundVirtualVoiceHandle& getNullHandle();
    // A new voice in `handle`, or the handle left empty (it already holds one, missing data,
    // no clip, or every voice in use). Data, clip and handle must outlive the voice.
    virtual void startVoice(QeSoundVirtualVoiceHandle& handle, const void* data, uint32_t byteCount, int32_t format,
                            uint32_t flags, int32_t priority, QeSoundVoiceClip* clip, uint32_t routing)
    {
        (void)handle; (void)data; (void)byteCount; (void)format; (void)flags; (void)priority; (void)clip; (void)routing;
    }
    // The per-frame pass: every voice updated, then the channels handed out.
    virtual void update() {}
    // The voice table through the trace.
    virtual void dumpVoices();
    virtual QeSoundVoiceStats getStats() { return QeSoundVoiceStats(); }
};

class QeSoundListenerManager : public QeSoundManager {
public:
    virtual QEerrno reserve(uint32_t count) { (void)count; return QE_ENOSYS; }
    virtual QEerrno add(uint32_t id, bool is3D, float directionality, float direction)
    {
        (void)id; (void)is3D; (void)directionality; (void)direction;
        return QE_ENOSYS;
    }
    // 2 when no listener has the id.
    virtual QEerrno find(uint32_t id, QeSoundListenerDescription** out) { (void)id; (void)out; return QE_ENOENT; }
    virtual void release() {}
    // Advances turning listeners.
    virtual void update(double time) { (void)time; }
    // Draws every listener whose debug rendering is on, through the sound debug drawer.
    virtual void debugRender() {}
};

class QeSoundSpatialPresetManager : public QeSoundManager {
public:
    virtual QEerrno reserve(uint32_t count) { (void)count; return QE_ENOSYS; }
    virtual QEerrno add(const QeSoundSpatialPreset& preset) { (void)preset; return QE_ENOSYS; }
    // 2 when no preset has the id.
    virtual QEerrno find(uint32_t id, QeSoundSpatialPreset** out) { (void)id; (void)out; return QE_ENOENT; }
    virtual void release() {}
};

class QeSoundMixGroupManager : public QeSoundManager {
public:
    virtual QEerrno reserve(uint32_t countTotal) { (void)countTotal; return QE_ENOSYS; }
    // Appends a mix group {id, parent}.
    virtual QEerrno add(uint32_t id, QeSoundMixGroup* parent, QeSoundMixGroup** out)
    {
        (void)id; (void)parent; (void)out;
        return QE_ENOSYS;
    }
    // 2 when no group has the id.
    virtual QEerrno find(uint32_t id, QeSoundMixGroup** out) { (void)id; (void)out; return QE_ENOENT; }
    virtual void update() {}
    // Joins the object to its description's mix group.
    virtual QEerrno addMember(QeSoundObject& object) { (void)object; return QE_OK; }
    virtual void removeMember(QeSoundObject& object) { (void)object; }
    virtual void compact() {}
};

// Instance caps per description object id; without a registry every start is allowed.
class QeSoundInstanceCapRegistry : public QeSoundManager {
public:
    // 0 allowed (an instance may have been stolen to make room), non-zero refused.
    virtual QEerrno check(QeSoundObjectDescription& description, const void* key)
    {
        (void)description; (void)key;
        return QE_OK;
    }
    // Both keep the description's global playing count; 14 when no record could be made.
    virtual QEerrno add(QeSoundObjectDescription& description, const void* key, QeSoundObject* object)
    {
        (void)description; (void)key; (void)object;
        return QE_OK;
    }
    virtual QEerrno remove(QeSoundObjectDescription& description, const void* key, QeSoundObject* object)
    {
        (void)description; (void)key; (void)object;
        return QE_OK;
    }
    virtual void compact() {}
};

class QeSoundCurveManager : public QeSoundManager {
public:
    virtual QEerrno reserve(uint32_t count) { (void)count; return QE_ENOSYS; }
    // A curve {id} with room for pointCount points.
    virtual QEerrno add(uint32_t id, uint32_t pointCount, QeSoundCurve** out)
    {
        (void)id; (void)pointCount; (void)out;
        return QE_ENOSYS;
    }
    virtual QeSoundCurve* find(uint32_t id) { (void)id; return nullptr; }
    virtual void release() {}
};

class QeSoundEventDescription;
class QeSoundSampleDescription;
struct QeSoundSampleHandle;

class QeSoundSampleDescriptionTableLocal;
class QeSoundObjectDescriptionTableLocal;
class QeSoundEventDescriptionTableLocal;

class QeSoundSampleDescriptionTable : public QeSoundManager {
public:
    // Null (and the handle made invalid) for a stale handle.
    virtual QeSoundSampleDescription* resolve(QeSoundSampleHandle& handle);
    // The table banks load into, or null for a table that holds none (a double).
    virtual QeSoundSampleDescriptionTableLocal* bankTable() { return nullptr; }
};

class QeSoundObjectDescriptionTable : public QeSoundManager {
public:
    // Null (and the handle made invalid) for a stale handle.
    virtual QeSoundObjectDescription* resolve(QeSoundObjectDescriptionHandle& handle)
    {
        handle = QeSoundObjectDescriptionHandle();
        return nullptr;
    }
    virtual QeSoundObjectDescriptionTableLocal* bankTable() { return nullptr; }
    // Edits made through the tool link become the loaded values.
    virtual void takeEditedValues() {}
};

class QeSoundStateManager;

// Every live sound object; what the game objects do to the objects they play goes through here.
class QeSoundObjectManager : public QeSoundManager {
public:
    // A top-level object of the description, or null (nothing plays).
    virtual QeSoundObject* createTopLevel(const QeSoundObjectDescriptionHandle& description, QeSoundGameParameterSet& parameters,
                                          const void* instanceKey, QeSoundStateManager& states)
    {
        (void)description; (void)parameters; (void)instanceKey; (void)states;
        return nullptr;
    }
    // Starts it; false when it does not start.
    virtual bool start(QeSoundObject& object) { (void)object; return false; }
    // One frame of a playing object; false once it has stopped.
    virtual bool updateObject(QeSoundObject& object) { (void)object; return false; }
    virtual void stop(QeSoundObject& object) { (void)object; }
    // A top-level object that has stopped moves from the active to the inactive list.
    virtual void deactivate(QeSoundObject& object) { (void)object; }
    // Pushed down the object's whole tree.
    virtual void setPosition(QeSoundObject& object, const float position[4]) { (void)object; (void)position; }
    virtual void setDistanceScale(QeSoundObject& object, float scale) { (void)object; (void)scale; }
    virtual void setBusMask(QeSoundObject& object, uint32_t buses) { (void)object; (void)buses; }
    virtual bool isTopLevel(const QeSoundObject& object) { (void)object; return true; }
    // Releases inactive objects of banks being unloaded.
    virtual void step() {}
    virtual void compact() {}
    virtual void report() {}
    // `stop` on every active top-level object.
    virtual void stopAll() {}
    // The bank's sounds may no longer start or repeat; the bank-unload counter goes up.
    virtual void beginBankUnload(uint64_t bankAssetId) { (void)bankAssetId; }
    // Stops and destroys every object of the bank, then the counter goes down (not below 0).
    virtual void endBankUnload(uint64_t bankAssetId) { (void)bankAssetId; }
    virtual bool isBankUnloading(uint64_t bankAssetId) const { (void)bankAssetId; return false; }
};

// The playing run-time objects by their description's object id, for the states to reach.
class QeSoundObjectRegistry : public QeSoundManager {
public:
    virtual QEerrno add(QeSoundObject& object) { (void)object; return QE_OK; }
    virtual void remove(QeSoundObject& object) { (void)object; }
    // The playing objects of the id: *count of them, valid until the registry next changes.
    virtual QeSoundObject* const* find(uint32_t objectId, uint32_t* count)
    {
        (void)objectId;
        *count = 0;
        return nullptr;
    }
    virtual void compact() {}
};

class QeSoundStateManager : public QeSoundManager {
public:
    // 12 when out of memory.
    virtual QEerrno createGroup(uint32_t id, QeSoundStateGroup** out) { (void)id; (void)out; return QE_ENOSYS; }
    virtual QeSoundStateGroup* findGroup(uint32_t id) { (void)id; return nullptr; }
    // 12 out of memory, 17 the id is taken, 28 when 65535 states exist.
    virtual QEerrno createState(QeSoundStateGroup& group, int32_t id, QeSoundStateDescription** out)
    {
        (void)group; (void)id; (void)out;
        return QE_ENOSYS;
    }
    virtual QeSoundStateDescription* findState(int32_t id) { (void)id; return nullptr; }
    // Gives every group a default state: the configuration pass creates missing ones, the bank
    // pass fails with 12 on one. Empty default lists take the ids of the group's first other
    // state, all values 0.
    virtual QEerrno completeGroups(bool configurationPass) { (void)configurationPass; return QE_OK; }
    // Drops the bank from every group's contributors; a group left without any has the
    // sound-object states of all its states emptied, for the next bank to fill.
    virtual void removeBank(uint64_t bankAssetId) { (void)bankAssetId; }
    // Destroys every group and state.
    virtual void release() {}
    // The frame's transitions: modifiers while they run, base values when they end.
    virtual void update(double time) { (void)time; }
    // Switches the group to the state (-1: none) over `seconds`; 2 no such group or state, 22 a
    // state of another group.
    virtual QEerrno setState(int32_t stateId, uint32_t groupId, float seconds)
    {
        (void)stateId; (void)groupId; (void)seconds;
        return QE_ENOENT;
    }
    // Adds the current states' offsets of the object id to `values` (five properties).
    virtual void startOffsets(uint32_t objectId, float* values) { (void)objectId; (void)values; }
};

// Event descriptions of the loaded banks.
class QeSoundEventDescriptionTable : public QeSoundManager {
public:
    // 2 when no loaded event has the name id.
    virtual QEerrno findEvent(uint32_t nameId, uint16_t* bankIndex, uint16_t* eventIndex)
    {
        (void)nameId; (void)bankIndex; (void)eventIndex;
        return QE_ENOENT;
    }
    // True when the indices name a loaded event of a bank that is not being unloaded.
    virtual bool confirm(uint16_t bankIndex, uint16_t eventIndex) { (void)bankIndex; (void)eventIndex; return false; }
    virtual const char* getEventName(uint16_t bankIndex, uint16_t eventIndex) { (void)bankIndex; (void)eventIndex; return nullptr; }
    // The event of confirmed indices, else null.
    virtual QeSoundEventDescription* resolve(uint16_t bankIndex, uint16_t eventIndex)
    {
        (void)bankIndex; (void)eventIndex;
        return nullptr;
    }
    virtual QeSoundEventDescriptionTableLocal* bankTable() { return nullptr; }
};

class QeSoundEventDescriptionHandle;

class QeSoundEventManager : public QeSoundManager {
public:
    // Runs the event's actions without a game object; 22 for an invalid handle.
    virtual QEerrno post(QeSoundEventDescriptionHandle& event) { (void)event; return QE_EINVAL; }
    virtual QEerrno postOn(QeSoundEventDescriptionHandle& event, QeSoundGameObject& gameObject)
    {
        (void)event; (void)gameObject;
        return QE_EINVAL;
    }
    // Fires due actions and advances transitions; true when a global stop-all ran.
    virtual bool update(double time) { (void)time; return false; }
    virtual void dropTransitions(QeSoundObject& object) { (void)object; }
    virtual void dropDelayedActions(QeSoundGameObject& gameObject) { (void)gameObject; }
    virtual void compact() {}
    // Drops every delayed action and transition.
    virtual void clear() {}
};

// Loaded banks and the configuration. 78: no banks can be there (treated as clean).
class QeSoundBankManager : public QeSoundManager {
public:
    virtual QEerrno queryTeardownStatus() { return QE_ENOSYS; }
    virtual QEerrno loadConfig(const void* document) { (void)document; return QE_ENOSYS; }
    virtual QEerrno loadBank(void* bankAsset, const void* document, QeIAllocPool* pools, uint32_t flags)
    {
        (void)bankAsset; (void)document; (void)pools; (void)flags;
        return QE_ENOSYS;
    }
    virtual QEerrno unloadBank(void* bankAsset) { (void)bankAsset; return QE_ENOSYS; }
    // The same from a document stream and the bank's asset id (QeSoundBankManagerLocal.h).
    virtual QEerrno loadConfig(QeStream& stream) { (void)stream; return QE_ENOSYS; }
    virtual QEerrno unloadConfig() { return QE_ENOSYS; }
    virtual QEerrno loadBank(QeStream& stream, uint64_t bankAssetId, QeSoundSampleSource* samples)
    {
        (void)stream; (void)bankAssetId; (void)samples;
        return QE_ENOSYS;
    }
    virtual QEerrno unloadBank(uint64_t bankAssetId) { (void)bankAssetId; return QE_ENOSYS; }
    virtual void report() {}
};

// Every QeSoundGameObject: all, active (playing) and retiring (destroyed, still sounding).
class QeSoundGameObjectManager : public QeSoundManager {
public:
    enum List : uint32_t { All, Active, Retiring };

    // 0 and the word holds a new game object; 22 the word is not empty; 12 out of memory.
    virtual QEerrno create(QeSoundGameObjectRef& word) { (void)word; return QE_ENOSYS; }
    // 0 and the word cleared, the object retiring; 22 the word is empty; 2 not a game object of
    // this manager.
    virtual QEerrno destroy(QeSoundGameObjectRef& word) { (void)word; return QE_ENOSYS; }
    virtual void update() {}
    virtual void debugRender(uint32_t flags) { (void)flags; }
    virtual void compact() {}
    // Destroys every game object outright.
    virtual void clear() {}
    virtual uint32_t getCount(List list) const { (void)list; return 0; }
    // Joins the active list when not in it; 12 when the list is full.
    virtual QEerrno activate(QeSoundGameObject& gameObject) { (void)gameObject; return QE_ENOSYS; }
    // Takes the sound out of whichever game object plays it (its bank is leaving).
    virtual void dropSound(QeSoundObject& sound) { (void)sound; }
};

// The managers in use, each a made manager or its slot's null object (never null).
struct QeSoundManagers {
    QeSoundGameParameterSet* gameParameters;
    QeSoundEffectManager* effects;
    QeSoundVoiceScheduler* voiceScheduler;
    QeSoundListenerManager* listeners;
    QeSoundSpatialPresetManager* spatialPresets;
    QeSoundMixGroupManager* mixGroups;
    QeSoundInstanceCapRegistry* instanceCaps;
    QeSoundCurveManager* curves;
    QeSoundSampleDescriptionTable* sampleDescriptions;
    QeSoundObjectDescriptionTable* objectDescriptions;
    QeSoundObjectManager* objects;
    QeSoundObjectRegistry* objectRegistry;
    QeSoundStateManager* states;
    QeSoundEventDescriptionTable* eventDescriptions;
    QeSoundEventManager* events;
    QeSoundBankManager* banks;
    QeSoundGameObjectManager* gameObjects;
};

// What a maker gets: the system's allocators and the managers made before its slot.
struct QeSoundManagerMakeArgs {
    QeIAllocPool* general;      // the manager object itself comes from here
    QeIAllocPool* descriptions; // storage of configuration and bank data
    QeIAllocPool* instances;    // storage of live objects
    QePropertyRegistry* registry; // may be null
    const QeSoundManagers* managers;
    uint32_t voices;              // virtual voices of the scheduler
};

// Makes the manager of a slot from args.general (and its storage from the pool its slot uses);
// null when out of memory. The system destroys it through its destructor and args.general.
typedef QeSoundManager* (*QeSoundManagerMaker)(const QeSoundManagerMakeArgs& args);

} // namespace qevo
