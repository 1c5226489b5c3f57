// The kart's effect block and sound block: what the kart's frame and its animation events hand
// them. The effect block keeps the requests it was given and the sound block passes its events to
// the game's services. Update thread only.
#pragma once
#include <cstdint>

namespace game {

class Kart;

struct KartVfx {
    static constexpr uint32_t kNoBurst = 0xffffffffu;

    // A bubble burst of `variant` (0-2), spawned by the effect set's next update.
    void startBubbleBurst(uint32_t variant) { pendingBurst = variant; }
    void update(float dt, int32_t volumeKind);
    // Effects follow the kart's shown and near flags.
    void setVisibility(bool shown, bool near);

    // Screen effects of a local player's view; the effect set plays them, these keep the state.
    void startBoostScreenEffect() { boostScreenEffect = 1; screenSpeedEffect = 1; }
    void releaseBoostScreenEffect() { boostScreenEffect = 0; }
    void releaseConfettiScreenEffect() { confettiScreenEffect = 0; }
    uint8_t boostScreenEffect = 0;
    uint8_t confettiScreenEffect = 0;
    uint8_t screenSpeedEffect = 0;

    // Effect-mask bits other systems switch; the effect set starts and stops what they name.
    enum EffectBit : uint32_t { eLightDamageSparks = 29, eHeavyDamageSparks = 30, eStartLineBurnout = 37 };
    void setEffectBit(uint32_t bit, bool on)
    {
        effectMask = on ? (effectMask | (uint64_t(1) << bit)) : (effectMask & ~(uint64_t(1) << bit));
    }
    bool hasEffectBit(uint32_t bit) const { return (effectMask >> bit & 1u) != 0; }
    // One-shot debris bursts the damage animation restarts; the effect set plays them.
    enum Debris : uint32_t { eDebrisNose, eDebrisLeft, eDebrisRight, eDebrisEngine };
    void restartDebris(Debris which) { debrisRestarts |= 1u << which; }

    uint64_t effectMask = 0;     // desired
    uint32_t debrisRestarts = 0; // bit per Debris; the effect set clears what it plays
    uint32_t pendingBurst = kNoBurst;
    int32_t skidMarkStyle = 0; // the style the kart's skid trails are requested with
    uint8_t shown = 1;
    uint8_t near = 1;
};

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

    static constexpr uint32_t kParameters = 15; // slot 14: the last boost kind (no bank id)
    float parameters[kParameters] = {};
    uint8_t boostPending = 0; // the battery's released charge waits for its boost

    Kart* kart = nullptr;
    uint8_t enabled = 1;
    uint8_t engineStarted = 0;
    uint8_t sweepActive = 0; // the rising sweep sound runs: no gear sounds
    float engineRevs = 0.0f; // as last passed to the loop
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
