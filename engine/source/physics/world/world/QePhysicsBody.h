// Rigid-body handles: what game code calls on a body, and the per-body motion operations the
// step runs (integration, forces, resting, friction, speed limits, displacements). No operation
// takes a lock or checks the handle: callers use them from the thread that drives the world,
// between steps, and never while the step's jobs run. Vectors are vector4 and matrices 4 x 4
// rows X, Y, Z axis and position; velocities keep the fourth component they were given.
// setActive is the exception: it takes the world's object lock and waits for the jobs a step's
// stage left running.
#pragma once
#include <cstdint>

#include "physics/world/world/QePhysicsObject.h"

namespace qevo {

class QePhysicsBody;
class QePhysicsGeom;
struct QeMatrix4;
struct QeVector4;
struct QePhysicsRigidBody;

class QePhysicsBodyListener {
public:
    virtual ~QePhysicsBodyListener() = default;
    // On the update thread, after the frame's last phase, with the body's new state in place.
    virtual void onStepped(QePhysicsBody* body) = 0;
};

class QePhysicsBody : public QePhysicsObject {
public:
    QePhysicsBody(void* userData, void* body) : QePhysicsObject(userData, body), listener(nullptr) {}
    // Destroys the body's geometries and the body; through QePhysicsWorld::destroyObject.
    void destroy(uint32_t flags) override;
    void stopContactReports() override;

    QePhysicsRigidBody* record() const { return static_cast<QePhysicsRigidBody*>(object); }

    void getWorldMatrix(QeMatrix4* out) const;
    // Takes m with its fourth column forced to (0, 0, 0, 1), unnormalised; moves the centre of
    // mass and the geometries with it. Wakes an inactive body only when `wake`. The broad phase
    // is not touched: call updateBroadPhase (and setPreviousWorldMatrix after a jump).
    void setWorldMatrix(const QeMatrix4& m, bool wake);
    void setPreviousWorldMatrix(const QeMatrix4& m);
    void getCentreOfMassMatrix(QeMatrix4* out) const;
    void getWorldInertia(QeMatrix4* out) const;
    void getInverseInertia(QeMatrix4* out) const; // world axes, as of the last integration
    void getLinearVelocity(QeVector4* out) const;  // m/s
    void getAngularVelocity(QeVector4* out) const; // rad/s, world axes
    void setLinearVelocity(const QeVector4& v);    // no wake
    void setAngularVelocity(const QeVector4& w);   // no wake
    void getCentreOfMass(QeVector4* out) const;    // world position
    float getMass() const;                         // kg; FLT_MAX for bodies that are not dynamic
    // Inverses follow; world tensors are refreshed at the next integration.
    void setMassProperties(float mass, const QeMatrix4& inertia);
    void addImpulse(const QeVector4& impulse);     // N s; nothing unless the body takes forces
    void setGravityScale(float factor);
    void setAxisDragPositive(const QeVector4& drag); // x, y, z used
    void setAxisDragNegative(const QeVector4& drag);
    void clearForces(); // accumulators, contact impulse and the low step flags
    // Into the current active list or out of the active lists (QePhysicsWorld::setBodyActive).
    void setActive(bool active);
    bool isActive() const;
    // Bounds, cell and end points of every geometry, without sweeping.
    void updateBroadPhase();
    // Puts a free geometry at the front of the list, places it, enters it in the broad phase
    // and recomputes the mass; wakes an inactive body unless keepAsleep.
    void attachGeometry(QePhysicsGeom* geometry, bool keepAsleep);
    QePhysicsGeom* firstGeometry() const; // then QePhysicsGeom::nextGeometry; null when none
    void setGeometryUserFlag(bool on);
    // linear velocity + angular velocity x (point - centre of mass).
    void velocityAtPoint(QeVector4* out, const QeVector4& point) const;

    // 0 or 1: active in that list; -1 out of the active lists; -2 into the frozen list.
    void moveToList(int32_t list);
    // Sweep pass: keeps the impact position nearest the previous centre of mass (the first
    // recorded on a tie), listing the body in *list the first time.
    void recordSweepHit(QePhysicsRigidBody** list, const QeVector4& position);
    // Moves the head of *list to its stored impact position (a movable body) and pops it.
    void applySweepCorrection(QePhysicsRigidBody** list);

    // Advances the centre-of-mass frame by h seconds; renormalise re-orthonormalises a frame
    // that turned; geometryUpdate places the geometries and leaves the sweep vector (previous
    // minus new centre of mass) in each geometry's sweptBounds.min.
    void integrate(float h, bool renormalise, bool geometryUpdate);
    // Gravity and the drags of one step of h seconds, as forces; dynamic bodies only.
    void applyForces(float h, const QeVector4& gravity);
    // N; an inactive body drops it unless wake is set and it reaches sleepForce, then wakes.
    void addForce(const QeVector4& force, bool wake);
    void addTorque(const QeVector4& torque, bool wake);
    // Advances the rest timer by h while the body is still; true once it reaches sleepTime.
    bool isAtRest(float h);
    void applyFriction(float h);
    void clampSpeeds();
    void applyPendingDisplacement();
    // Position pass: moves by d and turns by the rotation vector r (rad); velocities untouched.
    void applyPositionCorrection(const QeVector4& d, const QeVector4& r, bool geometryUpdate);
    void orthonormalise();
    void updateWorldInertia();
    void updateGeometryMatrices();

    QePhysicsBodyListener* listener; // not owned; null: nobody listens

protected:
    ~QePhysicsBody() = default;
};

// Bytes one rigid body and its handle take in a block of the body pool.
uint32_t qePhysicsBodyBlockSize();

} // namespace qevo
