// DRS: a timed boost of top speed, turning and acceleration for the user's kart, which meanwhile
// rams: every opponent it runs into is hit, each at most once per half second. One DRS per kart;
// a second use ends the first. Update thread only.
#pragma once
#include "gameplay/powerups/PowerupType.h"

#include <cstdint>

namespace game {

class PowerupTypeDrs : public PowerupType {
public:
    static constexpr float kRehitSeconds = 0.5f;
    static constexpr uint32_t kMaxVictims = 12;
    // HUD audio cues on the user's channel: start and end of the boost.
    enum Cue : uint32_t { kCueStart = 87, kCueEnd = 88 };
    static constexpr uint32_t kCueChannelMode = 2;
    // Race audio requests: the loop starts and stops.
    enum RaceAudio : uint32_t { kRaceAudioStart = 0, kRaceAudioStop = 1 };

    PowerupTypeDrs() : PowerupType(kPowerupDrs, 1) {}
    ~PowerupTypeDrs() override; // ends a running boost first

    bool onUse(PowerupUseRequest& request) override;
    // Counts the lifetime down and applies this frame's factors; 1 once it has run out.
    int isDone(float dt) override;
    void onRaceQuit() override { cleanUpDrs(); }
    void onRaceRestart() override { cleanUpDrs(); }
    void onRaceFinished() override { cleanUpDrs(); }

    // Ends the boost on the user's kart and stops listening; safe to call again.
    void cleanUpDrs();
    // A kart-to-kart contact: `first` rammed `second`.
    void onKartContact(Kart& first, Kart& second);

    Kart* getUser() const { return user; }
    float getLifetime() const { return lifetime; }
    uint32_t getVictimCount() const { return victimCount; }

private:
    struct Victim {
        Kart* kart;
        float secondsLeft;
    };

    void onCollisionMessage(const GameMessageHeader* record);
    void readValues();

    float lifetime = 0.0f;
    float modifier = 1.0f;
    float turnMultiplier = 1.0f;
    float accelerationMultiplier = 1.0f;
    Kart* user = nullptr; // not owned; null when not running
    Victim victims[kMaxVictims] = {};
    uint32_t victimCount = 0;
    MessageSubscription collision;
};

} // namespace game
