// The game audio helpers over the sound system's recording doubles: cue routing in split screen,
// nearest-player routing, remote kart audibility, layout announcements, tracked sources, audio
// slots, the music start and the driver voices' limits.
#include "architecture/high_level/sound/QeSoundGameObject.h"
#include "architecture/high_level/sound/QeSoundSettings.h"
#include "architecture/high_level/sound/QeSoundSystem.h"
#include "audio/AudioAssetGroupManager.h"
#include "audio/AudioContent.h"
#include "audio/AudioRaceView.h"
#include "audio/AudioSlotTable.h"
#include "audio/DriverVoicePlayer.h"
#include "audio/GameAudioPlayer.h"
#include "audio/SoundCueTable.h"
#include "audio/SplitScreenAudioRouter.h"
#include "engine/source/architecture/high_level/sound/QeSoundRecorder.h"
#include "game_event_structure/DriverRoster.h"
#include "runtime/source/audio/AudioTestDoubles.h"
#include "support/QeTestPool.h"

#include <gtest/gtest.h>
#include <cstring>
#include <map>
#include <string>

using namespace game;
using namespace qevo;

namespace {

// The sound system with recording doubles; every event id the tests use is known as an event
// whose index is a small number the test looks for.
class GameAudio : public ::testing::Test {
protected:
    void SetUp() override
    {
        soundSystemInitialise(settings, nullptr, general, descriptions, instances, nullptr);
        // Every test starts from a zero status, so an error during initialisation stops it here
        // and is not mistaken for a fault of the helper under test.
        ASSERT_EQ(qeSoundTakeStatus(), 0);
    }
    void TearDown() override
    {
        soundSystemShutdown();
        // Takes whatever status the test or the shutdown left behind, because the next SetUp
        // insists on zero.
        qeSoundTakeStatus();
    }
    // Makes `id` a known event; the posts name it by the index returned.
    uint16_t known(uint32_t id, const char* name = "event")
    {
        // The index is the number of events known so far: the first call in a test returns 0, the
        // next 1. Tests therefore keep the returned value and compare it with `eventIndex` in the
        // posts.
        const uint16_t index = uint16_t(sounds.events.size());
        sounds.addEvent(id, 0, index, name);
        return index;
    }
    uint16_t known(const char* name) { return known(qeSoundEventNameHash(name), name); }
    // Keeps the order of posting, so comparing with a list checks both which events were posted
    // and in what sequence.
    std::vector<uint16_t> postedIndexes() const
    {
        std::vector<uint16_t> out;
        for (const qetest::QeSoundPost& post : sounds.posts)
            out.push_back(post.eventIndex);
        return out;
    }

    qetest::QeSoundRecorder sounds;
    qetest::QeTestPool general, descriptions, instances, racePool, gamePool;
    QeSoundSettings settings;
    qetest::FakeAudioRace race;
    qetest::FakeAudioGroupLoader loader;
};

TEST(AudioContent, FixedIdsAndThemeRanges)
{
    EXPECT_EQ(audioCueEventId(209), 0xAC1ED9CDu);
    EXPECT_EQ(audioCueEventId(252), 0xBFE71844u);
    EXPECT_EQ(audioCueEventId(7), qeSoundEventNameHash("cue_007")) << "the project's names";
    EXPECT_EQ(kartMessageSoundEventId(510), 0xAC2BDE73u);
    EXPECT_EQ(kartMessageSoundEventId(511), 0x44DB4A66u);
    EXPECT_EQ(kartMessageSoundEventId(553), 0xF61EE191u);
    EXPECT_EQ(kartMessageSoundEventId(512), qeSoundEventNameHash("kart_msg_512"));
    EXPECT_EQ(kartMessageSoundEventId(509), 0u);
    EXPECT_EQ(kartMessageSoundEventId(554), 0u);

    // The eight theme ranges cover 207-252 once each; 206 belongs to none.
    int covered[kCueSlots] = {};
    // Each range adds one to the slots it covers, with both ends included. An overlap would leave
    // a 2 and a gap a 0, and the loop after this one reports either with its slot number.
    for (uint32_t theme = 1; theme <= 8; ++theme) {
        uint32_t first = 0, last = 0;
        ASSERT_TRUE(audioThemeCueRange(theme, &first, &last));
        for (uint32_t slot = first; slot <= last; ++slot)
            ++covered[slot];
    }
    for (uint32_t slot = 0; slot < kCueSlots; ++slot)
        EXPECT_EQ(covered[slot], slot >= 207 ? 1 : 0) << slot;
    uint32_t first = 0, last = 0;
    EXPECT_TRUE(audioThemeCueRange(4, &first, &last));
    EXPECT_EQ(first, 209u);
    EXPECT_TRUE(audioThemeCueRange(6, &first, &last));
    EXPECT_EQ(first, 252u);
    EXPECT_FALSE(audioThemeCueRange(9, &first, &last));
    EXPECT_STREQ(raceMusicBank(8), "bk_RM_01");
    EXPECT_STREQ(raceMusicBank(1), "bk_RM_02");
    EXPECT_EQ(raceMusicBank(0), nullptr);

    // 28 distinct voice names.
    for (int32_t i = 0; i < int32_t(kRosterDrivers); ++i)
        for (int32_t j = i + 1; j < int32_t(kRosterDrivers); ++j)
            EXPECT_NE(qeSoundEventNameHash(driverVoiceName(i)), qeSoundEventNameHash(driverVoiceName(j)));
    EXPECT_EQ(driverVoiceName(28), nullptr);
}

TEST_F(GameAudio, CueTableFillsItsRangesAndKeepsSlot206Empty)
{
    // Every slot's event exists before the table is filled, so an invalid cue below means the
    // table left that slot alone, not that the event was unknown.
    for (uint32_t slot = 0; slot < kCueSlots; ++slot)
        known(audioCueEventId(slot));
    SoundCueTable table(0);
    table.fillFrontEnd();
    EXPECT_TRUE(table.getCue(34).isValid());
    EXPECT_FALSE(table.getCue(35).isValid());
    table.fillRace();
    EXPECT_TRUE(table.getCue(205).isValid());
    EXPECT_FALSE(table.getCue(207).isValid()) << "theme cues wait for the music";
    // Theme 8 covers just 207 and 208. Slot 209 opens theme 4's range, so it must still be invalid
    // here.
    table.fillTheme(8);
    EXPECT_TRUE(table.getCue(207).isValid());
    EXPECT_TRUE(table.getCue(208).isValid());
    EXPECT_FALSE(table.getCue(209).isValid());
    // With all eight themes filled, 206 is still empty, since it lies between the race cues, which
    // end at 205, and the first theme cue at 207.
    for (uint32_t theme = 1; theme <= 8; ++theme)
        table.fillTheme(theme);
    EXPECT_FALSE(table.getCue(206).isValid());
    EXPECT_FALSE(table.getCue(253).isValid());
    // The table is not told about the unload. Its stored handle for cue 100 has to notice by
    // itself that the event is gone.
    sounds.unloadBank(0);
    EXPECT_FALSE(table.getCue(100).isValid()) << "a stale handle reads invalid";
}

TEST_F(GameAudio, PlayCueRoutesOnlyInSplitScreen)
{
    const uint16_t cue = known(audioCueEventId(40));
    std::map<uint32_t, uint16_t> routing;
    // Ten categories by four players give 40 routing events, each remembered under its id so that
    // the cases can name the id they expect.
    for (uint32_t category = 2; category <= 11; ++category)
        for (uint32_t player = 0; player < 4; ++player)
            routing[GameAudioPlayer::routingEventId(category, player)] = known(GameAudioPlayer::routingEventId(category, player));
    SoundCueTable table(0);
    table.fillRace();
    GameAudioPlayer player(0, table, &race);
    // The cue itself is already filled and valid here, so the refusal comes from the missing
    // channels.
    EXPECT_FALSE(player.playCue(40, 0, 0)) << "no channels yet";
    player.createChannels();

    struct Case {
        uint32_t layout, category, player;
        bool played;
        uint32_t routingId; // 0: none
    };
    // The ids are written out as numbers, not computed with `routingEventId`, so the cases also
    // pin that function. For category 10, player 1 has the id ending in B7 and player 2 the one
    // ending in B5.
    const Case cases[] = {
        {0, 2, 0, true, 0},            // single screen: never a routing event
        {0, 11, 3, true, 0},
        {1, 0, 0, true, 0},            // categories 0 and 1 add nothing
        {1, 1, 2, true, 0},
        {1, 12, 0, true, 0},           // nor one outside the table
        {1, 2, 0, true, 0x1D045EB3u},
        {3, 10, 1, true, 0xAB45E3B7u}, // category 10 does not ascend
        {3, 10, 2, true, 0xAB45E3B5u},
        {2, 11, 3, true, 0x9787B898u},
        {1, 2, 4, false, 0},           // no player 4: nothing posted
    };
    for (const Case& c : cases) {
        sounds.posts.clear();
        race.layout = c.layout;
        EXPECT_EQ(player.playCue(40, c.player, c.category), c.played) << c.category << "/" << c.player;
        std::vector<uint16_t> expected;
        if (c.played)
            expected.push_back(cue);
        // The routing event follows the cue, so the order is part of the expectation. For {3, 10,
        // 1} the posts must be cue 40's index and then the index registered for 0xAB45E3B7.
        if (c.routingId != 0)
            expected.push_back(routing[c.routingId]);
        EXPECT_EQ(postedIndexes(), expected) << "layout " << c.layout << " category " << c.category;
        // The refused case leaves no post to look at. When there is one, the cue must have gone to
        // the channel of the player asked for.
        if (!sounds.posts.empty()) {
            EXPECT_EQ(sounds.posts[0].gameObject, player.getChannel(c.player));
        }
    }
    sounds.posts.clear();
    // Cue 41's event was never made known, so filling the table left that slot invalid although it
    // lies among the race cues.
    EXPECT_FALSE(player.playCue(41, 0, 2)) << "an unfilled cue plays nothing";
    EXPECT_TRUE(sounds.posts.empty());

    // The channels still exist here, so these two refusals come from the player number: -1 and 4
    // lie just outside 0 to 3.
    EXPECT_FALSE(player.setChannelParameter(GameAudioPlayer::kParameterSpeed, 0.5f, -1));
    EXPECT_FALSE(player.setChannelParameter(GameAudioPlayer::kParameterSpeed, 0.5f, 4));
    player.destroyChannels();
    EXPECT_FALSE(player.isEnabled());
    EXPECT_FALSE(player.setChannelParameter(GameAudioPlayer::kParameterSpeed, 0.5f, 0));
    EXPECT_FALSE(player.playCue(40, 0, 0));
}

TEST_F(GameAudio, NearestPlayerTakesTheFirstOnATieAndNoneWithoutLocalKarts)
{
    SplitScreenAudioRouter router(race);
    const float origin[3] = {0.0f, 0.0f, 0.0f};
    // Both queries answer -1 when there is no local kart, so callers must test for it before using
    // the result as an index or a distance.
    EXPECT_EQ(router.nearestPlayer(origin), -1);
    EXPECT_EQ(router.distanceToNearestPlayer(origin), -1.0f);
    race.place(5, 0, 1, 10.0f);      // local player 1, squared distance 100
    race.place(2, 0, 0, 0.0f, 10.0f); // local player 0 in an earlier slot, also 100
    // At squared distance 1 this kart would beat both players, so the answer 0 below also shows
    // that it was skipped.
    race.place(3, 1, -1, 1.0f);       // a computer kart is never a listener
    EXPECT_EQ(router.nearestPlayer(origin), 0);
    EXPECT_EQ(router.distanceToNearestPlayer(origin), 100.0f) << "squared, not the distance";
    // From x = 9, player 1 is at squared distance 1 and player 0 at 81 + 100 = 181. The computer
    // kart, at 64, is again passed over.
    const float nearOne[3] = {9.0f, 0.0f, 0.0f};
    EXPECT_EQ(router.nearestPlayer(nearOne), 1);

    known(SplitScreenAudioRouter::familyEventId(SplitScreenAudioRouter::kKartEventSound, 1));
    // Player 1's event is already known, so it is the layout of 0 that makes the trigger invalid.
    // Setting the layout to 1 is the one change before the valid result.
    EXPECT_FALSE(router.triggerForKartEventSound(nearOne).isValid()) << "single screen";
    race.layout = 1;
    EXPECT_TRUE(router.triggerForKartEventSound(nearOne).isValid());
    // This family's ids fall as the player number rises: player 2 ends in 97 and player 3 in 96.
    EXPECT_EQ(SplitScreenAudioRouter::familyEventId(SplitScreenAudioRouter::kKartEventSound, 2), 0x99C10897u);
    EXPECT_EQ(SplitScreenAudioRouter::familyEventId(SplitScreenAudioRouter::kKartEventSound, 3), 0x99C10896u);
}

TEST_F(GameAudio, RemoteKartsAreHeardOnlyWithin200Units)
{
    SplitScreenAudioRouter router(race);
    // The local kart stands at the origin, so each case's x is directly the distance to the
    // nearest player.
    race.place(0, 0, 0, 0.0f);
    struct Case {
        int32_t kind;
        float x;
        bool audible;
    };
    // The limit itself is outside: 199.9 is heard and 200.0 is not. Kinds 1 and 2 are tested on
    // both sides of it, kind 3 beyond it.
    const Case cases[] = {
        {2, 199.9f, true}, {2, 200.0f, false}, {3, 250.0f, false}, {1, 10.0f, true}, {1, 200.0f, false},
    };
    for (const Case& c : cases) {
        AudioKartState& kart = race.place(7, c.kind, -1, c.x);
        // The flag starts as the opposite of the expected value, so a router that wrote nothing
        // would fail every case.
        kart.audible = !c.audible;
        router.update();
        EXPECT_EQ(race.karts[7].audible, c.audible) << c.kind << " at " << c.x;
    }
    // Nearby karts raise the level toward 1 - mean d² / 2500.
    race.place(7, 2, -1, 25.0f);
    // The level approaches its target over many updates, so the test runs enough of them to
    // settle. One kart at 25 units gives d² = 625, and 1 - 625 / 2500 = 0.75.
    for (int i = 0; i < 200; ++i)
        router.update();
    EXPECT_NEAR(router.getNearbyLevel(), 0.75f, 1e-3f);
}

TEST_F(GameAudio, LayoutIsAnnouncedOnceAndAFailedPostIsRetried)
{
    const uint16_t single = known(SplitScreenAudioRouter::kLayoutSingle);
    const uint16_t two = known(SplitScreenAudioRouter::kLayoutTwo);
    const uint16_t four = known(SplitScreenAudioRouter::kLayoutFour);
    SplitScreenAudioRouter router(race);
    // Two updates with an unchanged layout must give one post, because the router remembers the
    // layout it last announced.
    router.update();
    router.update();
    EXPECT_EQ(postedIndexes(), std::vector<uint16_t>{single});
    race.layout = 1;
    router.update();
    race.layout = 3;
    // Makes the next post fail. The router must not count layout 3 as announced until a post
    // succeeds, otherwise the second update would stay silent and the four-player event would be
    // lost.
    sounds.failPosts = 1;
    router.update(); // fails
    router.update(); // retried
    // A further update after the successful retry must add nothing, so the four-player event
    // appears once in the list.
    router.update();
    EXPECT_EQ(postedIndexes(), (std::vector<uint16_t>{single, two, four}));
    EXPECT_EQ(router.getAnnouncedLayout(), 3);
}

TEST_F(GameAudio, TrackedSourcesAreCappedAndRoutedWhenTheirPlayerChanges)
{
    SplitScreenAudioRouter router(race);
    // One more than the 25 offered in the loop below: the last one stays unused until a removal
    // has made room for it.
    QeSoundGameObjectRef words[26];
    for (QeSoundGameObjectRef& word : words)
        ASSERT_EQ(qeSoundCreateGameObject(&word), QE_OK);
    for (uint32_t i = 0; i < 25; ++i)
        router.addSource(&words[i], 0);
    EXPECT_EQ(router.getSourceCount(), 24u) << "the 25th is ignored";
    // Leaves 23 sources with selector 0; the next line brings the total back to 24 with one source
    // of selector 1. The counts at the end rest on these numbers.
    router.removeSource(&words[3]);
    router.addSource(&words[25], 1);
    EXPECT_EQ(router.getSourceCount(), 24u) << "room again after a removal";

    race.place(0, 0, 0, 0.0f);
    race.place(1, 0, 1, 100.0f);
    race.layout = 1;
    const uint16_t toZero = known(SplitScreenAudioRouter::kSourceMoveBase0);
    const uint16_t toOne = known(SplitScreenAudioRouter::kSourceMoveBase0 + 1);
    const uint16_t weaponToOne = known(SplitScreenAudioRouter::kSourceMoveBase1 + 1);
    // At x = 90 the source is at squared distance 100 from player 1 and 8100 from player 0. The
    // other sources are never moved and are expected to go to player 0.
    const float atOne[4] = {90.0f, 0.0f, 0.0f, 1.0f};
    words[25].get()->setPosition(atOne);
    router.update();
    // The second update finds every source with the same nearest player as before, so it must not
    // post any move again.
    router.update();
    size_t toZeroCount = 0, toOneCount = 0, weaponCount = 0;
    for (const qetest::QeSoundPost& post : sounds.posts) {
        // Each comparison adds 0 or 1. The third count also checks the game object, so a weapon
        // event sent to another source would not be counted.
        toZeroCount += post.eventIndex == toZero;
        toOneCount += post.eventIndex == toOne;
        weaponCount += post.eventIndex == weaponToOne && post.gameObject == words[25].get();
    }
    EXPECT_EQ(toZeroCount, 23u) << "once each, not again while the player stays";
    EXPECT_EQ(toOneCount, 0u);
    EXPECT_EQ(weaponCount, 1u) << "selector 1 takes the weapon family";
    // Releases all 26, including the one the router ignored and the one removed from it, because
    // the test created them and owns them.
    for (QeSoundGameObjectRef& word : words)
        qeSoundReleaseGameObject(&word);
}

TEST(SplitScreenAudioRouter, ListenerPlayerNumbers)
{
    // Two different ids stand for player 1. The run from 0x588A1AD7 to 0x588A1ADA maps to 1 to 4,
    // and the id just after it, like 0, gives 0 for no player.
    const std::pair<uint32_t, int32_t> cases[] = {{0x24C21B60u, 1}, {0x588A1AD7u, 1}, {0x588A1AD8u, 2},
                                                  {0x588A1AD9u, 3}, {0x588A1ADAu, 4}, {0x588A1ADBu, 0},
                                                  {0u, 0}};
    for (const auto& c : cases)
        EXPECT_EQ(SplitScreenAudioRouter::listenerPlayerNumber(c.first), c.second) << std::hex << c.first;
}

TEST_F(GameAudio, SlotsLoadUnloadAndFreeThemselvesWhenIdle)
{
    AudioSlotTable slots(racePool, gamePool, loader);
    // Slot numbers -1 and 33 are out of range, and `create` answers null for them, as it does for
    // an occupied slot.
    EXPECT_EQ(slots.create("x", -1), nullptr);
    EXPECT_EQ(slots.create("x", 33), nullptr);
    AudioSlotSound* bank = slots.create("bk_a", 5);
    ASSERT_NE(bank, nullptr);
    EXPECT_EQ(slots.create("bk_b", 5), nullptr) << "occupied";
    bank->load();
    EXPECT_EQ(bank->getState(), AudioSlotSound::kLoading);
    // An unload asked for during a load is remembered, not sent at once. The state stays at
    // loading until the loader reports that the load is done.
    bank->unload(); // waits for the load
    slots.update();
    EXPECT_EQ(bank->getState(), AudioSlotSound::kLoading);
    loader.finish("bk_a");
    // Two updates are needed: the first sees the finished load, the second acts on the remembered
    // unload. The loader then has to finish a second request for the same group.
    slots.update(); // loaded
    slots.update(); // the pending unload starts
    EXPECT_EQ(bank->getState(), AudioSlotSound::kUnloading);
    loader.finish("bk_a");
    slots.update();
    EXPECT_EQ(slots.get(5), nullptr) << "idle and free to go";
    // The object came from the race pool and has gone back to it, so `bank` must not be used from
    // here on.
    EXPECT_EQ(racePool.getLiveCount(), 0);
    EXPECT_EQ(loader.requests, (std::vector<std::string>{"load bk_a", "unload bk_a"}));

    AudioSlotSound* failing = slots.create("bk_c", 6);
    // Keeps the slot's object alive once it is idle. Without this the update after the failure
    // could free it, and the checks through `failing` would read a freed object.
    failing->releaseWhenIdle = false;
    failing->load();
    loader.finish("bk_c", QE_EIO);
    slots.update();
    EXPECT_TRUE(failing->failed);
    EXPECT_EQ(failing->getState(), AudioSlotSound::kUnloaded);
    // With the loader refusing, `load` fails on the spot: the flag and the state are checked
    // without an update in between.
    loader.refuse = true;
    failing->load();
    EXPECT_TRUE(failing->failed);
    EXPECT_EQ(failing->getState(), AudioSlotSound::kUnloaded);

    EXPECT_EQ(slots.findBankIndex(driverVoiceName(3)), 3);
    EXPECT_EQ(slots.findBankIndex("nobody"), -1);
    AudioSlotSound* music = slots.create(kResidentMusicBank, AudioSlotTable::kResidentMusic);
    EXPECT_EQ(music->pool, &gamePool) << "the resident music lives in the game's pool";
}

TEST_F(GameAudio, MusicStartedBeforeAnyGroupLoadedStartsOnceOneHas)
{
    AudioSlotTable slots(racePool, gamePool, loader);
    AudioAssetGroupKeys keys;
    strcpy(keys.groups[0], "audio_grp_1");
    strcpy(keys.groups[1], "audio_grp_2");
    strcpy(keys.groups[2], "audio_grp_3");
    // The trigger index counts from zero while the pin names count from one, so entry 4 is the one
    // that "vol_event_5" posts.
    for (uint32_t g = 0; g < 3; ++g) {
        keys.start[g] = qeSoundEventNameHash(("music_start_" + std::to_string(g)).c_str());
        keys.stop[g] = qeSoundEventNameHash(("music_stop_" + std::to_string(g)).c_str());
        keys.triggers[g][4] = qeSoundEventNameHash(("volume_5_" + std::to_string(g)).c_str());
    }
    // Just these four keys become known events. The start of the third group and the stops of the
    // second and third have no event behind them.
    const uint16_t start0 = known(keys.start[0]);
    const uint16_t stop0 = known(keys.stop[0]);
    const uint16_t start1 = known(keys.start[1]);
    const uint16_t volume1 = known(keys.triggers[1][4]);

    AudioMusicState music;
    AudioAssetGroupManager manager(slots);
    ASSERT_EQ(manager.initialise(keys), QE_OK);
    music.registerManager(&manager);
    AudioAssetGroupManager second(slots);
    music.registerManager(&second);
    EXPECT_EQ(music.manager, &manager) << "the first registered keeps the music";

    // The two pins differ while nothing is loaded: a stop is refused with an error, whereas a
    // start is accepted and kept pending.
    EXPECT_EQ(manager.onPin(AudioAssetGroupManager::pinId("stop_music")), QE_EFAULT) << "nothing loaded";
    EXPECT_EQ(manager.onPin(AudioAssetGroupManager::pinId("start_music")), QE_OK);
    EXPECT_TRUE(manager.isMusicStartPending());
    // The loader has finished nothing yet, so three frames must pass without a post while the
    // start stays pending.
    for (int frame = 0; frame < 3; ++frame) {
        slots.update();
        music.update(1.0f / 60.0f, slots);
    }
    EXPECT_TRUE(sounds.posts.empty());
    loader.finish("audio_grp_1");
    // The slots are updated before the music, as in a frame of the loop above. The slot has to see
    // the finished load first, and then the music update can post the waiting start.
    slots.update();
    music.update(1.0f / 60.0f, slots);
    EXPECT_FALSE(manager.isMusicStartPending());
    ASSERT_EQ(postedIndexes(), std::vector<uint16_t>{start0});
    EXPECT_EQ(sounds.posts[0].gameObject, manager.getGameObject());
    EXPECT_NE(slots.get(AudioSlotTable::kResidentMusic), nullptr) << "the resident music was asked for";

    // Switching to the second group stops the music of the first.
    sounds.posts.clear();
    // The stop event is posted while the pin is handled, before the second group has loaded: the
    // check comes before any `finish` or update.
    manager.onPin(AudioAssetGroupManager::pinId("load_bank_02"));
    EXPECT_EQ(postedIndexes(), std::vector<uint16_t>{stop0});
    // Completes whatever request either group still has open. Group 1's slot must survive this,
    // unlike the idle slot in the test above, which freed itself.
    loader.finish("audio_grp_1");
    loader.finish("audio_grp_2");
    slots.update();
    EXPECT_NE(slots.get(AudioSlotTable::kAssetGroup1), nullptr) << "kept while the component lives";
    sounds.posts.clear();
    // Both pins now work on the second group, so the posts come from `start[1]` and
    // `triggers[1][4]`.
    manager.onPin(AudioAssetGroupManager::pinId("start_music"));
    manager.onPin(AudioAssetGroupManager::pinId("vol_event_5"));
    EXPECT_EQ(postedIndexes(), (std::vector<uint16_t>{start1, volume1}));
    EXPECT_EQ(manager.onPin(12345u), QE_ENOENT);
}

TEST_F(GameAudio, LoadingMusicTimerEndsAfterOneSecond)
{
    AudioSlotTable slots(racePool, gamePool, loader);
    AudioMusicState music;
    music.loadingMusicActive = true;
    // The timer adds up the frame times: 0.6 s is short of the second, and 1.2 s is past it.
    // Ending also sets the elapsed time back to 0, ready for another run.
    music.update(0.6f, slots);
    EXPECT_TRUE(music.loadingMusicActive);
    music.update(0.6f, slots);
    EXPECT_FALSE(music.loadingMusicActive);
    EXPECT_EQ(music.loadingMusicElapsed, 0.0f);
}

// Driver voices: a local human in slot 0 and computer drivers beside it.
class DriverVoices : public GameAudio {
protected:
    void SetUp() override
    {
        // The base set-up comes first because `known` below registers events with the sound system
        // it starts.
        GameAudio::SetUp();
        race.place(0, 0, 0, 0.0f, 0.0f, 0);
        voices.age(10.0f); // the race has run a while: no human line is recent
        // Registers each line of drivers 0 to 3, using `kVoiceLineNone` as the number of lines.
        // Karts in the tests that must speak therefore need a roster index from 0 to 3.
        for (int32_t line = 0; line < kVoiceLineNone; ++line)
            for (int32_t driver = 0; driver < 4; ++driver)
                lines[driver][line] = known(lineName(driver, line).c_str());
    }
    static std::string lineName(int32_t driver, int32_t line)
    {
        return std::string("play_") + driverVoiceName(driver) + voiceLineSuffix(line);
    }
    // The message kind that gives `line` to anyone while racing.
    static uint32_t kindOf(int32_t line)
    {
        // These kinds give their line to human and computer drivers alike while the race state is
        // 2. A line not listed returns 0, so a new test line needs its own case here.
        switch (line) {
        case kVoiceYeah: return 221;
        case kVoiceWoah: return 224;
        case kVoiceGrrr: return 220;
        case kVoiceSeeya: return 208;
        case kVoiceOof: return 102;
        case kVoiceDammit: return 206;
        default: return 0;
        }
    }
    // The voice player is built from references to the router and the slot table, so both have to
    // be declared before it.
    SplitScreenAudioRouter router{race};
    AudioSlotTable slots{racePool, gamePool, loader};
    DriverVoicePlayer voices{race, router, slots};
    uint16_t lines[4][kVoiceLineNone] = {};
};

TEST_F(DriverVoices, HumanLinesKeepTheirGaps)
{
    // On a running clock: Yeah at 0 s, refused at 3 s, said again at 5.1 s. Woah follows at 7.1 s,
    // two seconds after the last line, and Grrr at 7.6 s is refused, half a second after Woah.
    EXPECT_TRUE(voices.playKartLine(0, kindOf(kVoiceYeah)));
    voices.age(3.0f);
    EXPECT_FALSE(voices.playKartLine(0, kindOf(kVoiceYeah))) << "the same line within 5 s";
    voices.age(2.1f);
    EXPECT_TRUE(voices.playKartLine(0, kindOf(kVoiceYeah))) << "after 5 s";
    voices.age(2.0f);
    EXPECT_TRUE(voices.playKartLine(0, kindOf(kVoiceWoah))) << "another line after 2 s";
    voices.age(0.5f);
    EXPECT_FALSE(voices.playKartLine(0, kindOf(kVoiceGrrr))) << "any line within 1 s";
    // Entry 0 is the newest. It still holds Woah, so the refused Grrr was not recorded.
    EXPECT_EQ(voices.getHistory(0).line, int32_t(kVoiceWoah));
    EXPECT_EQ(sounds.posts.size(), 3u);
    EXPECT_EQ(sounds.posts[0].gameObject, race.getKartEmitter(0));
}

TEST_F(DriverVoices, ComputerLinesFollowTheHistoryLimits)
{
    // Slot and roster index are equal here, so `lines[c.slot][c.line]` below names the right
    // driver's event.
    for (uint32_t slot = 1; slot <= 3; ++slot)
        race.place(slot, 1, -1, 1.0f, 0.0f, int32_t(slot));
    // History newest first: (1 Yeah) (2 Woah) (3 Grrr) (2 Seeya).
    struct Case {
        const char* what;
        int32_t checkNum, depth;
        uint32_t slot;
        int32_t line;
        bool said;
    };
    // `checkNum` is how many entries are searched for the line, `depth` how many for the driver.
    // With 3 and 2, the lines Yeah, Woah and Grrr and the drivers 1 and 2 are blocked. With 0
    // checked, driver 1 may repeat its own newest line in spite of a depth of 2.
    const Case cases[] = {
        {"line of the third newest", 3, 2, 3, kVoiceGrrr, false},
        {"line only of the fourth newest", 3, 2, 3, kVoiceSeeya, true},
        {"driver of the second newest", 3, 2, 2, kVoiceOof, false},
        {"driver only of the third newest", 3, 2, 3, kVoiceOof, true},
        {"no entries checked", 0, 2, 1, kVoiceYeah, true},
        {"more entries than the history holds", 50, 0, 3, kVoiceSeeya, false},
    };
    for (const Case& c : cases) {
        // A spoken line enters the history, so each case clears it and pushes the entries again,
        // oldest first.
        voices.clearHistory();
        voices.pushHistory(2, kVoiceSeeya);
        voices.pushHistory(3, kVoiceGrrr);
        voices.pushHistory(2, kVoiceWoah);
        voices.pushHistory(1, kVoiceYeah);
        DriverVoicePlayer::Limits limits;
        limits.checkNumEntries = c.checkNum;
        limits.driverDepthCheck = c.depth;
        voices.setLimits(limits);
        sounds.posts.clear();
        EXPECT_EQ(voices.playKartLine(c.slot, kindOf(c.line)), c.said) << c.what;
        EXPECT_EQ(sounds.posts.size(), c.said ? 1u : 0u) << c.what;
        if (c.said) {
            EXPECT_EQ(sounds.posts[0].eventIndex, lines[c.slot][c.line]) << c.what;
        }
    }
}

TEST_F(DriverVoices, BlankEntriesAgeTheHistory)
{
    DriverVoicePlayer::Limits limits;
    limits.checkNumEntries = 1;
    limits.maxTimeBetweenTriggers = 2.0f;
    voices.setLimits(limits);
    race.place(1, 1, -1, 1.0f, 0.0f, 1);
    EXPECT_TRUE(voices.playKartLine(1, kindOf(kVoiceYeah)));
    EXPECT_FALSE(voices.playKartLine(1, kindOf(kVoiceYeah)));
    // Reaching the 2 s limit pushes an entry without a driver. As one entry is checked, the blank
    // is all that the next call sees, and Yeah may be said again.
    voices.age(2.0f);
    EXPECT_EQ(voices.getHistory(0).driver, DriverVoicePlayer::kNoDriver);
    EXPECT_TRUE(voices.playKartLine(1, kindOf(kVoiceYeah))) << "the blank pushed it out of reach";
}

TEST_F(DriverVoices, OnlyNearbyRacingKartsSpeak)
{
    race.place(1, 1, -1, 13.0f, 0.0f, 1); // 13 units from the only local kart
    race.place(2, 1, -1, 12.0f, 0.0f, 2); // 144 < 150
    // One unit away, this kart is well within range, so its refusal can only come from its roster
    // index.
    race.place(3, 1, -1, 1.0f, 0.0f, 40); // a roster index without a voice
    EXPECT_FALSE(voices.playKartLine(1, kindOf(kVoiceYeah)));
    EXPECT_FALSE(voices.playKartLine(3, kindOf(kVoiceYeah)));
    // The kart at 12 units is refused in state 1 and accepted in state 2 with nothing else
    // changed, which isolates the race state.
    race.raceState = 1;
    EXPECT_FALSE(voices.playKartLine(2, kindOf(kVoiceYeah))) << "not before the start";
    race.raceState = 2;
    EXPECT_TRUE(voices.playKartLine(2, kindOf(kVoiceYeah)));
    EXPECT_EQ(sounds.posts.size(), 1u);
    voices.enabled = false;
    EXPECT_FALSE(voices.playKartLine(2, kindOf(kVoiceWoah)));
    voices.enabled = true;
    // The kart at 13 units was refused earlier because 13² = 169 is over 150. Without a local kart
    // the distance is -1, which passes the same comparison.
    race.karts.erase(0);
    EXPECT_TRUE(voices.playKartLine(1, kindOf(kVoiceWoah))) << "no local kart: the distance reads -1, near enough";
}

TEST_F(DriverVoices, VoxLinesOnlyInSplitScreen)
{
    race.place(1, 1, -1, 2.0f, 0.0f, 1);
    const std::string vox = std::string("SL_Vox_") + driverVoiceName(1) + "_SS3D_1";
    // The vox event is known before the first line is played, so its absence from the posts is due
    // to the single screen and not to a missing event.
    const uint16_t voxIndex = known(vox.c_str());
    EXPECT_TRUE(voices.playKartLine(1, kindOf(kVoiceYeah)));
    EXPECT_EQ(sounds.posts.size(), 1u) << "single screen: no vox line";

    // The layout stays 0 throughout, so here it is the second local kart that brings in the vox
    // lines.
    race.place(4, 0, 1, 10.0f, 0.0f, 2); // a second local player, further away
    const std::string humanVox = std::string("SL_Vox_") + driverVoiceName(2) + "_SS2D_2";
    const uint16_t humanVoxIndex = known(humanVox.c_str());
    sounds.posts.clear();
    EXPECT_TRUE(voices.playKartLine(1, kindOf(kVoiceWoah)));
    // The computer's vox event has SS3D in its name and ends in 1 for the nearest player, 0:
    // squared distance 4 against 64 for player 1. The spoken line comes first, the vox line after
    // it.
    EXPECT_EQ(postedIndexes(), (std::vector<uint16_t>{lines[1][kVoiceWoah], voxIndex}));
    sounds.posts.clear();
    EXPECT_TRUE(voices.playKartLine(4, kindOf(kVoiceYeah)));
    // The human's own vox event has SS2D and ends in 2 for local player 1. Both events take the
    // driver from roster index 2, not from kart slot 4.
    EXPECT_EQ(postedIndexes(), (std::vector<uint16_t>{lines[2][kVoiceYeah], humanVoxIndex}));
}

TEST_F(DriverVoices, LinesByEventKind)
{
    struct Case {
        uint32_t kind;
        bool human;
        int32_t raceState;
        int32_t line;
    };
    // The same kind can depend on who drives and on the race state: kind 6 yawns for a human in
    // state 2 only, and 213 gives its finish line to a human in state 3 but nothing to a computer.
    const Case cases[] = {
        {6, true, 2, kVoiceYawn},        {6, false, 2, kVoiceLineNone},   {6, true, 3, kVoiceLineNone},
        {101, false, 2, kVoiceJumpYeah}, {156, false, 2, kVoiceOof},      {213, true, 3, kVoiceFinishAirKiss},
        {213, false, 3, kVoiceLineNone}, {227, true, 3, kVoiceAlright},   {228, false, 2, kVoiceAlright},
        {223, true, 3, kVoiceHeadShakeSob}, {221, true, 3, kVoiceLineNone}, {999, true, 2, kVoiceLineNone},
        {157, false, 2, kVoiceLineNone},
    };
    for (const Case& c : cases) {
        race.raceState = c.raceState;
        EXPECT_EQ(voices.lineForEvent(c.kind, c.human), c.line) << c.kind;
    }
    // The mega-boost line is a coin toss from the re-seeded generator.
    race.raceState = 2;
    // A fixed seed makes the toss repeatable. The test does not say which side comes up, just that
    // equal seeds agree and the result is one of the two allowed.
    voices.clockSeed = [] { return 1u; };
    const int32_t first = voices.lineForEvent(157, true);
    EXPECT_EQ(voices.lineForEvent(157, true), first) << "one seed, one answer";
    EXPECT_TRUE(first == kVoiceMegaBoostYeah || first == kVoiceLineNone);
}

TEST_F(DriverVoices, KartMessageSoundsByKind)
{
    // At 30 units both karts are at squared distance 900, far beyond the 150 within which computer
    // drivers speak.
    race.place(1, 1, -1, 30.0f, 0.0f, 1);
    race.place(2, 2, -1, 30.0f, 0.0f, 2);
    const uint16_t human = known(kartMessageSoundEventId(510));
    const uint16_t every = known(kartMessageSoundEventId(545));
    const uint16_t all = known(kKartMessageAllKartsEvent);
    const uint16_t routed = known(SplitScreenAudioRouter::familyEventId(SplitScreenAudioRouter::kKartEventSound, 0));
    voices.onKartMessage(1, 510); // computer kart: human-only kinds say nothing
    EXPECT_TRUE(sounds.posts.empty());
    voices.onKartMessage(0, 510);
    // Kind 545 sounds for a computer kart too and posts two events, its own and then the all-karts
    // one, whereas 510 posted one.
    voices.onKartMessage(1, 545);
    EXPECT_EQ(postedIndexes(), (std::vector<uint16_t>{human, every, all}));
    race.layout = 1;
    sounds.posts.clear();
    // In split screen the same message gains the routed event for player 0, whose own kart is the
    // source and so the nearest.
    voices.onKartMessage(0, 510);
    EXPECT_EQ(postedIndexes(), (std::vector<uint16_t>{human, routed}));
    sounds.posts.clear();
    voices.onKartMessage(2, 221); // a remote player's kart says no line
    // Kind 400 lies below the range of kart message sounds, which starts at 510, and must stay
    // silent.
    voices.onKartMessage(0, 400);
    EXPECT_TRUE(sounds.posts.empty());
}

TEST_F(DriverVoices, VoiceBanksLoadPerPlayerAndUnloadAtTheEnd)
{
    race.place(3, 1, -1, 0.0f, 0.0f, 5);
    race.place(6, 1, -1, 0.0f, 0.0f, 30); // no voice
    voices.loadVoiceBanks();
    // The human's bank has P in its name and the computer's AI. The kart with roster index 30 adds
    // no request, as there are 28 voices.
    EXPECT_EQ(loader.requests, (std::vector<std::string>{std::string("load bk_voc_P_") + driverVoiceName(0),
                                                         std::string("load bk_voc_AI_") + driverVoiceName(5)}));
    // Voice banks sit in the slot of their roster index: the kart in slot 3 has driver 5, so its
    // bank is in audio slot 5.
    ASSERT_NE(slots.get(5), nullptr);
    EXPECT_STREQ(slots.get(5)->getName(), (std::string("bk_voc_AI_") + driverVoiceName(5)).c_str());
    // Both loads are completed before the unload is asked for, because an unload during a load
    // would wait and the two extra requests would not be there yet.
    loader.finish(std::string("bk_voc_P_") + driverVoiceName(0));
    loader.finish(std::string("bk_voc_AI_") + driverVoiceName(5));
    slots.update();
    voices.unloadVoiceBanks();
    EXPECT_EQ(loader.requests.size(), 4u);
    EXPECT_EQ(slots.get(0)->getState(), AudioSlotSound::kUnloading);
}

} // namespace
