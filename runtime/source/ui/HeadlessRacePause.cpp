// The headless screens' race pause: a race the menus play pauses on the pad's "Pause Race" and
// shows the pause screen over it, whose list resumes the race or quits it for the main menu.
#include "architecture/high_level/ui/QeUINodeBase.h"
#include "base/core/QeTrace.h"
#include "gameplay/GameModule.h"
#include "gameplay/race/RaceFlowSystem.h"
#include "gameplay/race/RaceSystems.h"
#include "ui/HeadlessScreens.h"
#include "ui/UIManager.h"

namespace ui {

namespace {

constexpr const char* kRacePause = "RacePause";
constexpr const char* kRaceUnpause = "RaceUnpause";
constexpr const char* kRaceQuit = "RaceQuit";
constexpr const char* kRaceRestart = "RaceRestart";
constexpr const char* kOptionsScreen = "options";

} // namespace

bool HeadlessScreens::isRaceOn() const
{
    // The race's states hold the pause and quit callbacks from its start to its end; the loading
    // screen and the post-race screens wait on their points.
    return ui != nullptr && ui->hasFlowCallback(kRacePause) && ui->hasFlowCallback(kRaceQuit) &&
           !ui->hasFlowCallback("loading_complete") && !ui->hasFlowCallback("PostRaceFinished");
}

void HeadlessScreens::tellRaceFinished()
{
    // A command-line race's own states end it; the menus' race ends on the flow's "RaceFinished".
    const game::RaceFlowSystem* flow = game != nullptr ? game->getRaceFlowSystem() : nullptr;
    const bool over = flow != nullptr && flow->getState() == game::RaceFlowSystem::eRaceFinished;
    if (!over || !isRaceOn()) {
        raceFinishTold = false;
        return;
    }
    if (!menusRace || raceFinishTold || !ui->hasFlowCallback("RaceFinished"))
        return;
    raceFinishTold = true;
    qevo::qeTraceChannel("UI", "Race finished: every racer waited for is done\n");
    ui->fireFlowCallback("RaceFinished");
}

void HeadlessScreens::onPauseChoice(void* screens)
{
    // Answered at the next update, outside the flow's callbacks, as the main menu's choice is.
    static_cast<HeadlessScreens*>(screens)->pauseChoicePending = true;
}

bool HeadlessScreens::followRacePause(bool pausePressed, const MenuPresses& presses)
{
    if (!racePauseUp) {
        pauseChoicePending = false;
        // A command-line race reads its own keys; its screens only pass by.
        if (pausePressed && commandLineRace == 0 && isRaceOn())
            openRacePause();
        return racePauseUp;
    }
    if (!isRaceOn()) {
        closeRacePause();
        return false;
    }
    if (pauseOptionsUp) {
        followPauseOptions(presses);
        return true;
    }
    shown = kRacePauseScreen;
    // The pad's Start is also its Select: the press that opened the screen chooses nothing there.
    if (openingPressHeld) {
        openingPressHeld = pauseWasDown;
        pauseChoicePending = false;
        return true;
    }
    if (pauseChoicePending) {
        pauseChoicePending = false;
        answerPauseChoice();
    } else if (pausePressed) {
        resumeRace(); // Start again resumes, as Resume does
    }
    return true;
}

void HeadlessScreens::openRacePause()
{
    const game::RaceManagerSystem* race = game != nullptr ? game->getRaceManager() : nullptr;
    const bool timeTrial = race != nullptr && race->raceMode == game::kRaceModeTimeTrial;
    pauseBlocks.take("", race != nullptr ? race->getWorldName() : "", timeTrial);
    racePauseUp = true;
    openingPressHeld = true;
    shown = kRacePauseScreen;
    qevo::qeTraceChannel("UI", "Race pause: %s, %s | %s\n", pauseBlocks.getTrack(), pauseBlocks.getRestartText(),
                         pauseBlocks.getFinishText());
    ui->fireFlowCallback(kRacePause);
}

void HeadlessScreens::closeRacePause()
{
    racePauseUp = false;
    pauseOptionsUp = false;
    pauseChoicePending = false;
    if (qevo::QeUINodeBase* screen = ui != nullptr ? ui->findScreen(kRacePauseScreen) : nullptr)
        if (screen->isShown())
            dismissScreen(*screen, kRacePauseScreen);
}

void HeadlessScreens::resumeRace()
{
    qevo::qeTraceChannel("UI", "Race pause: resumed\n");
    closeRacePause();
    ui->fireFlowCallback(kRaceUnpause);
}

void HeadlessScreens::answerPauseChoice()
{
    const RacePauseBlocks::Option choice = pauseBlocks.getChoice();
    qevo::qeTraceChannel("UI", "Race pause: %s chosen\n", pauseBlocks.getOptionText(choice));
    switch (choice) {
    case RacePauseBlocks::kOptionResume:
        resumeRace();
        break;
    case RacePauseBlocks::kOptionQuit:
        // The race's quit ends it without results; the front end comes back on the main menu.
        resumeRace();
        raceQuit = true;
        ui->fireFlowCallback(kRaceQuit);
        if (ui->findScreen(kMainMenuScreenName) != nullptr)
            openFrontEndScreen(kMainMenuScreenName);
        break;
    case RacePauseBlocks::kOptionRestart:
        restartRace();
        break;
    case RacePauseBlocks::kOptionOptions:
        openPauseOptions();
        break;
    default:
        break;
    }
}

void HeadlessScreens::restartRace()
{
    // The race's own restart puts every kart back on its grid place with the set-up it started with.
    resumeRace();
    qevo::qeTraceChannel("UI", "Race pause: the race starts again from the grid\n");
    ui->fireFlowCallback(kRaceRestart);
}

void HeadlessScreens::openPauseOptions()
{
    if (ui->findScreen(kOptionsScreen) == nullptr)
        return;
    pauseOptionsUp = true;
    optionsTab = OptionsTab::video;
    shown = kOptionsScreen;
    qevo::qeTraceChannel("UI", "Race pause: %s\n", kOptionsScreen);
}

void HeadlessScreens::followPauseOptions(const MenuPresses& presses)
{
    shown = kOptionsScreen;
    if (presses.back) {
        // Back on the paused race: the pause screen comes back.
        pauseOptionsUp = false;
        shown = kRacePauseScreen;
        qevo::qeTraceChannel("UI", "Race pause: back from the %s\n", kOptionsScreen);
        return;
    }
    followOptionsScreen(presses.select, presses.left, presses.right, presses.button3);
}

} // namespace ui
