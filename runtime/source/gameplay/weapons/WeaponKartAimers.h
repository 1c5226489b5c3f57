// The race karts' weapon target aimers. A kart with aim assist gets its aimer the first time its
// aim handling asks for it: markers spawned as "RenderModel" objects of the ricochet bubble
// model through the game's model spawner, laid on the static ground the projectiles see (a
// surface that is not driveable takes no marker) and turned to the kart's player's camera.
// One aimer per kart slot. Owned by the weapons system; update thread.
#pragma once
#include "gameplay/weapons/WeaponTargetAimer.h"
#include "kart/component/Kart.h"

#include <cstdint>

namespace qevo {
class QeModelComponent;
class QeWorldObjectRecord;
} // namespace qevo

namespace game {

class KartModelSpawner;
class ProjectileWorld;

class RaceAimMarkerWorld : public AimMarkerWorld {
public:
    static constexpr uint32_t kMaxMarkers = Kart::kMaxKarts * WeaponTargetAimer::kMaxMarkers;
    static constexpr const char* kMarkerTemplate = "RenderModel";
    static constexpr const char* kMarkerModel = "iaid://ixo_package/models/powerups/max/powerup_bubble_ricochet_lrg.mdl";

    // Both not owned; either may be null (no markers, or no ground found).
    void bind(KartModelSpawner* spawner, const ProjectileWorld* ground);
    AimMarker spawnMarker() override;
    void despawnMarker(AimMarker marker) override;
    void setMarkerVisible(AimMarker marker, bool visible) override;
    void placeMarker(AimMarker marker, const qevo::QeMatrix4& transform) override;
    bool castGround(const qevo::QeVector4& start, const qevo::QeVector4& end, qevo::QeVector4* point,
                    qevo::QeVector4* normal, bool* takesMarkers) const override;
    uint32_t countSpawned() const { return spawned; }

private:
    struct Marker {
        qevo::QeWorldObjectRecord* object = nullptr; // null: the slot is free
        qevo::QeModelComponent* model = nullptr;     // may be null
    };
    Marker markers[kMaxMarkers];
    uint32_t spawned = 0;
    KartModelSpawner* spawner = nullptr;
    const ProjectileWorld* ground = nullptr;
};

class WeaponKartAimers {
public:
    // `values` are read at every attach (the weapons system keeps them loaded); not owned.
    WeaponKartAimers(AimMarkerWorld& markers, const AimAssistTuning& values) : markers(markers), values(values) {}
    ~WeaponKartAimers();

    // The kart's aimer, attached with the aim-assist values on first use; null when all twelve
    // are taken.
    WeaponTargetAimer* aimerOf(Kart& kart);
    // The kart's aim handling: shown past the hold time with a ricochet held, hidden on release.
    void setShown(Kart& kart, bool shown);
    // One frame: the camera of the kart's local player (its view), then the layout.
    void update(Kart& kart);
    // Every aimer's markers despawned; the next use attaches again.
    void destroyAll();

    const WeaponTargetAimer* findAimer(const Kart& kart) const;

private:
    int32_t slotOf(const Kart& kart) const;

    AimMarkerWorld& markers;
    const AimAssistTuning& values;
    WeaponTargetAimer aimers[Kart::kMaxKarts];
    const Kart* owners[Kart::kMaxKarts] = {}; // not owned; null: the slot's aimer is unattached
};

} // namespace game
