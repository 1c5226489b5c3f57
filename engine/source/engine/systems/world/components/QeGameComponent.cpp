// Base component: every operation but initialise and release does nothing.
#include "engine/systems/world/components/QeGameComponent.h"

#include "base/core/QeObjectTypeInfo.h"
#include "engine/systems/world/builder/QeGameObjectBuildContext.h"
#include "engine/systems/world/components/QeComponentFactory.h"

namespace qevo {

// Gives every component its defaults: no interfaces, no state and activation that succeeds without
// doing anything. Only two operations do work here: initialise enters the scope of the component's
// name, and release looks up the factory for the component's type and lets it destroy the object.
// Overrides call these base versions, release as their last step.
const QeObjectTypeInfo QeGameComponent::typeInfo("GameComp", "QeGameComponent", &QeObjectTypeInfo::nullClass);

QeGameComponent::QeGameComponent() : parent(nullptr), name{} {}

QeGameComponent::~QeGameComponent() {}

const QeObjectTypeInfo* QeGameComponent::getTypeInfo() const { return &typeInfo; }

void* QeGameComponent::queryInterface(const QeObjectTypeInfo*) { return nullptr; }

QEerrno QeGameComponent::initialise(QeGameObjectBuildContext& context, QeGameObjectAssetResolver&)
{
    // Uses the name as it stands now, so the builder must have named the component before
    // initialising it.
    return context.enterScope(name);
}

QEerrno QeGameComponent::release(QeComponentFactoryList& factories)
{
    // getTypeInfo is virtual, so this finds the factory of the most derived type even when called
    // from a base class.
    QeComponentFactory* factory = factories.findByType(getTypeInfo());
    if (factory == nullptr)
        return qeSetErrno(QE_ESRCH);
    return factory->destroy(this);
}

QEerrno QeGameComponent::onActivate() { return QE_OK; }

QEerrno QeGameComponent::onDeactivate() { return QE_OK; }

QEerrno QeGameComponent::serialiseState(QeLengthValueSerialiser&) { return QE_OK; }

QEerrno QeGameComponent::writeState(QeLengthValueSerialiser&) { return QE_OK; }

QEerrno QeGameComponent::exposeToLiveEdit(QeLiveEditLink&, QeLiveEditPath&, uint32_t) { return QE_OK; }

} // namespace qevo
