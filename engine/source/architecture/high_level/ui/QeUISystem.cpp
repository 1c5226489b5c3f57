// The UI system: flow callbacks, entry points, the headless screens, and once initialised the
// factories, dispatcher, registries and time-budgeted package builds.
#include "architecture/high_level/ui/QeUISystem.h"

#include "architecture/high_level/ui/QeUIBoundData.h"
#include "architecture/high_level/ui/QeUICameraDirector.h"
#include "architecture/high_level/ui/QeUIContext.h"
#include "architecture/high_level/ui/QeUIEventDispatcher.h"
#include "architecture/high_level/ui/QeUIFactory.h"
#include "architecture/high_level/ui/QeUIMarshals.h"
#include "architecture/high_level/ui/QeUINodeClasses.h"
#include "architecture/high_level/ui/QeUINodeRegistry.h"
#include "architecture/high_level/ui/QeUIOwner.h"
#include "architecture/high_level/ui/QeUILightEditor.h"
#include "architecture/high_level/ui/QeUIRenderPlugin.h"
#include "architecture/high_level/ui/QeUIString.h"
#include "base/core/text/QeString.h"
#include "architecture/high_level/ui/animation/QeUIElementAnimation.h"
#include "architecture/high_level/ui/animation/QeUIXAnimDatabase.h"
#include "architecture/high_level/ui/animation/QeUIXAnimPlayer.h"
#include "architecture/high_level/ui/elements/QeUIElement.h"
#include "architecture/high_level/ui/elements/QeUIElementFactory.h"
#include "architecture/high_level/ui/elements/QeUIGeometryCache.h"
#include "architecture/high_level/ui/layout/QeUILayoutAsset.h"
#include "architecture/high_level/ui/layout/QeUILayoutLoader.h"
#include "architecture/high_level/ui/layout/QeUIOverride.h"
#include "architecture/high_level/ui/text/QeUIFont.h"
#include "base/core/QeConfig.h"
#include "base/core/QeTime.h"
#include "base/core/QeTrace.h"
#include "base/core/memory/QePoolNew.h"

#include <atomic>
#include <cstring>

namespace qevo {

// Builds screens, stages and layouts over several updates and moves the game flow through named
// points. Packages with screens and unfinished layouts are queued, and update works the queues off
// within one time budget after stages, dispatcher and animation players have run. Flow callbacks
// and headless screens work without initialise, while builds need it. initialise puts this
// system's owner, dispatcher and factories into the shared UI context, and shutdown puts the
// previous ones back. Unloaded layout trees are normally parked until destroyRetiredTrees, because
// the render thread may still draw them.
static constexpr uint32_t kScreenRoom = 100;
static constexpr uint32_t kStageRoom = 5;

QeUIScreenHost::~QeUIScreenHost() {}

QeUIScreenFade::~QeUIScreenFade() {}

void QeUIScreenHost::screenWaitsForSelect(const char*) {}

void QeUIScreenHost::flowPointReached(const char*) {}

void QeUIScreenHost::flowScreenUp(const char*) {}

// notifyFlowPoint asks this before it fires a headless point; false holds the point back and makes
// that call return 0. The answer here lets it through.
bool QeUIScreenHost::letsScreenFire(const char*)
{
    return true;
}

// The flow points the headless screens stand in for, in flow order.
static const char* const kHeadlessPoints[] = {"BootComplete", "feComplete", "loading_complete", "PostRaceFinished"};

QeUIPackageReader::~QeUIPackageReader() {}

// The owner used when the system is initialised from bare pools. It holds plain pointers to the
// system and both pools, so they have to outlive it.
class QeUISystem::PoolOwner final : public QeUIOwner {
public:
    PoolOwner(QeUISystem& ui, QeIAllocPool& allocator, QeIAllocPool& strings)
        : system(&ui), allocator(&allocator), strings(&strings)
    {
    }
    QeIAllocPool& getAllocator() override { return *allocator; }
    QeIAllocPool& getStringPool() override { return *strings; }
    QeUISystem* getSystem() override { return system; }

private:
    QeUISystem* system;
    QeIAllocPool* allocator;
    QeIAllocPool* strings;
};

// fetch_add answers the old value, so the first system gets serial 0 + 1 = 1, and systems made at
// the same time on different threads still get different serials.
static std::atomic<uint32_t> s_systemSerials{0};

QeUISystem::QeUISystem(QeIAllocPool& allocator)
    : callbacks(allocator), packages(allocator), buildJobs(allocator), pendingLayouts(allocator), loadedLayouts(allocator),
      retiredTrees(allocator), xAnimDatabases(allocator), pool(&allocator), serial(s_systemSerials.fetch_add(1, std::memory_order_relaxed) + 1)
{
}

QeUISystem::~QeUISystem()
{
    shutdown();
}

QEerrno QeUISystem::createNodeFactories()
{
    for (uint32_t i = 0; i < qeUINodeClassCount; ++i) {
        QeFactory* factory = qeUICreateNodeFactory(owner, qeUINodeClasses[i]);
        if (factory == nullptr)
            return qeSetErrno(QE_ENOMEM);
        const QEerrno err = controlFactories->add(factory);
        if (err != QE_OK) {
            // A refused factory is deleted here. Those added before it are left to shutdown, which
            // initialise calls on failure.
            qeDeleteFromPool(&owner->getAllocator(), factory);
            return err;
        }
    }
    return QE_OK;
}

QEerrno QeUISystem::initialise(QeUIOwner& uiOwner, uint32_t applicationValue, const QeConfig* config)
{
    if (isInitialised())
        return qeSetErrno(QE_EALREADY);
    // The owner and the system count are set before a step can fail, because shutdown does its
    // full clean-up only when owner is set and then takes one off the count.
    owner = &uiOwner;
    application = applicationValue;
    ++qeUIContext().systems;
    QeIAllocPool& allocator = uiOwner.getAllocator();
    // The allocations below run even if this fails. One check after them turns a missing object
    // into QE_ENOMEM, and an error from here is kept over that.
    QEerrno err = qeUICreatePools(allocator);
    controlFactories = qeNewFromPool<QeUIFactoryRegistry>(&allocator, allocator);
    dispatcher = qeNewFromPool<QeUIEventDispatcher>(&allocator, allocator);
    screens = qeNewFromPool<QeUINodeRegistry>(&allocator, allocator, kScreenRoom);
    stages = qeNewFromPool<QeUINodeRegistry>(&allocator, allocator, kStageRoom);
    marshals = qeNewFromPool<QeUIMarshalRegistry>(&allocator, allocator);
    elementFactories = qeNewFromPool<QeUIElementFactoryRegistry>(&allocator, uiOwner);
    geometryCache = qeNewFromPool<QeUIGeometryCache>(&allocator, allocator);
    overrides = qeNewFromPool<QeUIOverrideTable>(&allocator, allocator);
    xAnimPlayers = qeNewFromPool<QeUIXAnimPlayerList>(&allocator, allocator);
    fontManager = qeNewFromPool<QeUIFontManager>(&allocator);
    renderPlugin = qeNewFromPool<QeUIRenderPlugin>(&allocator);
    cameraDirector = qeNewFromPool<QeUICameraDirector>(&allocator, uiOwner);
    if (err == QE_OK && (controlFactories == nullptr || dispatcher == nullptr || screens == nullptr ||
                         stages == nullptr || marshals == nullptr || elementFactories == nullptr ||
                         geometryCache == nullptr || overrides == nullptr || xAnimPlayers == nullptr ||
                         fontManager == nullptr || renderPlugin == nullptr || cameraDirector == nullptr))
        err = qeSetErrno(QE_ENOMEM);
    if (err == QE_OK)
        renderPlugin->setOverrideTable(overrides);
    if (err == QE_OK)
        QeUILightEditor::instance().setRigStore(&renderPlugin->getLightRigs());
    // Capacity and maximum are both kMaxRetiredTrees; a tree that no longer fits is destroyed at
    // once in retireTree.
    if (err == QE_OK)
        err = retiredTrees.setCapacity(kMaxRetiredTrees, kMaxRetiredTrees);
    if (err == QE_OK)
        err = xAnimPlayers->initialise();
    if (err == QE_OK)
        err = elementFactories->addEngineKinds();
    if (err == QE_OK)
        err = qeUIBoundDataRegistry().init(allocator);
    if (err == QE_OK)
        err = qeUIRegisterBuiltInMarshals(*marshals, allocator);
    if (err == QE_OK)
        err = dispatcher->getStatus();
    // The context is switched before the error check, so that shutdown after a failure finds this
    // system current and restores the previous values.
    QeUIContext& context = qeUIContext();
    previousOwner = context.owner;
    previousDispatcher = context.dispatcher;
    previousFactories = context.controlFactories;
    context.owner = &uiOwner;
    context.dispatcher = dispatcher;
    context.controlFactories = controlFactories;
    if (err == QE_OK)
        err = createNodeFactories();
    if (err != QE_OK) {
        shutdown();
        return err;
    }
    // Without a config the budget keeps the value it already has.
    if (config != nullptr)
        config->getFloat("UI.assetProcessingTimeBudget", &assetBudgetMs, kDefaultAssetBudgetMs);
    return QE_OK;
}

QEerrno QeUISystem::initialise(QeIAllocPool& strings, uint32_t applicationValue, const QeConfig* config)
{
    if (isInitialised())
        return qeSetErrno(QE_EALREADY);
    // This owner hands out the system's own pool for general allocations and the strings pool for
    // text.
    if (ownOwner == nullptr)
        ownOwner = qeNewFromPool<PoolOwner>(pool, *this, *pool, strings);
    if (ownOwner == nullptr)
        return qeSetErrno(QE_ENOMEM);
    // A string pool that is already set is kept. The flag records that this system set the pool,
    // so that shutdown withdraws only its own setting.
    if (qeUIStringGetPool() == nullptr) {
        qeUIStringSetPool(&strings);
        setStringPool = true;
    }
    return initialise(*ownOwner, applicationValue, config);
}

QEerrno QeUISystem::shutdown()
{
    // Comes before the owner check because callbacks can be added to a system that was never
    // initialised.
    callbacks.setCapacity(0, callbacks.getMaximum());
    // Also the path of a second call, since the first one leaves owner null. That makes it
    // possible to call shutdown by hand and again from the destructor.
    if (owner == nullptr) {
        qeDeleteFromPoolAndNull(pool, ownOwner);
        return QE_OK;
    }
    QeIAllocPool* allocator = &owner->getAllocator();
    QeUIContext& context = qeUIContext();
    // Worked out before the dispatcher and factories are deleted and nulled. It is false when
    // another system has since put its own into the context, and then those entries are left
    // alone.
    const bool current = context.dispatcher == dispatcher && context.controlFactories == controlFactories;
    buildJobs.setCapacity(0, buildJobs.getMaximum());
    // unloadLayout takes the asset off its list, so each pass shortens the list and the loop ends.
    // This has to happen while the element factories still exist, because destroying the retired
    // trees goes through them.
    while (!pendingLayouts.isEmpty())
        unloadLayout(*pendingLayouts[0]);
    while (!loadedLayouts.isEmpty())
        unloadLayout(*loadedLayouts[0]);
    destroyRetiredTrees();
    pendingLayouts.setCapacity(0, pendingLayouts.getMaximum());
    loadedLayouts.setCapacity(0, loadedLayouts.getMaximum());
    retiredTrees.setCapacity(0, retiredTrees.getMaximum());
    // After the layouts: their elements take their players off the list.
    while (!xAnimDatabases.isEmpty())
        removeXAnimDatabase(xAnimDatabases[0]->animId);
    xAnimDatabases.setCapacity(0, xAnimDatabases.getMaximum());
    qeDeleteFromPoolAndNull(allocator, xAnimPlayers);
    qeDeleteFromPoolAndNull(allocator, fontManager);
    // Scenes can have screens open, so the stages are deleted while the screens still exist.
    qeDeleteFromPoolAndNull(allocator, stages);
    qeDeleteFromPoolAndNull(allocator, screens);
    packages.setCapacity(0, packages.getMaximum());
    // The bound-data registry is shared between systems, so it is cleared here only when this is
    // the last one counted.
    if (qeUIContext().systems == 1)
        qeUIBoundDataRegistry().clear();
    qeDeleteFromPoolAndNull(allocator, controlFactories);
    qeDeleteFromPoolAndNull(allocator, elementFactories);
    qeDeleteFromPoolAndNull(allocator, geometryCache);
    qeDeleteFromPoolAndNull(allocator, overrides);
    // The light editor is a single shared instance that points at rigs reached through this render
    // plugin. Its store is withdrawn before the plugin is deleted, unless the editor has been
    // given other rigs since.
    if (renderPlugin != nullptr && QeUILightEditor::instance().getRigStore() == &renderPlugin->getLightRigs())
        QeUILightEditor::instance().setRigStore(nullptr);
    qeDeleteFromPoolAndNull(allocator, renderPlugin);
    qeDeleteFromPoolAndNull(allocator, cameraDirector);
    currentCameraElement = nullptr;
    renderReady = false;
    if (marshals != nullptr)
        qeUIUnregisterBuiltInMarshals(*marshals, *allocator);
    qeDeleteFromPoolAndNull(allocator, marshals);
    qeDeleteFromPoolAndNull(allocator, dispatcher);
    if (current) {
        context.owner = previousOwner;
        context.dispatcher = previousDispatcher;
        context.controlFactories = previousFactories;
    }
    owner = nullptr;
    // Withdrawn after the objects above are deleted, because a string released while no pool is
    // set does not give its block back.
    if (setStringPool)
        qeUIStringSetPool(nullptr);
    setStringPool = false;
    qeDeleteFromPoolAndNull(pool, ownOwner);
    if (context.systems > 0 && --context.systems == 0) {
        qeUIBoundDataRegistry().shutdown();
        qeUIContextReset();
    }
    return QE_OK;
}

QeUINodeBase* QeUISystem::findScreen(const char* name) const
{
    return screens != nullptr ? screens->findByName(name) : nullptr;
}

static double performanceMilliseconds(void*)
{
    // The multiplication is done in double, so fractions of a millisecond survive. A counter of
    // 25,000,000 at a frequency of 10,000,000 gives 25,000,000 * 1000 / 10,000,000 = 2500 ms.
    return double(qeReadPerformanceCounter()) * 1000.0 / double(qeReadPerformanceFrequency());
}

void QeUISystem::setClock(QeUIClock source, void* context)
{
    clock = source;
    clockContext = context;
}

double QeUISystem::now() const
{
    return clock != nullptr ? clock(clockContext) : performanceMilliseconds(nullptr);
}

QEerrno QeUISystem::registerPackage(const char* name, uint32_t* number)
{
    // A name that is already registered answers its existing number, so loading the package again
    // adds no second entry.
    for (const Package& p : packages) {
        if (strcmp(p.name, name) == 0) {
            *number = p.number;
            return QE_OK;
        }
    }
    Package entry;
    strncpy(entry.name, name, kMaxFlowName);
    entry.name[kMaxFlowName] = '\0';
    entry.number = __atomic_add_fetch(&packageCounter, 1u, __ATOMIC_RELAXED);
    if (packages.pushBack(entry) != QE_OK)
        return qeSetErrno(QE_EDOOFUS);
    *number = entry.number;
    return QE_OK;
}

QEerrno QeUISystem::onUIAssetLoad(QeUIPackageReader& reader, uint32_t* outPackage, QeUIPackageDone done,
                                  void* context)
{
    if (!isInitialised())
        return qeSetErrno(QE_EDOOFUS);
    const char* name = reader.packageName();
    uint32_t number = 0;
    // An error here does not keep the job from being queued. The job carries the status along, and
    // done hears of the failure later from processBuildJobs.
    QEerrno status = name != nullptr ? registerPackage(name, &number) : qeSetErrno(QE_EIO);
    if (outPackage != nullptr)
        *outPackage = number;
    BuildJob job{&reader, done, context, number, 0, status};
    // With no screens there is nothing to spread over updates. The stages are built now, and done
    // runs before this function returns but after *outPackage was written.
    if (status == QE_OK && reader.screenCount() == 0) {
        const QEerrno result = buildStages(job);
        if (done != nullptr)
            done(context, number, result);
        return result;
    }
    if (buildJobs.pushBack(job) != QE_OK)
        return qeSetErrno(QE_ENOMEM);
    return status != QE_OK ? status : QE_EAGAIN;
}

QEerrno QeUISystem::buildNextScreen(BuildJob& job)
{
    // A job whose registration failed stops here, before the reader is asked for a screen.
    if (job.status != QE_OK)
        return qeSetErrno(QE_EDOOFUS);
    QeUINodeBase* screen = nullptr;
    const QEerrno err = job.reader->buildScreen(job.nextScreen, &screen);
    // The reader needs more time for this screen. nextScreen is left as it is, so the next step
    // asks for the same one again.
    if (err == QE_EAGAIN)
        return err;
    if (err != QE_OK)
        return qeSetErrno(err);
    screen->initialise();
    const QEerrno added = screens->add(screen, job.package);
    if (added != QE_OK) {
        // The registry did not take the screen, so it is released and handed back to the factory
        // of its type.
        screen->release();
        if (QeFactory* factory = controlFactories->find(screen->typeTag()))
            factory->destroyNode(screen);
        return added;
    }
    // Moves on to the next screen and tells whether one is left. With 2 screens, the first success
    // leaves nextScreen at 1 and answers QE_EAGAIN, the second leaves it at 2 and answers QE_OK.
    return ++job.nextScreen < job.reader->screenCount() ? QE_EAGAIN : QE_OK;
}

QEerrno QeUISystem::buildStages(const BuildJob& job)
{
    if (job.status != QE_OK)
        return qeSetErrno(QE_EDOOFUS);
    // The first failure ends the loop. Stages added before it stay registered under the package
    // number, where unloadPackage can remove them.
    for (uint32_t i = 0; i < job.reader->stageCount(); ++i) {
        QeUINodeBase* stage = nullptr;
        QEerrno err = job.reader->buildStage(i, &stage);
        if (err != QE_OK)
            return qeSetErrno(err);
        err = stages->add(stage, job.package);
        if (err != QE_OK) {
            // Refused (a stage of that id is registered already): the built tree goes back.
            stage->release();
            if (QeFactory* factory = controlFactories->find(stage->typeTag()))
                factory->destroyNode(stage);
            return err;
        }
    }
    return QE_OK;
}

// One screen per step while the budget lasts; the time is read before each step, never inside
// one, so a step may overrun it.
void QeUISystem::processBuildJobs(double start)
{
    while (!buildJobs.isEmpty() && now() - start < double(assetBudgetMs)) {
        BuildJob& job = buildJobs[0];
        QEerrno result = buildNextScreen(job);
        if (result == QE_EAGAIN)
            continue;
        // A screen that fails ends the screen phase; the stages are read all the same.
        const QEerrno stagesResult = buildStages(job);
        // An error from the screen phase is kept; the result of the stages counts only when the
        // screens went well.
        if (result == QE_OK)
            result = stagesResult;
        if (result != QE_OK)
            qeTraceChannel("UI", "Package %u: build failed (%d)\n", job.package, int(result));
        // Copied because job refers to the queue slot that eraseAt removes. The job is off the
        // queue before done runs, so done may itself load or unload packages.
        const BuildJob finished = job;
        buildJobs.eraseAt(0);
        if (finished.done != nullptr)
            finished.done(finished.context, finished.package, result);
    }
}

QEerrno QeUISystem::unloadPackage(uint32_t package)
{
    // A build still queued would read a document its owner is about to free.
    for (uint32_t i = 0; i < buildJobs.size();) {
        // After an erase the next job has moved into slot i, so i advances only when nothing was
        // removed. done is not called for a job dropped this way.
        if (buildJobs[i].package == package)
            buildJobs.eraseAt(i);
        else
            ++i;
    }
    for (uint32_t i = 0; i < packages.size(); ++i) {
        if (packages[i].number != package)
            continue;
        if (screens != nullptr)
            screens->removePackage(package);
        if (stages != nullptr)
            stages->removePackage(package);
        // Runs after the package's screens and stages are removed, so that data used by them alone
        // can be collected.
        qeUIBoundDataRegistry().collectUnused();
        packages.eraseAt(i);
        return QE_OK;
    }
    // An unknown number is not an error, so unloading the same package twice is harmless to the
    // caller.
    return QE_OK;
}

// Name, function and object all have to match. The result is 64 bits wide so that -1 stays
// distinct from a uint32_t index.
int64_t QeUISystem::findCallback(const char* name, QeUIFlowFunction function, void* object) const
{
    for (uint32_t i = 0; i < callbacks.size(); ++i) {
        const FlowCallback& c = callbacks[i];
        if (c.function == function && c.object == object && strcmp(c.name, name) == 0)
            return i;
    }
    return -1;
}

QEerrno QeUISystem::addFlowCallback(const char* name, QeUIFlowFunction function, void* object)
{
    if (name == nullptr || function == nullptr || strlen(name) > kMaxFlowName)
        return qeSetErrno(QE_EINVAL);
    FlowCallback entry;
    strcpy(entry.name, name);
    // A new wait on the point that fired last lets that point fire again.
    endFiredWait(name);
    entry.function = function;
    entry.object = object;
    return callbacks.pushBack(entry) == QE_OK ? QE_OK : qeSetErrno(QE_ENOMEM);
}

QEerrno QeUISystem::removeFlowCallback(const char* name, QeUIFlowFunction function, void* object)
{
    if (name == nullptr || !hasFlowCallback(name))
        return qeSetErrno(QE_EDOOFUS);
    const int64_t at = findCallback(name, function, object);
    // The name has callbacks, but not this one: that is QE_OK, while a name without a callback
    // gives QE_EDOOFUS above.
    if (at < 0)
        return QE_OK;
    endFiredWait(name);
    return callbacks.eraseAt(uint32_t(at));
}

// firedPoint holds the last headless point that fired and keeps it from firing again on the next
// press. Adding or removing a callback of that name counts as a new wait and clears it.
void QeUISystem::endFiredWait(const char* name)
{
    if (strcmp(name, firedPoint) == 0)
        firedPoint[0] = 0;
}

bool QeUISystem::hasFlowCallback(const char* name) const
{
    for (const FlowCallback& c : callbacks)
        if (strcmp(c.name, name) == 0)
            return true;
    return false;
}

uint32_t QeUISystem::fireFlowCallback(const char* name, uint32_t data)
{
    // A callback may remove itself or others, so the matches are taken first and each is
    // checked again before it is called.
    static constexpr uint32_t kMaxCalls = 16;
    QeUIFlowFunction functions[kMaxCalls];
    void* objects[kMaxCalls];
    uint32_t n = 0;
    // At most 16 matches are taken, in the order they were added; later ones are not called in
    // this firing.
    for (uint32_t i = 0; i < callbacks.size() && n < kMaxCalls; ++i) {
        if (strcmp(callbacks[i].name, name) == 0) {
            functions[n] = callbacks[i].function;
            objects[n++] = callbacks[i].object;
        }
    }
    uint32_t called = 0;
    for (uint32_t i = 0; i < n; ++i) {
        if (findCallback(name, functions[i], objects[i]) < 0)
            continue;
        // Saved and restored because a callback may fire another point. If this call carries 5 and
        // a callback fires with 7, the inner call saves 5, sets 7 and puts 5 back for the rest of
        // the outer callback.
        const uint32_t outer = flowCallData;
        flowCallData = data;
        functions[i](objects[i]);
        flowCallData = outer;
        ++called;
    }
    return called;
}

QEerrno QeUISystem::activateEntryPoint(const char* name)
{
    if (name == nullptr || name[0] == '\0')
        return qeSetErrno(QE_EINVAL);
    qeTraceChannel("UI", "Entry point %s\n", name);
    // booter and invite_accepted succeed even when no live entry has that trigger name. Another
    // name needs a matching entry, otherwise the result is QE_EDOOFUS.
    bool known = true;
    if (strcmp(name, "booter") == 0) {
        booterActive = true;
        if (screenHost != nullptr)
            screenHost->loadBootSets();
    } else if (strcmp(name, "invite_accepted") == 0) {
        inviteActive = true;
    } else {
        known = false;
    }
    // The entry factory is made listed (QeUINodeClasses), so its live entries are in creation order.
    QeFactory* factory = controlFactories != nullptr ? controlFactories->find(QeUIEntry::kTag) : nullptr;
    QeListedNodeFactory* entries = static_cast<QeListedNodeFactory*>(factory);
    for (uint32_t i = 0; entries != nullptr && i < entries->count(); ++i) {
        QeUIEntry* entry = static_cast<QeUIEntry*>(entries->getLive(i));
        if (strcmp(entry->getTriggerName(), name) == 0) {
            // The first match ends the search, so the live list is not read again after the
            // activation has run.
            entry->emitActivated();
            return QE_OK;
        }
    }
    return known ? QE_OK : qeSetErrno(QE_EDOOFUS);
}

bool QeUISystem::wasEntryPointActivated(const char* name) const
{
    if (strcmp(name, "booter") == 0)
        return booterActive;
    return strcmp(name, "invite_accepted") == 0 && inviteActive;
}

static bool named(const char* text)
{
    return text != nullptr && text[0] != '\0';
}

// The scene of a stage, both named; null when either is unknown.
static QeUIScene* findScene(QeUINodeRegistry* stages, const char* stage, const char* scene)
{
    QeUINodeBase* node = stages != nullptr ? stages->findByName(stage) : nullptr;
    // The registry answers a base pointer, so the type tag is checked before the cast to a stage.
    if (node == nullptr || node->typeTag() != QeUIStage::kTag)
        return nullptr;
    return static_cast<QeUIStage*>(node)->findChildByName(scene);
}

QEerrno QeUISystem::attachToControl(const char* stage, const char* scene, const char* screen)
{
    if (!(named(stage) && named(scene) && named(screen)))
        return qeSetErrno(QE_EDOOFUS);
    // Before initialise an attach is accepted and does nothing, whereas detachFromControl answers
    // QE_EDOOFUS in that state.
    if (!isInitialised())
        return QE_OK;
    QeUIScene* target = findScene(stages, stage, scene);
    QeUINodeBase* node = screens->findByName(screen);
    // Until a package brings them the flow's screens are the headless ones: nothing to open.
    if (target == nullptr || node == nullptr || node->typeTag() != QeUIScreen::kTag) {
        qeTraceChannel("UI", "No screen %s in %s/%s to open\n", screen, stage, scene);
        return QE_OK;
    }
    // A screen can be open only once in a scene through this call; a repeated attach is refused.
    for (uint32_t i = 0; i < target->getOpenCount(); ++i) {
        if (target->getOpenScreen(i) == node)
            return qeSetErrno(QE_EDOOFUS);
    }
    const QEerrno err = target->openScreen(static_cast<QeUIScreen*>(node));
    if (err == QE_OK)
        qeTraceChannel("UI", "Screen %s opened in %s/%s\n", screen, stage, scene);
    return err;
}

QEerrno QeUISystem::detachFromControl(const char* stage, const char* scene, const char* screen)
{
    if (!(named(stage) && named(scene) && named(screen)) || !isInitialised())
        return qeSetErrno(QE_EDOOFUS);
    QeUIScene* target = findScene(stages, stage, scene);
    QeUINodeBase* node = screens->findByName(screen);
    if (target == nullptr || node == nullptr || node->typeTag() != QeUIScreen::kTag)
        return qeSetErrno(QE_EDOOFUS);
    return target->closeScreen(static_cast<QeUIScreen*>(node));
}

bool QeUISystem::isScreenOpen(const char* stage, const char* scene, const char* screen) const
{
    if (!(named(stage) && named(scene) && named(screen)) || !isInitialised())
        return false;
    const QeUIScene* target = findScene(stages, stage, scene);
    const QeUINodeBase* node = screens->findByName(screen);
    // Nodes are compared by address, so one that is not a screen simply fails to match and needs
    // no type check here.
    for (uint32_t i = 0; target != nullptr && node != nullptr && i < target->getOpenCount(); ++i) {
        if (target->getOpenScreen(i) == node)
            return true;
    }
    return false;
}

QEerrno QeUISystem::addControlListener(const char* stage, const char* scene, uint32_t source)
{
    if (!(named(stage) && named(scene)))
        return qeSetErrno(QE_EDOOFUS);
    if (!isInitialised())
        return QE_OK;
    QeUIScene* target = findScene(stages, stage, scene);
    if (target == nullptr) {
        // The flow adds its listeners whether or not a package brought the scene.
        qeTraceChannel("UI", "No scene %s/%s to listen to\n", stage, scene);
        return QE_OK;
    }
    // A scene takes each source once; adding it again gives QE_EINVAL.
    if (target->getInput().hasSource(int32_t(source)))
        return qeSetErrno(QE_EINVAL);
    return target->getInput().addSource(int32_t(source));
}

QEerrno QeUISystem::clearControlListeners(const char* stage, const char* scene)
{
    if (!(named(stage) && named(scene)) || !isInitialised())
        return qeSetErrno(QE_EDOOFUS);
    QeUIScene* target = findScene(stages, stage, scene);
    if (target == nullptr)
        return qeSetErrno(QE_EDOOFUS);
    target->getInput().clearSources();
    return QE_OK;
}

QEerrno QeUISystem::onLayoutAssetLoad(QeUILayoutAsset& asset)
{
    if (!isInitialised())
        return qeSetErrno(QE_EDOOFUS);
    if (asset.loader != nullptr || asset.root != nullptr || asset.state != 0)
        return qeSetErrno(QE_EINVAL);
    // finishLayout lists failed loads as well, so an asset on this list has to go through
    // unloadLayout before it can be loaded again, whatever its result was.
    for (QeUILayoutAsset* loaded : loadedLayouts) {
        if (loaded == &asset)
            return qeSetErrno(QE_EINVAL);
    }
    asset.state = 1;
    if (!asset.hasContent) {
        finishLayout(asset, qeSetErrno(QE_EIO));
        return QE_EIO;
    }
    QeIAllocPool& allocator = owner->getAllocator();
    asset.loader = qeNewFromPool<QeUILayoutLoader>(&allocator, *owner, *elementFactories, overrides, asset.package);
    if (asset.loader == nullptr) {
        finishLayout(asset, qeSetErrno(QE_ENOMEM));
        return QE_ENOMEM;
    }
    if (layoutReadHook != nullptr)
        asset.loader->setReadHook(layoutReadHook, layoutReadContext);
    const QEerrno result = asset.loader->begin();
    // QE_EAGAIN means that more steps are needed, which update takes through the pending list. If
    // the list cannot hold the asset, the load ends at once with QE_ENOMEM.
    if (result == QE_EAGAIN && pendingLayouts.pushBack(&asset) == QE_OK)
        return QE_EAGAIN;
    finishLayout(asset, result == QE_EAGAIN ? qeSetErrno(QE_ENOMEM) : result);
    return asset.result;
}

void QeUISystem::finishLayout(QeUILayoutAsset& asset, QEerrno result)
{
    if (asset.loader != nullptr) {
        // The tree is taken from the loader before the loader is deleted. After a failed load root
        // stays null and the tree steps below are skipped.
        if (result == QE_OK)
            asset.root = asset.loader->takeRoot();
        qeDeleteFromPoolAndNull(&owner->getAllocator(), asset.loader);
    }
    if (asset.root != nullptr) {
        asset.root->applyInheritedSettings();
        asset.root->raiseTextLayers();
        QeUIElementAnimation::bindTree(*asset.root);
        ++layoutRefreshes;
    }
    asset.result = result;
    if (loadedLayouts.pushBack(&asset) != QE_OK)
        qeTraceChannel("UI", "Loaded-layout list full; a layout is not listed\n");
    asset.state = 0;
}

// One element of the oldest pending layout; false when none waits.
bool QeUISystem::stepOldestLayout()
{
    if (pendingLayouts.isEmpty())
        return false;
    QeUILayoutAsset& asset = *pendingLayouts[0];
    const QEerrno result = asset.loader->step();
    if (result != QE_EAGAIN) {
        // Taken off the pending list before finishLayout puts it on the loaded one, so the asset
        // is not on both.
        pendingLayouts.eraseAt(0);
        finishLayout(asset, result);
    }
    return true;
}

QEerrno QeUISystem::unloadLayout(QeUILayoutAsset& asset)
{
    bool known = false;
    for (uint32_t i = 0; i < pendingLayouts.size(); ++i) {
        if (pendingLayouts[i] == &asset) {
            pendingLayouts.eraseAt(i);
            known = true;
            break;
        }
    }
    for (uint32_t i = 0; i < loadedLayouts.size(); ++i) {
        if (loadedLayouts[i] == &asset) {
            loadedLayouts.eraseAt(i);
            known = true;
            break;
        }
    }
    if (!known)
        return qeSetErrno(QE_ENOENT);
    // Still set when the asset was pending, and the load is then abandoned; finishLayout has
    // already nulled it for a finished one.
    qeDeleteFromPoolAndNull(&owner->getAllocator(), asset.loader);
    // A layout without root (its load failed) has nothing to release.
    if (asset.root != nullptr)
        retireTree(asset.root);
    asset.root = nullptr;
    asset.state = 0;
    return QE_OK;
}

void QeUISystem::retireTree(QeUIElementBase* root)
{
    // The half being filled may name the tree's elements, and is dropped; the published half
    // is the render thread's until the frame is done, and the tree stays with it until then.
    const bool ready = renderReady;
    beginRefresh();
    currentCameraElement = nullptr;
    // The ids are unbound now although the tree may live on until the frame is done, so they no
    // longer lead to elements of an unloaded layout.
    unbindTreeIds(*root);
    qeUINoteLayoutMoved();
    if (retiredTrees.pushBack(root) != QE_OK) {
        // No room to keep it: the published half is dropped with it, as nothing may draw it.
        qeTraceChannel("UI", "UI system: more than %u layouts unloaded in a frame; one goes at once\n",
                       kMaxRetiredTrees);
        if (renderPlugin != nullptr)
            renderPlugin->forgetPublished();
        elementFactories->destroyTree(root);
    }
    // Puts back the value read before beginRefresh, so unloading a layout does not itself change
    // this flag.
    renderReady = ready;
}

void QeUISystem::unbindTreeIds(QeUIElementBase& root)
{
    root.unbindElementId();
    for (uint32_t i = 0; i < root.getChildCount(); ++i)
        unbindTreeIds(*root.getChild(i));
}

void QeUISystem::destroyRetiredTrees()
{
    // Call this only when the render thread is done with the published half, since that half may
    // still name these elements.
    for (uint32_t i = 0; i < retiredTrees.size(); ++i)
        elementFactories->destroyTree(retiredTrees[i]);
    retiredTrees.clear();
}

void QeUISystem::update(double realTime)
{
    // Counted even without initialise, because notifyFlowPoint compares it to hold back a second
    // headless point in the same update.
    ++updates;
    updateHeadlessScreens();
    if (!isInitialised())
        return;
    frameTime = float(realTime);
    for (uint32_t i = 0; i < stages->size(); ++i)
        stages->at(i)->update(frameTime);
    dispatcher->drain();
    xAnimPlayers->advance(frameTime);
    // Packages and layouts share one budget counted from here, packages first. With 2 ms, packages
    // that take 1.5 ms leave 0.5 ms for layouts; once the budget is spent, layouts wait for a
    // later update.
    const double start = now();
    processBuildJobs(start);
    while (now() - start < double(assetBudgetMs) && stepOldestLayout()) {
    }
}

void QeUISystem::updateHeadlessScreens()
{
    if (screenHost == nullptr)
        return;
    // Asked every frame, so a press made while no screen is ready is not kept for the next one.
    const bool pressed = screenHost->isSelectPressed();
    // The host gets null here when none of the headless points has a callback.
    screenHost->flowScreenUp(waitedFlowPoint());
    const char* point = readyHeadlessScreen();
    if (point == nullptr)
        return;
    screenHost->screenWaitsForSelect(point);
    if (!pressed || strcmp(point, firedPoint) == 0)
        return;
    if (strcmp(point, "feComplete") == 0 && screenHost->skipFrontEnd())
        screenHost->selectQuickRace();
    qeTraceChannel("UI", "Flow point %s\n", point);
    pointFiredInUpdate = updates;
    // Stored before the callbacks run, because a callback that adds or removes one of this name
    // clears firedPoint. Storing it afterwards would undo that and block the new wait.
    qeFixedStringCopy(firedPoint, sizeof firedPoint, point);
    screenHost->flowPointReached(point);
    fireFlowCallback(point);
}

uint32_t QeUISystem::notifyFlowPoint(const char* name, uint32_t data)
{
    bool covered = false;
    for (const char* point : kHeadlessPoints)
        covered = covered || strcmp(point, name) == 0;
    // Without a host, or for a name that is not a headless point, the callbacks fire directly and
    // the checks below do not apply.
    if (screenHost == nullptr || !covered)
        return fireFlowCallback(name, data);
    const char* ready = readyHeadlessScreen();
    // The point has to be the one ready now, must not be the last one fired, and no point may have
    // fired in this update. A notification for a headless point made from inside such a firing
    // therefore returns 0.
    if (ready == nullptr || strcmp(ready, name) != 0 || pointFiredInUpdate == updates || strcmp(name, firedPoint) == 0 ||
        !screenHost->letsScreenFire(name))
        return 0;
    qeTraceChannel("UI", "Flow point %s\n", name);
    pointFiredInUpdate = updates;
    qeFixedStringCopy(firedPoint, sizeof firedPoint, name);
    screenHost->flowPointReached(name);
    return fireFlowCallback(name, data);
}

const char* QeUISystem::waitedFlowPoint() const
{
    // Gives the first point with a callback whether or not its condition holds. While boot sets
    // are loading this can answer BootComplete when readyHeadlessScreen answers null.
    for (const char* point : kHeadlessPoints)
        if (hasFlowCallback(point))
            return point;
    return nullptr;
}

// Picks the first point in flow order that has a callback and whose condition holds. It uses
// screenHost unchecked, so callers test that first. A fired point is still returned while its
// callback stays registered, so later points wait until that callback is removed.
const char* QeUISystem::readyHeadlessScreen()
{
    // One press moves one screen on.
    for (const char* point : kHeadlessPoints) {
        if (!hasFlowCallback(point))
            continue;
        // A point that is not ready is passed over, so a later one with a callback can still be
        // returned.
        if (strcmp(point, "BootComplete") == 0 && !(booterActive && screenHost->areBootSetsLoaded()))
            continue;
        if (strcmp(point, "loading_complete") == 0 && !screenHost->isRaceLoadDone())
            continue;
        return point;
    }
    return nullptr;
}

} // namespace qevo
