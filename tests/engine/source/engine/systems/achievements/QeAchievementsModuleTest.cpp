// The achievements module and its back-end: the primary user followed once per change, awards
// that are sent only when needed (a refresh first while the state is not ready), unknown ids,
// records that survive a restart, damaged records, the definitions document, and the work done
// on real worker threads.
#include "engine/systems/achievements/QeAchievementsModule.h"

#include "architecture/high_level/net_session/QeLocalUsers.h"
#include "base/core/QeConfig.h"
#include "base/core/QeTrace.h"
#include "base/core/threads/QeThread.h"
#include "engine/systems/achievements/QeAchievementsSteam.h"
#include "engine/systems/presence/QePresenceModule.h"
#include "engine/systems/input/QeInputSystemModule.h"
#include "platform/steam/SteamAchievementStore.h"
#include "support/QeFakeModuleSystem.h"
#include "support/QeTestHeap.h"
#include "support/QeTestPool.h"
#include "support/QeTestSupport.h"
#include "tasks/jobs/QeWorkerSet.h"
#include "tasks/modules/QeApplicationServices.h"
#include "tasks/modules/QeFrameTiming.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

using namespace qevo;

namespace {

// Trace lines of the test that are about achievement records; the hook may run on a worker.
std::mutex g_traceLock;
// Only the test of damaged records installs the hook, and its jobs run inline on the test's
// thread, so that test reads and clears the list without taking the lock.
std::vector<std::string> g_recordLines;
void collectTrace(const char*, const char* message)
{
    if (strstr(message, "the record of") != nullptr) {
        std::lock_guard<std::mutex> hold(g_traceLock);
        // The message is copied into a string, so the list does not depend on how long the caller
        // keeps its buffer.
        g_recordLines.push_back(message);
    }
}

// The gap between ids 1 and 7 is used by the award tests, which take 2 as an unknown id. The
// document is passed on without its terminating zero, hence the sizeof minus one in the callers.
const char kDefinitions[] = "<achievements>\n"
                            "  <achievement id=\"1\" name=\"ACH_FIRST_WIN\"/>\n"
                            "  <achievement id=\"7\" name=\"ACH_CHAMPION\"/>\n"
                            "</achievements>\n";

// A worker set with one worker that never runs: the test works its jobs off by hand.
struct HeldWorkers {
    HeldWorkers() : worker(&heap, 3, 0), set(&heap, 4096)
    {
        EXPECT_TRUE(worker.attach(&set));
        set.addWorker(&worker);
    }
    // Runs every job the set holds; how many ran.
    int runPending()
    {
        int ran = 0;
        // The set is asked again after every job, so a job that gets queued while another one runs
        // is worked off in the same call and counted.
        while (QeWorkerJob* job = set.takeJob()) {
            job->run(nullptr);
            job->setState(0);
            ++ran;
        }
        return ran;
    }
    // Declared first because the worker and the set are built on this heap; in destruction the set
    // goes first, then the worker, then the heap.
    qetest::QeTestHeap heap{"workers", 1u << 20};
    QeWorkerThread worker;
    QeWorkerSet set;
};

// Prepares the settings, the application and a running presence module with the local user alice,
// but not the achievements module. Tests create that themselves, mostly through start(), so that
// they can put a record in place beforehand or choose how jobs run.
struct Achievements : ::testing::Test {
    void SetUp() override
    {
        // Each test gets a directory named after itself, so the record files of one test cannot
        // show up in another.
        root = qetest::scratchDir(
            (std::string("achievements_") + ::testing::UnitTest::GetInstance()->current_test_info()->name()).c_str());
        // The records are written below this directory, where record() looks for them. The last
        // argument makes setenv replace the value left by the test before.
        setenv("XDG_DATA_HOME", root.c_str(), 1);
        ASSERT_EQ(config.init(otherPool), QE_OK);
        config.set("Online.localUserName", "alice");
        application.setConfig(&config);
        system.modules = {{"Application", &application}, {"InputSystem", &input}};
        presence.setPool(&pool);
        ASSERT_EQ(presence.resolveDependencies(system), QE_OK);
        ASSERT_EQ(presence.initialise(), QE_OK);
        // Presence joins the module table only after it has resolved its own dependencies and
        // started, so the achievements module finds it ready to use.
        system.modules["Presence"] = &presence;
        users = presence.getLocalUsers();
    }
    void TearDown() override
    {
        if (held != nullptr)
            held->runPending(); // the back-end waits for its job when it goes
        // The achievements module goes before presence, whose users it follows. The pool is
        // counted once both have let go of their memory.
        module.reset();
        presence.shutdown();
        EXPECT_EQ(pool.getLiveCount(), 0) << "the modules gave back everything";
    }
    // Starts a module over inline workers (null) or the held ones.
    void start(HeldWorkers* workers = nullptr)
    {
        held = workers;
        module = std::make_unique<QeAchievementsModule>();
        // Pool, workers and definitions have to be in place before initialise(), which creates the
        // back-end and fails with QE_EDOOFUS when the pool or the workers are absent.
        module->setPool(&pool);
        module->setWorkers(workers != nullptr ? &workers->set : &inlineSet);
        module->setDefinitions(kDefinitions, sizeof(kDefinitions) - 1);
        ASSERT_EQ(module->resolveDependencies(system), QE_OK);
        ASSERT_EQ(module->initialise(), QE_OK);
        // The module owns the back-end, so this pointer is stale after module.reset() and is
        // fetched anew by every start().
        backend = module->getBackend();
        ASSERT_NE(backend, nullptr);
        ASSERT_EQ(backend->getAchievementCount(), 2u);
    }
    void update() { EXPECT_EQ(module->update(timing), QE_OK); }
    std::string record(const char* user) { return qetest::readFile(root + "/tumblewheel/user/achievements/" + user + ".txt"); }

    std::string root;
    // Kept apart from otherPool because TearDown expects no live block in it at a time when the
    // settings and the fake module system still exist.
    qetest::QeTestPool pool;      // the modules'
    qetest::QeTestPool otherPool; // the settings' and the module system's
    qetest::QeTestHeap setHeap{"inline", 1u << 20};
    QeWorkerSet inlineSet{&setHeap, 4096}; // no worker: jobs run at once
    QeConfig config;
    qetest::QeFakeModuleSystem system{&otherPool};
    QeApplicationServices application;
    QeInputSystemModule input;
    QePresenceModule presence;
    QeLocalUsers* users = nullptr;
    std::unique_ptr<QeAchievementsModule> module;
    QeAchievementsSteam* backend = nullptr;
    HeldWorkers* held = nullptr;
    QeFrameTiming timing{false, false, 1.0 / 60.0, 1.0 / 60.0, 0.0, 0.0};
};

} // namespace

TEST_F(Achievements, DependenciesAndResources)
{
    struct Case {
        const char* removed;
        QEerrno expect;
    };
    for (const Case& c : {Case{"Application", QE_EINVAL}, Case{"Presence", QE_EINVAL}}) {
        qetest::QeFakeModuleSystem partial{&otherPool};
        partial.modules = system.modules;
        partial.modules.erase(c.removed);
        QeAchievementsModule achievements;
        EXPECT_EQ(achievements.resolveDependencies(partial), c.expect) << c.removed;
    }
    // The name Presence is found here but leads to an input module, so the lookup has to check the
    // type as well as the name.
    qetest::QeFakeModuleSystem wrongType{&otherPool};
    wrongType.modules = system.modules;
    wrongType.modules["Presence"] = &input;
    QeAchievementsModule achievements;
    EXPECT_EQ(achievements.resolveDependencies(wrongType), QE_EINVAL);

    // No pool in the application's contexts, no worker set, or a pool that refuses: 88, and
    // updates only follow the user while awards answer 2.
    for (int missing = 0; missing < 3; ++missing) {
        qetest::QeTestPool refusing;
        refusing.failAfter(0);
        QeAchievementsModule lacking;
        // Value 0 leaves out the pool, 1 leaves out the workers, and 2 supplies both but with a
        // pool that refuses its first allocation.
        if (missing != 0)
            lacking.setPool(missing == 2 ? &refusing : &pool);
        if (missing != 1)
            lacking.setWorkers(&inlineSet);
        ASSERT_EQ(lacking.resolveDependencies(system), QE_OK);
        EXPECT_EQ(lacking.initialise(), QE_EDOOFUS) << missing;
        EXPECT_EQ(lacking.update(timing), QE_OK);
        EXPECT_EQ(lacking.awardAchievement(users->getPrimaryUser(), 1), QE_ENOENT);
        EXPECT_EQ(lacking.shutdown(), QE_OK);
    }
}

TEST_F(Achievements, PrimaryUserChangeReachesTheBackendOnceInTheNextUpdate)
{
    start();
    EXPECT_EQ(backend->getUser(), nullptr);
    update();
    EXPECT_EQ(backend->getUser(), users->getUser(0));
    EXPECT_EQ(backend->getUserChangeCount(), 1u);
    presence.schedulerEntry(timing); // the queued notifications of the start arrive too
    EXPECT_EQ(backend->getUserChangeCount(), 1u);

    ASSERT_EQ(users->signIn(1, "bob"), QE_OK);
    users->setPrimaryUser(1);
    EXPECT_EQ(backend->getUser(), users->getUser(0)) << "not before the update";
    update();
    EXPECT_EQ(backend->getUser(), users->getUser(1));
    EXPECT_EQ(backend->getUserChangeCount(), 2u);
    // This further update settles the user change before the refresh count is taken, so the one
    // extra refresh below can be put down to the notification that presence delivers.
    update();
    const uint32_t refreshes = backend->getRefreshRequestCount();
    presence.schedulerEntry(timing); // the listener hears of it and forwards the same user
    update();
    EXPECT_EQ(backend->getUserChangeCount(), 2u);
    EXPECT_EQ(backend->getRefreshRequestCount(), refreshes + 1) << "bob's stats-ready news is forwarded";
}

TEST_F(Achievements, AwardsAreSentOnlyWhenNeeded)
{
    bool added = false;
    // The record is written straight through the store before the module exists, so the unlocked
    // state seen later can only have been read from the file.
    ASSERT_EQ(steam::UnlockUserAchievement("alice", "ACH_FIRST_WIN", &added), steam::ACHIEVEMENT_FILE_OK);
    start();
    update(); // alice becomes the user; her record is read at once (no workers)
    QeAchievement* win = backend->findAchievement(1);
    ASSERT_NE(win, nullptr);
    ASSERT_TRUE(win->isReady());
    EXPECT_TRUE(win->isUnlocked(0));
    const uint32_t refreshes = backend->getRefreshRequestCount();

    EXPECT_EQ(module->awardAchievement(users->getPrimaryUser(), 1), QE_OK);
    EXPECT_EQ(backend->getUnlockRequestCount(), 0u) << "already unlocked: nothing sent";
    EXPECT_EQ(backend->getRefreshRequestCount(), refreshes) << "ready: no refresh";

    EXPECT_EQ(module->awardAchievement(users->getPrimaryUser(), 7), QE_OK);
    EXPECT_EQ(backend->getUnlockRequestCount(), 1u);
    EXPECT_TRUE(backend->findAchievement(7)->isUnlocked(0));
    EXPECT_EQ(backend->getUnlocksWritten(), 1u);
    // Names stand in the order of unlocking: the first was put there by the store call above, the
    // second was appended by the award.
    EXPECT_EQ(record("alice"), "tumblewheel-achievements 1\nACH_FIRST_WIN\nACH_CHAMPION\n");
    EXPECT_EQ(module->awardAchievement(users->getPrimaryUser(), 7), QE_OK);
    EXPECT_EQ(backend->getUnlockRequestCount(), 1u) << "sent once";

    struct Case {
        uint32_t id;
        QEerrno expect;
    };
    // The values 0, 2 and 0xFFFFFFFF lie below, between and above the defined ids. Id 1 is already
    // unlocked and still answers QE_OK, so success does not mean that a request was sent.
    for (const Case& c : {Case{0, QE_ENOENT}, Case{2, QE_ENOENT}, Case{0xFFFFFFFF, QE_ENOENT}, Case{1, QE_OK}})
        EXPECT_EQ(module->awardAchievement(users->getPrimaryUser(), c.id), c.expect) << c.id;
}

TEST_F(Achievements, NotReadyAsksForARefreshThenTheUnlockInOneCall)
{
    HeldWorkers workers;
    start(&workers);
    update(); // alice: her refresh is queued, not run
    QeAchievement* win = backend->findAchievement(1);
    ASSERT_FALSE(win->isReady());
    // Taken after the user change has queued its refresh, so any refresh of the award's own would
    // raise the count.
    const uint32_t refreshes = backend->getRefreshRequestCount();
    EXPECT_EQ(module->awardAchievement(users->getPrimaryUser(), 1), QE_OK);
    EXPECT_EQ(backend->getUnlockRequestCount(), 1u);
    // The refresh queued by the user change is still waiting, so the award's is the same one.
    EXPECT_EQ(backend->getRefreshRequestCount(), refreshes);
    EXPECT_EQ(workers.runPending(), 1) << "one job works off the refresh, then the unlock";
    EXPECT_TRUE(win->isReady());
    EXPECT_TRUE(win->isUnlocked(0));
    EXPECT_EQ(record("alice"), "tumblewheel-achievements 1\nACH_FIRST_WIN\n");

    // A second user, not the current one: its flag is its own.
    ASSERT_EQ(users->signIn(2, "carol"), QE_OK);
    // Unlock flags are kept per user index: carol's award sets the flag at index 2 and leaves
    // alice's at index 0 alone.
    EXPECT_EQ(module->awardAchievement(users->getUser(2), 7), QE_OK);
    EXPECT_EQ(workers.runPending(), 1);
    EXPECT_TRUE(backend->findAchievement(7)->isUnlocked(2));
    EXPECT_FALSE(backend->findAchievement(7)->isUnlocked(0));

    // After a user change the state is not ready until the new record has been read.
    users->setPrimaryUser(2);
    update();
    EXPECT_FALSE(win->isReady());
    const uint32_t before = backend->getRefreshRequestCount();
    EXPECT_EQ(module->awardAchievement(users->getUser(2), 7), QE_OK);
    // The two requests are alice's for id 1 and carol's for id 7. The repeated award adds none,
    // even though the state is not ready at that moment.
    EXPECT_EQ(backend->getUnlockRequestCount(), 2u) << "carol's flag is set: no unlock";
    EXPECT_EQ(backend->getRefreshRequestCount(), before) << "the change's refresh is still queued";
    workers.runPending();
    EXPECT_TRUE(win->isReady());
    module.reset(); // before the held workers go
    // The workers are local to this test and gone when TearDown runs, which would otherwise call
    // runPending() through this pointer.
    held = nullptr;
}

TEST_F(Achievements, UnlocksAreReadBackAfterARestart)
{
    start();
    update();
    EXPECT_EQ(module->awardAchievement(users->getPrimaryUser(), 7), QE_OK);
    module.reset();
    start();
    // Starting the module reads no record; that happens when the first update hands over the user.
    // The flag is therefore still clear here and set after the update below.
    EXPECT_FALSE(backend->findAchievement(7)->isUnlocked(0));
    update();
    EXPECT_TRUE(backend->findAchievement(7)->isUnlocked(0));
    EXPECT_FALSE(backend->findAchievement(1)->isUnlocked(0));
}

TEST_F(Achievements, DamagedOrMissingRecordsReadAsNothingUnlocked)
{
    const QeTraceHook previous = qeSetTraceHook(&collectTrace);
    // The fourth image holds a valid name but lacks the header line, so the name must not count.
    // Null stands for no file at all; the file left by the previous round is removed then, and the
    // trace has to say "not there yet" instead of "damaged".
    const char* const images[] = {"", "tumblewheel-achievements 1\nACH FIRST\n", "\x01\x02", "ACH_FIRST_WIN\n", nullptr};
    for (const char* image : images) {
        const std::string path = root + "/tumblewheel/user/achievements/alice.txt";
        if (image != nullptr)
            qetest::writeFile(path, std::string(image));
        else
            std::remove(path.c_str());
        // Emptied for each image so that the first line examined below comes from this start.
        g_recordLines.clear();
        start();
        update();
        QeAchievement* win = backend->findAchievement(1);
        const char* what = image != nullptr ? image : "missing";
        // A record that cannot be used still leaves the state ready, with nothing unlocked.
        EXPECT_TRUE(win->isReady()) << what;
        EXPECT_FALSE(win->isUnlocked(0)) << what;
        ASSERT_FALSE(g_recordLines.empty()) << what;
        EXPECT_NE(g_recordLines[0].find(image != nullptr ? "damaged" : "not there yet"), std::string::npos) << g_recordLines[0];
        module.reset();
    }
    qeSetTraceHook(previous);
}

TEST(QeAchievementsSteam, DefinitionsDocument)
{
    struct Case {
        const char* document;
        QEerrno expect;
        uint32_t count;
    };
    // An entry with a bad id, a bad or absent name, or an id or name already taken is skipped and
    // the load still succeeds. A document that is not well formed fails as a whole, even after a
    // good entry. Ids may be hexadecimal, and the name of the root is not checked.
    const Case cases[] = {
        {"<achievements/>", QE_OK, 0},
        {"<a><achievement id=\"1\" name=\"ACH_A\"/><achievement id=\"0x10\" name=\"ACH_B\"/></a>", QE_OK, 2},
        {"<a><achievement id=\"1\" name=\"ACH_A\"/><achievement id=\"1\" name=\"ACH_B\"/></a>", QE_OK, 1},
        {"<a><achievement id=\"1\" name=\"ACH_A\"/><achievement id=\"2\" name=\"ACH_A\"/></a>", QE_OK, 1},
        {"<a><achievement id=\"x\" name=\"ACH_A\"/><achievement name=\"ACH_B\"/></a>", QE_OK, 0},
        {"<a><achievement id=\"1\" name=\"../ACH\"/><achievement id=\"2\"/></a>", QE_OK, 0},
        {"<a><other id=\"1\" name=\"ACH_A\"/></a>", QE_OK, 0},
        {"<a><achievement id=\"1\" name=\"ACH_A\"/>", QE_EINVAL, 0}, // cut short: nothing kept
        {"", QE_EINVAL, 0},
        {"not xml", QE_EINVAL, 0},
    };
    for (const Case& c : cases) {
        qetest::QeTestPool pool;
        {
            // No worker set is needed to load definitions. The inner block destroys the back-end
            // before the pool's live blocks are counted.
            QeAchievementsSteam backend(&pool, &pool, nullptr);
            EXPECT_EQ(backend.loadDefinitions(c.document, uint32_t(strlen(c.document))), c.expect) << c.document;
            EXPECT_EQ(backend.getAchievementCount(), c.count) << c.document;
        }
        EXPECT_EQ(pool.getLiveCount(), 0);
    }
    std::string many = "<a>";
    // The <= produces one entry more than the limit. The surplus is dropped without an error,
    // while a second load into the same back-end is refused.
    for (uint32_t i = 0; i <= QeAchievementsSteam::MAX_ACHIEVEMENTS; ++i)
        many += "<achievement id=\"" + std::to_string(i) + "\" name=\"ACH_" + std::to_string(i) + "\"/>";
    many += "</a>";
    qetest::QeTestPool pool;
    QeAchievementsSteam backend(&pool, &pool, nullptr);
    EXPECT_EQ(backend.loadDefinitions(many.data(), uint32_t(many.size())), QE_OK);
    EXPECT_EQ(backend.getAchievementCount(), QeAchievementsSteam::MAX_ACHIEVEMENTS);
    EXPECT_EQ(backend.loadDefinitions(many.data(), uint32_t(many.size())), QE_EALREADY);
}

// Real worker threads: awards from the update thread while the jobs read and write records.
TEST_F(Achievements, WorksOnRealWorkerThreads)
{
    qetest::QeTestHeap heap{"workers", 1u << 20};
    QeWorkerThread worker(&heap, 3, 0); // outlives the set, which detaches from it
    QeWorkerSet set(&heap, 4096);
    QeThread thread("achievements_worker", 0);
    ASSERT_TRUE(worker.attach(&set));
    set.addWorker(&worker);
    QeRunLoop::startOnThread(&worker, &thread);
    worker.started.wait(QE_WAIT_INFINITE);

    // The module is built by hand because start() offers only the inline and the held workers.
    module = std::make_unique<QeAchievementsModule>();
    module->setPool(&pool);
    module->setWorkers(&set);
    module->setDefinitions(kDefinitions, sizeof(kDefinitions) - 1);
    ASSERT_EQ(module->resolveDependencies(system), QE_OK);
    ASSERT_EQ(module->initialise(), QE_OK);
    backend = module->getBackend();
    ASSERT_EQ(users->signIn(1, "bob"), QE_OK);
    for (int frame = 0; frame < 20; ++frame) {
        update();
        // Frames 0 to 3 award alice 1, bob 7, alice 7 and bob 1; later frames only repeat these.
        // This is why the two records expected below list the names in opposite orders.
        module->awardAchievement(users->getUser(frame % 2), frame % 3 == 0 ? 1 : 7);
    }
    // Wait on the state, not on time: every request has been worked off.
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(qetest::waitSeconds(60));
    while (!backend->isIdle() && std::chrono::steady_clock::now() < limit) {
        update();
        std::this_thread::yield();
    }
    ASSERT_TRUE(backend->isIdle());
    for (uint32_t user : {0u, 1u})
        for (uint32_t id : {1u, 7u})
            EXPECT_TRUE(backend->findAchievement(id)->isUnlocked(user)) << user << " " << id;
    EXPECT_EQ(record("alice"), "tumblewheel-achievements 1\nACH_FIRST_WIN\nACH_CHAMPION\n");
    EXPECT_EQ(record("bob"), "tumblewheel-achievements 1\nACH_CHAMPION\nACH_FIRST_WIN\n");
    // The module goes while the worker still runs, since the back-end waits for its job. Only then
    // is the worker told to stop, and the test waits for that before the thread, the set and the
    // heap are destroyed.
    module.reset();
    worker.requestStop();
    worker.stopped.wait(QE_WAIT_INFINITE);
}
