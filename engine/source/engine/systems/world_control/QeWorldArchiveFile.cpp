// World archive records. The name is read into a buffer the size of the loader's name, and the
// value reader stops at that size, so a long name in the file is an error, not an overrun.
#include "engine/systems/world_control/QeWorldArchiveFile.h"

#include "architecture/low_level/assets/QeBundleSet.h"
#include "architecture/low_level/storage/manager/QeBundlePathList.h"
#include "base/core/QeTrace.h"
#include "base/core/streams/QeLengthValueStream.h"
#include "base/core/values/QeTypedValue.h"
#include "base/core/values/QeValueType.h"

#include <cstring>

namespace qevo {

namespace {

const uint32_t kHeaderTag = qeFourCC("qwar");
const uint32_t kVersion = 1;
const uint32_t kNameTag = qeFourCC("rbdl");
const uint32_t kMaxPath = 259;

} // namespace

QEerrno qeWorldArchiveHeader(QeLengthValueSerialiser& archive)
{
    uint32_t tag = kHeaderTag;
    QEerrno err = archive.checkedWord(&tag);
    uint32_t version = kVersion;
    if (err == QE_OK)
        err = archive.checkedWord(&version);
    return err;
}

QEerrno qeWorldArchiveName(QeLengthValueSerialiser& archive, char* name, uint32_t size)
{
    uint32_t tag = kNameTag;
    QEerrno err = archive.checkedWord(&tag);
    if (err != QE_OK)
        return err;
    QeStringHeader text(name, size);
    QeValuePointer value(qeValueTypeSString(), static_cast<void*>(&text));
    err = archive.typedValue(value);
    name[size - 1] = 0;
    tag = kNameTag;
    if (err == QE_OK)
        err = archive.checkedWord(&tag);
    return err;
}

QEerrno qeWorldArchiveReadPreamble(QeLengthValueSerialiser& archive, char* name, uint32_t size,
                                   QeBundlePathList& manual, QeBundlePathList& streaming)
{
    QEerrno err = qeWorldArchiveHeader(archive);
    if (err == QE_OK)
        err = qeWorldArchiveName(archive, name, size);
    if (err == QE_OK)
        err = qeReadBundleSetChunk(archive, manual);
    if (err == QE_OK)
        err = qeReadBundleSetChunk(archive, streaming);
    return err;
}

bool qeWorldArchivePathIsSafe(const char* path)
{
    if (path == nullptr)
        return false;
    while (*path == '/' || *path == '\\')
        ++path;
    const size_t length = strlen(path);
    if (length == 0 || length > kMaxPath)
        return false;
    // Components are split at either separator, as the file layer converts '\' to '/'.
    const char* start = path;
    for (const char* p = path;; ++p) {
        if (*p != 0 && static_cast<unsigned char>(*p) < 0x20)
            return false;
        if (*p == '/' || *p == '\\' || *p == 0) {
            if (p - start == 2 && start[0] == '.' && start[1] == '.')
                return false;
            if (*p == 0)
                break;
            start = p + 1;
        }
    }
    return true;
}

} // namespace qevo
