// A mover's settings and transform output, and the lily pad's rider table.
#include "gameplay/trackside/MoverComponents.h"
#include "gameplay/trackside/MoverAttributes.h"

#include "base/core/QeObjectTypeInfo.h"
#include "base/core/QeTrace.h"
#include "base/core/hashing/QeHash.h"
#include "base/core/text/QeString.h"
#include "base/core/values/QeTypedValue.h"
#include "base/core/values/QeValueType.h"
#include "engine/systems/debug/QeLiveEditLink.h"
#include "engine/systems/event_system/QeEventComponent.h"
#include "engine/systems/event_system/QeEventGraphHost.h"
#include "engine/systems/physics/components/QeStaticBodyComponent.h"
#include "engine/systems/world/builder/QeGameObjectBuildContext.h"
#include "engine/systems/world/components/QeGameComponentHierarchy.h"
#include "engine/systems/world/objects/QeWorldObjectComponent.h"
#include "gameplay/trackside/TracksideSystems.h"
#include "kart/component/Kart.h"
#include "physics/world/shapes/QePhysicsGeom.h"
#include "physics/world/world/QePhysicsFixedObject.h"

#include <cstring>

namespace game {

using namespace qevo;
using namespace attributes;

// Holds a mover's designer settings and passes its transform on to riders, and runs a pad that
// sinks under karts. Both components read their settings at initialise, then on activation copy
// the object's world matrix and mark the static body's geometries with the object, so a contact
// can be traced back. Movement of a mover's object arrives through the transform listener and goes
// to the broadcaster. The pad's update looks for karts among its broadcaster's listeners, steps
// through four states on one timer, and derives its height from the start position.
const QeObjectTypeInfo MoverBaseComponent::typeInfo("MoverBase", "MoverBaseComponent", &QeGameComponent::typeInfo);

namespace {

constexpr const char* kLiveEditGroup = "update-thread";
const uint32_t s_padTriggered = QeNameHash("PadTriggered").value;

struct LoopName {
    const char* name;
    MoverLoopBehaviour behaviour;
};
// Matching is byte for byte, so case counts and "ping pong" needs its single space.
constexpr LoopName kLoopNames[] = {
    {"reset", MoverLoopBehaviour::Reset},
    {"stop", MoverLoopBehaviour::Stop},
    {"loop", MoverLoopBehaviour::Loop},
    {"ping pong", MoverLoopBehaviour::PingPong},
};

} // namespace

// The argument must be a full 16-byte buffer with zeros after the text. The table names are padded
// the same way before the compare, so "loop" followed by leftover bytes matches nothing and gives
// Reset.
MoverLoopBehaviour moverLoopBehaviourFromName(const char name[16])
{
    for (const LoopName& entry : kLoopNames) {
        char padded[16] = {};
        std::strncpy(padded, entry.name, 15);
        if (std::memcmp(padded, name, 16) == 0)
            return entry.behaviour;
    }
    return MoverLoopBehaviour::Reset;
}

MoverBaseComponent::MoverBaseComponent()
{
    qeMatrixIdentity(&startMatrix);
}

const QeObjectTypeInfo* MoverBaseComponent::getTypeInfo() const
{
    return &typeInfo;
}

void* MoverBaseComponent::queryInterface(const QeObjectTypeInfo* type)
{
    // The cast is needed because the listener is the second base: its part lies at a different
    // address from the component, and a plain this returned as void* would point at the wrong one.
    if (type == &QeITransformListener::typeInfo)
        return static_cast<QeITransformListener*>(this);
    return type == &MoverTransformBroadcaster::typeInfo ? &broadcaster : nullptr;
}

// Text beyond 63 characters is cut before hashing, so two names that differ only after that point
// share a hash. Null gives the empty name.
void MoverBaseComponent::setName(const char* text)
{
    std::memset(name, 0, sizeof(name));
    if (text != nullptr)
        std::strncpy(name, text, sizeof(name) - 1);
    nameHash = qeHashDjb2(name, std::strlen(name));
}

// Clearing the whole buffer first keeps the tail of a longer earlier name from spoiling the
// 16-byte compare.
void MoverBaseComponent::setLoopBehaviour(const char* text)
{
    std::memset(loopBehaviour, 0, sizeof(loopBehaviour));
    if (text != nullptr)
        std::strncpy(loopBehaviour, text, sizeof(loopBehaviour) - 1);
}

QEerrno MoverBaseComponent::initialise(QeGameObjectBuildContext& context, QeGameObjectAssetResolver& resolver)
{
    QEerrno result = QeGameComponent::initialise(context, resolver);
    if (result != QE_OK)
        return result;
    // Copied: the build context's text lives only while the object is built.
    setName(context.getInstanceName());
    const QeGameObjectScopeChain& scopes = context.scopeChain;
    keepFirst(&result, readBool(scopes, "AnimTrigger", &animTrigger));
    // running is the live state and animTrigger the stored setting; they start out equal and may
    // differ later.
    running = animTrigger;
    keepFirst(&result, readShortName(scopes, "LoopBehaviour", loopBehaviour));
    keepFirst(&result, readBool(scopes, "DestroyOnCollision", &destroyOnCollision));
    keepFirst(&result, readBool(scopes, "GhostOnCollision", &ghostOnCollision));
    keepFirst(&result, readBool(scopes, "SlowOnCollision", &slowOnCollision));
    keepFirst(&result, readFloat(scopes, "PushBackStrength", &pushBackStrength));
    keepFirst(&result, readFloat(scopes, "StartSpeed", &speed));
    keepFirst(&result, readBool(scopes, "StartDisabled", &startDisabled));
    // Kept out of the shared result so that its own error is returned ahead of one from an earlier
    // setting.
    const QEerrno hostControlled = readBool(scopes, "NetworkHostControlled", &networkHostControlled);
    return hostControlled != QE_OK ? hostControlled : result;
}

// A mover without an object keeps the identity start matrix from the constructor, and its
// geometries are left unmarked.
QEerrno MoverBaseComponent::onActivate()
{
    QeWorldObjectComponent* object = WorldObject::ownerOf(*this);
    if (object != nullptr) {
        std::memcpy(&startMatrix, object->worldMatrix, sizeof(startMatrix));
        broadcaster.store(startMatrix);
    }
    // Contacts with the body are traced back to the mover through its geometries' user data.
    QeStaticBodyComponent* body =
        parent != nullptr ? static_cast<QeStaticBodyComponent*>(parent->findComponent(&QeStaticBodyComponent::typeInfo))
                          : nullptr;
    // The mark is the world object and not this component, so code that reads userData must expect
    // an object there.
    if (body != nullptr && body->getFixedObject() != nullptr && object != nullptr)
        for (QePhysicsGeom* g = body->getFixedObject()->firstGeometry(); g != nullptr; g = g->nextGeometry())
            g->userData = object;
    return QE_OK;
}

QEerrno MoverBaseComponent::onDeactivate()
{
    running = false;
    return QE_OK;
}

// "AnimTrigger" is bound to running, so an edit starts or stops the mover directly and leaves the
// stored setting alone. The sizes 1 and 4 are the byte widths of the bool and float fields.
QEerrno MoverBaseComponent::exposeToLiveEdit(QeLiveEditLink& link, QeLiveEditPath& path, uint32_t)
{
    const QEerrno results[] = {
        link.registerProperty(path, "AnimTrigger", &running, 1, kLiveEditGroup),
        link.registerProperty(path, "LoopBehaviour", loopBehaviour, sizeof(loopBehaviour), kLiveEditGroup),
        link.registerProperty(path, "DestroyOnCollision", &destroyOnCollision, 1, kLiveEditGroup),
        link.registerProperty(path, "GhostOnCollision", &ghostOnCollision, 1, kLiveEditGroup),
        link.registerProperty(path, "SlowOnCollision", &slowOnCollision, 1, kLiveEditGroup),
        link.registerProperty(path, "PushBackStrength", &pushBackStrength, 4, kLiveEditGroup),
    };
    // By this point every registration has been attempted. The walk goes backwards, so if entries
    // 1 and 4 both failed, the error of entry 4 is returned.
    for (uint32_t i = sizeof(results) / sizeof(results[0]); i-- > 0;)
        if (results[i] != QE_OK)
            return results[i];
    return QE_OK;
}

// The pointer must lead to a whole matrix, since sizeof(m) bytes are copied from it.
void MoverBaseComponent::onTransformChanged(const float* worldMatrix)
{
    QeMatrix4 m;
    std::memcpy(&m, worldMatrix, sizeof(m));
    broadcaster.notify(m);
}

const QeObjectTypeInfo LillypadComponent::typeInfo("Lillypad", "LillypadComponent", &QeGameComponent::typeInfo);

const QeObjectTypeInfo* LillypadComponent::getTypeInfo() const
{
    return &typeInfo;
}

void* LillypadComponent::queryInterface(const QeObjectTypeInfo* type)
{
    return type == &MoverTransformBroadcaster::typeInfo ? &broadcaster : nullptr;
}

QEerrno LillypadComponent::initialise(QeGameObjectBuildContext& context, QeGameObjectAssetResolver& resolver)
{
    QEerrno result = QeGameComponent::initialise(context, resolver);
    if (result != QE_OK)
        return result;
    // This replaces an event component set earlier through setEvents, with null if the pad has no
    // parent or the parent has no such component.
    events = parent != nullptr ? static_cast<QeEventComponent*>(parent->findComponent(&QeEventComponent::typeInfo))
                               : nullptr;
    const QeGameObjectScopeChain& scopes = context.scopeChain;
    keepFirst(&result, readFloat(scopes, "timeToLower", &timeToLower));
    keepFirst(&result, readFloat(scopes, "distanceToLower", &distanceToLower));
    keepFirst(&result, readFloat(scopes, "delayBeforeRise", &delayBeforeRise));
    keepFirst(&result, readFloat(scopes, "timeToRise", &timeToRise));
    state = State::Idle;
    timer = 0.0f;
    return result;
}

// A failure to join the manager's list does not stop the activation; the pad is still placed and
// marked, and the error is returned at the end.
QEerrno LillypadComponent::onActivate()
{
    QEerrno result = manager != nullptr ? manager->addLillypad(this) : QE_OK;
    QeWorldObjectComponent* object = WorldObject::ownerOf(*this);
    if (object != nullptr) {
        std::memcpy(&placed, object->worldMatrix, sizeof(placed));
        startPosition = QeVector4{placed.row[3].x, placed.row[3].y, placed.row[3].z, 0.0f};
        broadcaster.store(placed);
    } else {
        // Without an object the pad is unrotated and stands at the start position given
        // beforehand, with w set to 1 as a matrix translation needs.
        qeMatrixIdentity(&placed);
        placed.row[3] = QeVector4{startPosition.x, startPosition.y, startPosition.z, 1.0f};
    }
    // Karts landing on the pad find it through the geometries' user data.
    QeStaticBodyComponent* body =
        parent != nullptr ? static_cast<QeStaticBodyComponent*>(parent->findComponent(&QeStaticBodyComponent::typeInfo))
                          : nullptr;
    if (body != nullptr && body->getFixedObject() != nullptr && object != nullptr)
        for (QePhysicsGeom* g = body->getFixedObject()->firstGeometry(); g != nullptr; g = g->nextGeometry())
            g->userData = object;
    return result;
}

QEerrno LillypadComponent::onDeactivate()
{
    if (manager != nullptr)
        manager->removeLillypad(this);
    return QE_OK;
}

// The broadcaster's slots also hold weapons, so the dynamic_cast picks out the karts. An empty
// slot gives null, which the cast passes through as null.
bool LillypadComponent::hasKartRider() const
{
    for (uint32_t i = 0; i < MoverTransformBroadcaster::kSlots; ++i)
        if (dynamic_cast<const Kart*>(broadcaster.getListener(i)) != nullptr)
            return true;
    return false;
}

void LillypadComponent::firePadTriggered()
{
    if (triggerObserver != nullptr)
        triggerObserver(observerContext, *this);
    if (manager != nullptr)
        ++manager->figures.padTriggers;
    QeEventGraphHost::fireOutputAll(events, s_padTriggered);
}

// The pad at `fraction` of its full depth: its rotation, x and z kept.
void LillypadComponent::placeAtDepth(float fraction)
{
    // The object's matrix is read afresh on each call, so a rotation or sideways move made
    // elsewhere is kept.
    QeWorldObjectComponent* object = WorldObject::ownerOf(*this);
    if (object != nullptr)
        std::memcpy(&placed, object->worldMatrix, sizeof(placed));
    // Measured from the start height and not from the last one, so no error builds up: start 10,
    // distance 2 and fraction 0.25 give 9.5.
    placed.row[3].y = startPosition.y - distanceToLower * fraction;
    if (object != nullptr)
        object->setWorldMatrix(&placed.row[0].x, nullptr);
    else
        broadcaster.notify(placed);
}

// The rider check is made once, before the state is handled, so each state decides on the same
// answer. The timer advances in every state and is set anew on most changes of state.
void LillypadComponent::update(float dt)
{
    timer += dt;
    const bool kartOn = hasKartRider();
    switch (state) {
    case State::Idle:
        if (kartOn) {
            firePadTriggered();
            state = State::Lowering;
            timer = 0.0f;
        }
        break;
    case State::Lowering: {
        // A zero lowering time sinks at once.
        const float f = timeToLower > 0.0f ? qeMinFloat(timer / timeToLower, 1.0f) : 1.0f;
        placeAtDepth(f);
        // A kart leaving halfway does not stop the descent. A pad at full depth stays in this
        // state while a kart is on it, so the delay before rising starts when the last one has
        // left.
        if (f >= 1.0f && !kartOn) {
            state = State::Lowered;
            timer = 0.0f;
        }
        break;
    }
    case State::Lowered:
        // A kart coming back at the bottom sets the timer to the full lowering time, which keeps
        // the depth at 1, and no new trigger fires.
        if (kartOn) {
            state = State::Lowering;
            timer = timeToLower;
        } else if (timer >= delayBeforeRise) {
            state = State::Rising;
            timer = 0.0f;
        }
        break;
    case State::Rising: {
        // The fraction runs from 1 down to 0 here. A zero rising time gives 0 at once and lifts
        // the pad in a single update.
        const float f = 1.0f - (timeToRise > 0.0f ? qeMinFloat(timer / timeToRise, 1.0f) : 1.0f);
        placeAtDepth(f);
        if (kartOn) {
            // Lowering resumes from the present depth.
            state = State::Lowering;
            firePadTriggered();
            // Converts depth back into lowering time. With 2 s to lower, 4 s to rise and 1 s of
            // rising done, f is 0.75 and the timer becomes 1.5, which is 0.75 of the way down
            // again.
            timer = timeToLower * f;
        }
        // The exact comparison works because the ratio is capped at 1, and 1 minus 1 is exactly 0.
        if (f == 0.0f) {
            state = State::Idle;
            timer = 0.0f;
        }
        break;
    }
    }
}

} // namespace game
