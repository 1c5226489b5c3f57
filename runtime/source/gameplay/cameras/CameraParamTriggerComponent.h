// The camera parameter trigger ("CamParamTrigger"): a trigger volume on the track that gives the
// chase camera of every local player whose kart is inside it another parameter set (and boost
// set) from "camera.chase3"-style records. It keeps no per-kart state: the chase logic holds the
// set while the trigger applies it every frame and blends back 1/30 s after it stops. The camera
// system's factory makes it and updates it after the cameras. Update thread.
#pragma once
#include "engine/systems/world/components/QeGameComponent.h"
#include "gameplay/cameras/ChaseParams.h"

namespace qevo {
class QeGameObjectScopeChain;
class QeStaticPhysicsComponent;
} // namespace qevo

namespace game {

class CameraSystemModule;

class CameraParamTriggerComponent : public qevo::QeGameComponent {
public:
    static const qevo::QeObjectTypeInfo typeInfo; // "CamParamTrigger", parent "GameComp"
    const qevo::QeObjectTypeInfo* getTypeInfo() const override;

    // Reads "GDVParamsName", "GDVParamsRoot", "GDVParamsTemplate", then the three "Boost..."
    // texts, stopping at the first missing one (87) or the first empty one (0, the trigger never
    // acts); a template other than "chaseparams2" leaves its set empty. Then finds the object's
    // static physics component as the volume: 88 (QE_EDOOFUS) without one. The base's error as it is.
    qevo::QEerrno initialise(qevo::QeGameObjectBuildContext& context, qevo::QeGameObjectAssetResolver& resolver) override;
    // Every chase camera lets go of the sets it borrowed from this trigger; then the base release.
    qevo::QEerrno release(qevo::QeComponentFactoryList& factories) override;
    qevo::QEerrno onActivate() override;   // enabled; 0
    qevo::QEerrno onDeactivate() override; // disabled; 0
    // While enabled and with a volume: the first chase logic in the stack of the viewport camera
    // following each kart inside (whose player has not finished) gets the trigger's sets. 0.
    qevo::QEerrno update(float dt);

    // The camera system whose viewport cameras it searches; set by the factory. Not owned.
    void setSystem(CameraSystemModule* owner) { system = owner; }
    const ChaseParams& getParams() const { return params; }
    const ChaseParams& getBoostParams() const { return boostParams; }
    const qevo::QeStaticPhysicsComponent* getVolume() const { return volume; }
    bool isEnabled() const { return enabled; }

private:
    // Both records' texts; *complete when all six were present and the names not empty.
    qevo::QEerrno readParams(const qevo::QeGameObjectScopeChain& scopes, bool* complete);

    bool enabled = false;
    ChaseParams params;      // lent to the chase logics that hold this trigger's set
    ChaseParams boostParams;
    qevo::QeStaticPhysicsComponent* volume = nullptr; // a sibling; not owned
    CameraSystemModule* system = nullptr;
};

} // namespace game
