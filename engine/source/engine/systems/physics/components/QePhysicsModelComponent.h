// "PhysicsModel": the bodies of a rigid-body asset are simulated and their poses written back:
// the root body (the part bound to no joint) places the object, the others the local poses of
// their joints. Bodies moving in a step queue one write-back, which the physics module's update
// runs once after the step.
#pragma once
#include "engine/systems/physics/QePhysicsUpdateQueue.h"
#include "engine/systems/physics/components/QeSkeletalPhysicsComponent.h"
#include "physics/world/world/QePhysicsBody.h"

namespace qevo {

class QePhysicsModelComponent : public QeSkeletalPhysicsComponent,
                                public QePhysicsUpdateObject,
                                public QePhysicsBodyListener {
public:
    static const QeObjectTypeInfo typeInfo; // "PhysicsModel", parent "GameComp"
    const QeObjectTypeInfo* getTypeInfo() const override;

    explicit QePhysicsModelComponent(const QePhysicsComponentContext& context);

    // 87 without "guid", 2 for a missing or other asset, 12 without memory, 5 without a body set.
    QEerrno initialise(QeGameObjectBuildContext& context, QeGameObjectAssetResolver& resolver) override;
    // Binds to the skeleton; bound bodies and the root body report their motion here.
    QEerrno onActivate() override;
    // No body reports here any more.
    QEerrno onDeactivate() override;

    // A body moved: one write-back is queued until it has run.
    void onStepped(QePhysicsBody* body) override;
    // The write-back: the object from the root body, the joints' local poses from the others.
    void physicsUpdate(float frameTime) override;

    QePhysicsBody* getRootBody() const { return rootBody; }
    bool isWriteBackQueued() const { return writeBackQueued != 0; }

private:
    QePhysicsUpdateQueue* queue; // the physics module's
    QePhysicsBody* rootBody = nullptr;
    uint8_t writeBackQueued = 0;
};

} // namespace qevo
