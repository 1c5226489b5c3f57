// Championship points from the places the current championship's record keeps.
#include "gameplay/event_structure/ChampionshipPoints.h"

#include "game_event_structure/Player.h"
#include "game_values/GameValue.h"
#include "game_values/GameValuePayload.h"
#include "game_values/GameValueRef.h"
#include "gameplay/event_structure/EventStructureMode.h"
#include "gameplay/event_structure/GameEventStructureFacade.h"

namespace game {

static const char kPointsTableKey[] = "championships.PointsForWin";

void ChampionshipPoints::setPointsTable(const int32_t* points, uint32_t count)
{
    // Writes all twelve places, so a shorter list leaves no scores of an earlier table behind; a
    // null `points` clears the table.
    for (uint32_t i = 0; i < kPlaces; ++i)
        table[i] = points != nullptr && i < count ? points[i] : 0;
}

void ChampionshipPoints::readPointsTable()
{
    const GameValue* value = getGameValue(kPointsTableKey);
    GameValuePayload* payload = value != nullptr ? value->getPayload() : nullptr;
    if (payload == nullptr || payload->getType() != GAME_VALUE_INT_LIST)
        return;
    // The cast relies on the type check above; without it a number or text payload would be read
    // as a list.
    GameValueRef* list = static_cast<GameValueRef*>(payload);
    int32_t points[kPlaces] = {};
    const uint32_t held = list->getArray().size();
    // A list longer than twelve is cut to the table's size, and a shorter one leaves the remaining
    // places at 0.
    const uint32_t count = held < kPlaces ? held : kPlaces;
    for (uint32_t i = 0; i < count; ++i)
        points[i] = int32_t(list->getArrayAt(i));
    setPointsTable(points, count);
}

int32_t ChampionshipPoints::pointsForPlace(int32_t place) const
{
    return place >= 0 && uint32_t(place) < kPlaces ? table[place] : 0;
}

// The single gate for recording and scoring: the methods below that touch the record ask here
// first and do nothing, or give 0, on null. Refusing a completed championship also keeps its
// current index from being used once no event is left to play.
CustomChampionship* ChampionshipPoints::championship() const
{
    EventStructureMode* mode = facade->getCurrentMode();
    if (mode == nullptr || mode->getName().equals("time_trial"))
        return nullptr;
    CustomChampionship* running = mode->getCurrentChampionship();
    if (running == nullptr || running->isComplete())
        return nullptr;
    return running;
}

bool ChampionshipPoints::awardsPoints() const
{
    return championship() != nullptr;
}

int32_t ChampionshipPoints::participantKey(const Player& player) const
{
    // The slot index is the record's column, so a player beyond the twelve columns gets no key.
    return player.slotIndex < kPlaces ? int32_t(player.slotIndex) : kNoParticipant;
}

void ChampionshipPoints::recordResult(int32_t participant, int32_t rank)
{
    CustomChampionship* running = championship();
    if (running == nullptr || participant < 0 || uint32_t(participant) >= kPlaces)
        return;
    // Stores the place and not its points, so a table read later rescores the races already run.
    // The place goes in as passed and is scored as 0-based.
    running->getRecord().setPosition(running->getCurrentIndex(), uint32_t(participant), rank);
}

int32_t ChampionshipPoints::pointsFor(int32_t participant) const
{
    const CustomChampionship* running = championship();
    if (running == nullptr || participant < 0 || uint32_t(participant) >= kPlaces)
        return 0;
    return pointsForPlace(running->getRecord().getPosition(running->getCurrentIndex(), uint32_t(participant)));
}

int32_t ChampionshipPoints::totalFor(int32_t participant) const
{
    const CustomChampionship* running = championship();
    if (running == nullptr || participant < 0 || uint32_t(participant) >= kPlaces)
        return 0;
    int32_t total = 0;
    // The bound is inclusive so that the current event counts. At index 2 the events 0, 1 and 2
    // are added; with a table starting 10, 8, places 0, 1 and 0 total 28. A stored place outside 0
    // to 11 adds nothing.
    for (uint32_t event = 0; event <= running->getCurrentIndex(); ++event)
        total += pointsForPlace(running->getRecord().getPosition(event, uint32_t(participant)));
    return total;
}

} // namespace game
