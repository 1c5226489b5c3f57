// The body is owner-moved: the physics step never integrates it, and the car writes its place
// and velocity every update. Parking makes it inactive as well as far away.
#include "gameplay/weapons/safetycar/SafetyCarBody.h"

#include "physics/world/shapes/QePhysicsGeom.h"
#include "physics/world/world/QePhysicsBody.h"
#include "physics/world/world/QePhysicsBodyDesc.h"
#include "physics/world/world/QePhysicsMaterial.h"
#include "physics/world/world/QePhysicsWorld.h"

#include <cfloat>

namespace game {

using namespace qevo;

namespace {

constexpr uint8_t kBodyGroup = 10; // meets the trigger zones only
constexpr uint32_t kDebugColour = 0xff00ffffu;

// The far-off place for a pooled car, the same coordinates the car's own reset uses.
QeMatrix4 parkedTransform()
{
    QeMatrix4 m;
    qeMatrixIdentity(&m);
    m.row[3] = QeVector4{9999.0f, 9999.0f, 9999.0f, 1.0f};
    return m;
}

} // namespace

QEerrno SafetyCarBody::create(QePhysicsWorld* physicsWorld, void* owner)
{
    // Both cases count as success. Without a world the body stays null, and place(), park() and
    // isActive() then do nothing or answer false.
    if (body != nullptr || physicsWorld == nullptr)
        return QE_OK;
    QePhysicsBoxDesc shape;
    shape.halfExtents = QeVector4{kHalfWidth, kHalfHeight, kHalfLength, 0.0f};
    shape.geom.phantom = 1;
    shape.geom.materialCode = qePhysicsReadMaterialCode("SAFE");
    shape.geom.collisionGroup = kBodyGroup;
    shape.geom.useDebugColour = 1;
    shape.geom.debugColour = kDebugColour;
    shape.geom.userData = owner;
    QePhysicsGeom* made = physicsWorld->createBox(shape);
    if (made == nullptr)
        return qeSetErrno(QE_ENOMEM);
    made->owner = owner;
    QePhysicsBodyDesc desc;
    desc.geometries[0] = made;
    desc.geometryCount = 1;
    desc.motionType = QE_PHYSICS_MOTION_OWNER_MOVED;
    desc.worldMatrix = parkedTransform();
    desc.useWorldMatrix = 1;
    desc.startActive = 0;
    // With the largest float as sleep time, activity is left to place() and park().
    desc.sleepTime = FLT_MAX;
    desc.gravityFactor = 0.0f;
    desc.userData = owner;
    body = physicsWorld->createRigidBody(desc);
    if (body == nullptr) {
        // No body has taken the box over at this point, so it has to be destroyed here or it would
        // stay in the world.
        physicsWorld->destroyObject(made);
        return qeSetErrno(QE_ENOMEM);
    }
    body->owner = owner;
    world = physicsWorld;
    box = made;
    return QE_OK;
}

void SafetyCarBody::destroy()
{
    // Only the body is destroyed, since the box goes with it; the pointers are cleared so that a
    // second call, or the destructor after it, does nothing.
    if (world != nullptr && body != nullptr)
        world->destroyObject(body);
    body = nullptr;
    box = nullptr;
    world = nullptr;
}

void SafetyCarBody::place(const QeMatrix4& transform, const QeVector4& velocity)
{
    if (body == nullptr)
        return;
    QeMatrix4 m = transform;
    // The fourth column is forced to 0, 0, 0, 1, so whatever the caller's rows carry in w cannot
    // reach the physics matrix.
    m.row[0].w = m.row[1].w = m.row[2].w = 0.0f;
    m.row[3].w = 1.0f;
    body->setWorldMatrix(m, false);
    body->setPreviousWorldMatrix(m); // a teleport is no sweep
    body->setLinearVelocity(QeVector4{velocity.x, velocity.y, velocity.z, 0.0f});
    body->setAngularVelocity(QeVector4{0.0f, 0.0f, 0.0f, 0.0f});
    // The first placing after create() or park() wakes the body here; later updates find it active
    // already.
    if (!body->isActive())
        body->setActive(true);
    body->updateBroadPhase();
}

void SafetyCarBody::park()
{
    if (body == nullptr)
        return;
    body->setWorldMatrix(parkedTransform(), false);
    body->setLinearVelocity(QeVector4{0.0f, 0.0f, 0.0f, 0.0f});
    body->setAngularVelocity(QeVector4{0.0f, 0.0f, 0.0f, 0.0f});
    body->setActive(false);
    // The broad phase is refreshed last, after the move, so that queries at the old place stop
    // finding the box.
    body->updateBroadPhase();
}

bool SafetyCarBody::isActive() const
{
    return body != nullptr && body->isActive();
}

} // namespace game
