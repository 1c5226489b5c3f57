// The animated-collision module ("AnimCollision"): registers the "AnimCollision" and
// "MoverCollision" component factories and, once a frame after the physics step, drives the
// bodies of the active ones toward their animated or moved targets. Components add themselves
// when activated and leave when deactivated. Update thread only.
#pragma once
#include "base/core/containers/QeArray.h"
#include "tasks/modules/QeModule.h"

namespace qevo {

class QeAnimatedCollisionComponent;
class QeApplicationServices;
class QeGameObjectBuilderModule;
class QeIAllocPool;
class QeMoverCollisionComponent;
class QePhysicsSystemModule;

class QeAnimatedCollisionModule : public QeModule {
public:
    static const QeObjectTypeInfo typeInfo; // "AnimCollision", parent "Module"
    const QeObjectTypeInfo* getTypeInfo() const override;

    ~QeAnimatedCollisionModule() override;

    // Set before initialise by whoever creates the module; otherwise "IXO_PHYSICS" of "UPDATE".
    void setPool(QeIAllocPool* newPool) { pool = newPool; }

    // "Application", "PhysicsSystem" (a QePhysicsSystemModule) and "GameObjectBuilder"; 22 at
    // the first one missing or of another type.
    QEerrno resolveDependencies(QeModuleSystem& system) override;
    // 14 without the pool; makes the lists and registers the two factories with the physics
    // module's world and property templates. 0.
    QEerrno initialise() override;
    // Animated components first, then movers, each with the frame time. 0.
    QEerrno schedulerEntry(const QeFrameTiming& timing) override;
    // Empties and frees both lists. 0.
    QEerrno shutdown() override;

    // Moves the component to the end of its list (appends it when absent); remove does nothing
    // for a component not listed.
    void addAnimated(QeAnimatedCollisionComponent* component);
    void removeAnimated(QeAnimatedCollisionComponent* component);
    void addMover(QeMoverCollisionComponent* component);
    void removeMover(QeMoverCollisionComponent* component);
    uint32_t animatedCount() const { return animatedComponents != nullptr ? animatedComponents->size() : 0; }
    uint32_t moverCount() const { return moverComponents != nullptr ? moverComponents->size() : 0; }

private:
    QeIAllocPool* pool = nullptr;
    QeApplicationServices* application = nullptr;
    QeGameObjectBuilderModule* gameObjectBuilder = nullptr;
    QePhysicsSystemModule* physicsModule = nullptr;
    QeArray<QeAnimatedCollisionComponent*>* animatedComponents = nullptr; // from pool; absent when refused
    QeArray<QeMoverCollisionComponent*>* moverComponents = nullptr;       // from pool; absent when refused
};

} // namespace qevo
