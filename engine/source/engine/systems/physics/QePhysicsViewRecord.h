// The view the physics side works with: the camera's position and view-projection of the frame,
// written by the viewport manager on the update thread. The changed flag stays set until the
// reader clears it.
#pragma once
#include "base/core/maths/QeVector.h"

namespace qevo {

class QePhysicsViewRecord {
public:
    QePhysicsViewRecord();

    // Stored whole, and as x, y, z in the eye position, whose w is kept.
    void setPosition(const QeVector4& position);
    // Stored; sets the changed flag.
    void setViewProjection(const QeMatrix4& matrix);

    const QeVector4& getPosition() const { return position; }
    const QeVector4& getEyePosition() const { return eyePosition; }
    const QeMatrix4& getViewProjection() const { return viewProjection; }
    bool isChanged() const { return changed; }
    void clearChanged() { changed = false; }

private:
    QeVector4 position;
    QeVector4 eyePosition; // w belongs to the reader
    QeMatrix4 viewProjection;
    bool changed;
};

} // namespace qevo
