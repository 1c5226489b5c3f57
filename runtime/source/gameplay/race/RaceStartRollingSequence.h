// The rolling start (Time Trial): the kart of player slot 0 is placed startDelta before the
// line at its top speed, and the race starts the frame it reaches the line, or when its track
// distance jumps back over the line. Only that kart is placed. Without a built track space
// nothing happens, so nothing starts the race. The placing waits for the sequence's own frame:
// a race-flow message may arrive while the physics step runs, and a kart moved then would start
// from a different state run to run.
#pragma once
#include "gameplay/race/RaceStartSequence.h"

namespace qevo {
class QeUIModule;
}

namespace game {

struct GameValue;
class Kart;
class TrackSpace;

class RaceStartRollingSequence : public RaceStartSequenceGameSubsystem {
public:
    static const qevo::QeObjectTypeInfo typeInfo; // "RaceStartRollingSequence", parent RaceStartSequenceGameSubsystem
    static const GameSubsystemPools pools;        // none
    const qevo::QeObjectTypeInfo* getType() const override;

    static constexpr float kNoDistance = 1e38f;
    static constexpr uint32_t kCueGo = 41;
    static constexpr uint32_t kStartMessageKind = 1;

    RaceStartRollingSequence();
    ~RaceStartRollingSequence() override;

    qevo::QEerrno initialise() override;
    void onGameValuesChanged() override;      // the default start delta and the fade-in time
    qevo::QEerrno update(float timeStep) override; // 0
    // Listeners, then the rolling-start record of the race's track and kart class.
    void activate() override;
    void deactivate() override;

    // Puts the kart behind the line at speed (the frame after RACE_FLOW_BEGIN or RACE_FLOW_RESTART).
    void place();
    bool isPlacePending() const { return placePending != kNoPlace; }
    // Reads the record of `trackName` from "start_modes.rolling" for kart class 0-2.
    void loadRecord(const char* trackName, int32_t kartClass);

    // Links; the game's (player slot 0's kart, the track space's design layer, the UI module)
    // unless set. Not owned.
    void setKart(Kart* newKart) { kartOverride = newKart; }
    void setTrackSpace(const TrackSpace* space) { trackSpace = space; }
    void setUIModule(qevo::QeUIModule* module) { uiModule = module; }

    Kart* kart = nullptr;
    float lastTrackDistance = kNoDistance;
    float announceDistance = 0.0f;
    float trackLength = 0.0f;
    float remainingDistance = 0.0f;
    bool messageShown = false;
    float fadeTimer = 0.0f;
    // The speed factor the start holds the kart to while it nears the line (1: none); the motion
    // model applies it.
    float startSpeedMultiplier = 1.0f;

private:
    void onRaceStart(const GameMessageHeader* record);
    void onRaceBegin(const GameMessageHeader* record);
    void onRaceRestart(const GameMessageHeader* record);
    Kart* findKart() const;
    const TrackSpace* findTrackSpace() const;
    qevo::QeUIModule* findUIModule() const;
    float startDelta() const;
    void sendStartMessage(bool shown);

    enum PendingPlace : uint8_t { kNoPlace = 0, kPlaceForBegin = 1, kPlaceForRestart = 2 };
    uint8_t placePending = kNoPlace;
    Kart* kartOverride = nullptr;
    const TrackSpace* trackSpace = nullptr;
    qevo::QeUIModule* uiModule = nullptr;
    const GameValue* defaultStartDelta = nullptr;
    const GameValue* fadeInTime = nullptr;
    // The record's values for the race's class; null when the record or the field is absent.
    const GameValue* recordStartDelta = nullptr;
    const GameValue* offsetX = nullptr;
    const GameValue* offsetZ = nullptr;
    const GameValue* reductionDistance = nullptr;
    const GameValue* speedReductionAtStart = nullptr;
    MessageSubscription startListener;
    MessageSubscription beginListener;
    MessageSubscription restartListener;
};

} // namespace game
