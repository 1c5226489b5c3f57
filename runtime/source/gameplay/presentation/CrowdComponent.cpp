#include "gameplay/presentation/CrowdComponent.h"

#include "base/core/QeObjectTypeInfo.h"
#include "engine/systems/world/components/QeComponentFactory.h"
#include "gameplay/environment/EnvironmentSubSystem.h"

namespace game {

using namespace qevo;

const QeObjectTypeInfo CrowdComponent::typeInfo("CrowdComponent", "game::CrowdComponent", &QeGameComponent::typeInfo);

namespace {

// Every crowd made belongs to the environment that registered the factory.
class CrowdComponentFactory : public QeComponentFactory {
public:
    CrowdComponentFactory() : QeComponentFactory("CrowdComponent") {}
    QeGameComponent* create() override
    {
        // The component's own alignment: it holds pointers and a vtable.
        void* block = allocateBlock(sizeof(CrowdComponent), alignof(CrowdComponent));
        return block != nullptr ? new (block) CrowdComponent(owner) : nullptr;
    }
    QEerrno destroy(QeGameComponent* component) override
    {
        CrowdComponent* crowd = static_cast<CrowdComponent*>(component);
        crowd->~CrowdComponent();
        return freeBlock(crowd);
    }

    EnvironmentSubSystem* owner = nullptr;
};

CrowdComponentFactory s_factory;

} // namespace

QEerrno registerCrowdComponentFactory(QeComponentFactoryList& list, QeIAllocPool& pool, EnvironmentSubSystem* owner)
{
    s_factory.owner = owner;
    return list.add(s_factory, pool);
}

CrowdComponent::~CrowdComponent()
{
    if (owner != nullptr)
        owner->removeCrowd(this);
}

const QeObjectTypeInfo* CrowdComponent::getTypeInfo() const
{
    return &typeInfo;
}

QEerrno CrowdComponent::onActivate()
{
    return owner != nullptr ? owner->addCrowd(this) : QE_OK;
}

QEerrno CrowdComponent::onDeactivate()
{
    if (owner != nullptr)
        owner->removeCrowd(this);
    return QE_OK;
}

bool CrowdComponent::show(const CrowdShowing& newShowing)
{
    if (isOccupied() && newShowing.force == 0)
        return false;
    showing = newShowing;
    shown = true;
    occupiedFor = newShowing.occupyingTime;
    return true;
}

void CrowdComponent::dropMessage()
{
    shown = false;
    occupiedFor = 0.0f;
}

void CrowdComponent::update(float timeStep)
{
    if (occupiedFor > 0.0f)
        occupiedFor -= timeStep;
}

} // namespace game
