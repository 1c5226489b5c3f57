// Rigid-body handles, as far as the step needs them: the listener told after every finished
// frame while the body is active.
#pragma once
#include <cstdint>

#include "architecture/low_level/physics/QePhysicsObject.h"

namespace qevo {

class QePhysicsBody;

class QePhysicsBodyListener {
public:
    virtual ~QePhysicsBodyListener() = default;
    // On the update thread, after the frame's last phase, with the body's new state in place.
    virtual void onStepped(QePhysicsBody* body) = 0;
};

class QePhysicsBody : public QePhysicsObject {
public:
    QePhysicsBody(void* userData, void* body) : QePhysicsObject(userData, body), listener(nullptr) {}

    QePhysicsBodyListener* listener; // not owned; null: nobody listens

protected:
    ~QePhysicsBody() = default;
};

// Bytes one rigid body and its handle take in a block of the body pool.
uint32_t qePhysicsBodyBlockSize();

} // namespace qevo
