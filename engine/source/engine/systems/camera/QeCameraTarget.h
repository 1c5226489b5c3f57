// What the chase, in-car and tracking behaviours share: the target object reached through the
// "cameraTarget" event link, and the target's matrix, taken from its attachment record while it
// is attached (that record holds where the object really is this frame). Update thread.
#pragma once
#include "engine/systems/world/links/QeEventTargetInterface.h"
#include "engine/systems/world/links/QeILinkable.h"

namespace qevo {

class QeWorldObjectComponent;
struct QeMatrix4;

// The words of the "cameraTarget" event link (the name, zero-filled).
const QeEventLinkWords& qeCameraTargetLinkWords();

// The attachment record's matrix when the object's index addresses a record of its system,
// otherwise the object's world matrix.
void qeCameraTargetMatrix(const QeWorldObjectComponent& target, QeMatrix4* out);

// Answers both the object system's link calls and the presence component's event-link calls,
// which is how a live "cameraTarget" link arrives.
class QeCameraTargetLink : public QeILinkable, public QeEventTargetInterface {
public:
    // "cameraTarget": the peer (the linked object's root component) becomes the target. 0.
    QEerrno onLinked(QeGameComponent* peer, const char name[16]) override;
    QEerrno linkedBy(QeGameComponent*, const char[16]) override { return QE_OK; }
    // "cameraTarget" from the current target: no target. Any other peer changes nothing. 0.
    QEerrno onUnlinked(QeGameComponent* peer, const char name[16]) override;
    QEerrno unlinkedBy(QeGameComponent*, const char[16]) override { return QE_OK; }

    // A live "cameraTarget" event link: `other` is the target object's presence component, whose
    // root object becomes the target. Other words change nothing. 0.
    QEerrno connect(QeEventTargetInterface* other, const QeEventLinkWords& words) override;
    // The same link going back to pending: no target when it was this one's. 0.
    QEerrno disconnect(QeEventTargetInterface* other, const QeEventLinkWords& words) override;

    QeWorldObjectComponent* target = nullptr; // valid between link and unlink
};

} // namespace qevo
