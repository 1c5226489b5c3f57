// Audio slots and their asset-group requests.
#include "audio/AudioSlotTable.h"

#include "architecture/high_level/sound/QeSoundSystem.h"
#include "base/core/QeTrace.h"
#include "base/core/memory/QePoolNew.h"
#include "game_event_structure/DriverRoster.h"

#include <cstring>

namespace game {

using namespace qevo;

// Loads and unloads named sound bank groups in the background: a slot puts a request to the
// loader, and the table's update, run every frame, polls it until the slot's state moves on.
// Loading takes the state from 0 over 1 to 2, unloading from 2 over 3 back to 0, and a slot holds
// one request at most. The table owns its sounds, so pointers from create() and get() end when the
// slot is freed.
AudioAssetGroupLoader::~AudioAssetGroupLoader() = default;
AudioAssetGroupLoader::Request::~Request() = default;

AudioSlotSound::AudioSlotSound(const char* group, AudioAssetGroupLoader* loader, QeIAllocPool* pool)
    : pool(pool), loader(loader)
{
    // strncpy adds no terminator when it fills the buffer, hence the zero below; names are cut at
    // 64 characters.
    strncpy(name, group != nullptr ? group : "", kNameBytes - 1);
    name[kNameBytes - 1] = 0;
}

AudioSlotSound::~AudioSlotSound()
{
    if (pending != nullptr)
        loader->release(pending);
}

void AudioSlotSound::load()
{
    if (state != kUnloaded)
        return;
    state = kLoading;
    failed = false;
    if (loader == nullptr || loader->request(name, true, &pending) != QE_OK) {
        qeTraceChannel("GAME", "Audio slot: asset group \"%s\" cannot load\n", name);
        pending = nullptr;
        state = kUnloaded;
        failed = true;
    }
}

void AudioSlotSound::unload()
{
    if (state == kLoading) {
        // A running load is not cancelled; the flag makes update() start the unload once the state
        // is 2.
        unloadPending = true;
        return;
    }
    if (state != kLoaded)
        return;
    unloadPending = false;
    state = kUnloading;
    if (loader->request(name, false, &pending) != QE_OK) {
        pending = nullptr;
        state = kUnloaded;
    }
}

void AudioSlotSound::update()
{
    if (unloadPending && state == kLoaded)
        unload();
    if (state != kLoading && state != kUnloading)
        return;
    // A request the loader accepted without handing out an object counts as done at once.
    const QEerrno status = pending != nullptr ? loader->poll(pending) : QE_OK;
    if (status == QE_EINPROGRESS)
        return;
    if (pending != nullptr)
        loader->release(pending);
    // Cleared after the release, or the destructor would release the same request again.
    pending = nullptr;
    // An unload ends in state 0 whatever code the poll gave; failed is set for loads only.
    if (state == kUnloading) {
        state = kUnloaded;
    } else if (status == QE_OK) {
        state = kLoaded;
    } else {
        qeTraceChannel("GAME", "Audio slot: asset group \"%s\" failed (%d)\n", name, int(status));
        state = kUnloaded;
        failed = true;
    }
}

AudioSlotTable::AudioSlotTable(QeIAllocPool& racePool, QeIAllocPool& gamePool, AudioAssetGroupLoader& loader)
    : racePool(&racePool), gamePool(&gamePool), loader(&loader)
{
    for (uint32_t i = 0; i < kVoiceSlots; ++i)
        voiceIds[i] = qeSoundEventNameHash(driverVoiceName(int32_t(i)));
}

AudioSlotTable::~AudioSlotTable()
{
    for (AudioSlotSound*& slot : slots) {
        if (slot == nullptr)
            continue;
        slot->unload();
        // Read before the delete, which frees the sound that holds the pointer.
        QeIAllocPool* pool = slot->pool;
        qeDeleteFromPoolAndNull(pool, slot);
    }
}

AudioSlotSound* AudioSlotTable::create(const char* group, int32_t slot)
{
    if (slot < 0 || slot >= int32_t(kSlots) || slots[slot] != nullptr)
        return nullptr;
    QeIAllocPool* pool = slot == kResidentMusic ? gamePool : racePool;
    slots[slot] = qeNewFromPool<AudioSlotSound>(pool, group, loader, pool);
    return slots[slot];
}

AudioSlotSound* AudioSlotTable::get(int32_t slot) const
{
    return slot >= 0 && slot < int32_t(kSlots) ? slots[slot] : nullptr;
}

int32_t AudioSlotTable::findBankIndex(const char* voiceName) const
{
    const uint32_t id = qeSoundEventNameHash(voiceName);
    for (uint32_t i = 0; i < kVoiceSlots; ++i)
        if (id != 0 && voiceIds[i] == id)
            return int32_t(i);
    return -1;
}

void AudioSlotTable::update()
{
    for (AudioSlotSound*& slot : slots) {
        if (slot == nullptr)
            continue;
        slot->update();
        // A new sound is in state 0 too, so load() has to come before the next table update unless
        // releaseWhenIdle is cleared; a failed load also frees the slot here.
        if (slot->releaseWhenIdle && slot->getState() == AudioSlotSound::kUnloaded) {
            QeIAllocPool* pool = slot->pool;
            qeDeleteFromPoolAndNull(pool, slot);
        }
    }
}

void AudioSlotTable::releaseResidentMusic()
{
    if (slots[kResidentMusic] != nullptr)
        slots[kResidentMusic]->unload();
}

} // namespace game
