// Program entry steps. The maintenance switches run before the engine starts, so their boxes
// appear before any window exists.
#include "main/GameEntry.h"
#include "main/RaceSwitches.h"

#include "base/core/QeFrameProfile.h"
#include "base/core/QeTrace.h"
#include "engine/systems/application/QeApplication2.h"
#include "main/DisplaySettings.h"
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

const char* const kSingleInstanceName = "TMBW_SingleInstance";

namespace {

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
        if (value != nullptr && value[0] != '\0')
            return true;
    }
    return false;
}

} // namespace

bool hasSwitch(int argumentCount, const char* const* arguments, const char* name)
{
    for (int i = 1; i < argumentCount; ++i)
        if (arguments[i] != nullptr && strcmp(arguments[i], name) == 0)
            return true;
    return false;
}

void resetAchievements(steam::ISteamUserStats* stats)
{
    if (stats == nullptr)
        return;
    stats->ResetAllStats(true);
    showResetBox("Steam achievments have been reset");
}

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
            const char* name = storage->GetFileName(index);
            const bool removed = name != nullptr && storage->FileDelete(name);
            const int32_t after = storage->GetFileCount();
            if (removed)
                ++deleted;
            if (!removed || after >= count)
                ++index;
            count = after;
        }
    }
    showResetBox(deleted != 0 ? "Steam cloud save has been deleted" : "No cloud save files found");
    return deleted;
}

void runMaintenanceSwitches(int argumentCount, const char* const* arguments)
{
    if (hasSwitch(argumentCount, arguments, "-reset_achievements"))
        resetAchievements(steam::SteamUserStats());
    if (hasSwitch(argumentCount, arguments, "-wipe_cloud_saves"))
        wipeCloudSaves(steam::SteamRemoteStorage());
}

int gameMain(int argumentCount, const char* const* arguments)
{
    RaceSwitches race;
    char workingDirectory[4096];
    const char* folder = getcwd(workingDirectory, sizeof(workingDirectory));
    if (parseRaceSwitches(argumentCount, arguments, &race) != qevo::QE_OK ||
        resolveCaptureFile(&race, folder) != qevo::QE_OK) {
        fprintf(stderr, "Tumblewheel: bad race switches\n");
        return eRaceExitBadSwitches;
    }
    if (race.present && !race.headless && !displayNamed()) {
        fprintf(stderr, "%s\n", kNoDisplayMessage);
        return eRaceExitNoDisplay;
    }
    setRunRaceSwitches(race);
    qevo::qeFrameProfileInit();
    w32::SingleInstance* claim = nullptr;
    // Headless races are batch runs: several may run side by side.
    const uint32_t claimed = race.present && race.headless
                                 ? w32::kErrorSuccess
                                 : w32::claimSingleInstance(kSingleInstanceName, &onShowRequest, nullptr, &claim);
    if (claimed == w32::kErrorAlreadyExists) {
        w32::requestShowWindow(kSingleInstanceName);
        return 0;
    }
    if (claimed != w32::kErrorSuccess)
        qevo::qeTraceChannel("GAME", "No single-instance claim (error %u); running anyway\n", claimed);

    if (!steam::SteamAPI_Init()) {
        w32::releaseSingleInstance(claim);
        return 1;
    }
    runMaintenanceSwitches(argumentCount, arguments);

    int result = 1;
    const uint32_t error = w32::layerStart();
    if (error != 0) {
        fprintf(stderr, "platform layer failed to start (error %u)\n", error);
    } else {
        printf("Tumblewheel 0.1.0 (qevo engine, linux x86-64)\n");
        fflush(stdout);
        qevo::qeSetDisplayModeQuery(&queryDisplayMode, nullptr);
        const qevo::QEerrno code = qevo::applicationMain(argumentCount, arguments);
        w32::layerStop();
        if (code != qevo::QE_OK)
            fprintf(stderr, "Tumblewheel could not start (error %d)\n", int(code));
        else
            result = getRaceExitStatus();
    }
    steam::SteamAPI_Shutdown();
    w32::releaseSingleInstance(claim);
    return result;
}

} // namespace game
