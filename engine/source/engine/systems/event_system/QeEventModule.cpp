// The event module.
#include "engine/systems/event_system/QeEventModule.h"

#include "engine/systems/debug/QeDebugOSDModule.h"
#include "engine/systems/event_system/QeEventGraph.h"
#include "engine/systems/event_system/QeEventGraphTemplateAsset.h"
#include "architecture/low_level/assets/QeDSTAssetSystem.h"
#include "base/core/QeConfig.h"
#include "base/core/QeObjectTypeInfo.h"
#include "base/core/memory/QePoolNew.h"
#include "engine/systems/services/QeApplicationStorage.h"
#include "engine/systems/world/builder/QeGameObjectBuilderModule.h"
#include "engine/systems/world/builder/QeGameObjectDefinitions.h"
#include "engine/systems/world/components/QeComponentFactory.h"
#include "engine/systems/world/objects/QeWorldObjectModule.h"
#include "tasks/console/QeDebugConsole.h"
#include "tasks/modules/QeApplicationServices.h"
#include "tasks/modules/QeFrameTiming.h"
#include "tasks/modules/QeModuleCreator.h"

namespace qevo {

// Runs event graphs, triggers and delays frame by frame, and owns the lists and factories they
// need. Dependencies are resolved first, then initialise takes pools from the application, creates
// the shared lists and registers component factories, node types and the graph asset factory. In
// each update the active triggers run first, then the graphs, then the pending delays, and last
// the signal count is gathered and reset. Triggers enter and leave the active list through a
// callback that carries the module pointer. Asset hand-over happens separately in synchronise, and
// shutdown takes everything down and clears the pointers.
const QeObjectTypeInfo QeEventModule::typeInfo("EventModule", "QeEventModule", &QeModule::typeInfo);

namespace {
QeModuleCreatorOf<QeEventModule> s_creator("QeEventModule");

// The component factories the module registers; one event module per process.
class QeTriggerComponentFactory : public QeComponentFactory {
public:
    QeTriggerComponentFactory() : QeComponentFactory("Trigger"), context(nullptr) {}
    // Builds the component in a block from the factory's pool; a failed allocation gives null. The
    // context is read at this moment, so initialise must have set it before the first trigger is
    // created.
    QeGameComponent* create() override
    {
        void* block = allocateBlock(sizeof(QeTriggerComponent), alignof(QeTriggerComponent));
        return block != nullptr ? new (block) QeTriggerComponent(*pool, context) : nullptr;
    }
    QEerrno destroy(QeGameComponent* component) override
    {
        QeTriggerComponent* object = static_cast<QeTriggerComponent*>(component);
        // Placement new built the object, so its destructor is called by hand before the block
        // goes back; the cast relies on the component having come from this factory's create.
        object->~QeTriggerComponent();
        return freeBlock(object);
    }
    const QeTriggerFactoryContext* context;
};
QeTriggerComponentFactory s_triggerFactory;
QeEventComponentFactory s_eventComponentFactory;
} // namespace

const QeObjectTypeInfo* QeEventModule::getTypeInfo() const
{
    return &typeInfo;
}

QeEventModule::QeEventModule()
    : triggers(nullptr), application(nullptr), builder(nullptr), worldObjects(nullptr), debugOSD(nullptr),
      assetFactory(nullptr), nodeRegistry(nullptr), graphList(nullptr), worldObjectNodes(nullptr), eventsPool(nullptr),
      debuggerPool(nullptr), triggersPool(nullptr), delayNodes(nullptr), assetSystem(nullptr),
      assetFactoryRegistered(false), peakSignals(0), showStatistics(false), showTriggerZones(false),
      averageSignals(0.0f), triggerContext{}
{
}

QeEventModule::~QeEventModule()
{
    shutdown();
}

void QeEventModule::setPools(QeIAllocPool* events, QeIAllocPool* debugger, QeIAllocPool* triggerPool)
{
    // Pools given here win over the application's, because initialise looks up only those that are
    // still null.
    eventsPool = events;
    debuggerPool = debugger;
    triggersPool = triggerPool;
}

// Must run before initialise, which reaches pools, storage, configuration and component factories
// through these pointers. It stops at the first module that is missing, leaving the later pointers
// as they were.
QEerrno QeEventModule::resolveDependencies(QeModuleSystem& system)
{
    application = qeFindApplicationServices(&system);
    if (application == nullptr)
        return qeSetErrno(QE_EINVAL);
    // The lookup is given the type info as well as the name, which is what the static cast relies
    // on.
    builder = static_cast<QeGameObjectBuilderModule*>(
        qeFindModuleOfType(&system, "GameObjectBuilder", QeGameObjectBuilderModule::typeInfo));
    if (builder == nullptr)
        return qeSetErrno(QE_EINVAL);
    worldObjects =
        static_cast<QeWorldObjectModule*>(qeFindModuleOfType(&system, "WorldObjects", QeWorldObjectModule::typeInfo));
    if (worldObjects == nullptr)
        return qeSetErrno(QE_EINVAL);
    debugOSD = static_cast<QeDebugOSDModule*>(qeFindModuleOfType(&system, "DebugOSD", QeDebugOSDModule::typeInfo));
    return debugOSD != nullptr ? QE_OK : qeSetErrno(QE_EINVAL);
}

QEerrno QeEventModule::onTriggerActivation(void* context, QeTriggerComponent& trigger, bool active)
{
    QeEventModule* module = static_cast<QeEventModule*>(context);
    // The list is null before initialise and after shutdown, so a trigger that changes state then
    // gets an error instead of touching a deleted list.
    if (module->triggers == nullptr)
        return qeSetErrno(QE_EFAULT);
    // Finding before appending keeps a trigger that is activated twice in the list once, so it is
    // updated once a frame and a single removal takes it out.
    return active ? module->triggers->findOrAppend(&trigger) : module->triggers->removeValue(&trigger);
}

QEerrno QeEventModule::initialise()
{
    // Holds the latest failure that does not stop the set-up, so the remaining parts are still
    // created and the caller still hears of it.
    QEerrno remembered = QE_OK;
    if (application != nullptr) {
        if (eventsPool == nullptr)
            eventsPool = application->getPool("UPDATE", "IXO_EVENTS");
        if (debuggerPool == nullptr)
            debuggerPool = application->getPool("UPDATE", "IXO_EVENTS_DEBUGGER");
        if (triggersPool == nullptr)
            triggersPool = application->getPool("UPDATE", "IXO_TRIGGERS");
        if (assetSystem == nullptr && application->getStorage() != nullptr)
            assetSystem = application->getStorage()->getAssetSystem();
    }
    // The debugger pool is not checked, so its absence does not stop the module; the other two are
    // dereferenced below.
    if (eventsPool == nullptr || triggersPool == nullptr)
        return qeSetErrno(QE_EFAULT);
    QeComponentFactoryList* factories =
        builder != nullptr && builder->getDefinitions() != nullptr ? &builder->getDefinitions()->factories : nullptr;

    if (triggers == nullptr)
        triggers = qeNewFromPool<QeArray<QeTriggerComponent*>>(triggersPool, *triggersPool);
    if (triggers != nullptr) {
        // The context is a module member because the factory keeps its address. It passes
        // showTriggerZones by address too, so the console toggle is visible through it without
        // rebuilding the context.
        triggerContext =
            QeTriggerFactoryContext{worldObjects, &QeEventModule::onTriggerActivation, this, &showTriggerZones};
        s_triggerFactory.context = &triggerContext;
        if (factories != nullptr)
            factories->add(s_triggerFactory, *triggersPool);
    } else {
        remembered = qeSetErrno(QE_ENOMEM);
    }

    if (delayNodes == nullptr)
        delayNodes = qeNewFromPool<QeDelayNodeList>(eventsPool, *eventsPool);
    if (delayNodes == nullptr)
        remembered = qeSetErrno(QE_ENOMEM);

    // Starts at the default, and the limit is applied only when there is a configuration; without
    // one the current limit stays untouched.
    uint32_t passes = QE_EVENT_DEFAULT_MAX_ITERATIONS;
    if (application != nullptr && application->getConfig() != nullptr) {
        application->getConfig()->getSize("EventSystem.maxEventIterations", &passes, QE_EVENT_DEFAULT_MAX_ITERATIONS);
        qeSetEventMaxIterations(passes);
    }

    if (worldObjectNodes == nullptr)
        worldObjectNodes = qeNewFromPool<QeWorldObjectNodeRegistry>(eventsPool, *eventsPool);
    if (worldObjectNodes != nullptr) {
        s_eventComponentFactory.context = worldObjectNodes;
        if (factories != nullptr)
            factories->add(s_eventComponentFactory, *eventsPool);
    } else {
        remembered = qeSetErrno(QE_ENOMEM);
    }

    if (nodeRegistry == nullptr)
        nodeRegistry = qeNewFromPool<QeEventNodeFactoryRegistry>(eventsPool, *eventsPool);
    // Returns at once, since the node types and the asset factory both need the registry; the
    // console commands are not registered in this case either.
    if (nodeRegistry == nullptr)
        return qeSetErrno(QE_ENOMEM);
    QEerrno err = qeRegisterEngineEventNodes(*nodeRegistry, *eventsPool, worldObjectNodes, worldObjects, delayNodes);
    if (err != QE_OK)
        remembered = err;

    QEerrno final = QE_OK;
    if (graphList == nullptr)
        graphList = qeNewFromPool<QeEventGraphList>(eventsPool, *eventsPool);
    // Created after the node registry and the graph list because it keeps working with both.
    if (assetFactory == nullptr && graphList != nullptr)
        assetFactory = qeNewFromPool<QeEventGraphTemplateAssetFactory>(eventsPool, eventsPool, nodeRegistry, graphList);
    if (graphList == nullptr || assetFactory == nullptr) {
        final = qeSetErrno(QE_ENOMEM);
    } else if (assetSystem != nullptr && !assetFactoryRegistered) {
        // Having no asset system is not an error; registration is just skipped. The flag is set
        // only on success, so shutdown does not unregister a type that was refused, and another
        // initialise can try again.
        final = assetSystem->registerFactory(assetFactory, QE_ASSET_TYPE_EVGT);
        assetFactoryRegistered = final == QE_OK;
    }

    QeDebugConsole::registerCommand("showtriggerz",
                                    "Show/hide the TriggerZones when debug rendering mode is activated.", "",
                                    &QeEventModule::onShowTriggerZones, this);
    QeDebugConsole::registerCommand("debugeventgraph", "Show/hide the event system debugging information display.", "",
                                    &QeEventModule::onDebugEventGraph, this);
    // A failure of the graph list or asset factory outranks the remembered one. For example, a
    // failed trigger list followed by a failed registration returns the registration's code.
    return final != QE_OK ? final : remembered;
}

QEerrno QeEventModule::update(const QeFrameTiming& timing)
{
    QEerrno triggerResult = QE_OK;
    if (triggers != nullptr) {
        for (uint32_t i = 0; i < triggers->size(); ++i) {
            QEerrno err = (*triggers)[i]->update();
            // A failing trigger does not hold up the others, and the last failure is kept: codes
            // 3, 0 and 87 in turn leave 87.
            if (err != QE_OK)
                triggerResult = err;
        }
    }
    // Runs after the triggers, so what they post is already there when the graphs are processed.
    QEerrno processed = graphList != nullptr ? graphList->processAll() : QE_OK;
    if (delayNodes != nullptr) {
        // A delay may post into a graph that a later tick's node belongs to; none is removed here.
        for (uint32_t i = 0; i < delayNodes->size(); ++i)
            (*delayNodes)[i]->tick(float(timing.gameDelta));
    }
    // Covers signals counted since the previous update's reset, including those from outside this
    // method.
    const uint32_t counter = qeEventSignalCount();
    if (counter > peakSignals)
        peakSignals = counter;
    if (showStatistics && debugOSD != nullptr) {
        // Exponential moving average whose weights add up to 1, so a steady load converges on its
        // own value. From 0 with 200 signals a frame it reads 2.3, then about 4.57. It advances
        // only while the statistics are shown, whereas the peak is tracked all the time.
        averageSignals = float(counter) * 0.0115f + averageSignals * 0.9885f;
        debugOSD->print("   Signals processed this frame:      %u", counter);
        debugOSD->print("   Average signals per frame:         %f", double(averageSignals));
        debugOSD->print("   Peak signals processed in a frame: %u", peakSignals);
        debugOSD->print("Event system:");
    }
    qeResetEventSignalCount();
    // An error from the graphs hides one from the triggers.
    return processed != QE_OK ? processed : triggerResult;
}

QEerrno QeEventModule::synchronise()
{
    return assetFactory != nullptr ? assetFactory->completeHandOver() : QE_OK;
}

QEerrno QeEventModule::rebuildGraphs()
{
    return graphList != nullptr ? graphList->rebuildAll() : QE_OK;
}

QEerrno QeEventModule::shutdown()
{
    QEerrno result = QE_OK;
    // Graphs waiting for teardown go while the list exists, and the references of their assets
    // are given back; none is built now, as the modules whose nodes it would bind may be gone.
    if (assetFactory != nullptr)
        assetFactory->completeHandOver(false);
    // Unregistering comes before the factory is deleted, so the asset system is not left holding a
    // dead pointer. Its result is the one this method returns.
    if (assetFactoryRegistered && assetSystem != nullptr)
        result = assetSystem->unregisterFactoryType(QE_ASSET_TYPE_EVGT);
    assetFactoryRegistered = false;
    // Uses the same context pointer the commands were registered with, so no command can call back
    // into a destroyed module.
    QeDebugConsole::unregisterCommands(this);
    qeDeleteFromPool(eventsPool, assetFactory);
    // Each pointer is cleared after deletion because the destructor runs shutdown again, and a
    // second pass must not delete the same object twice.
    assetFactory = nullptr;
    // Goes after the asset factory, which was constructed with pointers to this list and to the
    // node registry.
    qeDeleteFromPool(eventsPool, graphList);
    graphList = nullptr;
    qeDeleteFromPool(eventsPool, worldObjectNodes);
    worldObjectNodes = nullptr;
    qeDeleteFromPool(eventsPool, nodeRegistry);
    nodeRegistry = nullptr;
    qeDeleteFromPool(triggersPool, triggers);
    triggers = nullptr;
    qeDeleteFromPool(eventsPool, delayNodes);
    delayNodes = nullptr;
    return result;
}

QEerrno QeEventModule::onShowTriggerZones(const QeConsoleArgList&, void* context)
{
    QeEventModule* module = static_cast<QeEventModule*>(context);
    module->showTriggerZones = !module->showTriggerZones;
    QeDebugConsole::printf(module->showTriggerZones ? "Trigger zone debug rendering turned ON"
                                                    : "Trigger zone debug rendering turned OFF");
    return QE_OK;
}

QEerrno QeEventModule::onDebugEventGraph(const QeConsoleArgList&, void* context)
{
    QeEventModule* module = static_cast<QeEventModule*>(context);
    module->showStatistics = !module->showStatistics;
    // Both figures restart on every toggle, so a peak reached while the display was hidden is not
    // shown when it is turned on.
    module->averageSignals = 0.0f;
    module->peakSignals = 0;
    return QE_OK;
}

} // namespace qevo
