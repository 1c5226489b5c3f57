// The sound system's module-level state, life cycle, per-frame update and facade.
// Invariant: every slot of s_managers points at a made manager or at its slot's null object,
// and s_made[i] says which, so tear-down frees exactly what initialise made.
#include "architecture/high_level/sound/QeSoundSystem.h"

#include "architecture/high_level/sound/QeSoundGameObject.h"
#include "architecture/high_level/sound/QeSoundLog.h"
#include "architecture/high_level/sound/QeSoundManagers.h"
#include "architecture/high_level/sound/QeSoundSettings.h"
#include "architecture/high_level/sound/QeSoundVoiceScheduler.h"
#include "architecture/high_level/sound/config/QeSoundCurves.h"
#include "architecture/high_level/sound/config/QeSoundEffects.h"
#include "architecture/high_level/sound/config/QeSoundGameParameters.h"
#include "architecture/high_level/sound/config/QeSoundListeners.h"
#include "architecture/high_level/sound/config/QeSoundMixGroups.h"
#include "architecture/high_level/sound/config/QeSoundSpatialPresets.h"
#include "architecture/high_level/sound/config/QeSoundStates.h"
#include "architecture/high_level/sound/descriptions/QeSoundDescriptionTable.h"
#include "architecture/high_level/sound/documents/QeSoundBankManagerLocal.h"
#include "architecture/high_level/sound/runtime/QeSoundEventManager.h"
#include "architecture/high_level/sound/runtime/QeSoundInstanceCaps.h"
#include "architecture/high_level/sound/runtime/QeSoundObjectManager.h"
#include "architecture/high_level/sound/runtime/QeSoundObjectRegistry.h"
#include "architecture/high_level/sound/internal/win/QeSoundChannels.h"
#include "architecture/high_level/sound/internal/win/QeSoundDevice.h"
#include "base/core/QeTime.h"
#include "base/core/maths/QeRandom.h"
#include "base/core/memory/QeAllocPool.h"

#include <cstring>

namespace qevo {

// Runs one sound system per process through a table of manager pointers. Initialise keeps the
// caller's settings, pools and registry, opens the device, then runs one maker per slot and puts
// each result in place of that slot's null object. The bank, event, state, parameter and game
// object calls go straight through the table, so they work on null objects while the system is
// down. Update steps the managers in a fixed order and hands over to the device last. Shutdown
// destroys the managers in reverse order, then closes the device. Start-up failures are left in
// the status word for the owner to take.
static const uint32_t kSlotCount = uint32_t(QeSoundManagerSlot::Count);
static const float kLowestNoiseFloor = -70.0f;
static const float kHighestNoiseFloor = -30.0f;
// Seeds the generator until initialise reseeds it, so numbers drawn before the first start are the
// same in each run.
static const uint32_t kStartSeed = 0x12345678u;
static const size_t kMaxEventNameLength = 255;
static const char* const kInvalidEventName = "<invalid sound event description handle>";

// One null object per slot. They have static storage, so tear-down must never hand them to a pool;
// the made flags see to that.
static QeSoundGameParameterSet s_nullGameParameters;
static QeSoundEffectManager s_nullEffects;
static QeSoundVoiceScheduler s_nullVoiceScheduler;
static QeSoundListenerManager s_nullListeners;
static QeSoundSpatialPresetManager s_nullSpatialPresets;
static QeSoundMixGroupManager s_nullMixGroups;
static QeSoundInstanceCapRegistry s_nullInstanceCaps;
static QeSoundCurveManager s_nullCurves;
static QeSoundSampleDescriptionTable s_nullSampleDescriptions;
static QeSoundObjectDescriptionTable s_nullObjectDescriptions;
static QeSoundObjectManager s_nullObjects;
static QeSoundObjectRegistry s_nullObjectRegistry;
static QeSoundStateManager s_nullStates;
static QeSoundEventDescriptionTable s_nullEventDescriptions;
static QeSoundEventManager s_nullEvents;
static QeSoundBankManager s_nullBanks;
static QeSoundGameObjectManager s_nullGameObjects;

// The order must be that of the slots, because nullManagerAt reads this struct as a plain array of
// pointers.
static const QeSoundManagers kNullManagers = {
    &s_nullGameParameters, &s_nullEffects,     &s_nullVoiceScheduler,     &s_nullListeners,
    &s_nullSpatialPresets, &s_nullMixGroups,   &s_nullInstanceCaps,       &s_nullCurves,
    &s_nullSampleDescriptions, &s_nullObjectDescriptions, &s_nullObjects, &s_nullObjectRegistry,
    &s_nullStates,         &s_nullEventDescriptions, &s_nullEvents,       &s_nullBanks,
    &s_nullGameObjects,
};
// Catches a member added without a slot, or the reverse. It compares sizes alone, so two members
// in the wrong order still compile.
static_assert(sizeof(QeSoundManagers) == kSlotCount * sizeof(void*), "one pointer a slot");

// The slots' own makers, in slot order.
static const QeSoundManagerMaker kOwnMakers[kSlotCount] = {
    &qeSoundMakeGameParameterSet,       &qeSoundMakeEffectManager,        &qeSoundMakeVoiceScheduler,
    &qeSoundMakeListenerManager,        &qeSoundMakeSpatialPresetManager, &qeSoundMakeMixGroupManager,
    &qeSoundMakeInstanceCapRegistry,    &qeSoundMakeCurveManager,         &qeSoundMakeSampleDescriptionTable,
    &qeSoundMakeObjectDescriptionTable, &qeSoundMakeObjectManager,        &qeSoundMakeObjectRegistry,
    &qeSoundMakeStateManager,           &qeSoundMakeEventDescriptionTable, &qeSoundMakeEventManager,
    &qeSoundMakeBankManager,            &qeSoundMakeGameObjectManager,
};

// Zeroed as a static, so before the first initialise the status is 0, the pools are null and no
// slot counts as made. The pointers are borrowed from the caller of initialise.
struct QeSoundSystemState {
    bool initialised;
    int32_t status;
    QeSoundSettings* settings;
    QeIAllocPool* general;
    QeIAllocPool* descriptions;
    QeIAllocPool* instances;
    QePropertyRegistry* registry;
    float noiseFloor;
    uint32_t debugFlags;
    bool liveUpdate;
    bool made[kSlotCount];
};

static QeSoundSystemState s_system;
static QeSoundManagers s_managers = kNullManagers;
// Replacement makers live outside the system state and shutdown leaves them alone, so a
// replacement holds for each later start until null is set for its slot.
static QeSoundManagerMaker s_makers[kSlotCount] = {};
static bool s_makerReplaced[kSlotCount] = {};

static QeRandom makeStartRandom()
{
    QeRandom random;
    random.seed(kStartSeed);
    return random;
}

QeRandom& qeSoundRandom()
{
    // A local static is built on the first call, so code that runs during static initialisation
    // elsewhere can already draw numbers.
    static QeRandom random = makeStartRandom();
    return random;
}

// Slot i of the managers as its base.
static QeSoundManager** slotAt(uint32_t slot)
{
    // Steps over the struct as an array: slot 3 is the fourth pointer, listeners. The pointer is
    // reinterpreted, not converted, so the QeSoundManager base must lie at offset 0 of each
    // manager type.
    return reinterpret_cast<QeSoundManager**>(&s_managers) + slot;
}

static QeSoundManager* nullManagerAt(uint32_t slot)
{
    return reinterpret_cast<QeSoundManager* const*>(&kNullManagers)[slot];
}

static QeSoundManagerMaker makerAt(uint32_t slot)
{
    return s_makerReplaced[slot] ? s_makers[slot] : kOwnMakers[slot];
}

void qeSoundSetManagerMaker(QeSoundManagerSlot slot, QeSoundManagerMaker maker)
{
    s_makers[uint32_t(slot)] = maker;
    // The flag is what makerAt tests, so a null maker switches the slot back to its entry in
    // kOwnMakers.
    s_makerReplaced[uint32_t(slot)] = maker != nullptr;
}

void qeSoundSetStatus(int32_t status)
{
    s_system.status = status;
}

// Reading clears the word, so a second call returns 0 unless something failed in between. It also
// clears QE_SOUND_STATUS_DISABLED, which holds initialise back only while it stands in the word.
int32_t qeSoundTakeStatus()
{
    const int32_t status = s_system.status;
    s_system.status = 0;
    return status;
}

bool qeSoundIsInitialised()
{
    return s_system.initialised;
}

QEerrno qeSoundSetListenerPosition(uint32_t listenerId, const float position[3])
{
    QeSoundListenerDescription* listener = nullptr;
    if (!s_system.initialised || s_managers.listeners == nullptr ||
        s_managers.listeners->find(listenerId, &listener) != QE_OK || listener == nullptr)
        return QE_ENOENT;
    float transform[16];
    // setTransform takes a whole matrix, so the current one is copied first; elements 0-11 and 15
    // go back unchanged.
    for (int i = 0; i < 16; ++i)
        transform[i] = listener->getTransform()[i];
    // The position is the fourth row: x, y and z land in elements 12, 13 and 14.
    for (int axis = 0; axis < 3; ++axis)
        transform[12 + axis] = position[axis];
    listener->setTransform(transform);
    return QE_OK;
}

QEerrno qeSoundSetListenerTransform(uint32_t listenerId, const float matrix[16])
{
    QeSoundListenerDescription* listener = nullptr;
    if (!s_system.initialised || s_managers.listeners == nullptr ||
        s_managers.listeners->find(listenerId, &listener) != QE_OK || listener == nullptr)
        return QE_ENOENT;
    listener->setTransform(matrix);
    return QE_OK;
}

const QeSoundManagers& qeSoundGetManagers()
{
    return s_managers;
}

float qeSoundGetNoiseFloor()
{
    return s_system.noiseFloor;
}

QeIAllocPool* qeSoundGeneralPool()
{
    return s_system.general;
}

bool qeSoundLiveUpdate()
{
    return s_system.liveUpdate;
}

// The calendar clock is injectable (qeSetTimeSource), and a settings seed overrides it.
static void seedRandom(uint32_t seed)
{
    if (seed != 0) {
        qeSoundRandom().seed(seed);
        return;
    }
    QeTm now;
    // If the time cannot be converted, the generator is seeded with 0.
    const int32_t seconds = qeGmTime(qeTime(), &now) ? now.seconds : 0;
    qeSoundRandom().seed(uint32_t(seconds));
}

// Keeps the floor within [-70, -30] dB: -80 becomes -70, -20 becomes -30 and -60 stays.
static float clampNoiseFloor(float decibels)
{
    if (decibels < kLowestNoiseFloor)
        return kLowestNoiseFloor;
    if (decibels > kHighestNoiseFloor)
        return kHighestNoiseFloor;
    return decibels;
}

static uint32_t voiceCount()
{
    // A negative setting counts as no voices; cast directly, -1 would ask for 4294967295. The
    // settings pointer must be set before this is called.
    return s_system.settings->voices > 0 ? uint32_t(s_system.settings->voices) : 0;
}

// Makes managers in slot order; the first that cannot be made stops it with status 12, its slot
// keeping the null object and the ones made staying for the tear-down.
static bool makeManagers()
{
    // The makers get the address of the live table, so the maker of slot 5 finds slots 0-4 already
    // made and null objects from its own slot on. Reordering slots therefore changes what a maker
    // can reach.
    const QeSoundManagerMakeArgs args = {s_system.general, s_system.descriptions, s_system.instances,
                                         s_system.registry, &s_managers, voiceCount()};
    for (uint32_t slot = 0; slot < kSlotCount; ++slot) {
        const QeSoundManagerMaker maker = makerAt(slot);
        if (maker == nullptr)
            continue;
        QeSoundManager* manager = maker(args);
        if (manager == nullptr) {
            qeSoundSetStatus(QE_ENOMEM);
            return false;
        }
        *slotAt(slot) = manager;
        // Set only once the slot holds the new manager, so a set flag means there is something to
        // destroy.
        s_system.made[slot] = true;
    }
    return true;
}

// Does nothing if the system already runs or the status word says disabled. The settings are kept
// by pointer and written to, so they must stay alive. After a failed start, call
// soundSystemShutdown before trying again: it frees the managers already made, which a second run
// would overwrite.
void soundSystemInitialise(QeSoundSettings& settings, const void* configuration, QeIAllocPool& general,
                           QeIAllocPool& descriptions, QeIAllocPool& instances, QePropertyRegistry* registry)
{
    (void)configuration; // its runtime block is read into the settings by the configuration reader
    if (s_system.initialised || s_system.status == QE_SOUND_STATUS_DISABLED)
        return;
    s_system.settings = &settings;
    s_system.general = &general;
    s_system.descriptions = &descriptions;
    s_system.instances = &instances;
    s_system.registry = registry;
    qeSoundSetVerbosity(settings.verbosity);
    seedRandom(settings.seed);
    // The clamped value goes back into the settings before the device reads them, so the device
    // and qeSoundGetNoiseFloor work with the same floor.
    settings.noiseFloor = clampNoiseFloor(settings.noiseFloor);
    s_system.noiseFloor = settings.noiseFloor;
    // The device opens before the managers are made; if it fails, no maker runs and the system
    // stays down.
    if (qeSound_Initialise(settings) != QE_OK)
        return;
    if (!makeManagers())
        return;
    // Set last: after a failure at any earlier step, update does nothing and event handles read
    // invalid.
    s_system.initialised = true;
}

static void destroyManagers()
{
    // Runs from slot 16 down to 0, so a manager goes before those its maker could already find in
    // the table. The decrement sits in the test because an unsigned index can't drop below 0.
    for (uint32_t slot = kSlotCount; slot-- > 0;) {
        QeSoundManager* manager = *slotAt(slot);
        if (s_system.made[slot]) {
            // Destructor and deallocate are separate steps because the storage belongs to the
            // general pool. A replacement maker must allocate from that pool too.
            manager->~QeSoundManager();
            s_system.general->deallocate(manager);
        }
        // The slot returns to its null object only after the destructor has run; slots above it
        // are null objects by then, slots below still hold their managers.
        s_system.made[slot] = false;
        *slotAt(slot) = nullManagerAt(slot);
    }
}

// Doesn't test the initialised flag, because a start that failed halfway leaves managers to free.
// Managers go while the device is still open. The status word, debug flags, live update switch,
// noise floor and pool pointers keep their values.
void soundSystemShutdown()
{
    destroyManagers();
    qeSound_ShutDown();
    s_system.initialised = false;
}

// Only after a global stop-all: every manager gives back storage it no longer uses.
static void compactAfterStopAll()
{
    s_managers.mixGroups->compact();
    s_managers.instanceCaps->compact();
    s_managers.objects->compact();
    s_managers.objectRegistry->compact();
    s_managers.events->compact();
    s_managers.gameObjects->compact();
}

void soundSystemUpdate()
{
    // Read once, so states, events and listeners all work with the same time in a frame.
    const double now = qeSoundNowSeconds();
    if (!s_system.initialised)
        return;
    s_managers.states->update(now);
    // The stop-all result is held back until the mix groups, game objects and objects have had
    // their turn, since compacting earlier would take storage from managers that still have to run
    // this frame.
    const bool stoppedAll = s_managers.events->update(now);
    s_managers.mixGroups->update();
    s_managers.gameObjects->update();
    s_managers.objects->step();
    if (stoppedAll)
        compactAfterStopAll();
    s_managers.listeners->update(now);
    s_managers.voiceScheduler->update();
    // Edits are taken after states, events and objects have run, so those meet the new values from
    // the next frame on.
    if (s_system.liveUpdate)
        s_managers.objectDescriptions->takeEditedValues();
    s_managers.effects->update();
    qeSound_Update();
}

QEerrno qeSoundQueryTeardownStatus()
{
    // Returned as it is, without going through qeSetErrno as the load and unload calls do.
    return s_managers.banks->queryTeardownStatus();
}

QEerrno qeSoundLoadConfig(const void* configuration)
{
    return qeSetErrno(s_managers.banks->loadConfig(configuration));
}

QEerrno qeSoundLoadBank(void* bankAsset, const void* document, QeIAllocPool* pools, uint32_t flags)
{
    return qeSetErrno(s_managers.banks->loadBank(bankAsset, document, pools, flags));
}

QEerrno qeSoundLoadConfigStream(QeStream& stream)
{
    return qeSetErrno(s_managers.banks->loadConfig(stream));
}

QEerrno qeSoundUnloadConfig()
{
    return qeSetErrno(s_managers.banks->unloadConfig());
}

QEerrno qeSoundLoadBankStream(QeStream& stream, uint64_t bankAssetId, QeSoundSampleSource* samples)
{
    return qeSetErrno(s_managers.banks->loadBank(stream, bankAssetId, samples));
}

// Reports success for whatever id it is given; an unknown bank shows up only in the result of
// qeSoundUnloadBank.
QEerrno qeSoundBeginBankUnload(uint64_t bankAssetId)
{
    s_managers.objects->beginBankUnload(bankAssetId);
    return QE_OK;
}

QEerrno qeSoundUnloadBank(uint64_t bankAssetId)
{
    // The bank's sounds go before its descriptions do; an unload never begun is begun here.
    if (!s_managers.objects->isBankUnloading(bankAssetId))
        s_managers.objects->beginBankUnload(bankAssetId);
    // Must come before unloadBank, as the sounds still refer to the bank's descriptions. The code
    // returned is that of unloadBank alone.
    s_managers.objects->endBankUnload(bankAssetId);
    return qeSetErrno(s_managers.banks->unloadBank(bankAssetId));
}

QEerrno qeSoundSetGameParameter(uint32_t parameterId, float value)
{
    return qeSetErrno(s_managers.gameParameters->setGlobalValue(parameterId, value));
}

QEerrno qeSoundSetState(int32_t stateId, uint32_t groupId, float seconds)
{
    return qeSetErrno(s_managers.states->setState(stateId, groupId, seconds));
}

void qeSoundSetGlobalMode(uint32_t debugFlags)
{
    s_system.debugFlags = debugFlags;
}

uint32_t qeSoundGetGlobalMode()
{
    return s_system.debugFlags;
}

// Takes effect at the next update, which reads the switch each frame, and can be set before
// initialise.
void qeSoundSetGlobalValue(bool liveUpdate)
{
    s_system.liveUpdate = liveUpdate;
}

void qeSoundDebugReport()
{
    if (!s_system.initialised)
        return;
    s_managers.banks->report();
    s_managers.voiceScheduler->dumpVoices();
    s_managers.objects->report();
}

// Starts at 5381 and does hash x 33 + byte for each character, wrapping at 32 bits. For "Ab", 'A'
// is lowered to 97, giving 177573 + 97 = 177670, then 'b' gives 5863110 + 98 = 5863208. A result
// of 0 marks a refused name, which qeSoundFindEvent turns away.
uint32_t qeSoundEventNameHash(const char* name)
{
    if (name == nullptr)
        return 0;
    // Looks at 256 bytes at most, enough to tell a name of 255 characters, which is hashed, from a
    // longer one, which is refused rather than cut short.
    const size_t length = strnlen(name, kMaxEventNameLength + 1);
    if (length > kMaxEventNameLength)
        return 0;
    uint32_t hash = 5381;
    for (size_t i = 0; i < length; ++i) {
        char c = name[i];
        // Lowers ASCII letters only, whatever the locale, so an id doesn't depend on the machine
        // that computes it.
        if (c >= 'A' && c <= 'Z')
            c = char(c - 'A' + 'a');
        // Signed bytes, so names with bytes above 127 hash alike on every compiler.
        hash = hash * 33 + uint32_t(int32_t(int8_t(c)));
    }
    return hash;
}

QEerrno qeSoundFindEvent(QeSoundEventDescriptionHandle& event, uint32_t nameId)
{
    if (nameId == 0)
        return qeSetErrno(QE_ENOENT);
    // The indices are found in locals first, so a failed search leaves the caller's handle as it
    // was.
    uint16_t bankIndex = 0, eventIndex = 0;
    const QEerrno err = s_managers.eventDescriptions->findEvent(nameId, &bankIndex, &eventIndex);
    if (err != QE_OK)
        return qeSetErrno(err);
    event.bankIndex = bankIndex;
    event.eventIndex = eventIndex;
    return QE_OK;
}

QEerrno qeSoundCreateGameObject(QeSoundGameObjectRef* word)
{
    if (word == nullptr)
        return qeSetErrno(QE_EFAULT);
    // A word that still holds an object is refused, because filling it again would lose the only
    // hold the caller has on the first one.
    if (!word->isEmpty())
        return qeSetErrno(QE_EINVAL);
    return qeSetErrno(s_managers.gameObjects->create(*word));
}

QEerrno qeSoundDestroyGameObject(QeSoundGameObjectRef* word)
{
    if (word == nullptr)
        return qeSetErrno(QE_EFAULT);
    if (word->isEmpty())
        return qeSetErrno(QE_EINVAL);
    return qeSetErrno(s_managers.gameObjects->destroy(*word));
}

QEerrno qeSoundReleaseGameObject(QeSoundGameObjectRef* word)
{
    // Only an empty word is let through; a null pointer goes on to destroy and comes back as
    // QE_EFAULT.
    if (word != nullptr && word->isEmpty())
        return QE_OK;
    return qeSoundDestroyGameObject(word);
}

QEerrno qeSoundPostEvent(QeSoundEventDescriptionHandle& event)
{
    // The check may invalidate the caller's own handle, which is why the event is passed by
    // non-const reference.
    if (!event.isValid())
        return qeSetErrno(QE_EINVAL);
    return qeSetErrno(s_managers.events->post(event));
}

bool QeSoundEventDescriptionHandle::isValid()
{
    // The tests run left to right, so the table is never asked about 0xFFFF. A handle checked
    // while the system is down is wiped as well and must be found again after the next start.
    if (s_system.initialised && bankIndex != kInvalidIndex && eventIndex != kInvalidIndex &&
        s_managers.eventDescriptions->confirm(bankIndex, eventIndex))
        return true;
    invalidate();
    return false;
}

const char* QeSoundEventDescriptionHandle::getName()
{
    if (!isValid())
        return kInvalidEventName;
    // The table may have no name for a confirmed event; the fixed text stands in, so callers never
    // get null.
    const char* name = s_managers.eventDescriptions->getEventName(bankIndex, eventIndex);
    return name != nullptr ? name : kInvalidEventName;
}

} // namespace qevo
