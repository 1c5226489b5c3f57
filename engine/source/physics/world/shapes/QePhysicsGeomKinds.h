// The primitive geometry kinds: box, sphere, capsule, cylinder and cone with their mass,
// inertia, smallest extent and hull shapes, and the convex kind over a shared hull block.
// Capsules, cylinders and cones have their axis along local Y. Lengths grow by the margin m
// in mass, inertia and hull routines; the smallest extent does not.
#pragma once
#include "physics/world/shapes/QePhysicsGeometry.h"

namespace qevo {
struct QePhysicsHull;
}

namespace qevo {

class QePhysicsGeomBox final : public QePhysicsGeometry {
public:
    QePhysicsGeomBox(const QePhysicsGeomDesc& desc, QePhysicsDynamicsWorld* core, const QeVector4& halfExtents);
    float getMass(float density) const override;
    void getInertia(float mass, QeMatrix4* out) const override;
    float getMinExtent() const override;
    // New half extents; small when at least two are below 0.1.
    void setShape(const QeVector4& halfExtents);
    // Slab test of the core box; the full float range for a zero delta inside it.
    uint32_t intersectRay(const QeVector4& start, const QeVector4& dir, float* out, uint32_t room) const override;
    uint32_t getHullVertices(QeVector4* out, float scale) const override; // the core box's corners
    // The margin-grown box, or with a variant the chamfered box of 24 vertices.
    void getHullMesh(QeVector4* vertices, uint32_t* triangles, uint32_t* vertexCount, uint32_t* triangleCount,
                     float scale, uint32_t variant) const override;

    QeVector4 halfExtents;
};

class QePhysicsGeomSphere final : public QePhysicsGeometry {
public:
    QePhysicsGeomSphere(const QePhysicsGeomDesc& desc, QePhysicsDynamicsWorld* core, float radius);
    float getMass(float density) const override;
    void getInertia(float mass, QeMatrix4* out) const override;
    float getMinExtent() const override { return radius; }
    uint32_t intersectRay(const QeVector4& start, const QeVector4& dir, float* out, uint32_t room) const override;

    float radius;
};

class QePhysicsGeomCapsule final : public QePhysicsGeometry {
public:
    QePhysicsGeomCapsule(const QePhysicsGeomDesc& desc, QePhysicsDynamicsWorld* core, float radius, float halfLength);
    float getMass(float density) const override; // the volume stored at construction
    void getInertia(float mass, QeMatrix4* out) const override;
    float getMinExtent() const override { return radius; }
    uint32_t intersectRay(const QeVector4& start, const QeVector4& dir, float* out, uint32_t room) const override;
    uint32_t getHullVertices(QeVector4* out, float scale) const override;
    void getHullMesh(QeVector4* vertices, uint32_t* triangles, uint32_t* vertexCount, uint32_t* triangleCount,
                     float scale, uint32_t variant) const override;

    float radius;
    float halfLength; // of the straight part
    float volume;     // with the margin at construction
    float capsShare;
    float cylinderShare;
};

class QePhysicsGeomCylinder final : public QePhysicsGeometry {
public:
    QePhysicsGeomCylinder(const QePhysicsGeomDesc& desc, QePhysicsDynamicsWorld* core, float radius, float halfHeight);
    float getMass(float density) const override;
    void getInertia(float mass, QeMatrix4* out) const override;
    float getMinExtent() const override { return radius < halfHeight ? radius : halfHeight; }
    // Entry and exit of the core cylinder, clamped to the segment.
    uint32_t intersectRay(const QeVector4& start, const QeVector4& dir, float* out, uint32_t room) const override;
    uint32_t getHullVertices(QeVector4* out, float scale) const override;
    void getHullMesh(QeVector4* vertices, uint32_t* triangles, uint32_t* vertexCount, uint32_t* triangleCount,
                     float scale, uint32_t variant) const override;

    float radius;
    float halfHeight;
};

class QePhysicsGeomCone final : public QePhysicsGeometry {
public:
    // The frame sits at the centroid: apex at 0.75 h, base at -0.25 h.
    QePhysicsGeomCone(const QePhysicsGeomDesc& desc, QePhysicsDynamicsWorld* core, float radius, float height);
    float getMass(float density) const override;
    void getInertia(float mass, QeMatrix4* out) const override;
    float getMinExtent() const override { return baseHeight; } // negative; its user squares it
    uint32_t intersectRay(const QeVector4& start, const QeVector4& dir, float* out, uint32_t room) const override;
    uint32_t getHullVertices(QeVector4* out, float scale) const override;
    void getHullMesh(QeVector4* vertices, uint32_t* triangles, uint32_t* vertexCount, uint32_t* triangleCount,
                     float scale, uint32_t variant) const override;

    float radius;
    float apexHeight;
    float baseHeight;
    float sinHalfAngle;
    float tanHalfAngle;
    float cosHalfAngle;
    float halfAngle;
};

// Over a hull: a built one shared with its maker, or one converted from a stored block and
// owned by the geometry (freed with it). The stored block itself is only kept for reference.
class QePhysicsGeomConvex final : public QePhysicsGeometry {
public:
    QePhysicsGeomConvex(const QePhysicsGeomDesc& desc, QePhysicsDynamicsWorld* core, QePhysicsHull* hull,
                        bool owned, const void* hullData, uint32_t hullDataSize);
    ~QePhysicsGeomConvex() override;
    // Takes margin, group and user flag from desc and the hull (releasing an owned one it had),
    // then makes the hull's normals point outward.
    void bindHull(const QePhysicsGeomDesc& desc, QePhysicsHull* hull, bool owned, const void* hullData,
                  uint32_t hullDataSize);
    float getMass(float density) const override;
    void getInertia(float mass, QeMatrix4* out) const override;
    float getMinExtent() const override;
    uint32_t intersectRay(const QeVector4& start, const QeVector4& dir, float* out, uint32_t room) const override;
    uint32_t getHullVertices(QeVector4* out, float scale) const override;
    void getHullMesh(QeVector4* vertices, uint32_t* triangles, uint32_t* vertexCount, uint32_t* triangleCount,
                     float scale, uint32_t variant) const override;

    QePhysicsHull* hull;   // never null
    bool ownsHull;
    const void* hullData;  // the stored block it came from, or null; not owned
    uint32_t hullDataSize; // rounded up to 16
};

} // namespace qevo
