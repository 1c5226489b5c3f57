// The ghost kart's component: reads the ghost's driver parts and switches its kart to the ghost
// material. The replay itself is the ghost race system's.
#include "gameplay/ghosts/GhostComponent.h"

#include "base/core/QeObjectTypeInfo.h"
#include "engine/systems/morpheme/QeMorphemeComponent.h"
#include "engine/systems/world/builder/QeGameObjectBuildContext.h"
#include "engine/systems/world/components/QeGameComponentHierarchy.h"
#include "engine/systems/world/links/QeExistComponent.h"
#include "engine/systems/world/objects/QeWorldObjectComponent.h"
#include "engine/systems/world/rendering/QeModelComponent.h"
#include "gameplay/race/RaceComponentSupport.h"

namespace game {

using namespace qevo;

const QeObjectTypeInfo GhostComponent::typeInfo("GhostComponent", "GhostComponent", &QeGameComponent::typeInfo);

static RaceComponentFactory<GhostComponent, RaceSystemGhost> s_ghostFactory("GhostComponent");

QEerrno registerGhostComponent(QeComponentFactoryList& list, QeIAllocPool& pool, RaceSystemGhost* system)
{
    return registerRaceComponent(list, pool, s_ghostFactory, system);
}

const QeObjectTypeInfo* GhostComponent::getTypeInfo() const
{
    return &typeInfo;
}

QEerrno GhostComponent::initialise(QeGameObjectBuildContext& context, QeGameObjectAssetResolver& resolver)
{
    const QEerrno err = QeGameComponent::initialise(context, resolver);
    if (err != QE_OK)
        return err;
    if (parent != nullptr) {
        exist = static_cast<QeExistComponent*>(parent->findComponent(&QeExistComponent::typeInfo));
        model = static_cast<QeModelComponent*>(parent->findComponent(&QeModelComponent::typeInfo));
        morpheme = static_cast<QeMorphemeComponent*>(parent->findComponent(&QeMorphemeComponent::typeInfo));
        world = static_cast<QeWorldObjectComponent*>(parent->findComponent(&QeWorldObjectComponent::typeInfo));
    }
    // A ghost without its rig could never be posed from the replay.
    if (morpheme == nullptr)
        return qeSetErrno(QE_ENOATTR);
    const QEerrno bodyErr = context.scopeChain.getValue("DriverBody", driverBody);
    const QEerrno helmetErr = context.scopeChain.getValue("DriverHelmet", driverHelmet);
    if (bodyErr != QE_OK || helmetErr != QE_OK)
        return qeSetErrno(QE_ENOATTR);
    if (model != nullptr)
        model->setMaterialSwitch("ghost", "ghost");
    return QE_OK;
}

void GhostComponent::applyPose(const QeMatrix4& pose)
{
    previous = current;
    current = pose;
    if (world != nullptr)
        world->setWorldMatrix(&pose.row[0].x, nullptr);
}

void GhostComponent::setModelsVisible(bool visible)
{
    if (model != nullptr)
        model->setVisible(visible);
}

} // namespace game
