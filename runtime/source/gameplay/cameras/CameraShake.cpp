// Camera shakes: the blend states and the random sway.
#include "gameplay/cameras/CameraShake.h"

#include "game_values/GameValue.h"
#include "game_values/GameValueCollection.h"

#include <cmath>
#include <cstring>

namespace game {

namespace {

// Plays a shake as a small state machine. load fetches a record and leaves it idle, begin starts
// the blend-in, and each step gets a strength for the current state and passes it to sway, which
// turns two random phases into an x and y offset. applyToPose runs one step and moves a camera
// position by the result. The timers and phases carry over between steps, so step should run once
// per frame.
constexpr float kTwoPi = 6.2831855f;

// The blend's position: elapsed over its duration, or the end at once without a duration.
float blendPosition(float elapsed, const BlendCurve& curve)
{
    // A missing or zero duration gives 1, which step takes as a finished blend.
    if (!chaseValuePresent(curve.timeDuration))
        return 1.0f;
    const float seconds = chaseValueFloat(curve.timeDuration);
    return seconds != 0.0f ? elapsed / seconds : 1.0f;
}

} // namespace

CameraShake::CameraShake()
{
    random.seed(kDefaultSeed);
}

void CameraShake::clear()
{
    magnitude = speed = duration = loop = nullptr;
    blendIn = BlendCurve();
    blendOut = BlendCurve();
    sustainTime = 0.0f;
    state = eIdle;
}

void CameraShake::load(const char* name)
{
    clear();
    // clear has already run, so a refused name leaves no values of the previous shake behind.
    if (name == nullptr || std::strlen(name) < 2)
        return;
    GameValueCollection collection("camera.shake", "shake");
    const GameValueCollection record = collection.findRecord(name, nullptr);
    magnitude = record.getValue("magnitude");
    speed = record.getValue("speed");
    duration = record.getValue("duration");
    loop = record.getValue("loop");
    BlendCurve::read(chaseValueText(record.getValue("blendIn")), &blendIn);
    BlendCurve::read(chaseValueText(record.getValue("blendOut")), &blendOut);
}

void CameraShake::begin()
{
    if (hasMagnitude())
        state = eBlendingIn;
    blendTime = 0.0f;
    sustainTime = 0.0f;
}

void CameraShake::sway(qevo::QeVector4* out, float dt, float strength)
{
    const float maxStep = chaseValueFloat(speed);
    // Separate random steps for the two phases keep x and y from tracing a fixed loop.
    const float stepA = random.rangeFloat(0.0f, maxStep);
    const float stepB = random.rangeFloat(0.0f, maxStep);
    // Wrapping keeps the phases small, so sine and cosine stay precise however long a shake loops.
    phaseA = std::fmod(phaseA + stepA, kTwoPi);
    phaseB = std::fmod(phaseB + stepB, kTwoPi);
    const float size = chaseValueFloat(magnitude) * strength;
    out->x = std::sin(phaseA) * size;
    out->y = std::cos(phaseB) * size;
    out->z = 0.0f;
    sustainTime += dt;
}

void CameraShake::step(qevo::QeVector4* out, float dt)
{
    switch (state) {
    case eBlendingIn: {
        // The position is taken before dt is added, so the first step of a blend evaluates the
        // graph at 0.
        float s = blendPosition(blendTime, blendIn);
        blendTime += dt;
        if (s >= 1.0f) {
            s = 1.0f;
            state = eHolding;
        }
        sway(out, dt, blendIn.blendGraph.evaluate(s));
        break;
    }
    case eHolding:
        blendTime = 0.0f;
        sway(out, dt, 1.0f);
        // sustainTime has been running since the blend-in. With a duration of 1 s and a blend-out
        // of 0.3 s, the hold ends once it passes 0.7 s, leaving the blend-out to fill the rest.
        if (!chaseValueBool(loop) && sustainTime > chaseValueFloat(duration) - chaseValueFloat(blendOut.timeDuration)) {
            blendTime = 0.0f;
            state = hasMagnitude() ? eBlendingOut : eIdle;
        }
        break;
    case eBlendingOut: {
        float s = blendPosition(blendTime, blendOut);
        blendTime += dt;
        if (s >= 1.0f) {
            // The last step still sways at the graph's end value; idle takes effect from the next
            // one.
            s = 1.0f;
            state = eIdle;
        }
        sway(out, dt, blendOut.blendGraph.evaluate(s));
        break;
    }
    case eIdle:
        blendTime = 0.0f;
        break;
    }
}

void CameraShake::applyToPose(qevo::QeMatrix4* pose, float dt, float scale)
{
    // An idle step writes nothing, so the zero start leaves the pose where it is.
    qevo::QeVector4 sway{0.0f, 0.0f, 0.0f, 0.0f};
    step(&sway, dt);
    const float x = sway.x * scale, y = sway.y * scale;
    qevo::QeVector4& position = pose->row[3];
    // The offset runs along the camera's own x and y axes; only the position moves, the rotation
    // stays.
    position.x += pose->row[0].x * x + pose->row[1].x * y;
    position.y += pose->row[0].y * x + pose->row[1].y * y;
    position.z += pose->row[0].z * x + pose->row[1].z * y;
}

} // namespace game
