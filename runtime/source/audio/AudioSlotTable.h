// 33 slots that load and unload asset groups of sound banks: 0-27 the drivers' voice banks (by
// the position of the voice name among the roster's 28), 28-30 the audio asset-group manager's
// groups, 31 the resident music, 32 the race music. A slot's requests go through an asset-group
// loader; every frame the table polls them and frees idle slots that may go. Update thread only.
#pragma once
#include "base/core/QeErrno.h"

#include <cstdint>

namespace qevo {
class QeIAllocPool;
}

namespace game {

// Asset-group requests by name: load or unload into a request that is polled (36 while busy, 0
// done, another code failed) and then released.
class AudioAssetGroupLoader {
public:
    // Each loader derives its own requests.
    class Request {
    public:
        virtual ~Request();
    };
    virtual ~AudioAssetGroupLoader();
    // 0 and *out set, or the code of a request that cannot be made (*out null).
    virtual qevo::QEerrno request(const char* group, bool load, Request** out) = 0;
    virtual qevo::QEerrno poll(Request* request) = 0;
    virtual void release(Request* request) = 0;
};

class AudioSlotSound {
public:
    enum State : int32_t { kUnloaded = 0, kLoading = 1, kLoaded = 2, kUnloading = 3 };
    static constexpr uint32_t kNameBytes = 65;

    AudioSlotSound(const char* group, AudioAssetGroupLoader* loader, qevo::QeIAllocPool* pool);
    virtual ~AudioSlotSound(); // a running request is released
    AudioSlotSound(const AudioSlotSound&) = delete;
    AudioSlotSound& operator=(const AudioSlotSound&) = delete;

    // Only from state 0; a request that cannot be made leaves state 0 and the sound failed.
    virtual void load();
    // From state 2; while loading, the unload waits until loaded.
    virtual void unload();
    virtual void update();

    const char* getName() const { return name; }
    State getState() const { return state; }
    bool isLoaded() const { return state == kLoaded; }
    bool failed = false;
    bool releaseWhenIdle = true;
    bool unloadPending = false;
    qevo::QeIAllocPool* pool; // the slot table frees the sound here

private:
    char name[kNameBytes];
    State state = kUnloaded;
    AudioAssetGroupLoader* loader;
    AudioAssetGroupLoader::Request* pending = nullptr;
};

class AudioSlotTable {
public:
    static constexpr uint32_t kSlots = 33;
    static constexpr uint32_t kVoiceSlots = 28;
    enum Slot : int32_t { kAssetGroup1 = 28, kAssetGroup2 = 29, kAssetGroup3 = 30, kResidentMusic = 31, kRaceMusic = 32 };

    // The pools are "AUDIO_RACE" and "AUDIO_GAME" (slot 31); the loader is not owned.
    AudioSlotTable(qevo::QeIAllocPool& racePool, qevo::QeIAllocPool& gamePool, AudioAssetGroupLoader& loader);
    ~AudioSlotTable(); // every slot is asked to unload, then freed
    AudioSlotTable(const AudioSlotTable&) = delete;
    AudioSlotTable& operator=(const AudioSlotTable&) = delete;

    // The new slot's sound, or null when the slot is -1, out of range, occupied or no memory.
    AudioSlotSound* create(const char* group, int32_t slot);
    AudioSlotSound* get(int32_t slot) const; // null when empty or out of range
    // The voice slot 0-27 of a voice name, or -1.
    int32_t findBankIndex(const char* voiceName) const;
    void update();
    void releaseResidentMusic();

private:
    qevo::QeIAllocPool* racePool;
    qevo::QeIAllocPool* gamePool;
    AudioAssetGroupLoader* loader;
    AudioSlotSound* slots[kSlots] = {};
    uint32_t voiceIds[kVoiceSlots] = {};
};

} // namespace game
