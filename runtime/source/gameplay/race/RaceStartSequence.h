// The base of the two race start sequences (grid and rolling): a race system the race-mode
// set-up activates, which acts only while the race flow is in eRaceStarting and ends its work
// by starting the race. It reaches the race flow, the drivers' animation control and the HUD
// audio through the game module unless a test sets them.
#pragma once
#include "gameplay/base/GameMessageBus.h"
#include "gameplay/race/RaceGameSubsystem.h"

#include <cstdint>

namespace game {

class DriverAnimationControlSystem;
class HudAudioSystem;
class RaceFlowSystem;

class RaceStartSequenceGameSubsystem : public RaceGameSubsystem {
public:
    static const qevo::QeObjectTypeInfo typeInfo; // "RaceStartSequenceGameSubsystem", parent RaceGameSubsystem
    const qevo::QeObjectTypeInfo* getType() const override;

    int32_t startKind = 0; // 0 grid, 1 rolling; the race manager copies it

    // Links; not owned. Any may be null (nothing is played or started through a missing one).
    void setRaceFlow(RaceFlowSystem* flow) { raceFlow = flow; }
    void setDriverAnimation(DriverAnimationControlSystem* control) { driverAnimation = control; }
    void setHudAudio(HudAudioSystem* audio) { hudAudio = audio; }
    RaceFlowSystem* getRaceFlow() const { return raceFlow; }
    // A sequence that draws its timing reseeds here (a seeded race repeats); the default draws nothing.
    virtual void seedRandom(uint32_t) {}

protected:
    // The links the game module has and the test left unset.
    void bindSystems();
    bool isStarting() const;
    void playCue(uint32_t cue);
    void setDriverMode(int32_t mode);
    // Subscribes the three listeners to their race messages; unsubscribes them.
    void subscribe(MessageSubscription& start, MessageSubscription& begin, MessageSubscription& restart);
    static void unsubscribe(MessageSubscription& start, MessageSubscription& begin, MessageSubscription& restart);

    RaceFlowSystem* raceFlow = nullptr;
    DriverAnimationControlSystem* driverAnimation = nullptr;
    HudAudioSystem* hudAudio = nullptr;
};

} // namespace game
