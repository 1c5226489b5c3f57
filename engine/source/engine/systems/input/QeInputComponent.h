// The input component ("Input"): an object's view of the actions of the player slot assigned to
// it. The module keeps every live component in its list and links components to slots; a
// component without a slot, or disabled, reads 0 and not pressed. Update thread.
#pragma once
#include "base/core/text/QeString.h"
#include "engine/systems/world/components/QeComponentFactory.h"
#include "engine/systems/world/components/QeGameComponent.h"
#include "input/system/QeInputActionIdWrapper.h"

#include <cstdint>

namespace qevo {

class QeInputPlayerSlot;
class QeInputSystemModule;

class QeInputComponent : public QeGameComponent {
public:
    static const QeObjectTypeInfo typeInfo; // "Input", parent "GameComp"
    const QeObjectTypeInfo* getTypeInfo() const override { return &typeInfo; }

    // pool: the factory's, which also holds the instance name's copy.
    explicit QeInputComponent(QeIAllocPool& pool);

    // The base initialise, then the instance name and object id of the object being built.
    QEerrno initialise(QeGameObjectBuildContext& context, QeGameObjectAssetResolver& resolver) override;

    float getActionValue(QeInputActionIdWrapper action) const;
    bool isActionPressed(QeInputActionIdWrapper action) const;

    const char* getInstanceName() const { return instanceName.c_str(); }
    const uint8_t* getObjectId() const { return objectId; }

    QeInputPlayerSlot* slot = nullptr; // not owned; null while unassigned
    bool enabled = true;

private:
    QeString instanceName;
    uint8_t objectId[16] = {};
};

// The "Input" factory: components join the list of the module set in `module`, which is null
// while no input module runs (creation then records 12, and the component is still made).
class QeInputComponentFactory : public QeComponentFactory {
public:
    QeInputComponentFactory() : QeComponentFactory("Input") {}
    QeGameComponent* create() override;
    QEerrno destroy(QeGameComponent* component) override;

    QeInputSystemModule* module = nullptr;
};

} // namespace qevo
