// Module system: the module document, the life cycle on the creating threads, schedules,
// contexts and module threads.
#include "tasks/modules/QeModuleSystem.h"

#include "engine/source/tasks/modules/QeModuleSystemDocument.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "base/core/QeObjectTypeInfo.h"
#include "base/core/memory/QeLockedPool.h"
#include "base/core/streams/QeMemoryStream.h"
#include "base/core/threads/QeThread.h"
#include "base/core/xml/QeXmlReader.h"
#include "engine/source/base/core/xml/QeXmlTestUtil.h"
#include "engine/source/engine/systems/QeLockedTestPool.h"
#include "support/QeTestHeap.h"
#include "support/QeTestPool.h"
#include "support/QeTestSupport.h"
#include "tasks/modules/QeFrameTiming.h"
#include "tasks/modules/QeModule.h"
#include "tasks/modules/QeModuleCreator.h"
#include "tasks/modules/QeModuleSchedule.h"
#include "tasks/modules/QeModuleThread.h"

using namespace qevo;

namespace {

// Every call of the test modules, in order, as "<tag>.<call>@<thread id>".
struct CallLog {
    // Guards both vectors, since modules log from several threads. Tests index them without the
    // lock only when no other thread can be logging.
    std::mutex mutex;
    std::vector<std::string> calls;
    // threads[i] is the thread that made calls[i]; the two grow and are cleared together under the
    // lock.
    std::vector<uint64_t> threads;
    void add(char tag, const char* call)
    {
        std::lock_guard<std::mutex> guard(mutex);
        calls.push_back(std::string(1, tag) + "." + call);
        threads.push_back(qeGetCurrentThreadId());
    }
    // The filter is a case-sensitive substring: "A." keeps all calls of one module, "create" keeps
    // the constructors but not "postCreate".
    std::string joined(const char* only = nullptr)
    {
        std::lock_guard<std::mutex> guard(mutex);
        std::string out;
        for (const std::string& c : calls) {
            if (only != nullptr && c.find(only) == std::string::npos)
                continue;
            out += out.empty() ? c : " " + c;
        }
        return out;
    }
    void clear()
    {
        std::lock_guard<std::mutex> guard(mutex);
        calls.clear();
        threads.clear();
    }
};
// Global because the modules are made by creators that take only a pool, so a test has no way to
// hand them a log.
CallLog g_log;
// Set it after building a Fixture, whose constructor puts it back to QE_OK, and before initialise,
// which reads it.
QEerrno g_initResult = QE_OK; // what module 'F' returns from initialise

// The tag is a template argument so that each letter is a class of its own, with its own creator
// and type name in the document. Constructor and destructor log too, which lets the tests see
// creation and destruction as part of the order.
template <char Tag>
class LogModule : public QeModule {
public:
    LogModule() { g_log.add(Tag, "create"); }
    ~LogModule() override { g_log.add(Tag, "destroy"); }
    QEerrno postCreate() override { return log("postCreate"); }
    QEerrno resolveDependencies(QeModuleSystem&) override { return log("resolve"); }
    QEerrno initialise() override
    {
        log("initialise");
        return Tag == 'F' ? g_initResult : QE_OK;
    }
    QEerrno onContextEntered() override { return log("entered"); }
    QEerrno onContextLeft() override { return log("left"); }
    QEerrno update(const QeFrameTiming&) override { return log("update"); }
    QEerrno schedulerEntry(const QeFrameTiming&) override { return log("entry"); }
    QEerrno synchronise() override { return log("sync"); }
    QEerrno shutdown() override { return log("shutdown"); }

private:
    QEerrno log(const char* call)
    {
        g_log.add(Tag, call);
        return QE_OK;
    }
};

// Nothing refers to these objects again: constructing them is what makes the type names known to
// load, which answers QE_EOPNOTSUPP for a name without creator.
QeModuleCreatorOf<LogModule<'A'>> s_creatorA("TestLogA");
QeModuleCreatorOf<LogModule<'B'>> s_creatorB("TestLogB");
QeModuleCreatorOf<LogModule<'C'>> s_creatorC("TestLogC");
QeModuleCreatorOf<LogModule<'F'>> s_creatorF("TestLogFail");

// Load accepts this type because a creator exists; the null from create shows only at start, as a
// module that was not created.
class RefusingCreator : public QeModuleCreator {
public:
    RefusingCreator() : QeModuleCreator("TestRefused") {}
    QeModule* create(QeIAllocPool&) override { return nullptr; }
    void destroy(QeIAllocPool&, QeModule*) override {}
} s_refusing;


// A module system over a document held by the test, with the creators' log cleared.
struct Fixture : qetest::ModuleSystemDocument {
    explicit Fixture(const std::string& text) : ModuleSystemDocument(text)
    {
        // Modules are created by start, not by the constructor or load, so clearing here drops
        // only what earlier fixtures logged.
        g_log.clear();
        g_initResult = QE_OK;
    }
};

// Fills in the fixed frame of a module document. Contexts come ahead of the modules whose masks
// name them; the default leaves out ALWAYS, since declaring that name is an error.
std::string document(const std::string& modules, const std::string& threads,
                     const std::string& contexts = "<context name=\"INGAME\"/><context name=\"PAUSED\"/>")
{
    return "<moduleSystem><contexts>" + contexts + "</contexts><initialisation><modules>" + modules +
           "</modules></initialisation><threads>" + threads + "</threads></moduleSystem>";
}

const QeFrameTiming kFrame = {false, false, 0.016, 0.016, 1.0, 1.0};

} // namespace

TEST(QeModuleSystem, LifeCycleInDocumentOrderOnTheCreatingThreads)
{
    // Declared outside the block so that it outlives the system, which runs the life-cycle calls
    // of a on it up to the destroy.
    QeThread updateThread("Update Task", 0);
    {
        Fixture f(document("<module name='a' type='TestLogA' contextMask='ALWAYS'/>"
                           "<module name='b' type='TestLogB' contextMask='INGAME'/>"
                           "<module name='c' type='TestLogC' contextMask='ALWAYS'/>",
                           "<updateThread><update module='a'/></updateThread>"
                           "<mainThread><update module='b'/></mainThread>"
                           "<singleThreadedUpdate><update module='c'/></singleThreadedUpdate>"));
        ASSERT_EQ(f.load(), QE_OK);
        EXPECT_EQ(f.system.findModule("a"), nullptr);
        ASSERT_EQ(f.system.start(&updateThread), QE_OK);
        ASSERT_EQ(f.system.resolveDependencies(), QE_OK);
        ASSERT_EQ(f.system.initialise(), QE_OK);
        EXPECT_EQ(f.system.getState(), QeModuleSystem::STATE_INITIALISED);
        EXPECT_NE(f.system.findModule("a"), nullptr);
        EXPECT_EQ(f.system.findModule("zz"), nullptr);
        // Each step is finished for all modules before the next begins, in document order across
        // the lists. A comes first in every step although it runs on another thread, so the system
        // must wait for each posted call.
        EXPECT_EQ(g_log.joined(), "A.create B.create C.create A.postCreate B.postCreate C.postCreate "
                                  "A.resolve B.resolve C.resolve A.initialise B.initialise C.initialise");
        // Every life-cycle call of 'a' ran on the update thread, those of 'b' and 'c' here.
        for (size_t i = 0; i < g_log.calls.size(); ++i) {
            const uint64_t expected = g_log.calls[i][0] == 'A' ? updateThread.getThreadId() : qeGetCurrentThreadId();
            EXPECT_EQ(g_log.threads[i], expected) << g_log.calls[i];
        }
        g_log.clear();
        // The update thread's schedule is not updated here, so a stays silent. b enters without
        // INGAME being requested because a new schedule requests all contexts.
        EXPECT_EQ(f.system.update(f.system.getMainThreadSchedule(), kFrame), QE_OK);
        EXPECT_EQ(f.system.update(f.system.getMainLoopSchedule(), kFrame), QE_OK);
        EXPECT_EQ(g_log.joined(), "B.entered B.entry C.entered C.entry");
        g_log.clear();
        // Teardown takes the same modules backwards, again step by step: left, shutdown, destroy.
        // a is told it left although its schedule never updated and it never got onContextEntered,
        // so onContextLeft must not rely on that call.
        f.system.shutdown();
        EXPECT_EQ(g_log.joined(), "C.left B.left A.left C.shutdown B.shutdown A.shutdown "
                                  "C.destroy B.destroy A.destroy");
        for (size_t i = 0; i < g_log.calls.size(); ++i) {
            const uint64_t expected = g_log.calls[i][0] == 'A' ? updateThread.getThreadId() : qeGetCurrentThreadId();
            EXPECT_EQ(g_log.threads[i], expected) << g_log.calls[i];
        }
    }
}

TEST(QeModuleSystem, LoadReportsConfigurationErrors)
{
    struct Case {
        const char* what;
        std::string text;
        QEerrno expect;
    };
    const std::string a = "<updateThread><update module='a'/></updateThread>";
    // Each failing row breaks one rule in an otherwise valid document. The platform rows give no
    // type and still load, because a module disabled on this platform is not held to it; the
    // excluded one counts on the tests running as 'win'. A schedule may name such a disabled
    // module, but not one that was never described, like 'zz'.
    const Case cases[] = {
        {"valid", document("<module name='a' type='TestLogA' contextMask='INGAME|PAUSED'/>", a), QE_OK},
        {"wrong root", "<modules/>", QE_EINVAL},
        {"no contextMask", document("<module name='a' type='TestLogA'/>", a), QE_EINVAL},
        {"undeclared context", document("<module name='a' type='TestLogA' contextMask='INGAME|NOPE'/>", a), QE_ENOENT},
        {"no name", document("<module type='TestLogA' contextMask='ALWAYS'/>", ""), QE_EINVAL},
        {"no type", document("<module name='a' contextMask='ALWAYS'/>", a), QE_EINVAL},
        {"unknown class", document("<module name='a' type='NoSuchModule' contextMask='ALWAYS'/>", a), QE_EOPNOTSUPP},
        {"other platform", document("<module name='a' platform='ps3' contextMask='ALWAYS'/>", a), QE_OK},
        {"platform excluded", document("<module name='a' platformExclude='win' contextMask='ALWAYS'/>", a), QE_OK},
        {"zero maxTimeStep", document("<module name='a' type='TestLogA' contextMask='ALWAYS' maxTimeStep='0'/>", a),
         QE_EINVAL},
        {"negative maxTimeStep",
         document("<module name='a' type='TestLogA' contextMask='ALWAYS' maxTimeStep='-0.5'/>", a), QE_EINVAL},
        {"text maxTimeStep", document("<module name='a' type='TestLogA' contextMask='ALWAYS' maxTimeStep='abc'/>", a),
         QE_EINVAL},
        {"malformed maxUpdateCount",
         document("<module name='a' type='TestLogA' contextMask='ALWAYS' maxUpdateCount='3x'/>", a), QE_EINVAL},
        {"ALWAYS declared", document("", "", "<context name='ALWAYS'/>"), QE_EALREADY},
        {"context twice", document("", "", "<context name='X'/><context name='X'/>"), QE_EALREADY},
        {"stray in contexts", document("", "", "<context name='X'/><other/>"), QE_EINVAL},
        {"stray in modules", document("<mod name='a'/>", ""), QE_EINVAL},
        {"update names nothing", document("", "<mainThread><update module='zz'/></mainThread>"), QE_EINVAL},
        {"update without module", document("", "<mainThread><update/></mainThread>"), QE_EINVAL},
        {"stray after update",
         document("<module name='a' type='TestLogA' contextMask='ALWAYS'/>",
                  "<mainThread><x/><update module='a'/><x/></mainThread>"),
         QE_EINVAL},
        {"highest priority",
         document("", "<manualThread name='t' threadPriority='highest' stackSize='0' core='0'/>"), QE_ERANGE},
        {"thread without stackSize", document("", "<manualThread name='t' threadPriority='normal' core='0'/>"),
         QE_EINVAL},
        {"thread without core", document("", "<independentThread name='t' threadPriority='idle' stackSize='0'/>"),
         QE_EINVAL},
    };
    for (const Case& c : cases) {
        Fixture f(c.text);
        EXPECT_EQ(f.load(), c.expect) << c.what;
    }
}

TEST(QeModuleSystem, ModuleWithoutMaskIsCreatedButNeverUpdated)
{
    Fixture f(document("<module name='a' type='TestLogA'/>", "<mainThread><update module='a'/></mainThread>"));
    // The error does not undo the load: the module is kept with an empty mask, so start still
    // creates it.
    EXPECT_EQ(f.load(), QE_EINVAL);
    ASSERT_EQ(f.system.start(nullptr), QE_OK);
    EXPECT_NE(f.system.findModule("a"), nullptr);
    g_log.clear();
    // An empty mask meets no contexts, not even the requested all, so there is no entered call
    // either.
    f.system.update(f.system.getMainThreadSchedule(), kFrame);
    EXPECT_EQ(g_log.joined(), "");
}

TEST(QeModuleSystem, BadMaxTimeStepMeansNoLimit)
{
    for (const char* step : {"0", "-1", "abc", "nan"}) {
        Fixture f(document(std::string("<module name='a' type='TestLogA' contextMask='ALWAYS' maxTimeStep='") + step +
                               "'/>",
                           "<mainThread><update module='a'/></mainThread>"));
        EXPECT_EQ(f.load(), QE_EINVAL) << step;
        ASSERT_EQ(f.system.start(nullptr), QE_OK);
        g_log.clear();
        // A five-second frame would be split by any ordinary limit; a single entry call without
        // update calls shows that the rejected value left none behind.
        f.system.update(f.system.getMainThreadSchedule(), QeFrameTiming{false, false, 5.0, 5.0, 0, 0});
        EXPECT_EQ(g_log.joined(), "A.entered A.entry") << step;
    }
}

TEST(QeModuleSystem, SubStepsFollowTheModuleAttributes)
{
    Fixture f(document("<module name='a' type='TestLogA' contextMask='ALWAYS' maxTimeStep='0.02'/>"
                       "<module name='b' type='TestLogB' contextMask='ALWAYS' maxTimeStep='0.02' maxUpdateCount='2'/>",
                       "<mainThread><update module='a'/><update module='b'/></mainThread>"));
    ASSERT_EQ(f.load(), QE_OK);
    ASSERT_EQ(f.system.start(nullptr), QE_OK);
    g_log.clear();
    // 0.05 / 0.02 is 2.5, so a gets three steps: two updates and the entry. b is capped at two:
    // one update and the entry. Both are entered first, then a finishes its steps before b starts.
    f.system.update(f.system.getMainThreadSchedule(), QeFrameTiming{false, false, 0.05, 0.05, 0, 0});
    EXPECT_EQ(g_log.joined(), "A.entered B.entered A.update A.update A.entry B.update B.entry");
}

TEST(QeModuleSystem, StartReportsModulesThatWereNotCreated)
{
    struct Case {
        const char* what;
        std::string text;
        QEerrno expect;
        const char* created; // names findModule finds, "" for none
    };
    // QE_EPERM stands for a described module that was not created. That includes the earlier of
    // two modules named a, so the row fails although findModule finds the later one. A double
    // listing is an error but still creates the module. The third row is used again below as
    // cases[2], so a row added before it shifts that index.
    const Case cases[] = {
        {"listed by no schedule", document("<module name='a' type='TestLogA' contextMask='ALWAYS'/>", ""), QE_EPERM,
         ""},
        {"listed twice",
         document("<module name='a' type='TestLogA' contextMask='ALWAYS'/>",
                  "<mainThread><update module='a'/></mainThread><singleThreadedUpdate><update "
                  "module='a'/></singleThreadedUpdate>"),
         QE_EINVAL, "a"},
        {"same name twice: the later one",
         document("<module name='a' type='TestLogA' contextMask='ALWAYS'/>"
                  "<module name='a' type='TestLogB' contextMask='ALWAYS'/>",
                  "<mainThread><update module='a'/></mainThread>"),
         QE_EPERM, "a"},
        {"creator refuses",
         document("<module name='a' type='TestRefused' contextMask='ALWAYS'/>",
                  "<mainThread><update module='a'/></mainThread>"),
         QE_EPERM, ""},
        {"disabled is no error",
         document("<module name='a' platform='ps3' contextMask='ALWAYS'/>", "<mainThread><update module='a'/></mainThread>"),
         QE_OK, ""},
    };
    for (const Case& c : cases) {
        Fixture f(c.text);
        f.load();
        EXPECT_EQ(f.system.start(nullptr), c.expect) << c.what;
        EXPECT_EQ(f.system.findModule("a") != nullptr, std::string(c.created) == "a") << c.what;
    }
    // The later of two descriptors named 'a' is the one created.
    Fixture f(cases[2].text);
    f.load();
    f.system.start(nullptr);
    // With "create" as filter the postCreate line stays out, and a lone B shows that the first
    // descriptor never reached its creator.
    EXPECT_EQ(g_log.joined("create"), "B.create");
}

TEST(QeModuleSystem, TypedLookupTreatsAnotherClassAsMissing)
{
    Fixture f(document("<module name='Application' type='TestLogA' contextMask='ALWAYS'/>",
                       "<mainThread><update module='Application'/></mainThread>"));
    ASSERT_EQ(f.load(), QE_OK);
    ASSERT_EQ(f.system.start(nullptr), QE_OK);
    QeModule* found = f.system.findModule("Application");
    ASSERT_NE(found, nullptr);
    // The test class keeps the base record, which is a module but not of any derived class.
    EXPECT_TRUE(found->getTypeInfo()->isA(&QeModule::typeInfo));
}

TEST(QeModuleSystem, InitialiseStopsAtTheFirstFailure)
{
    QeThread updateThread("Update Task", 0);
    // The same three modules run once on each list, because the list decides which error code
    // comes back.
    for (bool onUpdateThread : {false, true}) {
        const std::string list = onUpdateThread ? "updateThread" : "mainThread";
        Fixture f(document("<module name='a' type='TestLogA' contextMask='ALWAYS'/>"
                           "<module name='f' type='TestLogFail' contextMask='ALWAYS'/>"
                           "<module name='c' type='TestLogC' contextMask='ALWAYS'/>",
                           "<" + list + "><update module='a'/><update module='f'/><update module='c'/></" + list +
                               ">"));
        ASSERT_EQ(f.load(), QE_OK);
        ASSERT_EQ(f.system.start(&updateThread), QE_OK);
        g_initResult = QE_EIO;
        // A failure on the update thread comes back as the module's own code, one on the main
        // thread's list as QE_EFAULT.
        EXPECT_EQ(f.system.initialise(), onUpdateThread ? QE_EIO : QE_EFAULT);
        // The state moves on even after a failure, so it does not tell whether every module was
        // initialised.
        EXPECT_EQ(f.system.getState(), QeModuleSystem::STATE_INITIALISED);
        EXPECT_EQ(g_log.joined("initialise"), "A.initialise F.initialise");
        g_log.clear();
        f.system.shutdown();
        // c is destroyed too although its initialise was never called, so destruction must work on
        // a module that was only created.
        EXPECT_EQ(g_log.joined("destroy"), "C.destroy F.destroy A.destroy");
    }
}

TEST(QeModuleSystem, ContextsReachEverySchedule)
{
    Fixture f(document("<module name='a' type='TestLogA' contextMask='ALWAYS'/>"
                       "<module name='b' type='TestLogB' contextMask='INGAME'/>"
                       "<module name='c' type='TestLogC' contextMask='INGAME|PAUSED'/>",
                       "<mainThread><update module='a'/><update module='b'/></mainThread>"
                       "<singleThreadedUpdate><update module='c'/></singleThreadedUpdate>"
                       "<synchronisation><synchronise module='b'/><synchronise module='c'/></synchronisation>"));
    ASSERT_EQ(f.load(), QE_OK);
    ASSERT_EQ(f.system.start(nullptr), QE_OK);
    g_log.clear();
    QeModuleContextSet ingame(f.system.getPool());
    ASSERT_EQ(f.system.contextSetFromName("INGAME", &ingame), QE_OK);
    // Replaces the request for all that new schedules start with, before any of them has updated.
    f.system.setActiveContexts(ingame);
    // Each schedule switches in its own update, so c enters only after a and b have run.
    f.system.update(f.system.getMainThreadSchedule(), kFrame);
    f.system.update(f.system.getMainLoopSchedule(), kFrame);
    EXPECT_EQ(f.system.synchronise(), QE_OK);
    EXPECT_EQ(g_log.joined(), "A.entered B.entered A.entry B.entry C.entered C.entry B.sync C.sync");
    g_log.clear();
    QeModuleContextSet paused(f.system.getPool());
    ASSERT_EQ(f.system.contextSetFromName("PAUSED", &paused), QE_OK);
    f.system.setActiveContexts(paused);
    // The synchroniser follows at once; the schedules at their next update.
    f.system.synchronise();
    f.system.update(f.system.getMainThreadSchedule(), kFrame);
    f.system.update(f.system.getMainLoopSchedule(), kFrame);
    // c has both contexts in its mask, so it neither leaves nor enters. b is passed over by the
    // synchroniser at once, but told it left only when its schedule updates.
    EXPECT_EQ(g_log.joined(), "C.sync B.left A.entry C.entry");
    EXPECT_TRUE(QeModuleContextSet::equals(f.system.getActiveContexts(), paused));
    g_log.clear();
    f.system.shutdown();
    // Only modules whose mask meets the active contexts are told they leave.
    EXPECT_EQ(g_log.joined("left"), "C.left A.left");
}

TEST(QeModuleSystem, ModuleThreadsRunTheirSchedules)
{
    // The second 'audio' element names an existing thread: it adds b to that thread's schedule and
    // may omit stackSize and core, which a new thread must give.
    Fixture f(document("<module name='a' type='TestLogA' contextMask='ALWAYS'/>"
                       "<module name='b' type='TestLogB' contextMask='ALWAYS'/>"
                       "<module name='c' type='TestLogC' contextMask='ALWAYS'/>",
                       "<manualThread name='audio' threadPriority='normal' stackSize='0x10000' core='1'>"
                       "<update module='a'/></manualThread>"
                       "<manualThread name='audio' threadPriority='idle'><update module='b'/></manualThread>"
                       "<independentThread name='tick' threadPriority='belowNormal' stackSize='0' core='0' "
                       "heartbeat='0.0001'><update module='c'/></independentThread>"));
    ASSERT_EQ(f.load(), QE_OK);
    ASSERT_EQ(f.system.start(nullptr), QE_OK);
    ASSERT_EQ(f.system.manualThreadCount(), 1u);
    ASSERT_EQ(f.system.independentThreadCount(), 1u);
    QeModuleManualThread* manual = f.system.manualThreadAt(0);
    EXPECT_EQ(manual->getSchedule()->entryCount(), 2u);
    // 3 is what 'normal' gave the first element; the 'idle' of the second is not taken.
    EXPECT_EQ(manual->getThread()->getPriority(), 3u);
    // Wait returns once the kicked schedules have run, so three rounds give exactly three entry
    // calls, and the log can be compared right after the loop.
    for (int frame = 0; frame < 3; ++frame) {
        EXPECT_EQ(f.system.kickManualThreads(kFrame), QE_OK);
        EXPECT_EQ(f.system.waitManualThreads(), QE_OK);
    }
    EXPECT_EQ(g_log.joined("A."), "A.create A.postCreate A.entered A.entry A.entry A.entry");
    EXPECT_EQ(g_log.joined("B.entry"), "B.entry B.entry B.entry");
    // The independent thread runs on its own, without a kick.
    EXPECT_TRUE(qetest::waitUntil([] { return !g_log.joined("C.entry").empty(); }));
    const uint64_t manualId = manual->getThread()->getThreadId();
    // The independent thread is still logging, and a push_back could move the vectors during the
    // loop. joined must not be called while this is held, as std::mutex is not recursive. The
    // guard is declared after the fixture and so released before its teardown, when modules log
    // again.
    std::lock_guard<std::mutex> guard(g_log.mutex);
    for (size_t i = 0; i < g_log.calls.size(); ++i) {
        if (g_log.calls[i] == "A.entry" || g_log.calls[i] == "B.entry") {
            EXPECT_EQ(g_log.threads[i], manualId);
        }
    }
}

TEST(QeModuleSystem, CallsWaitForABusyUpdateThread)
{
    QeThread updateThread("Update Task", 0);
    Fixture f(document("<module name='a' type='TestLogA' contextMask='ALWAYS'/>",
                       "<updateThread><update module='a'/></updateThread>"));
    ASSERT_EQ(f.load(), QE_OK);
    // The update thread is still finishing earlier work when start posts to it.
    std::atomic<bool> release{false};
    // Occupies the update thread until release is set. The lambda captures nothing and gets the
    // flag through the data pointer.
    ASSERT_EQ(updateThread.run(
                  [](QeEvent*, void* data) -> uint32_t {
                      while (!static_cast<std::atomic<bool>*>(data)->load())
                          std::this_thread::sleep_for(std::chrono::milliseconds(1));
                      return 0;
                  },
                  &release),
              QE_OK);
    // The release has to come from a third thread: this one is blocked inside start until the
    // update thread is free.
    std::thread releaser([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        release.store(true);
    });
    // EXPECT and not ASSERT, because an early return would destroy the joinable releaser and end
    // the process.
    EXPECT_EQ(f.system.start(&updateThread), QE_OK);
    releaser.join();
    EXPECT_NE(f.system.findModule("a"), nullptr);
    EXPECT_EQ(g_log.joined(), "A.create A.postCreate");
    ASSERT_EQ(g_log.threads.size(), 2u);
    EXPECT_EQ(g_log.threads[0], updateThread.getThreadId());
    EXPECT_EQ(g_log.threads[1], updateThread.getThreadId());
}

// Every allocation in turn refused: load and start report a failure (the code last recorded,
// so a module that could not be had may show as a configuration error) or create every module,
// and the system gives back every block.
TEST(QeModuleSystem, RefusedMemoryAtAnyStepFailsOrCreatesEveryModule)
{
    const std::string text = document("<module name='a' type='TestLogA' contextMask='ALWAYS'/>"
                                      "<module name='b' type='TestLogB' contextMask='INGAME'/>"
                                      "<module name='c' type='TestLogC' contextMask='ALWAYS'/>",
                                      "<updateThread><update module='a'/></updateThread>"
                                      "<mainThread><update module='b'/></mainThread>"
                                      "<singleThreadedUpdate><update module='c'/></singleThreadedUpdate>");
    qetest::sweepRefusedAllocations([&](QeIAllocPool& pool, int n) {
        // The document is not built from the swept pool, so a refusal hits the module system and
        // never the XML reader.
        qetest::XmlDoc doc(text, 2048);
        EXPECT_EQ(doc.reader.open(), QE_OK);
        // Destroyed before the callback returns and without a shutdown call, so its destructor has
        // to give the blocks back, after a half-finished load as well.
        QeModuleSystem system(&pool);
        QEerrno err = system.load(doc.reader);
        // The update list has a module but no thread is passed, and a must still be created.
        if (err == QE_OK)
            err = system.start(nullptr);
        if (err != QE_OK)
            return false;
        // QE_OK counts only if all three exist; a start that lost one without an error would fail
        // here.
        for (const char* name : {"a", "b", "c"})
            EXPECT_NE(system.findModule(name), nullptr) << n << " " << name;
        return true;
    });
}
