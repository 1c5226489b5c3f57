/*
 * Locates and loads files for the sound tools with plain POSIX calls, working out paths by cutting
 * text at the last slash. The functions share no state and can be called in any order.
 */
#include "QeSoundToolFiles.h"

#include "base/core/hashing/QeMd5.h"

#include <cstdio>
#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

namespace qetool {

namespace {

std::string folderOf(const std::string& path)
{
    // "a/b.cfg" gives "a", and a bare name gives ".", so a folder can still be appended to it.
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? std::string(".") : path.substr(0, slash);
}

} // namespace

bool readWholeFile(const std::string& path, std::vector<uint8_t>* out)
{
    FILE* file = fopen(path.c_str(), "rb");
    if (file == nullptr)
        return false;
    uint8_t buffer[65536];
    size_t n = 0;
    while ((n = fread(buffer, 1, sizeof(buffer), file)) > 0)
        out->insert(out->end(), buffer, buffer + n);
    fclose(file);
    return true;
}

std::string defaultSoundSamples()
{
    char exe[4096];
    // readlink writes no terminator, so one byte is held back for it. A program at /build/bin/tool
    // gives /build/data/sound.
    const ssize_t n = readlink("/proc/self/exe", exe, sizeof(exe) - 1);
    if (n <= 0)
        return "data/sound";
    exe[n] = '\0';
    return folderOf(folderOf(exe)) + "/data/sound";
}

std::string soundBankPath(const std::string& config, const std::string& name)
{
    // A name that exists from the working directory wins; one with a slash is returned even when
    // it is absent.
    struct stat info;
    if (stat(name.c_str(), &info) == 0 || name.find('/') != std::string::npos)
        return name;
    return folderOf(config) + "/banks/" + name;
}

std::vector<SoundFile> listSoundFiles(const std::string& folder)
{
    std::vector<SoundFile> files;
    DIR* dir = opendir(folder.c_str());
    if (dir == nullptr)
        return files;
    while (const dirent* entry = readdir(dir)) {
        const std::string path = folder + "/" + entry->d_name;
        struct stat info;
        // The regular-file test also drops "." and "..".
        if (stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode))
            files.push_back({qevo::hashStringMd5(("sound/" + std::string(entry->d_name)).c_str()), path,
                             uint32_t(info.st_size)});
    }
    closedir(dir);
    return files;
}

} // namespace qetool
