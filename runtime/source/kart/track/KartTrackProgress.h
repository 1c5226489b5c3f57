// The kart's ties to the track: KartTrackProgress follows the kart through the track-space
// volumes, counts laps by the main track's volumes it visits (its knots: on the main track a
// volume's id is its position), measures race distance, judges wrong way and runs the respawn
// sequence; KartPositionTracker turns race distances into positions, lapping and overtakes.
// Volumes are the track space's (not owned); both records live as long as their kart. Without
// a track space every distance is 0 and no lap, wrong-way or respawn logic runs.
// Update thread only.
#pragma once
#include "base/core/maths/QeVector.h"

#include <cstdint>

namespace game {

class Kart;
class KartModule;
class TrackSpace;
class TrackVolume;
class TrackVolumeList;

// True when b lies outside the half-open cyclic range that starts at a and ends before c.
bool isOutsideCyclicRange(int32_t a, int32_t b, int32_t c);

// The progress a kart reports to the other machines (network message 3/16).
struct KartProgressReport {
    float raceTime;
    uint32_t kartIndex;   // 0-11
    uint32_t lap;
    uint8_t lapReversed;
    float lapDistance;    // clamped to 0..8000
    uint32_t knot;        // the knot (main-track volume id) of pair B
};

// One entry of the host's position list (network message 3/17).
struct KartPositionEntry {
    uint32_t lap;
    uint8_t lapReversed;
    float lapDistance;
    uint32_t position; // 0 the leader
    uint32_t knot;
};

// Network message ids of the kart group (category 3).
constexpr uint32_t kKartMessageProgress = 16;
constexpr uint32_t kKartMessagePositions = 17;
constexpr uint32_t kKartMessageLapped = 18;
constexpr uint32_t kKartMessageOvertake = 19;

// Received kart messages applied on this machine; kart indexes that name no kart are ignored.
void kartApplyProgress(KartModule& module, const KartProgressReport& report);
// Nothing unless `count` is 12 (one entry per kart slot).
void kartApplyPositionList(KartModule& module, float raceTime, const KartPositionEntry* entries, uint32_t count);
// "OPPONENTLAPPED" (18) or "OVERTAKEOPPONENT" (19) for kart a and kart b; both must exist.
void kartApplyPair(KartModule& module, uint32_t message, uint32_t a, uint32_t b);

struct KartTrackProgress {
    static constexpr int32_t kNoVolume = -1;
    static constexpr int32_t kVolumeKindNoGestures = 2; // rough ground asks no gesture in it
    static constexpr uint32_t kMaxKnots = 1024;
    static constexpr float kWrongWayPeriod = 0.5f;
    static constexpr float kMaxSentLapDistance = 8000.0f;

    enum RespawnState : uint32_t { kIdle = 0, kWaiting, kFadingOut, kPlacing, kInvincible };

    // Links the record to its kart and the track space (null: none). Takes the main track as
    // the race spline; the kart's "Game.EnableInfiniteResetCatch" byte is passed in.
    void bind(Kart& owner, const TrackSpace* space, bool infiniteResetCatch = false);
    // Volumes, distances, flags and sequence cleared; every knot visited; direction (1, 0, 0).
    void reset();
    void update(float dt);

    // Volume tracking and lap counting for the volume containing the kart (null: none).
    void setVolume(TrackVolume* found);
    void setCurrentVolume(TrackVolume* v);
    TrackVolume* getVolumeA() const { return volumeA[0] != nullptr ? volumeA[0] : volumeA[1]; }
    TrackVolume* getVolumeB() const { return volumeB[0] != nullptr ? volumeB[0] : volumeB[1]; }
    TrackVolume* getCurrentVolume() const { return volume != nullptr ? volume : previousVolume; }
    int32_t getKnot() const; // pair B's volume id; -1 without one
    uint32_t getKnotCount() const { return knotCount; }
    uint32_t countVisitedKnots() const;

    void setFacingBackwards(bool on);
    void setWrongWay(bool on);
    void updateShortcut();

    // Respawn placement: chooses a transform from a volume (null: current, else previous) and
    // starts the respawn sequence; a debug reset places at once.
    void respawnOnTrack(TrackVolume* from);
    // Respawn near a transform; volumeIndex -1 searches by position.
    void respawnAt(const qevo::QeMatrix4& transform, int32_t volumeIndex);
    bool isRespawning() const { return respawnState != kIdle; }

    // Links.
    Kart* kart = nullptr;
    const TrackSpace* space = nullptr;
    TrackVolumeList* raceSpline = nullptr;   // the main track; null without one
    TrackVolumeList* secondSpline = nullptr; // main track 1 when the track has one

    // Volumes: [0] primary, [1] fallback (pair A and B); the current one and the one before.
    TrackVolume* volume = nullptr;         // not owned, may be null
    TrackVolume* previousVolume = nullptr;
    TrackVolume* volumeA[2] = {};
    TrackVolume* volumeB[2] = {};
    TrackVolume* shortcutVolume = nullptr;
    uint8_t visited[kMaxKnots] = {};
    uint32_t knotCount = 0;

    // Respawn sequence and placement.
    uint32_t respawnState = kIdle;
    float respawnCountdown = 0.0f;
    qevo::QeMatrix4 respawnTransform = {};
    uint32_t sameVolumeRespawns = 0;
    int32_t lastRespawnKeys[2] = {-1, -1};          // list kind and volume id
    uint8_t countRespawns = 1;

    qevo::QeVector4 direction = {1.0f, 0.0f, 0.0f, 0.0f};
    int32_t volumeKindA = kNoVolume; // the list kind of pair A's volume
    uint8_t finished = 0;
    uint8_t facingBackwards = 0;
    uint8_t wrongWay = 0;
    uint8_t suppressed = 0;
    uint8_t chainActive = 0;
    float chainFraction = -1.0f;
    uint8_t lapReversed = 0;
    uint8_t respawning = 0; // mirrors respawnState != 0 for the kart's ghost state
    uint8_t infiniteResetCatch = 0;

    float previousTotal = 0.0f;
    float wrongWaySample = 0.0f;
    float wrongWayCountdown = kWrongWayPeriod;
    uint32_t lapCount = 0;
    uint32_t highestLap = 0; // "RACE_EVENT_LAP_COUNT_CHANGED" only for a lap not counted before
    float lapDistance = 0.0f;
    float bestLapDistance = 0.0f;
    float totalDistance = 0.0f;
    float bestTotalDistance = 0.0f;
    uint8_t urgentSend = 0; // the rate limiter is asked for an urgent send

    // The racing-line approach warning of a local human's HUD: the distance along the track to
    // the next volume ahead carrying a racing-line approach (-1 none within kApproachSearch),
    // whether its banner shows, and the value of that volume's approach (its corner shape).
    static constexpr float kApproachSearch = 500.0f; // m searched ahead
    static constexpr float kApproachBandWidth = 50.0f; // m of each distance band; four bands warn
    static constexpr uint32_t kApproachBands = 4;
    static constexpr uint32_t kRaceModeOwnTheCorners = 7; // its corners announce themselves
    float approachDistance = -1.0f;
    uint8_t approachActive = 0;
    // The band of a distance: 1 for (0, 50] up to 4 for (150, 200]; 0 outside them.
    static int32_t approachBandOf(float distance);
    // Finds the approach ahead of `from` for the kart's position in it (see approachDistance);
    // `*value` gets the approach's corner shape.
    float findApproachAhead(const TrackVolume& from, int32_t* value) const;
    void updateApproachWarning(const TrackVolume& volumeNow);

private:
    void countLap(int32_t oldKnot, int32_t newKnot);
    void runRespawnSequence(float dt);
    // The steps of update, in its order.
    void findVolumes(const qevo::QeVector4& position);
    void updateTrackDirection(const TrackVolume& volumeNow);
    void updateDistances(const TrackVolume* volumeNow);
    void respawnWhenOffTrack(TrackVolume* volumeNow, const qevo::QeVector4& position);
    void updateFacingBackwards(const TrackVolume& volumeNow);
    void updateWrongWay(float dt);
    void sendProgress();
};

struct KartPositionTracker {
    static constexpr float kMaxDistanceStep = 100.0f;
    static constexpr uint8_t kSeeded = 1; // flags: the base has its first sample

    void bind(Kart& owner, const TrackSpace* space);
    void reset(uint32_t kartIndex);
    // The race distance from the kart's progress, smoothed: see the .cpp.
    void updateDistance();
    // Positions over the module's listed karts; host and offline only (client false: computes).
    void update(KartModule& module, bool networkClient);
    void detectOvertakes(KartModule& module, bool networkClient);
    // A received progress (message 16): ignored when older than the last sample.
    void applyProgress(float raceTime, uint32_t lap, uint8_t reversed, float lapDistance, uint32_t knot);
    // An entry of the host's position list (message 17); false when older than the last sample.
    bool applyEntry(float raceTime, const KartPositionEntry& entry);

    Kart* kart = nullptr;
    const TrackSpace* space = nullptr;
    float progressTime = -1.0f; // race time of the last applied progress
    uint32_t lap = 0;
    uint8_t lapReversed = 0;
    float lapDistance = 0.0f;
    uint32_t knot = 0;
    float baseDistance = 0.0f;
    float raceDistance = 0.0f;
    float secondDistance = 0.0f;
    uint32_t previousPosition = 0;
    uint32_t position = 0;
    uint32_t secondPosition = 0;
    uint32_t lapped[12] = {};
    uint8_t flags = 0;
};

} // namespace game
