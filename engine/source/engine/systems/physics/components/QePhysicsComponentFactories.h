// The component factories the physics module registers: "SimplePhysObj" (world) early, then
// "StaticPhysics" (world), "PhysicsModel" (world, templates, update-once queue), "StaticBody" and
// "RigidBody" (world, templates), in that order. Records are static; registering again only
// renews their words.
#pragma once
#include "base/core/QeErrno.h"

namespace qevo {

class QeComponentFactoryList;
class QeIAllocPool;
class QePhysicsPropertyLibrary;
class QePhysicsUpdateQueue;
class QePhysicsWorld;

QEerrno qePhysicsRegisterSimpleFactory(QeComponentFactoryList& list, QeIAllocPool& pool, QePhysicsWorld* world);
// The first registration error ends the call with it.
QEerrno qePhysicsRegisterComponentFactories(QeComponentFactoryList& list, QeIAllocPool& pool, QePhysicsWorld* world,
                                            QePhysicsPropertyLibrary* templates, QePhysicsUpdateQueue* queue);

} // namespace qevo
