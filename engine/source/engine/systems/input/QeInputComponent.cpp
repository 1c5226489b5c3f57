/*
 * Answers action queries for a game object by forwarding them to the input system of its player
 * slot, under that slot's player key. A component without a slot, or a disabled one, reads as
 * untouched controls. The factory builds components in its own blocks and enters them in the input
 * module's list, and takes them out again before destroying them.
 */
#include "engine/systems/input/QeInputComponent.h"

#include "base/core/QeObjectTypeInfo.h"
#include "engine/systems/world/builder/QeGameObjectBuildContext.h"
#include "engine/systems/input/QeInputPlayerSlot.h"
#include "engine/systems/input/QeInputSystemModule.h"
#include "input/system/QeInputSystem.h"

#include <cstring>

namespace qevo {

const QeObjectTypeInfo QeInputComponent::typeInfo("Input", "QeInputComponent", &QeGameComponent::typeInfo);

QeInputComponent::QeInputComponent(QeIAllocPool& pool) : instanceName(pool) {}

QEerrno QeInputComponent::initialise(QeGameObjectBuildContext& context, QeGameObjectAssetResolver& resolver)
{
    const QEerrno err = QeGameComponent::initialise(context, resolver);
    if (err != QE_OK)
        return err;
    instanceName.assign(context.instanceName != nullptr ? context.instanceName : "");
    if (context.objectId != nullptr)
        memcpy(objectId, context.objectId, sizeof(objectId));
    return QE_OK;
}

float QeInputComponent::getActionValue(QeInputActionIdWrapper action) const
{
    // The slot test has to come first, because the call below reads both the system and the player
    // key through it.
    if (slot == nullptr || !enabled || action.isNull())
        return 0.0f;
    return slot->system->getActionValue(slot->playerKey, action);
}

bool QeInputComponent::isActionPressed(QeInputActionIdWrapper action) const
{
    if (slot == nullptr || !enabled || action.isNull())
        return false;
    return slot->system->isActionPressed(slot->playerKey, action);
}

QeGameComponent* QeInputComponentFactory::create()
{
    void* block = allocateBlock(sizeof(QeInputComponent), 8);
    if (block == nullptr)
        return nullptr;
    QeInputComponent* component = new (block) QeInputComponent(*pool);
    if (module == nullptr)
        qeSetErrno(QE_ENOMEM);
    else
        module->addComponent(component);
    return component;
}

QEerrno QeInputComponentFactory::destroy(QeGameComponent* component)
{
    QeInputComponent* input = static_cast<QeInputComponent*>(component);
    // Removal comes before the destructor so that the module is not left listing a dead component.
    if (module != nullptr)
        module->removeComponent(input);
    // The component was built by placement new in a factory block, so it is destroyed by hand and
    // the block is handed back separately.
    input->~QeInputComponent();
    return freeBlock(input);
}

} // namespace qevo
