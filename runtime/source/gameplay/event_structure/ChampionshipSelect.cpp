/*
 * Turns a choice of track or preset into championship state. The track path rebuilds the
 * championship it is given around one event, while the preset path checks the lead's record before
 * it touches any career.
 */
#include "gameplay/event_structure/ChampionshipSelect.h"

#include "databases/CustomChampionship.h"
#include "game_event_structure/ProfileComponents.h"
#include "gameplay/event_structure/EventDefinitionOptions.h"

namespace game {

namespace {
constexpr int32_t kGridNone = 3;
constexpr int32_t kDamageNormal = 0;
constexpr int32_t kKeepPresetPoints = 0;
} // namespace

qevo::QEerrno makeCustomTrackEvent(CustomChampionship& championship, const char* trackName, int32_t defaultLaps,
                                   int32_t kartClass)
{
    // Comes before the add so that the new event is the only one; if the add then fails, the
    // earlier events are already gone.
    championship.clearEvents();
    const uint8_t noModifiers[EventDefinitionOptions::kModifiers] = {};
    return championship.addEvent(trackName, kRaceModeRace, kGridNone, kDamageNormal, "Standard", noModifiers, kartClass,
                                 defaultLaps, kKeepPresetPoints);
}

PresetChoice choosePresetChampionship(const CareerProfileComponent* lead, CareerProfileComponent* const* careers,
                                      uint32_t count, int32_t championship)
{
    if (lead == nullptr)
        return kPresetNoCareer;
    // The sign is tested before the cast, which would turn -1 into a huge index.
    const ChampionshipRecord* record = championship >= 0 ? lead->getRecord(uint32_t(championship)) : nullptr;
    if (record == nullptr || record->locked != 0)
        return kPresetLocked;
    for (uint32_t i = 0; i < count; ++i)
        if (careers[i] != nullptr)
            careers[i]->setCurrentChampionship(uint32_t(championship));
    return kPresetAccepted;
}

} // namespace game
