// Program entry steps. The maintenance switches run before the engine starts, so their boxes
// appear before any window exists.
#include "main/GameEntry.h"
#include "main/RaceSwitches.h"

#include "base/core/QeFrameProfile.h"
#include "base/core/QeRunFailure.h"
#include "base/core/QeTrace.h"
#include "engine/systems/application/QeApplication2.h"
#include "main/DisplaySettings.h"
#include "ui/GameNavRun.h"
#include "platform/steam/SteamApi.h"
#include "platform/win32/W32Error.h"
#include "platform/win32/W32File.h"
#include "platform/win32/W32SingleInstance.h"
#include "platform/win32/W32System.h"
#include "platform/win32/Win32MessageBox.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <unistd.h>

namespace game {

// Takes the program from its command line to its exit status. Switches are checked first, while a
// refusal can still end the run with nothing to undo; then come the one-copy claim, Steam, the
// maintenance switches, the platform layer and the engine, each relying on the steps before it. On
// the way out the layer, Steam and the claim are given up in reverse order. The small helpers keep
// wording, counting and the choice of status apart from that sequence, so their order in gameMain
// is the part to change with care.
const char* const kSingleInstanceName = "TMBW_SingleInstance";

// Plain text with defaults, ranges and exit codes written out by hand, so a change to one of them
// in the code has to be made here as well.
const char* const kUsageText =
    "Usage: tumblewheel [switches]\n"
    "Without switches the game starts with its front end; one copy runs per user.\n"
    "\n"
    "  -h, --help               print this text and exit\n"
    "\n"
    "Maintenance (each runs before the engine starts, then the game starts):\n"
    "  -reset_achievements      clear statistics and achievements\n"
    "  -wipe_cloud_saves        delete every cloud save file\n"
    "\n"
    "A race from the command line (drawn in a window, slot 0 the player's):\n"
    "  -race TRACK              the track: lower-case letters, digits, '_' and '-' (e.g. oval)\n"
    "  -laps N                  laps, 1-99 (3)\n"
    "  -karts K                 karts, 1-12 (12)\n"
    "  -players P               local players, 1-4 (1), a view each\n"
    "  -mode M                  race mode, 0-8 or race, elimination, refuel, trophy, pole,\n"
    "                           gates, total, corners, timetrial (race)\n"
    "  -grid RULE               reverse, results, random or humans-first (humans-first)\n"
    "  -headless                no window, steps run flat out; takes no one-copy claim\n"
    "  -seed S                  the race's seed, 0-4294967295 (1)\n"
    "  -workers W               threads per worker set, 1-64 (1)\n"
    "  -drivers ai|line|script FILE|player\n"
    "                           the computer drivers drive every kart (headless default), the\n"
    "                           line driver drives every kart, or slot 0 plays the input script\n"
    "                           FILE or is the player's (windowed default) among computer drivers\n"
    "  -capture FRAME FILE      write race frame FRAME (1-1000000, from the grid) to FILE as PNG\n"
    "  -audio-out FILE          hear the race through OpenAL Soft's wave output into FILE\n"
    "  -uiscript FILE           the menus are played by the input script FILE: each screen waits\n"
    "                           for its press, and after the race come the results and the front end\n"
    "  -ui_nav FILE             the menus are played by the navigation script FILE (wait_screen,\n"
    "                           press, hold, wait, wait_signal, capture, quit); the run ends with it,\n"
    "                           2 for a bad line or a wait that timed out\n"
    "  -ui_nav_out DIR          the navigation script's captures are written to DIR/<name>.png\n"
    "  -camera-trace            every 60 frames, each view's camera position, followed kart and\n"
    "                           the camera logic it shows\n"
    "  -after-finish S          a headless race runs on S seconds (0-600) after its classification\n"
    "  -ai-ability A            every computer driver races at ability A (0-100), not the difficulty's\n"
    "  -stats                   after the classification a line per kart: best and mean lap, the\n"
    "                           longest time without progress, reverse-outs, respawns and the\n"
    "                           largest distance from its line (computer drivers)\n"
    "  -sequences               the track's grid intro plays before the start sequence and the\n"
    "                           podium sequence after the classification (\"Skip\" ends them)\n"
    "  -unlocklog               after the classification the badges each player earned, with\n"
    "                           their counts, and the player's badge title\n"
    "  -unlocks on|off          off: the race awards no badges (the default is on)\n"
    "  -weather dry|wet         wet: the race runs in the rain (dry)\n"
    "  -modifier NAME           switch a race modifier on (again for more): mirror_mode,\n"
    "                           project_orion, punch_drunk, monsoon, trust_your_feelings,\n"
    "                           the_professor, rush_hour\n"
    "  -teams 0|2|3|4|6         a team race of that many teams (0: none)\n"
    "  -damage normal|off|double|fragile  the race's damage option instead of the event's\n"
    "  -powerups on|off|rotate|use|none|only:KIND\n"
    "                           a test aid: on, rotate and only:KIND also hand each empty holder\n"
    "                           a power-up every 3 s, use, rotate and only:KIND fire each one as\n"
    "                           soon as it is ready, none races without pickups (off)\n"
    "  -event career|freeplay|time_trial\n"
    "                           the way of playing the race counts for\n"
    "  -profile                 load the first local player's profile before the race and save\n"
    "                           it after the classification\n"
    "  -ai-setting normal|easy|banded\n"
    "                           the computer drivers' setting: normal, every driver at full ability\n"
    "                           and no difficulty assessed; easy and banded, the difficulty\n"
    "                           scaling around the player (banded)\n"
    "  -tune NAME=NUMBER        a number value of the tuning overridden for the run (again for\n"
    "                           more, up to 8), e.g. -tune ai.pack_manager.forward_band=1000\n"
    "\n"
    "Others:\n"
    "  -input_script FILE       a timed input script in place of the keyboard, mouse and pads\n"
    "  +connect_lobby ID        join the online lobby ID at start\n"
    "\n"
    "Exit status: 0 done, 1 the start failed, 2 bad race switches, 3 the race did not load,\n"
    "4 a classified slot had no kart, 5 a drawn race without a display, 6 the race ended before\n"
    "the captured frame.\n";

namespace {

// The owner window is null because the maintenance switches run before the game has a window.
void showResetBox(const char* text)
{
    win32::MessageBoxA(nullptr, text, "Steam Reset", win32::MB_ICONINFORMATION);
}

// Runs on the claim's listener thread. Headless there is no window to raise: the request is
// only traced.
void onShowRequest(void*)
{
    qevo::qeTraceChannel("GAME", "Another copy asked to show the window\n");
}

// A display named by the environment, or a video driver asked for (the offscreen one included).
bool displayNamed()
{
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "SDL_VIDEODRIVER"}) {
        const char* value = getenv(name);
        // A variable that is set but empty counts as not set, so DISPLAY="" alone does not pass
        // for a display.
        if (value != nullptr && value[0] != '\0')
            return true;
    }
    return false;
}

// A failure that ended the run is its last line on stderr, whatever the race's own status says.
int runExitStatus(qevo::QEerrno startCode)
{
    // Filled in only to be printed; whether the run failed is told by the returned flag.
    const char* failure = nullptr;
    const bool failed = qevo::qeRunFailed(&failure);
    if (failed)
        fprintf(stderr, "Tumblewheel: %s\n", failure);
    // A failed start outranks the race's status. The general line is printed only when no recorded
    // failure has already been printed above, so stderr gets one explanation and not two.
    if (startCode != qevo::QE_OK) {
        if (!failed)
            fprintf(stderr, "Tumblewheel could not start (error %d)\n", int(startCode));
        return 1;
    }
    const int raceStatus = getRaceExitStatus();
    // A race status other than done is the more exact answer and wins over a recorded failure:
    // status 3 with a failure exits with 3, done with a failure exits with 1, and done without one
    // exits with 0.
    return raceStatus != eRaceExitDone ? raceStatus : (failed ? 1 : 0);
}

// A navigation script is read before the engine starts: a refused line ends the run at once.
bool navigationScriptReads(const char* path)
{
    // An empty path means no navigation script was asked for, which is no error.
    if (path[0] == '\0')
        return true;
    // Both buffers come from the C heap because this runs before the engine starts. They serve the
    // check alone: the parsed steps are thrown away, and only the verdict leaves this function.
    char* text = static_cast<char*>(std::malloc(ui::GameNavRun::kMaxScriptBytes));
    ui::NavStep* steps = static_cast<ui::NavStep*>(std::malloc(sizeof(ui::NavStep) * ui::GameNavRun::kMaxSteps));
    uint32_t count = 0;
    ui::NavScriptError error;
    const bool read = steps != nullptr && ui::readNavScriptFile(path, text, ui::GameNavRun::kMaxScriptBytes, steps,
                                                                ui::GameNavRun::kMaxSteps, &count, &error);
    if (!read) {
        // Sized from the error's own message field with 32 bytes to spare for what the formatter
        // adds around it.
        char message[sizeof(error.message) + 32];
        ui::formatNavScriptError(error, message, sizeof(message));
        fprintf(stderr, "%s\n", message);
    }
    std::free(steps);
    std::free(text);
    return read;
}

} // namespace

// Compares whole arguments with case, so "-Reset_achievements" does not match. The search starts
// at 1 to pass over the program name, and null entries are skipped.
bool hasSwitch(int argumentCount, const char* const* arguments, const char* name)
{
    for (int i = 1; i < argumentCount; ++i)
        if (arguments[i] != nullptr && strcmp(arguments[i], name) == 0)
            return true;
    return false;
}

// Without the Steam interface nothing is cleared, and no box appears either.
void resetAchievements(steam::ISteamUserStats* stats)
{
    if (stats == nullptr)
        return;
    // The argument true extends the reset from the statistics to the achievements.
    stats->ResetAllStats(true);
    showResetBox("Steam achievments have been reset");
}

// Returns how many files were deleted, which also picks the text of the box. The box appears for
// an empty store too, but not when the storage interface is null.
uint32_t wipeCloudSaves(steam::ISteamRemoteStorage* storage)
{
    if (storage == nullptr)
        return 0;
    uint32_t deleted = 0;
    int32_t count = storage->GetFileCount();
    if (count >= 1) {
        // Each step either removes a file (the count drops, the rest move down onto this index)
        // or moves to the next index, so the walk ends even when deletions fail.
        for (int32_t index = 0; index < count;) {
            // The name is looked up afresh on each pass, because a deletion changes which file an
            // index stands for.
            const char* name = storage->GetFileName(index);
            const bool removed = name != nullptr && storage->FileDelete(name);
            const int32_t after = storage->GetFileCount();
            if (removed)
                ++deleted;
            // With files A, B and C where B cannot be deleted: A goes and the count drops to 2, so
            // index 0 is now B; B fails and the index becomes 1, which is C; C goes, the count
            // drops to 1 and the loop ends with 2 deleted. The second test also moves on when a
            // deletion reports success but the count has not dropped.
            if (!removed || after >= count)
                ++index;
            count = after;
        }
    }
    showResetBox(deleted != 0 ? "Steam cloud save has been deleted" : "No cloud save files found");
    return deleted;
}

// Either spelling is enough, at any position after the program name.
bool wantsUsage(int argumentCount, const char* const* arguments)
{
    return hasSwitch(argumentCount, arguments, "--help") || hasSwitch(argumentCount, arguments, "-h");
}

// For pid 4321 and an answer the line reads "another copy is running (pid 4321); asked it to show
// its window". A pid of 0 or less means the holder is not known, and the bracket is left out.
void formatAnotherCopyLine(int32_t pid, bool answered, char* out, uint32_t capacity)
{
    // Room for the longest bracket: a ten-digit pid makes 17 characters and a terminator.
    char holder[24] = "";
    if (pid > 0)
        snprintf(holder, sizeof(holder), " (pid %d)", int(pid));
    snprintf(out, capacity, "another copy is running%s; %s", holder,
             answered ? "asked it to show its window" : "it did not answer");
}

// Both switches may be given together; the achievements are then reset first. The interface
// pointers are fetched here, so SteamAPI_Init must have succeeded before the call.
void runMaintenanceSwitches(int argumentCount, const char* const* arguments)
{
    if (hasSwitch(argumentCount, arguments, "-reset_achievements"))
        resetAchievements(steam::SteamUserStats());
    if (hasSwitch(argumentCount, arguments, "-wipe_cloud_saves"))
        wipeCloudSaves(steam::SteamRemoteStorage());
}

int gameMain(int argumentCount, const char* const* arguments)
{
    // Comes before every other check, so the help text is printed even beside bad race switches,
    // while another copy runs or where Steam is not available.
    if (wantsUsage(argumentCount, arguments)) {
        fputs(kUsageText, stdout);
        return 0;
    }
    RaceSwitches race;
    char workingDirectory[4096];
    const char* folder = getcwd(workingDirectory, sizeof(workingDirectory));
    // The capture file is resolved only after the switches parsed, since it works on the values
    // they filled in. A failure of either ends the run with the same message and status.
    if (parseRaceSwitches(argumentCount, arguments, &race) != qevo::QE_OK ||
        resolveCaptureFile(&race, folder) != qevo::QE_OK) {
        fprintf(stderr, "Tumblewheel: bad race switches\n");
        return eRaceExitBadSwitches;
    }
    if (!navigationScriptReads(race.navScript))
        return eRaceExitBadSwitches;
    // Headless races need no display. A start without a command-line race is not stopped here
    // either, even if no display is named.
    if (isBatchRun(race) && !race.headless && !displayNamed()) {
        fprintf(stderr, "%s\n", kNoDisplayMessage);
        return eRaceExitNoDisplay;
    }
    // The engine is started with the raw arguments, not with this structure, so the parsed
    // switches have to be handed over before applicationMain runs.
    setRunRaceSwitches(race);
    if (selectAudioOutput(race) != qevo::QE_OK) {
        fprintf(stderr, "Tumblewheel: cannot write the audio output's configuration\n");
        return eRaceExitBadSwitches;
    }
    qevo::qeFrameProfileInit();
    // Stays null when a headless race skips the claim; the release calls below are made all the
    // same.
    w32::SingleInstance* claim = nullptr;
    // Headless races are batch runs: several may run side by side, beside a player's copy.
    const uint32_t claimed = isBatchRun(race) && race.headless
                                 ? w32::kErrorSuccess
                                 : w32::claimSingleInstance(kSingleInstanceName, &onShowRequest, nullptr, &claim);
    if (claimed == w32::kErrorAlreadyExists) {
        // The claim, this request and the holder lookup must use the same name, or a second copy
        // would ask after a claim that nobody holds.
        const bool answered = w32::requestShowWindow(kSingleInstanceName);
        // The longest line formatAnotherCopyLine makes, with a ten-digit pid and an answer, is 69
        // characters, so 96 bytes do not cut it.
        char line[96];
        formatAnotherCopyLine(w32::singleInstanceHolder(kSingleInstanceName), answered, line, sizeof(line));
        fprintf(stderr, "%s\n", line);
        // A second start that hands over to the running copy counts as done, hence status 0. It
        // leaves before Steam is initialised or a maintenance switch has run.
        return 0;
    }
    // Only an existing claim stops the start. Any other error costs the one-copy rule for this run
    // but does not keep the player out.
    if (claimed != w32::kErrorSuccess)
        qevo::qeTraceChannel("GAME", "No single-instance claim (error %u); running anyway\n", claimed);

    if (!steam::SteamAPI_Init()) {
        // The claim is already held at this point, so this early return has to give it up itself.
        w32::releaseSingleInstance(claim);
        return 1;
    }
    // Placed after SteamAPI_Init, which the interfaces need, and before the engine starts, so a
    // reset or wipe is over before the game runs.
    runMaintenanceSwitches(argumentCount, arguments);

    // Keeps the value 1 when the platform layer does not start; a run that reaches the engine
    // replaces it.
    int result = 1;
    const uint32_t error = w32::layerStart();
    if (error != 0) {
        fprintf(stderr, "platform layer failed to start (error %u)\n", error);
    } else {
        printf("Tumblewheel 0.1.0 (qevo engine, linux x86-64)\n");
        // Output to a pipe or file is buffered, so without the flush this line could come out
        // late, or not at all if the process ended abruptly.
        fflush(stdout);
        // Has to be registered before applicationMain, because the engine asks for the mode before
        // it opens its window.
        qevo::qeSetDisplayModeQuery(&queryDisplayMode, nullptr);
        // A command-line race's flow starts in the boot script: without it the race would wait
        // for ever. Other runs (engine tests, tools' data folders) may have none.
        qevo::qeSetBootScriptRequired(isBatchRun(race));
        const qevo::QEerrno code = qevo::applicationMain(argumentCount, arguments);
        // Stops the layer only on the branch where it started. The exit status is worked out
        // afterwards, so the failure text comes after whatever the shutdown prints.
        w32::layerStop();
        result = runExitStatus(code);
    }
    // Reached whether or not the layer started, so Steam and the claim are given up on both paths.
    steam::SteamAPI_Shutdown();
    w32::releaseSingleInstance(claim);
    return result;
}

} // namespace game
