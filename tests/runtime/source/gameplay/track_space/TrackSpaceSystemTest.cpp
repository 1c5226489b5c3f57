// The track-space system and component: loading the three documents on a worker, the
// announcement on the update thread, the fall-backs for missing documents, unloading, the debug
// command and the pools.
#include "gameplay/track_space/TrackSpaceSystem.h"

#include "architecture/low_level/assets/QeDSTAsset.h"
#include "base/core/QeTrace.h"
#include "base/core/memory/QeMemorySystem.h"
#include "base/core/threads/QeThread.h"
#include "base/core/values/QeValueList.h"
#include "base/core/values/QeValueType.h"
#include "builder/TrackDocuments.h"
#include "builder/TrackSource.h"
#include "engine/systems/world/builder/QeGameObjectAssetResolver.h"
#include "engine/systems/world/builder/QeGameObjectBuildContext.h"
#include "engine/systems/world/builder/QeGameObjectTemplate.h"
#include "engine/systems/world/components/QeComponentFactory.h"
#include "gameplay/MessageSystem.h"
#include "gameplay/pickups/PickupComponents.h"
#include "gameplay/track_space/TrackSpaceComponent.h"
#include "runtime/source/gameplay/GameSystemTestHeaps.h"
#include "tasks/console/QeDebugConsole.h"
#include "tasks/jobs/QeWorkerSet.h"
#include "track_data/TrackSpace.h"
#include "track_data/TrackSpaceNames.h"
#include "track_data/TrackSplines.h"
#include "track_data/TrackVolume.h"
#include "track_data/TrackVolumeList.h"
#include "support/QeTestSupport.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

using namespace qevo;
using game::TrackSpaceComponent;
using game::TrackSpaceSystem;

namespace {

// The documents of a track built from its source, and the length the builder measured.
struct TrackFiles {
    qetool::TrackDocuments documents;
    float mainLength = 0.0f;
};

// Builds the track in memory, writes it out as text and keeps just the text and the length. The
// models die on return, so what a test later finds in the system came through the documents.
TrackFiles writeDocuments(const char* sourceName)
{
    TrackFiles files;
    qetool::TrackSource source;
    const std::string path = qetest::sourceDir() + "/data/tracks/" + sourceName;
    EXPECT_EQ(qetool::readTrackSourceFile(path.c_str(), &source), QE_OK) << path;
    game::TrackSpace space(qeGetSystemPool(), 0);
    game::TrackSplineSet splines(qeGetSystemPool());
    EXPECT_EQ(qetool::buildTrackSpace(source, space, splines), QE_OK);
    files.documents = qetool::writeTrackDocuments(space, splines);
    // Taken from the same model the documents are written from, which makes it the value a loaded
    // track has to reproduce.
    files.mainLength = space.getMainLength();
    return files;
}

// Assets by id, as the world's asset table would give them.
class TestResolver : public QeGameObjectAssetResolver {
public:
    TestResolver() : QeGameObjectAssetResolver(nullptr) {}
    // An unknown id gives null, which is how the tests present a document that can't be found.
    QeDSTAsset* resolve(uint64_t id) override
    {
        auto it = assets.find(id);
        return it != assets.end() ? it->second : nullptr;
    }
    // The pointers are not owned. Whoever destroys an asset has to take its entry out as well.
    std::map<uint64_t, QeDSTAsset*> assets;
};

// An asset of another type, which the component must leave out.
class OtherAsset : public QeDSTAsset {};

// Notes what the track-space system looks like at the moment a message arrives, since the state
// may have changed by the time the test checks it.
struct Recorder {
    std::vector<std::string> names;
    std::vector<uint64_t> threads;
    // The flags start at -1, so a message that never came differs from one that found the layer
    // not built, which gives 0.
    int32_t builtDesign = -1, builtArt = -1; // the layers' flags when the message arrived
    float length = -1.0f;
    // Notes the thread too, which shows where the listener ran. onPre adds no thread, so
    // threads[0] belongs to the first "post".
    void onPost(const game::GameMessageHeader*)
    {
        names.push_back("post");
        threads.push_back(qeGetCurrentThreadId());
        TrackSpaceSystem* s = TrackSpaceSystem::getInstance();
        builtDesign = s->getTrackSpace(0)->isBuilt();
        builtArt = s->getTrackSpace(1)->isBuilt();
        length = s->getTrackSpace(0)->getSplineLength(0, 0);
    }
    void onPre(const game::GameMessageHeader*)
    {
        names.push_back("pre");
        TrackSpaceSystem* s = TrackSpaceSystem::getInstance();
        builtDesign = s->getTrackSpace(0)->isBuilt(); // still whole when the message goes
    }
};

// A global, because the trace hook is a plain function with no object to write to.
std::vector<std::string> g_console;
void captureConsole(const char* channel, const char* message)
{
    // Other channels are left out, so the last entry is the console's own latest message.
    if (std::strcmp(channel, "CONSOLE") == 0)
        g_console.push_back(message);
}

class TrackSpaceFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The console may already be running for the whole process. It is started here only if it
        // isn't, and TearDown shuts it down only in that case.
        ownConsole = !QeDebugConsole::isInitialised();
        if (ownConsole) {
            ASSERT_EQ(QeDebugConsole::initialise(), QE_OK);
        }
        heaps.setUp({"TRACK_SPACE", "SYSTEM_MODULES"}, "8M");
        // The bus comes first, since the subscriptions below need it and the system sends its
        // messages over it.
        ASSERT_EQ(bus.initialiseWithPool(busPool), QE_OK);
        post.name = "TRACKSPACEPOSTINITIALISE";
        post.bind<Recorder, &Recorder::onPost>(&recorder);
        pre.name = "TRACKSPACEPREUNINITIALISE";
        pre.bind<Recorder, &Recorder::onPre>(&recorder);
        ASSERT_EQ(bus.subscribe(post.name, &post), QE_OK);
        ASSERT_EQ(bus.subscribe(pre.name, &pre), QE_OK);
        system.setMemoryContexts(&heaps.table);
        ASSERT_EQ(system.initialise(), QE_OK);
        // Set before the types are registered, because load() later finds the component's factory
        // by name in this list.
        system.setComponentFactories(&factories);
        ASSERT_EQ(system.registerComponentTypes(), QE_OK);
        previousHook = qeSetTraceHook(&captureConsole);
    }
    void TearDown() override
    {
        qeSetTraceHook(previousHook);
        // The worker is stopped before the system shuts down, so no load job can still be writing
        // to the models. The subscriptions are cancelled while the bus is still up.
        stopWorker();
        post.cancel();
        pre.cancel();
        system.shutdown();
        bus.shutdown();
        if (ownConsole)
            QeDebugConsole::shutdown();
    }

    // Optional: without a worker set, the load job runs inside the component's initialise call.
    void startWorker()
    {
        workers = std::make_unique<QeWorkerSet>(&jobPool, 4096);
        worker = std::make_unique<QeWorkerThread>(&jobPool, 3, 0);
        thread = std::make_unique<QeThread>("generic_workers", 0);
        ASSERT_TRUE(worker->attach(workers.get()));
        workers->addWorker(worker.get());
        QeRunLoop::startOnThread(worker.get(), thread.get());
        // The system gets the worker set only once the thread reports that it is running, so no
        // job is queued to a worker that has not started.
        worker->started.wait(QE_WAIT_INFINITE);
        system.setWorkers(workers.get());
    }
    void stopWorker()
    {
        // TearDown calls this for every test, including those that never started a worker.
        if (worker == nullptr)
            return;
        worker->requestStop();
        // Waits for the loop to end before the set is detached and the objects are destroyed, or
        // the thread could still be using them.
        worker->stopped.wait(QE_WAIT_INFINITE);
        workers->detachAll();
        // Clears the system's pointer before the set it refers to is destroyed.
        system.setWorkers(nullptr);
        worker.reset();
        thread.reset();
        workers.reset();
    }

    // A data-buffer asset over the text, under `id`.
    void addDocument(uint64_t id, const std::string& text)
    {
        // Each text has its own allocation, so the address given to the block stays valid when the
        // vector grows. Held by value, a short string would move together with its characters.
        texts.push_back(std::make_unique<std::string>(text));
        QeDataBlock block{texts.back()->data(), uint32_t(texts.back()->size())};
        documents.push_back(std::make_unique<QeDSTDataBufferAsset>(block));
        resolver.assets[id] = documents.back().get();
    }

    // Makes and initialises the component with the given asset ids (0: property absent).
    TrackSpaceComponent* load(uint64_t spline, uint64_t data, uint64_t art, QEerrno expect = QE_OK)
    {
        // Goes through the factory, as release() later gives the component back by way of the same
        // factory list.
        QeComponentFactory* factory = factories.find("TrackSpaceComponent");
        EXPECT_NE(factory, nullptr);
        if (factory == nullptr)
            return nullptr;
        TrackSpaceComponent* component = static_cast<TrackSpaceComponent*>(factory->create());
        // The name must match the scope added below, since the component's properties are looked
        // up under it in the template's defaults.
        component->name.set("trackSpace");
        QeValueList* scopes = QeValueList::create(valuePool);
        QeIValueTree* scope = nullptr;
        EXPECT_EQ(scopes->createChild(0, 0, &scope), QE_OK);
        EXPECT_EQ(scopes->addChild("trackSpace", scope), QE_OK);
        const char* names[] = {"trackSpaceSpline", "trackSpaceData", "trackSpaceDataArt"};
        const uint64_t ids[] = {spline, data, art};
        for (int i = 0; i < 3; ++i) {
            // An id of 0 leaves the property out altogether, which is a different case from an id
            // that resolves to nothing.
            if (ids[i] != 0) {
                EXPECT_EQ(scope->setFromText(names[i], qeValueTypeUInt64(), std::to_string(ids[i]).c_str()), QE_OK);
            }
        }
        QeGameObjectTemplate tpl{};
        tpl.defaults = scopes;
        QeGameObjectBuildContext context;
        context.objectTemplate = &tpl;
        EXPECT_EQ(component->initialise(context, resolver), expect);
        // The template values go as soon as initialise returns, while a worker may still be
        // loading, so the job can't rely on them. The caller owns the component and has to release
        // it.
        scopes->destroy();
        return component;
    }

    // Runs the system's update until the message arrived; a generous limit, never a fixed sleep.
    bool updateUntilAnnounced(size_t count)
    {
        // The limit only bounds a failure; a load that works leaves the loop as soon as its
        // message is in.
        const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(qetest::waitSeconds(60));
        while (recorder.names.size() < count && std::chrono::steady_clock::now() < limit) {
            // The announcement is made from update, so waiting without calling it would never end
            // in a message.
            system.update(0.016f);
            std::this_thread::yield();
        }
        return recorder.names.size() >= count;
    }

    bool ownConsole = false;
    QeTraceHook previousHook = nullptr;
    gametest::GameSystemTestHeaps heaps;
    qetest::QeTestPool busPool, jobPool, valuePool;
    game::MessageSystem bus;
    game::MessageSubscription post, pre;
    Recorder recorder;
    TrackSpaceSystem system;
    QeComponentFactoryList factories;
    TestResolver resolver;
    // Declared before the assets built over them, so the texts are destroyed after those.
    std::vector<std::unique_ptr<std::string>> texts;
    std::vector<std::unique_ptr<QeDSTDataBufferAsset>> documents;
    std::unique_ptr<QeWorkerSet> workers;
    std::unique_ptr<QeWorkerThread> worker;
    std::unique_ptr<QeThread> thread;
};

} // namespace

TEST_F(TrackSpaceFixture, EachProjectTrackLoadsOnAWorkerAndIsAnnouncedOnTheUpdateThread)
{
    startWorker();
    // Both tracks go through the same system, so the second load also shows that the first left it
    // fit for use.
    for (const char* track : {"oval.xml", "figure8.xml"}) {
        SCOPED_TRACE(track);
        const TrackFiles files = writeDocuments(track);
        addDocument(1, files.documents.splines);
        addDocument(2, files.documents.design);
        addDocument(3, files.documents.art);
        // Assigned in place, because the subscriptions are bound to this object's address.
        recorder = Recorder();
        TrackSpaceComponent* component = load(1, 2, 3);
        ASSERT_NE(component, nullptr);
        ASSERT_TRUE(updateUntilAnnounced(1));
        EXPECT_EQ(recorder.threads[0], qeGetCurrentThreadId()) << "listeners run on the update thread";
        EXPECT_EQ(recorder.builtDesign, 1);
        EXPECT_EQ(recorder.builtArt, 1);
        EXPECT_TRUE(system.getTrackSpace(1)->isRead());
        // The length has been through text and back, so it is compared with a tolerance. The check
        // below it rules out that both are simply zero.
        EXPECT_NEAR(recorder.length, files.mainLength, 0.01f);
        EXPECT_GT(files.mainLength, 0.0f);
        EXPECT_EQ(documents[0]->getRefCount(), 1u) << "one reference while loaded";

        system.update(0.016f);
        EXPECT_EQ(recorder.names.size(), 1u) << "announced once";

        EXPECT_EQ(component->release(factories), QE_OK);
        ASSERT_EQ(recorder.names.size(), 2u);
        EXPECT_EQ(recorder.names[1], "pre");
        EXPECT_EQ(recorder.builtDesign, 1) << "the message goes before the layers are emptied";
        // Both layers, design at 0 and art at 1, must be emptied by the release.
        for (int32_t layer = 0; layer < 2; ++layer) {
            EXPECT_FALSE(system.getTrackSpace(layer)->isRead());
            EXPECT_FALSE(system.getTrackSpace(layer)->isBuilt());
            EXPECT_EQ(system.getTrackSpace(layer)->getListCount(), 0u);
        }
        EXPECT_TRUE(system.getSplineSet()->trackSplines.isEmpty());
        // The name table goes with the track, and interning a name without one gives -1.
        EXPECT_EQ(system.getNameTable(), nullptr);
        EXPECT_EQ(system.internName("anything"), -1);
        for (auto& d : documents)
            EXPECT_EQ(d->getRefCount(), 0u);
        // The counts have just been seen to be 0, so the assets can go. The next track uses ids 1
        // to 3 again, and documents[0] has to be its own.
        documents.clear();
        texts.clear();
        resolver.assets.clear();
    }
}

TEST_F(TrackSpaceFixture, MissingDocumentsFallBack)
{
    const TrackFiles files = writeDocuments("oval.xml");
    addDocument(1, files.documents.splines);
    addDocument(2, files.documents.design);
    OtherAsset other;
    // Id 9 does resolve, but to an asset of the wrong type; id 77 below resolves to nothing. Both
    // must end in the same fall-back.
    resolver.assets[9] = &other;

    struct Case {
        uint64_t spline, data, art;
        bool artBuilt;
        const char* what;
    };
    const Case cases[] = {
        {1, 0, 0, false, "no design document: default volumes"},
        {1, 9, 9, false, "assets of another type count as missing"},
        {1, 2, 0, false, "no art document: the art layer stays empty"},
        {1, 77, 0, false, "an id nothing resolves"},
        {0, 0, 0, false, "nothing at all, not even an AI spline: volumes on the bare main ref"},
    };
    // The cases share one system, so each must be released before the next one loads.
    for (const Case& c : cases) {
        recorder = Recorder();
        TrackSpaceComponent* component = load(c.spline, c.data, c.art); // no workers: runs at once
        ASSERT_NE(component, nullptr) << c.what;
        EXPECT_EQ(component->getArtAsset(), nullptr) << c.what;
        EXPECT_TRUE(recorder.names.empty()) << c.what << ": nothing is sent from the job";
        ASSERT_TRUE(updateUntilAnnounced(1)) << c.what;
        EXPECT_EQ(recorder.builtDesign, 1) << c.what;
        EXPECT_EQ(recorder.builtArt, c.artBuilt ? 1 : 0) << c.what;
        EXPECT_FALSE(system.getTrackSpace(1)->isRead()) << c.what;
        // The design layer gets volumes in every case, even where no design document was found.
        EXPECT_GT(system.getTrackSpace(0)->getVolumeCount(0, 0), 0) << c.what;
        EXPECT_EQ(component->release(factories), QE_OK) << c.what;
    }
    // An asset turned down for its type must not be left with a reference.
    EXPECT_EQ(other.getRefCount(), 0u);
}

// A pickup joins the pickup list of the volume it stands in, once, and leaves it when its life is
// over or it dies; the computer drivers read it there by its kind and whether it can be taken.
TEST_F(TrackSpaceFixture, APickupIsListedInItsVolumeWhileItLives)
{
    const TrackFiles files = writeDocuments("oval.xml");
    addDocument(1, files.documents.splines);
    addDocument(2, files.documents.design);
    addDocument(3, files.documents.art);
    TrackSpaceComponent* component = load(1, 2, 3); // no workers: runs at once
    ASSERT_NE(component, nullptr);
    ASSERT_TRUE(updateUntilAnnounced(1));
    const game::TrackVolume* volume = system.getTrackSpace(0)->getVolume(game::kTrackMain, 0, 5);
    ASSERT_NE(volume, nullptr);
    QeMatrix4 middle;
    // Halfway between the volume's start and end, which gives a position inside it for the pickup
    // to be found at.
    qeMatrixLerp(&middle, volume->getStartTransform(), volume->getEndTransform(), 0.5f);
    {
        // The inner block ends the pickup's life before the last count is checked, so its
        // destructor runs while the track is still loaded.
        game::PowerupPickup pickup;
        pickup.registeredPosition[0] = middle.row[3].x;
        pickup.registeredPosition[1] = middle.row[3].y + 0.5f;
        pickup.registeredPosition[2] = middle.row[3].z;
        pickup.joinTrackSpace();
        ASSERT_EQ(volume->getPickupCount(), 1u);
        const game::TrackPickup* listed = volume->getPickup(0);
        EXPECT_EQ(listed, static_cast<const game::TrackPickup*>(&pickup));
        EXPECT_EQ(listed->getPickupType(), uint32_t(game::TrackPickup::kPowerup));
        EXPECT_FALSE(listed->isPickupAvailable()) << "not spawned yet";
        // Availability is read from the state at the time of asking, so the listed pickup changes
        // without joining again.
        pickup.state = game::PickupComponentBase::kStateAvailable;
        EXPECT_TRUE(listed->isPickupAvailable());
        EXPECT_NEAR(listed->getListedPosition().z, middle.row[3].z, 1e-4f);
        pickup.joinTrackSpace();
        EXPECT_EQ(volume->getPickupCount(), 1u) << "spawned again in the same place: listed once";
        pickup.onFinish();
        EXPECT_EQ(volume->getPickupCount(), 0u);
        // Joins once more so that the destructor has an entry to remove; onFinish has already
        // taken out the first.
        pickup.joinTrackSpace();
        EXPECT_EQ(volume->getPickupCount(), 1u);
        game::FuelPickup fuel;
        EXPECT_EQ(fuel.getPickupType(), uint32_t(game::TrackPickup::kFuel));
    }
    EXPECT_EQ(volume->getPickupCount(), 0u) << "a pickup that dies leaves the list";
    EXPECT_EQ(component->release(factories), QE_OK);
}

TEST_F(TrackSpaceFixture, AReleaseBeforeTheAnnouncementIsNeverAnnounced)
{
    const TrackFiles files = writeDocuments("oval.xml");
    addDocument(2, files.documents.design);
    // With no workers the load is finished when this returns, but no update has run, so the
    // announcement is still due.
    TrackSpaceComponent* component = load(0, 2, 0);
    EXPECT_EQ(component->release(factories), QE_OK);
    // An announcement left pending would come out in one of these updates. The release itself
    // still sends "pre".
    system.update(0.016f);
    system.update(0.016f);
    EXPECT_EQ(recorder.names, (std::vector<std::string>{"pre"}));
}

TEST_F(TrackSpaceFixture, FiftyLoadCyclesLeaveNothingBehind)
{
    startWorker();
    const TrackFiles files = writeDocuments("figure8.xml");
    addDocument(1, files.documents.splines);
    addDocument(2, files.documents.design);
    addDocument(3, files.documents.art);
    // The models keep their emptied maps between tracks; past the first load nothing may grow.
    uint32_t taskBytes = 0;
    for (int cycle = 0; cycle < 50; ++cycle) {
        recorder = Recorder();
        TrackSpaceComponent* component = load(1, 2, 3);
        ASSERT_TRUE(updateUntilAnnounced(1)) << cycle;
        ASSERT_EQ(component->release(factories), QE_OK);
        // Measured after the first release and not before any load, because the emptied maps keep
        // their memory.
        if (cycle == 0)
            taskBytes = system.getTaskPool()->getUsedBytes();
    }
    // LeakSanitizer checks the heap at exit.
    EXPECT_EQ(system.getTaskPool()->getUsedBytes(), taskBytes);
    EXPECT_EQ(system.getTrackSpace(0)->getListCount(), 0u);
    EXPECT_EQ(system.getNameTable(), nullptr);
}

TEST_F(TrackSpaceFixture, DebugModeCommand)
{
    struct Case {
        const char* line;
        QEerrno result;
        int32_t mode;
    };
    // The cases run in order on one system, so each mode builds on the last. 3 and -1 return QE_OK
    // but leave mode 1 as it was, and a missing argument fails and leaves 2.
    const Case cases[] = {
        {"ts_debugmode_enable 1", QE_OK, 1}, {"ts_debugmode_enable 3", QE_OK, 1},
        {"ts_debugmode_enable -1", QE_OK, 1}, {"ts_debugmode_enable 2", QE_OK, 2},
        {"ts_debugmode_enable", QE_EDOOFUS, 2}, {"ts_debugmode_enable 0", QE_OK, 0},
    };
    for (const Case& c : cases) {
        // Emptied before each command, so the last message belongs to the command just run.
        g_console.clear();
        EXPECT_EQ(QeDebugConsole::execute(c.line), c.result) << c.line;
        EXPECT_EQ(system.getDebugMode(), c.mode) << c.line;
        if (c.result == QE_EDOOFUS) {
            ASSERT_FALSE(g_console.empty());
            EXPECT_NE(g_console.back().find("Epic Fail: Wrong number of arguments!"), std::string::npos);
        }
    }
}

TEST_F(TrackSpaceFixture, DebugModeColoursTheSplinesByKind)
{
    qetool::TestTrackOptions options;
    // The two options add splines of further kinds to the main one, which gives the three colours
    // expected below.
    options.pitLane = true;
    options.startShortcut = true;
    qetool::TrackSource source = qetool::makeTestTrack(options);
    game::TrackSpace space(qeGetSystemPool(), 0);
    game::TrackSplineSet splines(qeGetSystemPool());
    ASSERT_EQ(qetool::buildTrackSpace(source, space, splines), QE_OK);
    const qetool::TrackDocuments docs = qetool::writeTrackDocuments(space, splines);
    addDocument(1, docs.splines);
    TrackSpaceComponent* component = load(1, 0, 0);
    ASSERT_TRUE(updateUntilAnnounced(1));
    EXPECT_EQ(system.getSplineDrawCount(), 0u) << "debug mode off";
    ASSERT_EQ(QeDebugConsole::execute("ts_debugmode_enable 1"), QE_OK);
    // The command just sets the mode; the draw list is filled by the next update.
    system.update(0.016f);
    std::vector<uint32_t> colours;
    for (uint32_t i = 0; i < system.getSplineDrawCount(); ++i)
        colours.push_back(system.getSplineDrawColour(i));
    EXPECT_EQ(colours, (std::vector<uint32_t>{0xff00ffffu, 0xff00ff00u, 0xffff0000u}));
    EXPECT_EQ(component->release(factories), QE_OK);
}

TEST_F(TrackSpaceFixture, DebugModeDrawsTheVolumesOfItsLayerOnceAnnounced)
{
    const TrackFiles files = writeDocuments("oval.xml");
    addDocument(1, files.documents.splines);
    addDocument(2, files.documents.design);
    addDocument(3, files.documents.art);
    // Switched on before the load, so the zero count below is due to the missing announcement and
    // not to the mode.
    ASSERT_EQ(QeDebugConsole::execute("ts_debugmode_enable 1"), QE_OK);
    TrackSpaceComponent* component = load(1, 2, 3); // no workers: built at once, not yet announced
    EXPECT_EQ(system.getVolumeDrawCount(), 0u);
    ASSERT_TRUE(updateUntilAnnounced(1));
    const int32_t design = system.getTrackSpace(0)->getVolumeCount(0, 0);
    const int32_t art = system.getTrackSpace(1)->getVolumeCount(0, 0);
    EXPECT_EQ(system.getVolumeDrawCount(), uint32_t(design));
    ASSERT_EQ(QeDebugConsole::execute("ts_debugmode_enable 2"), QE_OK);
    // Mode 1 shows layer 0, the design volumes, and mode 2 shows layer 1, the art volumes.
    system.update(0.016f);
    EXPECT_EQ(system.getVolumeDrawCount(), uint32_t(art));
    ASSERT_EQ(QeDebugConsole::execute("ts_debugmode_enable 0"), QE_OK);
    system.update(0.016f);
    EXPECT_EQ(system.getVolumeDrawCount(), 0u);
    // On again before the release, so that the zero afterwards comes from the release and not from
    // mode 0.
    ASSERT_EQ(QeDebugConsole::execute("ts_debugmode_enable 1"), QE_OK);
    EXPECT_EQ(component->release(factories), QE_OK);
    system.update(0.016f);
    EXPECT_EQ(system.getVolumeDrawCount(), 0u) << "released models are not drawn";
    ASSERT_EQ(QeDebugConsole::execute("ts_debugmode_enable 0"), QE_OK);
}

TEST(TrackSpaceSystemPools, AMissingPoolFailsInitialiseWith14)
{
    // Each round provides one of the two pools, which shows that neither is enough by itself.
    for (const std::vector<std::string>& pools :
         {std::vector<std::string>{"TRACK_SPACE"}, std::vector<std::string>{"SYSTEM_MODULES"}}) {
        gametest::GameSystemTestHeaps heaps;
        heaps.setUp(pools);
        TrackSpaceSystem system;
        system.setMemoryContexts(&heaps.table);
        EXPECT_EQ(system.initialise(), QE_EFAULT);
        EXPECT_FALSE(system.isInitialised());
        // After a failed initialise no layer exists, so asking for one gives null.
        EXPECT_EQ(system.getTrackSpace(0), nullptr);
    }
    // Both systems have been destroyed by now, and neither may be left behind as the instance.
    EXPECT_EQ(TrackSpaceSystem::getInstance(), nullptr);
}
