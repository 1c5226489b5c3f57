// The headless screens' custom championship: the race set-up's championship picks its events'
// tracks one by one, and the driver select opens once its three are picked; its preset tab races
// one of the career's championships instead.
#include "architecture/high_level/ui/QeStringId.h"
#include "architecture/high_level/ui/QeUINodeBase.h"
#include "base/core/QeTrace.h"
#include "databases/CareerChampionship.h"
#include "databases/DatabasesSystem.h"
#include "databases/RaceEventSettings.h"
#include "gameplay/GameModule.h"
#include "gameplay/event_structure/EventStructureModes.h"
#include "gameplay/event_structure/GameEventStructureFacade.h"
#include "gameplay/players/PlayerSystems.h"
#include "ui/HeadlessScreens.h"
#include "ui/UIManager.h"
#include "ui/controls/ChampionshipSelectControls.h"

#include <cstdio>

namespace ui {

// Clears the custom pick, the career championship and the preset before opening, so leaving with
// Back cannot race an earlier choice. Without an event structure nothing is cleared or opened.
void HeadlessScreens::openCustomChampionship()
{
    game::GameEventStructureFacade* events = game != nullptr ? game->getEventStructure() : nullptr;
    if (events == nullptr)
        return;
    customPicked = false;
    careerChosen = -1;
    presetChosen = false;
    openFrontEndScreen(kCustomChampionshipScreen);
    showCustomChampionshipTab(CustomChampionshipBlocks::kTabCustom);
}

// Refills the rows of the tab asked for and records the tab in the manager's data. The layout
// itself is switched later, by the signal followCustomChampionship sends.
void HeadlessScreens::showCustomChampionshipTab(CustomChampionshipBlocks::Tab tab)
{
    game::GameEventStructureFacade* events = game != nullptr ? game->getEventStructure() : nullptr;
    if (events == nullptr)
        return;
    // On opening, the screen is not in the scene yet and would not hear a signal, so the signal is
    // only marked as due here.
    customTabSignalPending = true;
    // Stands for no preset shown, so the next showFocusedPresetEvents fills the events even when
    // the focus is on the same preset as before.
    presetShown = ~0u;
    if (Manager* manager = game::GameEventStructureFacade::findUIManager(game))
        manager->getData().customChampionshipType = int32_t(tab);
    if (tab == CustomChampionshipBlocks::kTabCustom) {
        customBlocks.takeTracks(events->getTracks().list);
        qevo::qeTraceChannel("UI", "Custom championship: %u tracks\n", unsigned(events->getTracks().list.count()));
        return;
    }
    const char* presets[CustomChampionshipBlocks::kMaxPresets];
    bool locked[CustomChampionshipBlocks::kMaxPresets];
    // The call refills careerBlocks, which the names and locks below come from. On null the blocks
    // may still hold older rows, so the count must be 0 rather than theirs.
    const uint32_t count = takeCareerChampionships() != nullptr ? careerBlocks.getCount() : 0;
    for (uint32_t preset = 0; preset < count && preset < CustomChampionshipBlocks::kMaxPresets; ++preset) {
        presets[preset] = careerBlocks.getName(preset);
        locked[preset] = careerBlocks.isLocked(preset);
    }
    customBlocks.takePresets(presets, locked, count);
    qevo::qeTraceChannel("UI", "Custom championship: %u presets\n", unsigned(count));
    showFocusedPresetEvents();
}

// Asked at each update of the preset tab. It returns early while the focus rests, so the events
// are rebuilt and traced once per change of focus.
void HeadlessScreens::showFocusedPresetEvents()
{
    const uint32_t preset = customBlocks.getFocused();
    if (preset == presetShown)
        return;
    presetShown = preset;
    const game::DatabasesSystem* databases = game != nullptr ? game->getDatabases() : nullptr;
    const game::CareerChampionshipList* championships = databases != nullptr ? databases->getCareerChampionshipList() : nullptr;
    // The focused row doubles as the index in the career's championship list. With no championship
    // there, count stays 0 and the tab shows no events.
    const game::CareerChampionship* championship = championships != nullptr ? championships->getAt(preset) : nullptr;
    const char* tracks[CustomChampionshipBlocks::kEventSlots];
    const char* modes[CustomChampionshipBlocks::kEventSlots];
    uint32_t count = 0;
    // Two counters run here: event walks the championship and count walks the slots. A null event
    // is passed over without leaving a gap, so events A, null, B fill slots 0 and 1 with A and B.
    for (uint32_t event = 0; championship != nullptr && event < championship->getEventCount() &&
                             count < CustomChampionshipBlocks::kEventSlots;
         ++event) {
        const game::RaceEventSettings* settings = championship->getEvent(event);
        if (settings == nullptr)
            continue;
        tracks[count] = settings->getTrackName();
        modes[count] = game::raceModeName(uint32_t(settings->getRaceMode()));
        ++count;
    }
    const bool locked = customBlocks.isPresetLocked(preset);
    customBlocks.showEvents(tracks, modes, count, locked);
    // Slots from count on are never written, so the first one is read only when count is above 0.
    qevo::qeTraceChannel("UI", "Custom championship preset %u: %s, %s, %u events, the first %s %s\n", unsigned(preset + 1),
                         customBlocks.getTrackName(preset), locked ? "locked" : "open", unsigned(count),
                         count > 0 ? tracks[0] : "-", count > 0 ? modes[0] : "-");
}

// Direction matters here: Right leaves only the custom tab and Left only the preset tab, so the
// tabs do not wrap.
void HeadlessScreens::followCustomChampionship(bool leftPressed, bool rightPressed)
{
    const bool preset = customBlocks.getTab() == CustomChampionshipBlocks::kTabPreset;
    if ((rightPressed && !preset) || (leftPressed && preset))
        showCustomChampionshipTab(preset ? CustomChampionshipBlocks::kTabCustom : CustomChampionshipBlocks::kTabPreset);
    customBlocks.refresh();
    // The tab is asked again because the switch above may just have changed it.
    if (customBlocks.getTab() == CustomChampionshipBlocks::kTabPreset)
        showFocusedPresetEvents();
    qevo::QeUINodeBase* screen = ui != nullptr ? ui->findScreen(kCustomChampionshipScreen) : nullptr;
    // Waits until the screen is open in the scene and then sends the signal once. The flag stays
    // set through earlier updates, so the layout still learns which tab it is on.
    if (customTabSignalPending && screen != nullptr && ui->isScreenOpen("main_stage", "main_scene", kCustomChampionshipScreen)) {
        customTabSignalPending = false;
        // Indexed by the Tab value, so the two names must stay in the order of the custom and
        // preset tabs.
        static const uint32_t kTabSignals[] = {qevo::qeUIHashName("custom"), qevo::qeUIHashName("preset")};
        screen->emitSignal(kTabSignals[customBlocks.getTab()]);
    }
}

// The preset travels through championshipLookup in the manager's data, so it must be written there
// before pressPresetChampionship judges the press as locked or accepted.
void HeadlessScreens::pressOnPreset()
{
    Manager* manager = game::GameEventStructureFacade::findUIManager(game);
    game::PlayerSystem* players = game != nullptr ? game->getPlayerSystem() : nullptr;
    const uint32_t preset = customBlocks.getFocused();
    if (manager == nullptr || players == nullptr || preset >= careerBlocks.getCount())
        return;
    manager->getData().championshipLookup = int32_t(preset);
    const PresetPress press = pressPresetChampionship(manager->getData(), *players);
    if (press == PresetPress::locked) {
        // A locked preset is answered with the layout's signal alone; careerChosen and
        // presetChosen keep their values and the screen stays up.
        static const uint32_t kInvalidMove = qevo::qeUIHashName("invalid_move");
        if (qevo::QeUINodeBase* screen = ui->findScreen(kCustomChampionshipScreen))
            screen->emitSignal(kInvalidMove);
        qevo::qeTraceChannel("UI", "Custom championship: %s is locked: invalid_move\n", customBlocks.getTrackName(preset));
        return;
    }
    if (press != PresetPress::accepted)
        return;
    qevo::qeTraceChannel("UI", "Custom championship: preset %s chosen, its first event %s %s\n", customBlocks.getTrackName(preset),
                         customBlocks.getEventText(0, CustomChampionshipBlocks::kColumnName),
                         customBlocks.getEventText(0, CustomChampionshipBlocks::kColumnMode));
    // A preset is raced as the career's championship of the same index. presetChosen is what makes
    // Back on the driver select return here instead of to the career hub.
    careerChosen = int32_t(preset);
    presetChosen = true;
    customPicked = false;
    openFrontEndScreen(ui->findScreen(kDriverSelectScreenName) != nullptr ? kDriverSelectScreenName : kRaceSetUpScreenName);
}

// On the custom tab each Select adds one event from the focused track and the set-up's current
// race mode. The press that brings the count up to kChampionshipRaces also opens the driver
// select.
void HeadlessScreens::pressOnCustomChampionship()
{
    game::GameEventStructureFacade* events = game != nullptr ? game->getEventStructure() : nullptr;
    if (events == nullptr)
        return;
    if (customBlocks.getTab() == CustomChampionshipBlocks::kTabPreset) {
        pressOnPreset();
        return;
    }
    const game::EventTextOption& modes = events->getRaceModes();
    // False means no event was added, so the press ends here; past this point the count is at
    // least 1 and the newest event sits at count - 1.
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

// True only for a finished pick made under the championship mode. On false defineRaceOfSetUp
// builds the race from the set-up's own lists.
bool HeadlessScreens::defineRaceOfCustomChampionship(game::DevSingleMode& race, const game::EventRules& rules)
{
    if (!customPicked || !championshipChosen)
        return false;
    // Has room for kEventSlots tracks, so the blocks' event count must never pass that number.
    uint32_t picked[CustomChampionshipBlocks::kEventSlots];
    for (uint32_t event = 0; event < customBlocks.getEventCount(); ++event)
        picked[event] = customBlocks.getEventTrack(event);
    race.defineFromPickedTracks(picked, customBlocks.getEventCount(), &rules);
    char tracks[CustomChampionshipBlocks::kEventSlots * CustomChampionshipBlocks::kNameBytes] = "";
    // snprintf returns the length it wanted to write, so a cut text can push used past the buffer.
    // The loop's test then stops before the size left, an unsigned subtraction, could wrap to a
    // huge number.
    for (uint32_t event = 0, used = 0; event < customBlocks.getEventCount() && used < sizeof tracks; ++event)
        used += uint32_t(std::snprintf(tracks + used, sizeof tracks - used, event == 0 ? "%s" : ", %s",
                                       customBlocks.getEventText(event, CustomChampionshipBlocks::kColumnName)));
    qevo::qeTraceChannel("UI", "Custom championship: %u events (%s), the first raced\n", unsigned(race.getRaceCount()), tracks);
    return true;
}

} // namespace ui
