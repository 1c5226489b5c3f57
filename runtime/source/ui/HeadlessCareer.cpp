// The headless screens' career hub: the lead's career over the content's championships.
#include "architecture/high_level/ui/QeUIContext.h"
#include "architecture/high_level/ui/QeUIOwner.h"
#include "base/core/QeTrace.h"
#include "databases/CareerChampionship.h"
#include "databases/DatabasesSystem.h"
#include "databases/RaceEventSettings.h"
#include "game_event_structure/Player.h"
#include "game_event_structure/ProfileComponents.h"
#include "gameplay/GameModule.h"
#include "gameplay/event_structure/EventStructureModes.h"
#include "gameplay/event_structure/GameEventStructureFacade.h"
#include "gameplay/players/PlayerSystems.h"
#include "gameplay/race/RaceStandings.h"
#include "ui/HeadlessScreens.h"

namespace ui {

namespace {

// Given to the event cards as their text source. The owner is looked up at each call rather than
// kept, so text asked for while there is no owner comes back as null.
const char* ownerText(void*, const char* key)
{
    qevo::QeUIOwner* owner = qevo::qeUIContext().owner;
    return owner != nullptr ? owner->localise(key) : nullptr;
}

} // namespace

// Refills careerBlocks from the championship list and the lead's profile, then returns that list.
// A null return leaves the blocks as they were, so callers test the result before they read them.
// The hub and the custom championship's preset tab share these blocks.
const game::CareerChampionshipList* HeadlessScreens::takeCareerChampionships()
{
    const game::DatabasesSystem* databases = game != nullptr ? game->getDatabases() : nullptr;
    const game::CareerChampionshipList* championships = databases != nullptr ? databases->getCareerChampionshipList() : nullptr;
    if (championships == nullptr)
        return nullptr;
    // The list above was reached through game, so game needs no further test from here on.
    const game::PlayerSystem* players = game->getPlayerSystem();
    const game::Player* lead = players != nullptr ? players->getLeadPlayer() : nullptr;
    game::EventCardSources sources;
    sources.text = &ownerText;
    const game::GameEventStructureFacade* events = game->getEventStructure();
    sources.kartClass = events != nullptr ? events->currentKartClass : 3;
    // Without a lead player the refill still happens, with null for both the career and the
    // experience.
    careerBlocks.take(*championships, lead != nullptr ? lead->getCareer() : nullptr,
                      lead != nullptr ? lead->getExperience() : nullptr, sources);
    return championships;
}

// Drops any earlier championship or preset choice. A hub that is opened and left without a pick
// then races nothing of the career's, because defineRaceOfCareer needs careerChosen at 0 or above.
void HeadlessScreens::openCareer()
{
    openFrontEndScreen(kCareerScreen);
    careerChosen = -1;
    presetChosen = false;
    if (takeCareerChampionships() == nullptr) {
        qevo::qeTraceChannel("UI", "Career hub: no championships\n");
        return;
    }
    qevo::qeTraceChannel("UI", "Career hub: %u championships, tally %s\n", unsigned(careerBlocks.getCount()), careerBlocks.getTally());
    // Rows count from 0 in the blocks and from 1 in the trace. An empty medal text is traced as
    // Open.
    for (uint32_t row = 0; row < careerBlocks.getCount(); ++row)
        qevo::qeTraceChannel("UI", "Career row %u: %s %s\n", unsigned(row + 1), careerBlocks.getName(row),
                             careerBlocks.getMedal(row)[0] != '\0' ? careerBlocks.getMedal(row) : "Open");
}

void HeadlessScreens::pressOnCareer()
{
    // With an empty hub the count is 0, so this test refuses whatever index the selection holds.
    const uint32_t chosen = careerBlocks.getSelected();
    if (chosen >= careerBlocks.getCount())
        return;
    if (careerBlocks.isLocked(chosen)) {
        qevo::qeTraceChannel("UI", "Career hub: %s is locked\n", careerBlocks.getName(chosen));
        return;
    }
    qevo::qeTraceChannel("UI", "Career hub: %s chosen, its first event %s %s\n", careerBlocks.getName(chosen),
                         careerBlocks.getCardText(0), careerBlocks.getCardText(1));
    // This index marks the coming race as the career's: selectQuickRace reaches it through
    // defineRaceOfCareer, and Back on the driver select uses it to return to the hub.
    careerChosen = int32_t(chosen);
    championshipChosen = false;
    openFrontEndScreen(ui->findScreen("driver_select") != nullptr ? "driver_select" : "frontend");
}

// True only when the career mode took the chosen championship; on false selectQuickRace races
// dev_single instead. With careerChosen at -1 the databases stay null, and so does everything read
// from them, so the negative index is never cast to unsigned.
bool HeadlessScreens::defineRaceOfCareer(game::GameEventStructureFacade& events)
{
    const game::DatabasesSystem* databases = careerChosen >= 0 && game != nullptr ? game->getDatabases() : nullptr;
    const game::CareerChampionshipList* championships = databases != nullptr ? databases->getCareerChampionshipList() : nullptr;
    const game::CareerChampionship* championship = championships != nullptr ? championships->getAt(uint32_t(careerChosen)) : nullptr;
    auto* career = static_cast<game::CareerMode*>(events.findMode("career"));
    if (championship == nullptr || career == nullptr || !career->defineFromChampionship(*championship, careerChosen))
        return false;
    // Moves the track list to the first event's track, since selectQuickRace later names the
    // race's world from getSelectedTrack. A track the list does not have gives -1 and leaves the
    // selection alone.
    const game::RaceEventSettings* first = championship->getEvent(0);
    const int32_t track = first != nullptr ? events.getTracks().list.indexOf(first->getTrackName()) : -1;
    if (track >= 0)
        events.getTracks().selection.setIndex(uint32_t(track));
    qevo::qeTraceChannel("UI", "Race set-up: career %s, %u races\n", championship->getName(),
                         unsigned(career->getCustomChampionship().getEventCount()));
    return true;
}

// Called by takeStandings when the race just run is the championship's last, and kept to once per
// post race by traceResultsOnce. It does nothing unless a career championship was chosen and the
// current event is the career's.
void HeadlessScreens::foldCareerResult(const game::RaceStandings& standings)
{
    game::GameEventStructureFacade* events = careerChosen >= 0 && game != nullptr ? game->getEventStructure() : nullptr;
    game::EventStructureMode* mode = events != nullptr ? events->getCurrentMode() : nullptr;
    if (mode == nullptr || !events->getCurrentEventId().equals("career"))
        return;
    game::PlayerSystem* players = game->getPlayerSystem();
    game::Player* lead = players != nullptr ? players->getLeadPlayer() : nullptr;
    game::CareerProfileComponent* career = lead != nullptr ? lead->getCareer() : nullptr;
    const game::RaceRecordList& order = standings.getEventOrder();
    int32_t place = 0;
    // Places count from 1, so 0 means not found: a lead at index 2 gets place 3, which also ends
    // the loop. A null entry is passed over but still counts toward the places after it.
    for (uint32_t i = 0; lead != nullptr && i < order.count && place == 0; ++i)
        if (order.items[i] != nullptr && order.items[i]->player == lead)
            place = int32_t(i) + 1;
    if (career == nullptr || place == 0) {
        qevo::qeTraceChannel("UI", "Career result: none (career %d, place %d)\n", career != nullptr ? 1 : 0, int(place));
        return;
    }
    // The trophy is recorded against the profile's current championship, whose best place is
    // the hub's medal.
    career->setCurrentChampionship(uint32_t(careerChosen));
    // Needs setCurrentChampionship first, because the record changed here is that of whichever
    // championship is current.
    career->getCurrentRecord().lowerBestPosition(place);
    const int32_t grade = mode->onRaceFinished(place, lead);
    qevo::qeTraceChannel("UI", "Career result: %s place %d, grade %d\n", careerBlocks.getName(uint32_t(careerChosen)),
                         int(place), int(grade));
}

} // namespace ui
