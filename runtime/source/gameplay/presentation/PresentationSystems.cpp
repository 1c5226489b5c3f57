// Type records, pools and flags of the race presentation systems, and the shallow-water system.
#include "gameplay/presentation/PresentationSystems.h"

#include "base/core/QeObjectTypeInfo.h"
#include "base/core/memory/QePoolNew.h"
#include "engine/systems/world/components/QeComponentFactory.h"
#include "engine/systems/world/objects/QeWorldObjectComponent.h"
#include "engine/systems/world/objects/QeWorldObjectList.h"
#include "gameplay/GameModule.h"
#include "gameplay/cameras/CameraTriggerSupport.h"
#include "kart/component/KartEffectModels.h"
#include "kart/module/KartGameServices.h"
#include "kart/ribbons/RibbonComponent.h"

namespace game {

using namespace qevo;

const QeObjectTypeInfo ShallowWaterSystem::typeInfo("ShallowWaterSystem", "ShallowWaterSystem", &GameSubsystem::typeInfo);
// The order matters: the first pool serves the water components, the second the list that holds
// them.
static const GameSubsystemPool s_shallowWaterSystemPools[] = {{"UPDATE", "RACE_OBJECTS"}, {"UPDATE", "SYSTEM_MODULES"}};
const GameSubsystemPools ShallowWaterSystem::pools = {s_shallowWaterSystemPools, 2};

namespace {

constexpr const char* kWakeRibbonTemplate = "RibbonEffect";

// Default wake maker: an object leaves a wake only when kartOfObject finds a kart for it.
bool carriesKart(const QeGameComponent* object)
{
    return kartOfObject(object) != nullptr;
}

// Waters come from the component pool and belong to the system that registered the factory.
class ShallowWaterComponentFactory : public QeComponentFactory {
public:
    ShallowWaterComponentFactory() : QeComponentFactory("ShallowWaterComponent") {}
    QeGameComponent* create() override
    {
        // No water is made before registerOn has set both pointers, nor after the owning system's
        // shutdown has cleared the owner.
        if (owner == nullptr || memberPool == nullptr)
            return nullptr;
        void* block = allocateBlock(sizeof(ShallowWaterComponent), alignof(ShallowWaterComponent));
        if (block == nullptr)
            return nullptr;
        ShallowWaterComponent* water = new (block) ShallowWaterComponent(owner, *memberPool);
        // The water is on the update list from its creation. Until its initialise has found a
        // physics body, updateWakes returns at once.
        owner->addWater(water);
        return water;
    }
    QEerrno destroy(QeGameComponent* component) override
    {
        ShallowWaterComponent* water = static_cast<ShallowWaterComponent*>(component);
        // The water leaves the list before its destructor runs, so update cannot reach a destroyed
        // component. After the system's shutdown the owner is null and there is no list to leave.
        if (owner != nullptr)
            owner->removeWater(water);
        water->~ShallowWaterComponent();
        return freeBlock(water);
    }

    ShallowWaterSystem* owner = nullptr;
    QeIAllocPool* memberPool = nullptr; // the waters' names and wake slots
};

// A single factory is shared by all systems, so the one that registered last owns the waters made
// from then on.
ShallowWaterComponentFactory s_factory;

KartModelSpawner* spawnerOf(GameModule* game)
{
    KartGameServices* services = game != nullptr ? game->getKartServices() : nullptr;
    return services != nullptr ? services->getModelSpawner() : nullptr;
}

} // namespace

// The returned handle is the spawned object's record; the other ribbon calls cast it back to that
// type. Null means no ribbon, and the water may ask again later.
void* GameShallowWaterWakes::createRibbon(const char* ribbonName)
{
    KartModelSpawner* spawner = spawnerOf(owner);
    if (spawner == nullptr || ribbonName == nullptr)
        return nullptr;
    const KartModelDescription desc = {kWakeRibbonTemplate, 0, 0, 0, ribbonName};
    QeWorldObjectRecord* object = nullptr;
    QeModelComponent* model = nullptr;
    if (spawner->spawnModelObject(desc, &object, &model) != QE_OK)
        return nullptr;
    return object;
}

void GameShallowWaterWakes::startRibbon(void* ribbon)
{
    if (RibbonComponent* r = ribbonComponentOf(static_cast<QeWorldObjectRecord*>(ribbon)))
        r->start();
}

void GameShallowWaterWakes::stopRibbon(void* ribbon)
{
    if (RibbonComponent* r = ribbonComponentOf(static_cast<QeWorldObjectRecord*>(ribbon)))
        r->stop();
}

void GameShallowWaterWakes::placeRibbon(void* ribbon, const QeMatrix4& at)
{
    QeWorldObjectRecord* object = static_cast<QeWorldObjectRecord*>(ribbon);
    QeGameComponent* root = object != nullptr ? object->root : nullptr;
    // The type check guards the downcast: a root of another type is left where it is. The matrix
    // is passed as the address of its first float.
    if (root != nullptr && root->getTypeInfo()->isA(&QeWorldObjectComponent::typeInfo))
        static_cast<QeWorldObjectComponent*>(root)->setWorldMatrix(&at.row[0].x, nullptr);
}

void GameShallowWaterWakes::destroyRibbon(void* ribbon)
{
    if (KartModelSpawner* spawner = spawnerOf(owner))
        spawner->despawnModelObject(static_cast<QeWorldObjectRecord*>(ribbon));
}

// gameWakes is bound to the owner pointer itself, not to its current value, so it sees a game
// module that is set after construction.
ShallowWaterSystem::ShallowWaterSystem() : gameWakes(owner), wakeEffects(&gameWakes), wakeMaker(&carriesKart) {}

ShallowWaterSystem::~ShallowWaterSystem()
{
    shutdown();
}

const QeObjectTypeInfo* ShallowWaterSystem::getType() const
{
    return &typeInfo;
}

QEerrno ShallowWaterSystem::initialise()
{
    // The system is active only when both pools were taken.
    const QEerrno err = takePools(pools, taken);
    // Nothing to do without water: the update looks at the list first.
    active = err == QE_OK ? 1 : 0;
    return err;
}

QEerrno ShallowWaterSystem::registerComponentTypes()
{
    QeComponentFactoryList* list = owner != nullptr ? owner->getComponentFactories() : nullptr;
    // Without a factory list or either pool, nothing is registered and the result is still
    // success.
    if (list == nullptr || taken[0] == nullptr || taken[1] == nullptr)
        return QE_OK;
    return registerOn(*list, *taken[0], *taken[1]);
}

QEerrno ShallowWaterSystem::registerOn(QeComponentFactoryList& list, QeIAllocPool& components, QeIAllocPool& lists)
{
    // Kept because shutdown must return the list to the pool it came from.
    listPool = &lists;
    // An existing list is reused, so registering again does not lose the waters already on it.
    if (waters == nullptr)
        waters = qeNewFromPool<QeArray<ShallowWaterComponent*>>(listPool, *listPool);
    if (waters == nullptr)
        return qeSetErrno(QE_ENOMEM);
    // The factory is filled in before it is added, so it can create waters as soon as the list
    // knows it.
    s_factory.owner = this;
    s_factory.memberPool = &components;
    return list.add(s_factory, components);
}

QEerrno ShallowWaterSystem::shutdown()
{
    // Another system may have registered since; its claim on the shared factory is left alone.
    if (s_factory.owner == this)
        s_factory.owner = nullptr;
    if (waters != nullptr)
        qeDeleteFromPoolAndNull(listPool, waters);
    // Cleared with the list, because update relies on this flag and does not test the pointer
    // itself.
    hasWater = false;
    return QE_OK;
}

QEerrno ShallowWaterSystem::addWater(ShallowWaterComponent* water)
{
    if (waters == nullptr)
        return qeSetErrno(QE_EFAULT);
    const QEerrno err = waters->findOrAppend(water);
    // Taken from the list rather than from the error: if a second water fails to join, the first
    // still needs its updates.
    hasWater = !waters->isEmpty();
    return err;
}

void ShallowWaterSystem::removeWater(ShallowWaterComponent* water)
{
    if (waters != nullptr && waters->find(water) >= 0)
        waters->removeValue(water);
    hasWater = waters != nullptr && !waters->isEmpty();
}

QEerrno ShallowWaterSystem::update(float)
{
    // The flag is set only while the list exists and holds a water, which makes the dereference
    // below valid.
    if (!hasWater)
        return QE_OK;
    for (uint32_t i = 0; i < waters->size(); ++i)
        (*waters)[i]->updateWakes();
    return QE_OK;
}

} // namespace game
