// The physics module's component factory records.
#include "engine/systems/physics/components/QePhysicsComponentFactories.h"

#include "engine/systems/physics/QePhysicsUpdateQueue.h"
#include "engine/systems/physics/components/QePhysicsModelComponent.h"
#include "engine/systems/physics/components/QeRigidBodyComponent.h"
#include "engine/systems/physics/components/QeSimplePhysicsComponent.h"
#include "engine/systems/physics/components/QeStaticBodyComponent.h"
#include "engine/systems/physics/components/QeStaticPhysicsComponent.h"

namespace qevo {

namespace {

// Holds one static factory record for each physics component type here and links them into a
// component factory list. Registration stores the world, and for some records the templates and an
// extra word, which the record then passes to every component it constructs. Those pointers must
// therefore stay valid for as long as the records can create components.
QePhysicsComponentFactory<QeSimplePhysicsComponent> s_simpleFactory("SimplePhysObj");
QePhysicsComponentFactory<QeStaticPhysicsComponent> s_staticFactory("StaticPhysics");
QePhysicsComponentFactory<QePhysicsModelComponent> s_modelFactory("PhysicsModel");
QePhysicsComponentFactory<QeStaticBodyComponent> s_staticBodyFactory("StaticBody");
QePhysicsComponentFactory<QeRigidBodyComponent> s_rigidBodyFactory("RigidBody");

} // namespace

QEerrno qePhysicsRegisterSimpleFactory(QeComponentFactoryList& list, QeIAllocPool& pool, QePhysicsWorld* world)
{
    return s_simpleFactory.registerWith(list, pool, world, nullptr, nullptr);
}

QEerrno qePhysicsRegisterComponentFactories(QeComponentFactoryList& list, QeIAllocPool& pool, QePhysicsWorld* world,
                                            QePhysicsPropertyLibrary* templates, QePhysicsUpdateQueue* queue)
{
    QEerrno err = s_staticFactory.registerWith(list, pool, world, nullptr, nullptr);
    // Each later step runs only while err is still QE_OK. A failure leaves earlier records linked
    // and later ones untouched; on a repeat call the linked ones return QE_OK and registration
    // carries on from there.
    if (err == QE_OK)
        err = s_modelFactory.registerWith(list, pool, world, templates, queue);
    if (err == QE_OK)
        err = s_staticBodyFactory.registerWith(list, pool, world, templates, nullptr);
    if (err == QE_OK)
        err = s_rigidBodyFactory.registerWith(list, pool, world, templates, nullptr);
    return err;
}

} // namespace qevo
