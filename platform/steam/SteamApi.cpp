// The local online-platform service: one process-wide client whose user data are plain files.
#include "platform/steam/SteamApi.h"

#include "platform/steam/SteamAchievementStore.h"
#include "platform/steam/SteamFiles.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <dirent.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace steam {

namespace {

bool envSet(const char* name)
{
    const char* value = getenv(name);
    return value != nullptr && value[0] != 0 && strcmp(value, "0") != 0;
}

// A cloud name is one plain path component: the platform never hands out folders.
bool isPlainName(const char* name)
{
    if (name == nullptr || name[0] == 0 || strcmp(name, ".") == 0 || strcmp(name, "..") == 0)
        return false;
    return strchr(name, '/') == nullptr && strchr(name, '\\') == nullptr && strlen(name) < 256;
}

class Client final : public ISteamUser, public ISteamUserStats, public ISteamFriends, public ISteamRemoteStorage {
public:
    bool start()
    {
        const std::string root = TumblewheelDataHome();
        if (root.empty())
            return false;
        cloud = root + "/cloud";
        user = root + "/user";
        return MakeFolders(cloud) && MakeFolders(user);
    }

    bool GetUserDataFolder(char* buffer, int size) override
    {
        if (buffer == nullptr || size <= 0)
            return false;
        buffer[0] = 0;
        if (user.size() + 1 > size_t(size) || !MakeFolders(user))
            return false;
        memcpy(buffer, user.c_str(), user.size() + 1);
        return true;
    }

    bool ResetAllStats(bool achievementsToo) override
    {
        bool ok = removeIfPresent(user + "/stats");
        if (achievementsToo)
            ok = ResetAllUserAchievements() && ok;
        return ok;
    }

    const char* GetPersonaName() override
    {
        if (personaName.empty()) {
            const passwd* entry = getpwuid(getuid());
            const char* login = entry != nullptr ? entry->pw_name : getenv("USER");
            personaName = login != nullptr ? login : "";
        }
        return personaName.c_str();
    }

    int32_t GetFileCount() override { return int32_t(list().size()); }

    const char* GetFileName(int32_t index) override
    {
        std::vector<std::string> names = list();
        if (index < 0 || size_t(index) >= names.size())
            return nullptr;
        lastName = names[size_t(index)];
        return lastName.c_str();
    }

    bool FileDelete(const char* name) override
    {
        if (!isPlainName(name))
            return false;
        return unlink((cloud + "/" + name).c_str()) == 0;
    }

private:
    static bool removeIfPresent(const std::string& path) { return unlink(path.c_str()) == 0 || errno == ENOENT; }

    // Regular files of the cloud folder in byte order of their names.
    std::vector<std::string> list() const
    {
        std::vector<std::string> names;
        DIR* folder = opendir(cloud.c_str());
        if (folder == nullptr)
            return names;
        while (const dirent* entry = readdir(folder)) {
            struct stat info;
            std::string path = cloud + "/" + entry->d_name;
            if (isPlainName(entry->d_name) && lstat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode))
                names.push_back(entry->d_name);
        }
        closedir(folder);
        std::sort(names.begin(), names.end());
        return names;
    }

    std::string cloud;
    std::string user;
    std::string lastName;
    std::string personaName;
};

Client* s_client = nullptr;

} // namespace

bool SteamAPI_Init()
{
    if (s_client != nullptr)
        return true;
    if (envSet("QE_STEAM_INIT_FAIL"))
        return false;
    Client* client = new Client;
    if (!client->start()) {
        delete client;
        return false;
    }
    s_client = client;
    return true;
}

void SteamAPI_Shutdown()
{
    delete s_client;
    s_client = nullptr;
}

ISteamUser* SteamUser()
{
    return s_client != nullptr && !envSet("QE_STEAM_NO_USER") ? s_client : nullptr;
}

ISteamUserStats* SteamUserStats()
{
    return s_client;
}

ISteamFriends* SteamFriends()
{
    return SteamUser() != nullptr ? s_client : nullptr;
}

ISteamRemoteStorage* SteamRemoteStorage()
{
    return s_client;
}

} // namespace steam
