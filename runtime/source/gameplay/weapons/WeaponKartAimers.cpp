/*
 * Lends karts weapon aimers from a fixed set of slots and backs the aimers' markers with spawned
 * model objects. A kart is matched to its slot by address; the first aimerOf, setShown or update
 * call for it claims the first unowned slot and attaches that slot's aimer. The aimers are handed
 * a marker world at that moment, which RaceAimMarkerWorld implements with a spawner for the
 * objects and a projectile world for the ground rays. No marker can be spawned before bind has
 * supplied a spawner, and aimer slots are given back only all together, by destroyAll.
 */
#include "gameplay/weapons/WeaponKartAimers.h"

#include "base/core/QeObjectTypeInfo.h"
#include "base/core/hashing/QeMd5.h"
#include "engine/systems/world/objects/QeWorldObjectComponent.h"
#include "engine/systems/world/objects/QeWorldObjectList.h"
#include "engine/systems/world/rendering/QeModelComponent.h"
#include "game_event_structure/Player.h"
#include "gameplay/weapons/projectiles/ProjectileWorld.h"
#include "kart/component/KartEffectModels.h"
#include "kart/module/KartGameServices.h"

namespace game {

using namespace qevo;

void RaceAimMarkerWorld::bind(KartModelSpawner* modelSpawner, const ProjectileWorld* groundWorld)
{
    spawner = modelSpawner;
    ground = groundWorld;
}

AimMarker RaceAimMarkerWorld::spawnMarker()
{
    if (spawner == nullptr)
        return nullptr;
    Marker* free = nullptr;
    for (Marker& marker : markers)
        if (marker.object == nullptr) {
            free = &marker;
            break;
        }
    if (free == nullptr)
        return nullptr;
    const KartModelDescription desc = {kMarkerTemplate, hashStringMd5(kMarkerModel), 0, 0};
    QeWorldObjectRecord* object = nullptr;
    QeModelComponent* model = nullptr;
    if (spawner->spawnModelObject(desc, &object, &model) != QE_OK || object == nullptr)
        return nullptr;
    // The slot is filled in only after the spawn succeeded, so a failed spawn leaves it free for
    // the next call.
    free->object = object;
    free->model = model;
    ++spawned;
    return free;
}

void RaceAimMarkerWorld::despawnMarker(AimMarker marker)
{
    Marker* entry = static_cast<Marker*>(marker);
    // A marker that was already despawned is ignored, so a second call cannot take `spawned` below
    // zero.
    if (entry == nullptr || entry->object == nullptr)
        return;
    if (spawner != nullptr)
        spawner->despawnModelObject(entry->object);
    *entry = Marker();
    --spawned;
}

void RaceAimMarkerWorld::setMarkerVisible(AimMarker marker, bool visible)
{
    const Marker* entry = static_cast<const Marker*>(marker);
    if (entry != nullptr && entry->model != nullptr)
        entry->model->setVisible(visible);
}

void RaceAimMarkerWorld::placeMarker(AimMarker marker, const QeMatrix4& transform)
{
    const Marker* entry = static_cast<const Marker*>(marker);
    QeGameComponent* root = entry != nullptr && entry->object != nullptr ? entry->object->root : nullptr;
    // The downcast is valid only for a root of this type; with any other root the marker stays
    // where it was.
    if (root != nullptr && root->getTypeInfo()->isA(&QeWorldObjectComponent::typeInfo))
        static_cast<QeWorldObjectComponent*>(root)->setWorldMatrix(&transform.row[0].x, nullptr);
}

bool RaceAimMarkerWorld::castGround(const QeVector4& start, const QeVector4& end, QeVector4* point, QeVector4* normal,
                                    bool* takesMarkers) const
{
    ProjectileRayHit hit;
    // A miss returns before the outputs are written, so callers may read them only when the result
    // is true.
    if (ground == nullptr || !ground->castRayStatic(start, end, &hit))
        return false;
    *point = hit.point;
    *normal = hit.normal;
    *takesMarkers = hit.driveable != 0;
    return true;
}

WeaponKartAimers::~WeaponKartAimers()
{
    destroyAll();
}

int32_t WeaponKartAimers::slotOf(const Kart& kart) const
{
    for (uint32_t i = 0; i < Kart::kMaxKarts; ++i)
        if (owners[i] == &kart)
            return int32_t(i);
    return -1;
}

const WeaponTargetAimer* WeaponKartAimers::findAimer(const Kart& kart) const
{
    const int32_t slot = slotOf(kart);
    return slot >= 0 ? &aimers[slot] : nullptr;
}

WeaponTargetAimer* WeaponKartAimers::aimerOf(Kart& kart)
{
    const int32_t slot = slotOf(kart);
    if (slot >= 0)
        return &aimers[slot];
    for (uint32_t i = 0; i < Kart::kMaxKarts; ++i) {
        if (owners[i] != nullptr)
            continue;
        owners[i] = &kart;
        aimers[i].init(&markers);
        aimers[i].attachWithTuning(&kart.kartTransform, values);
        // This points into the kart, so a later change of mode needs no new attach, but the kart
        // must stay alive as long as the aimer uses it.
        aimers[i].aimMode = &kart.aimMode;
        return &aimers[i];
    }
    return nullptr;
}

void WeaponKartAimers::setShown(Kart& kart, bool shown)
{
    // Hiding goes through aimerOf too, so even a first call with false claims a slot.
    WeaponTargetAimer* aimer = aimerOf(kart);
    if (aimer == nullptr)
        return;
    if (shown)
        aimer->show();
    else
        aimer->hide();
}

void WeaponKartAimers::update(Kart& kart)
{
    WeaponTargetAimer* aimer = aimerOf(kart);
    if (aimer == nullptr)
        return;
    const Player* player = kart.getPlayer();
    KartViewCamera view;
    // The local index is tested before the cast to unsigned, where -1 would become 4294967295.
    // When no view is found the aimer still updates, and the camera is asked for again on the next
    // call.
    if (aimer->hasCamera == 0 && aimer->shown != 0 && player != nullptr && player->getLocalIndex() >= 0 &&
        kart.isLocalHuman() && kart.owner != nullptr && kart.owner->getViewCamera(uint32_t(player->getLocalIndex()), &view))
        aimer->setCamera(&view.position);
    aimer->update();
}

void WeaponKartAimers::destroyAll()
{
    for (uint32_t i = 0; i < Kart::kMaxKarts; ++i) {
        if (owners[i] == nullptr)
            continue;
        aimers[i].destroyMarkers();
        owners[i] = nullptr;
    }
}

} // namespace game
