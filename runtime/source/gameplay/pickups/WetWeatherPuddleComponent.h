// A puddle the wet weather leaves on the track: placed by the race's object spawner (kind
// "Puddle"), it fades in after a delay, lies for a while, fades out, and slows every kart that
// drives through it but its owner's team. Nothing places or starts one yet: a puddle acts only
// once something activates it with an owner. Update thread.
#pragma once
#include "base/core/maths/QeVector.h"
#include "engine/systems/world/components/QeGameComponent.h"
#include "gameplay/pickups/ObjectSpawner.h"

namespace game {

class Kart;

struct PuddleTuning {
    float lifeTime = 0.0f;       // s at full size
    float transitionTime = 0.0f; // s of each fade
    float spawnDelay = 0.0f;     // s before it starts to show
    float accelMult = 1.0f;      // acceleration factor in the puddle
    float speedMult = 1.0f;      // top-speed factor in the puddle
};
void loadPuddleTuning(PuddleTuning* tuning);

class WetWeatherPuddleComponent : public qevo::QeGameComponent, public ISpawnable {
public:
    static const qevo::QeObjectTypeInfo typeInfo; // "WetWeatherPuddleComponent", parent "GameComp"
    const qevo::QeObjectTypeInfo* getTypeInfo() const override;
    static constexpr float kFullScale = 3.0f;
    static constexpr float kRadiusPerScale = 1.0f; // m of puddle per unit of scale

    bool hasSpawnableObject() const override { return true; }
    void onSpawn() override;
    void onPark() override { collapse(); }
    void onFinish() override {}
    void update(float dt) override;

    // Starts it for `owner` (the wet weather's user).
    void activate(Kart* owner);
    // Slows `kart` for this frame when it is not the owner's or a team-mate's and is driven here.
    void slowKart(Kart& kart) const;
    float getScale() const { return scale; }
    bool isActive() const { return active != 0; }

    PuddleTuning tuning;
    qevo::QeVector4 position = {0.0f, 0.0f, 0.0f, 1.0f};
    float time = 0.0f;

private:
    void collapse();
    void slowKartsInside();

    float endTime = 0.0f;
    float scale = 0.0f;
    Kart* ownerKart = nullptr;
    uint8_t active = 0;
};

} // namespace game
