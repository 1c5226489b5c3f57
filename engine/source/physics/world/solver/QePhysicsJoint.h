// Joints: a body tied to a second body, a fixed object or the world. The record and its handle
// share one block of the world's joint pool. Frames are stored relative to the body they follow
// (frame x inverse(centre-of-mass frame at creation)), so stored x current centre-of-mass frame
// is the frame in world space. The joint is listed by the core world, by body A (first list) and
// by object B (a body's second list, or a fixed object's list) until the handle destroys it.
#pragma once
#include <cstdint>

#include "base/core/maths/QeVector.h"
#include "physics/world/solver/QePhysicsConstraint.h"
#include "physics/world/world/QePhysicsObject.h"
#include "physics/world/world/QePhysicsReports.h"

namespace qevo {

class QePhysicsBody;
class QePhysicsDynamicsWorld;
class QePhysicsJoint;
struct QePhysicsFixedRecord;
struct QePhysicsRigidBody;

typedef void (*QePhysicsJointLimitCallback)(QePhysicsJoint* joint);

// The constructor fills the defaults of a physics model's joint: identity frames, drawable,
// unbreakable, axes following body A, everything else 0 or null.
struct alignas(16) QePhysicsJointDesc {
    QePhysicsJointDesc();

    QePhysicsBody* bodyA;   // required: creation refuses a description without it
    QePhysicsObject* other; // second body or fixed object; null: the world
    int32_t otherIsFixed;
    int32_t drawable;
    QeVector4 linearLimitAABBMin; // distance mode: the anchor on body A, body coordinates
    QeVector4 linearLimitAABBMax; // distance mode: the anchor on B, its coordinates (world without a body)
    QeVector4 linearSpringAABBMin;
    QeVector4 linearSpringAABBMax;
    float linearSpringK[3];
    float linearSpringS[3];
    QeMatrix4 linearFrame;   // world coordinates at creation
    QeMatrix4 angularFrameA; // world coordinates at creation
    QeMatrix4 angularFrameB;
    int32_t rotationType;    // 0 none, 1 plane, anything else cone
    float rotationLimitAngle; // rad; the lower limit is its negative
    float rotationSpringAngle;
    float rotationSpringK, rotationSpringS, rotationSpringOffset;
    float tangentSpringS;
    int32_t twistType;       // non-zero: the twist axis has a limit
    float twistLimitAngle;
    float twistSpringAngle;
    float twistSpringK, twistSpringS, twistSpringOffset;
    float breakLinearImpulse;  // N s per step; FLT_MAX: never breaks
    float breakAngularImpulse; // N m s per step
    float rigidity;
    float distanceMaxForce;    // distance mode: the rope's angular damping terms
    float distanceMaxTorque;
    QePhysicsJointLimitCallback limitCallback;
    void* userData;
    uint8_t distanceMode;
    uint8_t axesFollowA; // 0 is taken as 1 when B is no body
};

// Axis state bits.
enum : uint32_t {
    QE_JOINT_AXIS_UPPER = 0x01,        // limit row at the upper limit (or spring on the upper side)
    QE_JOINT_AXIS_SPRING_UPPER = 0x02,
    QE_JOINT_AXIS_LIMIT_ROW = 0x04,
    QE_JOINT_AXIS_SPRING_ROW = 0x08,
    QE_JOINT_AXIS_LIMIT_PUSH_ONLY = 0x10, // lo 0
    QE_JOINT_AXIS_SPRING_PUSH_ONLY = 0x20,
    QE_JOINT_AXIS_LIMIT_PULL_ONLY = 0x40, // hi 0
    QE_JOINT_AXIS_SPRING_PULL_ONLY = 0x80,
};

// One constrained axis: x, y, z along the linear frame, the angular axis, the twist axis.
struct QePhysicsJointAxis {
    uint32_t state;
    float limitError;
    float springError;
    float upperLimit;
    float upperSpringStart;
    float lowerLimit;
    float lowerSpringStart;
    float stiffness;
    float damping;
    float springOffset;

    // Measures coordinate x; returns the rows it needs (0-2).
    int32_t updateState(float x);
    int32_t rowCount() const;
};

enum : int32_t { QE_JOINT_X = 0, QE_JOINT_Y = 1, QE_JOINT_Z = 2, QE_JOINT_ANGULAR = 3, QE_JOINT_TWIST = 4 };

// Joint flag bits.
enum : uint8_t {
    QE_JOINT_CONE_LOCKED = 0x01,
    QE_JOINT_OVERLOAD_SEEN = 0x02,
    QE_JOINT_DISTANCE_MODE = 0x04,
    QE_JOINT_AXES_FOLLOW_A = 0x08,
};

struct alignas(16) QePhysicsJointConstraint : QePhysicsConstraint {
    uint8_t disabled; // broken: out of the islands, no longer keeps its objects apart
    uint8_t jointFlags;
    QePhysicsDynamicsWorld* core;
    QePhysicsFixedRecord* fixedB; // object B when it is a fixed object (bodyB is then null)
    QePhysicsListNode worldLink;  // in the core world's joints
    QePhysicsListNode stepLink;   // in the core world's stepJoints
    QePhysicsJointConstraint* nextOfA;
    QePhysicsJointConstraint* prevOfA;
    QePhysicsJointConstraint* nextOfB; // in body B's second list or the fixed object's list
    QePhysicsJointConstraint* prevOfB;
    QePhysicsJoint* jointHandle;

    QeMatrix4 linearFrame;      // relative to the body it follows; position row: that body's anchor
    QeMatrix4 linearFrameWorld; // rewritten every step; position row: the world anchor
    QeVector4 otherLocalAnchor; // the other object's anchor, its centre-of-mass coordinates (world without a body)
    QeVector4 otherWorldAnchor;
    QeVector4 workAxes[3];      // angular-axis row axis (e or w), cone tangent t, plane alignment axis n
    QeVector4 twistAxis;        // zA of this step
    QeVector4 forceA, torqueA, forceB, torqueB; // impulses of the last step
    QeMatrix4 angularFrameA;
    QeMatrix4 angularFrameB;    // relative to body B; a world frame without one
    QeMatrix4 twistFrame;       // angular frame A at creation, kept like angular frame B
    QeMatrix4 rigidityFrame;

    float maxLength;     // distance mode
    float currentLength;
    float alignAngle;    // plane mode: alpha of this step
    float tangentSpringS;
    float breakLinearImpulse;
    float breakAngularImpulse;
    float rigidity;
    float rigidityLimit;
    QePhysicsJointLimitCallback limitCallback;
    int32_t rotationType;
    int32_t twistType;
    int32_t rowsBeforeLinear; // rigidity, angular-mode and twist rows
    QePhysicsJointAxis axes[5];

    bool hasFlag(uint8_t flag) const { return (jointFlags & flag) != 0; }
    // Object B as a body of the island's solve: null for the world and fixed objects.
    QePhysicsRigidBody* solvedBodyB() const { return isOneBody() ? nullptr : bodyB; }
};

class QePhysicsJoint : public QePhysicsObject {
public:
    QePhysicsJoint(void* userData, QePhysicsJointConstraint* record);
    // Under the world's object lock, through QePhysicsWorld::destroyObject.
    void destroy(uint32_t flags) override;
    // Nothing for distance joints; a positive value clears the angular and twist springs.
    virtual void setRigidity(float value);
    // After moving the fixed object that is object B (not in distance mode).
    void setFixedFrame(const QeMatrix4& transform);
    // Moves the joint with an object moved by `delta` (new = old x delta): frames that follow a
    // body move with it, so only a fixed object B's anchor frame is rewritten, as setFixedFrame
    // does; nothing in distance mode.
    void applyDelta(const QeMatrix4& delta) { setFixedFrame(delta); }
    // Limit bytes and force lengths; nothing for distance joints.
    void fillReport(QePhysicsJointReport* report) const;
    QePhysicsJointConstraint* record() const { return static_cast<QePhysicsJointConstraint*>(object); }

    uint32_t reserved;
    QePhysicsJointCallback feedbackCallback; // after every step the joint was solved in
    QePhysicsJointCallback breakCallback;    // after a step in which the joint was found broken
    void* feedbackUserData;
    void* breakUserData;

protected:
    ~QePhysicsJoint() = default;
};

// Bytes one joint and its handle take in a block of the joint pool.
uint32_t qePhysicsJointBlockSize();
// Builds the joint's feedback report and calls its callbacks with the sub-step length.
void qePhysicsJointFeedback(QePhysicsListNode* joint, float stepLength);
// Island building: lists the body's joints for this step (from body A; from body B only when
// body A is inactive) in the core world's stepJoints.
void qePhysicsCollectJoints(QePhysicsDynamicsWorld* core, QePhysicsRigidBody* body);
// After the solve: the limit callback of a plane or cone joint whose angular limit row acted.
void qePhysicsJointLimitReport(QePhysicsConstraint* constraint);
// An intact joint ties the two owners (a body and a body or fixed object).
bool qePhysicsJointTies(const QePhysicsRigidBody* a, const QePhysicsRigidBody* b, const QePhysicsFixedRecord* fixedB);
// Destroys every joint of a body or fixed object that is going.
void qePhysicsDestroyBodyJoints(QePhysicsRigidBody* body);
void qePhysicsDestroyFixedJoints(QePhysicsFixedRecord* fixed);

} // namespace qevo
