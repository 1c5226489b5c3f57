/*
 * Sets up and tears down what animation playback shares, and drives it frame by frame. Initialise
 * goes from the pool to the asset factories, then the job pool, player list and ticker array, and
 * last hands the player list to the static component factory records. schedulerEntry runs the
 * tickers and starts the players' jobs; completeJobs has to follow before players are added or
 * removed. Shutdown clears the records, waits for running jobs, frees the frame objects and then
 * unregisters the factories. A failed initialise undoes nothing; shutdown or the destructor
 * releases what was made.
 */
#include "engine/systems/animation/module/QeAnimModule.h"

#include "engine/systems/debug/QePropertiesModule.h"
#include "architecture/low_level/assets/QeAssetFactoryRegistration.h"
#include "architecture/low_level/assets/QeDSTAssetSystem.h"
#include "base/core/QeConfig.h"
#include "base/core/QeObjectTypeInfo.h"
#include "base/core/containers/QeArray.h"
#include "base/core/memory/QePoolNew.h"
#include "engine/systems/animation/components/QeAnimComponentFactory.h"
#include "engine/systems/animation/keyframes/QeKeyframeSemantic.h"
#include "engine/systems/animation/module/QeAnimAssets.h"
#include "engine/systems/animation/playback/QeAnimJobs.h"
#include "engine/systems/animation/playback/QeAnimPlayer.h"
#include "engine/systems/animation/playback/QeAnimPlayerList.h"
#include "engine/systems/services/QeApplicationStorage.h"
#include "engine/systems/world/builder/QeGameObjectBuilderModule.h"
#include "engine/systems/world/builder/QeGameObjectDefinitions.h"
#include "tasks/jobs/QeWorkerMap.h"
#include "tasks/modules/QeApplicationServices.h"
#include "tasks/modules/QeFrameTiming.h"
#include "tasks/modules/QeModuleCreator.h"

namespace qevo {

const QeObjectTypeInfo QeAnimModule::typeInfo("AnimModule", "QeAnimModule", &QeModule::typeInfo);

namespace {
QeModuleCreatorOf<QeAnimModule> s_creator("QeAnimModule");

// Entry i is the type of factories[i], so this order is also the order of registration, of
// unregistration and of getFactory's index.
const uint32_t kFactoryTypes[QeAnimModule::kFactoryCount] = {QE_ASSET_TYPE_ANPA, QE_ASSET_TYPE_ANST,
                                                             QE_ASSET_TYPE_ANCL, QE_ASSET_TYPE_ASET};
const uint32_t kDefaultPlayerCapacity = 128;
const uint32_t kDefaultTickerCapacity = 64;
} // namespace

const QeObjectTypeInfo* QeAnimModule::getTypeInfo() const
{
    return &typeInfo;
}

QeAnimModule::~QeAnimModule()
{
    shutdown();
    // Factories the asset system would not let go of are kept as long as it still holds them.
    for (uint32_t i = 0; i < kFactoryCount; ++i) {
        // After shutdown, a slot is still filled only if its factory was not unregistered. It is
        // freed here when there is no asset system or when the lookup for its type gives something
        // else.
        if (factories[i] != nullptr && (assets == nullptr || assets->findFactory(kFactoryTypes[i]) != factories[i]))
            qeDeleteFromPoolAndNull(pool, factories[i]);
    }
}

QEerrno QeAnimModule::resolveDependencies(QeModuleSystem& system)
{
    // The three lookups overwrite whatever setApplication and setBuilder stored, even with null.
    application = qeFindApplicationServices(&system);
    builder = static_cast<QeGameObjectBuilderModule*>(
        qeFindModuleOfType(&system, "GameObjectBuilder", QeGameObjectBuilderModule::typeInfo));
    properties = static_cast<QePropertiesModule*>(qeFindModuleOfType(&system, "Properties", QePropertiesModule::typeInfo));
    return application != nullptr && builder != nullptr && properties != nullptr ? QE_OK : qeSetErrno(QE_EINVAL);
}

static uint32_t setting(QeApplicationServices* application, const char* key, uint32_t fallback)
{
    // Preset so that a missing application or config yields the fallback.
    uint32_t value = fallback;
    if (application != nullptr && application->getConfig() != nullptr)
        application->getConfig()->getSize(key, &value, fallback);
    return value;
}

QEerrno QeAnimModule::initialise()
{
    // A pool given through setPool wins over the application's.
    if (pool == nullptr && application != nullptr)
        pool = application->getPool("UPDATE", "IXO_ANIMATION");
    if (pool == nullptr)
        return qeSetErrno(QE_EFAULT);
    // Has to come before the avatar module's initialise, which fails without a keyframe pool.
    qeKeyframeSetPool(pool);
    QEerrno err = qeKeyframeSemanticTableCreate(
        setting(application, "Animation.initialStringsCapacity", QE_KEYFRAME_DEFAULT_STRINGS));
    if (err == QE_OK)
        err = registerFactories();
    if (err != QE_OK)
        return qeSetErrno(err);

    if (workers == nullptr && application != nullptr && application->getWorkerMap() != nullptr)
        workers = application->getWorkerMap()->findWorkerSet("Animation");
    // The null tests here and below let a repeated initialise keep the objects that an earlier,
    // failed one made.
    if (jobs == nullptr)
        jobs = qeNewFromPool<QeAnimJobPool>(pool, *pool);
    if (jobs == nullptr)
        return qeSetErrno(QE_ENOMEM);
    err = jobs->init(workers);
    if (err != QE_OK)
        return qeSetErrno(err);

    // The list is built from the job pool, so that comes first, and from the registry as it is
    // now: a later setRegistry does not reach it.
    if (players == nullptr)
        players = qeNewFromPool<QeAnimPlayerList>(pool, *pool, getRegistry(), *jobs);
    if (players == nullptr ||
        players->reserve(setting(application, "Animation.initialAnimPlayerCapacity", kDefaultPlayerCapacity)) != QE_OK)
        return qeSetErrno(QE_ENOMEM);

    if (tickers == nullptr)
        tickers = qeNewFromPool<QeArray<QeAnimEventTicker*>>(pool, *pool);
    if (tickers == nullptr ||
        tickers->reserve(setting(application, "Animation.initialAnimArrayCapacity", kDefaultTickerCapacity)) != QE_OK)
        return qeSetErrno(QE_ENOMEM);
    // Left until last so that the component factories see the player list only once everything
    // else has succeeded.
    registerComponentFactories();
    return QE_OK;
}

void QeAnimModule::registerComponentFactories()
{
    QeAnimComponentFactory* records[2] = {&qeAnimComponentFactory(), &qeMultiAnimComponentFactory()};
    for (QeAnimComponentFactory* record : records) {
        // The records are shared by the whole process, so the module initialised last is the one
        // they point to.
        record->players = players;
        record->module = this;
    }
    // Without a builder the records still lead to this module; only their entry in the definitions
    // list is left out.
    QeGameObjectDefinitions* definitions = builder != nullptr ? builder->getDefinitions() : nullptr;
    if (definitions == nullptr)
        return;
    // The records are static: linking one twice into the list would make it a loop.
    for (QeAnimComponentFactory* record : records) {
        if (definitions->factories.find(record->typeName) != record)
            definitions->factories.add(*record, *pool);
    }
}

QEerrno QeAnimModule::registerFactories()
{
    if (assets == nullptr && application != nullptr && application->getStorage() != nullptr)
        assets = application->getStorage()->getAssetSystem();
    // Returned unrecorded, as initialise records the code.
    if (assets == nullptr)
        return QE_EFAULT;
    for (uint32_t i = 0; i < kFactoryCount; ++i) {
        // Filled slots are skipped, so a retry goes on where the last call stopped: if ANCL
        // failed, ANPA and ANST stay registered and are not made again.
        if (factories[i] != nullptr)
            continue;
        // The type is given twice, once for the registration and once, with the asset system, for
        // the factory's constructor.
        const QEerrno err =
            qeRegisterNewAssetFactory(*assets, kFactoryTypes[i], pool, &factories[i], kFactoryTypes[i], assets);
        if (err != QE_OK)
            return err;
    }
    return QE_OK;
}

QEerrno QeAnimModule::schedulerEntry(const QeFrameTiming& timing)
{
    if (tickers != nullptr) {
        // Tickers run before the players' jobs start, so key events are fired ahead of this
        // frame's evaluation. The loop walks the array that addTicker and removeTicker change, so
        // a tick must not call them.
        for (QeAnimEventTicker* ticker : *tickers)
            ticker->tick(timing.gameDelta);
    }
    if (players != nullptr)
        players->update(static_cast<float>(timing.gameDelta));
    return QE_OK;
}

void QeAnimModule::completeJobs()
{
    if (players != nullptr)
        players->complete();
}

void QeAnimModule::releaseFrameState()
{
    // Components made from now on get no player list to join.
    for (QeAnimComponentFactory* record : {&qeAnimComponentFactory(), &qeMultiAnimComponentFactory()}) {
        // Another module may have taken over the records since; its pointers are left alone.
        if (record->module == this) {
            record->players = nullptr;
            record->module = nullptr;
        }
    }
    // Running jobs must end before the job pool and players they use are freed.
    if (players != nullptr)
        players->complete();
    qeDeleteFromPoolAndNull(pool, jobs);
    qeDeleteFromPoolAndNull(pool, tickers);
    qeDeleteFromPoolAndNull(pool, players);
}

QEerrno QeAnimModule::shutdown()
{
    releaseFrameState();
    for (uint32_t i = 0; i < kFactoryCount; ++i) {
        if (factories[i] == nullptr)
            continue;
        if (assets == nullptr)
            return qeSetErrno(QE_EFAULT);
        // Example: if ANCL (index 2) fails, slots 0 and 1 are already null and 2 and 3 stay
        // filled, so the next shutdown starts again at ANCL. The jobs, tickers and players are
        // gone by then in either case.
        QEerrno err = assets->unregisterFactory(factories[i]);
        if (err != QE_OK)
            return qeSetErrno(err);
        qeDeleteFromPoolAndNull(pool, factories[i]);
    }
    return QE_OK;
}

QEerrno QeAnimModule::addPlayer(QeAnimPlayer* player)
{
    // Before initialise and after shutdown there is no list: adding then reports 12 and removing
    // 2.
    return players != nullptr ? players->add(player) : qeSetErrno(QE_ENOMEM);
}

QEerrno QeAnimModule::removePlayer(QeAnimPlayer* player)
{
    return players != nullptr ? players->remove(player) : qeSetErrno(QE_ENOENT);
}

QEerrno QeAnimModule::addTicker(QeAnimEventTicker* ticker)
{
    return tickers != nullptr ? tickers->pushBack(ticker) : qeSetErrno(QE_ENOMEM);
}

QEerrno QeAnimModule::removeTicker(QeAnimEventTicker* ticker)
{
    return tickers != nullptr ? tickers->removeValue(ticker) : qeSetErrno(QE_ENOENT);
}

uint32_t QeAnimModule::tickerCount() const
{
    return tickers != nullptr ? tickers->size() : 0;
}

QePropertyRegistry* QeAnimModule::getRegistry() const
{
    // A registry set by the host goes before the properties module's.
    if (registry != nullptr)
        return registry;
    return properties != nullptr ? properties->getRegistry() : nullptr;
}

} // namespace qevo
