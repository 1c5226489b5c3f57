// The audio asset-group manager that level designers place in a world: three asset groups of
// sound banks in audio slots 28-30, the music start and stop events of the loaded one and its ten
// volume events, driven by the input pins "load_bank_01" ... "vol_event_10". The music state
// retries a music start asked for before any group had loaded. Update thread only.
#pragma once
#include "architecture/high_level/sound/QeSoundSystem.h"
#include "base/core/QeErrno.h"

#include <cstdint>

namespace game {

class AudioSlotSound;
class AudioSlotTable;

// The component's keys as read from its instance properties ("snd.bnk1.start" ...); a missing
// key is 0 (or an empty name).
struct AudioAssetGroupKeys {
    static constexpr uint32_t kGroups = 3;
    static constexpr uint32_t kTriggers = 10;
    static constexpr uint32_t kNameBytes = 16;
    char groups[kGroups][kNameBytes] = {};  // "snd.assetgroup1" ... 3
    uint32_t start[kGroups] = {};           // "snd.bnk1.start" ...
    uint32_t stop[kGroups] = {};            // "snd.bnk1.stop" ...
    uint32_t triggers[kGroups][kTriggers] = {}; // "snd.b1.trig1" ... "snd.b3.trig10"
};

class AudioAssetGroupManager {
public:
    // Pin ids are the djb2 hashes of the pin names.
    static uint32_t pinId(const char* name);

    explicit AudioAssetGroupManager(AudioSlotTable& slots) : slots(&slots) {}
    ~AudioAssetGroupManager(); // releases its sound game object; its slots go once unloaded
    AudioAssetGroupManager(const AudioAssetGroupManager&) = delete;
    AudioAssetGroupManager& operator=(const AudioAssetGroupManager&) = delete;

    // Creates its sound game object, the three slots (kept until the component goes) and
    // starts loading the first group.
    qevo::QEerrno initialise(const AudioAssetGroupKeys& keys);
    // One input pin; 14 for "stop_music" and the volume events when no group is loaded, 2 for an
    // unknown pin.
    qevo::QEerrno onPin(uint32_t pin);
    // Stops the music and unloads the three groups.
    void deactivate();
    // The music state's retry of a pending start; clears the flag once a group has loaded.
    void retryMusicStart();

    // The slot table goes before the manager (its owner shut down first): no slot is touched again.
    void forgetSlots() { slots = nullptr; }
    bool isMusicStartPending() const { return musicStartPending; }
    qevo::QeSoundGameObject* getGameObject() const { return gameObject.get(); }

private:
    AudioSlotSound* groupSlot(int32_t group) const; // null when empty or without a table
    int32_t firstLoadedGroup() const; // 0-2, -1 when none is loaded
    qevo::QEerrno postOfLoadedGroup(const uint32_t* perGroup, uint32_t stride);
    void loadOnly(int32_t group);
    void stopMusic();

    AudioSlotTable* slots;
    AudioAssetGroupKeys keys;
    qevo::QeSoundGameObjectRef gameObject;
    bool musicStartPending = false;
};

// The HUD audio system's music: the registered asset-group manager, the loading-music timer and
// the resident music request.
struct AudioMusicState {
    static constexpr float kLoadingMusicSeconds = 1.0f;
    AudioAssetGroupManager* manager = nullptr; // the first registered; not owned
    bool loadingMusicActive = false;
    float loadingMusicElapsed = 0.0f;
    bool residentMusicRequested = true;

    void registerManager(AudioAssetGroupManager* component);
    void unregisterManager(AudioAssetGroupManager* component);
    // One frame: the resident music's slot, a pending music start, the loading-music timer.
    void update(float dt, AudioSlotTable& slots);
};

} // namespace game
