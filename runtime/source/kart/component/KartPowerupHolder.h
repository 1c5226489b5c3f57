// The kart's power-up holder: at most one power-up, which runs a short roulette, becomes ready
// and is fired by "Use"; a kind with several uses stays until they run out. For a local human
// player the holder mirrors itself on the player's power-up display and plays the HUD cues;
// a computer driver's holder touches neither. The held power-up is not owned: the power-up
// system keeps it. Update thread only.
#pragma once
#include "kart/component/KartBehaviour.h"

#include <cstdint>

namespace game {

class PowerupType;
struct PlayerHudData;

class KartPowerupHolder : public KartBehaviour {
public:
    enum State : uint32_t { kEmpty = 0, kRoulette = 1, kReady = 2 };
    // HUD cues, on the local player's channel with routing layout 3.
    enum Cue : uint32_t { kCueRouletteStarts = 36, kCueRouletteAbandoned = 37, kCueUsed = 38, kCueReady = 39 };
    static constexpr uint32_t kCueRouting = 3;
    static constexpr float kTeamPickupReadyTime = 1.0f; // s of roulette before "Drop" ends it

    void attach(Kart& owner) override { attachAndReset(owner); }
    // time += dt, the cooldown runs down; a player's roulette ends at
    // "pickups.powerup.maximumCycleTime".
    void update(float dt) override;
    // Empties the holder (the abandoned roulette's cue for a local human player).
    void reset() override;
    // Plays the abandoned roulette's cue while the kart and its player are still there.
    void detach() override;

    // The power-up system stored a new `held`: the roulette starts, or the power-up is ready at
    // once with `skipRoulette` or the race's no-roulette setting. Nothing while the display is
    // locked.
    void start(bool skipRoulette);
    void readyNow();
    // Fires the held power-up: during the roulette after "pickups.powerup.minimumCycleTime" it
    // only ends the roulette; a ready power-up fires when the cooldown is 0. A use the power-up
    // refuses, or its last use, empties the holder.
    void use();
    void discard();
    // Ready with a safety car while the weapons already have one out.
    bool isSafetyCarBlocked() const;
    // The "Drop" of a team pickup: drops it behind (or, reversing, in front of) the kart.
    void dropTeamPickup();

    bool isEmpty() const { return state == kEmpty; }
    // The held power-up taken away unused (to be awarded again): the holder is empty, with no cue.
    void takeHeld()
    {
        held = nullptr;
        state = kEmpty;
    }
    // Ready with every use of its kind still left.
    bool isFull() const;
    bool isDisplayLocked() const;
    uint32_t heldKind() const;
    uint32_t usesLeft() const;

    PowerupType* held = nullptr; // not owned; null when empty
    uint32_t state = kEmpty;
    float time = 0.0f;     // s in the roulette
    float cooldown = 0.0f; // s before the next use is accepted; never below 0
    void* dropped = nullptr; // the last dropped team pickup until the coordinator takes it

    uint8_t usePressed = 0;  // this frame's use input, from the kart's input
    uint8_t dropPressed = 0; // this frame's drop input

private:
    PlayerHudData* display() const; // a local human player's display; null otherwise
    bool localHuman() const;
    bool noRoulette() const;
    void playCue(uint32_t cue) const;
    void clearDisplay() const;
    void tellDriversChanged() const;
    void abandonRouletteCue() const;
    void placeTeamPickup(uint32_t team);
};

} // namespace game
