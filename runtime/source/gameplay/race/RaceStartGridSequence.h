// The grid start: six light steps, perLightTimer apart, then a random wait of whole
// extinguishIntervals between minimumTime and maxExtinguishTime before the race starts. The wait
// is drawn at every activation and restart from the sequence's own generator, seeded at
// construction from the performance counter (whose source tests and replays fix) or by seed.
#pragma once
#include "base/core/maths/QeRandom.h"
#include "gameplay/cameras/CameraLogicStartRace.h"
#include "gameplay/race/RaceSeed.h"
#include "gameplay/race/RaceStartSequence.h"

namespace qevo {
class QeConfig;
}

namespace game {

struct GameValue;

class RaceStartGridSequence : public RaceStartSequenceGameSubsystem {
public:
    static const qevo::QeObjectTypeInfo typeInfo; // "RaceStartGridSequence", parent RaceStartSequenceGameSubsystem
    static const GameSubsystemPools pools;        // none
    const qevo::QeObjectTypeInfo* getType() const override;

    static constexpr int32_t kLightSteps = 6;
    static constexpr uint32_t kCueLight = 40, kCueGo = 41, kCueAllLit = 96, kCueCancel = 97;

    RaceStartGridSequence();
    ~RaceStartGridSequence() override;

    qevo::QEerrno initialise() override;      // binds the race flow and the driver animation
    void onGameValuesChanged() override;      // registerGameValues
    void registerGameValues();                // the four "start_modes.grid" values, the blend time and the orbits
    qevo::QEerrno update(float timeStep) override; // the lights, then the start; 0
    void activate() override;                 // listeners, then reset
    void deactivate() override;

    // Back to the first light with a new wait; cue 97 when all six were lit.
    void reset();
    // The wait (s) for the values given, drawn from `random`: n whole intervals, n in
    // [max(1, trunc(m / I)), max(1, trunc(M / I))]; 0 when the interval is 0 or less, and a
    // minimum above the maximum draws the maximum.
    static float drawWait(qevo::QeRandom& random, float interval, float maxTime, float minTime);

    void seedRandom(uint32_t seed) override { seedRaceGenerator(random, seed); }
    // The engine settings "Game.SkipLights" is read from; the application's unless set. Not owned.
    void setConfig(const qevo::QeConfig* settings) { config = settings; }

    bool lightsOutStarted = false;
    float lightTimer = 0.0f; // s since the last light step
    int32_t lightCount = 1;  // steps taken, 1 to 6
    float waitTime = 0.0f;   // s from the sixth step to the start
    bool skipLights = false;
    // One orbit per viewport, shown by viewport i's camera object from the race's beginning.
    CameraLogicStartRace startCameras[4];

private:
    void showStartCameras();
    void onRaceStart(const GameMessageHeader* record);
    void onRaceBegin(const GameMessageHeader* record);
    void onRaceRestart(const GameMessageHeader* record);
    float valueOf(const GameValue* value) const;

    qevo::QeRandom random;
    const qevo::QeConfig* config = nullptr;
    const GameValue* perLightTimer = nullptr;
    const GameValue* maxExtinguishTime = nullptr;
    const GameValue* extinguishInterval = nullptr;
    const GameValue* minimumTime = nullptr;
    const GameValue* cameraBlendTime = nullptr;
    MessageSubscription startListener;
    MessageSubscription beginListener;
    MessageSubscription restartListener;
};

// "STARTLIGHTSCHANGED": lights still to come on and the seconds until the start.
struct StartLightsMessage {
    GameMessageHeader header;
    int32_t lightsRemaining;
    float secondsToGo;
};

// "SEQUENCER_TRIGGER_TRACK_ANIMATION": one per player index 0 to 11.
struct SequencerTriggerMessage {
    GameMessageHeader header;
    int32_t playerIndex;
};

} // namespace game
