// The achievements module (listed as "Achievements", type record "AchievementsModule"): owns
// the platform back-end, keeps it pointed at the primary local user, ticks it every frame and
// lets the game award achievements. Which achievements exist comes from the definitions
// document "system/achievements.xml"; when they are earned is the game's business. Every
// operation runs on the update thread; the back-end's platform work runs on the worker set
// "generic_workers".
#pragma once
#include "architecture/high_level/net_session/QeLocalUsers.h"
#include "tasks/modules/QeModule.h"

#include <cstdint>

namespace qevo {

class QeAchievementsModule;
class QeAchievementsSteam;
class QeApplicationServices;
class QeIAllocPool;
class QePresenceModule;
class QeWorkerSet;

class QeAchievementsModule : public QeModule {
public:
    static const QeObjectTypeInfo typeInfo; // "AchievementsModule", parent "Module"
    const QeObjectTypeInfo* getTypeInfo() const override;
    QeAchievementsModule();
    ~QeAchievementsModule() override;

    // Set before initialise by whoever runs the module without an application (tests);
    // otherwise the pool is "ACHIEVEMENTS" of "UPDATE" and the workers the worker map's
    // "generic_workers". Definitions given here replace the document's.
    void setPool(QeIAllocPool* newPool) { pool = newPool; }
    void setWorkers(QeWorkerSet* set) { workers = set; }
    void setDefinitions(const void* document, uint32_t size)
    {
        definitions = document;
        definitionsSize = size;
    }

    // "Application" and "Presence" are required: 22 for the first one missing or of another type.
    QEerrno resolveDependencies(QeModuleSystem& system) override;
    // Listens to the presence module's local users, makes the back-end and reads the
    // definitions (a document that cannot be read leaves no achievements, with a trace line).
    // 88 without the pool, the worker set or the back-end.
    QEerrno initialise() override;
    // Hands a new primary user to the back-end, then ticks it with the frame's real time. 0.
    QEerrno update(const QeFrameTiming& timing) override;
    // Stops listening and destroys the back-end (after its last job); 0.
    QEerrno shutdown() override;

    // Awards achievement `id` to `user`: 2 (recorded) without a back-end or for an unknown id.
    // An achievement whose state is not ready is refreshed first; one already unlocked for the
    // user is not sent again. 0 otherwise (the unlock itself completes on the workers).
    QEerrno awardAchievement(const QeLocalUser* user, uint32_t id);

    QeAchievementsSteam* getBackend() const { return backend; }

private:
    // Forwards the local users' notifications the back-end cares about.
    class UsersListener : public QeLocalUsersListener {
    public:
        QeAchievementsModule* owner = nullptr;
        void onPrimaryUserChanged(QeLocalUser* user) override;
        void onUserStatsReady(QeLocalUser& user) override;
    };

    void readDefinitions();

    UsersListener listener;
    QeIAllocPool* pool = nullptr;
    QeApplicationServices* application = nullptr;
    QePresenceModule* presence = nullptr;
    QeAchievementsSteam* backend = nullptr; // owned, from pool
    QeLocalUser* lastPrimaryUser = nullptr; // the user last handed to the back-end
    QeWorkerSet* workers = nullptr;
    QeLocalUsers* listenedTo = nullptr;     // the local users the listener is registered with
    const void* definitions = nullptr;      // not owned
    uint32_t definitionsSize = 0;
};

} // namespace qevo
