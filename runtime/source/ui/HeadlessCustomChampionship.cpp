// The headless screens' custom championship: the race set-up's championship picks its events'
// tracks one by one, and the driver select opens once its three are picked.
#include "base/core/QeTrace.h"
#include "gameplay/GameModule.h"
#include "gameplay/event_structure/EventStructureModes.h"
#include "gameplay/event_structure/GameEventStructureFacade.h"
#include "ui/HeadlessScreens.h"

#include <cstdio>

namespace ui {

void HeadlessScreens::openCustomChampionship()
{
    game::GameEventStructureFacade* events = game != nullptr ? game->getEventStructure() : nullptr;
    if (events == nullptr)
        return;
    customBlocks.takeTracks(events->getTracks().list);
    customPicked = false;
    openFrontEndScreen(kCustomChampionshipScreen);
    qevo::qeTraceChannel("UI", "Custom championship: %u tracks\n", unsigned(events->getTracks().list.count()));
}

void HeadlessScreens::pressOnCustomChampionship()
{
    game::GameEventStructureFacade* events = game != nullptr ? game->getEventStructure() : nullptr;
    if (events == nullptr)
        return;
    const game::EventTextOption& modes = events->getRaceModes();
    if (!customBlocks.addFocusedTrack(modes.list.textAt(modes.selection.getIndex())))
        return;
    const uint32_t event = customBlocks.getEventCount() - 1;
    qevo::qeTraceChannel("UI", "Custom championship event %u: %s %s\n", unsigned(event + 1),
                         customBlocks.getEventText(event, CustomChampionshipBlocks::kColumnName),
                         customBlocks.getEventText(event, CustomChampionshipBlocks::kColumnMode));
    if (customBlocks.getEventCount() < kChampionshipRaces)
        return;
    customPicked = true;
    openFrontEndScreen(ui->findScreen(kDriverSelectScreenName) != nullptr ? kDriverSelectScreenName : kRaceSetUpScreenName);
}

bool HeadlessScreens::defineRaceOfCustomChampionship(game::DevSingleMode& race, const game::EventRules& rules)
{
    if (!customPicked || !championshipChosen)
        return false;
    uint32_t picked[CustomChampionshipBlocks::kEventSlots];
    for (uint32_t event = 0; event < customBlocks.getEventCount(); ++event)
        picked[event] = customBlocks.getEventTrack(event);
    race.defineFromPickedTracks(picked, customBlocks.getEventCount(), &rules);
    char tracks[CustomChampionshipBlocks::kEventSlots * CustomChampionshipBlocks::kNameBytes] = "";
    for (uint32_t event = 0, used = 0; event < customBlocks.getEventCount() && used < sizeof tracks; ++event)
        used += uint32_t(std::snprintf(tracks + used, sizeof tracks - used, event == 0 ? "%s" : ", %s",
                                       customBlocks.getEventText(event, CustomChampionshipBlocks::kColumnName)));
    qevo::qeTraceChannel("UI", "Custom championship: %u events (%s), the first raced\n", unsigned(race.getRaceCount()), tracks);
    return true;
}

} // namespace ui
