// Karts touching movers: contacts gathered each frame from the physics step and the shape's
// overlap query, a new contact becoming a collision the host decides, the destroy and ghost
// responses with the ghost's blinking, and the movers' boxes for the computer drivers.
#include "gameplay/trackside/MoverBaseClass.h"

#include "base/core/hashing/QeHash.h"
#include "base/core/memory/QeMemoryAllocOnly.h"
#include "engine/systems/event_system/QeEventComponent.h"
#include "engine/systems/physics/components/QeStaticBodyComponent.h"
#include "engine/systems/physics/components/QeStaticPhysicsComponent.h"
#include "engine/systems/world/components/QeGameComponentHierarchy.h"
#include "engine/systems/world/objects/QeWorldObjectComponent.h"
#include "engine/systems/world/rendering/QeModelComponent.h"
#include "gameplay/RenderHelpers.h"
#include "gameplay/base/GameMessageBus.h"
#include "gameplay/base/NetworkRole.h"
#include "gameplay/cameras/CameraTriggerSupport.h"
#include "gameplay/trackside/MoverComponents.h"
#include "gameplay/trackside/TracksideSystems.h"
#include "kart/component/Kart.h"
#include "kart/module/KartMessages.h"
#include "kart/module/KartModule.h"
#include "kart/physics/KartPhysics.h"
#include "physics/world/shapes/QePhysicsGeom.h"
#include "physics/world/shapes/QePhysicsGeometry.h"
#include "physics/world/world/QePhysicsFixedObject.h"
#include "physics/world/world/QePhysicsReports.h"

#include <cfloat>

namespace game {

using namespace qevo;

namespace {

// Turns touches between karts and a mover into collision reports, one per touch, and applies the
// mover's reaction when a collision is handed back. Physics callbacks fill a locked queue; the
// per-frame update merges it into the current contacts, runs the ghost timer, reports karts absent
// from the previous set, then queries the shape to seed the next frame's set. The flag hidden
// stops that query, and hidden or a running ghostTimer makes a non-client refuse further
// collisions. The bounds code refreshes the boxes and shapePosition, which the push-back reads.
const uint32_t s_onCollision = QeNameHash("OnCollision").value;
const uint32_t s_collidedKart = QeNameHash("CollidedKart").value;
const uint32_t s_collidedKartObject = QeNameHash("CollidedKartWOID").value;

constexpr uint32_t kInsideQueryFlags = 7; // trigger shapes, as the track-side triggers query them
constexpr uint32_t kInsideScratchBytes = 1024;
constexpr uint32_t kGhostAllQuarters = 15;
constexpr float kBlinkSteps = 10.0f; // the blink counts tenths of a second, on two of every four

QePhysicsFixedObject* shapeObject(QeStaticPhysicsComponent* shape)
{
    return shape != nullptr ? shape->getFixedObject() : nullptr;
}

// One enabled geometry is enough. A missing object or one without geometries gives false, which
// lets the caller skip its query.
bool anyQueryable(QePhysicsFixedObject* fixed)
{
    for (QePhysicsGeom* g = fixed != nullptr ? fixed->firstGeometry() : nullptr; g != nullptr; g = g->nextGeometry())
        if (g->isCollisionEnabled())
            return true;
    return false;
}

void grow(MoverBox& box, const QePhysicsBounds& b)
{
    box.min.x = b.min.x < box.min.x ? b.min.x : box.min.x;
    box.min.y = b.min.y < box.min.y ? b.min.y : box.min.y;
    box.min.z = b.min.z < box.min.z ? b.min.z : box.min.z;
    box.max.x = b.max.x > box.max.x ? b.max.x : box.max.x;
    box.max.y = b.max.y > box.max.y ? b.max.y : box.max.y;
    box.max.z = b.max.z > box.max.z ? b.max.z : box.max.z;
}

// The box starts inside out so that the first grow replaces all six limits: bounds from 2 to 5 on
// x give min.x 2 and max.x 5. Starting from zeros would pull the origin into the box.
MoverBox emptyBox()
{
    return MoverBox{{FLT_MAX, FLT_MAX, FLT_MAX, 1.0f}, {-FLT_MAX, -FLT_MAX, -FLT_MAX, 1.0f}};
}

} // namespace

// The mover arrives as an untyped word, so whoever registers this callback must pass a
// MoverBaseClass pointer; null makes the contact ignored.
void MoverBaseClass::onPhysicsContact(const QePhysicsContactReport* report, float, int, void* userWord)
{
    MoverBaseClass* mover = static_cast<MoverBaseClass*>(userWord);
    if (mover == nullptr || report == nullptr)
        return;
    // The kart can be either half of the pair, so both geometries are tried. Karts that are not
    // driven locally add no contact here.
    for (const QePhysicsGeom* g : {report->geomA, report->geomB}) {
        Kart* kart = KartPhysics::kartOfGeometry(g);
        if (kart != nullptr && kart->locallyDriven)
            mover->queueContact(kart);
    }
}

void MoverBaseClass::queueContact(Kart* kart)
{
    // The drain empties the same set under this lock. A kart that cannot be added is counted as
    // dropped and the step goes on.
    queueLock.lock();
    if (queuedContacts.add(kart) != QE_OK)
        ++droppedContacts;
    queueLock.unlock();
}

// The physics step may run its callbacks off the update thread: what it queued joins the
// current contacts here, where the karts may be written.
void MoverBaseClass::drainQueuedContacts()
{
    // The lock is held from the first read to the clearing of the count, so a contact arriving
    // meanwhile waits for the next drain and is not wiped unread.
    queueLock.lock();
    for (uint32_t i = 0; i < queuedContacts.count; ++i) {
        Kart* kart = queuedContacts.karts[i];
        kart->onTrackObject = 1;
        if (currentContacts.add(kart) != QE_OK)
            ++droppedContacts;
    }
    queuedContacts.count = 0;
    queueLock.unlock();
}

// A negative timer means no ghost time is running. Otherwise the ghost look is steady at first,
// blinks once the timer is within the manager's flash time, and ends when it reaches zero.
void MoverBaseClass::updateGhostTimer(float dt)
{
    if (ghostTimer < 0.0f || settings == nullptr || !settings->ghostOnCollision)
        return;
    // Read before the subtraction: a timer going from 0.01 to -0.01 in one frame would otherwise
    // leave no sign that it had been running.
    const bool wasRunning = ghostTimer > 0.0f;
    ghostTimer -= dt;
    // Steady ghosting is the starting assumption. Within the flash time the tenths decide: 0.55 s
    // gives 5, remainder 1, ghosted; 0.35 s gives 3, not ghosted.
    bool want = ghostFlag;
    if (ghostTimer <= 0.0f && (ghostRenderingApplied || wasRunning)) {
        // Also ends a hiding without ghost rendering (a rocket rider, an object without a
        // model), which would otherwise last until the next reset.
        hidden = false;
        ghostFlag = false;
        want = false;
    } else if (ghostTimer <= (manager != nullptr ? manager->getGhostFlashTime() : 0.0f)) {
        // The remainder keeps the dividend's sign: a negative count blinks on.
        want = ghostFlag && (int32_t(ghostTimer * kBlinkSteps) % 4) < 2;
    }
    // The renderer is called just when the wanted look changes. The look is recorded below even
    // without a model, so the comparison stays in step.
    if (want != ghostRenderingApplied && hasModel())
        setObjectGhostRendering(WorldObject::ownerOf(*this), want ? kGhostAllQuarters : 0);
    ghostRenderingApplied = want;
}

void MoverBaseClass::reportNewContacts()
{
    if (staticBody == nullptr && staticShape == nullptr)
        return;
    for (uint32_t i = 0; i < currentContacts.count; ++i) {
        Kart* kart = currentContacts.karts[i];
        kart->onTrackObject = 1;
        if (!previousContacts.contains(kart) && manager != nullptr)
            manager->getMessages().sendCollision(getNameHash(), *kart);
        // This sits outside the test for a new contact, so the slowdown is applied again on every
        // update while the touch lasts, whereas the message is sent when the touch begins.
        if (settings != nullptr && settings->slowOnCollision)
            kart->applyMoverSlow();
    }
}

void MoverBaseClass::collectShapeContacts()
{
    if (staticShape == nullptr || hidden || !anyQueryable(shapeObject(staticShape)))
        return;
    // The result array takes its memory from this stack buffer, so neither it nor its storage may
    // outlive the call.
    alignas(16) uint8_t bytes[kInsideScratchBytes];
    QeMemoryAllocOnly scratch(bytes, sizeof(bytes), QeAllocDesc("unknown"));
    QeArray<QeGameComponent*> inside(scratch);
    // A failed query adds no karts. One that is still overlapping then drops out of the next set
    // and counts as a new touch once it is found again.
    if (staticShape->collectInside(inside, kInsideQueryFlags) != QE_OK)
        return;
    for (QeGameComponent* object : inside)
        addOverlappingKart(kartOfObject(object));
}

void MoverBaseClass::addOverlappingKart(Kart* kart)
{
    if (kart == nullptr)
        return;
    // Tested before the check for local driving, so a rider driven elsewhere hides the mover here
    // too.
    if (kart->bottleRocket != nullptr) {
        // A rider on a bottle rocket passes through; the mover ignores karts for the ghost time.
        hidden = true;
        ghostTimer = manager != nullptr ? manager->getGhostTime() : 0.0f;
        return;
    }
    if (!kart->locallyDriven)
        return;
    kart->onTrackObject = 1;
    if (currentContacts.add(kart) != QE_OK)
        ++droppedContacts;
}

// The order matters. Queued contacts must be merged before the report, and the current set may be
// copied and cleared only after it. The shape query runs last, so a kart it finds in update 5 is
// compared with the previous set and reported in update 6.
void MoverBaseClass::updateContacts(float dt)
{
    drainQueuedContacts();
    updateGhostTimer(dt);
    reportNewContacts();
    previousContacts = currentContacts;
    currentContacts.count = 0;
    collectShapeContacts();
}

// Returns false when the collision is refused and true once the mover has reacted, even if the
// kart itself then passes through.
bool MoverBaseClass::onKartCollision(Kart& kart)
{
    if (settings == nullptr)
        return false;
    const int32_t role = manager != nullptr ? manager->getNetworkRole() : network::kNetworkRoleOffline;
    // A client skips this refusal and reacts to the call even while its own copy is hidden or
    // ghosting.
    if (role != network::kNetworkRoleClient && (hidden || ghostTimer > 0.0f))
        return false;
    // Destroying takes precedence when both settings are on; the ghost timer is then not started.
    if (settings->destroyOnCollision) {
        hidden = true;
        setModelVisible(false);
        setShapesQueryable(false, false);
    } else if (settings->ghostOnCollision) {
        hidden = true;
        ghostTimer = manager != nullptr ? manager->getGhostTime() : 0.0f;
        ghostFlag = true;
        if (manager != nullptr)
            ++manager->figures.ghosts;
    }
    // Counted ahead of the pass-through test: a ghosted or jumping kart still destroys or ghosts
    // the mover, but gets no push, hit message or event.
    if (manager != nullptr)
        ++manager->figures.collisions;
    // A ghosted kart and a kart on a spline jump pass through.
    if (kart.stateMachine.isGhosted() || kart.splineJump != 0)
        return true;
    if (staticShape != nullptr) {
        if (kart.locallyDriven && settings->pushBackStrength > 0.0f) {
            kart.pushBackFromMover(shapePosition, settings->pushBackStrength);
            if (manager != nullptr)
                ++manager->figures.pushes;
        }
        if (!settings->slowOnCollision) {
            CollisionHitMessage hit = {};
            hit.kart = &kart;
            hit.flag = 1;
            hit.value = 1;
            if (GameMessageBus* bus = GameMessageBus::get())
                bus->send(&hit.header, "COLLISIONHIT", sizeof(hit));
        }
    }
    if (events != nullptr) {
        KartModule* karts = manager != nullptr ? manager->getKartModule() : nullptr;
        // Both values are stored before the event fires so that its handlers can read them.
        // Without a kart module, kMaxKarts takes the place of the index.
        events->setIntData(s_collidedKart, int32_t(karts != nullptr ? karts->indexOfKart(&kart) : Kart::kMaxKarts));
        events->setIdData(s_collidedKartObject, kart.instanceId);
    }
    fire(s_onCollision);
    return true;
}

void MoverBaseClass::updateBounds()
{
    QePhysicsFixedObject* fixed = shapeObject(staticShape);
    if (fixed == nullptr)
        return;
    // Saved before the loop overwrites it. Each geometry writes its own translation, so
    // shapePosition ends up as that of the last one in the list.
    previousShapePosition = shapePosition;
    worldBox = emptyBox();
    localBox = emptyBox();
    QeMatrix4 identity;
    qeMatrixIdentity(&identity);
    for (QePhysicsGeom* g = fixed->firstGeometry(); g != nullptr; g = g->nextGeometry()) {
        QeMatrix4 world;
        g->getWorldMatrix(&world);
        shapePosition = world.row[3];
        QePhysicsBounds bounds;
        g->getBoundsForMatrix(&world, &bounds);
        grow(worldBox, bounds);
    }
    // Passing the identity in place of the world matrix leaves each geometry's placement out of
    // localBox.
    for (QePhysicsGeom* g = fixed->firstGeometry(); g != nullptr; g = g->nextGeometry()) {
        QePhysicsBounds bounds;
        g->getBoundsForMatrix(&identity, &bounds);
        grow(localBox, bounds);
    }
}

// The matrix is that of the first geometry, read fresh, while the box is the one from the last
// updateBounds, which must therefore have run before. On false neither output is written.
bool MoverBaseClass::getLocalBounds(MoverBox* box, QeMatrix4* matrix) const
{
    QePhysicsFixedObject* fixed = shapeObject(staticShape);
    QePhysicsGeom* first = fixed != nullptr ? fixed->firstGeometry() : nullptr;
    if (first == nullptr)
        return false;
    first->getWorldMatrix(matrix);
    *box = localBox;
    return true;
}

} // namespace game
