/*
 * Runs the drivers through line-up, podium and off in a single call: the driver animation system
 * is switched to a mode, then messages on the game's bus stand in for the markers of that scene.
 * Each mode is set before its messages go out, and the podium karts are asked for after the podium
 * mode is set. The animation system keeps a history of its modes and a log of its actions, which a
 * separate pass turns into text lines for a sink.
 */
#include "states/RaceDriverScenes.h"

#include "gameplay/GameModule.h"
#include "gameplay/base/GameMessageBus.h"
#include "gameplay/race/RaceManagerSystem.h"
#include "gameplay/race/RaceStandings.h"
#include "gameplay/trackside/DriverAnimationControl.h"
#include "gameplay/trackside/SequencerSystem.h"
#include "kart/component/Kart.h"
#include "kart/module/KartModule.h"

#include <cstdio>

namespace game {

namespace {

constexpr int32_t kLineUpMoves = 3;
constexpr int32_t kPodiumMoveMin = 0;
constexpr int32_t kPodiumMoveMax = 3;

void sendTrackAnimation(GameMessageBus& bus, int32_t slot, int32_t animationId, int32_t min, int32_t max)
{
    SequencerTrackAnimationMessage message{};
    message.slot = slot;
    message.animationId = animationId;
    message.randomMin = min;
    message.randomMax = max;
    bus.send(&message.header, "SEQUENCER_TRIGGER_TRACK_ANIMATION", sizeof(message));
}

// The podium sequence's select: the platforms show, lit by place (or by the leading teams).
void lightPodiums(GameModule& game)
{
    SequencerSystem* sequencer = game.findSystem<SequencerSystem>();
    if (sequencer == nullptr)
        return;
    RaceManagerSystem* race = game.getRaceManager();
    // Places without a team stay at -1, as when there is no race or fewer than three teams are
    // ordered.
    int32_t teamOrder[3] = {-1, -1, -1};
    if (race != nullptr) {
        const RaceStandings& standings = race->getStandings();
        for (uint32_t i = 0; i < 3 && i < standings.getTeamOrderCount(); ++i)
            teamOrder[i] = standings.getTeamOrder(i).team;
    }
    qevo::QeVector4 colours[4];
    // Without a race manager the team mode counts as 0, so the platforms are still lit.
    SequencerSystem::podiumColours(race != nullptr ? race->teamMode : 0, teamOrder, colours);
    sequencer->lightPodiums(colours);
}

const char* actionName(uint32_t action)
{
    // Indexed by action number, so a new action must be added at its own index; a number past the
    // end prints as "?".
    static const char* const kNames[] = {"set", "random", "parameter", "request", "place"};
    return action < sizeof(kNames) / sizeof(kNames[0]) ? kNames[action] : "?";
}

} // namespace

void playRaceResultScenes(GameModule& game)
{
    auto* drivers = game.findSystem<DriverAnimationControlSystem>();
    GameMessageBus* bus = GameMessageBus::get();
    if (drivers == nullptr || bus == nullptr)
        return;
    drivers->setMode(DriverAnimationControlSystem::eLineUp);
    // Neighbouring slots get different moves: slots 0, 1, 2 and 3 would get 0, 1, 2 and 0.
    for (int32_t slot = 0; slot < int32_t(DriverAnimationControlSystem::kPlaces); ++slot)
        sendTrackAnimation(*bus, slot, slot % kLineUpMoves, 0, 0);
    drivers->setMode(DriverAnimationControlSystem::ePodium);
    lightPodiums(game);
    KartModule* karts = game.findSystem<KartModule>();
    for (int32_t place = 0; place < int32_t(DriverAnimationControlSystem::kPlaces); ++place) {
        const int32_t kartIndex = drivers->getPodiumKart(uint32_t(place));
        const Kart* kart = karts != nullptr && kartIndex >= 0 ? karts->getKart(uint32_t(kartIndex)) : nullptr;
        // A negative index or an unknown kart leaves this place out without stopping the places
        // after it.
        if (kart == nullptr)
            continue;
        SequencerSetPositionMessage position{};
        position.flag = 1;
        position.place = place;
        position.placement = kart->kartTransform;
        bus->send(&position.header, "SEQUENCER_TRIGGER_SET_POSITION", sizeof(position));
        // Id -1 with a range leaves the move to be drawn, where the line-up names its move
        // outright.
        sendTrackAnimation(*bus, place, -1, kPodiumMoveMin, kPodiumMoveMax);
    }
    drivers->clearCelebration();
    drivers->setMode(DriverAnimationControlSystem::eOff);
}

void reportDriverScenes(GameModule& game, SceneLineSink sink, void* context)
{
    const auto* drivers = game.findSystem<DriverAnimationControlSystem>();
    if (drivers == nullptr)
        return;
    char line[256];
    int used = std::snprintf(line, sizeof line, "stats driveranim modes");
    // snprintf returns the length it wanted, so after a cut `used` can pass the 256 bytes. The
    // check against 248 then ends the loop before the remaining size could wrap around.
    for (uint32_t i = 0; i < drivers->getModeHistoryCount() && used > 0 && used < int(sizeof line) - 8; ++i)
        used += std::snprintf(line + used, sizeof line - size_t(used), " %d", int(drivers->getModeHistory(i)));
    sink(context, line);
    for (uint32_t i = 0; i < drivers->getLogCount(); ++i) {
        const DriverAnimationControlSystem::LogEntry& entry = drivers->getLogEntry(i);
        std::snprintf(line, sizeof line, "stats driveranim mode %d kart %2d %s request %u parameter %u value %g",
                      int(entry.mode), int(entry.kart), actionName(entry.action), unsigned(entry.request),
                      unsigned(entry.parameter), double(entry.value));
        sink(context, line);
    }
    if (drivers->getLogDropped() != 0) {
        std::snprintf(line, sizeof line, "stats driveranim dropped %u", drivers->getLogDropped());
        sink(context, line);
    }
}

} // namespace game
