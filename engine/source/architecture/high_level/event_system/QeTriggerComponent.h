// Trigger components: a component that watches trigger zones and reports who enters and leaves
// through its object's event component. The event module keeps the active triggers in a list
// and updates them every frame; a trigger joins the list when activated and leaves it when
// deactivated, through the callback the module hands the trigger factory.
#pragma once
#include "engine/systems/world/QeGameComponent.h"

namespace qevo {

class QeTriggerComponent;
class QeWorldObjectModule;

// Called with (context, trigger, true) on activation and (context, trigger, false) on deactivation.
typedef QEerrno (*QeTriggerActivationCallback)(void* context, QeTriggerComponent& trigger, bool active);

// What the trigger factory hands every trigger it makes.
struct QeTriggerFactoryContext {
    QeWorldObjectModule* worldObjects;
    QeTriggerActivationCallback activation;
    void* activationContext;
};

class QeTriggerComponent : public QeGameComponent {
public:
    static const QeObjectTypeInfo typeInfo; // "Trigger", parent "GameComp"
    const QeObjectTypeInfo* getTypeInfo() const override;

    explicit QeTriggerComponent(const QeTriggerFactoryContext* context = nullptr);

    QEerrno onActivate() override;
    QEerrno onDeactivate() override;
    // Zone occupancy is worked out here; nothing to report without zones.
    virtual QEerrno update();

private:
    const QeTriggerFactoryContext* context;
};

} // namespace qevo
