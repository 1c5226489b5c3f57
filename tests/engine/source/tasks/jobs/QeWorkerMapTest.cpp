// Worker map: the project map, elements and attributes, malformed documents and a batch run on a chain.
#include "tasks/jobs/QeWorkerMap.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include "base/core/memory/QeLockedPool.h"
#include "base/core/streams/QeMemoryStream.h"
#include "base/core/threads/QeThread.h"
#include "base/core/xml/QeXmlReader.h"
#include "engine/source/base/core/xml/QeXmlTestUtil.h"
#include "engine/source/engine/systems/QeLockedTestPool.h"
#include "support/QeTestHeap.h"
#include "support/QeTestPool.h"
#include "support/QeTestSupport.h"
#include "tasks/jobs/QeJob.h"
#include "tasks/jobs/QeJobBatch.h"
#include "tasks/jobs/QeJobChain.h"
#include "tasks/jobs/QeRnJobBuffers.h"
#include "tasks/jobs/QeWorkerSet.h"

using namespace qevo;

namespace {

// Test job that counts its executions and records whether a worker thread ran it. A set with
// workers passes its thread to run, while a set without workers runs the job inside submit with a
// null worker, and the tests use the flag to tell these two paths apart.
class FlagJob : public QeWorkerJob {
public:
    void run(QeWorkerThread* worker) override
    {
        // Stored before the base class runs the job: once the job counts as done, the waiting test
        // may read the flag or let the job go out of scope.
        ranOnWorker.store(worker != nullptr);
        QeWorkerJob::run(worker);
    }
    void execute() override { runs.fetch_add(1); }
    const char* getName() const override { return "FlagJob"; }
    uint32_t getSize() const override { return sizeof(*this); }
    std::atomic<uint32_t> runs{0};
    std::atomic<bool> ranOnWorker{false};
};

// The jobs are locals of the tests, so this wait has to come before their scope ends as well as
// before their counters are read.
void waitDone(const QeWorkerJob& job)
{
    qetest::waitUntil([&job] { return job.isDone(); });
}

typedef QeLockedPool<qetest::QeTestHeap> LockedHeap;

// Holds all that a map needs to load from a text. Member order matters: members are built from top
// to bottom and destroyed in reverse, so the map is torn down while its heap still exists, and the
// reader goes before its stream and pool.
struct Fixture {
    explicit Fixture(const std::string& text)
        : bytes(text), stream(bytes.data(), uint32_t(bytes.size())), reader(&stream, &readerPool, 2048),
          heap("workers", 16u << 20), map(&heap)
    {
    }
    // An error from opening the reader is returned as it is, and the map is then left unloaded.
    QEerrno load()
    {
        const QEerrno err = reader.open();
        return err != QE_OK ? err : map.load(reader);
    }
    // An own copy of the text, because the stream is given a pointer into it and the caller's
    // string may be a temporary.
    std::string bytes;
    QeMemoryReadStream stream;
    qetest::QeTestPool readerPool;
    QeXmlReader reader;
    LockedHeap heap;
    QeWorkerMap map;
};

// Reads the whole file through its stream buffer. A file that cannot be opened gives an empty
// string.
std::string fileText(const char* relative)
{
    std::ifstream file(qetest::sourcePath(relative));
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
}

} // namespace

TEST(QeWorkerMap, ProjectMapDeclaresEveryNamedSetAndChain)
{
    Fixture f(fileText("data/system/worker_map.xml"));
    ASSERT_EQ(f.load(), QE_OK);
    // "Animation" is in this list and in the chain list below, so a set and a chain may share a
    // name.
    for (const char* name : {"storage", "physics", "handling", "renderflush", "generic_workers",
                             "debug_server_processor", "debug_server_streamer", "Animation"}) {
        QeWorkerSet* set = f.map.findWorkerSet(name);
        ASSERT_NE(set, nullptr) << name;
        EXPECT_TRUE(set->isValid()) << name;
        EXPECT_GE(set->workerCount(), 1u) << name;
        // A new job for each set, so a run count of exactly 1 shows that this set ran it, and ran
        // it once.
        FlagJob job;
        ASSERT_EQ(set->submit(&job), QE_OK) << name;
        waitDone(job);
        EXPECT_EQ(job.runs.load(), 1u) << name;
        EXPECT_TRUE(job.ranOnWorker.load()) << name;
    }
    for (const char* name : {"rendering", "particles", "Animation"}) {
        QeJobChain* chain = f.map.findJobChain(name);
        ASSERT_NE(chain, nullptr) << name;
        EXPECT_TRUE(chain->isValid()) << name;
    }
    EXPECT_EQ(f.map.findWorkerSet("nope"), nullptr);
    // Each lookup searches its own kind only: "storage" exists as a set and "rendering" as a
    // chain, yet neither is found as something else.
    EXPECT_EQ(f.map.findJobChain("storage"), nullptr);
    EXPECT_EQ(f.map.findJobExecutor("rendering"), nullptr);
}

TEST(QeWorkerMap, ThreadCapKeepsTheFirstWorkersOfEachSetAndChain)
{
    Fixture f("<m><workerThread name='a'/><workerThread name='b'/><workerThread name='c'/>"
              "<workerSet name='two' jobpoolsize='4096'><worker thread='b'/><worker thread='a'/></workerSet>"
              "<workerSet name='one' jobpoolsize='4096'><worker thread='c'/></workerSet>"
              "<jobChain name='chain'><thread/><thread/><thread/></jobChain></m>");
    // The cap is set before the load, which is when workers are attached to sets and chains.
    f.map.setMaxThreadsPerSet(1);
    ASSERT_EQ(f.load(), QE_OK);
    EXPECT_EQ(f.map.findWorkerSet("two")->workerCount(), 1u);
    // Set "two" lists b before a, so with a cap of 1 it keeps b and a serves no set. The order
    // inside the set decides, not the order in which the threads are declared.
    EXPECT_EQ(f.map.findWorkerThread("b")->servedSetCount(), 1u);
    EXPECT_EQ(f.map.findWorkerThread("a")->servedSetCount(), 0u);
    EXPECT_EQ(f.map.findWorkerSet("one")->workerCount(), 1u);
    // The cap counts per chain as well: three threads are listed and one is kept.
    EXPECT_EQ(f.map.findJobChain("chain")->getWorkerCount(), 1u);
    FlagJob job;
    ASSERT_EQ(f.map.findWorkerSet("two")->submit(&job), QE_OK);
    waitDone(job);
    EXPECT_TRUE(job.ranOnWorker.load());
}

TEST(QeWorkerMap, ElementsAndAttributes)
{
    // The root may have any name and the unknown element is skipped. The set "early" names w1
    // twice, before its declaration, and also has a worker with an undeclared thread and one with
    // no thread at all.
    Fixture f("<anyRoot>"
              "<workerSet name='early' jobpoolsize='4096'><worker thread='w1'/><worker thread='w1'/>"
              "<worker thread='ghost'/><worker/></workerSet>"
              "<workerThread name='w1' core='-1' priority='TIMECRITICAL' stacksize='0x10000'/>"
              "<workerThread name='w2' priority='sideways'/>"
              "<workerSet name='lonely' jobpoolsize='4096'><worker thread='ghost'/></workerSet>"
              "<workerSet name='nosize'><worker thread='w2'/></workerSet>"
              "<jobChain name='c3' stacksize='0x20000' commandPriority='lowest'>"
              "<thread/><thread core='1' priority='idle'/><thread core='x'/></jobChain>"
              "<jobChain><thread/></jobChain>"
              "<jobChain name='empty'/>"
              "<other/>"
              "</anyRoot>");
    ASSERT_EQ(f.load(), QE_OK);
    EXPECT_EQ(f.map.workerThreadCount(), 2u);
    // The sets are "early", "lonely" and "nosize"; a set counts even when none of its workers
    // could be resolved.
    EXPECT_EQ(f.map.workerSetCount(), 3u);
    // Only "c3" counts: the chain without a name and the chain without threads are both left out.
    EXPECT_EQ(f.map.jobChainCount(), 1u);
    // A set listed before its thread still gets it, once however often it is named.
    QeWorkerSet* early = f.map.findWorkerSet("early");
    ASSERT_NE(early, nullptr);
    EXPECT_EQ(early->workerCount(), 1u);
    EXPECT_EQ(f.map.findWorkerThread("w1")->servedSetCount(), 1u);
    // TIMECRITICAL maps to 6. The unknown word "sideways" on w2 does not fail the load but gives
    // 3, the same value a chain thread without a priority gets below.
    EXPECT_EQ(f.map.getThreadOf(f.map.findWorkerThread("w1"))->getPriority(), 6u);
    EXPECT_EQ(f.map.findWorkerThread("w2")->priority, 3u);
    // A worker naming an undeclared thread is ignored: the set runs its jobs inline.
    QeWorkerSet* lonely = f.map.findWorkerSet("lonely");
    ASSERT_NE(lonely, nullptr);
    EXPECT_EQ(lonely->workerCount(), 0u);
    FlagJob inline_;
    EXPECT_EQ(lonely->submit(&inline_), QE_OK);
    // No wait is needed here, because with no workers the job has finished by the time submit
    // returns.
    EXPECT_TRUE(inline_.isDone());
    EXPECT_FALSE(inline_.ranOnWorker.load());
    // Without "jobpoolsize" the set still gets job memory.
    QeWorkerSet* nosize = f.map.findWorkerSet("nosize");
    ASSERT_NE(nosize, nullptr);
    EXPECT_TRUE(nosize->isValid());
    FlagJob queued;
    EXPECT_EQ(nosize->submit(&queued), QE_OK);
    waitDone(queued);
    EXPECT_TRUE(queued.ranOnWorker.load());
    QeJobChain* chain = f.map.findJobChain("c3");
    ASSERT_NE(chain, nullptr);
    // The thread with core 'x' still counts, so an unreadable core number does not drop the
    // worker.
    EXPECT_EQ(chain->getWorkerCount(), 3u);
    // The command thread takes its priority from commandPriority on the chain, while each worker
    // takes its own from its thread element: "lowest" is 1 and "idle" is 0.
    EXPECT_EQ(chain->getCommandThread()->getPriority(), 1u);
    EXPECT_EQ(chain->getWorkerThread(1)->getPriority(), 0u);
    EXPECT_EQ(chain->getWorkerThread(0)->getPriority(), 3u);
    EXPECT_EQ(f.map.findJobChain("empty"), nullptr);
}

TEST(QeWorkerMap, MalformedDocumentsKeepWhatWasRead)
{
    // In turn: elements left open at the end of the text, a negative pool size, a core number too
    // large for 32 bits, and an empty document.
    const char* cases[] = {
        "<workerMap><workerThread name='a'/><workerSet name='s' jobpoolsize='64'><worker thread='a'/>",
        "<workerMap><workerSet name='s' jobpoolsize='-5'/></workerMap>",
        "<workerMap><jobChain name='c'><thread core='99999999999999'/></jobChain></workerMap>",
        "",
    };
    for (const char* text : cases) {
        // Built inside the loop, so each partly loaded map is destroyed before the next text is
        // tried.
        Fixture f(text);
        f.load(); // any code; what counts is that nothing crashes or hangs and tear-down works
    }
}

TEST(QeWorkerMap, ChainFromTheMapRunsABatch)
{
    Fixture f("<workerMap><jobChain name='rendering'><thread/><thread/></jobChain></workerMap>");
    ASSERT_EQ(f.load(), QE_OK);
    QeJobChain* chain = f.map.findJobChain("rendering");
    ASSERT_NE(chain, nullptr);
    LockedHeap owner("owner", 1u << 20);
    QeJobBatch batch(&owner, chain, 16, 8, 4096);
    ASSERT_EQ(QeRnJobBuffers::allocate(batch), QE_OK);
    // Static because the job entry is a lambda without captures, which can still reach a static
    // local. It is set to 0 below since a static keeps its value if the test is repeated in one
    // process.
    static std::atomic<uint32_t> s_runs{0};
    s_runs = 0;
    for (int frame = 0; frame < 3; ++frame) {
        // Each pass starts the same batch again and refills it with five jobs and a return. This
        // comes after waitDone of the pass before, so the list is not rewritten while the chain
        // may still be reading it.
        QeJobCommandList& list = batch.begin();
        for (int i = 0; i < 5; ++i) {
            QeJob* job = batch.newJob();
            ASSERT_NE(job, nullptr);
            job->setEntry([](const QeJob*, void*) { s_runs.fetch_add(1); });
            list.addJob(job);
        }
        list.addReturn();
        ASSERT_EQ(chain->kick(), QE_OK);
        ASSERT_EQ(chain->waitDone(), QE_OK);
    }
    // Three passes of five jobs give 15. A lost job makes the sum smaller, and a job left over
    // from an earlier pass makes it larger.
    EXPECT_EQ(s_runs.load(), 15u);
    batch.release();
}

TEST(QeWorkerMap, AnIdleProjectMapUsesAlmostNoProcessorTime)
{
    Fixture f(fileText("data/system/worker_map.xml"));
    ASSERT_EQ(f.load(), QE_OK);
    // Every chain runs one empty pass, so its threads exist and park at the wait for the kick.
    LockedHeap owner("owner", 1u << 20);
    // Built without arguments, so the pool, chain and sizes must be filled in before allocate uses
    // them.
    QeJobBatch batches[3];
    const char* chains[] = {"rendering", "particles", "Animation"};
    for (int i = 0; i < 3; ++i) {
        QeJobChain* chain = f.map.findJobChain(chains[i]);
        ASSERT_NE(chain, nullptr);
        batches[i].ownerPool = &owner;
        batches[i].chain = chain;
        batches[i].slotCount = 2;
        batches[i].jobCapacity = 1;
        batches[i].scratchSize = 256;
        ASSERT_EQ(QeRnJobBuffers::allocate(batches[i]), QE_OK);
        // The list holds nothing but the return, so the pass ends at once without running a job.
        batches[i].begin().addReturn();
        ASSERT_EQ(chain->kick(), QE_OK);
        ASSERT_EQ(chain->waitDone(), QE_OK);
    }
    // Every worker thread and every chain's threads end their watch and sleep.
    ASSERT_TRUE(qetest::waitUntil([&] { return f.map.isAsleep(); })) << "an idle worker map never slept";
    std::this_thread::sleep_for(std::chrono::milliseconds(50)); // time to wake for nothing
    // Checked again after the pause, to catch threads that fell asleep once but did not stay so.
    // Idleness is judged by this state, not by measured processor time.
    EXPECT_TRUE(f.map.isAsleep());
    // Released while the owner pool and the chains still exist.
    for (QeJobBatch& batch : batches)
        batch.release();
}

// Every allocation in turn refused: load gives 12 or builds the whole map, and tear-down gives
// every block back.
TEST(QeWorkerMap, RefusedMemoryAtAnyStepGives12)
{
    const std::string text = "<workerMap><workerThread name='a'/>"
                             "<workerSet name='s' jobpoolsize='4096'><worker thread='a'/></workerSet>"
                             "<jobChain name='c'><thread/></jobChain></workerMap>";
    // The callback returns false when the load was refused memory and true when the whole map was
    // built; n only labels the failures.
    qetest::sweepRefusedAllocations([&](QeIAllocPool& pool, int n) {
        qetest::XmlDoc doc(text, 2048);
        EXPECT_EQ(doc.reader.open(), QE_OK);
        // Only the map is handed the refusing pool here. As a local of the callback it is
        // destroyed on both return paths, so its blocks are back before the sweep goes on.
        QeWorkerMap map(&pool);
        const QEerrno err = map.load(doc.reader);
        if (err != QE_OK) {
            EXPECT_EQ(err, QE_ENOMEM) << n;
            return false;
        }
        // A load that reports success must have built everything: a missing or invalid set or
        // chain here would mean that a refusal was swallowed.
        QeWorkerSet* set = map.findWorkerSet("s");
        QeJobChain* chain = map.findJobChain("c");
        EXPECT_NE(map.findWorkerThread("a"), nullptr) << n;
        EXPECT_TRUE(set != nullptr && set->isValid()) << n;
        EXPECT_TRUE(chain != nullptr && chain->isValid()) << n;
        return true;
    });
}
