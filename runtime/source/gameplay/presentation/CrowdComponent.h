// A grandstand crowd of the track, as the crowd system drives it: so far the show and drop
// operations, the occupied rule and its place in the environment's crowd list while active; the
// component's model and animation come with the environment.
#pragma once
#include "base/core/maths/QeVector.h"
#include "engine/systems/world/components/QeGameComponent.h"

#include <cstdint>

namespace qevo {
class QeComponentFactoryList;
class QeIAllocPool;
}

namespace game {

class EnvironmentSubSystem;

// One showing of a crowd message, its parameters already drawn.
struct CrowdShowing {
    int32_t from;
    int32_t to;
    bool repeatable;
    float delay;
    float timeStill;
    float noiseScale;
    float noiseExtent; // noiseScaleMax x swipeDurationMax + frameDurationMax + swipeDurationMax
    float frameDuration;
    float swipeDuration;
    qevo::QeVector4 animation;
    float occupyingTime;
    int32_t force;
    int32_t type; // the message type shown
};

class CrowdComponent : public qevo::QeGameComponent {
public:
    static const qevo::QeObjectTypeInfo typeInfo; // "CrowdComponent", parent "GameComp"

    explicit CrowdComponent(EnvironmentSubSystem* owner = nullptr) : owner(owner) {}
    ~CrowdComponent() override;
    const qevo::QeObjectTypeInfo* getTypeInfo() const override;
    // Joins the owner's crowd list (its error is returned), and leaves it.
    qevo::QEerrno onActivate() override;
    qevo::QEerrno onDeactivate() override;

    // Ignored while an earlier message still occupies the crowd, unless force is non-zero; the
    // crowd then stays occupied for the showing's occupying time. True when taken.
    virtual bool show(const CrowdShowing& showing);
    virtual void dropMessage(); // no message, not occupied
    // Counts the occupying time down.
    void update(float timeStep);

    bool isOccupied() const { return occupiedFor > 0.0f; }
    bool hasMessage() const { return shown; }
    const CrowdShowing& getShowing() const { return showing; }

private:
    EnvironmentSubSystem* owner; // not owned; null outside an environment
    CrowdShowing showing = {};
    bool shown = false;
    float occupiedFor = 0.0f;
};

// Registers the "CrowdComponent" factory on `list`: its components come from `pool` and belong to
// `owner`; the list's add result.
qevo::QEerrno registerCrowdComponentFactory(qevo::QeComponentFactoryList& list, qevo::QeIAllocPool& pool,
                                            EnvironmentSubSystem* owner);

} // namespace game
