// Base of the two components that give an object one dynamic rigid body ("RigidBody",
// "SimplePhysObj"): the body and the object's world matrix stay in step both ways, and the
// body's state travels in network records. Whoever moves the object calls the transform
// listener, which teleports the body; after each step the world calls onStepped for a moved
// body, which writes the object without calling this listener again. Update thread only.
#pragma once
#include "base/core/maths/QeVector.h"
#include "engine/systems/world/components/QeGameComponent.h"
#include "engine/systems/world/components/QeITransformListener.h"
#include "engine/systems/world/components/QeNetInterfaces.h"
#include "engine/systems/physics/components/QePhysicsComponentSupport.h"
#include "physics/world/world/QePhysicsBody.h"

#include <cstdint>

namespace qevo {

// The network record of one body: tag 1 and the active bit, the world matrix (512 bits), and
// while active the angular then the linear velocity (128 bits each).
class QePhysicsBodySync : public QeINetSynchronisable {
public:
    QePhysicsBodySync();
    // 5 when the stream is short; 14 without a body. Writing remembers what was sent.
    QEerrno writeState(QeBitStream& stream) override;
    // 5 for a short record or one holding a value that is not finite: nothing is applied then.
    QEerrno readState(QeBitStream& stream) override;
    // Compares the body with what was last sent only when a step moved it since.
    bool hasChanged() override;

    // The object placed the body at m: m counts as sent.
    void noteTransform(const QeMatrix4& m);

    QePhysicsBody* body = nullptr; // the component's
    uint8_t changed = 0;
    uint8_t checkNeeded = 0;
    uint8_t lastActive = 0;
    QeMatrix4 lastMatrix;
};

class QePhysicsBodyComponent : public QeGameComponent, public QePhysicsBodyListener, public QeITransformListener {
public:
    explicit QePhysicsBodyComponent(const QePhysicsComponentContext& context);
    ~QePhysicsBodyComponent() override;

    // "INetSync" and "ITransListener"; null for anything else.
    void* queryInterface(const QeObjectTypeInfo* type) override;
    // Destroys the body (its geometries with it), then the base release.
    QEerrno release(QeComponentFactoryList& factories) override;
    // The body reports its motion to this component from now on.
    QEerrno onActivate() override;
    // Takes the body out of the world's active lists.
    QEerrno onDeactivate() override;

    QePhysicsBody* getBody() const { return sync.body; }
    const QePhysicsBodySync& getSync() const { return sync; }
    QeINetSynchronisable* getNetInterface() { return &sync; }

protected:
    // Copies the object's 16-byte id from the context.
    void copyIdentity(const QeGameObjectBuildContext& context);
    // Hands the body's new matrix to the owning world object, skipping this listener.
    void writeObjectMatrix(const QeMatrix4& m);

    QePhysicsWorld* world;
    QePhysicsBodySync sync;
    uint8_t identity[16] = {};
};

} // namespace qevo
