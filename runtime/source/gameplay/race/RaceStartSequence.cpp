// The start sequences' shared links and listeners.
#include "gameplay/race/RaceStartSequence.h"

#include "base/core/QeObjectTypeInfo.h"
#include "gameplay/GameModule.h"
#include "gameplay/race/RaceFlowSystem.h"
#include "gameplay/race/RaceMessageNames.h"
#include "gameplay/trackside/TracksideSystems.h"
#include "osd/HudSystems.h"
#include "states/GameFlowSystems.h"

namespace game {

// Gives the race start sequences their common ground: links to the race flow, the driver animation
// and the HUD audio, and the subscribing of three race-flow listeners. bindSystems has to fill the
// links first; isStarting, playCue and setDriverMode then work through them and do nothing useful
// when one is missing. The listeners belong to the caller, which passes the same three to
// subscribe and later to unsubscribe.
const qevo::QeObjectTypeInfo RaceStartSequenceGameSubsystem::typeInfo("RaceStartSequenceGameSubsystem",
                                                                      "RaceStartSequenceGameSubsystem",
                                                                      &RaceGameSubsystem::typeInfo);

const qevo::QeObjectTypeInfo* RaceStartSequenceGameSubsystem::getType() const
{
    return &typeInfo;
}

// Fills only links that are still null, so one set beforehand wins and a second call replaces
// nothing.
void RaceStartSequenceGameSubsystem::bindSystems()
{
    if (owner == nullptr)
        return;
    if (raceFlow == nullptr)
        raceFlow = owner->getRaceFlowSystem();
    if (driverAnimation == nullptr)
        driverAnimation = findGameSystem<DriverAnimationControlSystem>(owner, "DriverAnimationControlSystem");
    if (hudAudio == nullptr)
        hudAudio = findGameSystem<HudAudioSystem>(owner, "HudAudioSystem");
}

// Without a race flow this is false, so the sequence does not count as starting.
bool RaceStartSequenceGameSubsystem::isStarting() const
{
    return raceFlow != nullptr && raceFlow->getState() == RaceFlowSystem::eRaceStarting;
}

void RaceStartSequenceGameSubsystem::playCue(uint32_t cue)
{
    if (hudAudio != nullptr)
        hudAudio->playCue(cue);
}

void RaceStartSequenceGameSubsystem::setDriverMode(int32_t mode)
{
    if (driverAnimation != nullptr)
        driverAnimation->setMode(mode);
}

void RaceStartSequenceGameSubsystem::subscribe(MessageSubscription& start, MessageSubscription& begin,
                                               MessageSubscription& restart)
{
    // Without a bus the listeners stay unsubscribed, and the caller is not told.
    GameMessageBus* bus = GameMessageBus::get();
    if (bus == nullptr)
        return;
    bus->subscribe(raceMessageNames[eRaceFlowStart], &start);
    bus->subscribe(raceMessageNames[eRaceFlowBegin], &begin);
    bus->subscribe(raceMessageNames[eRaceFlowRestart], &restart);
}

void RaceStartSequenceGameSubsystem::unsubscribe(MessageSubscription& start, MessageSubscription& begin,
                                                 MessageSubscription& restart)
{
    start.cancel();
    begin.cancel();
    restart.cancel();
}

} // namespace game
