/*
 * Shows, hides and tints the model found under the component's parent. A pooled factory makes the
 * components and hands each one the sequencer's list. Activation finds the model and its colour
 * value, then registers the podium and hides it; light and hide switch it afterwards. The
 * registered flag ties joining and leaving together, so deactivation followed by destruction
 * leaves the list once.
 */
#include "gameplay/presentation/PodiumComponent.h"

#include "base/core/QeObjectTypeInfo.h"
#include "engine/systems/world/builder/QeGameObjectBuildContext.h"
#include "engine/systems/world/components/QeComponentFactory.h"
#include "engine/systems/world/components/QeGameComponentHierarchy.h"
#include "gameplay/presentation/ModelMaterialValue.h"
#include "gameplay/trackside/SequencerSystem.h"

namespace game {

using namespace qevo;

const QeObjectTypeInfo PodiumComponent::typeInfo("PodiumComponent", "game::PodiumComponent", &QeGameComponent::typeInfo);

namespace {

class PodiumComponentFactory : public QeComponentFactory {
public:
    PodiumComponentFactory() : QeComponentFactory("PodiumComponent") {}
    QeGameComponent* create() override
    {
        void* block = allocateBlock(sizeof(PodiumComponent), alignof(PodiumComponent));
        return block != nullptr ? new (block) PodiumComponent(podiums) : nullptr;
    }
    QEerrno destroy(QeGameComponent* component) override
    {
        PodiumComponent* podium = static_cast<PodiumComponent*>(component);
        // The object was built in place in a pool block, so its destructor is called by hand
        // before the block goes back.
        podium->~PodiumComponent();
        return freeBlock(podium);
    }

    // Copied into each podium at creation, so a later change here does not reach podiums already
    // made.
    SequencerSystem* podiums = nullptr;
};

PodiumComponentFactory s_factory;

} // namespace

QEerrno registerPodiumComponentFactory(QeComponentFactoryList& list, QeIAllocPool& pool, SequencerSystem* podiums)
{
    s_factory.podiums = podiums;
    return list.add(s_factory, pool);
}

PodiumComponent::~PodiumComponent()
{
    if (podiums != nullptr && registered)
        podiums->unregisterPodium(this);
}

const QeObjectTypeInfo* PodiumComponent::getTypeInfo() const
{
    return &typeInfo;
}

QEerrno PodiumComponent::initialise(QeGameObjectBuildContext& context, QeGameObjectAssetResolver& resolver)
{
    const QEerrno result = QeGameComponent::initialise(context, resolver);
    if (result != QE_OK)
        return result;
    // A missing attribute is no error: platformPosition keeps the value it had, 0 by default.
    int32_t place = 0;
    if (context.scopeChain.getSized("platform_position", &place, sizeof(place)) == QE_OK)
        platformPosition = place;
    return QE_OK;
}

QEerrno PodiumComponent::onActivate()
{
    // A model found once is kept, so later activations skip the search.
    if (model == nullptr && parent != nullptr)
        model = static_cast<QeModelComponent*>(parent->findComponent(&QeModelComponent::typeInfo));
    // The reference must be found before setColour, which writes through it.
    findModelMaterialValue(model, "g_diffuseColour", &diffuseColour);
    setColour(QeVector4{1.0f, 1.0f, 1.0f, 1.0f});
    QEerrno result = QE_OK;
    if (podiums != nullptr && !registered) {
        result = podiums->registerPodium(this);
        // Set only on success, so a failed registration is tried again at the next activation and
        // never undone by mistake.
        registered = result == QE_OK;
    }
    hide();
    return result;
}

QEerrno PodiumComponent::onDeactivate()
{
    if (podiums != nullptr && registered)
        podiums->unregisterPodium(this);
    registered = false;
    return QE_OK;
}

void PodiumComponent::setColour(const QeVector4& value)
{
    // The colour is stored even when the model has no such material value, so getColour still
    // reports it.
    colour = value;
    writeModelMaterialValue(model, diffuseColour, colour);
}

void PodiumComponent::light(const QeVector4& value)
{
    // Coloured before it is made visible, so the model does not appear in its previous colour.
    setColour(value);
    shown = true;
    if (model != nullptr)
        model->setVisible(true);
}

void PodiumComponent::hide()
{
    shown = false;
    if (model != nullptr)
        model->setVisible(false);
}

} // namespace game
