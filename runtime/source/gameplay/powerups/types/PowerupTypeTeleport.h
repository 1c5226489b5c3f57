// The teleport kind (position advance): the user's kart charges, dematerialises (it can no
// longer be hit and leaves its collision groups), travels unseen along the track, reappears a
// set distance ahead of a kart in front (or further along its own path when none qualifies) and
// leaves at full throttle. The power-up system's isDone poll steps the state machine. Each phase
// change is announced as messages 34 to 37, whose effects apply on every machine, the sender
// included (`applyTeleportPhase`). A race restart, quit or finish cuts the teleport short and
// restores the kart. Update thread only.
#pragma once
#include "base/core/maths/QeVector.h"
#include "gameplay/powerups/PowerupType.h"
#include "gameplay/powerups/types/TeleportTrack.h"

#include <cstdint>

namespace game {

// The phase messages of the teleport kind.
enum TeleportPhaseMessage : uint32_t {
    kTeleportPoweringUp = 34,
    kTeleportDematerialise = 35,
    kTeleportMaterialise = 36,
    kTeleportEnd = 37,
};

// A phase's effect on `kart` where the message arrives (the sender included).
void applyTeleportPhase(Kart& kart, uint32_t message);

// "ENDTELEPORT": the kart reappeared, having gained `distanceGained` of track distance.
struct EndTeleportMessage {
    GameMessageHeader header;
    Kart* kart;
    float distanceGained;
};

// "powerups.position_advance.*", bound once per process at the first use.
struct TeleportValues {
    float poweringUpTime = 0.0f;
    float dematerialiseTime = 0.0f;
    float trackingTime = 0.0f;
    float rematerialiseTime = 0.0f;
    float fullThrottleTime = 0.0f;
    float aheadDistance = 0.0f;   // beyond the target kart
    float minimumDistance = 0.0f; // track distances a target may be ahead
    float maximumDistance = 0.0f;
    float minimumSpeedMultiplier = 0.0f; // of the kart's top speed
    float maximumSpeedMultiplier = 0.0f;

    float totalTime() const
    {
        return poweringUpTime + dematerialiseTime + trackingTime + rematerialiseTime + fullThrottleTime;
    }
};

class PowerupTypeTeleport : public PowerupType {
public:
    enum State : uint32_t {
        kNone = 0,
        kIdle = 1,
        kPoweringUp = 2,
        kDematerialise = 3,
        kTracking = 4,
        kRematerialise = 5,
        kFullThrottle = 6,
        kFinished = 7,
    };
    static constexpr float kScreenFadeLead = 0.3f;     // s before the end of dematerialising
    static constexpr float kBlendPerSixtieth = 0.7f;   // of the way to the destination
    static constexpr float kWallClearance = 0.01f;     // m kept from a wall while sliding
    static constexpr float kSnapLift = 1.0f;           // m above the road the destination's snap starts

    PowerupTypeTeleport() : PowerupType(kPowerupTeleport, 1) {}
    ~PowerupTypeTeleport() override; // a teleport still running is cut short

    bool onUse(PowerupUseRequest& request) override;
    int isDone(float dt) override;
    void onRaceQuit() override { cutShort(); }
    void onRaceRestart() override { cutShort(); }
    void onRaceFinished() override { cutShort(); }
    void onRelease() override { cutShort(); }

    // The track the kind travels along; the user kart's track space when none is given.
    void setTrack(const TeleportTrack* track) { trackOverride = track; }
    // The values as bound; tests may edit them after the first use.
    static TeleportValues& values();

    uint32_t getState() const { return current; }
    Kart* getTarget() const { return target; }
    Kart* getUser() const { return user; }
    float getTravelSpeed() const { return travelSpeed; }
    float getDestinationDistance() const { return destinationDistance; }
    float getStartDistance() const { return startDistance; }
    bool holdsRequest() const { return held != nullptr; }

private:
    void step(float dt);
    void enter(uint32_t state);
    void update(uint32_t state, float dt);
    void exit(uint32_t state);
    void enterDematerialise();
    void updateDematerialise(float dt);
    void enterTracking();
    void updateTracking(float dt);
    void enterRematerialise();
    void updateRematerialise(float dt);
    void exitRematerialise();
    void updateFullThrottle();
    void finish();
    // The race statistics' record of a teleport's end: rematerialised with its gain, or cut short.
    void noteEnd(float gained, bool cut);
    // ... and the race distance it gained once driving on, at the end of the full-throttle phase.
    void noteDrivenOn();
    // Ends a running teleport at once and restores the kart; nothing when none runs.
    void cutShort();

    Kart* chooseTarget() const;
    void computeRematerialisePoint();
    // The destination's track distance and frame, from the target or the own path.
    void computeDestination();
    void blendTowardsDestination(float dt);
    void placeKart(const qevo::QeMatrix4& transform, const qevo::QeVector4& velocity);
    void sendPhase(uint32_t message);
    void releaseRequest();
    void clearTeleporting();
    float trackDistanceOf(const Kart& kart) const;
    const TeleportTrack* track() const;

    Kart* user = nullptr;   // not owned
    Kart* target = nullptr; // not owned; null when none qualified
    PowerupUseRequest* held = nullptr; // one reference while set
    uint32_t next = kIdle;
    uint32_t current = kNone;
    float timeInState = 0.0f;
    uint8_t done = 0;
    uint8_t fadeSent = 0;
    uint8_t running = 0; // between the use and the finish
    float travelSpeed = 0.0f;
    float startDistance = 0.0f;       // the user's race distance when dematerialising
    float dematerialiseTime = 0.0f;   // race time then
    int32_t traceEntry = -1;          // the race statistics' entry of this teleport; -1 none
    float ownPathDistance = 0.0f;     // where the own path starts counting
    float travelled = 0.0f;
    float destinationDistance = 0.0f; // race distance of the destination
    qevo::QeMatrix4 userSnapshot = {};
    qevo::QeMatrix4 targetSnapshot = {};
    qevo::QeMatrix4 destination = {};
    qevo::QeVector4 direction = {0.0f, 0.0f, 1.0f, 0.0f};
    const TeleportTrack* trackOverride = nullptr; // not owned
    TrackSpaceTeleportTrack spaceTrack{nullptr};  // the user's track space, set at the use
};

} // namespace game
