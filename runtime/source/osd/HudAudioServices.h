// The race as the game audio sees it, read from the game module's systems: karts by player slot
// with their emitters (made on a kart's first sound, placed at the kart every frame), the split
// layout and the race state. Update thread only.
#pragma once
#include "architecture/high_level/sound/QeSoundSystem.h"
#include "audio/AudioRaceView.h"
#include "audio/AudioSlotTable.h"

namespace qevo {
class QeIAllocPool;
}

namespace game {

class GameModule;
class Kart;
class SplitScreenAudioRouter;

class GameAudioRaceView final : public AudioRaceView {
public:
    explicit GameAudioRaceView(GameModule* game) : game(game) {}
    ~GameAudioRaceView() override; // releases the emitters

    bool getKart(uint32_t slot, AudioKartState* out) override;
    // A kart as the sound sees it: where the last physics step left it (safe to read while the
    // next step runs), its player and whether it may sound.
    static void readKart(const Kart& kart, AudioKartState* out);
    void setKartAudible(uint32_t slot, bool audible) override;
    qevo::QeSoundGameObject* getKartEmitter(uint32_t slot) override;
    uint32_t getLayout() override;
    int32_t getRaceState() override;
    uint32_t getLocalPlayerCount() override;

    // Places every emitter at its kart, the listener at the first local player's kart (the
    // first kart without one) and each local player's own listener at that player's view.
    void placeEmitters();
    // The listener of local player 0-3's view (the ids the router knows); 0 past them.
    static uint32_t playerListenerId(int32_t localIndex);
    // The router the emitters are tracked by while their karts sound; not owned, may be null.
    void setRouter(SplitScreenAudioRouter* tracker) { router = tracker; }
    // The word of a slot's emitter, made when missing; null past the slots.
    qevo::QeSoundGameObjectRef* emitterWord(uint32_t slot);

private:
    Kart* kartOf(uint32_t slot) const;
    void placePlayerListener(const AudioKartState& kart);
    void traceHearing(uint32_t slot);

    GameModule* game;
    SplitScreenAudioRouter* router = nullptr;
    qevo::QeSoundGameObjectRef emitters[kSlots];
    bool tracked[kSlots] = {};
    uint32_t placements = 0;
};

// Asset-group requests through the world control module.
class GameAudioGroupLoader final : public AudioAssetGroupLoader {
public:
    GameAudioGroupLoader(GameModule* game, qevo::QeIAllocPool* pool) : game(game), pool(pool) {}
    qevo::QEerrno request(const char* group, bool load, Request** out) override;
    qevo::QEerrno poll(Request* request) override;
    void release(Request* request) override;

private:
    GameModule* game;
    qevo::QeIAllocPool* pool;
};

} // namespace game
