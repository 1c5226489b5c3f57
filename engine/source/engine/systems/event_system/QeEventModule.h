// The event module ("EventSystem"): owns the event graphs and trigger zones. It registers the
// engine's node types, the "EVGT" asset factory and the trigger and event component factories,
// and every update runs the triggers, carries each graph instance's queued signals to the
// connected inputs, advances the delay nodes and keeps signal statistics. Update thread only,
// but for its synchronise step, which builds the graphs of assets a bundle section on another
// thread created (and tears down those it unplugged) while the update thread waits.
#pragma once
#include "engine/systems/event_system/QeEventComponent.h"
#include "engine/systems/event_system/QeEventLogicNodes.h"
#include "engine/systems/event_system/QeTriggerComponent.h"
#include "base/core/containers/QeArray.h"
#include "tasks/modules/QeModule.h"

#include <cstdint>

namespace qevo {

class QeApplicationServices;
class QeDebugOSDModule;
class QeDSTAssetSystem;
class QeEventGraphList;
class QeEventGraphTemplateAssetFactory;
class QeEventNodeFactoryRegistry;
class QeGameObjectBuilderModule;
class QeIAllocPool;
class QeWorldObjectModule;
struct QeConsoleArgList;

class QeEventModule : public QeModule {
public:
    static const QeObjectTypeInfo typeInfo; // "EventModule", parent "Module"
    const QeObjectTypeInfo* getTypeInfo() const override;

    QeEventModule();
    ~QeEventModule() override;

    // Set up before initialise by whoever creates the module without an application (tests);
    // otherwise taken from "Application".
    void setPools(QeIAllocPool* events, QeIAllocPool* debugger, QeIAllocPool* triggers);
    void setAssetSystem(QeDSTAssetSystem* system) { assetSystem = system; }

    // "Application", "GameObjectBuilder", "WorldObjects" and "DebugOSD" in this order; 22 at the
    // first one missing.
    QEerrno resolveDependencies(QeModuleSystem& system) override;
    // Goes on past failures: the failure of the graph list and asset factory if any, else the
    // last earlier one.
    QEerrno initialise() override;
    QEerrno update(const QeFrameTiming& timing) override;
    QEerrno synchronise() override; // the asset factory's hand-over; the last failed build
    QEerrno shutdown() override; // the asset factory's unregistration code

    // Tears down and rebuilds every graph instance in place; the last failure.
    QEerrno rebuildGraphs();

    QeEventGraphList* getGraphList() const { return graphList; }
    QeEventNodeFactoryRegistry* getNodeRegistry() const { return nodeRegistry; }
    QeWorldObjectNodeRegistry* getWorldObjectNodeRegistry() const { return worldObjectNodes; }
    QeEventGraphTemplateAssetFactory* getAssetFactory() const { return assetFactory; }
    QeArray<QeTriggerComponent*>* getTriggers() const { return triggers; }
    QeDelayNodeList* getDelayNodes() const { return delayNodes; }
    bool getShowStatistics() const { return showStatistics; }
    bool getShowTriggerZones() const { return showTriggerZones; }
    uint32_t getPeakSignals() const { return peakSignals; }
    float getAverageSignals() const { return averageSignals; }

    static QEerrno onShowTriggerZones(const QeConsoleArgList& args, void* context);
    static QEerrno onDebugEventGraph(const QeConsoleArgList& args, void* context);
    static QEerrno onTriggerActivation(void* context, QeTriggerComponent& trigger, bool active);

private:
    QeArray<QeTriggerComponent*>* triggers;
    QeApplicationServices* application;
    QeGameObjectBuilderModule* builder;
    QeWorldObjectModule* worldObjects;
    QeDebugOSDModule* debugOSD;
    QeEventGraphTemplateAssetFactory* assetFactory;
    QeEventNodeFactoryRegistry* nodeRegistry;
    QeEventGraphList* graphList;
    QeWorldObjectNodeRegistry* worldObjectNodes;
    QeIAllocPool* eventsPool;
    QeIAllocPool* debuggerPool;
    QeIAllocPool* triggersPool;
    QeDelayNodeList* delayNodes;
    QeDSTAssetSystem* assetSystem;
    bool assetFactoryRegistered;
    uint32_t peakSignals;
    bool showStatistics;
    bool showTriggerZones;
    float averageSignals;
    QeTriggerFactoryContext triggerContext;
};

} // namespace qevo
