// The triangle kind: scratch geometry a collision worker loads with one mesh or ground triangle
// at a time, so the convex routines can treat it like any other shape. It never enters the
// broad phase.
#pragma once
#include "architecture/low_level/physics/QePhysicsGeometry.h"

namespace qevo {

class QePhysicsGeomTriangle final : public QePhysicsGeometry {
public:
    QePhysicsGeomTriangle(const QePhysicsGeomDesc& desc, QePhysicsDynamicsWorld* core);
    // Unit normal of (V1 - V0) x (V2 - V0), w = 0; the zero vector for a degenerate triangle.
    void computeNormal(QeVector4* out) const;

    QeVector4 vertices[3];       // in the frame the collision routine works in
    QePhysicsGeometry* source;   // the mesh or ground the triangle stands for; not owned
};

} // namespace qevo
