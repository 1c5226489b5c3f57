// The safety car's physics body: one box the size of the car, owned by the car's object, moved
// by the car each update and never pushed. Its box is a phantom: it takes no part in contacts
// (the car meets karts and weapons through its own sweep) but overlap queries find it, so the
// track's trigger zones see the car. The body is inactive while the car is parked, so zones that
// look at active bodies only never find a pooled car. Update thread.
#pragma once
#include "base/core/QeErrno.h"
#include "base/core/maths/QeVector.h"

namespace qevo {
class QePhysicsBody;
class QePhysicsGeom;
class QePhysicsWorld;
} // namespace qevo

namespace game {

class SafetyCarBody {
public:
    static constexpr float kHalfWidth = 1.0f;  // m, as the corner probes
    static constexpr float kHalfHeight = 0.6f;
    static constexpr float kHalfLength = 1.0f;

    SafetyCarBody() = default;
    ~SafetyCarBody() { destroy(); }
    SafetyCarBody(const SafetyCarBody&) = delete;
    SafetyCarBody& operator=(const SafetyCarBody&) = delete;

    // Makes the body in `world`, inactive and parked, its box owned by `owner` (the car's
    // object). 0, or 12 when the world has no room; nothing to do without a world. Twice keeps
    // the first.
    qevo::QEerrno create(qevo::QePhysicsWorld* world, void* owner);
    void destroy();
    // Puts the body at `transform` (rows side, up, forward, position) moving at `velocity`, active.
    void place(const qevo::QeMatrix4& transform, const qevo::QeVector4& velocity);
    // Back to the reset place, still and inactive.
    void park();

    bool exists() const { return body != nullptr; }
    bool isActive() const;
    qevo::QePhysicsBody* getBody() const { return body; }
    qevo::QePhysicsGeom* getBox() const { return box; }

private:
    qevo::QePhysicsWorld* world = nullptr; // not owned
    qevo::QePhysicsBody* body = nullptr;   // owned; the box goes with it
    qevo::QePhysicsGeom* box = nullptr;
};

} // namespace game
