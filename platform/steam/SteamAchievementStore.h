// The local platform's record of unlocked achievements: one text file per local user,
// $XDG_DATA_HOME/tumblewheel/user/achievements/<user>.txt (XDG_DATA_HOME defaulting to
// ~/.local/share). The first line is "tumblewheel-achievements 1", then one platform name a
// line. A file is all or nothing: a damaged one reads as no names. Writes go to a temporary
// file in the same folder that is then renamed over the old one, so a crash leaves either the
// old or the new file. Calls may come from any thread; the caller keeps calls for one user
// in order (one file is never written by two calls at once).
#pragma once
#include <cstddef>

namespace steam {

constexpr int kAchievementNameMax = 63;   // bytes of a platform name, without the terminator
constexpr int kAchievementFileNames = 1024; // names one file may hold
constexpr size_t kAchievementFileBytes = 65536;

enum AchievementFileStatus {
    ACHIEVEMENT_FILE_OK = 0,
    ACHIEVEMENT_FILE_MISSING = 1, // no file yet: nothing unlocked
    ACHIEVEMENT_FILE_DAMAGED = 2, // header, name, count or size wrong: nothing unlocked
    ACHIEVEMENT_FILE_IO = 3,      // the folder or file cannot be read or written
};

typedef void (*AchievementNameSink)(void* context, const char* name);

// A platform name: 1 to kAchievementNameMax bytes of A-Z, a-z, 0-9 and '_'.
bool IsAchievementName(const char* name);

// Checks a whole file image first; only when it is sound calls `sink` once per name in file
// order (repeats included). Never reads past `size`.
AchievementFileStatus ParseAchievementFile(const char* data, size_t size, AchievementNameSink sink, void* context);

// Reads the user's file (the user name is any text; it is encoded into a plain file name).
AchievementFileStatus ReadUserAchievements(const char* user, AchievementNameSink sink, void* context);

// Adds `name` to the user's file unless it is there (*added false then). A damaged file is
// kept beside the new one as "<file>.damaged" rather than lost. IO when `name` is not a
// platform name or nothing could be written.
AchievementFileStatus UnlockUserAchievement(const char* user, const char* name, bool* added);

// Removes every user's file and the folder; false when one could not be removed.
bool ResetAllUserAchievements();

// The file's path for `user` into `buffer`; false when it does not fit or there is no data home.
bool GetUserAchievementPath(const char* user, char* buffer, size_t size);

} // namespace steam
