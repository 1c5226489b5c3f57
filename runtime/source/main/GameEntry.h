// The program's entry steps: one running copy, the platform client, the maintenance switches
// of the command line, the display-mode query, then the engine application.
#pragma once
#include <cstdint>

namespace steam {
class ISteamRemoteStorage;
class ISteamUserStats;
} // namespace steam

namespace game {

// Name of the per-user claim that keeps to one running copy.
extern const char* const kSingleInstanceName; // "TMBW_SingleInstance"
// What "--help" and "-h" print: every switch the program reads.
extern const char* const kUsageText;

// True when one argument after the program name is exactly `name`; a switch is never found
// inside another argument (a path or lobby text).
bool hasSwitch(int argumentCount, const char* const* arguments, const char* name);
// Resets statistics with achievements and shows the "Steam Reset" box; nothing without stats.
void resetAchievements(steam::ISteamUserStats* stats);
// Deletes every cloud file and shows the "Steam Reset" box; nothing without remote storage.
// A file that cannot be deleted is skipped, so the walk always ends. Returns the files deleted.
uint32_t wipeCloudSaves(steam::ISteamRemoteStorage* storage);
// "-reset_achievements", then "-wipe_cloud_saves", each when given.
void runMaintenanceSwitches(int argumentCount, const char* const* arguments);

// True when the command line asks for the usage ("--help" or "-h" as an argument of its own).
bool wantsUsage(int argumentCount, const char* const* arguments);
// What a second copy says on stderr: "another copy is running (pid N); asked it to show its
// window", or "... it did not answer" when the first copy's listener gave no answer; "(pid N)"
// left out when the pid is 0 (unknown).
void formatAnotherCopyLine(int32_t pid, bool answered, char* out, uint32_t capacity);

// The whole run: 0 for the usage, and when another copy already runs (it is asked to show its
// window, and stderr says so); 1 when the platform client cannot start, the engine's start fails
// or the run ended on a failure (qeFailRun: its line is the last on stderr); 2 for malformed race
// switches; 5 for a drawn race with no display named (DISPLAY, WAYLAND_DISPLAY or SDL_VIDEODRIVER);
// else the race's exit status after the engine's run.
int gameMain(int argumentCount, const char* const* arguments);

} // namespace game
