// The UI system's registry of XAnim databases, in load order, found by anim id.
#include "architecture/high_level/ui/QeUISystem.h"

#include "architecture/high_level/ui/QeUIOwner.h"
#include "architecture/high_level/ui/animation/QeUIXAnimDatabase.h"
#include "architecture/high_level/ui/layout/QeUIDocument.h"
#include "base/core/QeTrace.h"

namespace qevo {

// Loads XAnim databases from package bytes, finds them by anim id and unloads them, all through
// the xAnimDatabases array. A load opens the document, builds the database from the owner's
// allocator and appends it; the array then holds it until removal destroys it through the same
// allocator. Lookup and removal both scan from the front, so the earliest loaded entry wins if two
// share an id.
QEerrno QeUISystem::onXAnimAssetload(const void* data, uint32_t size, int32_t* outAnimId)
{
    if (!isInitialised())
        return qeSetErrno(QE_EDOOFUS);
    QeValuePackage package;
    QeUIXAnimDatabase* database = nullptr;
    QEerrno err = qeUIOpenDocument(data, size, &package);
    if (err == QE_OK)
        err = qeUIReadXAnimDatabase(owner->getAllocator(), package, &database);
    if (err == QE_OK && xAnimDatabases.pushBack(database) != QE_OK) {
        qeUIDestroyXAnimDatabase(owner->getAllocator(), database);
        return qeSetErrno(QE_ENOMEM);
    }
    if (err == QE_ENOMEM)
        return err;
    if (err != QE_OK)
        return qeSetErrno(kXAnimUnreadable);
    // Stamped only after the append has succeeded, so a failed load uses up no serial.
    database->serial = ++xAnimSerial;
    *outAnimId = database->animId;
    return QE_OK;
}

const QeUIXAnimDatabase* QeUISystem::findXAnimDatabase(int32_t animId) const
{
    for (uint32_t i = 0; i < xAnimDatabases.size(); ++i) {
        if (xAnimDatabases[i]->animId == animId)
            return xAnimDatabases[i];
    }
    return nullptr;
}

QEerrno QeUISystem::removeXAnimDatabase(int32_t animId)
{
    for (uint32_t i = 0; i < xAnimDatabases.size(); ++i) {
        if (xAnimDatabases[i]->animId != animId)
            continue;
        QeUIXAnimDatabase* database = xAnimDatabases[i];
        xAnimDatabases.eraseAt(i);
        qeUIDestroyXAnimDatabase(owner->getAllocator(), database);
        return QE_OK;
    }
    return qeSetErrno(QE_ENOENT);
}

} // namespace qevo
