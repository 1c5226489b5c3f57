// A grandstand crowd of the track, as the crowd system drives it: so far the show and drop
// operations and the occupied rule; the component's model, animation and its place in the
// environment's crowd list come with the environment.
#pragma once
#include "base/core/maths/QeVector.h"

#include <cstdint>

namespace game {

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

class CrowdComponent {
public:
    virtual ~CrowdComponent();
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
    CrowdShowing showing = {};
    bool shown = false;
    float occupiedFor = 0.0f;
};

} // namespace game
