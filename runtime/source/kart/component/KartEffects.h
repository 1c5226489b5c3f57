// The kart's sound block, which passes its events to the game's services, and what carries a
// kart; the effect set is KartVfx. Update thread only.
#pragma once
#include "base/core/maths/QeRandom.h"
#include "kart/component/KartVfx.h"

#include <cstdint>

namespace game {

class Kart;
class PathSpline;
struct TrackSurfaceProperties;

// The kart's sound block: engine, gears, boosts, brakes, landings, rain, damage, the battery,
// hits and contacts become events of the race's kart bank on the kart's emitters, and a set of
// game parameters the bank reads. Events go through the game's services (the sound system in the
// game, a recording in tests), so sound never touches kart state.
struct KartAudio {
    enum Emitter : uint32_t { kMainEmitter = 0, kSecondEmitter = 1, kSurfaceEmitter = 2 };

    // Plays the sound event `eventId` at the kart; an id the banks lack plays nothing.
    void playEvent(uint32_t eventId);
    void playSurfaceEvent(uint32_t eventId);
    // The frame: the sweep, brake squeal, landings, rain, the misfire blend and the remote
    // distance parameter.
    void update(float dt);
    void reset();
    // Entry i of the kart's sound-event table on the main emitter. Nothing while sound is off.
    void playEntry(uint32_t entry);
    void setEnabled(bool on); // switching off stops all
    void stopAll();           // ends the sweep, a pending squeal tail and the engine loop
    // The engine loop: starts once (true when started for a player that is not a local human).
    bool startEngine();
    void stopEngineLoop();
    void setEngineRevs(float revs, float maxRevs); // revs clamped to 0..18000
    // The rev limiter: while on, the loop holds the limit (0 for a level that is not positive);
    // leaving it plays the gear-down sound.
    void setLimiter(bool on, float level);
    void playGearChange(bool up);
    // A boost's start: kind 0 tiny, 1 short, 2 medium, 3 long. Starts the rising sweep when it
    // is not rising, and plays the battery's release sound when the battery asked for it.
    void playBoost(uint32_t kind);
    void startSweepUp();
    void startSweepDown();
    void startSweepDownWithEvent(); // the teleport's wind-down
    // The damage object's state: 0 major damage, 1 minor, 2 undamaged.
    void onDamageStateChanged(uint32_t state);
    // Game parameter `index` (0-13) for the sound banks: sent while sound is on and the engine
    // sounds, when it differs from the value last kept.
    void setParameter(uint32_t index, float value);
    // A contact with `other`: the collision sound, at most one every half second.
    void playCollision(const Kart& other);
    // A contact of the kart body with a kart or an object with collision sounds (ids 0: none),
    // once the kart's physics is older than half a second.
    void onBodyContact(const Kart* otherKart, uint32_t localEvent, uint32_t remoteEvent, bool silent);
    // A power-up chain for a local human: each call within a second of the last climbs one
    // step (at most the tenth).
    void playChainSound();
    void onRainStart(); // "WETWEATHERSTART"
    void onRainEnd();   // "WETWEATHEREND"
    // The surface emitter stops following the kart (teleports).
    void muteSurfaceEmitter(bool mute) { surfaceMuted = mute ? 1 : 0; }
    // Whether a surface is under either wheel group.
    bool hasSurface() const;
    // The surface loop: the start (or stop) event of the stored surface for this kart's kind.
    void startSurfaceLoop();
    void stopSurfaceLoop();

    // The event id of sound table entry `entry`; 0 (plays nothing) outside the table.
    static uint32_t eventOfEntry(uint32_t entry);
    // The bank's id of game parameter `index`; 0 for an index without one.
    static uint32_t parameterIdOf(uint32_t index);
    // The wall contact's event for a local human (true) or any other kart.
    static uint32_t wallEvent(bool local);
    // The chain step's event (0-9).
    static uint32_t chainEventOf(uint32_t step);

    void sendEngineParameters(float maxRevs);

    static constexpr uint32_t kEntries = 79;
    static constexpr uint32_t kParameterIds = 13;
    static constexpr float kCollisionGap = 0.5f;
    static constexpr float kContactQuietAge = 0.5f; // s of physics before contacts sound
    static constexpr float kMisfireInterval = 0.5f;
    static constexpr uint32_t kMisfireSeed = 34578909u;
    static constexpr uint32_t kChainSteps = 10;
    static constexpr float kChainGap = 1.0f;
    static constexpr float kRainTickSeconds = 10.0f;
    // Local human karts under cover in the rain, over the process.
    static uint32_t coveredLocalKarts;

    static constexpr uint32_t kParameters = 15; // slot 14: the last boost kind (no bank id)
    float parameters[kParameters] = {};
    uint8_t boostPending = 0; // the battery's released charge waits for its boost

    Kart* kart = nullptr;
    uint8_t enabled = 1;
    uint8_t engineStarted = 0;
    uint8_t sweepActive = 0;  // the rising sweep sound runs: no gear sounds
    uint8_t sweepFalling = 0;
    uint8_t limiterOn = 0;
    float limiterLevel = 0.0f;
    float engineRevs = 0.0f; // as last passed to the loop
    float revsSent = -1.0f;  // the loop's "rpm" and "speed" as last sent (-1: never)
    float speedSent = -1.0f;
    float sinceCollision = 2.0f * kCollisionGap; // s since the last collision sound (stops past the gap)
    float sinceObjectContact = 2.0f * kCollisionGap; // the same for objects' own contact sounds
    float clock = 0.0f;                   // the block's clock

    // Engine block: the misfire and the blend of parameter 0.
    qevo::QeRandom random;
    uint8_t randomSeeded = 0;
    float blendBase = 0.0f, blendTarget = 0.0f;
    double blendProgress = 1.0;
    float misfireClock = kMisfireInterval;
    float dipClock = 0.0f; // parameter 2 held at the misfire's dip
    float engineLoad = 0.0f; // ((throttle - brake) + 1) / 2, kept by the locomotion
    uint8_t loadAboveIdle = 0;

    // Brake squeal.
    uint8_t squealing = 0;
    uint8_t squealOnSurface = 0;

    // Surface block.
    const TrackSurfaceProperties* frontSurface = nullptr;
    const TrackSurfaceProperties* rearSurface = nullptr;
    float airClock = 0.0f;
    float highestPoint = 0.0f;
    uint8_t airborne = 0;
    uint8_t raining = 0;
    uint8_t covered = 0;
    uint8_t surfaceMuted = 0;
    float rainClock = 0.0f;
    uint32_t lastDamageState = 2;
    // The playing surface's events, from its surface record.
    enum SurfaceEvent : uint32_t { kSurfaceStartLocal, kSurfaceStartRemote, kSurfaceStopLocal, kSurfaceStopRemote, kSurfaceEvents };
    uint32_t surfaceEvents[kSurfaceEvents] = {};
    uint8_t surfaceLooping = 0;

    // Power-up chain.
    uint32_t chainStep = 0;
    float chainClock = -1.0f; // the block clock at the last chain sound; < 0 none yet

private:
    void updateSweep(float dt);
    void updateBrakeSqueal();
    void updateSurface(float dt);
    void followSurfaces(const TrackSurfaceProperties* front, const TrackSurfaceProperties* rear);
    void updateLanding();
    void updateRainCover();
    void updateMisfire(float dt);
    void enterCover();
    void leaveCover();
    void routeMainEvent();
    void routeForPlayer(uint32_t baseEvent);
    bool isLocalHuman() const;
    bool isSplitScreen() const;
};

// What carries a kart for a while (a bottle rocket): the kart's animation tells it when the
// ride's release point is reached.
class KartCarrier {
public:
    virtual ~KartCarrier();
    virtual void onReleasePointReached(Kart& kart) = 0;
    // The carried kart touched `other`; carriers that ignore contacts keep the default.
    virtual void onKartContact(Kart& kart, Kart& other);
    // A spline-jump trigger hands the carried kart's carrier its path, to be followed in `time` s
    // (the carrier's own speed when 0 or less); carriers that do not jump keep the default.
    virtual void followSpline(Kart& kart, const PathSpline* path, float time);
};

} // namespace game
