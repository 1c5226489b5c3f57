// The HUD audio system as the owner of the game audio helpers, over the sound managers' recording
// doubles: cues asked for through the "AudioQueue", the speaker-mode event at world starts, the
// race music's theme cues once its slot has loaded, and a shut-down that gives every block back.
// The race view reads a kart where the last physics step left it, while the next step moves its body.
#include "architecture/high_level/sound/QeSoundGameObject.h"
#include "architecture/high_level/sound/QeSoundSettings.h"
#include "architecture/high_level/sound/QeSoundSystem.h"
#include "audio/AudioContent.h"
#include "audio/AudioSlotTable.h"
#include "audio/GameAudioPlayer.h"
#include "audio/SoundCueTable.h"
#include "audio/TriggerHudAudioEvent.h"
#include "engine/source/physics/world/collision/QePhysicsBodyWorld.h"
#include "kart/component/Kart.h"
#include "engine/source/architecture/high_level/sound/QeSoundRecorder.h"
#include "osd/HudAudioServices.h"
#include "osd/HudSystems.h"
#include "runtime/source/UpdateHeapContext.h"
#include "runtime/source/audio/AudioTestDoubles.h"
#include "support/QeTestHeap.h"
#include "tasks/messaging/QeInterThreadDirectory.h"
#include "tasks/messaging/QeMessageQueue.h"

#include <gtest/gtest.h>
#include <lua.hpp>

#include <atomic>
#include <thread>
#include <vector>

using namespace game;
using namespace qevo;

namespace {

constexpr uint32_t kSpeakerModeStereoEvent = 0x326E7AE6u;

class HudAudio : public ::testing::Test {
protected:
    void SetUp() override
    {
        QeInterThreadDirectory::initialise(&directoryGeneric, &directoryStorage);
        soundSystemInitialise(settings, nullptr, general, descriptions, instances, nullptr);
        ASSERT_EQ(qeSoundTakeStatus(), 0);
        gameBaseline = heap.pool("AUDIO_GAME")->getUsedBytes();
        raceBaseline = heap.pool("AUDIO_RACE")->getUsedBytes();
        system.setMemoryContexts(&heap.table);
        system.setServices(&race, &loader);
        ASSERT_EQ(system.initialise(), QE_OK);
        race.place(0, 0, 0, 0.0f);
        race.place(1, 0, 1, 50.0f, 0.0f, 1);
    }
    void TearDown() override
    {
        system.shutdown();
        soundSystemShutdown();
        qeSoundTakeStatus();
        QeInterThreadDirectory::shutdown();
    }
    uint16_t known(uint32_t id)
    {
        const uint16_t index = uint16_t(sounds.events.size());
        sounds.addEvent(id, 0, index, "event");
        return index;
    }

    qetest::QeTestHeap directoryGeneric{"IXO_INTERTHREAD_DIRECTORY_GENERIC", 1u << 20};
    qetest::QeTestHeap directoryStorage{"IXO_INTERTHREAD_DIRECTORY_STORAGE", 1u << 20};
    qetest::QeSoundRecorder sounds;
    qetest::QeTestPool general, descriptions, instances;
    QeSoundSettings settings;
    qetest::UpdateHeapContext heap{"<HEAP name=\"AUDIO_GAME\" size=\"1M\"/><HEAP name=\"AUDIO_RACE\" size=\"1M\"/>"
                                   "<HEAP name=\"IXO_UPDATE_MESSAGE_QUEUE\" size=\"256K\"/>"
                                   "<HEAP name=\"IXO_UPDATE_MESSAGE_HANDLERMAP\" size=\"64K\"/>"};
    qetest::FakeAudioRace race;
    qetest::FakeAudioGroupLoader loader;
    HudAudioSystem system;
    uint32_t gameBaseline = 0, raceBaseline = 0;
};

TEST_F(HudAudio, QueuedCuesPlayOnTheirPlayersChannelNextFrame)
{
    const uint16_t cue = known(audioCueEventId(40));
    system.onWorldStart(false);
    ASSERT_NE(system.getQueue(), nullptr);
    QeRef found = QeInterThreadDirectory::lookup("AudioQueue");
    ASSERT_EQ(found.getQueue(), system.getQueue()) << "other threads find it by name";
    EXPECT_EQ(found.getQueue()->post(TriggerHudAudioEvent(40, 1)), QE_OK);
    EXPECT_TRUE(sounds.posts.empty()) << "played by the update, not the post";
    race.layout = 1;
    system.update(1.0f / 60.0f);
    ASSERT_EQ(sounds.posts.size(), 1u) << "category 0: no routing event even in split screen";
    EXPECT_EQ(sounds.posts[0].eventIndex, cue);
    EXPECT_EQ(sounds.posts[0].gameObject, system.getPlayer()->getChannel(1));
    system.onWorldEnd();
    EXPECT_FALSE(system.getPlayer()->isEnabled());
}

TEST_F(HudAudio, TheSpeakerModeIsAnnouncedAtWorldStartsUntilAPostFails)
{
    const uint16_t stereo = known(kSpeakerModeStereoEvent);
    if (qeSoundGetSpeakerMode() != 2)
        GTEST_SKIP() << "the output is not stereo";
    system.onWorldStart(false);
    system.onWorldStart(true);
    EXPECT_EQ(sounds.posts.size(), 2u);
    sounds.failPosts = 1;
    system.onWorldStart(false);
    system.onWorldStart(false);
    EXPECT_EQ(sounds.posts.size(), 2u) << "never again after a failed post";
    for (const qetest::QeSoundPost& post : sounds.posts)
        EXPECT_EQ(post.eventIndex, stereo);
}

TEST_F(HudAudio, TheRaceMusicsThemeCuesFillOnceItsSlotHasLoaded)
{
    for (uint32_t slot = 207; slot < kCueSlots; ++slot)
        known(audioCueEventId(slot));
    system.loadRaceMusic(9);
    EXPECT_EQ(system.getSlots()->get(AudioSlotTable::kRaceMusic), nullptr) << "no theme 9";
    system.loadRaceMusic(8);
    const AudioSlotSound* music = system.getSlots()->get(AudioSlotTable::kRaceMusic);
    ASSERT_NE(music, nullptr);
    EXPECT_STREQ(music->getName(), "bk_RM_01");
    system.update(0.1f);
    EXPECT_FALSE(system.getCueTable()->getCue(207).isValid()) << "not before the music has loaded";
    loader.finish("bk_RM_01");
    system.update(0.1f);
    EXPECT_TRUE(system.getCueTable()->getCue(207).isValid());
    EXPECT_TRUE(system.getCueTable()->getCue(208).isValid());
    EXPECT_FALSE(system.getCueTable()->getCue(209).isValid()) << "theme 4's";
    system.unloadRaceMusic();
    EXPECT_EQ(music->getState(), AudioSlotSound::kUnloading);
}

TEST_F(HudAudio, ARaceLoadsItsMusicAndVoicesAndAShutDownGivesEveryBlockBack)
{
    race.place(5, 1, -1, 10.0f, 0.0f, 7);
    system.onRaceBegin(3);
    system.update(0.1f); // the resident music is asked for
    // The race's own music manager loads its first group at once.
    EXPECT_EQ(loader.requests,
              (std::vector<std::string>{"load bk_RM_04", "load bk_voc_P_Axle", "load bk_voc_P_Bree", "load bk_voc_AI_Hops",
                                        "load music_race_1", "load bk_Mus_Resident"}));
    system.onRaceEnd();
    EXPECT_EQ(system.shutdown(), QE_OK);
    EXPECT_EQ(system.getSlots(), nullptr);
    EXPECT_EQ(heap.pool("AUDIO_GAME")->getUsedBytes(), gameBaseline);
    EXPECT_EQ(heap.pool("AUDIO_RACE")->getUsedBytes(), raceBaseline);
    EXPECT_TRUE(loader.live.empty()) << "every request released";
}

// A kart message can reach the driver voices from the flow module while the physics step's jobs
// still move the kart's body (the command-line race's last finishes): the view reads the kart's
// own transform, which the kart takes on the update thread once the step is done. A "solver"
// thread moves the body all the while; under ThreadSanitizer a read of the body is reported.
// The lead player's audio options as cues: the music level by bands, the effects level by its
// tenth, the option flag only when the change is heard at once.
TEST_F(HudAudio, AudioOptionLevelsPlayTheirCues)
{
    const struct {
        float level;
        uint32_t cue;
    } music[] = {{0.0f, 18}, {0.05f, 18}, {0.1f, 19}, {0.15f, 20}, {0.25f, 21}, {0.5f, 23}, {0.949f, 27},
                 {0.95f, 28}, {1.0f, 28}};
    for (const auto& m : music)
        EXPECT_EQ(HudAudioSystem::musicLevelCue(m.level), m.cue) << m.level;
    const struct {
        float level;
        uint32_t cue;
    } effects[] = {{0.1f, 8}, {0.2f, 9}, {0.9f, 16}, {1.0f, 17}, {0.35f, 7}, {0.0f, 7}};
    for (const auto& e : effects)
        EXPECT_EQ(HudAudioSystem::effectsLevelCue(e.level), e.cue) << e.level;

    system.onWorldStart(false);
    std::vector<uint32_t> heard;
    const auto played = [&] {
        std::vector<uint32_t> cues;
        for (uint32_t cue = 0; cue < HudAudioSystem::kCues; ++cue)
            for (uint16_t n = system.playedCount[cue]; n > 0; --n)
                cues.push_back(cue);
        for (uint16_t& count : system.playedCount)
            count = 0;
        return cues;
    };
    played();
    system.setRaceAudioLevel(0.5f, 0.35f, false, false);
    EXPECT_EQ(played(), (std::vector<uint32_t>{7, 23})) << "loaded: no cue 0 first";
    system.setRaceAudioLevel(0.5f, 0.35f, false, true);
    EXPECT_TRUE(played().empty()) << "nothing changed";
    system.setRaceAudioLevel(0.5f, 0.2f, true, true);
    EXPECT_EQ(played(), (std::vector<uint32_t>{0, 1, 9}));
    EXPECT_EQ(system.lastCue, 1u) << "the option's cue after the effects'";
    system.setRaceAudioLevel(0.15f, 0.2f, false, false);
    EXPECT_EQ(played(), (std::vector<uint32_t>{20})) << "the option cleared unheard";
}

// The looping race sound runs while any start is not stopped; a finished race takes no start
// and silences the loop.
TEST_F(HudAudio, TwoLoopStartsAndOneStopKeepTheLoopTheSecondStopPostsOnce)
{
    const uint16_t start = known(0xEE4CEC79u), stop = known(0xB7EA7AF7u), once = known(0xEE4D78DAu);
    const auto posted = [&](uint16_t event) {
        uint32_t n = 0;
        for (const qetest::QeSoundPost& post : sounds.posts)
            n += post.eventIndex == event ? 1u : 0u;
        return n;
    };
    system.requestRaceAudioCue(HudAudioSystem::kRaceCueLoopStart);
    system.requestRaceAudioCue(HudAudioSystem::kRaceCueLoopStart);
    system.requestRaceAudioCue(HudAudioSystem::kRaceCueLoopStop);
    EXPECT_EQ(posted(start), 1u);
    EXPECT_EQ(posted(stop), 0u);
    EXPECT_EQ(system.getRaceLoopCount(), 1u);
    system.requestRaceAudioCue(HudAudioSystem::kRaceCueLoopStop);
    system.requestRaceAudioCue(HudAudioSystem::kRaceCueLoopStop);
    EXPECT_EQ(posted(stop), 1u) << "the second stop posts once, a third nothing";
    system.requestRaceAudioCue(HudAudioSystem::kRaceCueOneShot);
    EXPECT_EQ(posted(once), 1u);

    system.requestRaceAudioCue(HudAudioSystem::kRaceCueLoopStart);
    race.raceState = 3;
    system.requestRaceAudioCue(HudAudioSystem::kRaceCueLoopStart);
    EXPECT_EQ(system.getRaceLoopCount(), 1u) << "a finished race takes no start";
    system.update(1.0f / 60.0f);
    EXPECT_EQ(system.getRaceLoopCount(), 0u);
    EXPECT_EQ(posted(stop), 2u) << "the finish stops the loop";
}

// A script asks for a background-music track through "__bgm": tracks 0 and 1 only, stop(n)
// clears it, stopAll changes nothing, and a call that is not a number raises.
TEST_F(HudAudio, AScriptsBgmPlayAsksForItsTrack)
{
    lua_State* L = luaL_newstate();
    ASSERT_NE(L, nullptr);
    ASSERT_EQ(lua_cpcall(L, &HudAudioSystem::bindScriptObject, &system), 0) << lua_tostring(L, -1);
    EXPECT_EQ(system.getRequestedTrack(), -1);
    const struct {
        const char* line;
        bool runs;
        int32_t track;
    } steps[] = {
        {"__bgm:play(1)", true, 1},   {"__bgm:play(2)", true, 1},  {"__bgm:stopAll()", true, 1},
        {"__bgm:stop(2)", true, 1},   {"__bgm:stop(0)", true, -1}, {"__bgm:play(0)", true, 0},
        {"__bgm:play('one')", false, 0}, {"__bgm.play(nil, 1)", false, 0},
    };
    for (const auto& step : steps) {
        const int failed = luaL_dostring(L, step.line);
        EXPECT_EQ(failed == 0, step.runs) << step.line << ": " << (failed != 0 ? lua_tostring(L, -1) : "");
        lua_settop(L, 0);
        EXPECT_EQ(system.getRequestedTrack(), step.track) << step.line;
    }
    lua_close(L);
}

TEST(GameAudioRaceViewKart, ReadsWhereTheLastStepLeftTheKartWhileTheStepMovesItsBody)
{
    qetest::BodyWorld world;
    Kart kart(nullptr);
    kart.physics.body = world.body();
    ASSERT_NE(kart.physics.body, nullptr);
    kart.kartTransform = qetest::translation(5.0f, 6.0f, 7.0f);
    std::atomic<bool> moving{false}, stop{false};
    std::thread solver([&] {
        for (uint32_t i = 0; !stop.load(); ++i) {
            kart.physics.body->setWorldMatrix(qetest::translation(100.0f + float(i % 50), 0.0f, 0.0f), false);
            moving.store(true);
        }
    });
    while (!moving.load())
        std::this_thread::yield();
    AudioKartState state;
    for (int i = 0; i < 2000; ++i) {
        GameAudioRaceView::readKart(kart, &state);
        ASSERT_EQ(state.position[0], 5.0f);
    }
    stop.store(true);
    solver.join();
    EXPECT_EQ(state.position[1], 6.0f);
    EXPECT_EQ(state.position[2], 7.0f);
    EXPECT_EQ(state.playerKind, -1) << "no player";
    world->destroyObject(kart.physics.body);
    kart.physics.body = nullptr;
}

} // namespace
