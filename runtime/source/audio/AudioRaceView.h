// What the game audio helpers read of the race and change in it: the karts by player slot, the
// screen layout and the race state. The HUD audio system answers it from the game's systems;
// karts are named by player slot (0-11) throughout. Update thread only.
#pragma once
#include <cstdint>

namespace qevo {
class QeSoundGameObject;
}

namespace game {

struct AudioKartState {
    int32_t playerKind = -1;   // Player::Kind; -1: the kart has no player
    int32_t localIndex = -1;   // 0-3 for a local player
    int32_t rosterIndex = -1;  // the driver's roster index; 28 and above have no voice
    float position[3] = {};    // the kart body's position
    bool audible = true;       // the kart's sounds are switched on
};

class AudioRaceView {
public:
    static constexpr uint32_t kSlots = 12;
    virtual ~AudioRaceView();
    // False when the slot holds no kart.
    virtual bool getKart(uint32_t slot, AudioKartState* out) = 0;
    // Switching off stops the kart's sounds.
    virtual void setKartAudible(uint32_t slot, bool audible) = 0;
    // The kart's sound emitter; null when it has none.
    virtual qevo::QeSoundGameObject* getKartEmitter(uint32_t slot) = 0;
    // 0 single screen, 1-3 the split layouts.
    virtual uint32_t getLayout() = 0;
    // 1 before the start, 2 racing, 3 finished.
    virtual int32_t getRaceState() = 0;
    // The local players of the race (kind 0).
    virtual uint32_t getLocalPlayerCount() = 0;
};

} // namespace game
