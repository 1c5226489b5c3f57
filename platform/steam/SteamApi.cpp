// The local online-platform service: one process-wide client whose user data are plain files.
#include "platform/steam/SteamApi.h"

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

std::string dataHome()
{
    const char* xdg = getenv("XDG_DATA_HOME");
    if (xdg != nullptr && xdg[0] == '/')
        return xdg;
    const char* home = getenv("HOME");
    if (home == nullptr || home[0] != '/') {
        const passwd* entry = getpwuid(getuid());
        home = entry != nullptr ? entry->pw_dir : nullptr;
    }
    if (home == nullptr || home[0] != '/')
        return std::string();
    return std::string(home) + "/.local/share";
}

// mkdir -p with private folders; true when `path` ends up a directory.
bool makeFolders(const std::string& path)
{
    for (size_t at = 1; at <= path.size(); ++at) {
        if (at != path.size() && path[at] != '/')
            continue;
        std::string part = path.substr(0, at);
        if (mkdir(part.c_str(), 0700) != 0 && errno != EEXIST)
            return false;
    }
    struct stat info;
    return stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

// A cloud name is one plain path component: the platform never hands out folders.
bool isPlainName(const char* name)
{
    if (name == nullptr || name[0] == 0 || strcmp(name, ".") == 0 || strcmp(name, "..") == 0)
        return false;
    return strchr(name, '/') == nullptr && strchr(name, '\\') == nullptr && strlen(name) < 256;
}

class Client final : public ISteamUser, public ISteamUserStats, public ISteamRemoteStorage {
public:
    bool start()
    {
        std::string root = dataHome();
        if (root.empty())
            return false;
        root += "/tumblewheel";
        cloud = root + "/cloud";
        user = root + "/user";
        return makeFolders(cloud) && makeFolders(user);
    }

    bool GetUserDataFolder(char* buffer, int size) override
    {
        if (buffer == nullptr || size <= 0)
            return false;
        buffer[0] = 0;
        if (user.size() + 1 > size_t(size) || !makeFolders(user))
            return false;
        memcpy(buffer, user.c_str(), user.size() + 1);
        return true;
    }

    bool ResetAllStats(bool achievementsToo) override
    {
        bool ok = removeIfPresent(user + "/stats");
        if (achievementsToo)
            ok = removeIfPresent(user + "/achievements") && ok;
        return ok;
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

ISteamRemoteStorage* SteamRemoteStorage()
{
    return s_client;
}

} // namespace steam
