// A UI camera as picking sees it: the inverse of its view-projection, so screen points turn into
// rays in the world of the element trees.
#pragma once
#include "base/core/maths/QeVector.h"

namespace qevo {

class QeUICamera {
public:
    // False when the matrix has no inverse (the camera keeps its previous one).
    bool setViewProjection(const QeMatrix4& viewProjection);
    // A world point in normalised device coordinates (x, y in -1..1, y up), divided by w; false
    // when w is 0.
    bool project(const QeVector4& point, QeVector4* out) const;
    const QeMatrix4& getViewProjection() const { return viewProjection; }
    // The world point of a normalised screen point (x right, y down, both 0-1) at a depth 0-1.
    QeVector4 unproject(float x, float y, float depth) const;
    // The ray through a screen point: from depth 0 towards depth 1, direction of unit length
    // (zero when the two points coincide).
    void rayThrough(float x, float y, QeVector4* origin, QeVector4* direction) const;

private:
    QeMatrix4 viewProjection{{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}}};
    QeMatrix4 inverseViewProjection{{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}}};
};

} // namespace qevo
