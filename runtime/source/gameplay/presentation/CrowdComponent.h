// A grandstand crowd of the track: a sheet of sprite frames its material steps through. The crowd
// system asks it to play the animation of a crowd message (a request), the crowd plays it after a
// short random delay, and once a one-shot animation ends and its cooldown has run out it asks the
// crowd system for an idle fidget. The object's event "RequestAnimation" asks for the message type
// in its "MessageType" data item. It sits in the environment's crowd list while active.
#pragma once
#include "base/core/maths/QeRandom.h"
#include "base/core/maths/QeVector.h"
#include "engine/systems/world/components/QeGameComponent.h"
#include "engine/systems/world/rendering/QeModelComponent.h"
#include "gameplay/presentation/CrowdAnimationRequests.h"

#include <cstdint>

namespace qevo {
class QeComponentFactoryList;
class QeEventComponent;
class QeIAllocPool;
class QeWorldObjectNode;
}

namespace game {

class CrowdComponent;
class EnvironmentSubSystem;

// One showing of a crowd message, its parameters already drawn.
struct CrowdShowing {
    int32_t from;  // first frame
    int32_t to;    // last frame
    bool repeatable; // loops
    float delay;   // seconds on top of the crowd's own random delay
    float timeStill; // seconds a frame holds, first part
    float noiseScale; // blend between the frames
    float noiseExtent; // noiseScaleMax x swipeDurationMax + frameDurationMax + swipeDurationMax: second part
    float frameDuration; // the request's scale
    float swipeDuration; // the phase divisor
    qevo::QeVector4 animation; // direction (xyz) and fourth lane of the material's animation vector
    float occupyingTime; // cooldown: later requests of force 0 are dropped meanwhile
    int32_t force; // 0 may be dropped, 1 always taken, 2 taken and played at once
    int32_t type;  // the message type shown
};

// The animation a crowd plays or waits to play.
struct CrowdAnimation {
    int32_t startFrame = 0;
    int32_t endFrame = 0;
    int32_t previousFrame = 0;
    float frameTime = 0.0f;
    float periodA = 0.0f; // a frame lasts periodA + periodB
    float blend = 0.0f;
    float periodB = 0.0f;
    float phaseOffset = 0.0f;
    float requestScale = 0.0f;
    float phaseDivisor = 0.0f;
    int32_t currentFrame = 0;
    bool loop = false;
    bool playing = false;
    qevo::QeVector4 animation = {0.0f, 0.0f, 0.0f, 0.0f};
};

class CrowdComponent : public qevo::QeGameComponent {
public:
    static const qevo::QeObjectTypeInfo typeInfo; // "CrowdComponent", parent "GameComp"
    static constexpr int32_t kNoMessageType = 60;  // asked for when the event names none
    static constexpr float kNotPlayingFrameTime = -100.0f;

    explicit CrowdComponent(EnvironmentSubSystem* owner = nullptr);
    ~CrowdComponent() override;
    const qevo::QeObjectTypeInfo* getTypeInfo() const override;
    // Finds the event and model components and the material's "m_textureFrames" and
    // "m_animationDef"; reads "MinDelay" and "MaxDelay" (87, reported, for each missing one).
    qevo::QEerrno initialise(qevo::QeGameObjectBuildContext& context, qevo::QeGameObjectAssetResolver& resolver) override;
    // Joins the owner's crowd list and takes the object's "RequestAnimation" event; the first
    // error is returned.
    qevo::QEerrno onActivate() override;
    qevo::QEerrno onDeactivate() override;
    qevo::QEerrno release(qevo::QeComponentFactoryList& factories) override;

    // Dropped (false) while the cooldown runs unless force is non-zero. A taken request waits as
    // the pending animation for the random start delay; force 2 plays it at once.
    virtual bool requestAnimation(const CrowdShowing& showing);
    virtual void clearAnimation(); // nothing plays, nothing waits, no cooldown
    // Writes the material values, then steps the frames, the start delay and the cooldown.
    void update(float timeStep);
    // The "RequestAnimation" event: `messageTypeItem` is the event's "MessageType" data item,
    // null when it has none.
    void onRequestAnimationEvent(const void* messageTypeItem);

    // Not owned; null until set or found through the owner's game module.
    void setAnimationRequests(CrowdAnimationRequests* requests) { animationRequests = requests; }
    void setDelays(float minSeconds, float maxSeconds) { minDelay = minSeconds; maxDelay = maxSeconds; }

    bool isOccupied() const { return cooldown > 0.0f; }
    bool hasMessage() const { return shown; } // a request was taken since the last clear
    const CrowdShowing& getShowing() const { return showing; } // the last request taken
    const CrowdAnimation& getCurrent() const { return current; }
    const CrowdAnimation& getPending() const { return pending; }
    bool hasPendingAnimation() const { return pendingWaits; }
    float getStartDelay() const { return startDelay; }
    float getCooldown() const { return cooldown; }

private:
    static void onRequestAnimation(void* self, uint32_t eventId, qevo::QeWorldObjectNode& node);
    void makePendingCurrent();
    void writeMaterialValues();
    void advanceFrames(float timeStep);
    CrowdAnimationRequests* requests();

    EnvironmentSubSystem* owner; // not owned; null outside an environment
    CrowdAnimationRequests* animationRequests = nullptr;
    qevo::QeEventComponent* events = nullptr;
    qevo::QeModelComponent* model = nullptr;
    qevo::QeModelNodeRef textureFrames;
    qevo::QeModelNodeRef animationDef;
    float minDelay = 0.0f;
    float maxDelay = 0.0f;
    qevo::QeRandom random;
    CrowdAnimation current;
    CrowdAnimation pending;
    bool pendingWaits = false;
    float startDelay = 0.0f;
    float cooldown = 0.0f;
    bool handlerAdded = false;
    CrowdShowing showing = {};
    bool shown = false;
};

// Registers the "CrowdComponent" factory on `list`: its components come from `pool` and belong to
// `owner`; the list's add result.
qevo::QEerrno registerCrowdComponentFactory(qevo::QeComponentFactoryList& list, qevo::QeIAllocPool& pool,
                                            EnvironmentSubSystem* owner);

} // namespace game
