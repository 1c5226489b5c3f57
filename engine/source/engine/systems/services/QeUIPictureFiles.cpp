/*
 * Builds a table of the pictures on disk and their asset ids: a recursive folder walk fills the
 * caller's array, hashing each kept path behind the asset prefix, and a linear search finds an id
 * in that array again. The hash covers only the path relative to the data folder, so moving that
 * folder leaves the ids unchanged.
 */
#include "engine/systems/services/QeUIPictureFiles.h"

#include "base/core/hashing/QeMd5.h"

#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <strings.h>

namespace qevo {

static constexpr char kAssetPrefix[] = "iaid://ixo_package/";
static constexpr char kPictureFolder[] = "ui/pictures";
static constexpr uint32_t kMaxDepth = 4;

uint64_t qeUIPictureAssetId(const char* path)
{
    // Both sizes count a terminator, so the prefix and any path that fits QeUIPictureFile::path go
    // in uncut.
    char name[sizeof kAssetPrefix + QeUIPictureFile::kMaxPath];
    snprintf(name, sizeof name, "%s%s", kAssetPrefix, path);
    return qeMd5Hash64(name);
}

static bool isPicture(const char* name)
{
    const size_t length = strlen(name);
    return length > 4 && strcasecmp(name + length - 4, ".tga") == 0;
}

// `relative` is the folder's path under the data folder.
static void listFolder(const char* dataFolder, const char* relative, uint32_t depth, QeUIPictureFile* out,
                       uint32_t room, uint32_t* count)
{
    char folder[512];
    snprintf(folder, sizeof folder, "%s/%s", dataFolder, relative);
    DIR* dir = opendir(folder);
    if (dir == nullptr)
        return;
    while (const dirent* entry = readdir(dir)) {
        // Leaves out hidden entries and also "." and "..", which would send the walk round in
        // circles.
        if (entry->d_name[0] == '.')
            continue;
        char path[QeUIPictureFile::kMaxPath];
        // snprintf returns the length it needed; a cut path would be hashed to the id of another
        // name.
        if (snprintf(path, sizeof path, "%s/%s", relative, entry->d_name) >= int(sizeof path))
            continue;
        if (isPicture(entry->d_name)) {
            if (*count < room) {
                QeUIPictureFile& file = out[(*count)++];
                memcpy(file.path, path, sizeof path);
                file.assetId = qeUIPictureAssetId(path);
            }
        } else if (depth < kMaxDepth && (entry->d_type == DT_DIR || entry->d_type == DT_UNKNOWN)) {
            // Some file systems report DT_UNKNOWN, so such an entry is tried as a folder; for a
            // plain file opendir fails and the call returns.
            listFolder(dataFolder, path, depth + 1, out, room, count);
        }
    }
    closedir(dir);
}

uint32_t qeUIListPictureFiles(const char* dataFolder, QeUIPictureFile* out, uint32_t room)
{
    uint32_t count = 0;
    if (dataFolder != nullptr && out != nullptr)
        listFolder(dataFolder, kPictureFolder, 1, out, room, &count);
    return count;
}

const QeUIPictureFile* qeUIFindPictureFile(const QeUIPictureFile* files, uint32_t count, uint64_t assetId)
{
    for (uint32_t i = 0; i < count; ++i) {
        if (files[i].assetId == assetId)
            return &files[i];
    }
    return nullptr;
}

} // namespace qevo
