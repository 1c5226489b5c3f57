// Trigger components: activation plumbing to the event module's trigger list.
#include "architecture/high_level/event_system/QeTriggerComponent.h"

#include "base/core/QeObjectTypeInfo.h"

namespace qevo {

const QeObjectTypeInfo QeTriggerComponent::typeInfo("Trigger", "QeTriggerComponent", &QeGameComponent::typeInfo);

const QeObjectTypeInfo* QeTriggerComponent::getTypeInfo() const
{
    return &typeInfo;
}

// Keeps the pointer, not a copy, so the context must outlive the trigger.
QeTriggerComponent::QeTriggerComponent(const QeTriggerFactoryContext* context_) : context(context_) {}

QEerrno QeTriggerComponent::onActivate()
{
    // Without a context or callback the trigger still activates successfully; it just joins no
    // list.
    if (context == nullptr || context->activation == nullptr)
        return QE_OK;
    return context->activation(context->activationContext, *this, true);
}

QEerrno QeTriggerComponent::onDeactivate()
{
    if (context == nullptr || context->activation == nullptr)
        return QE_OK;
    // The callback's error is returned unchanged, and no flag here records whether the trigger was
    // active.
    return context->activation(context->activationContext, *this, false);
}

QEerrno QeTriggerComponent::update()
{
    return QE_OK;
}

} // namespace qevo
