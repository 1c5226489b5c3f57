// The sound system: the one instance of the process (module-level state), its start from the
// sound module's settings, the per-frame update and the tear-down; the status word; and the
// facade game code uses to find events and to create, place and release sound game objects.
// Everything runs on the thread of the sound module's update, game calls included; no locks.
// Before initialise (and after tear-down) every manager is its null object, so facade calls have
// no effect.
#pragma once
#include "base/core/QeErrno.h"

#include <cstdint>

namespace qevo {

class QeIAllocPool;
class QePropertyRegistry;
class QeRandom;
class QeSoundGameObject;
class QeSoundSampleSource;
class QeStream;
struct QeSoundManagers;
struct QeSoundSettings;
enum class QeSoundManagerSlot : uint32_t;
class QeSoundManager;
struct QeSoundManagerMakeArgs;

// An event of the loaded banks: bank and event index, both 0xFFFF when invalid. A handle that
// is found stale at use turns itself invalid.
class QeSoundEventDescriptionHandle {
public:
    static constexpr uint16_t kInvalidIndex = 0xFFFF;

    QeSoundEventDescriptionHandle() = default;
    virtual ~QeSoundEventDescriptionHandle() = default;
    QeSoundEventDescriptionHandle(const QeSoundEventDescriptionHandle&) = default;
    QeSoundEventDescriptionHandle& operator=(const QeSoundEventDescriptionHandle&) = default;

    // The event's name, or "<invalid sound event description handle>".
    virtual const char* getName();
    // True when the system runs and its event table confirms the indices; otherwise the handle
    // becomes invalid.
    bool isValid();
    void invalidate() { bankIndex = eventIndex = kInvalidIndex; }

    uint16_t bankIndex = kInvalidIndex;
    uint16_t eventIndex = kInvalidIndex;
};

// The word a caller holds its game object in: empty, or the object. The system clears it when
// the object goes, so it never dangles.
struct QeSoundGameObjectRef {
    QeSoundGameObject* object = nullptr;
    QeSoundGameObject* get() const { return object; }
    bool isEmpty() const { return object == nullptr; }
};

// Status word codes of the system.
enum : int32_t { QE_SOUND_STATUS_DISABLED = QE_EDOOFUS };

// Life cycle (the sound module's calls). `configuration` is the sound configuration document;
// the allocators and registry are not owned and must outlive the system. Failure is reported
// through the status word.
void soundSystemInitialise(QeSoundSettings& settings, const void* configuration, QeIAllocPool& general,
                           QeIAllocPool& descriptions, QeIAllocPool& instances, QePropertyRegistry* registry);
// The status word (0, 12, 88 or a device code), reset to 0.
int32_t qeSoundTakeStatus();
// One frame of the whole system; nothing before initialise.
void soundSystemUpdate();
// Destroys everything made, shuts the device down; safe after a partial initialise.
void soundSystemShutdown();
bool qeSoundIsInitialised();
// Seconds since the device's output began (its first mixed sample, as far as the wall clock
// tells), -1 before any device opened. Output written to a file keeps this pace.
double qeSoundOutputSeconds();
// Whether banks can be released; 0 and 78 are clean.
QEerrno qeSoundQueryTeardownStatus();
QEerrno qeSoundLoadConfig(const void* configuration);
QEerrno qeSoundLoadBank(void* bankAsset, const void* document, QeIAllocPool* pools, uint32_t flags);
// The documents from streams, banks by their asset id (the sound module's bank task calls
// these): the bank manager's codes (QeSoundBankManagerLocal.h).
QEerrno qeSoundLoadConfigStream(QeStream& stream);
QEerrno qeSoundUnloadConfig();
QEerrno qeSoundLoadBankStream(QeStream& stream, uint64_t bankAssetId, QeSoundSampleSource* samples);
// From here the bank's sounds neither start nor repeat.
QEerrno qeSoundBeginBankUnload(uint64_t bankAssetId);
// Stops and destroys the bank's sounds (handles to them and into the bank read invalid), then
// removes its descriptions.
QEerrno qeSoundUnloadBank(uint64_t bankAssetId);
// 0 not yet determined, 1 mono, 2 stereo, 3 headphones, 4 5.1, 5 7.1.
int32_t qeSoundGetSpeakerMode();
// Stores a speaker mode of 1-6 (the output does not change); false for others, the mode kept.
bool qeSoundSetSpeakerMode(int32_t mode);
void qeSoundSetGlobalMode(uint32_t debugFlags);
uint32_t qeSoundGetGlobalMode();
// Whether tool-link edits of descriptions reach sounds already playing.
void qeSoundSetGlobalValue(bool liveUpdate);
// Bank report, voice table and object dump; nothing before initialise.
void qeSoundDebugReport();

// The facade.
// djb2 (signed bytes) of the lower-cased name; 0 for null or 256 characters and more.
uint32_t qeSoundEventNameHash(const char* name);
// 0 and the handle filled; 2 for id 0 or an id no loaded event has (the handle untouched).
QEerrno qeSoundFindEvent(QeSoundEventDescriptionHandle& event, uint32_t nameId);
// 0 and the word holds a new game object; 22 the word is not empty; 12 out of memory.
QEerrno qeSoundCreateGameObject(QeSoundGameObjectRef* word);
// 0 and the word cleared (the object plays on until silent); 22 an empty word; 2 not ours.
QEerrno qeSoundDestroyGameObject(QeSoundGameObjectRef* word);
// As destroy, but an empty word is no error.
QEerrno qeSoundReleaseGameObject(QeSoundGameObjectRef* word);
// Runs the event's actions without a game object; 22 for an invalid handle.
QEerrno qeSoundPostEvent(QeSoundEventDescriptionHandle& event);
// The global value of a game parameter (game objects' own values of it are dropped); 2 unknown.
QEerrno qeSoundSetGameParameter(uint32_t parameterId, float value);
// Switches a state group (state -1: none) over `seconds`; 2 unknown group or state, 22 a state
// of another group.
QEerrno qeSoundSetState(int32_t stateId, uint32_t groupId, float seconds);

// The system's state, for its own parts.
const QeSoundManagers& qeSoundGetManagers();
// Moves listener `listenerId` of the configuration to `position` (its axes kept); 2 when the
// configuration has no such listener or the system is down.
QEerrno qeSoundSetListenerPosition(uint32_t listenerId, const float position[3]);
// Places listener `listenerId` by a world matrix (16 floats by rows: X, Y, Z, position); 2 as
// above.
QEerrno qeSoundSetListenerTransform(uint32_t listenerId, const float matrix[16]);
// The general allocator given at initialise (null before it); the voice layer's scratch space.
QeIAllocPool* qeSoundGeneralPool();
// The global noise floor (dB) silenced properties fall to.
float qeSoundGetNoiseFloor();
QeRandom& qeSoundRandom();
bool qeSoundLiveUpdate();
// Records a failure in the status word (the device and the managers use it).
void qeSoundSetStatus(int32_t status);
// Replaces a slot's maker for the following initialises; null restores the slot's own (tests
// put doubles in with it). Only while the system is down.
void qeSoundSetManagerMaker(QeSoundManagerSlot slot, QeSoundManager* (*maker)(const QeSoundManagerMakeArgs& args));

} // namespace qevo
