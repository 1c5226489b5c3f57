// The tutorial hints of a local human driver: numbered on-screen hints for a driver who does not
// accelerate (20), is stuck facing an obstacle (24), keeps a power-up unused (22), needs the pit
// (23), has racing-line charge (25) or trails in last place (26). A hint's value is 0 while
// hidden, positive while shown (seconds shown plus 0.01) and negative while it fades out; the
// hide message goes when a fading value reaches 0. Hint 21 (steering) is never raised here.
// Computer drivers get no hints. Update thread only.
#pragma once
#include "kart/component/KartBehaviour.h"

#include <cstdint>

namespace game {

class KartTutorialHints : public KartBehaviour {
public:
    enum Hint : uint32_t {
        kAccelerate = 0, kSteering = 1, kUsePowerup = 2, kGoToPit = 3, kReverse = 4, kRacingLine = 5,
        kLastPlace = 6, kHintCount = 7,
    };
    static constexpr uint32_t kFirstMessage = 20; // hint i sends message 20 + i
    static constexpr float kHideLinger = 3.0f;    // s a hidden hint stays, at most
    static constexpr float kHideAtOnce = -0.01f;
    static constexpr float kShownStart = 0.01f;
    static constexpr float kConeMovePeriod = 0.5f; // s

    // Fetches the "tutorials." values once per process; a local human's kart is reset.
    void attach(Kart& owner) override;
    void update(float dt) override; // only while active
    void reset() override;
    void detach() override;
    // The race starts: the waits are armed; the last-place hint is on only in Catch The Trophy,
    // Gates and Total Racing.
    void start();
    // Re-reads the "tutorials." values (the first attach does it once).
    static void refreshValues();
    static bool isLastPlaceHintOn() { return lastPlaceHintOn; }

    // The kart's damage handling: a damage at or below the expected pit state marks when and on
    // which lap the pit became worth it (the first time only).
    void noteDamage(uint32_t damageState);
    // The kart is inside a pit-warning trigger with a warning point this frame.
    void notePitZone() { inPitZone = 1; }
    // The reverse cone touched something: an obstacle unless the surface is driveable or the
    // object is the kart's own.
    void noteConeContact(bool driveableSurface, bool ownBody);
    // A power-up use: hint 22 starts hiding and the power-up wait ends.
    void hidePowerupHint();

    bool isShown(Hint hint) const { return hints[hint] > 0.0f; }
    float getHint(Hint hint) const { return hints[hint]; }

    uint8_t active = 0;
    float hints[kHintCount] = {};
    float accelerateWait = 0.0f;
    float accelerateHold = 0.0f;
    float powerupWait = 0.0f;
    float damageTime = 0.0f; // race time of the damage that calls for the pit; 0 none
    uint32_t damageLap = 0;
    uint8_t inPitZone = 0;
    uint8_t pitHintBlocked = 0;
    uint8_t outsideTutorialEvent = 1;
    float reverseWait = 0.0f;
    float reverseHold = 0.0f;
    float coneMoveTimer = 0.0f;
    uint8_t facingObstacle = 0;
    float lastPlaceWait = 0.0f;

private:
    bool isForLocalHuman() const;
    void send(uint32_t hint, bool shown);
    void show(uint32_t hint);
    void hide(uint32_t hint);
    void hideAtOnce(uint32_t hint);
    void updateReverse(float dt);
    void updateAccelerate(float dt);
    void updatePowerup(float dt);
    void updatePit();
    void updateRacingLine();
    void updateLastPlace(float dt);
    void advanceHints(float dt);
    void moveCone(float dt);
    bool computeOutsideTutorialEvent() const;
    bool isFarBehindInLastPlace() const;

    static bool lastPlaceHintOn;
};

} // namespace game
