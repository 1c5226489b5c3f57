// The kart's physics body: four geometries of mass 200 each in fixed-mass mode (800 in all),
// the "KART" lower hull of two rollers and a middle box shaped by the process-wide geometry
// values, and the chassis box above it. The ground pass lives in KartWheelContact.cpp.
#include "kart/physics/KartPhysics.h"

#include "base/core/memory/QeMemorySystem.h"
#include "engine/systems/world/components/QeGameComponentHierarchy.h"
#include "kart/component/Kart.h"
#include "kart/physics/MoverTransformBroadcaster.h"
#include "kart/values/KartGlobalValues.h"
#include "physics/world/shapes/QePhysicsGeom.h"
#include "physics/world/world/QePhysicsBody.h"
#include "physics/world/world/QePhysicsBodyDesc.h"
#include "physics/world/world/QePhysicsMaterial.h"
#include "physics/world/world/QePhysicsReports.h"
#include "physics/world/world/QePhysicsWorld.h"

#include <cfloat>
#include <cmath>

namespace game {

using namespace qevo;

namespace {

// Pi times 1/180, about 0.01745 radians per degree; the geometry rotation values are multiplied by
// it.
constexpr float kDegrees = 3.1415927f * 0.0055555557f;
constexpr float kChassisPitch = -0.04363323f;
constexpr float kQuarterTurn = 1.5707964f;
constexpr uint32_t kHullColour = 0xff80ff80u;
constexpr uint32_t kChassisColour = 0xff0000ffu;
// Four geometries per kart and eleven other karts.
constexpr uint32_t kMaxTouching = KartPhysics::kWheelCount * 11;

// Rotations about the fixed kart axes in the row-vector convention: positive X turns +Y toward
// +Z, Y turns +Z toward +X, Z turns +X toward +Y.
QeMatrix4 rotationX(float a)
{
    // For a quarter turn c is 0 and s is 1, so row 1 becomes (0, 0, 1): the shape's y axis then
    // lies along the kart's z. The rollers depend on this.
    const float c = std::cos(a), s = std::sin(a);
    QeMatrix4 m;
    qeMatrixIdentity(&m);
    m.row[1] = QeVector4{0.0f, c, s, 0.0f};
    m.row[2] = QeVector4{0.0f, -s, c, 0.0f};
    return m;
}

QeMatrix4 rotationY(float a)
{
    const float c = std::cos(a), s = std::sin(a);
    QeMatrix4 m;
    qeMatrixIdentity(&m);
    m.row[0] = QeVector4{c, 0.0f, -s, 0.0f};
    m.row[2] = QeVector4{s, 0.0f, c, 0.0f};
    return m;
}

QeMatrix4 rotationZ(float a)
{
    const float c = std::cos(a), s = std::sin(a);
    QeMatrix4 m;
    qeMatrixIdentity(&m);
    m.row[0] = QeVector4{c, s, 0.0f, 0.0f};
    m.row[1] = QeVector4{-s, c, 0.0f, 0.0f};
    return m;
}

// Z first, then Y, then X, each about the kart's own axes.
QeMatrix4 geometryRotation()
{
    const KartGlobalValues& values = kartGlobalValues();
    QeMatrix4 zy, zyx;
    // With row vectors the left factor acts first, so swapping the operands would change the
    // hull's attitude as soon as two of the angles are non-zero.
    qeMatrixMultiply(&zy, rotationZ(values.get(KG_GEOMETRY_ROTATION_Z) * kDegrees),
                     rotationY(values.get(KG_GEOMETRY_ROTATION_Y) * kDegrees));
    qeMatrixMultiply(&zyx, zy, rotationX(values.get(KG_GEOMETRY_ROTATION_X) * kDegrees));
    return zyx;
}

void fillCommon(QePhysicsGeomDesc& geom, const QeMatrix4& local, const char* material, uint8_t group,
                uint32_t colour, void* gameObject)
{
    // With massIsDensity at 0 the value is a mass whatever the shape's size, so changing the
    // geometry values does not change the kart's weight.
    geom.massOrDensity = KartPhysics::kGeometryMass;
    geom.massIsDensity = 0;
    geom.localMatrix = local;
    geom.hasLocalMatrix = 1;
    // The chassis box passes no material and gets code 0, while the three lower hull shapes get
    // the code read from "KART".
    geom.materialCode = material != nullptr ? qePhysicsReadMaterialCode(material) : 0;
    geom.collisionGroup = group;
    geom.useDebugColour = 1;
    geom.debugColour = colour;
    geom.userData = gameObject;
}

// The object the kart belongs to: the root of its component tree.
QeGameComponent* gameObjectOf(Kart* kart)
{
    QeGameComponent* root = kart;
    while (root != nullptr && root->parent != nullptr)
        root = root->parent;
    return root;
}

} // namespace

void KartPhysics::link(Kart* kart, const KartHandling* handlingRecord, QePhysicsWorld* physicsWorld)
{
    owner = kart;
    handling = handlingRecord;
    world = physicsWorld;
    // Room for every entry up front, so the ground pass never allocates.
    if (touchingKarts.getCapacity() == 0)
        touchingKarts.setCapacity(kMaxTouching, kMaxTouching);
}

KartPhysics::KartPhysics() : touchingKarts(qeGetSystemPool()) {}

KartPhysics::~KartPhysics() = default;

QePhysicsBody* KartPhysics::create()
{
    if (world == nullptr)
        return nullptr;
    // The root object, not the kart component, goes into the user data and owner of the geometries
    // and into the body, so a query that hits one can get back to the whole object.
    void* object = gameObjectOf(owner);
    const KartGlobalValues& values = kartGlobalValues();
    const float radius = values.get(KG_GEOMETRY_RADIUS);
    const float radiusBack = values.get(KG_GEOMETRY_RADIUS_BACK);
    const float halfLength = values.get(KG_GEOMETRY_HALF_LENGTH);
    const QeVector4 offset = {values.get(KG_GEOMETRY_OFFSET_X), values.get(KG_GEOMETRY_OFFSET_Y),
                              values.get(KG_GEOMETRY_OFFSET_Z), 1.0f};
    const QeMatrix4 rotation = geometryRotation();
    // The quarter turn acts before the geometry rotation. Row 1 here therefore equals row 2 of the
    // plain rotation, which means the cylinders' axis follows the long axis of the middle box.
    QeMatrix4 rollerRotation;
    qeMatrixMultiply(&rollerRotation, rotationX(kQuarterTurn), rotation);

    // Run for each geometry as it is made, with this block as the callback data. kartOfGeometry
    // reads that pointer back, so the block must stay at its address for as long as the geometries
    // exist.
    auto install = [&](QePhysicsGeom* geometry) {
        if (geometry == nullptr)
            return;
        geometry->setContactCallback(&KartPhysics::onGeometryContact, this);
        geometry->userData = object;
        geometry->owner = object;
    };
    // Each shape is made only when its pointer is null, so a call after a partial failure goes on
    // with what is missing and does not create a shape twice.
    if (chassisBox == nullptr) {
        QePhysicsBoxDesc box;
        box.halfExtents = QeVector4{0.55f, 0.44f, 1.1f, 0.0f};
        QeMatrix4 local = rotationX(kChassisPitch);
        local.row[3] = QeVector4{0.0f, 0.74f, -0.3f, 1.0f};
        fillCommon(box.geom, local, nullptr, uint8_t(kChassisGroup), kChassisColour, object);
        chassisBox = world->createBox(box);
        install(chassisBox);
    }
    auto makeRoller = [&](float r, float z) {
        QePhysicsCylinderDesc cylinder;
        cylinder.radius = r;
        // Both rollers take their half height from the front radius: with a radius of 0.4 it is
        // 0.3 at the rear too, whatever the back radius is.
        cylinder.halfHeight = 0.75f * radius;
        QeMatrix4 local = rollerRotation;
        // The shift by z is along the kart's own z axis, since the translation row is not turned
        // by the geometry rotation.
        local.row[3] = QeVector4{offset.x, offset.y, offset.z + z, 1.0f};
        fillCommon(cylinder.geom, local, "KART", uint8_t(kWheelGroup), kHullColour, object);
        // Added to the bits the descriptor starts with. setWheelCollisionGroup and
        // restoreCollisionGroups take it away again.
        cylinder.geom.collisionBits |= kRollerBit;
        QePhysicsGeom* geometry = world->createCylinder(cylinder);
        install(geometry);
        return geometry;
    };
    if (frontRoller == nullptr)
        frontRoller = makeRoller(radius, halfLength);
    if (rearRoller == nullptr)
        rearRoller = makeRoller(radiusBack, -halfLength);
    if (middleBox == nullptr) {
        QePhysicsBoxDesc box;
        // The box reaches from one roller centre to the other: with a half length of 0.6 the
        // centres are at offset z plus and minus 0.6, and the unrotated box ends there as well.
        box.halfExtents = QeVector4{radius, radius, halfLength, 0.0f};
        QeMatrix4 local = rotation;
        local.row[3] = offset;
        fillCommon(box.geom, local, "KART", uint8_t(kWheelGroup), kHullColour, object);
        middleBox = world->createBox(box);
        install(middleBox);
    }
    // A body is made only from a complete set. The shapes that did succeed stay stored, for the
    // next create to use or for destroy to free.
    if (chassisBox == nullptr || frontRoller == nullptr || rearRoller == nullptr || middleBox == nullptr)
        return nullptr;

    QePhysicsBodyDesc desc;
    desc.geometries[0] = frontRoller;
    desc.geometries[1] = rearRoller;
    desc.geometries[2] = middleBox;
    desc.geometries[3] = chassisBox;
    desc.geometryCount = 4;
    qeMatrixIdentity(&desc.worldMatrix);
    desc.motionType = QE_PHYSICS_MOTION_DYNAMIC;
    desc.userData = object;
    // The largest float as sleep time and as speed limits puts all of them out of reach in play,
    // so the velocity the motion model writes is not cut back.
    desc.sleepTime = FLT_MAX;
    for (float& limit : desc.maxAngularSpeed)
        limit = FLT_MAX;
    desc.maxLinearSpeed = FLT_MAX;
    for (float& friction : desc.angularFriction)
        friction = 0.1f;
    body = world->createRigidBody(desc);
    return body;
}

// Row i of a shape's local matrix is its axis i in the kart's frame, so an axis's share of the
// kart's up is that row's y.
float KartPhysics::hullDepth()
{
    const KartGlobalValues& values = kartGlobalValues();
    // Example without rotation: radius 0.4, back radius 0.5 and offset y 0.3. The box and the
    // front roller reach 0.3 - 0.4 = -0.1, the rear roller 0.3 - 0.5 = -0.2, so the depth is 0.2.
    // The rollers' shift along z does not matter, because it has no share in the kart's y.
    const float radius = values.get(KG_GEOMETRY_RADIUS);
    const float halfLength = values.get(KG_GEOMETRY_HALF_LENGTH);
    const float offsetY = values.get(KG_GEOMETRY_OFFSET_Y);
    const QeMatrix4 rotation = geometryRotation();
    QeMatrix4 rollerRotation;
    qeMatrixMultiply(&rollerRotation, rotationX(kQuarterTurn), rotation);
    // A box's lowest corner, and a cylinder's lowest rim point (its axis is its local y).
    float lowest = offsetY - std::fabs(rotation.row[0].y) * radius - std::fabs(rotation.row[1].y) * radius -
                   std::fabs(rotation.row[2].y) * halfLength;
    // A cylinder reaches down by its half height times the axis's share of up, plus its radius
    // times the share across the axis. A lying roller (axisUp 0) reaches down one radius, a
    // standing one (axisUp 1) its half height.
    const float axisUp = std::fabs(rollerRotation.row[1].y);
    // Rounding can leave axisUp a little above 1; the clamp keeps the root from being taken of a
    // negative number.
    const float across = std::sqrt(std::fmax(0.0f, 1.0f - axisUp * axisUp));
    for (const float rollerRadius : {radius, values.get(KG_GEOMETRY_RADIUS_BACK)})
        lowest = std::fmin(lowest, offsetY - axisUp * 0.75f * radius - across * rollerRadius);
    return std::fmax(0.0f, -lowest);
}

float KartPhysics::setDownHeight()
{
    // With a minimum height of 0.15 and a hull depth of 0.2 the kart is put down at 0.2; with a
    // depth of 0.1 the minimum of 0.15 holds.
    return std::fmax(kartGlobalValues().get(KG_PHYSICS_MINIMUM_SURFACE_HEIGHT), hullDepth());
}

void KartPhysics::destroy()
{
    // Comes before the world test, because the object underfoot holds the kart as a listener
    // whether or not there is a world.
    leaveStoodOnObject();
    if (world == nullptr)
        return;
    if (body != nullptr) {
        // The body takes its attached geometries with it.
        world->destroyObject(body);
        // The geometries went with the body, so their pointers are cleared as well; destroying
        // them again below would free them twice, and create would take them for existing shapes.
        body = nullptr;
        frontRoller = rearRoller = middleBox = chassisBox = nullptr;
        return;
    }
    // Reached when create made some shapes but no body: nothing owns them then, so each is
    // destroyed by itself.
    for (QePhysicsGeom** geometry : {&frontRoller, &rearRoller, &middleBox, &chassisBox}) {
        if (*geometry != nullptr) {
            world->destroyObject(*geometry);
            *geometry = nullptr;
        }
    }
}

void KartPhysics::reset()
{
    // The block's own state goes back first, so a kart without a body is reset too; only the
    // velocities and forces need the body.
    heightAboveGround = 0.0f;
    lastFourWheelNormal = QeVector4{0.0f, 1.0f, 0.0f, 0.0f};
    groundState = 1;
    wasInAir = 0;
    leaveStoodOnObject();
    linearVelocity = QeVector4{};
    if (body == nullptr)
        return;
    body->setLinearVelocity(QeVector4{});
    body->setAngularVelocity(QeVector4{});
    body->clearForces();
}

void KartPhysics::leaveStoodOnObject()
{
    // The pointer is cleared even without an owner. Calling this again does nothing, so destroy
    // and reset may both use it.
    if (standingOn != nullptr && owner != nullptr)
        standingOn->removeListener(owner);
    standingOn = nullptr;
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
    // The broad phase is brought up to date at once, so that queries made before the next physics
    // step look for the geometries at the new place.
    body->setWorldMatrix(m, true);
    body->updateBroadPhase();
}

void KartPhysics::getLinearVelocity(QeVector4* out) const
{
    body->getLinearVelocity(out);
}

void KartPhysics::setLinearVelocity(const QeVector4& v)
{
    body->setLinearVelocity(v);
}

void KartPhysics::setAngularVelocity(const QeVector4& v)
{
    body->setAngularVelocity(v);
}

void KartPhysics::addImpulse(const QeVector4& impulse)
{
    body->addImpulse(impulse);
}

uint32_t KartPhysics::addContactListener(KartContactListener function, void* data)
{
    // A slot is free when its function is null, and the lowest free one is taken, so a late
    // listener may sit before older ones. Adding the same pair twice fills two slots, and each
    // needs its own removal.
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

void KartPhysics::onGeometryContact(const QePhysicsContactReport* report, float value, int worldWord, void* data)
{
    // The data is the block that create installed. The step length and the world's word are passed
    // on unread, and a block without an owner swallows the contact.
    KartPhysics* self = static_cast<KartPhysics*>(data);
    if (report == nullptr || self == nullptr || self->owner == nullptr)
        return;
    self->owner->onBodyContact(*report, value, worldWord);
}

Kart* KartPhysics::kartOfGeometry(const QePhysicsGeom* geometry)
{
    // Only kart geometries carry this callback, with their block as its data.
    if (geometry == nullptr || geometry->contactCallback != &KartPhysics::onGeometryContact)
        return nullptr;
    // The cast is valid only after the test above: the callback's address serves as the type tag
    // for the data pointer.
    const KartPhysics* physics = static_cast<const KartPhysics*>(geometry->contactCallbackData);
    return physics != nullptr ? physics->owner : nullptr;
}

void KartPhysics::setWheelCollisionGroup(uint32_t group)
{
    // The group is remembered even when no geometry exists yet; create itself does not read it and
    // puts new shapes in the default groups.
    wheelGroup = group;
    for (QePhysicsGeom* geometry : {frontRoller, rearRoller, middleBox}) {
        if (geometry != nullptr)
            geometry->setCollisionGroup(uint8_t(group));
    }
    // The middle box is left out because create gives kRollerBit to the two rollers alone.
    for (QePhysicsGeom* roller : {frontRoller, rearRoller}) {
        if (roller != nullptr)
            roller->clearCollisionBits(kRollerBit, 0);
    }
}

void KartPhysics::setAllCollisionGroups(uint32_t group)
{
    // The chassis changes group here as well, and the rollers keep kRollerBit if they have it,
    // unlike in setWheelCollisionGroup.
    for (QePhysicsGeom* geometry : {frontRoller, rearRoller, middleBox, chassisBox}) {
        if (geometry != nullptr)
            geometry->setCollisionGroup(uint8_t(group));
    }
    wheelGroup = group;
}

void KartPhysics::restoreCollisionGroups()
{
    // Going through this call also resets wheelGroup and clears kRollerBit; the chassis, which it
    // does not touch, follows separately.
    setWheelCollisionGroup(kWheelGroup);
    if (chassisBox != nullptr)
        chassisBox->setCollisionGroup(uint8_t(kChassisGroup));
}

} // namespace game
