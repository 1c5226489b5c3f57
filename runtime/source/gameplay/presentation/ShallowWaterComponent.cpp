/*
 * Gives objects moving through a patch of shallow water a ribbon wake that follows them along the
 * surface. Initialise builds a fixed set of wake slots, and activation picks up the geometry and
 * the water's world object. Each update collects the objects inside the physics body, moves the
 * wakes of those still there, stops the wakes of those gone, and then gives free slots to
 * newcomers. Slots keep their ribbons between objects, so a ribbon is normally created once and
 * restarted many times.
 */
#include "gameplay/presentation/ShallowWaterComponent.h"

#include "base/core/QeObjectTypeInfo.h"
#include "base/core/memory/QeMemoryAllocOnly.h"
#include "engine/systems/physics/components/QeStaticPhysicsComponent.h"
#include "engine/systems/world/builder/QeGameObjectBuildContext.h"
#include "engine/systems/world/components/QeGameComponentHierarchy.h"
#include "engine/systems/world/objects/QeWorldObjectComponent.h"
#include "gameplay/presentation/PresentationSystems.h"
#include "physics/world/shapes/QePhysicsGeom.h"
#include "physics/world/shapes/QePhysicsGeometry.h"

#include <cstring>

namespace game {

using namespace qevo;

const QeObjectTypeInfo ShallowWaterComponent::typeInfo("ShallowWaterComponent", "game::ShallowWaterComponent",
                                                       &QeGameComponent::typeInfo);

namespace {

// Trigger bodies, as the trackside triggers query them.
constexpr uint32_t kInsideQueryFlags = 7;
// Bounds one frame's query: with 8-byte pointers, 1024 bytes hold at most 128 objects.
constexpr uint32_t kInsideScratchBytes = 1024;
constexpr uint32_t kRayHits = 4;

// Uses the object itself when it is a world object, else the world object that owns it, else the
// origin. Elements 12 to 14 of the world matrix are its translation.
QeVector4 positionOf(const QeGameComponent& object)
{
    QeGameComponent& found = const_cast<QeGameComponent&>(object);
    QeWorldObjectComponent* world = qeSafeCast<QeWorldObjectComponent>(&found);
    if (world == nullptr)
        world = WorldObject::ownerOf(found);
    if (world == nullptr)
        return QeVector4{0.0f, 0.0f, 0.0f, 1.0f};
    return QeVector4{world->worldMatrix[12], world->worldMatrix[13], world->worldMatrix[14], 1.0f};
}

QeVector4 along(const QeVector4& p, const QeVector4& d, float t)
{
    return QeVector4{p.x + d.x * t, p.y + d.y * t, p.z + d.z * t, 1.0f};
}

} // namespace

ShallowWaterComponent::ShallowWaterComponent(ShallowWaterSystem* owner, QeIAllocPool& pool)
    : owner(owner), pool(pool), ribbonWakeName(pool), wakes(pool)
{
}

ShallowWaterComponent::~ShallowWaterComponent()
{
    releaseRibbons();
}

const QeObjectTypeInfo* ShallowWaterComponent::getTypeInfo() const
{
    return &typeInfo;
}

// A missing attribute does not stop the set-up: the error is remembered and returned at the end,
// with the later one replacing the earlier. Failing to reserve the slots does end it early.
QEerrno ShallowWaterComponent::initialise(QeGameObjectBuildContext& context, QeGameObjectAssetResolver& resolver)
{
    QEerrno result = QeGameComponent::initialise(context, resolver);
    if (result != QE_OK)
        return result;
    if (context.scopeChain.getTextReported("ribbonWakeName", ribbonWakeName) != QE_OK) {
        QeGameObjectBuildContext::reportMissing(QE_ENOATTR, "ribbonWakeName", "text");
        result = QE_ENOATTR;
    }
    int32_t slots = 0;
    const QEerrno err = context.scopeChain.getSized("maxWakes", &slots, sizeof(slots));
    if (err != QE_OK) {
        result = err == QE_ENOATTR ? QeGameObjectBuildContext::reportMissing(err, "maxWakes", "int32") : err;
        slots = 0;
    }
    // A negative count becomes 0, which leaves the water without wakes.
    maxWakes = slots > 0 ? slots : 0;
    if (parent != nullptr)
        body = static_cast<QeStaticPhysicsComponent*>(parent->findComponent(&QeStaticPhysicsComponent::typeInfo));
    // Effects and wake maker set beforehand are kept; only absent ones come from the system. Both
    // must be settled before the slots below are filled.
    if (wakeEffects == nullptr && owner != nullptr)
        wakeEffects = owner->getWakeEffects();
    if (wakeMaker == nullptr && owner != nullptr)
        wakeMaker = owner->getWakeMaker();
    // Ribbons from an earlier initialise are given back first, so that running it again does not
    // leave them behind.
    releaseRibbons();
    if (wakes.reserve(uint32_t(maxWakes)) != QE_OK)
        return qeSetErrno(QE_ENOMEM);
    for (int32_t i = 0; i < maxWakes; ++i) {
        void* ribbon = wakeEffects != nullptr && !ribbonWakeName.isEmpty() ? wakeEffects->createRibbon(ribbonWakeName.c_str())
                                                                           : nullptr;
        // A slot is added even without a ribbon, so the number of slots stays maxWakes and the
        // ribbon can be created later.
        wakes.pushBack(Wake{nullptr, ribbon});
    }
    return result;
}

QEerrno ShallowWaterComponent::onActivate()
{
    // Without a body there is no surface to trace against, and wakeAt then uses the object's own
    // position.
    surface = body != nullptr ? body->getGeometry() : nullptr;
    if (water == nullptr)
        water = WorldObject::ownerOf(*this);
    return QE_OK;
}

QEerrno ShallowWaterComponent::release(QeComponentFactoryList& factories)
{
    // Done before the base release, while the effects are still at hand. The destructor calls it
    // again and finds the slots already gone.
    releaseRibbons();
    surface = nullptr;
    body = nullptr;
    return QeGameComponent::release(factories);
}

void ShallowWaterComponent::releaseRibbons()
{
    for (Wake& w : wakes)
        if (w.ribbon != nullptr && wakeEffects != nullptr)
            wakeEffects->destroyRibbon(w.ribbon);
    wakes.clear();
    wakes.setCapacity(0, QE_NO_MAXIMUM);
}

uint32_t ShallowWaterComponent::countActiveWakes() const
{
    uint32_t n = 0;
    for (const Wake& w : wakes)
        n += w.object != nullptr ? 1 : 0;
    return n;
}

// Builds a wake's matrix: the axes are the water's, the position is where a ray along the water's
// up axis meets the surface. With up (0, 1, 0) and an object at height 5, the ray runs from 6 to
// 4; a hit at 0.75 gives 6 - 2 * 0.75 = 4.5. With no usable hit the object's own position stays.
QeMatrix4 ShallowWaterComponent::wakeAt(const QeGameComponent& object) const
{
    QeMatrix4 at;
    qeMatrixIdentity(&at);
    if (water != nullptr)
        memcpy(&at, water->worldMatrix, sizeof(at));
    const QeVector4 position = positionOf(object);
    const QeVector4 up = QeVector4{at.row[1].x, at.row[1].y, at.row[1].z, 0.0f};
    const QeVector4 start = along(position, up, 1.0f);
    const QeVector4 down = QeVector4{-2.0f * up.x, -2.0f * up.y, -2.0f * up.z, 0.0f};
    QeVector4 point = position;
    if (surface != nullptr && surface->geometry != nullptr) {
        // The geometry answers in its own frame.
        QeMatrix4 frame, inverse;
        surface->getWorldMatrix(&frame);
        if (qeMatrixInverse(&inverse, frame)) {
            // Start and direction go through the same inverse, so a hit's fraction along the ray
            // is the same in both frames and can be applied to the world-space ray below.
            const QeVector4 localStart = qeMatrixTransformPoint(inverse, start);
            const QeVector4 localDown = qeMatrixTransformVector(inverse, down);
            float hits[kRayHits];
            const uint32_t n = surface->geometry->intersectRay(localStart, localDown, hits, kRayHits);
            // The count is capped by the array's size as well as by the result. The first hit
            // within the ray's length is taken, in the order the geometry returns them.
            for (uint32_t i = 0; i < n && i < kRayHits; ++i) {
                if (hits[i] >= 0.0f && hits[i] <= 1.0f) {
                    point = along(start, down, hits[i]);
                    break;
                }
            }
        }
    }
    at.row[3] = QeVector4{point.x, point.y, point.z, 1.0f};
    return at;
}

void ShallowWaterComponent::updateWakes()
{
    if (body == nullptr)
        return;
    alignas(16) uint8_t bytes[kInsideScratchBytes];
    QeMemoryAllocOnly scratch(bytes, sizeof(bytes), QeAllocDesc("unknown"));
    QeArray<QeGameComponent*> inside(scratch);
    // When the query fails, the wakes stay as they were for this frame rather than being stopped.
    if (body->collectInside(inside, kInsideQueryFlags) != QE_OK)
        return;
    updateWakesFor(inside.begin(), inside.size());
}

// Runs in two passes so that slots freed by the first can be used by the second. With wakes on A
// and B, and B and C inside, A's wake stops, B's is moved and taken off the list, and C gets A's
// slot in the same call.
void ShallowWaterComponent::updateWakesFor(const QeGameComponent* const* inside, uint32_t count)
{
    // Each object found is handled once: a wake that keeps its object takes it off the list.
    constexpr uint32_t kMaxFound = kInsideScratchBytes / sizeof(void*);
    const QeGameComponent* left[kMaxFound];
    uint32_t leftCount = 0;
    // Works on a copy, since entries are removed below and the caller's array is const.
    for (uint32_t i = 0; i < count && leftCount < kMaxFound; ++i)
        left[leftCount++] = inside[i];

    for (Wake& w : wakes) {
        if (w.object == nullptr)
            continue;
        uint32_t at = 0;
        // Only the address is compared, so an object that has left, and may no longer exist, is
        // not read.
        while (at < leftCount && left[at] != w.object)
            ++at;
        if (at < leftCount) {
            // The ranges overlap, hence memmove. Removing index 1 of 4 moves the last two entries
            // down and keeps their order.
            memmove(&left[at], &left[at + 1], (leftCount - at - 1) * sizeof(left[0]));
            --leftCount;
            if (w.ribbon != nullptr && wakeEffects != nullptr)
                wakeEffects->placeRibbon(w.ribbon, wakeAt(*w.object));
        } else {
            // The slot becomes free but keeps its stopped ribbon for the next object.
            w.object = nullptr;
            if (w.ribbon != nullptr && wakeEffects != nullptr)
                wakeEffects->stopRibbon(w.ribbon);
        }
    }
    for (uint32_t i = 0; i < leftCount; ++i) {
        const QeGameComponent* object = left[i];
        // Objects that are not wake makers are passed over without using a slot; with no wake
        // maker set, no new wake starts.
        if (object == nullptr || wakeMaker == nullptr || !wakeMaker(object))
            continue;
        Wake* slot = nullptr;
        for (Wake& w : wakes)
            if (w.object == nullptr) {
                slot = &w;
                break;
            }
        // With all slots taken, the remaining objects cannot get one either. They are considered
        // again at the next update if still inside.
        if (slot == nullptr)
            break;
        // The slot is claimed even when no ribbon can be made, so it counts as active and is not
        // offered to another object.
        slot->object = object;
        // The ribbon templates may load after the track: a slot without its ribbon asks again.
        if (slot->ribbon == nullptr && wakeEffects != nullptr && !ribbonWakeName.isEmpty())
            slot->ribbon = wakeEffects->createRibbon(ribbonWakeName.c_str());
        if (slot->ribbon != nullptr && wakeEffects != nullptr) {
            // Placed first, so the new wake does not streak from where the slot's last one ended.
            wakeEffects->placeRibbon(slot->ribbon, wakeAt(*object));
            wakeEffects->startRibbon(slot->ribbon);
        }
    }
}

} // namespace game
