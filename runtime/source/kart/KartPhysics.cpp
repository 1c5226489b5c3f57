// The kart's physics block. The chassis box takes the kart's full body mass so that the body
// behaves sensibly until the rollers and the middle box join it.
#include "kart/KartPhysics.h"

#include "architecture/low_level/physics/QePhysicsBody.h"
#include "architecture/low_level/physics/QePhysicsBodyDesc.h"
#include "architecture/low_level/physics/QePhysicsGeom.h"
#include "architecture/low_level/physics/QePhysicsWorld.h"

namespace game {

using namespace qevo;

// Owns the kart's chassis box and rigid body and hands out the slots for its contact listeners.
// link must come first, because create and destroy work through the world stored here and do
// nothing without one. create builds the box and then the body around it, and destroy takes both
// down. The velocity, matrix and collision-group calls accept a kart that has no body or box yet.
void KartPhysics::link(Kart* kart, const KartHandling* handlingRecord, QePhysicsWorld* physicsWorld)
{
    owner = kart;
    handling = handlingRecord;
    world = physicsWorld;
}

QePhysicsBody* KartPhysics::create()
{
    if (world == nullptr)
        return nullptr;
    // A box left over from a try where the body could not be made is used again.
    if (chassisBox == nullptr) {
        QePhysicsBoxDesc box;
        box.halfExtents = QeVector4{0.55f, 0.44f, 1.1f, 0.0f};
        // With the density flag off, 800 is the mass of the whole box, whatever its size.
        box.geom.massIsDensity = 0;
        box.geom.massOrDensity = 800.0f;
        box.geom.collisionGroup = kChassisGroup;
        box.geom.userData = owner;
        qeMatrixIdentity(&box.geom.localMatrix);
        // Row 3 is the offset from the body's origin. With the half extents above, the box spans
        // 0.30 to 1.18 in y and -1.4 to 0.8 in z.
        box.geom.localMatrix.row[3] = QeVector4{0.0f, 0.74f, -0.3f, 1.0f};
        box.geom.hasLocalMatrix = 1;
        chassisBox = world->createBox(box);
        if (chassisBox == nullptr)
            return nullptr;
    }
    QePhysicsBodyDesc desc;
    desc.geometries[0] = chassisBox;
    desc.geometryCount = 1;
    desc.motionType = QE_PHYSICS_MOTION_DYNAMIC;
    desc.userData = owner;
    body = world->createRigidBody(desc);
    return body;
}

void KartPhysics::destroy()
{
    if (world == nullptr)
        return;
    // The body destroys the geometries attached to it.
    if (body != nullptr) {
        world->destroyObject(body);
        body = nullptr;
        chassisBox = nullptr;
    } else if (chassisBox != nullptr) {
        // Reached when create made the box but got no body; no body owns the box then, so it is
        // destroyed by itself.
        world->destroyObject(chassisBox);
        chassisBox = nullptr;
    }
}

void KartPhysics::reset()
{
    // Cleared before the body test, so a kart without a body also loses its stored velocity.
    linearVelocity = QeVector4{};
    if (body == nullptr)
        return;
    body->setLinearVelocity(QeVector4{});
    body->setAngularVelocity(QeVector4{});
    body->clearForces();
}

void KartPhysics::getBodyMatrix(QeMatrix4* out) const
{
    if (body != nullptr)
        body->getWorldMatrix(out);
    else
        qeMatrixIdentity(out);
}

void KartPhysics::setBodyMatrix(const QeMatrix4& m)
{
    if (body == nullptr)
        return;
    body->setWorldMatrix(m, true);
    // The matrix was set directly, so the broad phase has to be told where the body now is.
    body->updateBroadPhase();
}

uint32_t KartPhysics::addContactListener(KartContactListener function, void* data)
{
    // Pairs are not compared, so adding the same pair twice takes two slots and needs two
    // removals.
    for (uint32_t i = 0; i < kListenerSlots; ++i) {
        if (contactListeners[i].function == nullptr) {
            contactListeners[i] = Slot{function, data};
            return i;
        }
    }
    return kListenerSlots;
}

uint32_t KartPhysics::removeContactListener(KartContactListener function, void* data)
{
    for (uint32_t i = 0; i < kListenerSlots; ++i) {
        if (contactListeners[i].function == function && contactListeners[i].data == data) {
            // The other slots keep their indices, and the next add fills the lowest gap.
            contactListeners[i] = Slot{};
            return i;
        }
    }
    return kListenerSlots;
}

uint32_t KartPhysics::countContactListeners() const
{
    uint32_t n = 0;
    for (const Slot& slot : contactListeners)
        n += slot.function != nullptr ? 1 : 0;
    return n;
}

void KartPhysics::updateGround(float) {}

void KartPhysics::setAllCollisionGroups(uint32_t group)
{
    if (chassisBox != nullptr)
        chassisBox->setCollisionGroup(uint8_t(group));
    // Stored even when there is no chassis box.
    wheelGroup = group;
}

void KartPhysics::setWheelCollisionGroup(uint32_t group)
{
    wheelGroup = group;
}

void KartPhysics::restoreCollisionGroups()
{
    if (chassisBox != nullptr)
        chassisBox->setCollisionGroup(uint8_t(kChassisGroup));
    wheelGroup = kWheelGroup;
}

} // namespace game
