// The script component ("Script"): gives its object a script namespace in the script system's
// "application" state, a global table named after the object's instance name, loaded from the
// component's script asset. The namespace holds the table "component" (the object's components
// that scripts may reach, this one under "Script") and the saved values "store", which travel
// with the object's state and network state. The namespace lives from initialise to release;
// the component is on the script system's active list between onActivate and onDeactivate.
// Update thread; the script system's lock guards the state.
#pragma once
#include "engine/systems/world/components/QeComponentFactory.h"
#include "engine/systems/world/components/QeGameComponent.h"
#include "engine/systems/world/components/QeNetInterfaces.h"

#include <cstdint>

namespace qevo {

class QeScriptAsset;
class QeScriptSystemModule;

class QeScriptComponent : public QeGameComponent, public QeINetSynchronisable {
public:
    static const QeObjectTypeInfo typeInfo; // "Script", parent "GameComp"
    static constexpr uint32_t kNameSize = 128; // namespace name, terminator included

    explicit QeScriptComponent(QeScriptSystemModule& owner);
    ~QeScriptComponent() override; // drops the asset reference when release did not run

    const QeObjectTypeInfo* getTypeInfo() const override;
    void* queryInterface(const QeObjectTypeInfo* type) override; // "INetSync": the network state
    // Loads the namespace. 2 when "scriptAsset" names no loaded script asset; 14 when the chunk
    // fails to load or run (no namespace then); 87 (after finishing) when there is no
    // "scriptAsset"; 22 when the property is no asset id.
    QEerrno initialise(QeGameObjectBuildContext& context, QeGameObjectAssetResolver& resolver) override;
    // Removes the namespace (14 when that fails), drops the asset, then goes back to its factory.
    QEerrno release(QeComponentFactoryList& factories) override;
    // With a script asset, calls the namespace's "initialise" (activate) or "destroy"
    // (deactivate) with the component; then joins or leaves the active list.
    QEerrno onActivate() override;
    QEerrno onDeactivate() override;
    // The saved values (see QeScriptStore.h).
    QEerrno serialiseState(QeLengthValueSerialiser& visitor) override;
    QEerrno writeState(QeLengthValueSerialiser& visitor) override;
    QEerrno writeState(QeBitStream& stream) override;
    QEerrno readState(QeBitStream& stream) override;
    bool isPredicted() const override { return false; }
    bool hasChanged() override { return true; }

    // Pops the value on top of the state's stack into the namespace's table "component" under
    // key. Caller holds the script system's lock; 14 without a namespace (the value is popped).
    QEerrno addToComponentTable(const char* key);
    // Stores `object` as a userdata of the (bound) class className in the table "component"
    // under className. 14 without a namespace; 12 when the script state runs out of memory.
    QEerrno publish(void* object, const char* className);
    // Calls the namespace's update(seconds); a script error is traced and returned (8).
    QEerrno callUpdate(double seconds);

    const char* getInstanceName() const { return instanceName; }
    bool hasNamespace() const { return loaded; }
    QeScriptAsset* getAsset() const { return asset; }

private:
    QEerrno callHook(const char* function);
    void dropAsset();

    QeScriptSystemModule* owner; // not owned; outlives its components
    QeScriptAsset* asset;        // one reference held while set
    bool loaded;                 // the namespace exists
    char instanceName[kNameSize];
};

// The "Script" factory the script system registers; every component it makes gets the module.
class QeScriptComponentFactory : public QeComponentFactory {
public:
    explicit QeScriptComponentFactory(QeScriptSystemModule& owner) : QeComponentFactory("Script"), owner(&owner) {}
    QeGameComponent* create() override;
    QEerrno destroy(QeGameComponent* component) override;
    void setOwner(QeScriptSystemModule& module) { owner = &module; } // components made from now on

private:
    QeScriptSystemModule* owner;
};

} // namespace qevo
