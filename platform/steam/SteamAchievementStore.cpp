// Unlocked achievements per local user, in plain files the stand-in owns. Every read checks
// the whole image before any name is handed out, so a file cut short or edited by hand never
// half-applies.
#include "platform/steam/SteamAchievementStore.h"

#include "platform/steam/SteamFiles.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <unistd.h>

namespace steam {

namespace {

const char kHeader[] = "tumblewheel-achievements 1";

std::string folderPath()
{
    const std::string root = TumblewheelDataHome();
    return root.empty() ? root : root + "/user/achievements";
}

std::string filePath(const char* user)
{
    const std::string folder = folderPath();
    return folder.empty() ? folder : folder + "/" + EncodeFileName(user) + ".txt";
}

bool isNameChar(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

void collect(void* context, const char* name)
{
    static_cast<std::vector<std::string>*>(context)->push_back(name);
}

} // namespace

bool IsAchievementName(const char* name)
{
    if (name == nullptr || name[0] == 0)
        return false;
    int length = 0;
    for (; name[length] != 0; ++length)
        if (length >= kAchievementNameMax || !isNameChar(name[length]))
            return false;
    return true;
}

AchievementFileStatus ParseAchievementFile(const char* data, size_t size, AchievementNameSink sink, void* context)
{
    if (data == nullptr || size > kAchievementFileBytes)
        return ACHIEVEMENT_FILE_DAMAGED;
    const size_t headerSize = sizeof(kHeader) - 1;
    if (size < headerSize || memcmp(data, kHeader, headerSize) != 0)
        return ACHIEVEMENT_FILE_DAMAGED;
    size_t at = headerSize;
    if (at < size && data[at] != '\n')
        return ACHIEVEMENT_FILE_DAMAGED;
    // Pass 1 checks everything; pass 2 hands the names out.
    for (int pass = 0; pass < 2; ++pass) {
        int count = 0;
        at = headerSize + (headerSize < size ? 1 : 0);
        while (at < size) {
            size_t end = at;
            while (end < size && data[end] != '\n')
                ++end;
            const size_t length = end - at;
            if (pass == 0) {
                if (length == 0 || length > size_t(kAchievementNameMax) || ++count > kAchievementFileNames)
                    return ACHIEVEMENT_FILE_DAMAGED;
                for (size_t i = at; i < end; ++i)
                    if (!isNameChar(data[i]))
                        return ACHIEVEMENT_FILE_DAMAGED;
            } else if (sink != nullptr) {
                char name[kAchievementNameMax + 1];
                memcpy(name, data + at, length);
                name[length] = 0;
                sink(context, name);
            }
            at = end + 1;
        }
    }
    return ACHIEVEMENT_FILE_OK;
}

AchievementFileStatus ReadUserAchievements(const char* user, AchievementNameSink sink, void* context)
{
    const std::string path = filePath(user);
    if (path.empty())
        return ACHIEVEMENT_FILE_IO;
    std::string image;
    const int err = ReadFileImage(path, kAchievementFileBytes, &image);
    if (err == ENOENT)
        return ACHIEVEMENT_FILE_MISSING;
    if (err != 0)
        return ACHIEVEMENT_FILE_IO;
    return ParseAchievementFile(image.data(), image.size(), sink, context);
}

AchievementFileStatus UnlockUserAchievement(const char* user, const char* name, bool* added)
{
    if (added != nullptr)
        *added = false;
    const std::string folder = folderPath();
    if (!IsAchievementName(name) || folder.empty() || !MakeFolders(folder))
        return ACHIEVEMENT_FILE_IO;
    const std::string path = filePath(user);
    std::string image;
    const int err = ReadFileImage(path, kAchievementFileBytes, &image);
    if (err != 0 && err != ENOENT)
        return ACHIEVEMENT_FILE_IO;
    std::vector<std::string> names;
    AchievementFileStatus status = ACHIEVEMENT_FILE_MISSING;
    if (err == 0)
        status = ParseAchievementFile(image.data(), image.size(), &collect, &names);
    for (const std::string& known : names)
        if (known == name)
            return ACHIEVEMENT_FILE_OK;
    if (status == ACHIEVEMENT_FILE_DAMAGED) {
        names.clear();
        if (rename(path.c_str(), (path + ".damaged").c_str()) != 0)
            return ACHIEVEMENT_FILE_IO;
    }
    if (names.size() >= size_t(kAchievementFileNames))
        return ACHIEVEMENT_FILE_IO;
    names.push_back(name);
    std::string text = kHeader;
    text += '\n';
    for (const std::string& known : names)
        text += known + "\n";
    if (!ReplaceFile(path, text))
        return ACHIEVEMENT_FILE_IO;
    if (added != nullptr)
        *added = true;
    return ACHIEVEMENT_FILE_OK;
}

bool ResetAllUserAchievements()
{
    const std::string folder = folderPath();
    if (folder.empty())
        return false;
    if (RemoveFolderAndFiles(folder))
        return true;
    // A single record file of an older layout.
    return errno == ENOTDIR && (unlink(folder.c_str()) == 0 || errno == ENOENT);
}

bool GetUserAchievementPath(const char* user, char* buffer, size_t size)
{
    const std::string path = filePath(user);
    if (buffer == nullptr || size == 0)
        return false;
    buffer[0] = 0;
    if (path.empty() || path.size() + 1 > size)
        return false;
    memcpy(buffer, path.c_str(), path.size() + 1);
    return true;
}

} // namespace steam
