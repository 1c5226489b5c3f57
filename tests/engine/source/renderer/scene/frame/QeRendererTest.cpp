// The renderer over the null device and a worker map with the chain "rendering": the execution
// pass (creates, commands and destroys through a test plugin, around the pass's jobs), the
// mends for records and kinds without a factory, the frame's wait loop with a writer thread,
// the clocks, the disabled frame's clear, the settings and the process-wide pools.
#include "renderer/scene/frame/QeRenderer.h"

#include "QeRendererFixture.h"

#include "renderer/scene/interfaces/QeRenderCamera.h"
#include "renderer/scene/pipeline/QeRnPassTable.h"
#include "renderer/scene/pipeline/QeRnSceneManager.h"
#include "renderer/scene/pipeline/QeRnSceneObjects.h"
#include "renderer/scene/plugins/QeRnCameraPlugin.h"
#include "renderer/scene/plugins/QeRnLightPlugin.h"

#include "base/core/QeConfig.h"
#include "base/core/QeObjectTypeInfo.h"
#include "base/core/maths/QeVector.h"
#include "base/core/memory/QeFixedBlockPool.h"
#include "base/core/memory/QeLockedPool.h"
#include "base/core/streams/QeMemoryStream.h"
#include "base/core/threads/QeEvent.h"
#include "base/core/xml/QeXmlReader.h"
#include "engine/source/renderer/device/gfx/QeGfxTestDevice.h"
#include "renderer/scene/frame/QeRnDisplayHook.h"
#include "renderer/scene/interfaces/QeRenderInterface.h"
#include "renderer/scene/interfaces/QeRnDisplayList.h"
#include "renderer/scene/plugins/QeRnPlugin.h"
#include "support/QeTestHeap.h"
#include "tasks/jobs/QeJob.h"
#include "tasks/jobs/QeJobBatch.h"
#include "tasks/jobs/QeWorkerMap.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <sys/stat.h>

using namespace qevo;

namespace {

// A test kind and its plugin: every create, command, job and destroy is logged in order.
class TestInterface : public QeIRnInterface {
public:
    // The address of this object ties the two sides together: the interface passes it to its base
    // and the plugin registers its factory under it.
    static const QeObjectTypeInfo typeInfo;
    const QeObjectTypeInfo* getTypeInfo() const override { return &typeInfo; }
    // `tag` goes into the create payload; tag 0 makes the factory refuse.
    explicit TestInterface(uint32_t tag) : QeIRnInterface(&typeInfo, 4)
    {
        // The base was asked for 4 bytes of create payload. The check for null leaves the tag
        // unwritten when there is no room for it.
        if (void* payload = getCreatePayload())
            memcpy(payload, &tag, 4);
    }
    // Command `command` with `bytes` of payload, starting with `value`.
    void send(uint32_t command, uint32_t value, uint32_t bytes = 4)
    {
        // A null result means the record was refused. With fewer than 4 bytes the value is not
        // written either, so send(3, 102, 0) arrives without its 102.
        uint8_t* out = static_cast<uint8_t*>(post(command, bytes));
        if (out != nullptr && bytes >= 4)
            memcpy(out, &value, 4);
    }
};
const QeObjectTypeInfo TestInterface::typeInfo("RITest", "TestInterface", &QeIRnInterface::typeInfo);

// A kind no plugin serves.
class OrphanInterface : public QeIRnInterface {
public:
    static const QeObjectTypeInfo typeInfo;
    const QeObjectTypeInfo* getTypeInfo() const override { return &typeInfo; }
    // Asks for a create payload of zero bytes, so the constructor has nothing to fill in.
    OrphanInterface() : QeIRnInterface(&typeInfo, 0) {}
};
const QeObjectTypeInfo OrphanInterface::typeInfo("RIOrphan", "OrphanInterface", &QeIRnInterface::typeInfo);

// Declared ahead because the object keeps a reference to its plugin while the plugin creates the
// objects; handleCommand() is defined after both for the same reason.
class TestPlugin;

// The render side of a TestInterface. Its counters change while a frame executes records, so the
// tests read them after the frame has returned.
class TestObject : public QeRnObject {
public:
    TestObject(TestPlugin& plugin, uint32_t tag) : plugin(plugin), tag(tag) {}
    void handleCommand(const QeRnCommandRecord& record, const void* payload) override;
    TestPlugin& plugin;
    uint32_t tag;
    uint32_t received = 0;
    // Starts at 0, so a sender must begin with 1 for its first value to count as in order.
    uint32_t lastValue = 0;
    uint32_t misordered = 0; // values that did not follow the previous one by 1
};

// Plugin and object factory in one. It registers in its constructor, so the tests make it after
// make(); as a local of the test it unregisters before the fixture takes the renderer down.
// Interfaces should be gone, and a frame run, before that, so that their objects come back through
// destroyObject().
class TestPlugin : public QeRnPlugin, public QeRnObjectFactory {
public:
    TestPlugin() : QeRnPlugin(nullptr) { registerWithHost(&TestInterface::typeInfo, this); }
    ~TestPlugin() override { unregisterFromHost(); }

    // Logs before it decides, so a refused create shows up in the log as well.
    QeRnObject* createObject(const void* payload) override
    {
        // Copied out bytewise, which asks nothing of the payload's alignment.
        uint32_t tag;
        memcpy(&tag, payload, 4);
        log.push_back("create " + std::to_string(tag));
        return tag == 0 ? nullptr : new TestObject(*this, tag);
    }
    // Also called for an interface whose create was refused; the object is null then, which the
    // log line spells out and delete accepts.
    void destroyObject(QeRnObject* object) override
    {
        TestObject* o = static_cast<TestObject*>(object);
        // jobRan is not cleared again, so "before the job" also stands for a test that submits no
        // job.
        log.push_back("destroy " + (o != nullptr ? std::to_string(o->tag) : std::string("null")) +
                      (jobRan.load() ? " after the job" : " before the job"));
        delete o;
    }
    void submitJobs(QeJobBatch& batch) override
    {
        if (!withJob)
            return;
        // The descriptor comes from the plugin host rather than from this object, so there is
        // nothing to free here.
        QeJob* job = qeRnGetPluginHost()->allocateJobDescriptors(1);
        // The entry lambda captures nothing, so the flag's address travels in userData. The flag
        // is a member, which keeps it alive until the job has run, and atomic, as a worker thread
        // may set it.
        job->userData = reinterpret_cast<uintptr_t>(&jobRan);
        job->setEntry([](const QeJob* j, void*) { reinterpret_cast<std::atomic<bool>*>(j->userData)->store(true); });
        batch.list.addJob(job);
        log.push_back("jobs");
    }
    bool hasJobsToSubmit() const override { return withJob; }
    void endJobs() override
    {
        // Silent without a job, so that tests of creates and commands need not list this call.
        if (withJob)
            log.push_back("endJobs");
    }

    std::vector<std::string> log;
    std::atomic<bool> jobRan{false};
    bool withJob = false;
    // Switched off where a test sends many records or counts the log lines; creates and destroys
    // are logged regardless.
    bool logCommands = true;
};

// Checks the sequence as well as storing the value. After 1, 2, 4 misordered is 1; a 5 that
// follows is in order again, since lastValue moves on even after a gap.
void TestObject::handleCommand(const QeRnCommandRecord& record, const void* payload)
{
    uint32_t value = 0;
    // A record is a 16-byte header plus the payload rounded up to 16: 4 bytes of payload make 32.
    // A smaller record has no payload to read, and its value counts as 0.
    if (record.size >= 32)
        memcpy(&value, payload, 4);
    ++received;
    if (value != lastValue + 1)
        ++misordered;
    lastValue = value;
    if (plugin.logCommands)
        plugin.log.push_back("command " + std::to_string(record.command) + " of " + std::to_string(tag) + ": " +
                             std::to_string(value));
}

typedef qetest::RendererFixture RendererTest;

} // namespace

// The create, three commands and the destroy wait in the same half, so a single pass has to run
// them and still keep the object alive until its jobs have ended.
TEST_F(RendererTest, CreateCommandsAndDestroyInOneHalfRunAroundThePassJobs)
{
    make();
    TestPlugin plugin;
    plugin.withJob = true;
    // Taken after the renderer exists, so the final comparison covers just this interface.
    const uint32_t before = proxiesInUse();
    {
        TestInterface a(7);
        a.send(2, 100);
        // The value 40 is a size: a payload longer than one 16-byte unit, next to commands with 4
        // bytes and with none.
        a.send(5, 101, 40);
        a.send(3, 102, 0);
    } // destroyed before its create ran
    frame();
    // The destroy comes last although it was posted before the frame: it waits for endJobs. The
    // third command shows 0 because its 102 had no payload to travel in.
    EXPECT_EQ(plugin.log, (std::vector<std::string>{"create 7", "command 2 of 7: 100", "command 5 of 7: 101",
                                                    "command 3 of 7: 0", "jobs", "endJobs", "destroy 7 after the job"}));
    EXPECT_EQ(proxiesInUse(), before) << "the proxy went back at the end of the pass";
}

// Three frames, one each for creating, commanding and destroying, with a refused object beside a
// real one throughout.
TEST_F(RendererTest, AnObjectLivesAcrossPassesAndCommandsToANullObjectAreDropped)
{
    make();
    TestPlugin plugin;
    auto a = std::make_unique<TestInterface>(3);
    // Tag 0 makes createObject() return null, yet the interface can still be used like the other.
    auto refused = std::make_unique<TestInterface>(0);
    frame();
    a->send(4, 1);
    refused->send(4, 2);
    frame();
    // The order of these two resets is the order of the destroy lines expected below.
    a.reset();
    refused.reset();
    frame();
    // The value 2 appears nowhere: the command to the null object did not reach a handler. Both
    // destroys say "before the job" because this plugin submits none.
    EXPECT_EQ(plugin.log, (std::vector<std::string>{"create 3", "create 0", "command 4 of 3: 1", "destroy 3 before the job",
                                                    "destroy null before the job"}));
}

TEST_F(RendererTest, AKindWithoutAFactoryStillReturnsItsProxy)
{
    make();
    const uint32_t before = proxiesInUse();
    // Each orphan is gone at the end of its round, yet the count keeps rising by one, to before +
    // 3.
    for (uint32_t i = 1; i <= 3; ++i) {
        OrphanInterface orphan;
        EXPECT_NE(orphan.getProxy(), nullptr);
        EXPECT_EQ(proxiesInUse(), before + i) << "proxies go back only in the pass";
    }
    frame();
    EXPECT_EQ(proxiesInUse(), before);
}

// Tests both sides of the size limit: a refused record must leave the list as it was, and a large
// one that fits must still run.
TEST_F(RendererTest, AnOversizeRecordIsRefusedAndTheListGoesOn)
{
    make();
    TestPlugin plugin;
    auto owned = std::make_unique<TestInterface>(1);
    TestInterface& a = *owned;
    // Half of the 65536-byte message queue; the payload sizes below are worked out from it.
    const uint32_t half = renderer->getDisplayList()->getHalfSize();
    ASSERT_EQ(half, 32768u);
    const uint32_t written = renderer->getDisplayList()->getWrittenBytes();
    // post() reports a refusal through the error code as well as by null, and the scope catches
    // that code for the check.
    QeErrnoScope scope;
    // 32752 bytes of payload plus the 16-byte header make 32768, the whole half, and that is
    // already too much.
    a.send(2, 9, half - 16); // would end exactly at the end of an empty half
    EXPECT_EQ(scope.code, QE_ENOMEM);
    EXPECT_EQ(renderer->getDisplayList()->getWrittenBytes(), written);
    // 32672 bytes of payload plus the header make 32688, which leaves 80 bytes of the half for the
    // create and destroy records.
    a.send(2, 10, half - 96); // fits between the create and the destroy record
    owned.reset();
    frame();
    // Value 9 is absent, so nothing of the refused record was executed.
    EXPECT_EQ(plugin.log, (std::vector<std::string>{"create 1", "command 2 of 1: 10", "destroy 1 before the job"}));
}

TEST_F(RendererTest, WhileDisabledEachFrameClearsTheBackBufferAndStillExecutes)
{
    make();
    TestPlugin plugin;
    auto a = std::make_unique<TestInterface>(5);
    // Drops what the device logged while it was set up, so the lines below belong to this frame.
    take();
    frame();
    EXPECT_EQ(plugin.log, (std::vector<std::string>{"create 5"}));
    EXPECT_TRUE(logged("clearColour")) << "disabled: cleared to black";
    // Starts false and is decided by the clear lines, so a missing clear fails here too.
    bool black = false;
    for (const std::string& line : take())
        if (line.rfind("clearColour", 0) == 0)
            black = line.find(" 0 0 0 0") != std::string::npos;
    EXPECT_TRUE(black);
    // A frame of a disabled renderer still goes through the display hook, once for each of its two
    // calls.
    EXPECT_EQ(hook.begins, 1);
    EXPECT_EQ(hook.draws, 1);

    renderer->enable();
    // The deferred contexts exist between enable() and disable(); the count goes from 2 back to 0.
    EXPECT_EQ(renderer->getDeferredContextCount(), 2u);
    frame();
    EXPECT_FALSE(logged("clearColour")) << "enabled: the frame render owns the back buffer";
    renderer->disable();
    EXPECT_EQ(renderer->getDeferredContextCount(), 0u);

    // With the hook inactive the renderer is disabled again, so the missing clear below is due to
    // the hook.
    hook.active = false;
    take();
    frame();
    EXPECT_FALSE(logged("clearColour")) << "no active hook: the back buffer is left alone";
    // Three frames ran and two of them had an active hook, so begins stops at 2 while the frame
    // count reaches 3.
    EXPECT_EQ(hook.begins, 2);
    EXPECT_EQ(renderer->getFrameCount(), 3u);
    // The destroy record needs one more frame, run while the plugin is still there to take its
    // object back.
    a.reset();
    frame();
}

// frame() takes a step for each of the two clocks; they are chosen so that one lands just below
// the limit and the other on it.
TEST_F(RendererTest, ClocksPastOneThousandSecondsStartAgainAtZero)
{
    make();
    frame(500.0, 1.0);
    EXPECT_EQ(renderer->getTime1(), 0.0) << "nothing accumulates while disabled";
    renderer->enable();
    frame(999.0, 1000.0);
    EXPECT_EQ(renderer->getTime1(), 999.0);
    EXPECT_EQ(renderer->getTime2(), 1000.0) << "exactly 1000 is kept";
    // 999 + 1.000001 and 1000 + 0.5 both pass 1000, so both clocks restart in the same frame.
    frame(1.000001, 0.5);
    EXPECT_EQ(renderer->getTime1(), 0.0) << "1000.000001 becomes 0, not the remainder";
    EXPECT_EQ(renderer->getTime2(), 0.0);
    // Counting resumes from zero. 0.25 is exact in binary, so comparing for equality holds.
    frame(0.25, 0.25);
    EXPECT_EQ(renderer->getTime1(), 0.25);
}

// First the values read from the configuration, then the pools across two renderers, then proxies
// beyond the fixed number.
TEST_F(RendererTest, SettingsAndTheProcessWidePools)
{
    config.set("Renderer.Global.maximumVisibleLightsPerScene", "77");
    // Keep the spelling of this key: it is the one the renderer reads, as the next test shows when
    // 0x40 arrives as 64.
    config.set("Renderer.Global.maximumFowardLitObjectsPerScene", "0x40");
    config.set("Renderer.maxObjects", "8");
    config.set("Renderer.Global.particlePluginPoolSize", "1M");
    make();
    const QeRendererSettings& s = renderer->getSettings();
    // Both limits read 0 although they are configured above, because
    // "Renderer.Global.keepLightLimits" is not set.
    EXPECT_EQ(s.maximumVisibleLightsPerScene, 0u);
    EXPECT_EQ(s.maximumForwardLitObjectsPerScene, 0u);
    EXPECT_EQ(s.maxObjects, 8u);
    EXPECT_EQ(s.messageQueueSize, 65536u);
    EXPECT_EQ(s.jobDescriptorCount, 16u);
    EXPECT_EQ(s.cullingThreshold, 6.0f);
    EXPECT_EQ(s.defaultLightmapIntensity, 128u);
    EXPECT_NE(renderer->getDefaultLightmap(), nullptr);
    EXPECT_NE(renderer->getDefaultLightmapSampler(), nullptr);
    EXPECT_NE(renderer->getSceneVSBlock(), nullptr);
    EXPECT_NE(renderer->getScenePSBlock(), nullptr);

    // Each renderer makes its own pools with its own sizes and takes them down with it, so a
    // later renderer never reaches into a freed allocator.
    QeIAllocPool* particles = qeRendererParticlePool();
    // ASSERT rather than EXPECT, since the pointer is used right below.
    ASSERT_NE(particles, nullptr);
    ASSERT_NE(qeRendererFramePool(), nullptr);
    // The suffix M counts in units of 1 << 20 bytes.
    EXPECT_EQ(particles->getSize(), 1u << 20);
    EXPECT_STREQ(particles->getName(), "Plugin_Particle");
    // From here on `particles` points at a pool that is gone, so the checks below ask
    // qeRendererParticlePool() again.
    renderer.reset();
    EXPECT_EQ(qeRendererParticlePool(), nullptr);
    EXPECT_EQ(qeRendererFramePool(), nullptr);
    // A different size makes a pool left over from the first renderer visible.
    config.set("Renderer.Global.particlePluginPoolSize", "2M");
    make();
    ASSERT_NE(qeRendererParticlePool(), nullptr);
    ASSERT_NE(qeRendererFramePool(), nullptr);
    EXPECT_EQ(qeRendererParticlePool()->getSize(), 2u << 20);

    // Beyond "Renderer.maxObjects" proxies come from the renderer's pool and go back there.
    TestPlugin plugin;
    plugin.logCommands = false;
    std::vector<std::unique_ptr<TestInterface>> many;
    // Twelve interfaces against a limit of eight. Tags start at 1, as tag 0 would be refused.
    for (uint32_t i = 1; i <= 12; ++i)
        many.push_back(std::make_unique<TestInterface>(i));
    // The count stops at the eight fixed proxies; the other four come from elsewhere and are
    // checked by their pointers.
    EXPECT_EQ(proxiesInUse(), 8u);
    for (auto& m : many)
        EXPECT_NE(m->getProxy(), nullptr);
    many.clear();
    frame();
    EXPECT_EQ(proxiesInUse(), 0u);
    // Twelve creates and twelve destroys; commands are not logged.
    EXPECT_EQ(plugin.log.size(), 24u);
}

// Runs one renderer per setting and checks the limits in two places: the settings and the light
// plugin that works with them.
TEST_F(RendererTest, LightLimitsReachTheLightPluginOnlyWithKeepLightLimits)
{
    struct Case {
        const char* keep; // null: unset
        uint32_t visible, forward;
    };
    // The unset case must come first: the configuration is kept from round to round, so once the
    // key has a value, later rounds see it.
    const Case cases[] = {{nullptr, 0, 0}, {"false", 0, 0}, {"true", 77, 64}};
    config.set("Renderer.Global.maximumVisibleLightsPerScene", "77");
    config.set("Renderer.Global.maximumFowardLitObjectsPerScene", "0x40");
    for (const Case& c : cases) {
        if (c.keep != nullptr)
            config.set("Renderer.Global.keepLightLimits", c.keep);
        // A new renderer for each case, because the limits are taken from the configuration when
        // it is made.
        make();
        const char* name = c.keep != nullptr ? c.keep : "unset";
        EXPECT_EQ(renderer->getSettings().maximumVisibleLightsPerScene, c.visible) << name;
        EXPECT_EQ(renderer->getSettings().maximumForwardLitObjectsPerScene, c.forward) << name;
        ASSERT_NE(renderer->getLightPlugin(), nullptr);
        EXPECT_EQ(renderer->getLightPlugin()->getMaxVisibleLights(), c.visible) << name;
        EXPECT_EQ(renderer->getLightPlugin()->getMaxForwardLitObjects(), c.forward) << name;
        // Removes this renderer before the next round makes another.
        renderer.reset();
    }
}

TEST_F(RendererTest, ThePvsPointFileIsCreatedEmptyInTheConfiguredFolder)
{
    const std::string folder = ::testing::TempDir() + "pvs_points";
    ::mkdir(folder.c_str(), 0700);
    const std::string path = folder + "/PVSExternalPoints.xml";
    // Old contents, so that a file merely left in place would fail the size check.
    std::ofstream(path) << "<points>old</points>";
    config.set("Renderer.pvsExternalPointsFolder", folder.c_str());
    make();
    // Opened at its end, so tellg() gives the size of the file.
    std::ifstream file(path, std::ios::binary | std::ios::ate);
    ASSERT_TRUE(file.good());
    EXPECT_EQ(file.tellg(), 0) << "an existing file is truncated";

    char out[600];
    config.set("Renderer.pvsExternalPointsFolder", "");
    ASSERT_EQ(qeRendererPvsPointsPath(&config, out, sizeof(out)), QE_OK);
    EXPECT_STREQ(out, "PVSExternalPoints.xml") << "empty: the working folder";
    // A configuration without the key, as opposed to the one above where the key is set but empty.
    QeConfig empty;
    empty.init(configPool);
    const char* saved = getenv("XDG_DATA_HOME");
    // Copied, because setenv() may invalidate the text that getenv() returned.
    const std::string savedText = saved != nullptr ? saved : "";
    setenv("XDG_DATA_HOME", "/data/home", 1);
    ASSERT_EQ(qeRendererPvsPointsPath(&empty, out, sizeof(out)), QE_OK);
    EXPECT_STREQ(out, "/data/home/tumblewheel/PVSExternalPoints.xml") << "absent: the user data folder";
    // The full path has 44 characters and cannot fit into 20 bytes; the call reports that instead
    // of cutting the path short.
    EXPECT_EQ(qeRendererPvsPointsPath(&empty, out, 20), QE_ENAMETOOLONG);
    // Puts the environment back for later tests in this process, and removes the variable if it
    // was not there, which differs from setting it to nothing.
    if (saved != nullptr)
        setenv("XDG_DATA_HOME", savedText.c_str(), 1);
    else
        unsetenv("XDG_DATA_HOME");
}

// The update thread fills a half while the frame runs: the frame's wait loop hands it over and
// executes it before the fence ends the frame.
TEST_F(RendererTest, AHalfFilledDuringTheFrameRunsInItsWaitLoop)
{
    make();
    TestPlugin plugin;
    plugin.logCommands = false;
    auto a = std::make_unique<TestInterface>(1);
    // Runs the create record, so that the proxy has its render object before the second thread
    // starts.
    frame();
    TestObject* object = nullptr;
    {
        QeRnProxyObject* proxy = a->getProxy();
        object = static_cast<TestObject*>(proxy->renderObject);
    }
    ASSERT_NE(object, nullptr);
    // Done before the writer starts, so no record is being posted while the halves change over.
    renderer->swapDisplayLists();
    std::atomic<uint32_t> postedBeforeBlock{0};
    std::thread update([&] {
        // 48-byte records until the half's next record no longer fits, then one that blocks.
        const uint32_t half = renderer->getDisplayList()->getHalfSize();
        uint32_t n = 0;
        // A payload of 32 bytes makes a record of 48. From an empty half 682 records take 32736
        // bytes, and one more would reach 32784, past the 32768 of the half.
        while (renderer->getDisplayList()->getWrittenBytes() + 48 < half)
            a->send(2, ++n, 32);
        // Stored before the next send, so the number leaves out the record that blocks.
        postedBeforeBlock = n;
        a->send(2, ++n, 32); // blocks until the render thread has executed the full half
        // Comes after the blocked send has returned, so the frame cannot end before the full half
        // has been executed.
        frameEnd.set();
    });
    // Called directly: the swap is done above, and the writer gives the signal that ends the
    // frame.
    renderer->renderFrame(0.016, 0.016);
    // The writer uses locals of this test by reference, so it must have finished before the test
    // goes on.
    update.join();
    EXPECT_GT(postedBeforeBlock.load(), 600u);
    EXPECT_EQ(object->received, postedBeforeBlock.load()) << "the full half ran inside the frame";
    EXPECT_EQ(object->lastValue, postedBeforeBlock.load());
    frame();
    // The record that had blocked went into the other half and runs one frame later.
    EXPECT_EQ(object->received, postedBeforeBlock.load() + 1);
    a.reset();
    frame();
}

// Two threads as in the game: the update thread posts records of mixed sizes through many
// hand-overs while the render thread runs frames; every proxy's records arrive once, in order.
TEST_F(RendererTest, TwoThreadsKeepPerProxyOrderThroughManyHandOvers)
{
    // Asks for halves of 2048 bytes. 500 records of at least 32 bytes are 16000 or more per frame,
    // so one frame needs several hand-overs.
    config.set("Renderer.Global.messageQueueSize", "4K");
    make();
    TestPlugin plugin;
    plugin.logCommands = false;
    const uint32_t kInterfaces = 8;
    const uint32_t kFrames = 40;
    const uint32_t kPerFrame = 500;
    std::vector<std::unique_ptr<TestInterface>> interfaces;
    for (uint32_t i = 1; i <= kInterfaces; ++i)
        interfaces.push_back(std::make_unique<TestInterface>(i));
    // Creates the objects first; their pointers are then read while no other thread is running.
    frame();
    std::vector<TestObject*> objects;
    for (auto& i : interfaces)
        objects.push_back(static_cast<TestObject*>(i->getProxy()->renderObject));

    QeEvent frameStart;
    std::thread update([&] {
        // One counter per interface, starting at 1. With one common counter the values an object
        // receives would have gaps and misordered would rise.
        std::vector<uint32_t> next(kInterfaces, 1);
        // A fixed seed gives the same mix of targets and sizes in each run.
        uint32_t seed = 12345;
        for (uint32_t f = 0; f < kFrames; ++f) {
            frameStart.wait(QE_WAIT_INFINITE);
            for (uint32_t k = 0; k < kPerFrame; ++k) {
                seed = seed * 1103515245u + 12345u;
                // Takes the target from the higher bits, because the low bits of such a generator
                // repeat after a short period.
                const uint32_t which = (seed >> 16) % kInterfaces;
                const uint32_t bytes = 4 + ((seed >> 8) % 61); // 4 to 64 bytes: records of 32 to 80
                interfaces[which]->send(2, next[which]++, bytes);
            }
            frameEnd.set();
        }
    });
    for (uint32_t f = 0; f < kFrames; ++f) {
        renderer->swapDisplayLists(); // the update thread waits on frameStart: idle
        // Set after the swap, so the writer does not post while the halves change over.
        frameStart.set();
        renderer->renderFrame(0.016, 0.016);
    }
    update.join();
    frame(); // the last frame's records
    uint32_t total = 0;
    // No gaps and a last value equal to the count mean that nothing was lost, doubled or swapped
    // for that object.
    for (uint32_t i = 0; i < kInterfaces; ++i) {
        total += objects[i]->received;
        EXPECT_EQ(objects[i]->misordered, 0u) << i;
        EXPECT_EQ(objects[i]->lastValue, objects[i]->received) << "values 1, 2, 3 ... arrived once each, in order";
    }
    // 40 * 500 = 20000 records, so none went to an object outside the list.
    EXPECT_EQ(total, kFrames * kPerFrame);
    // The objects go back to the plugin in the frame below, before the plugin leaves scope.
    interfaces.clear();
    frame();
}

TEST_F(RendererTest, TheActiveSceneSetupFallsBackToMsaa)
{
    make();
    // Clears whatever making the renderer may have set, so that the flag starts from a known
    // state.
    renderer->clearSceneSetupChanged();
    EXPECT_EQ(renderer->getActiveSceneSetup(), nullptr) << "no list \"msaa\"";
    EXPECT_FALSE(renderer->isSceneSetupChanged());
    // With this list in place the same lookup finds it and the flag reports a change, although no
    // name was set.
    QeRnSceneList* msaa = renderer->getSceneManager()->createSceneList("msaa");
    QeRnSceneList* split = renderer->getSceneManager()->createSceneList("splith");
    EXPECT_EQ(renderer->getActiveSceneSetup(), msaa);
    EXPECT_TRUE(renderer->isSceneSetupChanged());
    renderer->clearSceneSetupChanged();
    renderer->setActiveSceneSetup("msaa");
    EXPECT_FALSE(renderer->isSceneSetupChanged()) << "the active name again changes nothing";
    renderer->setActiveSceneSetup("splith");
    // Another name with an existing list counts as a change at once, before the setup is looked
    // up.
    EXPECT_TRUE(renderer->isSceneSetupChanged());
    EXPECT_EQ(renderer->getActiveSceneSetup(), split);

    renderer->registerDefaultPassNames();
    renderer->registerDefaultSceneIds();
    EXPECT_EQ(renderer->getPassTable()->passBit("depth"), 0x2u);
    EXPECT_EQ(renderer->getPassTable()->findStage("defaultLOD3"), 4u);
    // A name not known yet gets the next number, so this value depends on how many default ids are
    // registered before it.
    EXPECT_EQ(renderer->getSceneManager()->findOrAddSceneId("next"), 3u);
}

// The names of the posting methods do not tell their use here: postVector2 binds a camera by name,
// postVec3 sends field of view, near and far, and postMatrix3 sends the placement.
TEST_F(RendererTest, CameraInterfacesBindByNameThenPlaceAndProjectTheirRecord)
{
    make();
    QeRnSceneCamera* record = renderer->getSceneManager()->createCamera("camera0");
    // Two limits the values below overstep: 150 is cut to 120 and 0.01 is raised to 0.1, while the
    // far value 500 passes unchanged.
    record->fovMax = 120.0f;
    record->nearMin = 0.1f;
    QeRenderCamera camera;
    camera.postVec3(60.0f, 1.0f, 100.0f); // unbound: ignored
    // A fixed array of 16 characters; the initialiser fills the rest with zeros.
    char name[16] = "camera0";
    camera.postVector2(name);
    camera.postVec3(150.0f, 0.01f, 500.0f);
    QeMatrix4 placement;
    qeMatrixIdentity(&placement);
    // The fourth row holds the position, so its z, 3, is what the record must show.
    placement.row[3] = QeVector4{1, 2, 3, 1};
    camera.postMatrix3(placement);
    // The posted commands reach the record here, when the frame executes them.
    frame();
    EXPECT_EQ(record->fov, 120.0f) << "clamped into the record's limits";
    EXPECT_EQ(record->nearClip, 0.1f);
    EXPECT_EQ(record->farClip, 500.0f);
    EXPECT_EQ(record->cameraToWorld.row[3].z, 3.0f);

    char missing[16] = "nobody";
    // An unknown name drops the old binding rather than keeping it, so the 10 and 2 that follow
    // change nothing.
    camera.postVector2(missing); // unbinds
    camera.postVec3(10.0f, 1.0f, 2.0f);
    frame();
    EXPECT_EQ(record->fov, 120.0f);
    EXPECT_EQ(record->farClip, 500.0f);
}

// Command 6 has no posting operation; the object takes it all the same.
TEST(QeRnCameraObject, OrthographicEdgesAreStoredUnclampedAndUnboundCommandsIgnored)
{
    // Builds a scene manager without a renderer, so commands can be handed to the camera object
    // directly. The heap and the pool are declared before their users and so outlive them.
    qetest::QeTestHeap objects("objects", 1u << 20);
    QeRnPassTable passes;
    qetest::QeTestPool devicePool;
    QeGfxNullBackend backend;
    QeGfxDeviceDesc desc;
    qeGfxDefaultDeviceDesc(&desc);
    QeGfxDX11 device(devicePool, backend, desc);
    QeRnSceneManager manager(objects, objects, device, passes, 1024, 256);
    QeRnSceneCamera* record = manager.createCamera("ortho");
    QeRnCameraObject object(&manager);

    // Lays a record out as the object receives it, with the payload right behind the header and
    // both aligned to 16.
    struct alignas(16) Record {
        QeRnCommandRecord header;
        uint8_t payload[32];
    } r = {};
    // Left, right, bottom, top, near and far: 24 bytes, rounded up to 32, which with the header
    // gives the size of 48 below.
    const float edges[6] = {-8.0f, 8.0f, -2.0f, 2.0f, -1.0f, 1e30f};
    r.header.command = QE_RN_CAMERA_ORTHOGRAPHIC;
    r.header.size = 48;
    memcpy(r.payload, edges, sizeof(edges));
    object.handleCommand(r.header, r.payload);
    EXPECT_EQ(record->fov, 45.0f) << "unbound: ignored";

    r.header.command = QE_RN_CAMERA_BIND_NAME;
    r.header.size = 32;
    // Clears the edges left in the payload; otherwise their bytes would follow the five letters
    // and the name would not end there.
    memset(r.payload, 0, sizeof(r.payload));
    memcpy(r.payload, "ortho", 5);
    object.handleCommand(r.header, r.payload);
    ASSERT_EQ(object.getBoundCamera(), record);

    r.header.command = QE_RN_CAMERA_ORTHOGRAPHIC;
    r.header.size = 48;
    memcpy(r.payload, edges, sizeof(edges));
    object.handleCommand(r.header, r.payload);
    // Zero field of view goes with an orthographic camera; the edges carry the extent instead.
    EXPECT_EQ(record->fov, 0.0f);
    EXPECT_EQ(record->orthoLeft, -8.0f);
    EXPECT_EQ(record->orthoRight, 8.0f);
    EXPECT_EQ(record->orthoBottom, -2.0f);
    EXPECT_EQ(record->orthoTop, 2.0f);
    EXPECT_EQ(record->nearClip, -1.0f) << "not clamped";
    EXPECT_EQ(record->farClip, 1e30f);
    // Releases the cameras while the heap and the device are still there.
    manager.clear();
}
