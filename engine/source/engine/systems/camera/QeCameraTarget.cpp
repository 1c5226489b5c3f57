// The camera target link and the target's matrix.
#include "engine/systems/camera/QeCameraTarget.h"

#include "base/core/QeObjectTypeInfo.h"
#include "base/core/maths/QeVector.h"
#include "engine/systems/attachments/QeAttachmentSystem.h"
#include "engine/systems/world/components/QeGameComponentHierarchy.h"
#include "engine/systems/world/links/QeExistComponent.h"
#include "engine/systems/world/objects/QeWorldObjectComponent.h"

#include <cstring>

namespace qevo {

// All 16 bytes are compared, and the initialiser zero-fills the array after the text. A name
// therefore matches only when its tail is zero too, and it must point to 16 readable bytes.
static bool isTargetLink(const char name[16])
{
    char wanted[16] = "cameraTarget";
    return name != nullptr && memcmp(name, wanted, sizeof(wanted)) == 0;
}

// Built on the first call and shared afterwards. The words are zeroed before the 13 bytes of text
// and terminator are copied, so the unused tail compares equal to any other zero-filled name.
const QeEventLinkWords& qeCameraTargetLinkWords()
{
    static const QeEventLinkWords words = [] {
        QeEventLinkWords w = {};
        memcpy(w.words, "cameraTarget", sizeof("cameraTarget"));
        return w;
    }();
    return words;
}

static bool isTargetLink(const QeEventLinkWords& words) { return words == qeCameraTargetLinkWords(); }

// The world object at the root of the presence component's object; null when there is none.
static QeWorldObjectComponent* rootObjectOf(QeEventTargetInterface* presence)
{
    if (presence == nullptr)
        return nullptr;
    // Event links only ever hand over presence components.
    QeGameComponent* component = static_cast<QeExistComponent*>(presence);
    // Climbs until a component has no parent; a presence component that has none is its own root.
    while (component->parent != nullptr)
        component = component->parent;
    return qeSafeCast<QeWorldObjectComponent>(component);
}

void qeCameraTargetMatrix(const QeWorldObjectComponent& target, QeMatrix4* out)
{
    const QeAttachmentRecord* record =
        target.attachmentSystem != nullptr ? target.attachmentSystem->recordAt(target.attachmentIndex) : nullptr;
    if (record != nullptr)
        *out = record->matrix;
    else
        memcpy(out, target.worldMatrix, sizeof(*out));
}

// A matching link overwrites the previous target, even with null when the peer is not a world
// object.
QEerrno QeCameraTargetLink::onLinked(QeGameComponent* peer, const char name[16])
{
    if (isTargetLink(name))
        target = qeSafeCast<QeWorldObjectComponent>(peer);
    return QE_OK;
}

QEerrno QeCameraTargetLink::onUnlinked(QeGameComponent* peer, const char name[16])
{
    // Comparing with the current target matters when a new link arrives before the old one is
    // removed: the late unlink then leaves the new target in place.
    if (isTargetLink(name) && peer != nullptr && peer == target)
        target = nullptr;
    return QE_OK;
}

QEerrno QeCameraTargetLink::connect(QeEventTargetInterface* other, const QeEventLinkWords& words)
{
    if (isTargetLink(words))
        target = rootObjectOf(other);
    return QE_OK;
}

QEerrno QeCameraTargetLink::disconnect(QeEventTargetInterface* other, const QeEventLinkWords& words)
{
    // The root is worked out again from the parent chain, because only the root was kept by
    // connect(). The chain must still lead to the same root at this point, or the target stays
    // set.
    if (isTargetLink(words) && target != nullptr && rootObjectOf(other) == target)
        target = nullptr;
    return QE_OK;
}

} // namespace qevo
