// The project tracks the build made load headless through the world control: the track object's
// TrackSpaceComponent reads its three documents on a worker and "TRACKSPACEPOSTINITIALISE"
// arrives on the update thread with both layers built and the builder's lap length; the grid's
// twelve spawn points register; rays cast down onto the oval's road, rumble strip and grass (and
// across onto its wall) answer with the surface blocks of their materials; stopping the world
// sends "TRACKSPACEPREUNINITIALISE" and empties the track space.
#include "QeApplicationTestSupport.h"
#include "base/core/QeObjectTypeInfo.h"
#include "base/core/memory/QeMemorySystem.h"
#include "base/core/threads/QeThread.h"
#include "builder/TrackGround.h"
#include "builder/TrackWorld.h"
#include "engine/systems/application/QeApplication2.h"
#include "engine/systems/application/QeRenderTask.h"
#include "engine/systems/application/QeUpdateTask.h"
#include "engine/systems/world/objects/QeWorldObjectModule.h"
#include "engine/systems/world_control/QeWorldControlModule.h"
#include "engine/systems/world_control/QeWorldLoader.h"
#include "gameplay/GameModule.h"
#include "gameplay/MessageSystem.h"
#include "gameplay/spawning/KartSpawnSystem.h"
#include "gameplay/track_space/TrackSpaceSystem.h"
#include "physics/world/queries/QePhysicsRayHit.h"
#include "physics/world/world/QePhysicsMaterial.h"
#include "physics/world/world/QePhysicsWorld.h"
#include "support/QeTestSupport.h"
#include "tasks/modules/QeModuleSystem.h"
#include "track_data/TrackSpace.h"
#include "track_data/TrackSurfaceProperties.h"
#include "track_data/TrackVolume.h"
#include "track_data/TrackVolumeList.h"

#include <gtest/gtest.h>

#include <pthread.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

using namespace qevo;

namespace {

// What the two track-space messages found when they arrived.
struct Heard {
    std::vector<std::string> names;
    std::string threadName;
    uint64_t thread = 0;
    bool designBuilt = false, artBuilt = false;
    float length = -1.0f;
    void onPost(const game::GameMessageHeader*)
    {
        names.push_back("post");
        thread = qeGetCurrentThreadId();
        char name[16] = {};
        pthread_getname_np(pthread_self(), name, sizeof(name));
        threadName = name;
        game::TrackSpaceSystem* s = game::TrackSpaceSystem::getInstance();
        designBuilt = s->getTrackSpace(0)->isBuilt();
        artBuilt = s->getTrackSpace(1)->isBuilt();
        length = s->getTrackSpace(0)->getSplineLength(0, 0);
    }
    void onPre(const game::GameMessageHeader*) { names.push_back("pre"); }
};

struct Loaded {
    std::vector<QEerrno> codes;
    static void note(void* self, QEerrno result) { static_cast<Loaded*>(self)->codes.push_back(result); }
};

// The lap length track_builder measured, from its summary line "track <name>: main length <L>".
float builderLength(const char* track)
{
    const std::string command = qetest::binaryDir() + "/tools/track_builder build " + qetest::sourceDir() +
                                 "/data/tracks/" + track + ".xml";
    FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr)
        return -1.0f;
    char line[256] = {};
    float length = -1.0f;
    if (std::fgets(line, sizeof(line), pipe) != nullptr) {
        const char* at = std::strstr(line, "main length ");
        if (at != nullptr)
            length = std::strtof(at + 12, nullptr);
    }
    pclose(pipe);
    return length;
}

// A point `across` the middle of the volume (along its right vector), `up` above it.
QeVector4 pointOn(const game::TrackVolume& v, float across, float up)
{
    QeMatrix4 m;
    v.getMiddle(&m);
    return {m.row[3].x + m.row[0].x * across + m.row[1].x * up, m.row[3].y + m.row[0].y * across + m.row[1].y * up,
            m.row[3].z + m.row[0].z * across + m.row[1].z * up, 1.0f};
}

void checkSurfaces(const game::TrackSpace& space)
{
    using qetool::TrackGroundLayout;
    enum Surface { Road, Rumble, Grass, Wall };
    struct Case {
        uint32_t volume;
        float across; // of the half width; beyond 1 the grass, at 2 a cast sideways onto the wall
        Surface expect;
    };
    const Case cases[] = {{1, 0.0f, Road},    {40, -0.5f, Road},  {1, 0.9f, Rumble}, {70, -0.9f, Rumble},
                          {1, 1.3f, Grass},   {60, -1.3f, Grass}, {1, 2.0f, Wall},   {30, -2.0f, Wall}};
    const char* const codes[] = {"ROAD", "RMBL", "GRAS", "WALL"};
    const game::TrackVolumeList* main = space.findSpline(game::kTrackMain, 0);
    ASSERT_NE(main, nullptr);
    for (const Case& c : cases) {
        const game::TrackVolume& v = *main->getVolume(c.volume);
        const float half = 0.5f * (v.getWidth(1) - v.getWidth(0));
        const float sign = c.across < 0.0f ? -1.0f : 1.0f;
        QeVector4 from, to;
        if (c.expect == Wall) {
            from = pointOn(v, sign * (half + 0.5f * TrackGroundLayout::kGrassWidth), 1.0f);
            to = pointOn(v, sign * (half + 2.0f * TrackGroundLayout::kGrassWidth), 1.0f);
        } else {
            const float across = c.expect == Grass ? sign * (half + 0.5f * TrackGroundLayout::kGrassWidth) : c.across * half;
            from = pointOn(v, across, 3.0f);
            to = pointOn(v, across, -3.0f);
        }
        const std::string label = std::string(codes[c.expect]) + " at volume " + std::to_string(c.volume);
        QePhysicsRayHit hit;
        ASSERT_TRUE(QePhysicsWorld::rayCastStatic(from, to, &hit)) << label;
        const game::TrackSurfaceProperties* surface = game::componentDataOf(hit.material);
        ASSERT_NE(surface, nullptr) << label;
        EXPECT_EQ(surface->name, int32_t(qePhysicsReadMaterialCode(codes[c.expect]))) << label;
        EXPECT_EQ(surface->driveable, c.expect != Wall) << label;
        EXPECT_EQ(surface->roughGround, c.expect == Grass) << label;
        EXPECT_EQ(surface->hasKickupEffect, c.expect == Grass || c.expect == Rumble) << label;
        EXPECT_FALSE(surface->speedPad) << label;
    }
}

game::KartSpawnSystem* kartSpawnSystem()
{
    game::GameModule* game = game::GameModule::getInstance();
    for (uint32_t i = 0; game != nullptr && i < game->getSystemCount(); ++i)
        if (game->getSystemAt(i)->getType()->isA(&game::KartSpawnSystem::typeInfo))
            return static_cast<game::KartSpawnSystem*>(game->getSystemAt(i));
    return nullptr;
}

// The document without its lines that name a track's render bundle ("<track>_render").
std::string withoutRenderBundles(const std::string& text)
{
    std::string out;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        end = end == std::string::npos ? text.size() : end + 1;
        const std::string line = text.substr(start, end - start);
        if (line.find("_render\"") == std::string::npos)
            out += line;
        start = end;
    }
    return out;
}

} // namespace

TEST(TrackWorldLoad, EachProjectTrackLoadsThroughTheWorldControl)
{
    for (const char* track : {"oval", "figure8"}) {
        SCOPED_TRACE(track);
        const float expectLength = builderLength(track);
        ASSERT_GT(expectLength, 0.0f);
        apptest::FixtureFolder folder("track_world_load");
        folder.writeProjectSystem(apptest::kFastFixedConfig);
        // This program has no renderer, so no renderer section: the track loads without its render
        // content's bundle (every line naming it left out).
        for (const char* file : {"data/system/asset_groups.xml", "data/system/bundle_dependencies.xml"})
            folder.write(file, withoutRenderBundles(qetest::readFile(qetest::sourcePath(file))).c_str());
        apptest::copyBuiltBundle(folder, track);
        folder.enter();

        QeUpdateTask updateTask;
        QeRenderTask renderTask;
        QeApplication2 app;
        ASSERT_EQ(app.initialise(&updateTask, &renderTask, 0, nullptr), QE_OK);
        auto* worlds = static_cast<QeWorldControlModule*>(app.getModuleSystem()->findModule("WorldControl"));
        ASSERT_NE(worlds, nullptr);
        game::MessageSystem* bus = game::MessageSystem::getInstance();
        ASSERT_NE(bus, nullptr);
        game::TrackSpaceSystem* trackSpace = game::TrackSpaceSystem::getInstance();
        ASSERT_NE(trackSpace, nullptr);

        // The update thread waits between frames, so subscribing from here is safe.
        Heard heard;
        game::MessageSubscription post, pre;
        post.name = "TRACKSPACEPOSTINITIALISE";
        post.bind<Heard, &Heard::onPost>(&heard);
        pre.name = "TRACKSPACEPREUNINITIALISE";
        pre.bind<Heard, &Heard::onPre>(&heard);
        ASSERT_EQ(bus->subscribe(post.name, &post), QE_OK);
        ASSERT_EQ(bus->subscribe(pre.name, &pre), QE_OK);

        Loaded loaded, settled;
        ASSERT_EQ(worlds->getLoader()->start(track, QeWorldCallback{&Loaded::note, &loaded},
                                             QeWorldCallback{&Loaded::note, &settled}),
                  QE_OK);
        // A deadline in real time, not in frames: frames run flat out while the loader thread may starve.
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(qetest::waitSeconds(60));
        // The track space's job, the world's objects and the streaming finish in any order: wait
        // for all three (the world can be stopped only once its streaming has settled).
        while ((heard.names.empty() || loaded.codes.empty() || settled.codes.empty()) &&
               std::chrono::steady_clock::now() < deadline)
            app.runFrames(1);
        ASSERT_EQ(loaded.codes, (std::vector<QEerrno>{QE_OK}));
        ASSERT_EQ(settled.codes, (std::vector<QEerrno>{QE_OK}));
        ASSERT_EQ(heard.names, (std::vector<std::string>{"post"}));
        EXPECT_NE(heard.thread, qeGetCurrentThreadId());
        EXPECT_EQ(heard.threadName, "Update Task") << "the message is sent from the system's update";
        EXPECT_TRUE(heard.designBuilt);
        EXPECT_TRUE(heard.artBuilt);
        EXPECT_NEAR(heard.length, expectLength, 0.01f);
        EXPECT_GT(trackSpace->getTrackSpace(1)->getVolumeCount(0, 0), 0);

        game::KartSpawnSystem* spawner = kartSpawnSystem();
        ASSERT_NE(spawner, nullptr);
        EXPECT_EQ(spawner->getSpawnPointCount(), qetool::TrackWorldLayout::kGridSlots);
        auto* objects = static_cast<QeWorldObjectModule*>(app.getModuleSystem()->findModule("WorldObjects"));
        ASSERT_NE(objects, nullptr);
        for (const char* name : {"track", "start_line", "grid_00", "grid_11"})
            EXPECT_NE(objects->findObjectByName(name), nullptr) << name;

        if (std::string(track) == "oval")
            checkSurfaces(*trackSpace->getTrackSpace(0));

        Loaded stopped;
        ASSERT_EQ(worlds->getLoader()->stop(QeWorldCallback{&Loaded::note, &stopped}), QE_OK);
        deadline = std::chrono::steady_clock::now() + std::chrono::seconds(qetest::waitSeconds(60));
        while (stopped.codes.empty() && std::chrono::steady_clock::now() < deadline)
            app.runFrames(1);
        EXPECT_EQ(stopped.codes, (std::vector<QEerrno>{QE_OK}));
        EXPECT_EQ(heard.names, (std::vector<std::string>{"post", "pre"}));
        EXPECT_FALSE(trackSpace->getTrackSpace(0)->isBuilt());
        EXPECT_EQ(trackSpace->getTrackSpace(0)->getListCount(), 0u);
        EXPECT_EQ(spawner->getSpawnPointCount(), 0u);
        post.cancel();
        pre.cancel();
        EXPECT_EQ(app.cleanUp(), QE_OK);
    }
}
