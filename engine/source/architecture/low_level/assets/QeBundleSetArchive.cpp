// The bundle set's record in the world archive: chunk "brmg" holding a 32-bit count and then
// each held path as a text. The chunk is read whole before anything is held, so a damaged
// archive changes nothing.
#include "architecture/low_level/assets/QeBundleSet.h"

#include "architecture/low_level/storage/manager/QeBundlePathList.h"
#include "base/core/QeTrace.h"
#include "base/core/streams/QeLengthValueStream.h"
#include "base/core/values/QeTypedValue.h"
#include "base/core/values/QeValueType.h"

#include <cstring>

namespace qevo {

static const uint32_t kChunkTag = qeFourCC("brmg");

QEerrno QeBundleSet::save(QeLengthValueSerialiser& archive) const
{
    uint32_t tag = kChunkTag;
    QEerrno err = archive.checkedWord(&tag);
    uint32_t count = held.size();
    QeValuePointer countValue(qeValueTypeUInt32(), static_cast<void*>(&count));
    if (err == QE_OK)
        err = archive.typedValue(countValue);
    for (uint32_t i = 0; err == QE_OK && i < held.size(); ++i) {
        char path[kPathSize];
        memcpy(path, held[i].path, kPathSize);
        QeStringHeader text(path, kPathSize);
        QeValuePointer value(qeValueTypeSString(), static_cast<void*>(&text));
        err = archive.typedValue(value);
    }
    tag = kChunkTag;
    if (err == QE_OK)
        err = archive.checkedWord(&tag);
    return err;
}

QEerrno qeReadBundleSetChunk(QeLengthValueSerialiser& archive, QeBundlePathList& paths)
{
    uint32_t tag = kChunkTag;
    QEerrno err = archive.checkedWord(&tag);
    uint32_t count = 0;
    QeValuePointer countValue(qeValueTypeUInt32(), static_cast<void*>(&count));
    if (err == QE_OK)
        err = archive.typedValue(countValue);
    // The count comes from outside: nothing is sized by it, a short stream ends the loop.
    for (uint32_t i = 0; err == QE_OK && i < count; ++i) {
        char path[QeBundleSet::kPathSize] = {};
        QeStringHeader text(path, QeBundleSet::kPathSize);
        QeValuePointer value(qeValueTypeSString(), static_cast<void*>(&text));
        err = archive.typedValue(value);
        if (err == QE_OK)
            err = paths.pushBack(path);
    }
    tag = kChunkTag;
    if (err == QE_OK)
        err = archive.checkedWord(&tag);
    if (err != QE_OK) {
        qeTrace("BundleSet: the \"brmg\" chunk cannot be read (%d)\n", int(err));
        return qeSetErrno(err);
    }
    return QE_OK;
}

QEerrno QeBundleSet::restore(QeLengthValueSerialiser& archive, QeBundlePathList* outPaths,
                             QeArray<QeBundleRequestRef>* out)
{
    QeBundlePathList paths(*pool);
    const QEerrno err = qeReadBundleSetChunk(archive, paths);
    if (err != QE_OK)
        return err;
    QEerrno last = QE_OK;
    for (uint32_t i = 0; i < paths.size(); ++i) {
        const QEerrno held = hold(paths[i], out);
        if (held != QE_OK)
            last = held;
        else if (outPaths != nullptr && outPaths->pushBack(paths[i]) != QE_OK)
            last = qeSetErrno(QE_ENOMEM);
    }
    return last;
}

} // namespace qevo
