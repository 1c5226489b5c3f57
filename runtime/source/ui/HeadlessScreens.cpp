// The headless screens' requests, answered from the game's systems.
#include "ui/HeadlessScreens.h"

#include "architecture/high_level/ui/QeUIBoundData.h"
#include "architecture/high_level/ui/QeStringId.h"
#include "architecture/high_level/ui/QeUINodeBase.h"
#include "base/core/QeConfig.h"
#include "base/core/QeTrace.h"
#include "base/core/text/QeStringUtil.h"
#include "databases/DatabasesSystem.h"
#include "databases/RaceEventSettings.h"
#include "game_event_structure/Player.h"
#include "game_event_structure/ProfileComponents.h"
#include "gameplay/FileManager.h"
#include "gameplay/GameModule.h"
#include "gameplay/LoadingSet.h"
#include "gameplay/event_structure/EventStructureModes.h"
#include "gameplay/event_structure/GameEventStructureFacade.h"
#include "gameplay/players/DriverSelectGrid.h"
#include "gameplay/players/PlayerSystems.h"
#include "gameplay/race/RaceSessionState.h"
#include "gameplay/race/RaceSystems.h"
#include "engine/systems/input/QeInputSystemModule.h"
#include "input/system/QeInputActionIdWrapper.h"
#include "input/system/QeInputSystem.h"
#include "main/RaceSwitches.h"
#include "platform/input/ScriptInput.h"
#include "tasks/modules/QeApplicationServices.h"
#include "ui/UIManager.h"
#include "ui/controls/MenuDevices.h"

#include <cstdio>
#include <cstring>

namespace ui {

namespace {

// The headless screens by the flow point each waits to fire.
struct ScreenOfPoint {
    // Several screens may share one point. firstScreenOfPoint takes the first entry of a point,
    // while presentScreen walks the whole table to hide the screens that are not wanted.
    const char* point;
    const char* screen;
};
constexpr const char* kBootScreen = "boot";
constexpr const char* kTitleScreen = "title";
// Many screens wait on this point, and frontEndScreen decides which of them is up. The order of
// the table's entries plays no part in that.
constexpr const char* kFrontEndPoint = "feComplete";
constexpr const char* kMainMenuScreen = HeadlessScreens::kMainMenuScreenName;
constexpr const char* kProfileScreen = "profile_select";
constexpr const char* kPlayerJoinScreen = "player_join";
constexpr const char* kOptionsScreen = "options";
constexpr const char* kRaceSetUpScreen = HeadlessScreens::kRaceSetUpScreenName;
constexpr const char* kDriverSelectScreen = HeadlessScreens::kDriverSelectScreenName;
constexpr const char* kPostRacePoint = "PostRaceFinished";
constexpr const char* kResultsScreen = "results";
constexpr const char* kStampsScreen = "unlock_stamps";
constexpr const char* kStandingsScreen = "standings";
// A screen must be listed here to be hidden again, since presentScreen looks for shown screens
// only in this table. Order counts where a point's first entry is used: BootComplete gives the
// boot screen, which screenOfPoint replaces with the title once the sets are loaded. The
// leaderboards stand under two points because they open from both the front end and the post race.
constexpr ScreenOfPoint kScreensOfPoints[] = {
    {"BootComplete", kBootScreen},
    {"BootComplete", kTitleScreen},
    {kFrontEndPoint, kRaceSetUpScreen},
    {kFrontEndPoint, kMainMenuScreen},
    {kFrontEndPoint, kOptionsScreen},
    {kFrontEndPoint, kProfileScreen},
    {kFrontEndPoint, kPlayerJoinScreen},
    {kFrontEndPoint, kDriverSelectScreen},
    {kFrontEndPoint, HeadlessScreens::kStatisticsScreen},
    {kFrontEndPoint, HeadlessScreens::kCareerScreen},
    {kFrontEndPoint, HeadlessScreens::kTimeTrialScreen},
    {kFrontEndPoint, HeadlessScreens::kLeaderboardsScreen},
    {kFrontEndPoint, HeadlessScreens::kContentPacksScreen},
    {kFrontEndPoint, HeadlessScreens::kCustomChampionshipScreen},
    {kFrontEndPoint, HeadlessScreens::kTeamSelectScreen},
    {"loading_complete", "loading"},
    {kPostRacePoint, kResultsScreen},
    {kPostRacePoint, kStampsScreen},
    {kPostRacePoint, kStandingsScreen},
    {kPostRacePoint, HeadlessScreens::kTimeTrialResultsScreen},
    {kPostRacePoint, HeadlessScreens::kLeaderboardsScreen},
    {"RacePause", HeadlessScreens::kRacePauseScreen},
};

// The race set-up's lists in the order Left and Right move among them, each focused by its
// package's entry point. Select on the modifier list switches its modifier on or off instead of
// going on to the driver select.
enum RaceSetUpList : uint32_t {
    // The values index kRaceSetUpLists, so a list added here needs its entry point at the same
    // place there.
    kSetUpModes,
    kSetUpTracks,
    kSetUpLaps,
    kSetUpClasses,
    kSetUpDamage,
    kSetUpGrid,
    kSetUpPowerups,
    kSetUpModifiers,
    kSetUpTeams,
    kRaceSetUpListCount,
};
// In the order of RaceSetUpList. presentScreen starts a newly opened screen at entry 0, so that
// entry has to be the one the screen's own entry point focuses.
constexpr const char* kRaceSetUpLists[kRaceSetUpListCount] = {
    "frontend",        "frontend_tracks", "frontend_laps",      "frontend_classes", "frontend_damage",
    "frontend_grid",   "frontend_powerups", "frontend_modifiers", "frontend_teams"};

// The options screen's tabs by HeadlessScreens::OptionsTab.
constexpr const char* kOptionsTabNames[] = {"video", "sound", "controls"};

// The input scripts' mark for the lead's sign-in.
constexpr const char* kLeadSignedInMark = "lead_signed_in";

// The boot screen's progress label reads it.
constexpr const char* kBootProgress = "boot_progress";

// Where the flow's screens open.
constexpr const char* kStage = "main_stage";
constexpr const char* kScene = "main_scene";

// A null or unlisted point gives an empty string and never null, so screenOfPoint can hand the
// result straight to strcmp.
const char* firstScreenOfPoint(const char* point)
{
    for (const ScreenOfPoint& entry : kScreensOfPoints)
        if (point != nullptr && std::strcmp(entry.point, point) == 0)
            return entry.screen;
    return "";
}

// Null matches nothing, not even another null, so a screen that was not chosen yet compares as
// different from every name.
bool isSame(const char* a, const char* b)
{
    return a != nullptr && b != nullptr && std::strcmp(a, b) == 0;
}

// The menus whose lists the screens' host reads: their entry points focus the lists, so the
// highlight follows the pad.
bool isFrontEndMenu(const char* screen)
{
    // isSelectPressed uses this list to keep Select on these screens from firing the flow's point,
    // and presentScreen uses it to focus their lists on entry. A menu left out would have its
    // Select treated as the press that moves the flow on.
    return isSame(screen, kMainMenuScreen) || isSame(screen, kOptionsScreen) || isSame(screen, HeadlessScreens::kStatisticsScreen) ||
           isSame(screen, HeadlessScreens::kCareerScreen) || isSame(screen, HeadlessScreens::kTimeTrialScreen) ||
           isSame(screen, HeadlessScreens::kLeaderboardsScreen) || isSame(screen, HeadlessScreens::kContentPacksScreen) ||
           isSame(screen, HeadlessScreens::kCustomChampionshipScreen);
}

bool isPlayerScreen(const char* screen)
{
    // While one of these two is up, followPlayerScreens takes the whole update, Select and Back
    // included.
    return isSame(screen, kProfileScreen) || isSame(screen, kPlayerJoinScreen);
}

// A new press of the action on the default map; `wasDown` keeps the last frame's state.
bool newPress(qevo::QeInputSystemModule* input, const qevo::QeInputActionIdWrapper& action, bool* wasDown)
{
    // The state is compared with that of the last call, so each key may be read only once an
    // update: a key held for three updates gives true, false, false. Without an input module the
    // key counts as up.
    const bool down = input != nullptr && input->isActionPressed(qevo::QE_INPUT_DEFAULT_PLAYER, action);
    const bool pressed = down && !*wasDown;
    *wasDown = down;
    return pressed;
}

// The rules the set-up's damage, grid, power-up and modifier lists choose.
game::EventRules rulesOfSetUp(const game::EventDefinitionOptions& options)
{
    // A list with no entries leaves its rule at the default of EventRules, instead of passing
    // index 0 off as the player's choice.
    game::EventRules rules;
    if (options.grid.list.count() > 0)
        rules.gridOrder = int32_t(options.grid.selection.getIndex());
    if (options.damage.list.count() > 0)
        rules.damageOption = int32_t(options.damage.selection.getIndex());
    const char* table = options.selectedPowerupKey();
    if (table != nullptr && table[0] != '\0')
        qevo::qeStringCopy(rules.powerupTable, table, sizeof(rules.powerupTable));
    // Any flag other than 0 becomes exactly 1, so a flag of 4 and a flag of 1 give the same rule.
    for (uint32_t i = 0; i < game::EventRules::kModifiers; ++i)
        rules.modifiers[i] = options.modifierFlags[i] != 0 ? 1 : 0;
    return rules;
}

} // namespace

// Turns the flow's point into the screen to show now. The table gives the starting answer, and the
// state of the boot, the front end or the post race then replaces it. An empty string means that
// no listed screen should be up.
const char* HeadlessScreens::screenOfPoint(const char* point)
{
    const char* screen = firstScreenOfPoint(point);
    // The boot screen shows the sets loading; once they are in, the title waits for the press.
    if (std::strcmp(screen, kBootScreen) == 0 && ui != nullptr && ui->findScreen(kTitleScreen) != nullptr && areBootSetsLoaded())
        return kTitleScreen;
    if (isSame(point, kFrontEndPoint))
        return frontEndScreenUp();
    // A race quit from its pause has no results: the flow passes its post-race point at once.
    if (isSame(point, kPostRacePoint))
        return raceQuit ? "" : postRaceScreenUp();
    return screen;
}

// The first screen is picked when it is first asked for, because it depends on the loaded screens
// and on how the run was started. frontEndScreen keeps the screen that was wanted even when it is
// not loaded; only the answer falls back to the race set-up, so the wanted screen appears once its
// package is in.
const char* HeadlessScreens::frontEndScreenUp()
{
    // Later visits come back to the screen the front end was left on.
    if (frontEndScreen == nullptr)
        frontEndScreen = firstFrontEndScreen();
    return ui != nullptr && ui->findScreen(frontEndScreen) != nullptr ? frontEndScreen : kRaceSetUpScreen;
}

// Both callbacks are needed for the answer: while the flow still waits on BootComplete the title
// is up, and its presses must not be taken for the front end's.
bool HeadlessScreens::isFrontEndUp() const
{
    return ui != nullptr && ui->hasFlowCallback(kFrontEndPoint) && !ui->hasFlowCallback("BootComplete");
}

// Compares with the answer after the fallback, so it holds for the race set-up too when that
// screen stands in for one that is not loaded.
bool HeadlessScreens::isFrontEndScreenUp(const char* screen)
{
    return isFrontEndUp() && isSame(frontEndScreenUp(), screen);
}

bool HeadlessScreens::isFrontEndMenuUp()
{
    return isFrontEndUp() && isFrontEndMenu(frontEndScreenUp());
}

// The pointer is the object that showScreensOf registered, so leaveUI has to remove the callback
// with the same function and pointer.
void HeadlessScreens::onMainMenuChoice(void* screens)
{
    // Heard inside the UI's update: the choice is made at the next one, outside the flow's
    // callbacks, so a quit never changes them while they are being called.
    static_cast<HeadlessScreens*>(screens)->menuChoicePending = true;
}

// Called from isSelectPressed while the main menu is up, so ui is set here. Options, quit and the
// modes with a screen of their own are handled by name; the other race modes meet in the default
// branch.
void HeadlessScreens::chooseMainMenuMode()
{
    const uint32_t mode = blocks.mainMenuSelection().getIndex();
    qevo::qeTraceChannel("UI", "Main menu: %s chosen\n", blocks.mainMenuSelection().getList().textAt(mode));
    // Any other mode ends an earlier time trial, even the ones that open no race, so its state
    // cannot follow the player into another kind of race.
    if (mode != ScreenBlocks::kModeTimeTrial)
        leaveTimeTrial();
    switch (mode) {
    case ScreenBlocks::kModeOptions:
        openFrontEndScreen(kOptionsScreen);
        break;
    case ScreenBlocks::kModeQuit:
        // The UI flow's own quit: the program ends as from any screen that asks for it.
        qevo::qeTraceChannel("UI", "Main menu: quit\n");
        ui->fireFlowCallback(Manager::kQuitGame);
        break;
    case ScreenBlocks::kModeCareer:
        if (ui->findScreen(kCareerScreen) != nullptr)
            openCareer();
        else
            openFrontEndScreen(raceModeScreen());
        break;
    case ScreenBlocks::kModeStatistics:
        if (ui->findScreen(kStatisticsScreen) != nullptr)
            openStatistics();
        else
            qevo::qeTraceChannel("UI", "Main menu: %s opens no screen\n", blocks.mainMenuSelection().getList().textAt(mode));
        break;
    case ScreenBlocks::kModeContentPacks:
        if (ui->findScreen(kContentPacksScreen) != nullptr)
            openContentPacks();
        else
            qevo::qeTraceChannel("UI", "Main menu: %s opens no screen\n", blocks.mainMenuSelection().getList().textAt(mode));
        break;
    case ScreenBlocks::kModeTimeTrial:
        if (ui->findScreen(kTimeTrialScreen) != nullptr) {
            openTimeTrial();
            break;
        }
        // With no time trial screen loaded the mode goes on as an ordinary race mode, through the
        // players and the set-up.
        [[fallthrough]];
    default:
        // Only the championship mode turns this on. Together with the two resets below it decides
        // what selectQuickRace builds: no career championship, no picked tracks, and one race or
        // kChampionshipRaces of them.
        championshipChosen = mode == ScreenBlocks::kModeChampionship;
        careerChosen = -1;
        customPicked = false;
        openFrontEndScreen(raceModeScreen());
        break;
    }
}

// Remembers the index it traced last, so a resting cursor gives one line rather than one at each
// update.
void HeadlessScreens::traceMainMenuFocus()
{
    const uint32_t mode = blocks.mainMenuSelection().getIndex();
    if (mode == menuFocus)
        return;
    menuFocus = mode;
    qevo::qeTraceChannel("UI", "Main menu: %s focused\n", blocks.mainMenuSelection().getList().textAt(mode));
}

// Each screen has a fixed parent and no history is kept. The driver select is the exception, as
// several screens lead to it. The player screens are not handled here because followPlayerScreens
// reads Back for them, and on the main menu Back does nothing.
void HeadlessScreens::goBackToMainMenu()
{
    const char* up = frontEndScreenUp();
    if (isSame(up, kDriverSelectScreen)) {
        // A chosen preset also sets careerChosen, so the preset has to be tested first; otherwise
        // Back would lead to the career hub instead of the preset tab.
        const bool preset = presetChosen;
        if (preset)
            openCustomChampionship();
        else
            openFrontEndScreen(careerChosen >= 0 ? kCareerScreen : timeTrialChosen ? kTimeTrialScreen : kRaceSetUpScreen);
        // Going back undoes a finished pick of tracks. The next race then comes from the set-up's
        // lists unless the tracks are picked again.
        customPicked = false;
        return;
    }
    if (isSame(up, kLeaderboardsScreen)) {
        openFrontEndScreen(kTimeTrialScreen);
        return;
    }
    if (isSame(up, kCustomChampionshipScreen) || isSame(up, kTeamSelectScreen)) {
        openFrontEndScreen(kRaceSetUpScreen);
        return;
    }
    if ((isSame(up, kOptionsScreen) || isSame(up, kRaceSetUpScreen) || isSame(up, kStatisticsScreen) || isSame(up, kCareerScreen) ||
         isSame(up, kTimeTrialScreen) || isSame(up, kContentPacksScreen)) &&
        ui->findScreen(kMainMenuScreen) != nullptr)
        openFrontEndScreen(kMainMenuScreen);
}

// Only records which screen is wanted; presentScreen brings it up when flowScreenUp next runs. The
// pointer is kept and not copied, so the name must outlive the call, as the constants do.
void HeadlessScreens::openFrontEndScreen(const char* screen)
{
    frontEndScreen = screen;
    // Its entry point opens the options screen on the video tab.
    if (isSame(screen, kOptionsScreen))
        optionsTab = OptionsTab::video;
    qevo::qeTraceChannel("UI", "Front end: %s\n", screen);
}

// The registry was given the address of bootProgress, a member of this object, so the entry must
// be gone before the object is.
HeadlessScreens::~HeadlessScreens()
{
    if (bootProgressPublished)
        qevo::qeUIBoundDataRegistry().remove(kBootProgress);
    forgetLeaderboardRead();
}

// Removes what showScreensOf added, with the same function and pointer pairs. It has to run while
// the UI system is still alive, since the callbacks would otherwise go on pointing at this object.
void HeadlessScreens::leaveUI(qevo::QeUISystem& live)
{
    live.removeFlowCallback(kMainMenuChoice, onMainMenuChoice, this);
    live.removeFlowCallback(kPauseChoice, onPauseChoice, this);
    ui = nullptr;
}

// May be called again with another system or with null. The callbacks belong to a system and are
// added each time there is one, while the boot progress goes into the registry once and is tried
// again only if adding it failed.
void HeadlessScreens::showScreensOf(qevo::QeUISystem* system)
{
    ui = system;
    if (ui != nullptr && ui->addFlowCallback(kMainMenuChoice, onMainMenuChoice, this) != qevo::QE_OK)
        qevo::qeTraceChannel("UI", "The main menu's choice has no callback: its list chooses nothing\n");
    if (ui != nullptr && ui->addFlowCallback(kPauseChoice, onPauseChoice, this) != qevo::QE_OK)
        qevo::qeTraceChannel("UI", "The race pause's choice has no callback: its list chooses nothing\n");
    if (!bootProgressPublished)
        bootProgressPublished = qevo::qeUIBoundDataRegistry().add(kBootProgress, &bootProgress, sizeof bootProgress) == qevo::QE_OK;
    blocks.publish();
    driverBlocks.publish();
    join.publish();
    standingsBlocks.publish();
    statsBlocks.publish();
    careerBlocks.publish();
    timeTrialBlocks.publish();
    leaderboardBlocks.publish();
    contentPackBlocks.publish();
    pauseBlocks.publish();
    customBlocks.publish();
    teamBlocks.publish();
}

// Counts the steps of both boot sets together and rounds down: 5 of 8 steps loaded give 500 / 8,
// which is 62. With no steps at all, as when neither set is found, it gives 100 and so avoids a
// division by 0.
uint32_t HeadlessScreens::bootProgressOf(const game::FileManager& files)
{
    uint32_t loaded = 0;
    uint32_t steps = 0;
    for (const int32_t key : {game::kLoadingSetApplication, game::kLoadingSetGameData}) {
        const game::LoadingSet* set = files.findSet(key);
        for (uint32_t i = 0; set != nullptr && i < set->stepCount(); ++i) {
            ++steps;
            loaded += set->getStep(i)->state == game::LOADING_STEP_LOADED ? 1 : 0;
        }
    }
    return steps == 0 ? 100 : loaded * 100 / steps;
}

// The order matters: followPostRace clears the flags of a post race that is over before
// screenOfPoint reads them, and the blocks are refreshed before the screen that shows them is
// presented.
void HeadlessScreens::flowScreenUp(const char* point)
{
    followPostRace(point);
    // The mark of a quit race lasts until the flow is back on the front end, so the post-race
    // point it passes on the way shows no results.
    if (isSame(point, kFrontEndPoint))
        raceQuit = false;
    if (isSame(point, "loading_complete"))
        fileLocalPlayersIntoChosenTeams();
    refreshScreenBlocks(point);
    // While the race is paused, its pause screen or the options opened from it take the place of
    // the point's own screen.
    if (ui != nullptr)
        presentScreen(racePauseUp ? (pauseOptionsUp ? kOptionsScreen : kRacePauseScreen) : screenOfPoint(point));
}

// The boot progress is refreshed whatever the point, even a null one. The rest is filled only for
// the point whose screens read it.
void HeadlessScreens::refreshScreenBlocks(const char* point)
{
    if (const game::FileManager* files = game != nullptr ? game->getFileManager() : nullptr)
        bootProgress = bootProgressOf(*files);
    if (point == nullptr || game == nullptr)
        return;
    const game::RaceManagerSystem* race = game->getRaceManager();
    if (std::strcmp(point, "feComplete") == 0) {
        const qevo::QeConfig* config = game->getApplication() != nullptr ? game->getApplication()->getConfig() : nullptr;
        int32_t karts = int32_t(ScreenBlocks::kMaxKarts);
        if (config != nullptr)
            config->getInt("Race.karts", &karts, int32_t(ScreenBlocks::kMaxKarts));
        // A configured 0 or a negative number is raised to 1 before the cast, so -3 becomes 1 kart
        // rather than a huge unsigned count.
        blocks.setKartCount(karts > 0 ? uint32_t(karts) : 1);
        startRaceSetUpOnCommandLineRace(config);
        refreshResolution();
        refreshDriverSelect();
    } else if (std::strcmp(point, "loading_complete") == 0 && race != nullptr) {
        blocks.setTrackName(race->getWorldName());
    } else if (std::strcmp(point, "PostRaceFinished") == 0 && race != nullptr && !raceQuit) {
        blocks.takeResults(*race);
        traceResultsOnce();
    }
}

// An index outside the list of modes, such as a negative one, shows as 0 by 0, so the row never
// reads past the list.
void HeadlessScreens::refreshResolution()
{
    const Manager* manager = game::GameEventStructureFacade::findUIManager(game);
    if (manager == nullptr)
        return;
    const ManagerData& data = manager->getData();
    if (data.resolution >= 0 && uint32_t(data.resolution) < data.resolutions.size())
        blocks.setResolution(data.resolutions[uint32_t(data.resolution)].width, data.resolutions[uint32_t(data.resolution)].height);
    else
        blocks.setResolution(0, 0);
}

// Called by flowPointReached once the front end's point has fired, for the press that
// isSelectPressed noted on the driver select.
void HeadlessScreens::pickDriver()
{
    // The quick race sets its players up when it is applied, so it keeps the pick for its lead;
    // the career races the lead's player as it is.
    game::GameEventStructureFacade* events = game != nullptr ? game->getEventStructure() : nullptr;
    game::DevSingleMode* race = events != nullptr ? events->getDevSingle() : nullptr;
    const qevo::QeSelection* cursor = qevo::qeUIBoundDataRegistry().find(game::DriverSelectGrid::kName);
    if (race == nullptr || cursor == nullptr || !cursor->hasList() || cursor->getIndex() >= cursor->getList().count())
        return;
    // The cursor is a place in the grid and the driver is the number stored there, so the two need
    // not be equal. The tests above keep the index inside the list.
    const int32_t driver = cursor->getList().numberAt(cursor->getIndex());
    race->setLocalDriver(0, driver);
    game::PlayerSystem* players = game->getPlayerSystem();
    if (game::Player* lead = players != nullptr && events->getCurrentEventId().equals("career") ? players->getLeadPlayer() : nullptr)
        lead->driverChoice = driver;
    qevo::qeTraceChannel("UI", "Driver select: the lead takes driver %d\n", int(driver));
}

// screenWaitsForSelect calls this at each update from the end of the loading screen's hold on, so
// the layout may hear the signal more than once.
void HeadlessScreens::sendLoadDone()
{
    static const uint32_t loadDone = qevo::qeUIHashName("load_done");
    if (qevo::QeUINodeBase* screen = ui != nullptr ? ui->findScreen("loading") : nullptr)
        screen->emitSignal(loadDone);
}

// Made to be repeated every frame: each step acts only where the state still differs from the one
// wanted. An empty name hides the listed screens that are shown and opens nothing.
void HeadlessScreens::presentScreen(const char* screen)
{
    // Checked every frame: the screens' package may load after the flow reached its point.
    for (const ScreenOfPoint& entry : kScreensOfPoints) {
        qevo::QeUINodeBase* node = ui->findScreen(entry.screen);
        // Compared by name and not by entry, so a screen listed under two points is not dismissed
        // through its other entry while it is the wanted one.
        if (node != nullptr && std::strcmp(entry.screen, screen) != 0 && node->isShown())
            dismissScreen(*node, entry.screen);
    }
    qevo::QeUINodeBase* node = screen[0] != '\0' ? ui->findScreen(screen) : nullptr;
    if (node == nullptr)
        return;
    // Showing and tracing happen once per change of screen. The focus cannot be given yet, because
    // the scene may not have opened the screen, so it is left pending for the last step of this
    // method.
    if (std::strcmp(presented, screen) != 0) {
        presented = screen;
        node->setVisible(true);
        entryPending = isFrontEndMenu(screen) || isPlayerScreen(screen) || isSame(screen, kDriverSelectScreen) || isSame(screen, kStampsScreen) ||
                       isSame(screen, kTitleScreen) || isSame(screen, kRaceSetUpScreen) || isSame(screen, kStandingsScreen) ||
                       isSame(screen, kTimeTrialResultsScreen) || isSame(screen, kRacePauseScreen) ||
                       isSame(screen, kTeamSelectScreen);
        qevo::qeTraceChannel("UI", "Screen %s shown\n", screen);
    }
    // The stages package may be built after the screen's: the screen opens once the scene is there,
    // and the scene hears every local player from then on, whatever the flow asked of it before
    // (a command-line race's computer drivers hold the first pads, so the menus' pad may be any).
    if (!ui->isScreenOpen(kStage, kScene, screen))
        ui->attachToControl(kStage, kScene, screen);
    if (!sceneHearsPlayers && ui->isScreenOpen(kStage, kScene, screen)) {
        // Set first and then combined with each player's result: a single failure turns it back to
        // false, and all the players are tried again at the next frame.
        sceneHearsPlayers = true;
        for (uint32_t player = 0; player < kMenuPlayers; ++player) {
            const qevo::QEerrno listened = ui->addControlListener(kStage, kScene, player);
            sceneHearsPlayers = sceneHearsPlayers && (listened == qevo::QE_OK || listened == qevo::QE_EINVAL); // 22: it did already
        }
    }
    // Once open: the entry's focus reaches the list only in a screen that is up.
    if (entryPending && ui->isScreenOpen(kStage, kScene, screen)) {
        entryPending = false;
        ui->activateEntryPoint(screen);
        // The entry point has just put the focus on the screen's first list, so Left and Right
        // must count from there again.
        setUpList = 0;
    }
}

void HeadlessScreens::dismissScreen(qevo::QeUINodeBase& screen, const char* name)
{
    screen.setVisible(false);
    ui->detachFromControl(kStage, kScene, name); // 2 when it was not open: only hidden
    // Forgetting the name makes the next showing of this screen count as a new one, so it is made
    // visible and focused again.
    if (std::strcmp(presented, name) == 0)
        presented = "";
}

// Reads the keys, hands their presses to the screen that is up and returns true when the flow's
// point should fire. The order is a priority: the race pause comes first, then the player screens,
// then the other screens, and a step that uses up the press returns at once so that nothing later
// acts on it too.
bool HeadlessScreens::isSelectPressed()
{
    // Asked at the start of every UI update: a screen waiting now says so again below.
    shown = "";
    // A race named on the command line goes straight through every screen; the run's
    // configuration does not change, so it is asked once.
    if (commandLineRace < 0) {
        // Below 0 means not asked yet. The answer becomes 1 or 0, and shortcutRun and menusRace
        // are settled in the same step.
        const qevo::QeConfig* config = game != nullptr && game->getApplication() != nullptr ? game->getApplication()->getConfig() : nullptr;
        // A UI script presses for the screens of a command-line race; else they pass by themselves.
        commandLineRace = game::isCommandLineRace(config) && !game::isMenuScriptedRace(config) ? 1 : 0;
        shortcutRun = isShortcutRun(config);
        menusRace = !game::isCommandLineRace(config);
    }
    const bool mainMenuUp = isFrontEndScreenUp(kMainMenuScreen);
    // A choice heard while another screen was up is dropped.
    const bool chosen = menuChoicePending && mainMenuUp;
    // Cleared at every update after being read, so a choice is acted on at the first update that
    // sees it or not at all.
    menuChoicePending = false;
    if (shortcutRun && isFrontEndUp())
        return true; // the title's shortcut chose the race
    if (mainMenuUp)
        traceMainMenuFocus();
    static const qevo::QeInputActionIdWrapper select("Menu Select");
    static const qevo::QeInputActionIdWrapper back("Menu Back");
    // For a command-line race the first half is already true, so the key is not read and each
    // update counts as a press.
    const bool pressed = commandLineRace != 0 || newPress(input, select, &selectWasDown);
    const bool backPressed = newPress(input, back, &backWasDown);
    // Read once an update: a second read in the same update would see no new press.
    static const qevo::QeInputActionIdWrapper left("Menu Left");
    static const qevo::QeInputActionIdWrapper right("Menu Right");
    const bool leftPressed = newPress(input, left, &leftWasDown);
    const bool rightPressed = newPress(input, right, &rightWasDown);
    static const qevo::QeInputActionIdWrapper button3("Menu Button3");
    const bool button3Pressed = newPress(input, button3, &button3WasDown);
    tellRaceFinished();
    static const qevo::QeInputActionIdWrapper pauseRace("Pause Race");
    // A paused race answers first, so the presses meant for its list never reach the menus behind
    // it. The pause key is read through newPress like the others, and pauseWasDown also tells the
    // pause when the opening press is let go.
    if (followRacePause(newPress(input, pauseRace, &pauseWasDown), {pressed, backPressed, leftPressed, rightPressed, button3Pressed}))
        return false;
    noteSelectingPlace();
    if (followPlayerScreens(pressed, backPressed))
        return false;
    // The track choice's Button3 opens the leaderboard: that press is not the board's own.
    const bool leaderboardWasUp = isFrontEndScreenUp(kLeaderboardsScreen) || leaderboardUp;
    if (isFrontEndScreenUp(kOptionsScreen))
        followOptionsScreen(pressed, leftPressed, rightPressed, button3Pressed);
    if (isFrontEndScreenUp(kStatisticsScreen))
        followStatistics(leftPressed, rightPressed);
    if (isFrontEndScreenUp(kCareerScreen))
        careerBlocks.refresh();
    if (isFrontEndScreenUp(kTimeTrialScreen))
        followTimeTrial(button3Pressed);
    if (isFrontEndScreenUp(kContentPacksScreen))
        followContentPacks(leftPressed, rightPressed);
    if (isFrontEndScreenUp(kCustomChampionshipScreen))
        followCustomChampionship(leftPressed, rightPressed);
    // In the championship mode Button3 on the set-up opens the track picker. Returning at once
    // keeps the rest of this update from acting on the screen just opened.
    if (button3Pressed && championshipChosen && isFrontEndScreenUp(kRaceSetUpScreen) && ui != nullptr &&
        ui->findScreen(kCustomChampionshipScreen) != nullptr) {
        openCustomChampionship();
        return false;
    }
    static const qevo::QeInputActionIdWrapper down("Menu Down");
    static const qevo::QeInputActionIdWrapper up("Menu Up");
    const bool downPressed = newPress(input, down, &downWasDown);
    const bool upPressed = newPress(input, up, &upWasDown);
    // The leaderboard opens from the front end or after a time trial, so either state lets it
    // follow the keys.
    if (isFrontEndScreenUp(kLeaderboardsScreen) || (leaderboardUp && ui != nullptr && ui->hasFlowCallback(kPostRacePoint)))
        followLeaderboard(downPressed, upPressed, leftPressed, rightPressed, button3Pressed && leaderboardWasUp);
    // The verdict waits until the results screen is open in the scene, because a signal sent
    // earlier would not be heard there.
    if (timeTrialSignalsPending && ui != nullptr && ui->isScreenOpen(kStage, kScene, kTimeTrialResultsScreen))
        sendTimeTrialVerdict();
    // Comes after the screens' own steps, which thus still see the screen being left; the tests
    // below already see the one Back opened.
    if (backPressed && isFrontEndUp())
        goBackToMainMenu();
    if (isFrontEndScreenUp(kTeamSelectScreen))
        followTeamSelect(leftPressed, rightPressed);
    // Left is passed as a step of 8, one less than the nine lists, which the modulo turns into one
    // step back. With both keys pressed Right wins.
    if ((leftPressed || rightPressed) && isFrontEndScreenUp(kRaceSetUpScreen))
        moveAmongRaceSetUpLists(rightPressed ? 1 : int32_t(kRaceSetUpListCount) - 1);
    // letsScreenFire reads this flag after the update, so it must be false unless a press here
    // really was left over for the flow.
    pressFiresPoint = false;
    if (pressed && setUpList == kSetUpModifiers && isFrontEndScreenUp(kRaceSetUpScreen))
        return false;
    // Played through the menus, the lead's press on the driver select gives it the driver under the
    // grid's cursor once the quick race has its players (the press moves the flow on before the
    // grid hears it).
    if (pressed && commandLineRace == 0 && !shortcutRun && isFrontEndScreenUp(kDriverSelectScreen))
        driverPickPending = true;
    // On a screen outside the menus a press is first offered to pressOpensNextScreen. Only a press
    // that opened nothing fires the point, and without a press the method is not called at all, as
    // it would change the screen.
    if (!isFrontEndMenuUp()) {
        pressFiresPoint = pressed && !pressOpensNextScreen();
        return pressFiresPoint;
    }
    // The career hub's Select races its focused championship; the options' rows and the
    // statistics take their own presses.
    if (isSame(frontEndScreenUp(), kCareerScreen)) {
        if (pressed)
            pressOnCareer();
        return false;
    }
    if (isSame(frontEndScreenUp(), kTimeTrialScreen)) {
        if (pressed)
            pressOnTimeTrial();
        return false;
    }
    if (isSame(frontEndScreenUp(), kCustomChampionshipScreen)) {
        if (pressed)
            pressOnCustomChampionship();
        return false;
    }
    // Every listed pack is owned: Select there buys nothing.
    if (isSame(frontEndScreenUp(), kLeaderboardsScreen) || isSame(frontEndScreenUp(), kContentPacksScreen))
        return false;
    // The main menu's Select is its list's: the layout notified the choice. A command-line race
    // presses for itself and takes the mode the list is on.
    if (chosen || (commandLineRace != 0 && pressed && mainMenuUp))
        chooseMainMenuMode();
    return false;
}

// Asks for the two sets that bootProgressOf measures; areBootSetsLoaded tells when both are in and
// the title may follow the boot screen.
void HeadlessScreens::loadBootSets()
{
    game::FileManager* files = game != nullptr ? game->getFileManager() : nullptr;
    if (files == nullptr)
        return;
    files->loadSet(game::kLoadingSetApplication);
    files->loadSet(game::kLoadingSetGameData);
}

// Without a file manager the sets count as not loaded, which keeps the boot screen up.
bool HeadlessScreens::areBootSetsLoaded()
{
    game::FileManager* files = game != nullptr ? game->getFileManager() : nullptr;
    return files != nullptr && files->setStatus(game::kLoadingSetApplication) == game::kLoadingSetLoaded &&
           files->setStatus(game::kLoadingSetGameData) == game::kLoadingSetLoaded;
}

// The kart choice has to be loaded, while the race world and the trios only must not be moving:
// for those two any other status lets the loading screen end.
bool HeadlessScreens::isRaceLoadDone()
{
    game::FileManager* files = game != nullptr ? game->getFileManager() : nullptr;
    return files != nullptr && files->setStatus(game::kLoadingSetKartChoice) == game::kLoadingSetLoaded &&
           files->setStatus(game::kLoadingSetRaceWorld) != game::kLoadingSetMoving &&
           files->setStatus(game::kLoadingSetTrios) != game::kLoadingSetMoving;
}

// The setting must be read without an error and be true. A command-line race rules the shortcut
// out even when the setting is on.
bool HeadlessScreens::isShortcutRun(const qevo::QeConfig* config)
{
    bool skip = false;
    return config != nullptr && !game::isCommandLineRace(config) && config->getBool("UI.skipFE", &skip, false) == qevo::QE_OK && skip;
}

bool HeadlessScreens::skipFrontEnd()
{
    // The race set-up stands in for the front end's choices: its press always races the quick
    // race (selectQuickRace), whose choice the title's shortcut may already have made.
    return true;
}

// The players screen's choice: "Race.players" local players (one without the setting).
void HeadlessScreens::selectLocalPlayers()
{
    // Once the lead has signed in, the pads that joined decide the number of players and the
    // setting is not read.
    if (join.isLeadSignedIn()) {
        handJoinedPlayersToEvent();
        return;
    }
    const qevo::QeConfig* config = game != nullptr && game->getApplication() != nullptr ? game->getApplication()->getConfig() : nullptr;
    int32_t players = 1;
    // A number outside 1 to 4 is ignored and the selection stays as it was. The list counts from
    // 0, so 3 players select index 2.
    if (config == nullptr || config->getInt("Race.players", &players, 1) != qevo::QE_OK || players < 1 || players > 4)
        return;
    if (qevo::QeSelection* selection = qevo::qeUIBoundDataRegistry().find("players_collection"))
        selection->setIndex(uint32_t(players - 1));
}

// The steps build on one another. defineRaceOfCareer decides which mode is selected and may move
// the track selection, the players are handed over before startEvent, the set-up's race is defined
// after it, and the track's name is read last.
void HeadlessScreens::selectQuickRace()
{
    const qevo::QeConfig* config = game != nullptr && game->getApplication() != nullptr ? game->getApplication()->getConfig() : nullptr;
    if (isShortcutRun(config)) {
        qevo::qeTraceChannel("UI", "Front end skipped: the title's shortcut chose the race\n");
        return;
    }
    game::GameEventStructureFacade* events = game != nullptr ? game->getEventStructure() : nullptr;
    if (events == nullptr)
        return;
    // A championship chosen on the career hub is raced as the career's; anything else as the set-up's.
    const bool career = defineRaceOfCareer(*events);
    // A mode that cannot be selected ends the method here, before the players or the race's world
    // are touched.
    if (events->selectMode(career ? "career" : "dev_single") != qevo::QE_OK)
        return;
    selectLocalPlayers();
    events->startEvent();
    if (!career) {
        defineRaceOfSetUp(*events);
        takeTeamModeIntoEvent(*events);
    }
    // The track screen's choice: the selected track of the track list.
    const char* track = events->getSelectedTrack();
    game::RaceManagerSystem* race = game->getRaceManager();
    // An empty or null track name is not passed on, so the race manager keeps the world it had.
    if (race != nullptr && track != nullptr && track[0] != '\0')
        race->setWorldName(track);
    qevo::qeTraceChannel("UI", "Front end skipped: dev_single on %s\n", race != nullptr ? race->getWorldName() : "");
}

// Joins the run's computer-driver setting, the set-up's rules and the races to run. A finished
// pick of tracks goes first; otherwise the race set-up supplies kChampionshipRaces races for a
// championship and one for anything else.
void HeadlessScreens::defineRaceOfSetUp(game::GameEventStructureFacade& events)
{
    game::DevSingleMode* race = events.getDevSingle();
    if (race == nullptr)
        return;
    // The set-up screens show no computer-driver setting: the run's, else the difficulty scaling.
    const qevo::QeConfig* config = game != nullptr && game->getApplication() != nullptr ? game->getApplication()->getConfig() : nullptr;
    // The default stands here and in getString: this one covers a run without a configuration, the
    // other a configuration without the setting.
    char setting[game::RaceSwitches::kAISettingBytes] = "banded";
    if (config != nullptr)
        config->getString("Race.aiSetting", setting, sizeof(setting), "banded");
    race->selectAISetting(setting);
    const Manager* manager = game::GameEventStructureFacade::findUIManager(game);
    // Without a UI manager there are no lists to read, so the race gets the default rules.
    const game::EventRules rules = manager != nullptr ? rulesOfSetUp(manager->getData().eventDefinition) : game::EventRules();
    if (!defineRaceOfCustomChampionship(*race, rules))
        race->defineFromRaceSetUp(championshipChosen ? kChampionshipRaces : 1, &rules);
    qevo::qeTraceChannel("UI", "Race set-up: %s, %s, %d laps, class %d, %u races\n", events.getSelectedTrack(),
                         game::raceModeName(uint32_t(race->raceMode)), int(race->selectedLaps()), int(race->kartClass),
                         unsigned(race->getRaceCount()));
    // Three bytes for each modifier hold a comma and two digits, and one more holds the end, so
    // indices up to 99 fit. Modifiers 0 and 4 switched on are traced as 0,4.
    char modifiers[game::EventRules::kModifiers * 3 + 1] = "";
    for (uint32_t i = 0, used = 0; i < game::EventRules::kModifiers; ++i)
        if (rules.modifiers[i] != 0)
            used += uint32_t(std::snprintf(modifiers + used, sizeof(modifiers) - used, used == 0 ? "%u" : ",%u", unsigned(i)));
    qevo::qeTraceChannel("UI", "Race set-up rules: grid %d, damage %d, power-ups %s, modifiers %s\n", int(rules.gridOrder),
                         int(rules.damageOption), rules.powerupTable, modifiers[0] != '\0' ? modifiers : "none");
}

// Carries the command line's track, laps and mode over to the set-up's lists, so the screens show
// the race that was asked for. It is called at each refresh of the front end, and game is already
// tested there.
void HeadlessScreens::startRaceSetUpOnCommandLineRace(const qevo::QeConfig* config)
{
    // Once a run: later visits keep what the player chose.
    if (setUpStarted || !game::isCommandLineRace(config))
        return;
    game::GameEventStructureFacade* events = game->getEventStructure();
    game::DevSingleMode* race = events != nullptr ? events->getDevSingle() : nullptr;
    if (race == nullptr)
        return;
    // Set only once the race is found, so a refresh that comes before the event structure exists
    // is followed by another try.
    setUpStarted = true;
    char track[game::RaceSwitches::kTrackBytes] = "";
    int32_t laps = 0;
    int32_t mode = 0;
    config->getString("Race.track", track, sizeof(track), "");
    config->getInt("Race.laps", &laps, 0);
    config->getInt("Race.mode", &mode, 0);
    const int32_t trackIndex = events->getTracks().list.indexOf(track);
    // A track the list does not know gives -1 and leaves the selection where it was.
    if (trackIndex >= 0)
        events->getTracks().selection.setIndex(uint32_t(trackIndex));
    race->selectLaps(laps);
    // A negative mode is kept from the cast, which would turn it into a huge number, and then
    // selects nothing.
    const int32_t modeIndex = mode >= 0 ? events->getRaceModes().list.indexOf(game::raceModeName(uint32_t(mode))) : -1;
    if (modeIndex >= 0)
        events->getRaceModes().selection.setIndex(uint32_t(modeIndex));
}

void HeadlessScreens::moveAmongRaceSetUpLists(int32_t step)
{
    // The step must not be negative. One back is passed as 8: from list 0 it gives 8, the last,
    // and from list 3 it gives 11 modulo 9, which is 2. A step of -1 would wrap at 32 bits and
    // lead from list 0 to list 3.
    setUpList = (setUpList + uint32_t(step)) % uint32_t(kRaceSetUpListCount);
    // The index has moved even when the entry point cannot be activated. Only the trace is left
    // out then, and the next press goes on from the new index.
    if (ui->activateEntryPoint(kRaceSetUpLists[setUpList]) == qevo::QE_OK)
        qevo::qeTraceChannel("UI", "Race set-up: %s\n", kRaceSetUpLists[setUpList]);
}

// True when the press was used to open another screen, so the flow's point must not fire for it.
// Before the race the set-up leads to the team select or the driver select. After it, each press
// advances by one screen, and the flags set here tell postRaceScreenUp how far it has come.
bool HeadlessScreens::pressOpensNextScreen()
{
    if (ui == nullptr)
        return false;
    // A press on the set-up starts the way to the driver select anew, so an earlier pass through
    // the team select no longer counts.
    if (isFrontEndScreenUp(kRaceSetUpScreen))
        teamSelectPassed = false;
    // Tested before the driver select, because a team race has to go through the team select
    // first.
    if (isFrontEndScreenUp(kRaceSetUpScreen) && isTeamRaceChosen() && ui->findScreen(kTeamSelectScreen) != nullptr) {
        openTeamSelect();
        return true;
    }
    if ((isFrontEndScreenUp(kRaceSetUpScreen) || isFrontEndScreenUp(kTeamSelectScreen)) && ui->findScreen(kDriverSelectScreen) != nullptr) {
        // Must be asked before openFrontEndScreen, after which the team select is no longer the
        // screen that is up.
        teamSelectPassed = isFrontEndScreenUp(kTeamSelectScreen);
        openFrontEndScreen(kDriverSelectScreen);
        return true;
    }
    // On the driver select no post-race callback exists yet, so its press ends here and fires the
    // front end's point. The stamps are the last page, so a press there fires the post-race point
    // in the same way.
    if (!ui->hasFlowCallback(kPostRacePoint) || stampsUp)
        return false;
    // A time trial's results are followed by its panel and then the track's leaderboard.
    if (isTimeTrialRace() && !timeTrialResultsUp && !leaderboardUp && ui->findScreen(kTimeTrialResultsScreen) != nullptr) {
        // The flag keeps this branch from being taken twice: the first press opens this panel, the
        // next one the leaderboard, and the one after that goes on to the tests below.
        timeTrialResultsUp = true;
        qevo::qeTraceChannel("UI", "Post race: %s\n", kTimeTrialResultsScreen);
        openTimeTrialResults();
        return true;
    }
    if (isTimeTrialRace() && !leaderboardUp && ui->findScreen(kLeaderboardsScreen) != nullptr) {
        leaderboardUp = true;
        qevo::qeTraceChannel("UI", "Post race: %s\n", kLeaderboardsScreen);
        const game::RaceManagerSystem* race = game->getRaceManager();
        const game::RaceSessionState* session = timeTrialSession();
        // The session took the race's track and class when the race was prepared.
        openLeaderboard(race != nullptr ? race->getWorldName() : "", session != nullptr ? int32_t(session->currentTrack) : -1,
                        session != nullptr ? int32_t(session->currentClass) : 0);
        return true;
    }
    // A championship's race shows the standings after its results; the unlock page comes after
    // the last race's, and a press on the last screen of an earlier race goes on to the next.
    if (!standingsUp && isChampionshipRace() && ui->findScreen(kStandingsScreen) != nullptr) {
        standingsUp = true;
        qevo::qeTraceChannel("UI", "Post race: %s\n", kStandingsScreen);
        return true;
    }
    const game::GameEventStructureFacade* events = game != nullptr ? game->getEventStructure() : nullptr;
    if (events != nullptr && events->hasNextEvent())
        return false;
    if (ui->findScreen(kStampsScreen) != nullptr) {
        stampsUp = true;
        qevo::qeTraceChannel("UI", "Post race: %s\n", kStampsScreen);
        return true;
    }
    return false;
}

// Puts the post-race flags back so that the next race starts on its results screen again.
// postRaceLeft is set by leaveScreensOfPoint when the point fires, so nothing is cleared while the
// player is still on these screens.
void HeadlessScreens::followPostRace(const char* point)
{
    // The fired point stays waited on until the flow moves: its screen stays up till then.
    if (!postRaceLeft || isSame(point, kPostRacePoint))
        return;
    postRaceLeft = false;
    stampsUp = false;
    standingsUp = false;
    resultsTraced = false;
    timeTrialResultsUp = false;
    leaderboardUp = false;
    timeTrialSignalsPending = false;
}

// refreshScreenBlocks calls this at each refresh of the post-race point. The flag spares the trace
// from repeats and, more importantly, takes the standings and records the career's result once a
// race.
void HeadlessScreens::traceResultsOnce()
{
    if (resultsTraced)
        return;
    resultsTraced = true;
    for (uint32_t row = 0; row < blocks.getResultCount(); ++row)
        qevo::qeTraceChannel("UI", "Results row %u: %s %s %s\n", unsigned(row + 1),
                             blocks.getResultText(row, ScreenBlocks::kColumnPosition),
                             blocks.getResultText(row, ScreenBlocks::kColumnKart),
                             blocks.getResultText(row, ScreenBlocks::kColumnTime));
    traceTeamResults();
    takeStandings();
}

// A championship of one event counts as a single race and gives null, as does a missing event
// structure, mode or championship. So the standings appear only where there is a series to add up.
const game::CustomChampionship* HeadlessScreens::championshipRaced() const
{
    game::GameEventStructureFacade* events = game != nullptr ? game->getEventStructure() : nullptr;
    game::EventStructureMode* mode = events != nullptr ? events->getCurrentMode() : nullptr;
    const game::CustomChampionship* championship = mode != nullptr ? mode->getCurrentChampionship() : nullptr;
    return championship != nullptr && championship->getEventCount() > 1 ? championship : nullptr;
}

bool HeadlessScreens::isChampionshipRace() const
{
    return championshipRaced() != nullptr;
}

void HeadlessScreens::takeStandings()
{
    game::RaceManagerSystem* race = game->getRaceManager();
    const game::CustomChampionship* championship = championshipRaced();
    if (race == nullptr || championship == nullptr)
        return;
    // The index counts from 0 and the event from 1. In a championship of three, index 2 gives
    // event 3, which equals the count: the last race is done, and its standings go into the
    // career. The index must therefore still be that of the race just run.
    const uint32_t event = championship->getCurrentIndex() + 1;
    standingsBlocks.take(race->getStandings(), event, championship->getEventCount());
    if (event == championship->getEventCount())
        foldCareerResult(race->getStandings());
    qevo::qeTraceChannel("UI", "Standings: %s\n", standingsBlocks.getEventText());
    for (uint32_t row = 0; row < standingsBlocks.getRowCount(); ++row)
        qevo::qeTraceChannel("UI", "Standings row %u: %s %s race %s total %s\n", unsigned(row + 1),
                             standingsBlocks.getText(row, StandingsBlocks::kColumnPosition),
                             standingsBlocks.getText(row, StandingsBlocks::kColumnDriver),
                             standingsBlocks.getText(row, StandingsBlocks::kColumnRace),
                             standingsBlocks.getText(row, StandingsBlocks::kColumnTotal));
}

// The grid is filled first, so the cursor read below belongs to the current list of drivers.
// Without a cursor or a lead player, index 0 stands in for each.
void HeadlessScreens::refreshDriverSelect()
{
    if (game::PlayerSystem* players = game->getPlayerSystem())
        players->fillDriverSelectGrid();
    const game::DatabasesSystem* databases = game->getDatabases();
    const qevo::QeSelection* grid = qevo::qeUIBoundDataRegistry().find(game::DriverSelectGrid::kName);
    const game::PlayerSystem* players = game->getPlayerSystem();
    const game::Player* lead = players != nullptr ? players->getLeadPlayer() : nullptr;
    driverBlocks.fill(databases != nullptr ? databases->getStore() : nullptr, grid != nullptr ? grid->getIndex() : 0,
                      lead != nullptr ? lead->trioIndex : 0);
}

// Asked from the last screen back to the first, because the flags stay set as the player moves on.
// After a time trial's panel and leaderboard both flags are on, and the later screen has to win.
const char* HeadlessScreens::postRaceScreenUp() const
{
    if (stampsUp)
        return kStampsScreen;
    if (leaderboardUp)
        return kLeaderboardsScreen;
    if (timeTrialResultsUp)
        return kTimeTrialResultsScreen;
    return standingsUp ? kStandingsScreen : kResultsScreen;
}

// Where a press may open another screen instead, the point fires only when isSelectPressed left
// the press over in pressFiresPoint. Points without such screens are not held back.
bool HeadlessScreens::letsScreenFire(const char* point)
{
    const bool driverSelect = isSame(point, kFrontEndPoint) && ui != nullptr && ui->findScreen(kDriverSelectScreen) != nullptr;
    const bool stamps = isSame(point, kPostRacePoint) && ui != nullptr &&
                        (ui->findScreen(kStampsScreen) != nullptr || ui->findScreen(kStandingsScreen) != nullptr);
    return !(driverSelect || stamps) || pressFiresPoint;
}

// Decides where the front end comes back after a race. Passing the stamps leads to the main menu;
// otherwise a front end left on the driver select goes one screen back, so a new race begins with
// its choices and not with the driver.
void HeadlessScreens::leaveScreensOfPoint(const char* point)
{
    if (!isSame(point, kPostRacePoint))
        return;
    const bool stampsShown = stampsUp;
    // Only notes that the post race is being left. The flags themselves are kept for
    // followPostRace, as the last screen stays up until the flow moves.
    postRaceLeft = true;
    if (stampsShown && ui != nullptr && ui->findScreen(kMainMenuScreen) != nullptr)
        openFrontEndScreen(kMainMenuScreen);
    else if (isSame(frontEndScreen, kDriverSelectScreen))
        openFrontEndScreen(timeTrialChosen ? kTimeTrialScreen : kRaceSetUpScreen);
}

// The driver pick is for the front end's point only. It is dropped at whichever point comes next,
// so a press can never choose a driver for a later race.
void HeadlessScreens::flowPointReached(const char* point)
{
    if (isSame(point, kFrontEndPoint) && driverPickPending)
        pickDriver();
    driverPickPending = false;
    leaveScreensOfPoint(point);
    // A point past the table's room is not counted.
    for (Visits& slot : reached) {
        // Slots fill from the front, so the first empty one means the point is new. It is claimed
        // here, and the comparison below then counts its first visit.
        if (slot.point[0] == '\0')
            qevo::qeStringCopy(slot.point, point, sizeof(slot.point));
        if (std::strcmp(slot.point, point) == 0) {
            ++slot.count;
            return;
        }
    }
}

// Gives 0 for a point that never fired and for one that found no free slot in flowPointReached.
uint32_t HeadlessScreens::reachedCount(const char* point) const
{
    for (const Visits& slot : reached)
        if (std::strcmp(slot.point, point) == 0)
            return slot.count;
    return 0;
}

void HeadlessScreens::screenWaitsForSelect(const char* point)
{
    shown = screenOfPoint(point);
    reachVisitMarks(point);
    // The point is compared by its address, so the count goes on only while the same string is
    // passed in again. Another point starts at 1, which makes each loading screen wait out its own
    // hold.
    readyUpdates = readyPoint == point ? readyUpdates + 1 : 1;
    readyPoint = point;
    // Held a moment once the race is loaded, so the screen is seen (and can be captured) rather
    // than flashed for one frame.
    if (std::strcmp(point, "loading_complete") == 0 && readyUpdates >= kLoadingScreenHold)
        sendLoadDone();
}

w32::ScriptInputBackend* HeadlessScreens::inputScript() const
{
    qevo::QeApplicationServices* application = game != nullptr ? game->getApplication() : nullptr;
    return application != nullptr ? application->getScriptedInput() : nullptr;
}

// Lets an input script wait for a certain visit to a screen. It runs at each update a point waits
// and reaches the same marks again, but the visit count rises only when a visit begins.
void HeadlessScreens::reachVisitMarks(const char* point)
{
    w32::ScriptInputBackend* script = inputScript();
    if (script == nullptr)
        return;
    script->reachMark(point);
    // A point's later visits have marks of their own ("feComplete.2"): a mark once reached stays.
    // A visit begins when another point waited last.
    const bool newVisit = waiting == nullptr || std::strcmp(waiting, point) != 0;
    // The pointer is kept for the comparison at the next call, so the point's text has to outlive
    // this one.
    waiting = point;
    uint32_t slot = 0;
    // Stops at the point's own slot or at the first empty one. When the table is full of other
    // points, this point gets its plain mark but no numbered ones.
    while (slot < kCountedPoints && visits[slot].point[0] != '\0' && std::strcmp(visits[slot].point, point) != 0)
        ++slot;
    if (slot == kCountedPoints)
        return;
    if (visits[slot].point[0] == '\0')
        qevo::qeStringCopy(visits[slot].point, point, sizeof(visits[slot].point));
    // With feComplete, loading_complete and feComplete waiting in turn, the third visit is a new
    // one again and reaches feComplete.2.
    if (newVisit) {
        ++visits[slot].count;
        qevo::qeTraceChannel("UI", "Screen %s waits for a press (visit %u)\n", point, unsigned(visits[slot].count));
    }
    // The 12 bytes added to the name's size leave room for the dot and for the ten digits a 32-bit
    // count can have.
    char counted[sizeof(visits[slot].point) + 12];
    std::snprintf(counted, sizeof(counted), "%s.%u", point, unsigned(visits[slot].count));
    script->reachMark(counted);
}

// The profile screen comes first only when the menus are played by hand. A command-line race, a
// shortcut run and a run whose command line was not asked about yet start on the main menu, where
// no sign-in is waited for.
const char* HeadlessScreens::firstFrontEndScreen() const
{
    const bool menusPlayed = commandLineRace == 0 && !shortcutRun;
    return menusPlayed && ui != nullptr && ui->findScreen(kProfileScreen) != nullptr ? kProfileScreen : kMainMenuScreen;
}

// Played by hand, a race mode goes through the player join before the set-up, if that screen is
// loaded. Other runs go straight to the set-up.
const char* HeadlessScreens::raceModeScreen() const
{
    const bool menusPlayed = commandLineRace == 0 && !shortcutRun;
    return menusPlayed && ui != nullptr && ui->findScreen(kPlayerJoinScreen) != nullptr ? kPlayerJoinScreen : kRaceSetUpScreen;
}

// Notes which device pressed Select or Start, so that the player holding it becomes the lead at
// the sign-in. It stops once the lead is signed in. If several devices press in one update the
// highest place stays, as the loop runs to its end.
void HeadlessScreens::noteSelectingPlace()
{
    if (join.isLeadSignedIn())
        return;
    const Manager* manager = game::GameEventStructureFacade::findUIManager(game);
    const MenuDevices* devices = manager != nullptr ? manager->getMenuDevices() : nullptr;
    for (uint32_t place = 0; devices != nullptr && place < devices->count(); ++place)
        if (devices->device(place) != nullptr &&
            (devices->pressed(place, MenuPress::select) || devices->pressed(place, MenuPress::start)))
            leadPlace = int32_t(place);
}

// True means a player screen was up and has used this update, so isSelectPressed stops there. The
// profile screen signs the lead in and then passes to the main menu; the join screen gathers the
// other players and passes to the set-up or back to the menu.
bool HeadlessScreens::followPlayerScreens(bool selectPressed, bool backPressed)
{
    if (!isFrontEndUp() || game == nullptr)
        return false;
    const char* up = frontEndScreenUp();
    if (!isPlayerScreen(up))
        return false;
    game::PlayerSystem* players = game->getPlayerSystem();
    Manager* manager = game::GameEventStructureFacade::findUIManager(game);
    const MenuDevices* devices = manager != nullptr ? manager->getMenuDevices() : nullptr;
    if (players == nullptr) {
        // Nobody to sign in or join: the screens pass.
        openFrontEndScreen(isSame(up, kProfileScreen) ? kMainMenuScreen : kRaceSetUpScreen);
        return true;
    }
    // Arriving on another player screen restarts the count that keeps the opening press from being
    // read as a join press.
    if (!isSame(up, shownPlayerScreen)) {
        shownPlayerScreen = up;
        playerScreenUpdates = 0;
    }
    ++playerScreenUpdates;
    // The place noted by an earlier press is preferred; without one, the device pressing right now
    // is asked. With no devices the place stays negative, which stands for none.
    const int32_t place = leadPlace >= 0 || devices == nullptr ? leadPlace : PlayerJoin::pressingPlace(*devices);
    if (isSame(up, kProfileScreen)) {
        // The screen's sign-in control takes the chosen device once the screen is up to hear it.
        static const uint32_t signIn = qevo::qeUIHashName("sign_in");
        qevo::QeUINodeBase* screen = ui != nullptr && ui->isScreenOpen(kStage, kScene, kProfileScreen) ? ui->findScreen(kProfileScreen) : nullptr;
        if (screen != nullptr && join.askScreenSignIn(*players, devices, place))
            screen->emitSignal(signIn);
        // Read before completeLeadSignIn, so the script's mark is reached at the update that
        // completes the sign-in and not at each one after it.
        const bool wasSignedIn = join.isLeadSignedIn();
        // An input script waits on the mark for the lead's sign-in, whose profile load takes a while.
        if (join.completeLeadSignIn(*players, manager) && !wasSignedIn && inputScript() != nullptr)
            inputScript()->reachMark(kLeadSignedInMark);
        // The counter rises only once the lead is signed in, because the first test fails before
        // that. The profile thus stays on screen for the whole hold after the sign-in, however
        // long the load took.
        if (join.isLeadSignedIn() && ++profileHeldUpdates >= kProfileScreenHold)
            openFrontEndScreen(kMainMenuScreen);
    } else {
        // The lead joined on the profile screen; a run that passed it joins its lead here.
        join.askLeadSignIn(*players, devices, place);
        join.completeLeadSignIn(*players, manager);
        // The press that opened the screen may still read as new on its first update.
        const PlayerJoin::JoinPress press = playerScreenUpdates > 2 ? join.readJoinPresses(*players, devices, selectPressed, backPressed)
                                                                    : PlayerJoin::JoinPress::none;
        if (press == PlayerJoin::JoinPress::confirmed) {
            qevo::qeTraceChannel("UI", "Player join: %u local players\n", unsigned(join.joinedCount(*players)));
            openFrontEndScreen(kRaceSetUpScreen);
        } else if (press == PlayerJoin::JoinPress::backedOut) {
            openFrontEndScreen(kMainMenuScreen);
        }
    }
    // A screen that has just been left is forgotten, so coming back to the same one restarts its
    // update count.
    if (!isSame(frontEndScreen, up))
        shownPlayerScreen = nullptr;
    join.refresh(*players, devices);
    return true;
}

void HeadlessScreens::handJoinedPlayersToEvent()
{
    game::PlayerSystem* players = game != nullptr ? game->getPlayerSystem() : nullptr;
    if (players == nullptr)
        return;
    // Counted before releaseJoined lets the joined players go. The selection is one less than the
    // count: three players give index 2, and one or none both give index 0.
    const uint32_t joined = join.joinedCount(*players);
    join.releaseJoined(*players);
    if (qevo::QeSelection* selection = qevo::qeUIBoundDataRegistry().find("players_collection"))
        selection->setIndex(joined > 1 ? joined - 1 : 0);
}

// Left and Right change the chosen mode in the manager's shared data and the text shown, while the
// display changes only when Select sends the commit signal.
void HeadlessScreens::followResolutionRow(bool selectPressed, bool leftPressed, bool rightPressed)
{
    Manager* manager = game::GameEventStructureFacade::findUIManager(game);
    if (manager == nullptr || blocks.videoRowSelection().getIndex() != ScreenBlocks::kRowResolution)
        return;
    ManagerData& data = manager->getData();
    const uint32_t modes = data.resolutions.size();
    if ((leftPressed || rightPressed) && modes > 0) {
        // The toggle wraps; no choice yet starts it from the first mode.
        const int32_t at = data.resolution >= 0 && uint32_t(data.resolution) < modes ? data.resolution : 0;
        // Adding modes - 1 goes one back without leaving the unsigned range. With four modes, Left
        // from 0 gives 3 and Right from 3 gives 0. A first Right without an earlier choice gives
        // mode 1.
        data.resolution = int32_t((uint32_t(at) + (rightPressed ? 1 : modes - 1)) % modes);
        refreshResolution();
        qevo::qeTraceChannel("UI", "Options: resolution %s\n", blocks.getResolutionText());
    }
    static const uint32_t commitResolution = qevo::qeUIHashName("commit_resolution");
    // Select commits only after a mode has been chosen, so a negative index never reaches the
    // display change.
    if (selectPressed && data.resolution >= 0 && ui != nullptr) {
        if (qevo::QeUINodeBase* screen = ui->findScreen(kOptionsScreen)) {
            qevo::qeTraceChannel("UI", "Options: display change to %s\n", blocks.getResolutionText());
            screen->emitSignal(commitResolution);
        }
    }
}

// Serves the front end's options and the ones opened from the race pause. The tab switches first,
// so the rows below are those of the tab now shown, and the volumes are refreshed after the rows
// so that a step shows in the same update.
void HeadlessScreens::followOptionsScreen(bool selectPressed, bool leftPressed, bool rightPressed, bool button3Pressed)
{
    if (button3Pressed)
        showNextOptionsTab();
    if (optionsTab == OptionsTab::video)
        followResolutionRow(selectPressed, leftPressed, rightPressed);
    else
        followOptionRows(leftPressed, rightPressed);
    followDefaultsRow(selectPressed);
    refreshVolumes();
    traceLeadOptions();
}

void HeadlessScreens::showNextOptionsTab()
{
    // In the order of OptionsTab, which indexes it. The modulo below leads from the controls back
    // to the video tab.
    static const uint32_t kShowTab[uint32_t(OptionsTab::count)] = {
        qevo::qeUIHashName("show_video"), qevo::qeUIHashName("show_sound"), qevo::qeUIHashName("show_controls")};
    optionsTab = OptionsTab((uint32_t(optionsTab) + 1) % uint32_t(OptionsTab::count));
    qevo::qeTraceChannel("UI", "Options: the %s tab\n", kOptionsTabNames[uint32_t(optionsTab)]);
    if (qevo::QeUINodeBase* screen = ui != nullptr ? ui->findScreen(kOptionsScreen) : nullptr)
        screen->emitSignal(kShowTab[uint32_t(optionsTab)]);
}

namespace {

// One step along a slider, held to its ends.
void stepSlider(OptionSlider& slider, bool up)
{
    // A slider with one step or none has nowhere to go, and with 0 steps the subtraction below
    // would wrap.
    if (slider.steps < 2)
        return;
    // A position past the end is pulled back before the step. Position 9 on a slider of 5 steps
    // becomes 4; going up then stays at 4, and going down gives 3.
    if (slider.position >= slider.steps)
        slider.position = slider.steps - 1;
    if (up && slider.position + 1 < slider.steps)
        ++slider.position;
    else if (!up && slider.position > 0)
        --slider.position;
}

} // namespace

void HeadlessScreens::followOptionRows(bool leftPressed, bool rightPressed)
{
    Manager* manager = game::GameEventStructureFacade::findUIManager(game);
    // Equal flags mean that neither key or both were pressed, and both leave the row unchanged.
    // From here on rightPressed alone tells the direction.
    if (manager == nullptr || leftPressed == rightPressed)
        return;
    ManagerData& data = manager->getData();
    if (optionsTab == OptionsTab::sound) {
        switch (blocks.soundRowSelection().getIndex()) {
        case ScreenBlocks::kRowMusic:
            stepSlider(data.musicVolume, rightPressed);
            break;
        case ScreenBlocks::kRowEffects:
            stepSlider(data.effectsVolume, rightPressed);
            break;
        case ScreenBlocks::kRowVocals:
            // The on and off rows have no direction: Left and Right both flip the value, and
            // anything other than 0 counts as on.
            data.vocals = data.vocals != 0 ? 0 : 1;
            break;
        case ScreenBlocks::kRowVoice:
            data.voice = data.voice != 0 ? 0 : 1;
            break;
        case ScreenBlocks::kRowVoiceMethod:
            data.voiceMethod = data.voiceMethod != 0 ? 0 : 1;
            break;
        default:
            // Leaves before the commit signal, so a row without a value to change, such as the
            // defaults row, commits nothing.
            return;
        }
    } else if (blocks.controlsRowSelection().getIndex() == ScreenBlocks::kRowVibration) {
        data.vibration = data.vibration != 0 ? 0 : 1;
    } else {
        return;
    }
    // Reached after a row with a value took the press, so the screen's layout can apply what is
    // now in the manager's data. A slider already at its end commits too.
    static const uint32_t commitOptions = qevo::qeUIHashName("commit_options");
    if (qevo::QeUINodeBase* screen = ui != nullptr ? ui->findScreen(kOptionsScreen) : nullptr)
        screen->emitSignal(commitOptions);
}

// Each tab has its own selection and its own row for the defaults, so the tab must pick both sides
// of the comparison. The rows' values are not changed here; the layout hears which tab to restore.
void HeadlessScreens::followDefaultsRow(bool selectPressed)
{
    static const uint32_t kRestore[uint32_t(OptionsTab::count)] = {
        qevo::qeUIHashName("restore_video"), qevo::qeUIHashName("restore_sound"), qevo::qeUIHashName("restore_controls")};
    const uint32_t row = optionsTab == OptionsTab::video   ? blocks.videoRowSelection().getIndex()
                         : optionsTab == OptionsTab::sound ? blocks.soundRowSelection().getIndex()
                                                           : blocks.controlsRowSelection().getIndex();
    const uint32_t defaultsRow = optionsTab == OptionsTab::video   ? ScreenBlocks::kRowVideoDefaults
                                 : optionsTab == OptionsTab::sound ? uint32_t(ScreenBlocks::kRowSoundDefaults)
                                                                   : uint32_t(ScreenBlocks::kRowControlsDefaults);
    if (!selectPressed || row != defaultsRow)
        return;
    qevo::qeTraceChannel("UI", "Options: the %s defaults\n", kOptionsTabNames[uint32_t(optionsTab)]);
    if (qevo::QeUINodeBase* screen = ui != nullptr ? ui->findScreen(kOptionsScreen) : nullptr)
        screen->emitSignal(kRestore[uint32_t(optionsTab)]);
}

// Copies the sliders from the manager's data into the blocks the screen reads. It runs at each
// update of the options, so a volume changed elsewhere in that data shows as well.
void HeadlessScreens::refreshVolumes()
{
    const Manager* manager = game::GameEventStructureFacade::findUIManager(game);
    if (manager == nullptr)
        return;
    const ManagerData& data = manager->getData();
    blocks.setVolume(ScreenBlocks::kRowMusic, data.musicVolume.position, data.musicVolume.steps);
    blocks.setVolume(ScreenBlocks::kRowEffects, data.effectsVolume.position, data.effectsVolume.steps);
}

// Formats the lead's options at each update and compares the text with the last one traced, so a
// line appears only when something in it changed. This shows when a committed or restored option
// has really reached the lead's profile.
void HeadlessScreens::traceLeadOptions()
{
    const game::PlayerSystem* players = game != nullptr ? game->getPlayerSystem() : nullptr;
    const game::Player* lead = players != nullptr ? players->getLeadPlayer() : nullptr;
    const game::GameOptionsProfileComponent* options = lead != nullptr ? lead->getGameOptions() : nullptr;
    if (options == nullptr)
        return;
    // Takes its size from tracedOptions, so a text that is cut is cut alike in both buffers and
    // still compares as equal.
    char text[sizeof tracedOptions];
    std::snprintf(text, sizeof text, "music %.2f, effects %.2f, vocals %u, vibration %u, voice chat %u, push to talk %u",
                  double(options->audioLevels[0]), double(options->audioLevels[1]), unsigned(options->audioFlag),
                  unsigned(options->forceFeedback), unsigned(options->voiceChat), unsigned(options->pushToTalk));
    if (std::strcmp(text, tracedOptions) == 0)
        return;
    qevo::qeStringCopy(tracedOptions, text, sizeof tracedOptions);
    qevo::qeTraceChannel("UI", "Options: the lead's options: %s\n", text);
}

} // namespace ui
