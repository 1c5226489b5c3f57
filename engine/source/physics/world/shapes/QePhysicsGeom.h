// Geometry handles and the common geometry description. A handle sits in the geometry's pool
// block right behind the geometry; each points at the other. Handle operations take no lock
// and are used between steps.
#pragma once
#include <cfloat>
#include <cstdint>

#include "base/core/maths/QeVector.h"
#include "physics/world/world/QePhysicsObject.h"
#include "physics/world/world/QePhysicsReports.h"

namespace qevo {

class QePhysicsBody;
class QePhysicsFixedObject;
class QePhysicsGeometry;
struct QePhysicsBounds;
struct QePhysicsHull;

struct alignas(16) QePhysicsGeomDesc {
    QePhysicsGeomDesc();

    float massOrDensity;          // the mass, or the density when massIsDensity
    uint8_t limitMarkedContacts;
    uint8_t contactLimitMark;
    uint8_t softenSteepContacts;
    int32_t massIsDensity;
    QeMatrix4 localMatrix;        // relative to the owner, used when hasLocalMatrix
    int32_t hasLocalMatrix;
    int32_t phantom;              // no contacts, no mass; still found by queries
    float margin;                 // m added to every dimension
    float contactLimit;           // FLT_MAX: none
    int32_t alwaysLimitContacts;
    int32_t useSlopeLimit;
    float slopeLimitFactor;       // FLT_MAX: none
    int32_t providesSlopeLimit;
    uint32_t materialCode;        // four characters; 0: the first material
    int32_t userFlag;
    uint8_t collisionGroup;       // 0-63
    uint64_t collisionBits;
    uint64_t collisionExclude;
    int32_t useDebugColour;
    int32_t collisionEnabled;
    uint32_t debugColour;
    void* userData;
};

class QePhysicsGeom : public QePhysicsObject {
public:
    explicit QePhysicsGeom(void* userData, QePhysicsGeometry* geometry);
    // Tears the geometry down and gives its block back; through QePhysicsWorld::destroyObject.
    void destroy(uint32_t flags) override;
    void stopContactReports() override { setContactCallback(nullptr, nullptr); }
    virtual uint32_t getKind() const = 0;

    QePhysicsBody* getBody() const;                // null without a body
    QePhysicsFixedObject* getFixedObject() const;  // null without a fixed object
    QePhysicsGeom* nextGeometry() const;           // next of the same owner, null at the end
    void getWorldMatrix(QeMatrix4* out) const;
    void getShapeParams(QeVector4* out) const;     // the kind's first four parameters
    void getBoundsForMatrix(const QeMatrix4* matrix, QePhysicsBounds* out) const;
    // Called after each sub-step for every contact of the geometry, on the update thread.
    void setContactCallback(QePhysicsContactCallback callback, void* data)
    {
        contactCallback = callback;
        contactCallbackData = data;
    }
    // Called before each solve for every contact of the geometry, on the thread of the step; it
    // may soften the contact (QePhysicsContactSoftening).
    void setSoftenCallback(QePhysicsSoftenCallback callback, void* data)
    {
        softenCallback = callback;
        softenCallbackData = data;
    }
    // Whether the contact callback also hears the sweep pass's stops (QePhysicsSweepStop): a
    // geometry that moved so far in a step that the sweep put it back at the surface it met, and
    // took away the velocity that approached it, touched that surface without a solved contact.
    // Off at construction: the callback then hears only the solved and the user contacts.
    void setSweepStopReports(bool on) { sweepStopReports = uint8_t(on ? 1 : 0); }
    void setCollisionEnabled(bool on);
    bool isCollisionEnabled() const;
    void setNoSweep(bool on);
    // Clears the bits of (high:low) in both collisionBits and collisionMask.
    void clearCollisionBits(uint32_t low, uint32_t high);
    // Leaves the broad phase, takes the group (0-63) and enters it again; nothing when unchanged.
    void setCollisionGroup(uint8_t group);
    // Quad-tree grounds only: the ground's part [x0, x1] x [z0, z1] of a grid of `divisions`
    // cells over its extent, which containsXZ then tests.
    void setQuadTreeRegion(int32_t x0, int32_t z0, int32_t x1, int32_t z1, float divisions);

    QePhysicsContactCallback contactCallback;
    void* contactCallbackData;
    QePhysicsSoftenCallback softenCallback = nullptr;
    void* softenCallbackData = nullptr;
    QePhysicsGeometry* geometry;
    uint8_t sweepStopReports = 0;

protected:
    ~QePhysicsGeom() = default;
};

// One handle class per kind: the kind is a constant of the class.
template <uint32_t Kind>
class QePhysicsKindGeom final : public QePhysicsGeom {
public:
    QePhysicsKindGeom(void* userData, QePhysicsGeometry* geometry) : QePhysicsGeom(userData, geometry) {}
    uint32_t getKind() const override { return Kind; }
};

// Bytes the largest kind of each geometry pool takes with its handle, each rounded up to 16:
// the element sizes of the world's small and large geometry pools.
uint32_t qePhysicsSmallGeomBlockSize();
uint32_t qePhysicsLargeGeomBlockSize();
// Where a geometry of `geometryBytes` puts its handle in its block.
inline uint32_t qePhysicsHandleOffset(uint32_t geometryBytes)
{
    return (geometryBytes + 15u) & ~15u;
}

} // namespace qevo

namespace qevo {

// Create descriptions: the kind's own part, then the common part.
struct alignas(16) QePhysicsBoxDesc {
    QeVector4 halfExtents = {0.5f, 0.5f, 0.5f, 0.0f};
    QePhysicsGeomDesc geom;
};
struct alignas(16) QePhysicsSphereDesc {
    float radius = 0.5f;
    QePhysicsGeomDesc geom;
};
struct alignas(16) QePhysicsCapsuleDesc {
    float radius = 0.5f;
    float halfLength = 0.5f;
    QePhysicsGeomDesc geom;
};
struct alignas(16) QePhysicsCylinderDesc {
    float radius = 0.5f;
    float halfHeight = 0.5f;
    QePhysicsGeomDesc geom;
};
struct alignas(16) QePhysicsConeDesc {
    float radius = 0.5f;
    float height = 1.0f;
    QePhysicsGeomDesc geom;
};
struct alignas(16) QePhysicsConvexDesc {
    const void* hullData = nullptr; // stored hull block, checked and converted; only read
    uint32_t hullDataSize = 0;      // bytes
    QePhysicsHull* hull = nullptr;  // or a hull built in memory: shared, outlives the geometry
    QePhysicsGeomDesc geom;
};
struct alignas(16) QePhysicsTriangleMeshDesc {
    const QeVector4* vertices = nullptr;
    uint32_t vertexCount = 0;
    const uint32_t* triangles = nullptr; // three indices each
    uint32_t triangleCount = 0;
    uint8_t allowSweep = 0;
    float maxEdgeLength = 0.0f;
    QePhysicsGeomDesc geom;
};
struct alignas(16) QePhysicsQuadTreeDesc {
    const void* groundData = nullptr; // shared ground data, read-only; outlives the geometry
    QePhysicsGeomDesc geom;
    int32_t dataCount = 0;
    uint32_t groundDataSize = 0;      // bytes, for the check before binding
};
struct alignas(16) QePhysicsKdTreeDesc {
    const void* groundData = nullptr;
    QePhysicsGeomDesc geom;
    int32_t reserved = 0;
    uint32_t groundDataSize = 0;
};

} // namespace qevo
