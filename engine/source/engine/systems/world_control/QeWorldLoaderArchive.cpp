// The loader's debug save and restore. A restore reads the archive in two places: step 2 (name
// and bundle lists, before anything is requested) and step 4 (objects and input, once the
// world's bundles have re-created its objects). The file stays open in the read job until the
// request ends; any read error fails the restore through both callbacks and the loader ends
// started, as after a failed start.
#include "engine/systems/world_control/QeWorldLoader.h"

#include "architecture/low_level/assets/QeBundleSet.h"
#include "base/core/QeTrace.h"
#include "base/core/memory/QePoolNew.h"
#include "engine/systems/world/objects/QeWorldObjectList.h"
#include "engine/systems/world/objects/QeWorldObjectModule.h"
#include "engine/systems/world_control/QeWorldArchiveFile.h"
#include "engine/systems/world_control/QeWorldControlModule.h"
#include "engine/systems/world_control/QeWorldLoaderRequests.h"
#include "engine/systems/input/QeInputSystemModule.h"

namespace qevo {

namespace {

// The first non-zero status of a list; 36 wins over every other, as a list still loading
// cannot be judged yet.
QEerrno listsStatus(QeBundleHandleList* const* lists, uint32_t count)
{
    QEerrno first = QE_OK;
    for (uint32_t l = 0; l < count; ++l) {
        for (const QeBundleRequestRef& handle : *lists[l]) {
            const QEerrno status = handle->status();
            if (status == QE_EINPROGRESS)
                return status;
            if (first == QE_OK)
                first = status;
        }
    }
    return first;
}

} // namespace

QEerrno QeWorldLoader::restoreFromFile(const char* path, QeWorldCallback onWorldLoaded,
                                       QeWorldCallback onStreamingSettled)
{
    QEerrno err = QE_OK;
    if (state == QE_WORLD_STARTING || state == QE_WORLD_RESTORING || state == QE_WORLD_STOPPING)
        err = QE_EBUSY;
    else if (!qeWorldArchivePathIsSafe(path))
        err = QE_EINVAL;
    else if ((fileReadJob = qeNewFromPool<FileReadJob>(pool)) == nullptr)
        err = QE_ENOMEM;
    if (err == QE_OK) {
        err = fileReadJob->file.open(path, QeCrtFileStream::ModeRead);
        if (err == QE_OK) {
            fileReadJob->reader.setStream(&fileReadJob->file);
            err = qeWorldArchiveHeader(fileReadJob->reader);
        }
        if (err == QE_OK && (restoreRequest = qeNewFromPool<RestoreRequest>(pool, *pool)) == nullptr)
            err = QE_ENOMEM;
        if (err != QE_OK)
            qeDeleteFromPoolAndNull(pool, fileReadJob);
    }
    if (err != QE_OK) {
        qeTrace("WorldLoader: no restore from \"%s\" (%d)\n", path != nullptr ? path : "", int(err));
        onWorldLoaded.call(err);
        onStreamingSettled.call(err);
        return qeSetErrno(err);
    }
    fileReadJob->onWorldLoaded = onWorldLoaded;
    fileReadJob->onStreamingSettled = onStreamingSettled;
    restoreRequest->onWorldLoaded = onWorldLoaded;
    restoreRequest->onStreamingSettled = onStreamingSettled;
    state = QE_WORLD_RESTORING;
    return QE_OK;
}

void QeWorldLoader::freeRestore()
{
    if (restoreRequest != nullptr) {
        // A restore that ended before step 4 still holds its own references to the listed paths.
        for (uint32_t i = 0; i < restoreRequest->paths.size(); ++i)
            manual->releaseBundle(restoreRequest->paths[i]);
        qeDeleteFromPoolAndNull(pool, restoreRequest);
    }
    if (fileReadJob != nullptr) {
        fileReadJob->file.close();
        qeDeleteFromPoolAndNull(pool, fileReadJob);
    }
    restoreStreamHandles.clear();
    restoreManualHandles.clear();
    // Objects made from now on are filed as their callers ask, whether or not the archive was read.
    if (world != nullptr && world->getList() != nullptr)
        world->getList()->endReload();
}

QEerrno QeWorldLoader::runRestoreState(StartLike& startLike, float elapsedSeconds)
{
    RestoreRequest& request = static_cast<RestoreRequest&>(startLike);
    QeLengthValueSerialiser& archive = fileReadJob->reader;
    QEerrno result = QE_OK;
    switch (request.state) {
    case 0:
    case 1:
        stopPrevious(request.state, elapsedSeconds, &result);
        break;
    case 2:
        if (world != nullptr && world->getList() != nullptr)
            world->getList()->beginReload();
        result = qeWorldArchiveName(archive, worldName, kNameSize);
        if (result == QE_OK) {
            result = control->loadAssetGroup(worldName, &worldHandles);
            if (result == QE_EINPROGRESS)
                result = QE_OK;
            if (result == QE_OK)
                groupRequested = true;
        }
        request.state = 3;
        if (result == QE_OK)
            result = manual->restore(archive, &request.paths, &restoreManualHandles);
        if (result == QE_OK)
            result = streaming->restore(archive, nullptr, &restoreStreamHandles);
        break;
    case 3: {
        QeBundleHandleList* const lists[] = {&worldHandles, &restoreStreamHandles, &restoreManualHandles};
        const QEerrno status = listsStatus(lists, 3);
        if (status == QE_EINPROGRESS)
            break;
        for (QeBundleHandleList* list : lists)
            list->clear();
        if (status != QE_OK) {
            result = status;
            break;
        }
        request.state = 4;
        worldLoaded = true;
        break;
    }
    case 4:
        ++request.settleUpdates;
        if (request.settleUpdates == 2) {
            if (world != nullptr && world->getList() != nullptr) {
                QeWorldObjectArchive objects(*world->getList());
                result = objects.read(archive);
            }
            if (result == QE_OK && input != nullptr)
                result = input->readChunk(archive);
        } else if (request.settleUpdates == 4) {
            request.state = 5;
            for (uint32_t i = 0; i < request.paths.size(); ++i)
                manual->releaseBundle(request.paths[i]);
            request.paths.clear();
        }
        break;
    case 5:
        request.state = kStartDone;
        request.onWorldLoaded.call(QE_OK);
        control->setStreamingActive(true);
        request.onStreamingSettled.call(QE_OK);
        break;
    default:
        break;
    }
    return result;
}

QEerrno QeWorldLoader::saveToFile(const char* path)
{
    if (state != QE_WORLD_STARTED)
        return qeSetErrno(QE_EPERM);
    if (!qeWorldArchivePathIsSafe(path))
        return qeSetErrno(QE_EINVAL);
    QeCrtFileStream file;
    QEerrno err = file.open(path, QeCrtFileStream::ModeWrite);
    if (err != QE_OK)
        return err;
    QeLengthValueWriter writer;
    writer.setStream(&file);
    QEerrno named = qeWorldArchiveHeader(writer);
    if (named == QE_OK)
        named = qeWorldArchiveName(writer, worldName, kNameSize);
    const QEerrno manualSaved = manual->save(writer);
    const QEerrno streamingSaved = streaming->save(writer);
    QEerrno objectsSaved = QE_OK;
    QEerrno inputSaved = QE_OK;
    if (named == QE_OK && manualSaved == QE_OK && streamingSaved == QE_OK) {
        if (world != nullptr && world->getList() != nullptr) {
            QeWorldObjectArchive objects(*world->getList());
            objectsSaved = objects.write(writer);
        }
        if (input != nullptr)
            inputSaved = input->writeChunk(writer);
    }
    // A file that does not close cleanly is not a saved world.
    const QEerrno closed = file.close();
    const QEerrno order[] = {inputSaved, streamingSaved, manualSaved, named, objectsSaved, closed};
    for (QEerrno one : order) {
        if (one != QE_OK)
            return qeSetErrno(one);
    }
    return QE_OK;
}

} // namespace qevo
