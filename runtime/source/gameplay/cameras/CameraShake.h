// A camera shake: a "shake" record of the collection ("camera.shake", "shake") played as a blend
// in, a hold and a blend out, each step giving a random sway (x, y) of the shake's magnitude. Every
// chase rig carries one, and the chase logic has its own for hits. The generator is seeded at
// construction so runs repeat; a test may seed it again. Update thread; allocates nothing.
#pragma once
#include "base/core/maths/QeRandom.h"
#include "base/core/maths/QeVector.h"
#include "gameplay/cameras/ValueGraph.h"

#include <cstdint>

namespace game {

class CameraShake {
public:
    enum State : uint32_t { eBlendingIn = 0, eHolding = 1, eBlendingOut = 2, eIdle = 3 };
    static constexpr uint32_t kDefaultSeed = 305419896;

    CameraShake();

    void seed(uint32_t value) { random.seed(value); }
    // No record: the references are cleared, sustainTime 0, idle.
    void clear();
    // The record named `name`; null or a name shorter than 2 characters clears. Either way it
    // is left idle with sustainTime 0.
    void load(const char* name);
    // Starts the loaded shake from its blend-in when it has a magnitude; timers from 0.
    void begin();
    // Advances by dt; idle leaves `out` as it is, otherwise out.x and out.y get the sway and
    // out.z 0 (w kept).
    void step(qevo::QeVector4* out, float dt);
    // Steps from a zero sway and moves the pose's position by (x row 0 + y row 1) scale.
    void applyToPose(qevo::QeMatrix4* pose, float dt, float scale);

    bool hasMagnitude() const { return chaseValuePresent(magnitude); }

    State state = eIdle;
    float sustainTime = 0.0f; // seconds swayed since the start
    float blendTime = 0.0f;   // seconds into the current blend
    float phaseA = 0.0f;      // radians, in [0, 2 pi)
    float phaseB = 0.0f;

private:
    void sway(qevo::QeVector4* out, float dt, float strength);

    const GameValue* magnitude = nullptr; // not owned; null: no shake
    const GameValue* speed = nullptr;     // largest phase step per sway, radians
    const GameValue* duration = nullptr;  // seconds, blends included
    const GameValue* loop = nullptr;      // holds until the shake is started again
    BlendCurve blendIn;
    BlendCurve blendOut;
    qevo::QeRandom random;
};

} // namespace game
