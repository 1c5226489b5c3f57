// The internal object of every collision shape: what all kinds share (matrices, bounds, margin,
// mass value, material, filter sets, flags, owner links) and the virtual operations that need
// a kind's own parameters. The narrow phase dispatches on `kind` through the kind-indexed
// tables, never through these virtual calls. A geometry sits at the start of its pool block
// with its handle behind it; it is made by the world's create operations only.
#pragma once
#include <cstdint>

#include "base/core/maths/QeVector.h"

namespace qevo {

class QePhysicsDynamicsWorld;
class QePhysicsGeom;
class QePhysicsGeometry;
struct QePhysicsFixedRecord;
struct QePhysicsGeomDesc;
struct QePhysicsPair;
struct QePhysicsListNode;
struct QePhysicsMaterial;
struct QePhysicsRigidBody;

enum QePhysicsGeomKind : uint32_t {
    QE_PHYSICS_BOX = 0,
    QE_PHYSICS_SPHERE = 3,
    QE_PHYSICS_CAPSULE = 4,
    QE_PHYSICS_CYLINDER = 5,
    QE_PHYSICS_CONE = 6,
    QE_PHYSICS_CONVEX = 7,
    QE_PHYSICS_MESH = 9,
    QE_PHYSICS_QUAD_TREE = 11,
    QE_PHYSICS_KD_TREE = 12,
    QE_PHYSICS_TRIANGLE = 14,
    QE_PHYSICS_KIND_TABLE_SIZE = 13, // ids 0-12 have a row in the kind tables
};

// Flag bits of the bytes A, B and C.
enum : uint8_t {
    QE_GEOM_A_PHANTOM = 0x01,
    QE_GEOM_A_COLLISION_ENABLED = 0x02,
    QE_GEOM_A_SMALL_SHAPE = 0x04,
    QE_GEOM_A_LIMIT_MARKED_CONTACTS = 0x08,
    QE_GEOM_A_CONTACT_LIMIT_MARK = 0x10,
    QE_GEOM_A_SWEPT_BOUNDS_READY = 0x20,
    QE_GEOM_A_USER_FLAG = 0x40,
    QE_GEOM_A_USE_DEBUG_COLOUR = 0x80,
    QE_GEOM_B_MASS_IS_DENSITY = 0x01,
    QE_GEOM_B_HAS_LOCAL_MATRIX = 0x02,
    QE_GEOM_B_SOFTEN_STEEP_CONTACTS = 0x08,
    QE_GEOM_B_NO_SWEEP = 0x20,
    QE_GEOM_B_ALWAYS_LIMIT_CONTACTS = 0x40,
    QE_GEOM_B_USE_SLOPE_LIMIT = 0x80,
    QE_GEOM_C_PROVIDES_SLOPE_LIMIT = 0x01,
    QE_GEOM_C_GROUND_HOLD_REACHED = 0x02, // the ground hold last found it reaching into the ground
};

struct QePhysicsBounds {
    QeVector4 min;
    QeVector4 max;
};

struct QePhysicsMaterialArea {
    QePhysicsMaterial* material;
    float area;  // m^2
    float share; // of the total
};
struct QePhysicsMaterialAreaTotal {
    uint32_t count;
    float total; // m^2
};

// One end of a geometry's bounds on one axis, in that axis's sorted end-point list.
struct QePhysicsEndPoint {
    QePhysicsEndPoint* next; // toward larger values
    QePhysicsEndPoint* prev;
    QePhysicsGeometry* owner;
    float value;
    uint8_t isMin;
};

class alignas(16) QePhysicsGeometry {
public:
    // Base initialisation from the common description; the material is looked up by code.
    QePhysicsGeometry(const QePhysicsGeomDesc& desc, QePhysicsDynamicsWorld* core, uint32_t kind);
    // Base teardown: leaves the broad phase, its body and its fixed object's list.
    virtual ~QePhysicsGeometry();
    QePhysicsGeometry(const QePhysicsGeometry&) = delete;
    QePhysicsGeometry& operator=(const QePhysicsGeometry&) = delete;

    virtual float getMass(float density) const { (void)density; return 0.0f; } // volume x density
    // Inertia tensor about the centre in the geometry's frame; the identity for kinds without volume.
    virtual void getInertia(float mass, QeMatrix4* out) const;
    virtual float getMinExtent() const { return 0.0f; }
    // Parameters t (ascending) where the line start + t dir, in the geometry's frame, crosses it.
    virtual uint32_t intersectRay(const QeVector4& start, const QeVector4& dir, float* out, uint32_t room) const;
    // Hull points of the margin-grown shape, every lane times scale; the count written.
    virtual uint32_t getHullVertices(QeVector4* out, float scale) const;
    // The hull vertices and triangles (three indices each) into the caller's arrays, which hold
    // at least QE_PHYSICS_HULL_MAX_VERTICES and QE_PHYSICS_HULL_MAX_TRIANGLES entries. A non-zero
    // variant asks for the rounded form where a kind has one (the box's chamfered hull).
    virtual void getHullMesh(QeVector4* vertices, uint32_t* triangles, uint32_t* vertexCount, uint32_t* triangleCount,
                             float scale, uint32_t variant) const;
    // The kind's own vertex array and its count; null and 0 for every kind but the mesh.
    virtual const QeVector4* getVertices(uint32_t* count) const
    {
        *count = 0;
        return nullptr;
    }

    // Materials of the kind's triangles with their areas (m^2) and shares, at most capacity;
    // kinds without triangle materials list none.
    virtual uint32_t getMaterialAreas(QePhysicsMaterialArea* out, QePhysicsMaterialAreaTotal* total,
                                      uint32_t capacity) const
    {
        (void)out, (void)capacity;
        total->count = 0;
        total->total = 0.0f;
        return 0;
    }

    bool hasFlagA(uint8_t bit) const { return (flagsA & bit) != 0; }
    bool hasFlagB(uint8_t bit) const { return (flagsB & bit) != 0; }
    void setFlagA(uint8_t bit, bool on) { flagsA = on ? uint8_t(flagsA | bit) : uint8_t(flagsA & ~bit); }
    void setFlagB(uint8_t bit, bool on) { flagsB = on ? uint8_t(flagsB | bit) : uint8_t(flagsB & ~bit); }
    bool hasFlagC(uint8_t bit) const { return (flagsC & bit) != 0; }
    void setFlagC(uint8_t bit, bool on) { flagsC = on ? uint8_t(flagsC | bit) : uint8_t(flagsC & ~bit); }
    // The world matrix the geometry is placed with; its own (identity until placed) when it has
    // no reference, as for geometries of a fixed object without a frame.
    const QeMatrix4& worldMatrixRead() const { return worldMatrixRef != nullptr ? *worldMatrixRef : worldMatrix; }
    // World matrix := local matrix x owner when the geometry has one, else the owner's matrix.
    void placeAt(const QeMatrix4& owner);
    // Pushes a geometry without an owner on the front of an owner list; false (and an assert)
    // for one that has an owner already.
    bool pushFreeOnto(QePhysicsGeometry** head);
    // Takes g out of the owner list starting at *head; false when it is not there.
    static bool unlinkFrom(QePhysicsGeometry** head, QePhysicsGeometry* g);
    // Group bits this geometry accepts under the world's group matrix row for its group.
    uint64_t accepted(uint64_t groupRow) const { return (groupRow & collisionMask) | collisionBits; }

    QeMatrix4 localMatrix;
    QeMatrix4 worldMatrix;
    QePhysicsBounds worldBounds;
    QePhysicsBounds sweptBounds;
    uint32_t debugColour;
    float massOrDensity;
    float margin;
    float contactLimit;     // FLT_MAX: none
    float slopeLimitFactor; // FLT_MAX: none
    uint32_t serial;
    int32_t broadPhaseIndex; // grid cell; -1: in no cell
    QePhysicsMaterial* material;
    QePhysicsDynamicsWorld* core;
    QePhysicsRigidBody* body;         // the owning rigid body, or null
    QePhysicsFixedRecord* fixedObject; // the owning fixed object, or null
    QePhysicsGeometry* nextInOwner;
    const QeMatrix4* worldMatrixRef;  // null: the geometry's own world matrix stands
    void* triangleCaches;
    QePhysicsGeom* handle;
    uint32_t kind;
    uint8_t collisionGroup; // 0-63
    uint64_t collisionBits;
    uint64_t collisionMask;
    uint8_t flagsA, flagsB, flagsC;

    // Broad-phase bookkeeping, kept by the collision world.
    QePhysicsEndPoint ends[6];       // X min, X max, Y min, Y max, Z min, Z max
    QePhysicsGeometry* nextInCell;
    QePhysicsGeometry* prevInCell;
    QePhysicsPair* pairsAsA;         // pairs in which this geometry is A
    QePhysicsPair* pairsAsB;
    QePhysicsGeometry* insertChain;  // used while inserting another geometry
    uint8_t inBroadPhase;
};

static constexpr uint32_t QE_PHYSICS_HULL_MAX_VERTICES = 24;  // the chamfered box
static constexpr uint32_t QE_PHYSICS_HULL_MAX_TRIANGLES = 44;

} // namespace qevo
