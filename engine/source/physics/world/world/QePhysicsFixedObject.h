// Fixed objects: static frames (a track, a wall, a prop) holding up to 32 geometries. The
// record and its handle share one block of the world's fixed-object pool; the record is listed
// by the core world until the handle destroys it.
#pragma once
#include <cstdint>

#include "base/core/maths/QeVector.h"
#include "physics/world/world/QePhysicsObject.h"

namespace qevo {

class QePhysicsDynamicsWorld;
class QePhysicsFixedObject;
class QePhysicsGeom;
class QePhysicsGeometry;
struct QePhysicsJointConstraint;

static constexpr uint32_t QE_PHYSICS_MAX_FIXED_GEOMETRIES = 32;

struct QePhysicsFixedObjectDesc {
    QePhysicsFixedObjectDesc(); // no geometries (all 32 slots null), identity frame

    QePhysicsGeom* geometries[QE_PHYSICS_MAX_FIXED_GEOMETRIES];
    QeMatrix4 worldMatrix;
    uint32_t geometryCount;  // 0 to 32
    int32_t useWorldMatrix;  // 0: no frame, the geometries are in world coordinates already
    void* userData;
};

struct QePhysicsFixedRecord : QePhysicsListNode {
    QePhysicsDynamicsWorld* core;
    QePhysicsGeometry* firstGeometry; // list through nextInOwner, newest first
    QeMatrix4 worldMatrix;
    QePhysicsFixedObject* fixedHandle;
    QePhysicsJointConstraint* firstJoint;
    void* pendingContacts;
    bool hasWorldMatrix;
};

class QePhysicsFixedObject : public QePhysicsObject {
public:
    QePhysicsFixedObject(void* userData, QePhysicsFixedRecord* record) : QePhysicsObject(userData, record) {}
    // Leaves the world's list and gives the block back; through QePhysicsWorld::destroyObject.
    void destroy(uint32_t flags) override;
    void stopContactReports() override;

    void getWorldMatrix(QeMatrix4* out) const { *out = record()->worldMatrix; }
    // Takes M as it stands and places every geometry again; the broad phase is not touched.
    void setWorldMatrix(const QeMatrix4& m);
    void updateBroadPhase(); // refreshes every geometry's bounds in the broad phase
    QePhysicsGeom* firstGeometry() const;
    // Puts a free geometry at the front of the list, places it and enters it in the broad phase.
    void attachGeometry(QePhysicsGeom* geometry);
    QePhysicsFixedRecord* record() const { return static_cast<QePhysicsFixedRecord*>(object); }

    // Bytes one record and its handle take in a pool block.
    static uint32_t blockSize();

private:
    ~QePhysicsFixedObject() = default;
};

} // namespace qevo
