// The attachment helper over the engine's attachment system and the owner's point set.
#include "animation/AttachmentHelper.h"

#include "base/core/QeObjectTypeInfo.h"
#include "base/core/text/QeStringUtil.h"
#include "engine/systems/attachments/QeAttachmentPoint.h"
#include "engine/systems/attachments/QeAttachmentPointRegistry.h"
#include "engine/systems/attachments/QeAttachmentSystem.h"
#include "engine/systems/world/objects/QeWorldObjectComponent.h"
#include "engine/systems/world/objects/QeWorldObjectList.h"

#include <cstring>

namespace game {

using namespace qevo;

// A null object yields a null root instead of a dereference, so the caller gets back whatever code
// the attachment system has for it.
static QeWorldObjectComponent* rootOf(QeWorldObjectRecord* object)
{
    return object != nullptr ? qeSafeCast<QeWorldObjectComponent>(object->root) : nullptr;
}

AttachmentHelper::~AttachmentHelper() = default;

int32_t AttachmentHelper::findPointIndex(const char* name) const
{
    if (points == nullptr || name == nullptr)
        return -1;
    // At most 15 characters are copied and the zeroed array keeps a terminator after them, so a
    // 20-character name finds the point that holds its first 15.
    char wanted[16] = {};
    strncpy(wanted, name, sizeof(wanted) - 1);
    // The first match in set order wins, so of two points whose names differ only in case the
    // lower index is returned.
    for (uint32_t i = 0; i < points->points.size(); ++i) {
        if (qeStringCompareNoCaseN(points->points[i]->name, wanted, sizeof(wanted)) == 0)
            return int32_t(i);
    }
    return -1;
}

QeAttachmentPoint* AttachmentHelper::getPoint(int32_t index) const
{
    // The -1 of a failed name lookup ends here as null, which attachToPointIndex turns into
    // kNoSuchPoint.
    if (points == nullptr || index < 0 || uint32_t(index) >= points->points.size())
        return nullptr;
    return points->points[uint32_t(index)];
}

QEerrno AttachmentHelper::attachToPoint(const char* name, QeWorldObjectRecord* object)
{
    // Goes through the virtual index form, so an override of that one also sees the attaches made
    // by name.
    return attachToPointIndex(findPointIndex(name), object);
}

QEerrno AttachmentHelper::attachToPointIndex(int32_t index, QeWorldObjectRecord* object)
{
    QeAttachmentPoint* point = getPoint(index);
    // Tested before the system, so a missing point is reported as kNoSuchPoint even when there is
    // no system either.
    if (point == nullptr)
        return kNoSuchPoint;
    if (system == nullptr)
        return qeSetErrno(QE_EFAULT);
    return system->attach(owner, rootOf(object), point);
}

QEerrno AttachmentHelper::detachObject(QeWorldObjectRecord* object)
{
    if (system == nullptr)
        return qeSetErrno(QE_EFAULT);
    return system->detach(rootOf(object));
}

QEerrno AttachmentHelper::placeAttached(QeWorldObjectRecord* object)
{
    if (system == nullptr)
        return qeSetErrno(QE_EFAULT);
    return system->place(rootOf(object));
}

} // namespace game
