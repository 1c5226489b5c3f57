// Shortcut gates: the gate body, opening for one kart, closing and pushing karts out.
#include "gameplay/trackside/ShortcutGateComponent.h"

#include "base/core/QeObjectTypeInfo.h"
#include "base/core/QeTrace.h"
#include "base/core/hashing/QeHash.h"
#include "base/core/memory/QeMemoryAllocOnly.h"
#include "engine/systems/event_system/QeEventComponent.h"
#include "engine/systems/physics/components/QeStaticPhysicsComponent.h"
#include "engine/systems/world/builder/QeGameObjectBuildContext.h"
#include "engine/systems/world/components/QeComponentFactory.h"
#include "engine/systems/world/components/QeGameComponentHierarchy.h"
#include "engine/systems/world/objects/QeWorldObjectComponent.h"
#include "game_event_structure/Player.h"
#include "gameplay/GameModule.h"
#include "gameplay/RenderHelpers.h"
#include "gameplay/cameras/CameraTriggerSupport.h"
#include "gameplay/network/VisualScriptNetMessages.h"
#include "gameplay/track_space/TrackSpaceSystem.h"
#include "gameplay/trackside/VisualScriptingSystem.h"
#include "kart/component/Kart.h"
#include "kart/module/KartGameServices.h"
#include "kart/module/KartModule.h"
#include "kart/physics/KartPhysics.h"
#include "physics/world/shapes/QePhysicsGeom.h"
#include "physics/world/shapes/QePhysicsGeometry.h"
#include "physics/world/world/QePhysicsBody.h"
#include "physics/world/world/QePhysicsBodyDesc.h"
#include "physics/world/world/QePhysicsFixedObject.h"
#include "physics/world/world/QePhysicsMaterial.h"
#include "physics/world/world/QePhysicsWorld.h"
#include "track_data/TrackSpace.h"
#include "track_data/TrackVolumeList.h"

#include <cmath>
#include <cstring>
#include <new>

namespace game {

using namespace qevo;

const QeObjectTypeInfo ShortcutGateComponent::typeInfo("ShortcutGate", "ShortcutGateComponent",
                                                       &QeGameComponent::typeInfo);

namespace {

// Event ids reach onSignal as name hashes, so the names are hashed once at static initialisation
// and compared as integers afterwards.
const uint32_t s_open = QeNameHash("Open").value;
const uint32_t s_close = QeNameHash("Close").value;
const uint32_t s_isOpen = QeNameHash("IsOpen").value;
constexpr uint32_t kInsideScratchBytes = 1024;

// A vector of zero length comes back unchanged instead of being divided by zero, which lets
// shortcutDirectionAt still detect it by its length.
QeVector4 normalised(const QeVector4& v)
{
    const float length = qeVec3Length(v);
    return length > 0.0f ? qeVec4Scale(v, 1.0f / length) : v;
}

// Keeps the direction of the forward row and rebuilds the other two around it, so scale and shear
// drop out while the position passes through. With up (0, 2, 0) and forward (0, 0, 3), row 2
// becomes (0, 0, 1), row 0 becomes (2, 0, 0) and then (1, 0, 0), and row 1 comes out as (0, 1, 0).
QeMatrix4 orthonormalised(const QeMatrix4& m)
{
    QeMatrix4 out = m;
    out.row[2] = normalised(m.row[2]);
    out.row[0] = normalised(qeVec3Cross(m.row[1], out.row[2]));
    // Both inputs are perpendicular unit vectors by now, so their cross product already has length
    // one.
    out.row[1] = qeVec3Cross(out.row[2], out.row[0]);
    out.row[3].w = 1.0f;
    return out;
}

// Gates are constructed in place in blocks taken from the base factory, so destroy has to run the
// destructor by hand before it gives the block back.
class ShortcutGateFactory : public QeComponentFactory {
public:
    ShortcutGateFactory() : QeComponentFactory("ShortcutGate") { madeType = &ShortcutGateComponent::typeInfo; }
    QeGameComponent* create() override
    {
        void* block = allocateBlock(sizeof(ShortcutGateComponent), alignof(ShortcutGateComponent));
        return block != nullptr ? new (block) ShortcutGateComponent(list) : nullptr;
    }
    QEerrno destroy(QeGameComponent* component) override
    {
        ShortcutGateComponent* gate = static_cast<ShortcutGateComponent*>(component);
        gate->~ShortcutGateComponent();
        return freeBlock(gate);
    }
    ShortcutGateList* list = nullptr;
};

ShortcutGateFactory s_factory;

} // namespace

// ---------------------------------------------------------------------------------------------
// The list

QEerrno ShortcutGateList::add(ShortcutGateComponent* gate)
{
    // A null gate or one already listed counts as success, so activating a gate twice does not
    // make it tick twice a frame.
    if (gate == nullptr || gates.find(gate) >= 0)
        return QE_OK;
    return gates.pushBack(gate) == QE_OK ? QE_OK : qeSetErrno(QE_ENOMEM);
}

void ShortcutGateList::remove(ShortcutGateComponent* gate)
{
    gates.removeValue(gate);
    // The last gate to leave also frees the list's storage, so nothing stays allocated from the
    // pool between races.
    if (gates.size() == 0)
        gates.setCapacity(0, QE_NO_MAXIMUM);
}

void ShortcutGateList::updateAll()
{
    for (uint32_t i = 0; i < gates.size(); ++i)
        gates[i]->update();
}

void ShortcutGateList::resetAll()
{
    for (uint32_t i = 0; i < gates.size(); ++i)
        gates[i]->reset();
}

void ShortcutGateList::computePushDirections()
{
    for (uint32_t i = 0; i < gates.size(); ++i)
        gates[i]->computePushDirection();
}

QEerrno registerShortcutGateType(QeComponentFactoryList& factories, QeIAllocPool& pool, ShortcutGateList* list)
{
    // The factory is a single shared object: a later call sends gates created from then on to the
    // new list, while gates already made keep the pointer they were constructed with.
    s_factory.list = list;
    return factories.add(s_factory, pool);
}

// ---------------------------------------------------------------------------------------------
// The gate

ShortcutGateComponent::ShortcutGateComponent(ShortcutGateList* list) : list(list) {}

ShortcutGateComponent::~ShortcutGateComponent()
{
    if (list != nullptr)
        list->remove(this);
    // release clears the body pointer after destroying the body, so this runs for a gate that is
    // destroyed without having been released and never destroys a body twice.
    if (world != nullptr && body != nullptr)
        world->destroyObject(body);
}

const QeObjectTypeInfo* ShortcutGateComponent::getTypeInfo() const
{
    return &typeInfo;
}

// Gathers what the gate depends on before it builds anything: the event component, the trigger
// zone and the zone's physics world must all exist, or it fails with QE_ENOENT. The body is
// created last and is not placed here; onActivate moves it to the object.
QEerrno ShortcutGateComponent::initialise(QeGameObjectBuildContext& context, QeGameObjectAssetResolver& resolver)
{
    const QEerrno result = QeGameComponent::initialise(context, resolver);
    if (result != QE_OK)
        return result;
    // The network messages name the gate by this id, so it has to be copied before any signal can
    // send one.
    if (context.objectId != nullptr)
        std::memcpy(objectId, context.objectId, sizeof(objectId));
    events = parent != nullptr ? static_cast<QeEventComponent*>(parent->findComponent(&QeEventComponent::typeInfo))
                               : nullptr;
    if (events == nullptr)
        return qeSetErrno(QE_ENOENT);
    zone = parent != nullptr
               ? static_cast<QeStaticPhysicsComponent*>(parent->findComponent(&QeStaticPhysicsComponent::typeInfo))
               : nullptr;
    object = WorldObject::ownerOf(*this);
    world = zone != nullptr ? zone->getWorld() : nullptr;
    QePhysicsGeom* first = zone != nullptr && zone->getFixedObject() != nullptr ? zone->getFixedObject()->firstGeometry()
                                                                                : nullptr;
    // The gate needs a box zone: its body is a box of the same size.
    if (world == nullptr || first == nullptr || first->getKind() != QE_PHYSICS_BOX) {
        qeTrace("ShortcutGate: no box zone to close\n");
        return qeSetErrno(QE_ENOENT);
    }
    QeVector4 halfExtents;
    first->getShapeParams(&halfExtents);
    QePhysicsBoxDesc box;
    box.halfExtents = QeVector4{halfExtents.x, halfExtents.y, halfExtents.z, 0.0f};
    box.geom.materialCode = qePhysicsReadMaterialCode("NDRI");
    box.geom.collisionGroup = kGateGroup;
    box.geom.userData = object;
    gateBox = world->createBox(box);
    if (gateBox == nullptr)
        return qeSetErrno(QE_ENOMEM);
    QePhysicsBodyDesc desc;
    desc.geometries[0] = gateBox;
    desc.geometryCount = 1;
    desc.motionType = QE_PHYSICS_MOTION_FIXED;
    desc.userData = object;
    body = world->createRigidBody(desc);
    if (body == nullptr) {
        // No body took the box over, so it must be destroyed separately here; once a body exists,
        // destroying the body is enough.
        world->destroyObject(gateBox);
        gateBox = nullptr;
        return qeSetErrno(QE_ENOMEM);
    }
    gateBox->userData = object;
    return QE_OK;
}

QEerrno ShortcutGateComponent::release(QeComponentFactoryList& factories)
{
    if (world != nullptr && body != nullptr)
        world->destroyObject(body); // its box goes with it
    // Both pointers are cleared because the destructor still runs after this and would otherwise
    // destroy the body again.
    body = nullptr;
    gateBox = nullptr;
    return QeGameComponent::release(factories);
}

// Joining the list, binding the signals and placing the body are independent: a failure in one
// does not stop the others, and the first error is what the caller gets.
QEerrno ShortcutGateComponent::onActivate()
{
    QEerrno result = list != nullptr ? list->add(this) : QE_OK;
    // The handlers stay bound through onDeactivate, so the flag keeps a second activation from
    // adding them again and sending each message twice.
    if (events != nullptr && !signalsBound) {
        const QEerrno openBound = events->addEventHandler(s_open, QeObjectEventHandler{&ShortcutGateComponent::onSignal, this});
        const QEerrno closeBound =
            events->addEventHandler(s_close, QeObjectEventHandler{&ShortcutGateComponent::onSignal, this});
        if (result == QE_OK)
            result = openBound != QE_OK ? openBound : closeBound;
        signalsBound = true;
    }
    if (body != nullptr && object != nullptr) {
        // The object's matrix may carry scale or shear, so its axes are squared and brought to
        // unit length before the body takes them. The box already has its size from the zone's
        // half extents.
        QeMatrix4 at;
        std::memcpy(&at, object->worldMatrix, sizeof(at));
        body->setWorldMatrix(orthonormalised(at), false);
    }
    return result;
}

QEerrno ShortcutGateComponent::onDeactivate()
{
    if (list != nullptr)
        list->remove(this);
    // Off the list the gate gets no more updates, so no later frame would hand the effect back to
    // its pool.
    returnEffect();
    return QE_OK;
}

// A signal changes nothing on the gate itself. It only sends a message, and the state changes when
// openForKart or close is called in answer to it.
void ShortcutGateComponent::onSignal(void* self, uint32_t eventId, QeWorldObjectNode&)
{
    ShortcutGateComponent* gate = static_cast<ShortcutGateComponent*>(self);
    if (eventId == s_open)
        gate->sendOpenMessages();
    else if (eventId == s_close)
        gate->sendCloseMessage();
}

// Looked up afresh on each call and null while the game or its kart module does not exist, so
// callers have to check the result.
KartModule* ShortcutGateComponent::getKartModule() const
{
    if (kartsOverride != nullptr)
        return kartsOverride;
    GameModule* game = GameModule::getInstance();
    return game != nullptr ? game->findSystem<KartModule>() : nullptr;
}

network::VisualScriptNetMessages* ShortcutGateComponent::getMessages() const
{
    if (messagesOverride != nullptr)
        return messagesOverride;
    GameModule* game = GameModule::getInstance();
    VisualScriptingSystem* scripting = game != nullptr ? game->findSystem<VisualScriptingSystem>() : nullptr;
    return scripting != nullptr ? &scripting->getNetMessages() : nullptr;
}

uint32_t ShortcutGateComponent::indexOf(const Kart& kart) const
{
    KartModule* karts = getKartModule();
    // Without a kart module the answer is kKartSlots, one past the last valid slot.
    // findKartsInside tests for that before it shifts by the index.
    return karts != nullptr ? karts->indexOfKart(&kart) : kKartSlots;
}

// Sends one message per kart that holds the item, each naming the kart's slot. Holders in slots 2
// and 5 give two messages, and with no holder nothing is sent.
void ShortcutGateComponent::sendOpenMessages()
{
    KartModule* karts = getKartModule();
    network::VisualScriptNetMessages* messages = getMessages();
    if (karts == nullptr || messages == nullptr)
        return;
    for (uint32_t i = 0; i < kKartSlots; ++i) {
        const Kart* kart = karts->getKart(i);
        if (kart != nullptr && kart->shortcutItem != 0)
            messages->sendGateState(objectId, true, i);
    }
}

void ShortcutGateComponent::sendCloseMessage()
{
    sendStateMessage();
}

void ShortcutGateComponent::sendTakenMessage(const Kart& kart)
{
    if (network::VisualScriptNetMessages* messages = getMessages())
        messages->sendGateState(objectId, true, indexOf(kart));
}

void ShortcutGateComponent::sendStateMessage()
{
    if (network::VisualScriptNetMessages* messages = getMessages())
        messages->sendGateState(objectId, false, network::VisualScriptNetMessages::kNoKart);
}

// Chooses the screens that see the gate as a ghost, one bit per local player index: index 2 gives
// 1 << 2 = 4. A null kart, a kart without a player and a negative index all give 0. The modulo
// keeps the shift below the 32 bits of the mask, as a larger shift would be undefined.
void ShortcutGateComponent::setGhost(Kart* forKart)
{
    if (object == nullptr)
        return;
    uint32_t mask = 0;
    if (forKart != nullptr) {
        const Player* player = forKart->getPlayer();
        const int32_t screen = player != nullptr ? player->getLocalIndex() : -1;
        mask = screen >= 0 ? 1u << (uint32_t(screen) % 32u) : 0u;
    }
    setObjectGhostRendering(object, mask);
}

void ShortcutGateComponent::setOpen(bool on)
{
    open = on;
    // The object's graphs read the state from their "IsOpen" property.
    if (events != nullptr)
        events->setBoolData(s_isOpen, on ? 1 : 0);
}

// Everything set on the kart here (wheel group, camera value, gatePass and ghost) is undone by
// releaseKart, so a change to one of the two needs its counterpart in the other.
void ShortcutGateComponent::openForKart(Kart& kart)
{
    setOpen(true);
    // The kart's wheels pass through the gate body; everyone else's still stop at it.
    kart.physics.setWheelCollisionGroup(kOpenWheelGroup);
    if (kart.owner != nullptr)
        kart.owner->setKartCameraValue(kart, kOpenCameraMask);
    kart.gatePass = 1;
    setGhost(&kart);
}

// Takes the passage away from one kart and leaves the open flag alone, since update can call this
// on its own while the gate's state stays as it is.
void ShortcutGateComponent::releaseKart(Kart& kart)
{
    kart.resetWheelCollision();
    if (kart.owner != nullptr)
        kart.owner->setKartCameraValue(kart, kClosedCameraMask);
    kart.gatePass = 0;
    setGhost(nullptr);
}

// Both outputs are cleared before the first early return, so callers may read them even when the
// zone is missing or the query fails. Karts in slots 0 and 3 give an inside mask of 1 | 8 = 9.
// firstOther gets the first locally driven kart other than skip, which need not be the kart
// returned.
Kart* ShortcutGateComponent::findKartsInside(uint32_t* inside, Kart* skip, Kart** firstOther) const
{
    Kart* first = nullptr;
    *firstOther = nullptr;
    *inside = 0;
    if (zone == nullptr)
        return nullptr;
    alignas(16) uint8_t bytes[kInsideScratchBytes];
    // The query result lives in a stack buffer, so this per-frame call needs no pool memory for
    // it. The array is declared after its allocator and is therefore destroyed first.
    QeMemoryAllocOnly scratch(bytes, sizeof(bytes), QeAllocDesc("unknown"));
    QeArray<QeGameComponent*> found(scratch);
    if (zone->collectInside(found, kInsideQueryFlags) != QE_OK)
        return nullptr;
    for (QeGameComponent* candidate : found) {
        Kart* kart = kartOfObject(candidate);
        if (kart == nullptr)
            continue;
        if (first == nullptr)
            first = kart;
        const uint32_t index = indexOf(*kart);
        if (index < kKartSlots)
            *inside |= 1u << index;
        if (*firstOther == nullptr && kart != skip && kart->locallyDriven)
            *firstOther = kart;
    }
    return first;
}

// Closes the gate but leaves karts still inside with their passage, because taking it away there
// would set their wheels against the body they are standing in. Holders of the item outside the
// zone lose theirs at once.
void ShortcutGateComponent::close()
{
    setOpen(false);
    uint32_t inside = 0;
    Kart* caught = nullptr;
    // The kart already being pushed is skipped, so it is not caught a second time. Another local
    // kart found inside takes its place in pushedKart.
    findKartsInside(&inside, pushedKart, &caught);
    // The first kart driven here caught inside is pushed out from where it stands.
    if (caught != nullptr) {
        pushedKart = caught;
        QeMatrix4 at;
        caught->getBodyTransform(&at);
        closingPosition = at.row[3];
    }
    KartModule* karts = getKartModule();
    for (uint32_t i = 0; karts != nullptr && i < kKartSlots; ++i) {
        Kart* kart = karts->getKart(i);
        // With holders in slots 1 and 4 and an inside mask of 16, slot 1 is released and slot 4 is
        // passed over.
        if (kart != nullptr && (inside & (1u << i)) == 0 && kart->shortcutItem != 0)
            releaseKart(*kart);
    }
}

void ShortcutGateComponent::returnEffect()
{
    if (effect != ShortcutGateEffects::kNoEffect && effects != nullptr)
        effects->returnEffect(effect);
    // The handle is forgotten after it is given back, so calling this again, as reset and
    // onDeactivate may do, cannot return the same effect twice.
    effect = ShortcutGateEffects::kNoEffect;
}

// Relies on previousKart still holding last frame's kart, so update has to call this before it
// stores the new one.
void ShortcutGateComponent::updateEffect(Kart* kart)
{
    if (kart == nullptr || effects == nullptr) {
        returnEffect();
        return;
    }
    // Where the kart stands: its object's matrix (its body's without an object).
    QeMatrix4 at;
    if (const QeWorldObjectComponent* owner = WorldObject::ownerOf(*kart))
        std::memcpy(&at, owner->worldMatrix, sizeof(at));
    else
        kart->getBodyTransform(&at);
    if (kart != previousKart) {
        // A kart taking over from another gets the effect afresh; the old one goes back.
        returnEffect();
        // The pool may be empty and give kNoEffect. The same kart then goes without an effect for
        // as long as it stays, since a new one is taken only when the kart changes.
        effect = effects->takeEffect(ShortcutGateEffects::kGateEffectKind, at);
    } else if (effect != ShortcutGateEffects::kNoEffect) {
        effects->moveEffect(effect, at);
    }
}

// Runs in a fixed order: find the kart inside, let the effect follow it, decide whether it is
// stuck, push, and remember it for the next frame. The effect and the stuck test both compare
// against last frame's kart.
void ShortcutGateComponent::update()
{
    uint32_t inside = 0;
    Kart* other = nullptr;
    Kart* kart = findKartsInside(&inside, nullptr, &other);
    // From here on kart means a holder of the item inside an open gate. Any other kart found is
    // treated as no kart for the effect and the stuck test, but its bit in the mask stays set.
    if (kart != nullptr && (kart->shortcutItem == 0 || !open))
        kart = nullptr;
    updateEffect(kart);
    // The kart must have been the one inside last frame as well, so one that has just arrived is
    // not pushed at once. With a top-speed factor of 1.0 the push starts below a speed of 0.05.
    if (kart != nullptr && kart == previousKart) {
        // A kart that has come to a stop inside the open gate is pushed out.
        if (kart->getSpeed() < kStuckSpeedFactor * kart->getTopSpeedFactor())
            pushedKart = kart;
    }
    if (pushedKart != nullptr) {
        // The velocity is set again each frame until the kart is out. The initial direction (0, 0,
        // 1) gives (0, 0, 5).
        const QeVector4 push = qeVec4Scale(pushDirection, kPushSpeed);
        pushedKart->setExternalVelocity(push);
        if (pushedKart->physics.body != nullptr)
            pushedKart->physics.setLinearVelocity(push);
        // The push ends once the kart is neither the one tracked this frame nor marked in the
        // mask. Without a kart module its index is 12, a bit findKartsInside never sets, so the
        // kart counts as outside and the shift stays in range.
        if (pushedKart != kart && (inside & (1u << indexOf(*pushedKart))) == 0) {
            if (pushedKart->shortcutItem == 0)
                releaseKart(*pushedKart);
            pushedKart = nullptr;
        }
    }
    // Stored last, because the effect and the stuck test above need the value from the frame
    // before.
    previousKart = kart;
}

void ShortcutGateComponent::reset()
{
    pushedKart = nullptr;
    setGhost(nullptr);
    // Forgetting the kart makes one that is inside on the next update count as newly arrived, so
    // it takes a fresh effect.
    previousKart = nullptr;
    returnEffect();
    setOpen(false);
}

const TrackSpace* ShortcutGateComponent::getTrackSpace() const
{
    if (trackSpaceOverride != nullptr)
        return trackSpaceOverride;
    const GameModule* game = GameModule::getInstance();
    const TrackSpaceSystem* spaces = game != nullptr ? game->findSystem<TrackSpaceSystem>() : nullptr;
    return spaces != nullptr ? spaces->getTrackSpace(0) : nullptr;
}

// Looks for a shortcut volume at the position, projects the position onto its spline and takes the
// frame's forward row as the tangent. A zero-length tangent passes through normalised unchanged,
// so the final length test reports it as no direction.
bool ShortcutGateComponent::shortcutDirectionAt(const TrackSpace& space, const QeVector4& position, QeVector4* direction)
{
    const TrackVolume* volume = space.findVolumeOnSpline(position, nullptr, kTrackShortcut, -1);
    QeMatrix4 frame;
    float fraction = 0.0f;
    if (volume == nullptr || !space.projectOntoSpline(volume, position, &frame, &fraction))
        return false;
    const QeVector4 tangent = normalised(frame.row[2]);
    *direction = QeVector4{tangent.x, tangent.y, tangent.z, 0.0f};
    return qeVec3Length(*direction) > 0.0f;
}

// Works from the object's matrix as it is now, so the result has to be computed again if the
// object moves. The road direction comes from the callback when one is set and otherwise from the
// track's shortcut spline.
void ShortcutGateComponent::computePushDirection()
{
    if (object == nullptr)
        return;
    QeMatrix4 at;
    std::memcpy(&at, object->worldMatrix, sizeof(at));
    const QeVector4 forward = at.row[2];
    QeVector4 road;
    bool onRoad = false;
    if (roadDirection != nullptr) {
        onRoad = roadDirection(roadContext, at.row[3], &road);
    } else {
        // Without a track space the push direction stays as it was.
        const TrackSpace* space = getTrackSpace();
        if (space == nullptr)
            return;
        onRoad = shortcutDirectionAt(*space, at.row[3], &road);
    }
    if (!onRoad) {
        pushDirection = QeVector4{forward.x, forward.y, forward.z, 0.0f};
        return;
    }
    // The road counts twice as much as the gate's forward. Forward (0, 0, 1) and road (1, 0, 0)
    // give (1, 0, 0.5), normalised to about (0.894, 0, 0.447). With unit vectors the sum cannot
    // vanish: even directly opposed they leave a length of 0.5, pointing along the road.
    QeVector4 push = normalised(qeVec4Add(qeVec4Scale(forward, 0.5f), road));
    const QeVector4& up = at.row[1];
    // Removes the part of up that lies along the push, so the tilt turns the push upwards without
    // adding to its forward part. For a push of (0, 0, 1) and up (0, 1, 0), the 0.35 rad tilt
    // gives about (0, 0.343, 0.939).
    const QeVector4 across = qeVec4Subtract(up, qeVec4Scale(push, qeVec3Dot(up, push)));
    push = qeVec4Add(qeVec4Scale(push, std::cos(kPushTilt)), qeVec4Scale(across, std::sin(kPushTilt)));
    pushDirection = QeVector4{push.x, push.y, push.z, 0.0f};
}

} // namespace game
