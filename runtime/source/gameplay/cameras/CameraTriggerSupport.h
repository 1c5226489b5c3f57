// What the track's camera triggers share: who is inside a trigger volume, and which viewport's
// camera follows a kart. A volume query answers the objects whose geometries overlap it, each
// once per geometry, so a kart may be listed more than once; callers tolerate that. Update thread.
#pragma once
#include <cstdint>

namespace qevo {
class QeGameComponent;
class QeStaticPhysicsComponent;
template <class T>
class QeArray;
} // namespace qevo

namespace game {

class CameraChaseComponent;
class CameraSystemModule;
class Kart;

// Overlap query flags of every track trigger volume (QE_PHYSICS_QUERY_*).
constexpr uint32_t kTriggerQueryFlags = 7;
// The scratch the objects inside one volume are collected in, on the caller's stack.
constexpr uint32_t kTriggerScratchBytes = 1024;

// The kart carried by an object found inside a volume (the object itself or a direct child of
// it); null when there is none.
Kart* kartOfObject(const qevo::QeGameComponent* object);
// The kart's player has finished the race; false without a player or race data.
bool kartHasFinished(const Kart& kart);
// The first viewport (0 up to the camera system's viewports) whose camera follows `kart`: its
// targetId is the kart's world-object id. -1 when none does or the kart has no id.
int32_t findViewportFollowing(const CameraSystemModule& system, const Kart& kart, CameraChaseComponent** outCamera);
// True when `logic` sits in any slot of `camera`.
bool cameraHoldsLogic(const CameraChaseComponent& camera, const void* logic);

} // namespace game
