// The animated-collision module. Lists hold components by pointer; a component leaves its list
// when it is deactivated, before it can be released.
#include "engine/systems/physics/QeAnimatedCollisionModule.h"

#include "base/core/QeObjectTypeInfo.h"
#include "base/core/memory/QePoolNew.h"
#include "engine/systems/world/builder/QeGameObjectBuilderModule.h"
#include "engine/systems/world/builder/QeGameObjectDefinitions.h"
#include "engine/systems/physics/QePhysicsSystemModule.h"
#include "engine/systems/physics/components/QeAnimatedCollisionComponent.h"
#include "engine/systems/physics/components/QeMoverCollisionComponent.h"
#include "tasks/modules/QeApplicationServices.h"
#include "tasks/modules/QeFrameTiming.h"
#include "tasks/modules/QeModuleCreator.h"

namespace qevo {

const QeObjectTypeInfo QeAnimatedCollisionModule::typeInfo("AnimCollision", "QeAnimatedCollisionModule",
                                                           &QeModule::typeInfo);

namespace {

QeModuleCreatorOf<QeAnimatedCollisionModule> s_creator("QeAnimatedCollisionModule");

// Erasing before appending keeps a component in the list at most once, so it is driven once a
// frame: adding A to A, B, C gives B, C, A. Without a list, before initialise or after shutdown,
// the call is ignored.
template <class T>
void moveToEnd(QeArray<T*>* list, T* component)
{
    if (list == nullptr || component == nullptr)
        return;
    const int64_t at = list->find(component);
    if (at >= 0)
        list->eraseAt(uint32_t(at));
    list->pushBack(component);
}

template <class T>
void removeFrom(QeArray<T*>* list, T* component)
{
    // -1 covers both a missing list and an unlisted component, so a component may be removed twice
    // or after shutdown.
    const int64_t at = list != nullptr ? list->find(component) : -1;
    if (at >= 0)
        list->eraseAt(uint32_t(at));
}

} // namespace

const QeObjectTypeInfo* QeAnimatedCollisionModule::getTypeInfo() const
{
    return &typeInfo;
}

QeAnimatedCollisionModule::~QeAnimatedCollisionModule()
{
    shutdown();
}

// Lookups stop at the first failure, and pointers found before it stay set. The casts depend on
// the type info passed to each lookup, so the two must name the same class.
QEerrno QeAnimatedCollisionModule::resolveDependencies(QeModuleSystem& system)
{
    application = qeFindApplicationServices(&system);
    if (application == nullptr)
        return qeSetErrno(QE_EINVAL);
    physicsModule = static_cast<QePhysicsSystemModule*>(
        qeFindModuleOfType(&system, "PhysicsSystem", QePhysicsSystemModule::typeInfo));
    if (physicsModule == nullptr)
        return qeSetErrno(QE_EINVAL);
    gameObjectBuilder = static_cast<QeGameObjectBuilderModule*>(
        qeFindModuleOfType(&system, "GameObjectBuilder", QeGameObjectBuilderModule::typeInfo));
    return gameObjectBuilder != nullptr ? QE_OK : qeSetErrno(QE_EINVAL);
}

QEerrno QeAnimatedCollisionModule::initialise()
{
    // A pool given through setPool wins, and then the application services are not needed here at
    // all.
    if (pool == nullptr && application != nullptr)
        pool = application->getPool("UPDATE", "IXO_PHYSICS");
    if (pool == nullptr)
        return qeSetErrno(QE_EFAULT);
    // Each list is made only when absent, so a repeated initialise keeps the components already
    // listed.
    if (animatedComponents == nullptr)
        animatedComponents = qeNewFromPool<QeArray<QeAnimatedCollisionComponent*>>(pool, *pool);
    if (moverComponents == nullptr)
        moverComponents = qeNewFromPool<QeArray<QeMoverCollisionComponent*>>(pool, *pool);
    // The factories receive the world and templates that the physics module holds at this moment,
    // together with this module. If the definitions or the physics module are missing,
    // registration is skipped and the call still succeeds.
    QeGameObjectDefinitions* definitions = gameObjectBuilder != nullptr ? gameObjectBuilder->getDefinitions() : nullptr;
    if (definitions != nullptr && physicsModule != nullptr) {
        QePhysicsWorld* world = physicsModule->getWorld();
        QePhysicsPropertyLibrary* templates = physicsModule->getPropertyTemplates();
        qeAnimatedCollisionFactory().registerWith(definitions->factories, *pool, world, templates, this);
        qeMoverCollisionFactory().registerWith(definitions->factories, *pool, world, templates, this);
    }
    return QE_OK;
}

QEerrno QeAnimatedCollisionModule::schedulerEntry(const QeFrameTiming& timing)
{
    // Narrowed once, so both loops drive their bodies with the same step.
    const float frameTime = float(timing.gameDelta);
    // The list pointer and size are read again on each pass, so a list that shrinks during a drive
    // call is not read past its end.
    for (uint32_t i = 0; animatedComponents != nullptr && i < animatedComponents->size(); ++i)
        (*animatedComponents)[i]->driveBodies(frameTime);
    for (uint32_t i = 0; moverComponents != nullptr && i < moverComponents->size(); ++i)
        (*moverComponents)[i]->driveBody(frameTime);
    return QE_OK;
}

// Frees the lists but not the components they point to, which the module does not own. The pool
// must still exist here; its pointer is kept, so a later initialise takes the lists from the same
// pool. The destructor comes through here again after an explicit shutdown.
QEerrno QeAnimatedCollisionModule::shutdown()
{
    qeDeleteFromPoolAndNull(pool, animatedComponents);
    qeDeleteFromPoolAndNull(pool, moverComponents);
    return QE_OK;
}

void QeAnimatedCollisionModule::addAnimated(QeAnimatedCollisionComponent* component)
{
    moveToEnd(animatedComponents, component);
}

void QeAnimatedCollisionModule::removeAnimated(QeAnimatedCollisionComponent* component)
{
    removeFrom(animatedComponents, component);
}

void QeAnimatedCollisionModule::addMover(QeMoverCollisionComponent* component)
{
    moveToEnd(moverComponents, component);
}

void QeAnimatedCollisionModule::removeMover(QeMoverCollisionComponent* component)
{
    removeFrom(moverComponents, component);
}

} // namespace qevo
