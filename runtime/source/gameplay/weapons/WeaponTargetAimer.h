// The aim markers of the BlueBubbleAimAssist team modifier: a chain of marker models laid along
// the ground ahead of a kart while its driver holds the aim with a ricochet, showing where the
// shot will go. Each kart owns one; attach makes its markers (hidden), show and hide switch
// them, update lays them out each frame while shown. The world the markers live in is asked
// through `AimMarkerWorld`. Update thread.
#pragma once
#include "base/core/maths/QeVector.h"
#include "gameplay/weapons/WeaponKindTuning.h"

#include <cstdint>

namespace game {

// One marker object; null where a spawn failed.
typedef void* AimMarker;

class AimMarkerWorld {
public:
    virtual ~AimMarkerWorld();
    // A hidden marker model ("RenderModel" of the ricochet bubble); null when it cannot be made.
    virtual AimMarker spawnMarker() = 0;
    virtual void despawnMarker(AimMarker marker) = 0;
    virtual void setMarkerVisible(AimMarker marker, bool visible) = 0;
    // The marker's world matrix, also given to its components that follow transforms.
    virtual void placeMarker(AimMarker marker, const qevo::QeMatrix4& transform) = 0;
    // The static ground along the segment: true on a hit, with the point, the normal and whether
    // the surface takes markers.
    virtual bool castGround(const qevo::QeVector4& start, const qevo::QeVector4& end, qevo::QeVector4* point,
                            qevo::QeVector4* normal, bool* takesMarkers) const = 0;
};

class WeaponTargetAimer {
public:
    static constexpr uint32_t kMaxMarkers = 32;
    static constexpr float kHiddenCoordinate = 5.0e37f;
    // Below this length of the camera direction x world up, the tilted up axis is used.
    static constexpr float kParallelLimit = 1.1920929e-7f;
    static constexpr uint8_t kAimModeHidden = 1; // the kart's aim mode in which no marker shows

    WeaponTargetAimer();
    ~WeaponTargetAimer();

    // No kart, no camera, no markers.
    void init(AimMarkerWorld* markerWorld);
    // Reloads the values, takes the kart and destroys the old markers, then makes "nodeCount"
    // hidden ones (at most kMaxMarkers).
    void attach(const qevo::QeMatrix4* kartTransform);
    void attachWithTuning(const qevo::QeMatrix4* kartTransform, const AimAssistTuning& values);
    // The camera the markers face (its position); null: each marker keeps the previous axes.
    void setCamera(const qevo::QeVector4* cameraPosition);
    void show();
    void hide();
    // Hides the markers from `first` on and parks them at the hidden transform.
    void hideFrom(uint32_t first);
    // Despawns every marker; the aimer forgets its kart and camera.
    void destroyMarkers();
    // Lays the markers along the ground ahead of the kart; nothing while hidden. In aim mode 1
    // every marker is hidden.
    void update();

    static qevo::QeMatrix4 hiddenTransform();

    AimMarkerWorld* world = nullptr; // not owned
    const qevo::QeMatrix4* kart = nullptr; // the kart's transform; not owned
    const uint8_t* aimMode = nullptr;      // the kart's aim mode; not owned; null reads as 0
    uint8_t hasCamera = 0;
    qevo::QeVector4 camera = {0.0f, 0.0f, 0.0f, 1.0f};
    AimMarker markers[kMaxMarkers] = {};
    uint32_t markerCount = 0;
    uint8_t shown = 0;
    AimAssistTuning tuning;
    uint32_t placedCount = 0; // markers the last update laid out
};

} // namespace game
