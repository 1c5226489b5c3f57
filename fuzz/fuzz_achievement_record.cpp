// A local user's achievement record on arbitrary bytes: no crash, and a record is all or
// nothing: names come only from a sound image, and each one is a platform name.
#include "platform/steam/SteamAchievementStore.h"

#include <cstddef>
#include <cstdint>

namespace {

void check(void* context, const char* name)
{
    if (!steam::IsAchievementName(name))
        __builtin_trap();
    ++*static_cast<int*>(context);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    int names = 0;
    const steam::AchievementFileStatus status =
        steam::ParseAchievementFile(reinterpret_cast<const char*>(data), size, &check, &names);
    if (status != steam::ACHIEVEMENT_FILE_OK && names != 0)
        __builtin_trap();
    if (names > steam::kAchievementFileNames)
        __builtin_trap();
    return 0;
}
