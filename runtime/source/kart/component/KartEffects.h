// The kart's sound block, which passes its events to the game's services, and what carries a
// kart; the effect set is KartVfx. Update thread only.
#pragma once
#include "kart/component/KartVfx.h"

#include <cstdint>

namespace game {

class Kart;

struct KartAudio {
    // Plays the sound event `eventId` at the kart; an id the banks lack plays nothing.
    void playEvent(uint32_t eventId);
    void update(float dt);
    void reset();
    // Entry i of the kart's sound-event table: the entry number is the event passed on. Nothing
    // while sound is off.
    void playEntry(uint32_t entry);
    void setEnabled(bool on); // switching off stops all
    void stopAll();           // ends the engine loop
    // The engine loop: starts once (true when started for a player that is not a local human).
    bool startEngine();
    void setEngineRevs(float revs, float maxRevs); // revs clamped to 0..18000
    void playGearChange(bool up);
    // A boost's start: kind 0 tiny, 1 short, 2 medium, 3 long. Starts the rising sweep when it
    // is not rising, and plays the battery's release sound when the battery asked for it.
    void playBoost(uint32_t kind);
    // Game parameter `index` (0-13) for the sound banks; kept here, no emitter reads it.
    void setParameter(uint32_t index, float value);
    // A contact with `other`: the collision sound, at most one every half second.
    void playCollision(const Kart& other);
    // The event id of sound table entry `entry`; 0 (plays nothing) for entries the banks lack.
    static uint32_t eventOfEntry(uint32_t entry);

    void sendEngineParameters(float maxRevs);

    static constexpr uint32_t kEntries = 79;
    static constexpr float kCollisionGap = 0.5f;

    static constexpr uint32_t kParameters = 15; // slot 14: the last boost kind (no bank id)
    float parameters[kParameters] = {};
    uint8_t boostPending = 0; // the battery's released charge waits for its boost

    Kart* kart = nullptr;
    uint8_t enabled = 1;
    uint8_t engineStarted = 0;
    uint8_t sweepActive = 0; // the rising sweep sound runs: no gear sounds
    float engineRevs = 0.0f; // as last passed to the loop
    float revsSent = -1.0f;  // the loop's "rpm" and "speed" as last sent (-1: never)
    float speedSent = -1.0f;
    float sinceCollision = kCollisionGap; // time since the last collision sound
};

// What carries a kart for a while (a bottle rocket): the kart's animation tells it when the
// ride's release point is reached.
class KartCarrier {
public:
    virtual ~KartCarrier();
    virtual void onReleasePointReached(Kart& kart) = 0;
    // The carried kart touched `other`; carriers that ignore contacts keep the default.
    virtual void onKartContact(Kart& kart, Kart& other);
};

} // namespace game
