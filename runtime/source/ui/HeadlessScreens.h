// The front end's side of the headless screens: what the UI system's stand-in screens ask of the
// game. "Menu Select" on the default map moves a screen on; the boot screens' file loaders start
// the application and game-data loading sets; the race set-up's lists (mode, track, laps, class,
// between which "Menu Left" and "Menu Right" move) define the dev_single race, which a race on
// the command line starts them on, and "UI.skipFE" lets the title's shortcut choose the race.
// While the flow waits on "feComplete" the front end's own screens take the presses: when the
// menus are played, the profile screen first, where the lead signs in on the device that pressed
// on the title, then the main menu (Options opens the options screen, Statistics the statistics
// screen, Career the career hub, Time Trial the time-trial track choice, Content Packs the
// content-pack list, another mode the player join and its lead's Select the race
// set-up, "frontend", whose press moves the flow on, Championship the same for a championship of
// three events, Quit the UI flow's "QuitGame"), "Menu Back" from the options screen, the
// statistics screen, the career hub, the time-trial track choice, the content packs, the player
// join or the race set-up returns to the main menu (from the leaderboard to the track choice).
// A championship's results are followed by its standings, a time trial's by its panel and the
// track's leaderboard. A championship's race set-up opens the custom championship on Button3,
// whose third track picked opens the driver select; a team race chosen on its Teams list opens the
// team select before the driver select. In a race the menus play, "Pause Race" opens the race pause screen over
// it. Update thread.
#pragma once
#include "architecture/high_level/ui/QeUISystem.h"
#include "ui/CareerBlocks.h"
#include "ui/ContentPackBlocks.h"
#include "ui/CustomChampionshipBlocks.h"
#include "ui/DriverSelectBlocks.h"
#include "ui/LeaderboardBlocks.h"
#include "ui/PlayerJoin.h"
#include "ui/RacePauseBlocks.h"
#include "ui/ScreenBlocks.h"
#include "ui/StandingsBlocks.h"
#include "ui/StatsBlocks.h"
#include "ui/TeamSelectBlocks.h"
#include "ui/TimeTrialBlocks.h"

#include <cstdint>

namespace qevo {
class QeConfig;
class QeInputSystemModule;
class QeUINodeBase;
}

namespace w32 {
class ScriptInputBackend;
}

namespace game {
class CareerChampionshipList;
class CustomChampionship;
class FileManager;
class DevSingleMode;
struct EventRules;
class GameEventStructureFacade;
class RaceStandings;
class RaceSessionState;
class GameModule;
}

namespace ui {

class HeadlessScreens final : public qevo::QeUIScreenHost {
public:
    static constexpr const char* kStatisticsScreen = "statistics";
    static constexpr const char* kCareerScreen = "career";
    static constexpr const char* kTimeTrialScreen = "time_trial";
    static constexpr const char* kTimeTrialResultsScreen = "time_trial_results";
    static constexpr const char* kLeaderboardsScreen = "leaderboards";
    static constexpr const char* kContentPacksScreen = "content_packs";
    static constexpr const char* kRacePauseScreen = "race_pause";
    static constexpr const char* kMainMenuScreenName = "main_menu";
    static constexpr const char* kCustomChampionshipScreen = "custom_championship";
    static constexpr const char* kTeamSelectScreen = "team_select";
    static constexpr const char* kDriverSelectScreenName = "driver_select";
    static constexpr const char* kRaceSetUpScreenName = "frontend";
    // The flow callback the pause screen's list notifies when Select is pressed on it.
    static constexpr const char* kPauseChoice = "pause_choice";
    // Either may be null: no input never presses, no game loads nothing.
    HeadlessScreens(game::GameModule* game, qevo::QeInputSystemModule* input) : game(game), input(input) {}
    ~HeadlessScreens() override; // takes "boot_progress" back

    bool isSelectPressed() override; // on the frame the action goes down
    void loadBootSets() override;
    bool areBootSetsLoaded() override;
    bool isRaceLoadDone() override; // the karts loaded, the race world and the trios at rest
    bool skipFrontEnd() override;
    // dev_single on the command line's track or the race set-up's, or the career mode on the
    // championship the career hub chose; nothing after the title's shortcut, which chose the
    // race itself.
    void selectQuickRace() override;
    // A scripted run hears it as the mark of the point's name ("BootComplete", "feComplete",
    // "loading_complete", "PostRaceFinished") and of the name with its visit ("feComplete.1",
    // then "feComplete.2" when the front end comes back after a race).
    // The loading screen is sent "load_done" once it has been ready (its race loaded) for
    // kLoadingScreenHold updates.
    void screenWaitsForSelect(const char* point) override;
    static constexpr uint32_t kLoadingScreenHold = 30;
    void flowPointReached(const char* point) override;
    // The project's screen of the point the flow waits on is the one shown and open in the main
    // scene, which hears every local player from the first screen it opens; the others loaded are hidden and
    // closed. The game values of that screen are brought up to date first.
    void flowScreenUp(const char* point) override;
    // The race set-up's press opens the driver select and the results' press the unlock page, when
    // the UI has them; only the press on the screen opened then lets the screens fire the point.
    bool letsScreenFire(const char* point) override;

    // The UI whose screens are shown; null shows none. The boot screen's "boot_progress" and the
    // other screens' game values are published from here on; each follows the game while its
    // screen's point is waited on. The main menu's choice callback goes to the UI given.
    void showScreensOf(qevo::QeUISystem* system);
    // Takes the choice callback out of `live` (the UI still running) and shows no more screens.
    void leaveUI(qevo::QeUISystem& live);
    // The flow callback the main menu's mode list notifies when Select is pressed on it.
    static constexpr const char* kMainMenuChoice = "MainMenuChoice";
    const ScreenBlocks& screenBlocks() const { return blocks; }
    // The boot sets' steps loaded, in percent; 100 when they have none.
    static uint32_t bootProgressOf(const game::FileManager& files);

    // The screen up in the UI's last update ("boot", "title", "profile_select", "main_menu",
    // "options", "statistics", "career", "time_trial", "leaderboards", "content_packs",
    // "custom_championship", "player_join", "frontend", "team_select", "driver_select", "loading", "results", "standings",
    // "time_trial_results", "unlock_stamps" or "race_pause");
    // "" for none: between screens, or while a screen's load runs.
    const char* shownScreen() const { return shown; }
    // Updates the profile screen stays up once the lead has signed in, so it is seen.
    static constexpr uint32_t kProfileScreenHold = 30;
    // How often the flow point has been reached since the start.
    uint32_t reachedCount(const char* point) const;

private:
    // The front end's screen the point "feComplete" shows: the main menu until a mode was chosen;
    // the race set-up when the UI has no such screen.
    const char* frontEndScreenUp();
    bool isFrontEndUp() const; // the flow waits on "feComplete"
    bool isFrontEndScreenUp(const char* screen); // the front end is up on that screen
    bool isFrontEndMenuUp(); // the main menu or the options screen takes the presses
    // The main menu list's Select: the focused mode's screen or action, which moves among the
    // front end's screens and never fires the flow's point.
    void chooseMainMenuMode();
    static void onMainMenuChoice(void* screens);
    // "Main menu: <mode> focused" each time the list's focus moves to another mode.
    void traceMainMenuFocus();
    void goBackToMainMenu();
    void openFrontEndScreen(const char* screen);
    // The screen shown for the point: the boot point's is the title once the boot's sets are loaded
    // and the UI has it, else the boot screen.
    const char* screenOfPoint(const char* point);
    void selectLocalPlayers();
    // "UI.skipFE" without a command-line race: the title's shortcut chooses the race, and the
    // front end passes without a press or a choice of its own.
    static bool isShortcutRun(const qevo::QeConfig* config);
    void refreshScreenBlocks(const char* point);
    void refreshResolution(); // the UI manager's chosen display mode
    void reachVisitMarks(const char* point);
    w32::ScriptInputBackend* inputScript() const; // the run's input script; null without one
    // The loading screen's "load_done": its notification moves the flow on without a press.
    void pickDriver(); // the lead takes the driver under the driver select's cursor
    void sendLoadDone();
    void presentScreen(const char* screen);
    // The full loop's screens after the race set-up and after the results: true when the press
    // opened one (and is not the flow's), which is then the point's screen up.
    bool pressOpensNextScreen();
    const char* postRaceScreenUp() const; // the results until the press opens the unlock page
    // After the point fired: the next visits start on their first screens; after a race the front
    // end comes back to the main menu when the unlock page was shown.
    void leaveScreensOfPoint(const char* point);
    // Once the flow has moved past the post-race point, its next visit starts on the results.
    void followPostRace(const char* point);
    // "Results row N: <place> <kart> <time>" for each row, once a visit of the results; in a
    // championship then the standings' rows ("Standings row N: <place> <driver> race <points>
    // total <points>").
    void traceResultsOnce();
    // The current mode's championship when it has more than one event (the race set-up's or the
    // career hub's), else null.
    const game::CustomChampionship* championshipRaced() const;
    bool isChampionshipRace() const; // the race just run is one of such a championship
    void takeStandings();
    // The driver select's grid and its values from the content's drivers, on the grid's driver.
    void refreshDriverSelect();
    // The race set-up's lists (mode, track, laps, class) define the dev_single race.
    void defineRaceOfSetUp(game::GameEventStructureFacade& events);
    // A run with a race on the command line starts its race set-up on that race's track, laps
    // and mode, once.
    void startRaceSetUpOnCommandLineRace(const qevo::QeConfig* config);
    // Left and Right on the race set-up focus its next or previous list (`step` 1 or count - 1).
    void moveAmongRaceSetUpLists(int32_t step);
    void dismissScreen(qevo::QeUINodeBase& screen, const char* name);
    // The profile and player-join screens: the lead's sign-in on the device that pressed on the
    // title, the joins, and where their presses lead. True when the screen up is one of them
    // (its presses are taken here).
    bool followPlayerScreens(bool selectPressed, bool backPressed);
    // The device place whose Select or Start went down last, until the lead has signed in: the
    // title's press names the lead's device.
    void noteSelectingPlace();
    // The front end's first screen: the profile screen, unless a command-line race passes the menus.
    const char* firstFrontEndScreen() const;
    // A race mode's next screen: the player join, where the UI has it and the menus are played.
    const char* raceModeScreen() const;
    // The joined players as the event's local player count; their slots go back for the event's own.
    void handJoinedPlayersToEvent();
    // The options screen's resolution row: Left and Right step the UI manager's chosen mode, and
    // Select commits it as a display change the options control applies and reverts unless kept.
    void followResolutionRow(bool selectPressed, bool leftPressed, bool rightPressed);
    // The options screen's tabs, in the order Button3 steps them.
    enum class OptionsTab : uint32_t { video, sound, controls, count };
    void showNextOptionsTab();
    // The sound and controls rows: Left and Right step a volume or turn a toggle in the UI
    // manager's option values, which the options control then writes into the player's options,
    // applies and saves.
    void followOptionRows(bool leftPressed, bool rightPressed);
    // The options screen's presses: Button3 its tabs, then the open tab's rows.
    void followOptionsScreen(bool selectPressed, bool leftPressed, bool rightPressed, bool button3Pressed);
    // Select on the open tab's last row restores that tab's defaults.
    void followDefaultsRow(bool selectPressed);
    void refreshVolumes(); // the sliders' texts from the UI manager's option values
    void traceLeadOptions(); // once each time the lead's saved options change
    // The main menu's Statistics: the front end's player's statistics list on its first tab, its
    // rows in the trace ("Statistics row N: <title> | <value>").
    void openStatistics();
    // Left and Right move among its tabs (the screen is sent "highlight_N"); Down and Up step
    // its list, whose slots follow every update.
    void followStatistics(bool leftPressed, bool rightPressed);
    void highlightStatisticsTab(); // "highlight_N" to the screen for the tab shown
    // The main menu's Career: the lead's career hub (the championships with their locks and
    // medals, the trophy tally, the chosen championship's first event), traced ("Career hub: N
    // championships, tally T", "Career row N: <name> <medal>"); Down and Up step the list.
    void openCareer();
    // Select on the hub: a locked championship is refused; an open one is chosen and the driver
    // select opens (the race set-up when the UI has no driver select).
    void pressOnCareer();
    // The career championship chosen on the hub is the career mode's: its events with their own
    // rules, the first event's track selected. False when none was chosen.
    bool defineRaceOfCareer(game::GameEventStructureFacade& events);
    // The last standings of a hub-chosen championship go to the lead's career: the lead's place
    // as the championship's best place (the hub's medal) and its trophy grade, then the unlocks
    // it opens; traced ("Career result: <name> place P, grade G"). The career mode's own end of
    // the championship sends CHAMPIONSHIPFINISH and reports the medal to the unlocks; the race's
    // exit saves a signed-in lead's profile with all of it.
    void foldCareerResult(const game::RaceStandings& standings);
    void traceStatisticsTab() const;
    // The main menu's Time Trial: the playable tracks with their medal targets and the lead's best
    // laps, on the race set-up's track, traced ("Time trial: N tracks", "Time trial track N:
    // <name> gold <time>"). Down and Up step the list.
    void openTimeTrial();
    // Select on the track list: a time trial of the focused track is the race set-up's race, and
    // the driver select opens (the race set-up when the UI has no driver select). Button3 opens
    // the focused track's leaderboard.
    void pressOnTimeTrial();
    void followTimeTrial(bool button3Pressed);
    // The race just run is a time trial.
    bool isTimeTrialRace() const;
    // After a time trial's results: the panel of the run's best lap against the best stored before
    // it and the track's targets, traced ("Time trial result: <lap>, medal M, new fastest F");
    // the lap then goes to the lead's records and the track's leaderboard.
    void openTimeTrialResults();
    // The leaderboard of a track (index in the track collection) and kart class, read from the
    // leaderboards' store; its rows are traced once in ("Leaderboard row N: <rank> <name> <time>").
    void openLeaderboard(const char* track, int32_t storeIndex, int32_t kartClass);
    static void onLeaderboardRows(void* screens, int32_t result);
    // Each update while the board is up: the read waits for the lap's upload; the shown rows
    // follow the list, and Down and Up page on past its ends ("Leaderboard: rows F to L, row S"
    // when they page); the selected row's highlight shows ("Leaderboard: highlight on shown row
    // N"). Left and Right step the kart class and Button3 switches between the global and the
    // friends view, each reading the board again ("Leaderboard: <track> <class>, <view> view").
    void followLeaderboard(bool downPressed, bool upPressed, bool leftPressed, bool rightPressed, bool button3Pressed);
    void switchLeaderboard(int32_t classStep, bool toggleView);
    void showLeaderboardHighlight();
    // A mode other than Time Trial chosen on the main menu: the race set-up's mode is put back.
    void leaveTimeTrial();
    // The main menu's Content Packs: the catalogue's track packs, each owned, traced
    // ("Content packs: N in the catalogue", "Content pack row N: <title> | <description> |
    // <owned>"); Left and Right switch between the track and the accessory packs.
    void openContentPacks();
    void showContentPackCategory(int32_t category);
    void followContentPacks(bool leftPressed, bool rightPressed);
    game::RaceSessionState* timeTrialSession() const; // the net race coordinator's; null without one
    void sendTimeTrialVerdict(); // "new_fastest" and the medal's highlight to the open panel
    void forgetLeaderboardRead(); // a read still running answers no one

    game::GameModule* game;
    qevo::QeInputSystemModule* input;
    qevo::QeUISystem* ui = nullptr;
    const char* presented = ""; // the project's screen shown
    uint32_t bootProgress = 0;  // the block published as "boot_progress"
    bool bootProgressPublished = false;
    // A race the menus play: "Pause Race" fires "RacePause" and shows the pause screen; its list's
    // Resume (or "Pause Race" again) fires "RaceUnpause", its Quit "RaceUnpause" and "RaceQuit" and
    // the front end comes back on the main menu. True while the pause screen takes the presses.
    // The presses of one update, as the pause screen and the options opened from it take them.
    struct MenuPresses {
        bool select, back, left, right, button3;
    };
    bool followRacePause(bool pausePressed, const MenuPresses& presses);
    bool isRaceOn() const; // a race's states are up
    static void onPauseChoice(void* screens);
    void openRacePause();
    void closeRacePause();
    void resumeRace();
    void answerPauseChoice();
    // Restart: the race starts again from its grid on the same set-up. Options: the options screen
    // over the paused race, whose Back returns to the pause screen.
    void restartRace();
    void openPauseOptions();
    void followPauseOptions(const MenuPresses& presses);

    // The race set-up's Button3 in a championship: the custom championship, whose Select adds the
    // focused track as the next event (in the set-up's mode) and opens the driver select once
    // kChampionshipRaces are picked; the race is then a championship of those events.
    void openCustomChampionship();
    void pressOnCustomChampionship();
    // Left and Right switch between the custom tab and the preset tab, which lists the career's
    // championships with the lead's locks and shows the focused one's events. Select on a locked
    // preset gives only "invalid_move"; on an open one it is every career's current championship
    // and the driver select opens, whose press races its first event as the career's.
    void followCustomChampionship(bool leftPressed, bool rightPressed);
    void showCustomChampionshipTab(CustomChampionshipBlocks::Tab tab);
    void showFocusedPresetEvents();
    void pressOnPreset();
    // The career hub's championships with the lead's locks and medals; null without them.
    const game::CareerChampionshipList* takeCareerChampionships();
    bool presetChosen = false;           // the career championship raced was chosen on the preset tab
    bool customTabSignalPending = false; // the screen is sent its tab's signal once it is open
    uint32_t presetShown = ~0u;          // the preset whose events the rows show
    bool defineRaceOfCustomChampionship(game::DevSingleMode& race, const game::EventRules& rules);
    // The race set-up's Teams list: a team race (outside a time trial) opens the team select on the
    // set-up's press, each local player's Left and Right moving it between the teams, whose press
    // opens the driver select; the event's own local players are filed into the teams chosen and
    // the race runs with them.
    bool isTeamRaceChosen() const;
    void openTeamSelect();
    void refreshTeamSelect(bool trace); // the panels from the teams; traced ("Team select: Team N: ...")
    void followTeamSelect(bool leftPressed, bool rightPressed);
    // The race defined: its event's team mode. Once the event has made its local players (the race
    // loading), they are filed into the teams chosen.
    void takeTeamModeIntoEvent(game::GameEventStructureFacade& events);
    void fileLocalPlayersIntoChosenTeams();
    // A team race's teams in their final order, with their points, bonus and score.
    void traceTeamResults();
    bool teamFilingPending = false;
    TeamSelectBlocks teamBlocks;
    int32_t chosenTeams[TeamSelectBlocks::kLocalPlayers] = {-1, -1, -1, -1}; // by quadrant (local index); -1 none
    bool teamSelectPassed = false; // the press on the team select opened the driver select
    uint32_t teamSelectPlayers = 0; // the local players joined when the team select opened

    CustomChampionshipBlocks customBlocks;
    bool customPicked = false; // the custom championship's events are picked

    ScreenBlocks blocks;
    RacePauseBlocks pauseBlocks;
    bool racePauseUp = false;
    bool pauseOptionsUp = false; // the options screen is up over the pause screen
    bool pauseChoicePending = false;
    bool pauseWasDown = false;
    bool raceQuit = false; // the race was quit from its pause and its post-race point not passed yet
    bool openingPressHeld = false; // the press that opened the pause screen is not let go of yet
    DriverSelectBlocks driverBlocks;
    StandingsBlocks standingsBlocks;
    StatsBlocks statsBlocks;
    CareerBlocks careerBlocks;
    TimeTrialBlocks timeTrialBlocks;
    LeaderboardBlocks leaderboardBlocks;
    ContentPackBlocks contentPackBlocks;
    bool timeTrialChosen = false;    // the race set-up's race is the time-trial screen's
    int32_t modeBeforeTimeTrial = -1; // the race set-up's mode before the time trial took it
    bool timeTrialResultsUp = false; // the post-race screens: the time-trial panel this visit
    bool leaderboardUp = false;      // and then the leaderboard, until the unlock page
    bool timeTrialSignalsPending = false; // the panel's verdict is sent once its screen is open
    game::TimeTrialVerdict timeTrialVerdict;
    bool leaderboardReadPending = false; // the board is read once no upload runs
    bool leaderboardReading = false;
    int32_t leaderboardClass = 0;
    bool leaderboardFriends = false; // the friends view, else the global one
    uint32_t leaderboardHighlight = ~0u; // the shown row whose highlight was last shown; ~0u: none yet
    // The main menu's Championship mode races this many events of the race set-up's rules.
    static constexpr uint32_t kChampionshipRaces = 3;
    bool championshipChosen = false;
    int32_t careerChosen = -1; // the career championship the hub chose; -1 none
    static constexpr uint32_t kMenuPlayers = 4;
    bool sceneHearsPlayers = false; // the main scene reads every local player
    const char* readyPoint = nullptr; // the point whose screen was ready in the last update
    uint32_t readyUpdates = 0;        // how many updates in a row it has been
    static constexpr uint32_t kCountedPoints = 8;
    struct Visits {
        char point[32];
        uint32_t count;
    };
    Visits visits[kCountedPoints] = {};
    const char* waiting = nullptr; // the point that waited last (the UI system's own names)
    const char* shown = "";
    Visits reached[kCountedPoints] = {};
    bool selectWasDown = false;
    bool menuChoicePending = false; // the main menu's list was pressed; taken at the next update
    uint32_t menuFocus = 0;         // the main menu's mode last traced as focused
    bool backWasDown = false;
    bool leftWasDown = false;
    bool rightWasDown = false;
    bool button3WasDown = false;
    bool downWasDown = false;
    bool upWasDown = false;
    OptionsTab optionsTab = OptionsTab::video;
    char tracedOptions[128] = {};
    uint32_t setUpList = 0;   // the race set-up's focused list (the order of its Left and Right)
    bool setUpStarted = false; // the race set-up was put on the command line's race
    const char* frontEndScreen = nullptr; // null until the first visit of the front end
    bool entryPending = false;            // the presented screen's entry point is still to fire
    bool stampsUp = false;                // the unlock page is the post-race screen this visit
    bool standingsUp = false;             // the standings are, until the unlock page
    bool pressFiresPoint = false;         // this update's press moves the flow on
    bool driverPickPending = false;       // the lead pressed on the driver select
    bool resultsTraced = false;           // this visit's results rows are in the trace
    bool postRaceLeft = false;            // the post-race point fired; the flow has not moved yet
    PlayerJoin join;
    int32_t leadPlace = -1;                  // the device place that pressed on the title
    const char* shownPlayerScreen = nullptr; // the profile or join screen up in the last update
    uint32_t playerScreenUpdates = 0;        // updates it has been up
    uint32_t profileHeldUpdates = 0;         // since the lead signed in
    int8_t commandLineRace = -1; // unknown until the first ask
    bool shortcutRun = false;    // read with commandLineRace
    bool menusRace = false;      // read with commandLineRace: no race on the command line
    bool raceFinishTold = false; // the menus' race's finish told to the flow ("RaceFinished")
    // A race the menus set up leaves its running state once every racer it waits for is done.
    void tellRaceFinished();
};

} // namespace ui
