// The module tracks the primary user itself as well as hearing of it: a change reaches the
// back-end in the first update after it, whichever comes first, and the back-end ignores the
// same user twice.
#include "engine/systems/achievements/QeAchievementsModule.h"

#include "architecture/low_level/storage/manager/QeStorageReadWhole.h"
#include "base/core/QeObjectTypeInfo.h"
#include "base/core/QeTrace.h"
#include "base/core/memory/QeAllocPool.h"
#include "base/core/memory/QePoolNew.h"
#include "engine/systems/achievements/QeAchievementsSteam.h"
#include "engine/systems/presence/QePresenceModule.h"
#include "tasks/jobs/QeWorkerMap.h"
#include "tasks/modules/QeApplicationServices.h"
#include "tasks/modules/QeFrameTiming.h"
#include "tasks/modules/QeModuleCreator.h"

namespace qevo {

// Connects the game to the platform achievements back-end. resolveDependencies() has to run first,
// since initialise() takes the local users from the presence module and the pool and workers from
// the application, then builds the back-end and feeds it the definitions. From then on user
// changes arrive through the listener and through polling in update(), while awardAchievement()
// looks an achievement up by id and queues its unlock. shutdown() undoes the setup and also runs
// from the destructor.
const QeObjectTypeInfo QeAchievementsModule::typeInfo("AchievementsModule", "QeAchievementsModule", &QeModule::typeInfo);

namespace {

QeModuleCreatorOf<QeAchievementsModule> s_creator("QeAchievementsModule");

const char* const kDefinitionsPath = "system/achievements.xml";

} // namespace

// Leaves lastPrimaryUser alone, so the next update() passes the same user again and setUser()
// returns at once.
void QeAchievementsModule::UsersListener::onPrimaryUserChanged(QeLocalUser* user)
{
    if (owner->backend != nullptr)
        owner->backend->setUser(user);
}

void QeAchievementsModule::UsersListener::onUserStatsReady(QeLocalUser& user)
{
    // Forwarded for whichever user is reported, not just the primary one.
    if (owner->backend != nullptr)
        owner->backend->onUserStatsReady(user);
}

QeAchievementsModule::QeAchievementsModule()
{
    listener.owner = this;
}

const QeObjectTypeInfo* QeAchievementsModule::getTypeInfo() const
{
    return &typeInfo;
}

QeAchievementsModule::~QeAchievementsModule()
{
    // A second run after an explicit shutdown is harmless, because listenedTo is already null by
    // then.
    shutdown();
}

QEerrno QeAchievementsModule::resolveDependencies(QeModuleSystem& system)
{
    application = qeFindApplicationServices(&system);
    if (application == nullptr)
        return qeSetErrno(QE_EINVAL);
    // The cast relies on the lookup being given QePresenceModule's own type record.
    presence = static_cast<QePresenceModule*>(qeFindModuleOfType(&system, "Presence", QePresenceModule::typeInfo));
    if (presence == nullptr)
        return qeSetErrno(QE_EINVAL);
    return QE_OK;
}

QEerrno QeAchievementsModule::initialise()
{
    QeLocalUsers* users = presence != nullptr ? presence->getLocalUsers() : nullptr;
    // listenedTo is set only once registration succeeds, so a repeated initialise does not
    // register twice and shutdown removes only what was added.
    if (users != nullptr && listenedTo == nullptr && users->addListener(&listener) == QE_OK)
        listenedTo = users;
    if (application != nullptr) {
        // A pool or worker set supplied through the setters is kept.
        if (pool == nullptr)
            pool = application->getPool("UPDATE", "ACHIEVEMENTS");
        if (workers == nullptr && application->getWorkerMap() != nullptr)
            workers = application->getWorkerMap()->findWorkerSet("generic_workers");
    }
    // The pool appears three times: it supplies the object itself, then serves as its pool and as
    // its scratch memory.
    if (pool != nullptr && workers != nullptr && backend == nullptr)
        backend = qeNewFromPool<QeAchievementsSteam>(pool, pool, pool, workers);
    // Makes the next update() hand over the primary user, even one known before a restart.
    lastPrimaryUser = nullptr;
    if (pool == nullptr || workers == nullptr || backend == nullptr)
        return qeSetErrno(QE_EDOOFUS);
    readDefinitions();
    return QE_OK;
}

void QeAchievementsModule::readDefinitions()
{
    // The caller keeps ownership of this memory, so it is not released here.
    if (definitions != nullptr) {
        backend->loadDefinitions(definitions, definitionsSize);
        return;
    }
    QeStorageManager* storage = application != nullptr ? application->getStorageManager() : nullptr;
    if (storage == nullptr) {
        qeTrace("Achievements: no storage; no achievements are defined\n");
        return;
    }
    void* data = nullptr;
    uint32_t size = 0;
    const QEerrno err = qeStorageReadWhole(*storage, kDefinitionsPath, pool, &data, &size);
    if (err != QE_OK) {
        qeTrace("Achievements: cannot read \"%s\" (%d); no achievements are defined\n", kDefinitionsPath, int(err));
        return;
    }
    backend->loadDefinitions(data, size);
    // The back-end has copied the ids and names into its own array, so the text can go.
    pool->deallocate(data);
    qeTrace("Achievements: %u defined\n", backend->getAchievementCount());
}

QEerrno QeAchievementsModule::update(const QeFrameTiming& timing)
{
    QeLocalUsers* users = presence != nullptr ? presence->getLocalUsers() : nullptr;
    QeLocalUser* primary = users != nullptr ? users->getPrimaryUser() : nullptr;
    // Comes before the tick, so the refresh queued for a new user can start in the same frame.
    if (primary != lastPrimaryUser) {
        if (backend != nullptr)
            backend->setUser(primary);
        lastPrimaryUser = primary;
    }
    if (backend != nullptr)
        backend->tick(timing.realDelta);
    return QE_OK;
}

QEerrno QeAchievementsModule::shutdown()
{
    // The local users outlive us only until the presence module shuts down: stop listening first.
    if (listenedTo != nullptr) {
        listenedTo->removeListener(&listener);
        listenedTo = nullptr;
    }
    if (pool != nullptr)
        qeDeleteFromPoolAndNull(pool, backend);
    lastPrimaryUser = nullptr;
    return QE_OK;
}

QEerrno QeAchievementsModule::awardAchievement(const QeLocalUser* user, uint32_t id)
{
    QeAchievement* achievement = backend != nullptr ? backend->findAchievement(id) : nullptr;
    if (achievement == nullptr)
        return qeSetErrno(QE_ENOENT);
    // Only queues the refresh and does not wait. Requests are worked in order, so it is done
    // before the unlock below, and its failure does not stop the award.
    if (!achievement->isReady())
        achievement->refresh(false, true, false);
    // A null user or one with too high an index gives -1; nothing is sent and the result is still
    // QE_OK.
    const int32_t index = achievement->getUserIndex(user);
    if (index >= 0 && !achievement->isUnlocked(uint32_t(index)))
        achievement->unlock(user, achievement->getPlatformName());
    return QE_OK;
}

} // namespace qevo
