// The steps every event-structure mode shares.
#include "gameplay/event_structure/EventStructureMode.h"

#include "base/core/QeTrace.h"
#include "base/core/text/QeString.h"
#include "base/core/text/QeStringUtil.h"
#include "databases/RaceEventSettings.h"
#include "databases/DatabaseStore.h"
#include "databases/TrackDatabaseEntry.h"
#include "gameplay/MessageSystem.h"
#include "gameplay/event_structure/ChampionshipFinishMessage.h"
#include "gameplay/event_structure/GameEventStructureFacade.h"
#include "gameplay/players/PlayerSystems.h"
#include "gameplay/race/RaceSystems.h"

#include <cstring>

namespace game {

// Copies the current event into the race manager, closes events and championships as races end,
// and keeps a single event for the single-track modes. The current event and championship come
// from virtual getters that a mode overrides, while the shared systems are reached through the
// facade's services. onEventFinished clears the finished flag, and finishChampionship sets it
// after the last event or when the player quits. onEventCompleted reads that flag and then
// advances the championship, so it has to run after onEventFinished. Career-only steps are chosen
// by comparing the mode's name.
bool EventModeName::equals(const char* text) const
{
    // The zeroed buffer makes the comparison cover all 16 bytes without reading past a short text.
    // A text of 16 characters or more fills it with no terminator, matching how the constructor
    // stores names. Null compares as an empty name.
    char padded[sizeof(bytes)] = {};
    std::strncpy(padded, text != nullptr ? text : "", sizeof(padded));
    return std::memcmp(bytes, padded, sizeof(bytes)) == 0;
}

// The name is copied, so the text need not outlive the call, but it must not be null because its
// length is measured.
EventStructureMode::EventStructureMode(GameEventStructureFacade& facade, qevo::QeIAllocPool& pool, const char* text)
    : owner(&facade), custom(pool)
{
    // A fixed field, zero-padded; a name of the field's full length keeps no terminator.
    std::memset(name.bytes, 0, sizeof(name.bytes));
    std::memcpy(name.bytes, text, strnlen(text, sizeof(name.bytes)));
}

EventStructureMode::~EventStructureMode() = default;

const EventStructureServices& EventStructureMode::services() const
{
    return owner->getServices();
}

bool EventStructureMode::isCareer() const
{
    return name.equals("career");
}

void EventStructureMode::applyToRace()
{
    const RaceEventSettings* event = getCurrentEvent();
    RaceManagerSystem* race = services().raceManager;
    // Both are needed before anything is written, so the race manager is never left half updated
    // by a missing event.
    if (event == nullptr || race == nullptr)
        return;
    race->setWorldName(event->getTrackName());
    qevo::qeStringCopy(race->worldNameCopy, event->getTrackName(), sizeof(race->worldNameCopy));
    race->raceMode = event->getRaceMode();
    race->gridOrder = event->getGridOrder();
    race->damageOption = event->getDamageOption();
    const PowerupOptionsName powerups = event->getPowerupOptions();
    qevo::qeStringCopy(race->powerupOptions, powerups.text, sizeof(race->powerupOptions));
    race->lapCount = event->getLapCount();
    race->pointsToWin = event->getPointsToWin();
    // Modifiers the event lacks are written as 0, which clears those left over from the previous
    // race.
    for (uint32_t i = 0; i < RaceManagerSystem::kModifierCount; ++i)
        race->modifiers[i] = event->hasModifier(i) ? 1 : 0;
    race->teamMode = owner->currentTeamMode;
    race->fixedDifficulty = false; // only a mode's own setting asks for it
    // Runs last so that a mode can override any field set above, the fixed difficulty included.
    afterApplyToRace();
}

void EventStructureMode::getLocationBadge(qevo::QeStringBase& out)
{
    const RaceEventSettings* event = getCurrentEvent();
    const DatabaseStore* store = services().store;
    if (event == nullptr || store == nullptr)
        return;
    const DatabaseEntry* entry = store->find(&TrackDatabaseEntry::typeInfo, event->getTrackName());
    if (entry == nullptr)
        return;
    // The cast relies on the lookup above having asked for the track entry type.
    qevo::qeFormatToBuffer(out, "LocationBadges.%s", static_cast<const TrackDatabaseEntry*>(entry)->getOverrideId());
}

void EventStructureMode::resetEventTeams()
{
    if (RaceManagerSystem* race = services().raceManager)
        for (int32_t& value : race->perPlayerValue)
            value = -1;
    if (RaceSystemTeam* teams = services().teams)
        teams->resetTeams();
}

void EventStructureMode::onEventCompleted(int32_t)
{
    // Teams are reset only once the championship has ended, so they carry over between its events.
    if (!hasNextEvent())
        resetEventTeams();
    CustomChampionship* championship = getCurrentChampionship();
    if (championship == nullptr)
        return;
    // The step forward comes before the completeness test, so the test sees the position after
    // this event.
    championship->nextEvent();
    if (championship->isComplete()) {
        championship->close();
        if (RaceSystemTeam* teams = services().teams)
            teams->clear();
    }
}

void EventStructureMode::onEventFinished(int32_t carryOn)
{
    // Cleared first, so a championship with events left still reports a next event afterwards.
    finished = 0;
    notifyEventFinished(carryOn);
    const CustomChampionship* championship = getCurrentChampionship();
    // The zero count is tested before the subtraction. With four events, index 3 ends the
    // championship and index 2 does not. Without a championship, each event is an ending of its
    // own.
    if (carryOn == 0 || championship == nullptr || championship->getEventCount() == 0 ||
        championship->getCurrentIndex() >= championship->getEventCount() - 1)
        finishChampionship(carryOn);
}

// The 1-based place of `player` in the list, 0 when absent.
static int32_t positionIn(const Player* const* list, uint32_t count, const Player* player)
{
    for (uint32_t i = 0; i < count; ++i)
        if (list[i] == player)
            return static_cast<int32_t>(i) + 1;
    return 0;
}

void EventStructureMode::finishChampionship(int32_t carryOn)
{
    finished = 1;
    // Stands for no place found. It is worse than a real finishing place and earns medal 0 if no
    // local player is listed.
    int32_t best = 99;
    PlayerSystem* players = services().players;
    const RaceManagerSystem* race = services().raceManager;
    CustomChampionship* championship = getCurrentChampionship();
    if (players != nullptr && race != nullptr) {
        // The running results are preferred, and the final results are used only when the running
        // list is empty.
        const bool running = race->resultCount != 0;
        const Player* const* list = running ? race->results : race->finalResults;
        const uint32_t count = running ? race->resultCount : race->finalResultCount;
        for (int32_t local = 0; local < 4; ++local) {
            const Player* player = players->findPlayerByLocalIndex(local);
            const int32_t position = player != nullptr ? positionIn(list, count, player) : 0;
            // An unused local slot and a player missing from the results both give 0, which must
            // not count as the best place.
            if (position == 0)
                continue;
            if (isCareer()) {
                ChampionshipFinishMessage message;
                message.player = player;
                message.championship = championship != nullptr ? championship->index : -1;
                message.position = position;
                if (MessageSystem* bus = services().messages)
                    bus->send(&message.header, kChampionshipFinishName, sizeof(message));
                qevo::qeTraceChannel("GAME", "Championship finish: local player %d, championship %d, place %d\n", int(local),
                                     int(message.championship), int(position));
                if (championship != nullptr)
                    championship->lastPosition = position;
            }
            // Local players in places 2 and 5 leave 2, which is reported as medal 2.
            if (position < best)
                best = position;
        }
    }
    // A player who quits gets no medal report, though the career's finish messages above have
    // already been sent.
    if (carryOn != 0)
        reportChampionshipResult(best);
    processed = 1;
}

int32_t EventStructureMode::medalForPosition(int32_t position)
{
    // Place 1 gives 3, place 2 gives 2 and place 3 gives 1. Place 4, 0 and negative values give 0.
    return position >= 1 && position <= 3 ? 4 - position : 0;
}

int32_t EventStructureMode::gradeForPosition(int32_t position)
{
    // Differs from the medal only below place 1: position 0 has grade 3 but medal 0.
    return position <= 1 ? 3 : medalForPosition(position);
}

int32_t EventStructureMode::onRaceFinished(int32_t position, Player* lead)
{
    // -1 tells the caller that this mode is no career. A career returns its grade even when there
    // is no unlock system or lead player to receive it.
    if (!isCareer())
        return -1;
    const int32_t grade = gradeForPosition(position);
    if (lead == nullptr && services().players != nullptr)
        lead = services().players->mainLocalPlayer;
    if (services().unlocks != nullptr && lead != nullptr)
        services().unlocks->onChampionshipResult(lead, grade);
    return grade;
}

void EventStructureMode::reportChampionshipResult(int32_t bestPosition)
{
    // Without a local player in the results the best position is still 99, and medal 0 is reported
    // rather than nothing.
    if (!isCareer() || getCurrentChampionship() == nullptr || services().unlocks == nullptr)
        return;
    const Player* lead = services().players != nullptr ? services().players->mainLocalPlayer : nullptr;
    services().unlocks->receiveChampionshipMedal(lead, medalForPosition(bestPosition));
}

bool EventRules::operator==(const EventRules& other) const
{
    // The table name is compared up to its terminator, so leftover bytes behind it do not matter.
    // The modifiers are compared byte by byte, so both sides must use exactly 0 and 1.
    return gridOrder == other.gridOrder && damageOption == other.damageOption &&
           std::strncmp(powerupTable, other.powerupTable, kTableBytes) == 0 &&
           std::memcmp(modifiers, other.modifiers, kModifiers) == 0;
}

// The rules an event was made with, read back.
static EventRules rulesOf(const RaceEventSettings& event)
{
    EventRules rules;
    rules.gridOrder = event.getGridOrder();
    rules.damageOption = event.getDamageOption();
    qevo::qeStringCopy(rules.powerupTable, event.getPowerupOptions().text, sizeof(rules.powerupTable));
    // Written as 0 or 1 to suit the bytewise comparison of the rules.
    for (uint32_t i = 0; i < EventRules::kModifiers; ++i)
        rules.modifiers[i] = event.hasModifier(i) ? 1 : 0;
    return rules;
}

const RaceEventSettings* EventStructureMode::singleTrackEvent(const SingleEventChoice& choice)
{
    // Static, so the reference below stays valid when the choice brings no rules.
    static const EventRules defaultRules;
    const EventRules& rules = choice.rules != nullptr ? *choice.rules : defaultRules;
    // The same choice keeps its event, so an event handed out earlier stays valid.
    const RaceEventSettings* held = custom.getEventCount() == 1 ? custom.getEvent(0) : nullptr;
    // Laps or points of 0 ask for the event's presets and so match whatever is held. A held event
    // of 3 laps is reused for 0 or 3 laps and replaced for 5.
    if (held != nullptr && held->getRaceMode() == choice.raceMode && held->getKartClass() == choice.kartClass &&
        (choice.laps == 0 || held->getLapCount() == choice.laps) &&
        (choice.pointsToWin == 0 || held->getPointsToWin() == choice.pointsToWin) &&
        std::strcmp(held->getTrackName(), owner->getSelectedTrack()) == 0 && rulesOf(*held) == rules)
        return held;
    // A changed choice replaces the held event. If the new one cannot be added, the list stays
    // empty and the caller gets null.
    custom.clearEvents();
    if (custom.addEvent(owner->getSelectedTrack(), choice.raceMode, rules.gridOrder, rules.damageOption, rules.powerupTable,
                        rules.modifiers, choice.kartClass, choice.laps, choice.pointsToWin) != qevo::QE_OK)
        return nullptr;
    return custom.getCurrentEvent();
}

} // namespace game
