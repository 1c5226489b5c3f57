// The audio asset-group manager's pins and the music state.
#include "audio/AudioAssetGroupManager.h"

#include "architecture/high_level/sound/QeSoundGameObject.h"
#include "audio/AudioContent.h"
#include "audio/AudioSlotTable.h"

#include <cstring>

namespace game {

using namespace qevo;

namespace {

// The order must match s_pinNames, since findPin returns a name's index as the Pin. The bank pins
// and the volume pins must also stay consecutive, because onPin subtracts the first of each run to
// get a group or a trigger.
enum Pin : uint32_t { kLoadBank1, kLoadBank2, kLoadBank3, kStartMusic, kStopMusic, kVolumeEvent1, kPins = kVolumeEvent1 + 10 };
const char* const s_pinNames[kPins] = {"load_bank_01", "load_bank_02", "load_bank_03", "start_music",  "stop_music",
                                       "vol_event_1",  "vol_event_2",  "vol_event_3",  "vol_event_4",  "vol_event_5",
                                       "vol_event_6",  "vol_event_7",  "vol_event_8",  "vol_event_9",  "vol_event_10"};

int32_t findPin(uint32_t id)
{
    for (uint32_t i = 0; i < kPins; ++i)
        if (AudioAssetGroupManager::pinId(s_pinNames[i]) == id)
            return int32_t(i);
    return -1;
}

} // namespace

// Starts at 5381 and, for each character, multiplies by 33 and adds the byte, wrapping at 32 bits:
// "a" gives 5381 * 33 + 97 = 177670. Bytes are widened as signed, so one above 127 lowers the sum;
// changing that would alter the ids of such names. The name must not be null.
uint32_t AudioAssetGroupManager::pinId(const char* name)
{
    uint32_t hash = 5381;
    for (; *name != 0; ++name)
        hash = hash * 33 + uint32_t(int32_t(int8_t(*name)));
    return hash;
}

AudioAssetGroupManager::~AudioAssetGroupManager()
{
    qeSoundReleaseGameObject(&gameObject);
    // The groups go with the manager: the table frees their slots once unloaded.
    for (int32_t group = 0; group < int32_t(AudioAssetGroupKeys::kGroups); ++group) {
        if (AudioSlotSound* sound = groupSlot(group)) {
            sound->unload();
            sound->releaseWhenIdle = true;
        }
    }
}

QEerrno AudioAssetGroupManager::initialise(const AudioAssetGroupKeys& values)
{
    keys = values;
    if (gameObject.isEmpty())
        qeSoundCreateGameObject(&gameObject);
    for (uint32_t group = 0; group < AudioAssetGroupKeys::kGroups; ++group) {
        // One byte longer than the key and zero-filled, so a name that uses all kNameBytes is
        // still terminated.
        char name[AudioAssetGroupKeys::kNameBytes + 1] = {};
        memcpy(name, keys.groups[group], AudioAssetGroupKeys::kNameBytes);
        if (slots != nullptr)
            slots->create(name, AudioSlotTable::kAssetGroup1 + int32_t(group));
        // Clears the mark that a manager's destructor leaves on its slots, so a slot taken over
        // here is not freed once idle.
        if (AudioSlotSound* sound = groupSlot(int32_t(group)))
            sound->releaseWhenIdle = false;
    }
    // Only the first group is loaded up front; the others wait for a load pin.
    if (AudioSlotSound* first = groupSlot(0))
        first->load();
    return QE_OK;
}

AudioSlotSound* AudioAssetGroupManager::groupSlot(int32_t group) const
{
    return slots != nullptr ? slots->get(AudioSlotTable::kAssetGroup1 + group) : nullptr;
}

// The lowest index wins: with groups 1 and 2 loaded the result is 1. Events are picked by this
// group, so it decides whose music is started or stopped.
int32_t AudioAssetGroupManager::firstLoadedGroup() const
{
    for (int32_t group = 0; group < int32_t(AudioAssetGroupKeys::kGroups); ++group) {
        const AudioSlotSound* sound = groupSlot(group);
        if (sound != nullptr && sound->isLoaded())
            return group;
    }
    return -1;
}

// Reads the loaded group's entry from a table with `stride` ids per group. Start and stop keys
// hold one id each, hence stride 1. For "vol_event_3" the pointer begins at trigger 2 of group 0,
// and with group 1 loaded a stride of kTriggers lands on trigger 2 of group 1.
QEerrno AudioAssetGroupManager::postOfLoadedGroup(const uint32_t* perGroup, uint32_t stride)
{
    const int32_t group = firstLoadedGroup();
    if (group < 0)
        return QE_EFAULT;
    QeSoundEventDescriptionHandle handle;
    // A missing game object or unknown event is passed over quietly; only having no loaded group
    // is an error.
    if (gameObject.isEmpty() || qeSoundFindEvent(handle, perGroup[uint32_t(group) * stride]) != QE_OK)
        return QE_OK;
    gameObject.get()->playEvent(handle);
    return QE_OK;
}

void AudioAssetGroupManager::loadOnly(int32_t group)
{
    // Must come before the unloading: the stop event is chosen by the group that is loaded now,
    // and afterwards that would be a different group or none.
    stopMusic();
    for (int32_t other = 0; other < int32_t(AudioAssetGroupKeys::kGroups); ++other) {
        AudioSlotSound* sound = groupSlot(other);
        if (sound == nullptr)
            continue;
        if (other == group)
            sound->load();
        else
            sound->unload();
    }
}

void AudioAssetGroupManager::stopMusic()
{
    postOfLoadedGroup(keys.stop, 1);
}

QEerrno AudioAssetGroupManager::onPin(uint32_t pin)
{
    const int32_t index = findPin(pin);
    switch (index) {
    case kLoadBank1:
    case kLoadBank2:
    case kLoadBank3:
        loadOnly(index - kLoadBank1);
        return QE_OK;
    case kStartMusic:
        if (firstLoadedGroup() < 0) {
            // With no group loaded there is no start event to choose, so the request is remembered
            // and AudioMusicState::update retries it until a group is loaded.
            musicStartPending = true;
            return QE_OK;
        }
        return postOfLoadedGroup(keys.start, 1);
    case kStopMusic:
        return postOfLoadedGroup(keys.stop, 1);
    default:
        // An unknown pin arrives here as -1, fails the range test and ends as QE_ENOENT.
        if (index >= int32_t(kVolumeEvent1) && index < int32_t(kPins))
            return postOfLoadedGroup(&keys.triggers[0][index - kVolumeEvent1], AudioAssetGroupKeys::kTriggers);
        return QE_ENOENT;
    }
}

void AudioAssetGroupManager::retryMusicStart()
{
    if (!musicStartPending || firstLoadedGroup() < 0)
        return;
    // Cleared before posting and the result is ignored, so a remembered start is posted once, even
    // if its event is not found.
    musicStartPending = false;
    postOfLoadedGroup(keys.start, 1);
}

void AudioAssetGroupManager::deactivate()
{
    stopMusic();
    for (int32_t group = 0; group < int32_t(AudioAssetGroupKeys::kGroups); ++group)
        if (AudioSlotSound* sound = groupSlot(group))
            sound->unload();
}

void AudioMusicState::registerManager(AudioAssetGroupManager* component)
{
    // The first manager registered stays in place; later ones are ignored until it unregisters.
    if (manager == nullptr)
        manager = component;
}

void AudioMusicState::unregisterManager(AudioAssetGroupManager* component)
{
    // The comparison keeps a manager that was never accepted from removing the one in use.
    if (manager == component)
        manager = nullptr;
}

void AudioMusicState::update(float dt, AudioSlotTable& slots)
{
    if (residentMusicRequested && slots.get(AudioSlotTable::kResidentMusic) == nullptr) {
        if (AudioSlotSound* sound = slots.create(kResidentMusicBank, AudioSlotTable::kResidentMusic))
            sound->load();
    }
    // Dropped whether or not the slot could be created, so a request lasts for one update only.
    residentMusicRequested = false;
    if (manager != nullptr && manager->isMusicStartPending())
        manager->retryMusicStart();
    if (loadingMusicActive) {
        loadingMusicElapsed += dt;
        // Elapsed time has to exceed the limit, not just reach it; resetting it lets the next
        // loading music count from zero.
        if (loadingMusicElapsed > kLoadingMusicSeconds) {
            loadingMusicActive = false;
            loadingMusicElapsed = 0.0f;
        }
    }
}

} // namespace game
