/*
 * Creates set-piece components in factory blocks and keeps them on the sequencer's spawn list
 * while they are active. initialise reads the names and the bone flag that binding depends on.
 * onActivate then takes the model and the world matrix from the parent object before it joins the
 * list, because joining binds tracks at once from those values. The listed flag remembers whether
 * the list holds this pointer, so deactivation and destruction between them remove it once.
 */
#include "gameplay/trackside/SequencerSpawnComponent.h"

#include "base/core/QeObjectTypeInfo.h"
#include "base/core/text/QeStringUtil.h"
#include "engine/systems/world/builder/QeGameObjectBuildContext.h"
#include "engine/systems/world/components/QeComponentFactory.h"
#include "engine/systems/world/components/QeGameComponentHierarchy.h"
#include "engine/systems/world/objects/QeWorldObjectComponent.h"
#include "engine/systems/world/rendering/QeModelComponent.h"
#include "gameplay/trackside/SequencerSystem.h"
#include "renderer/scene/interfaces/QeRenderNewModel.h"
#include "renderer/scene/models/QeRnSkeleton.h"

#include <cstring>

namespace game {

using namespace qevo;

const QeObjectTypeInfo SequencerSpawnComponent::typeInfo("SequencerSpawn", "SequencerSpawnComponent", &QeGameComponent::typeInfo);

namespace {

class SequencerSpawnFactory : public QeComponentFactory {
public:
    SequencerSpawnFactory() : QeComponentFactory("SequencerSpawn") {}
    QeGameComponent* create() override
    {
        void* block = allocateBlock(sizeof(SequencerSpawnComponent), alignof(SequencerSpawnComponent));
        return block != nullptr ? new (block) SequencerSpawnComponent(system) : nullptr;
    }
    QEerrno destroy(QeGameComponent* component) override
    {
        SequencerSpawnComponent* spawn = static_cast<SequencerSpawnComponent*>(component);
        // The destructor may still have to take the component off the spawn list, so it must run
        // before the block is given back, or the list would keep a pointer to freed memory.
        spawn->~SequencerSpawnComponent();
        return freeBlock(spawn);
    }

    SequencerSystem* system = nullptr;
};

SequencerSpawnFactory s_factory;

} // namespace

QEerrno registerSequencerSpawnFactory(QeComponentFactoryList& list, QeIAllocPool& pool, SequencerSystem* system)
{
    // The factory is one static object: registering again redirects components created from then
    // on, while those already built keep the system they were given.
    s_factory.system = system;
    return list.add(s_factory, pool);
}

SequencerSpawnComponent::~SequencerSpawnComponent()
{
    if (system != nullptr && listed)
        system->removeSpawn(this);
}

const QeObjectTypeInfo* SequencerSpawnComponent::getTypeInfo() const
{
    return &typeInfo;
}

void SequencerSpawnComponent::setTrackName(const char* name)
{
    qeStringCopy(trackName, name, sizeof(trackName));
}

QEerrno SequencerSpawnComponent::initialise(QeGameObjectBuildContext& context, QeGameObjectAssetResolver& resolver)
{
    const QEerrno result = QeGameComponent::initialise(context, resolver);
    if (result != QE_OK)
        return result;
    qeStringCopy(instanceName, context.getInstanceName(), sizeof(instanceName));
    // Read into a local, so an absent attribute leaves the flag at its previous value, 0 by
    // default.
    bool bones = false;
    if (context.scopeChain.getSized("use_entity_bones", &bones, sizeof(bones)) == QE_OK)
        useEntityBones = bones ? 1 : 0;
    char name[16] = {};
    if (context.scopeChain.getValue("trackname", name) != QE_OK)
        return qeSetErrno(QE_ENOATTR);
    name[sizeof(name) - 1] = '\0';
    setTrackName(name);
    return QE_OK;
}

QEerrno SequencerSpawnComponent::onActivate()
{
    if (parent != nullptr) {
        if (model == nullptr)
            model = static_cast<QeModelComponent*>(parent->findComponent(&QeModelComponent::typeInfo));
        if (const QeWorldObjectComponent* object = qeSafeCast<const QeWorldObjectComponent>(parent))
            std::memcpy(&worldTransform, object->worldMatrix, sizeof(worldTransform));
    }
    QEerrno result = QE_OK;
    // A repeated activation does not list the component twice. When the add fails, listed stays
    // false and no later removal is attempted.
    if (system != nullptr && !listed) {
        result = system->addSpawn(this);
        listed = result == QE_OK;
    }
    return result;
}

QEerrno SequencerSpawnComponent::onDeactivate()
{
    if (system != nullptr && listed)
        system->removeSpawn(this);
    // Cleared so that the destructor does not leave the list a second time.
    listed = false;
    return QE_OK;
}

const QeRnSkeleton* SequencerSpawnComponent::getSkeleton() const
{
    if (testSkeleton != nullptr)
        return testSkeleton;
    const QeRenderNewModel* render = model != nullptr ? model->getNewModel() : nullptr;
    return render != nullptr ? render->getSkeleton() : nullptr;
}

void SequencerSpawnComponent::setModelVisible(bool visible)
{
    if (model != nullptr)
        model->setVisible(visible);
}

} // namespace game
