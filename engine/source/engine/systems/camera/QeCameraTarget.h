// What the chase, in-car and tracking behaviours share: the target object reached through the
// "cameraTarget" event link, and the target's matrix, taken from its attachment record while it
// is attached (that record holds where the object really is this frame). Update thread.
#pragma once
#include "engine/systems/world/QeILinkable.h"

namespace qevo {

class QeWorldObjectComponent;
struct QeMatrix4;

// The attachment record's matrix when the object's index addresses a record of its system,
// otherwise the object's world matrix.
void qeCameraTargetMatrix(const QeWorldObjectComponent& target, QeMatrix4* out);

class QeCameraTargetLink : public QeILinkable {
public:
    // "cameraTarget": the peer (the linked object's root component) becomes the target. 0.
    QEerrno link(QeGameComponent* peer, const char name[16]) override;
    QEerrno linkedBy(QeGameComponent*, const char[16]) override { return QE_OK; }
    // "cameraTarget" from the current target: no target. Any other peer changes nothing. 0.
    QEerrno unlink(QeGameComponent* peer, const char name[16]) override;
    QEerrno unlinkedBy(QeGameComponent*, const char[16]) override { return QE_OK; }

    QeWorldObjectComponent* target = nullptr; // valid between link and unlink
};

} // namespace qevo
