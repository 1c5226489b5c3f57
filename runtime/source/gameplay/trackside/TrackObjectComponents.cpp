// Travellators and fountains.
#include "gameplay/trackside/TrackObjectComponents.h"

#include "base/core/QeObjectTypeInfo.h"
#include "base/core/containers/QeArray.h"
#include "base/core/hashing/QeHash.h"
#include "base/core/maths/QeVector.h"
#include "base/core/memory/QeMemoryAllocOnly.h"
#include "engine/systems/event_system/QeEventComponent.h"
#include "engine/systems/event_system/QeEventGraphHost.h"
#include "engine/systems/event_system/QeEventLogicNodes.h"
#include "engine/systems/physics/components/QeStaticPhysicsComponent.h"
#include "engine/systems/world/builder/QeGameObjectBuildContext.h"
#include "engine/systems/world/components/QeGameComponentHierarchy.h"
#include "gameplay/trackside/MoverAttributes.h"
#include "gameplay/trackside/TracksideSystems.h"
#include "gameplay/weapons/WeaponPowerupComponent.h"
#include "kart/physics/IParentTransformListener.h"
#include "physics/world/shapes/QePhysicsGeom.h"
#include "physics/world/world/QePhysicsFixedObject.h"

#include <cmath>
#include <cstdio>
#include <cstring>

namespace game {

using namespace qevo;
using namespace attributes;

const QeObjectTypeInfo TravellatorZoneComponent::typeInfo("Travellator", "TravellatorZoneComponent",
                                                          &QeGameComponent::typeInfo);
const QeObjectTypeInfo FountainComponent::typeInfo("Fountain", "FountainComponent", &QeGameComponent::typeInfo);

namespace {

// The handlers below compare incoming event ids with these hashes. s_speed is different: it names
// the data item that a "ChangeSpeed" signal carries.
const uint32_t s_activateTravellator = QeNameHash("ActivateTravellator").value;
const uint32_t s_deactivate = QeNameHash("Deactivate").value;
const uint32_t s_changeSpeed = QeNameHash("ChangeSpeed").value;
const uint32_t s_speed = QeNameHash("Speed").value;
const uint32_t s_start = QeNameHash("Start").value;
const uint32_t s_stop = QeNameHash("Stop").value;

constexpr uint32_t kInsideScratchBytes = 1024;
constexpr uint32_t kMaxCarried = 64;

// Weapon kinds in the weapon spawner's order.
enum CarriedWeaponKind : uint32_t {
    kRicochetProjectile = 0,
    kHomingProjectile = 1,
    kEnergyProjectile = 2,
    kSafetyCar = 5,
    kBottleRocket = 8,
};

// Finds a component of type T under the same parent, or null when there is no parent or no match.
// The cast is valid because the lookup is made with T's own type info.
template <class T>
T* sibling(QeGameComponent& component)
{
    return component.parent != nullptr ? static_cast<T*>(component.parent->findComponent(&T::typeInfo)) : nullptr;
}

} // namespace

// ---------------------------------------------------------------------------------------------
// Travellator

TravellatorZoneComponent::TravellatorZoneComponent(MoverManagerSystem* manager) : manager(manager)
{
    // The belt is registered from construction to destruction, not just while it is active, so the
    // manager has to outlive it. update does its own check of the active flag.
    if (manager != nullptr)
        manager->addTravellator(this);
}

TravellatorZoneComponent::~TravellatorZoneComponent()
{
    if (manager != nullptr)
        manager->removeTravellator(this);
}

const QeObjectTypeInfo* TravellatorZoneComponent::getTypeInfo() const
{
    return &typeInfo;
}

QEerrno TravellatorZoneComponent::initialise(QeGameObjectBuildContext& context, QeGameObjectAssetResolver& resolver)
{
    QEerrno result = QeGameComponent::initialise(context, resolver);
    if (result != QE_OK)
        return result;
    zone = sibling<QeStaticPhysicsComponent>(*this);
    // The zone is required, as it supplies both the objects to carry and the direction. The event
    // component is optional: a belt without one keeps the state and speed it was set up with.
    if (zone == nullptr)
        return QeGameObjectBuildContext::reportMissing(QE_ENOATTR, "zone", "QeStaticPhysicsComponent");
    events = sibling<QeEventComponent>(*this);
    if (events != nullptr)
        events->addEventHandler(s_changeSpeed, QeObjectEventHandler{&TravellatorZoneComponent::onSignal, this});
    bool eventActivated = false;
    // A missing or unreadable attribute leaves the belt in its default state; it has to be read
    // successfully as true to make the belt wait.
    if (readBool(context.scopeChain, "EventActivated", &eventActivated) == QE_OK && eventActivated)
        active = false; // waits for "ActivateTravellator"
    keepFirst(&result, readFloat(context.scopeChain, "Speed", &speed));
    return result;
}

QEerrno TravellatorZoneComponent::onActivate()
{
    if (events == nullptr)
        return QE_OK;
    // Both handlers are added even if the first one fails, and the first error is returned.
    // "ChangeSpeed" is bound earlier, in initialise, so a new speed is accepted before the belt is
    // activated.
    const QEerrno on = events->addEventHandler(s_activateTravellator,
                                               QeObjectEventHandler{&TravellatorZoneComponent::onSignal, this});
    const QEerrno off =
        events->addEventHandler(s_deactivate, QeObjectEventHandler{&TravellatorZoneComponent::onSignal, this});
    return on != QE_OK ? on : off;
}

void TravellatorZoneComponent::onSignal(void* self, uint32_t eventId, QeWorldObjectNode& node)
{
    // Only "ChangeSpeed" carries a value. Without a speed item the pointer stays null and
    // handleSignal leaves the speed as it is. The bytes are copied out because the item's address
    // need not be aligned for a float.
    const void* item = eventId == s_changeSpeed ? node.desc.dataAddress(s_speed, sizeof(float)) : nullptr;
    float value = 0.0f;
    if (item != nullptr)
        std::memcpy(&value, item, sizeof(value));
    static_cast<TravellatorZoneComponent*>(self)->handleSignal(eventId, item != nullptr ? &value : nullptr);
}

// A NaN or infinite speed is refused, since it would go straight into the displacement of every
// carried object. Zero and negative speeds are accepted: zero stops the belt and a negative one
// runs it backwards.
void TravellatorZoneComponent::handleSignal(uint32_t eventId, const float* newSpeed)
{
    if (eventId == s_activateTravellator)
        active = true;
    else if (eventId == s_deactivate)
        active = false;
    else if (eventId == s_changeSpeed && newSpeed != nullptr && std::isfinite(*newSpeed))
        speed = *newSpeed;
}

// Decides which weapons ride the belt. A kind outside the list, such as 3 or 4, stays where it is
// even inside the zone.
bool TravellatorZoneComponent::carriesWeaponKind(uint32_t kind)
{
    return kind == kRicochetProjectile || kind == kHomingProjectile || kind == kEnergyProjectile ||
           kind == kSafetyCar || kind == kBottleRocket;
}

// Works in two passes: it first collects the transform listeners among the objects' direct
// children, then tells each of them about the move. Objects that are not component hierarchies are
// passed over, and an object without a weapon component skips the kind test. Returns how many
// listeners were moved.
uint32_t TravellatorZoneComponent::carry(QeGameComponent* const* objects, uint32_t count, const QeVector4& displacement)
{
    IParentTransformListener* carried[kMaxCarried];
    uint32_t carriedCount = 0;
    for (uint32_t i = 0; i < count; ++i) {
        const QeGameComponentHierarchy* object = qeSafeCast<QeGameComponentHierarchy>(objects[i]);
        if (object == nullptr)
            continue;
        const WeaponPowerupComponent* weapon =
            static_cast<const WeaponPowerupComponent*>(object->findComponent(&WeaponPowerupComponent::typeInfo));
        if (weapon != nullptr && !carriesWeaponKind(weapon->kind))
            continue;
        for (uint32_t c = 0; c < object->count; ++c) {
            QeGameComponent* component = object->children[c];
            IParentTransformListener* listener =
                component != nullptr ? static_cast<IParentTransformListener*>(
                                           component->queryInterface(&IParentTransformListener::typeInfo))
                                     : nullptr;
            // Once 64 listeners are held the rest are left out for this call, which keeps the
            // writes inside the fixed array.
            if (listener == nullptr || carriedCount == kMaxCarried)
                continue;
            bool taken = false;
            // A listener may turn up more than once, and without this check it would be moved by
            // the displacement several times in one frame.
            for (uint32_t k = 0; k < carriedCount && !taken; ++k)
                taken = carried[k] == listener;
            if (!taken)
                carried[carriedCount++] = listener;
        }
    }
    QeMatrix4 identity;
    qeMatrixIdentity(&identity);
    // Listeners are told that their parent went from the identity to a pure translation, so the
    // difference between the two matrices is the displacement alone, with no rotation.
    QeMatrix4 moved = identity;
    moved.row[3] = QeVector4{displacement.x, displacement.y, displacement.z, 1.0f};
    for (uint32_t k = 0; k < carriedCount; ++k)
        carried[k]->onParentTransformChanged(identity, moved);
    return carriedCount;
}

void TravellatorZoneComponent::update(double dt)
{
    if (!active || zone == nullptr || zone->getFixedObject() == nullptr)
        return;
    const QePhysicsGeom* shape = zone->getFixedObject()->firstGeometry();
    if (shape == nullptr)
        return;
    QeMatrix4 shapeMatrix;
    shape->getWorldMatrix(&shapeMatrix);
    // Distance for this frame along the zone shape's forward row: 0.02 s at speed 5 gives 0.1. A
    // zero step returns before the zone query, which would have nothing to move.
    const float step = float(dt) * speed;
    if (step == 0.0f)
        return;
    const QeVector4 displacement = qeVec4Scale(shapeMatrix.row[2], step);
    alignas(16) uint8_t bytes[kInsideScratchBytes];
    QeMemoryAllocOnly scratch(bytes, sizeof(bytes), QeAllocDesc("unknown"));
    QeArray<QeGameComponent*> inside(scratch);
    // The empty case must return here, because the call below takes the address of the first
    // element.
    if (zone->collectInside(inside, kInsideQueryFlags) != QE_OK || inside.size() == 0)
        return;
    // Counts one for each belt and frame in which something was actually moved, not one per
    // object.
    if (carry(&inside[0], inside.size(), displacement) != 0 && manager != nullptr)
        ++manager->figures.beltFrames;
}

// ---------------------------------------------------------------------------------------------
// Fountain

FountainComponent::FountainComponent(MoverManagerSystem* manager) : manager(manager)
{
    if (manager != nullptr)
        manager->addFountain(this);
}

FountainComponent::~FountainComponent()
{
    if (manager != nullptr)
        manager->removeFountain(this);
}

const QeObjectTypeInfo* FountainComponent::getTypeInfo() const
{
    return &typeInfo;
}

QEerrno FountainComponent::initialise(QeGameObjectBuildContext& context, QeGameObjectAssetResolver& resolver)
{
    const QEerrno result = QeGameComponent::initialise(context, resolver);
    if (result != QE_OK)
        return result;
    events = sibling<QeEventComponent>(*this);
    // The event component is optional here, and its absence is not reported as an error.
    if (events != nullptr) {
        events->addEventHandler(s_start, QeObjectEventHandler{&FountainComponent::onSignal, this});
        events->addEventHandler(s_stop, QeObjectEventHandler{&FountainComponent::onSignal, this});
    }
    return QE_OK;
}

void FountainComponent::onSignal(void* self, uint32_t eventId, QeWorldObjectNode&)
{
    FountainComponent* fountain = static_cast<FountainComponent*>(self);
    if (eventId == s_start)
        fountain->running = true;
    else if (eventId == s_stop)
        fountain->running = false;
}

// Builds the output name from a jet number and hashes it: jet 7 gives "Jet07". The modulo limits
// the number to two digits, so the name and its terminator take six of the eight bytes.
uint32_t FountainComponent::jetId(uint32_t jet)
{
    char name[8];
    std::snprintf(name, sizeof(name), "Jet%02u", jet % 100u);
    return qeHashDjb2(name, std::strlen(name));
}

void FountainComponent::fireJet(uint32_t jet)
{
    if (jetObserver != nullptr)
        jetObserver(observerContext, jet);
    QeEventGraphHost::fireOutputAll(events, jetId(jet));
}

// Advances a clock and fires the jets for the steps it has passed, as a pair running round the
// ring half a turn apart. While stopped the clock does not move, so a restart carries on from the
// same step.
void FountainComponent::update(double dt)
{
    if (!running)
        return;
    const double old = clock;
    clock += dt;
    if (!std::isfinite(clock) || !(clock >= 0.0)) {
        clock = old; // a bad step leaves the rotation where it was
        return;
    }
    // The wrap is done in double before the conversion, so a clock that has run for a long time
    // cannot overflow the 32-bit step.
    uint32_t a = uint32_t(std::fmod(std::trunc(old * kStepsPerSecond), double(kJets)));
    const uint32_t b = uint32_t(std::fmod(std::trunc(clock * kStepsPerSecond), double(kJets)));
    // Fires for each step the clock has left, so a slow frame catches up on the ones it skipped;
    // the step it has landed on fires when the clock moves on. Both ends are wrapped, so whole
    // turns within one frame are dropped and the loop runs at most kJets - 1 times.
    while (a != b) {
        fireJet(a + 1);
        // The jet opposite, counted from 1. If kJets were 8, step 6 would fire jet 7 above and jet
        // (6 + 4) % 8 + 1 = 3 here.
        fireJet((a + kJets / 2) % kJets + 1);
        a = (a + 1) % kJets;
    }
}

} // namespace game
