// The racing-line boost trigger ("BoostTrigger"): a trigger volume on the track that hands every
// kart inside it its racing-line boost, with optional boost lengths per charge level (-1: the
// kart's own). The kart's battery decides the rest (it ignores the same trigger again for a
// while). Made by the factory the racing-line system registers; listed with that system between
// activate and deactivate and updated by it every frame. Update thread.
#pragma once
#include "engine/systems/world/components/QeGameComponent.h"

namespace qevo {
class QeStaticPhysicsComponent;
}

namespace game {

class RaceSystemRacingline;

class BoostTrigger : public qevo::QeGameComponent {
public:
    static const qevo::QeObjectTypeInfo typeInfo; // "BoostTrigger", parent "GameComp"
    const qevo::QeObjectTypeInfo* getTypeInfo() const override;

    // The base's error as it is; then the object's static physics component as the volume and
    // each of "150ccBoost", "Level1BoostOverride", "Level2BoostOverride", "Level3BoostOverride"
    // that is present (the others keep false and -1). 88 (QE_EDOOFUS) without a volume.
    qevo::QEerrno initialise(qevo::QeGameObjectBuildContext& context, qevo::QeGameObjectAssetResolver& resolver) override;
    qevo::QEerrno onActivate() override;   // joins the owner's list; 0
    qevo::QEerrno onDeactivate() override; // leaves it; 0
    // The four properties on "update-thread"; the first failure among Level3, Level2, Level1 and
    // 150ccBoost in that order, 0 when all succeed.
    qevo::QEerrno exposeToLiveEdit(qevo::QeLiveEditLink& link, qevo::QeLiveEditPath& path, uint32_t argument) override;
    // Every kart inside the volume meets the trigger. 0.
    qevo::QEerrno update(float dt);

    RaceSystemRacingline* system = nullptr; // the registering system (the factory's); not owned
    qevo::QeStaticPhysicsComponent* volume = nullptr; // a sibling; not owned
    uint8_t boost150cc = 0;        // "150ccBoost": the boost carries the 150cc flag
    float level1Override = -1.0f;  // s; < 0: the kart's own length
    float level2Override = -1.0f;
    float level3Override = -1.0f;
};

} // namespace game
