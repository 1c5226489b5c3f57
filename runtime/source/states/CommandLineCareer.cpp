// The command-line race's profile and event structure: loaded, counted and saved through the
// same systems the front end uses.
#include "states/CommandLineCareer.h"

#include "base/core/QeConfig.h"
#include "base/core/QeTrace.h"
#include "databases/CustomChampionship.h"
#include "databases/RaceEventSettings.h"
#include "game_event_structure/Player.h"
#include "game_event_structure/ProfileBlocks.h"
#include "game_event_structure/ProfileComponents.h"
#include "game_event_structure/StatsTable.h"
#include "gameplay/GameModule.h"
#include "gameplay/event_structure/EventStructureMode.h"
#include "gameplay/event_structure/GameEventStructureFacade.h"
#include "gameplay/players/PlayerSystems.h"
#include "gameplay/players/SaveRequest.h"
#include "main/RaceSwitches.h"
#include "states/GameFlowSystems.h"
#include "tasks/messaging/QeInterThreadDirectory.h"
#include "tasks/messaging/QeMessageQueue.h"

#include <cstring>

namespace game {

using qevo::QE_OK;
using qevo::qeTraceChannel;

namespace {

// True needs a command-line race, a successful read and the value itself. A null game gives a null
// config and so false, which is why callers may use `game` unchecked after a true answer.
bool profileSwitchOn(const GameModule* game)
{
    const qevo::QeConfig* config = gameConfig(game);
    bool on = false;
    return config != nullptr && isCommandLineRace(config) && config->getBool("Race.profile", &on, false) == QE_OK && on;
}

// The race's event copied as the only event of a championship, which then starts.
void copyEventInto(const RaceEventSettings& event, CustomChampionship& championship)
{
    // Cleared first, so that events left in the championship do not run beside this one.
    championship.clearEvents();
    championship.addEventOf(event);
    championship.start();
}

// Posted as its own type: the queue tells a load from a save by the posted type.
template <class Request>
bool postProfileRequest(Request& request, Player& player, CareerSaveCompletion complete, void* object)
{
    request.setCollection("Profile");
    request.storageSlot = 0; // a command-line race has no signed-in user: the platform user's storage
    request.localIndex = player.getLocalIndex();
    request.data = &player;
    request.profile = 1;
    request.complete = complete;
    request.completeObject = object;
    // The reference is held in a local while its queue is used. A missing worker or a refused post
    // both come back as false, and the callers then report that nothing was asked.
    qevo::QeRef worker = qevo::QeInterThreadDirectory::lookup("SaveSystem");
    qevo::QeMessageQueue* queue = worker.getQueue();
    return queue != nullptr && queue->post(request) == QE_OK;
}

} // namespace

Player* commandLineProfilePlayer(GameModule* game)
{
    PlayerSystem* players = game != nullptr ? game->getPlayerSystem() : nullptr;
    return players != nullptr ? players->findPlayerByLocalIndex(0) : nullptr;
}

// Fills in what the named mode will run, then makes that mode current. The event must already be
// current in the facade, because it is the one copied or pointed to; if the event, the mode or the
// player system is missing, nothing is changed.
void startCommandLineEvent(GameModule* game)
{
    const qevo::QeConfig* config = gameConfig(game);
    char name[16] = "";
    // A non-null config also proves that `game` is not null, so the calls below need no check of
    // their own.
    if (config == nullptr || !isCommandLineRace(config) || config->getString("Race.event", name, sizeof(name), "") != QE_OK ||
        name[0] == '\0')
        return;
    GameEventStructureFacade* events = game->getEventStructure();
    PlayerSystem* players = game->getPlayerSystem();
    const RaceEventSettings* raced = events != nullptr ? events->getCurrentEvent() : nullptr;
    EventStructureMode* mode = events != nullptr ? events->findMode(name) : nullptr;
    if (raced == nullptr || mode == nullptr || players == nullptr) {
        qeTraceChannel("GAME", "Race: no event to count for \"%s\"\n", name);
        return;
    }
    if (std::strcmp(name, "career") == 0) {
        copyEventInto(*raced, mode->getCustomChampionship());
        players->currentChampionship = &mode->getCustomChampionship();
        players->currentChampionshipIndex = 0;
    } else if (std::strcmp(name, "freeplay") == 0) {
        // Free play keeps a pointer to the current event where the career copies it, so the event
        // must stay alive for as long as singleEvent is used.
        players->singleEvent = raced;
    }
    // Selected last, so the mode becomes current with its championship or single event in place. A
    // mode with another name is selected without either.
    events->selectMode(name);
    qeTraceChannel("GAME", "Race: counts for the event structure \"%s\"\n", name);
}

// The caller must wait for the completion only after a true answer: StateEnusureWorldLoaded keeps
// this result in profileLoadAsked and holds the flow back on it.
bool requestCommandLineProfileLoad(GameModule* game, CareerSaveCompletion complete, void* object)
{
    Player* player = profileSwitchOn(game) ? commandLineProfilePlayer(game) : nullptr;
    if (player == nullptr)
        return false;
    LoadRequest request;
    if (!postProfileRequest(request, *player, complete, object)) {
        qeTraceChannel("GAME", "Race: the profile not requested\n");
        return false;
    }
    qeTraceChannel("GAME", "Race: loading the profile of local player 0\n");
    return true;
}

// Traces the result and two figures of the first local player. It runs after a failed load too,
// and a missing player, table or unlockables block prints as 0.
void afterCommandLineProfileLoad(GameModule* game, qevo::QEerrno result)
{
    Player* player = commandLineProfilePlayer(game);
    const StatsProfileBlock* stats = player != nullptr ? player->getStats() : nullptr;
    const StatsTable* career = stats != nullptr ? stats->getTable(kStatsCareerPersonal) : nullptr;
    qeTraceChannel("GAME", "Race: the profile loaded (%d): %.0f m driven, %u badges\n", int(result),
                   career != nullptr ? double(career->getCell(kStatsRowDistance, 0)) : 0.0,
                   player != nullptr && player->getUnlockables() != nullptr ? player->getUnlockables()->sumOf(0) : 0u);
}

// The statistics are gathered before the mode's race-finished step, so that step comes after this
// race's figures are in. A missing mode, player or race data skips the step but not the gathering.
void finishCommandLineCareer(GameModule* game)
{
    if (!profileSwitchOn(game))
        return;
    if (StatsManagerModule* stats = StatsManagerModule::instance())
        stats->gatherRaceStatistics(false);
    Player* player = commandLineProfilePlayer(game);
    GameEventStructureFacade* events = game->getEventStructure();
    EventStructureMode* mode = events != nullptr ? events->getCurrentMode() : nullptr;
    if (mode != nullptr && player != nullptr && player->raceData != nullptr) {
        // finalPosition counts from 0 and the mode takes places from 1: the winner's 0 is passed
        // as 1. A negative grade is not traced.
        const int32_t grade = mode->onRaceFinished(player->raceData->finalPosition + 1, player);
        if (grade >= 0)
            qeTraceChannel("GAME", "Race: career grade %d for position %d\n", int(grade), int(player->raceData->finalPosition + 1));
    }
}

// Same path as the load with a SaveRequest, whose type is what makes it a save. Call it after
// finishCommandLineCareer if the race's result is to be in the profile.
bool requestCommandLineProfileSave(GameModule* game, CareerSaveCompletion complete, void* object)
{
    Player* player = profileSwitchOn(game) ? commandLineProfilePlayer(game) : nullptr;
    if (player == nullptr)
        return false;
    SaveRequest request;
    if (!postProfileRequest(request, *player, complete, object)) {
        qeTraceChannel("GAME", "Race: the profile not saved\n");
        return false;
    }
    qeTraceChannel("GAME", "Race: saving the profile of local player 0\n");
    return true;
}

} // namespace game
