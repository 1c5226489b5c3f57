// A physics model instance: the world objects built from one body set of a rigid-body asset,
// one rigid body or fixed object (a part) per body record, in record order, and one joint per
// joint record that names a constraint template. Part records, joint entries and both arrays
// come from the pool given at construction. Only objects the instance lists exist in the world
// on its behalf: whatever cannot be listed is destroyed again, so destroyObjects frees
// everything. Update thread only.
#pragma once
#include "base/core/QeErrno.h"
#include "base/core/containers/QeArray.h"

#include <cstdint>

namespace qevo {

class QeIAllocPool;
class QePhysicsJoint;
class QePhysicsObject;
class QePhysicsWorld;
struct QeMatrix4;
struct QePhysicsBodyRecord;
struct QePhysicsBodySet;
struct QePhysicsJointDesc;
struct QePhysicsJointRecord;

struct QePhysicsModelPart {
    uint8_t fixed;                      // 1: a fixed object moved by its matrix; 0: a rigid body
    QePhysicsObject* handle;            // QePhysicsBody or QePhysicsFixedObject
    const QePhysicsBodyRecord* record;  // the asset's; lives as long as the asset
    int16_t boundJoint;                 // skeleton joint followed, -1; set by the owning component
};

struct QePhysicsModelJoint {
    QePhysicsJoint* joint;
    const QePhysicsJointRecord* record;
};

// Build modes: bit 1 gives every body the build's motion type.
enum : uint32_t { QE_MODEL_BUILD_MOTION_TYPE = 0x2 };

struct QePhysicsModelBuildParams {
    uint32_t mode;       // QE_MODEL_BUILD_* bits
    void* user;          // user object of every geometry and body
    int32_t motionType;  // QePhysicsMotionType, used with QE_MODEL_BUILD_MOTION_TYPE
};

class QePhysicsModelInstance {
public:
    explicit QePhysicsModelInstance(QeIAllocPool& pool);
    ~QePhysicsModelInstance(); // destroys the objects still listed
    QePhysicsModelInstance(const QePhysicsModelInstance&) = delete;
    QePhysicsModelInstance& operator=(const QePhysicsModelInstance&) = delete;

    // Builds the parts, then the joints. 0, or 12 (recorded) when a part's shapes, body or fixed
    // object cannot be made or listed: building stops, and the parts built stay listed. A joint
    // the world refuses (it needs a first body) or that cannot be listed is left out, 12 recorded,
    // and building goes on.
    QEerrno build(const QePhysicsBodySet& set, QePhysicsWorld& world, const QePhysicsModelBuildParams& params);
    // Moves every part by delta (new = old x delta, row vectors) and then every joint.
    void applyDelta(const QeMatrix4& delta);
    // Destroys every joint, then every part's object, through the world; gives each record and
    // both arrays back to the pool.
    void destroyObjects();

    // The joint description for one joint record over the parts built so far: defaults, the
    // record's constraint template at scale 1, every frame times the record's frame, and the
    // two bodies by the record's indices (-1 as second body: the world's anchor object).
    static void makeJointDesc(const QePhysicsJointRecord& record, const QeArray<QePhysicsModelPart*>& parts,
                              QePhysicsWorld& world, QePhysicsJointDesc* out);

    QePhysicsWorld* getWorld() const { return world; }
    const QeArray<QePhysicsModelPart*>& getParts() const { return parts; }
    const QeArray<QePhysicsModelJoint*>& getJoints() const { return joints; }

private:
    QEerrno buildPart(const QePhysicsBodyRecord& record, const QePhysicsModelBuildParams& params);
    void buildJoint(const QePhysicsJointRecord& record);

    QeIAllocPool* pool;
    QePhysicsWorld* world = nullptr;       // null until built and after destruction
    QeArray<QePhysicsModelPart*> parts;    // body-record order
    QeArray<QePhysicsModelJoint*> joints;  // joint-record order
};

} // namespace qevo
