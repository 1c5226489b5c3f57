// The kart module's race reactions: resets and start flags across the race flow, the overtake
// and finish reactions, the podium and the wet-weather end.
#include "kart/module/KartModule.h"

#include "base/core/hashing/QeMd5.h"
#include "kart/animation/KartSkinComponent.h"
#include "kart/module/KartMessageKinds.h"
#include "kart/module/KartMessages.h"
#include "runtime/source/kart/driving/KartTestWorld.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>
#include <utility>
#include <string>
#include <vector>

using namespace game;
using karttest::KartRace;
using karttest::TestBus;

namespace {

// Four karts with players in slots 0 to 3 (slot 0 a local player, the rest computers), the
// race prepared on a test bus.
struct RaceReactions : ::testing::Test {
    // Each player is entered in the services before its kart joins, and the race is prepared last,
    // when all four karts and their skins are in place. The karts hold plain pointers to the
    // skins, which the vector owns.
    void SetUp() override
    {
        for (uint32_t slot = 0; slot < 4; ++slot) {
            players[slot] = std::make_unique<Player>(slot == 0 ? Player::eTypeProfile : Player::eTypeAI);
            players[slot]->assignedKartIndex = slot;
            race.services.players[slot] = players[slot].get();
            karts[slot] = race.join();
            skins.push_back(std::make_unique<KartSkinComponent>(race.pool, nullptr));
            karts[slot]->skinComponent = skins.back().get();
        }
        race.module.prepareRace();
    }
    // The skins are declared after the race and so are destroyed before it; clearing the pointers
    // keeps the karts from holding dead ones. Some tests have released the race already, so a
    // second release has to do nothing harmful.
    void TearDown() override
    {
        race.module.releaseRace();
        for (Kart* kart : karts)
            kart->skinComponent = nullptr;
    }
    // For messages that carry no data: the record is a zeroed header and the size sent is the
    // header's own.
    void send(const char* name)
    {
        GameMessageHeader header{};
        bus.send(&header, name, sizeof(header));
    }
    // The first kart is the overtaker, the second the one overtaken.
    void overtake(Kart* a, Kart* b)
    {
        KartPairMessage message{};
        message.kart = a;
        message.other = b;
        bus.send(&message.header, "OVERTAKEOPPONENT", sizeof(message));
    }
    // Positions count from 0, so 0 is the winner and 6 is seventh place.
    void finish(Kart* kart, int32_t position)
    {
        KartFinishMessage message{};
        message.kart = kart;
        message.position = position;
        bus.send(&message.header, "ONKARTFINISH", sizeof(message));
    }
    KartGestures& gestures(uint32_t slot) { return karts[slot]->skinComponent->gestures; }

    // Declared first so that it is destroyed last, after the race that subscribes to it.
    TestBus bus;
    std::unique_ptr<Player> players[4]; // outlive the karts, which unlink them when they leave
    KartRace race;
    Kart* karts[4] = {};
    std::vector<std::unique_ptr<KartSkinComponent>> skins;
};

} // namespace

TEST_F(RaceReactions, PrepareSubscribesFifteenMessagesAndReleaseLeavesThem)
{
    // Each kart's motion block listens to the start lights for itself, apart from the race.
    const auto raceSubscriptions = [this] {
        // Leaves the start light entries out, so that the count covers the race reactions and the
        // message handler alone, and so that the list can be empty after the release while the
        // karts still exist.
        std::vector<const MessageSubscription*> out;
        for (const MessageSubscription* s : bus.subscriptions)
            if (std::string(s->name) != "STARTLIGHTSCHANGED")
                out.push_back(s);
        return out;
    };
    // The karts' message handler listens beside the race reactions.
    EXPECT_EQ(raceSubscriptions().size(), KartModule::kRaceSubscriptions + KartMessageKinds::kMessages);
    EXPECT_TRUE(race.module.isRacePrepared());
    // The packages are checked at both ends of the list: index 0 and index 12 of 13. Each is
    // stored as the MD5 hash of its path, so a changed path shows up here as a different hash.
    EXPECT_EQ(race.module.getParticleEffects().getCapacity(), 48u);
    EXPECT_EQ(race.module.getParticleEffects().getPackageCount(), 13u);
    EXPECT_EQ(race.module.getParticleEffects().getPackage(0),
              qevo::hashStringMd5("iaid://ixo_package/particles/default.ppk"));
    EXPECT_EQ(race.module.getParticleEffects().getPackage(12),
              qevo::hashStringMd5("iaid://ixo_package/particles/vanity_01.ppk"));
    for (const MessageSubscription* s : raceSubscriptions()) {
        const std::string name = s->name;
        const bool raceFlow = name.rfind("RACE_FLOW_", 0) == 0;
        // Three priorities are expected: 2 for the restart, 0 for the other race flow messages and
        // 0xFFFF for everything else.
        EXPECT_EQ(s->priority, raceFlow ? (name == "RACE_FLOW_RESTART" ? 2 : 0) : 0xFFFF) << name;
    }
    race.module.releaseRace();
    EXPECT_TRUE(raceSubscriptions().empty());
    // Releasing gives back the particle slots too, from 48 to 0.
    EXPECT_EQ(race.module.getParticleEffects().getCapacity(), 0u);
}

TEST_F(RaceReactions, KartsLeaveNeutralOnlyFromTheStartUntilARestart)
{
    // Without this stale flag the check after the entry would pass even if the entry reset
    // nothing.
    karts[2]->locomotion.setStartRevFlag(true); // left over from an earlier race
    // Looked at only after the start, so the test asks that the idle time is cleared by then, not
    // which of the three messages clears it.
    karts[1]->input.idleTime = 3.0f;
    send("RACE_FLOW_ENTER");
    for (Kart* kart : karts)
        EXPECT_EQ(kart->locomotion.startRevFlag, 0) << "the entry resets every kart";
    send("RACE_FLOW_BEGIN");
    for (Kart* kart : karts)
        EXPECT_EQ(kart->locomotion.startRevFlag, 0) << "not before the start";
    send("RACE_FLOW_START");
    for (Kart* kart : karts)
        EXPECT_EQ(kart->locomotion.startRevFlag, 1);
    EXPECT_EQ(karts[0]->vfx.boostScreenEffect, 1) << "the local player's view";
    EXPECT_EQ(karts[1]->vfx.boostScreenEffect, 0) << "a computer kart has no view";
    EXPECT_EQ(karts[1]->input.idleTime, 0.0f);
    send("RACE_FLOW_RESTART");
    for (Kart* kart : karts)
        EXPECT_EQ(kart->locomotion.startRevFlag, 0);
    // The restart is sent once and must give one cue for the whole race, not one for each of the
    // four karts.
    EXPECT_EQ(race.services.restartCues, 1u);
}

TEST_F(RaceReactions, OvertakesUpdateTheTablesAndPlayGesturesOnlyNearby)
{
    // Two distinct addresses are enough here, because the gesture check just asks whether both
    // karts are in the same volume.
    alignas(16) static uint8_t volumeA[16], volumeB[16]; // only compared, never read
    TrackVolume* a = reinterpret_cast<TrackVolume*>(volumeA);
    TrackVolume* b = reinterpret_cast<TrackVolume*>(volumeB);
    karts[0]->trackProgress.volume = a;
    karts[1]->trackProgress.volume = b;
    overtake(karts[0], karts[1]);
    // A kart's table is indexed by the other kart: the overtaker notes +1 under the kart it
    // passed, and that kart notes -1 under the overtaker. This happens wherever the karts are.
    EXPECT_EQ(karts[0]->overtakeTable[1], 1.0f);
    EXPECT_EQ(karts[1]->overtakeTable[0], -1.0f);
    EXPECT_EQ(gestures(0).pending, 0) << "different segments: no gesture";
    EXPECT_EQ(gestures(1).pending, 0);

    // With both karts in one volume, the same overtake must now play gestures as well.
    karts[1]->trackProgress.volume = a;
    karts[0]->kartTransform.row[0] = qevo::QeVector4{1, 0, 0, 0}; // sideways axis
    karts[0]->kartTransform.row[3] = qevo::QeVector4{0, 0, 0, 1};
    // The offset between the karts is (2, 0, 1). Along the sideways axis (1, 0, 0) that gives 2, a
    // positive value, so the overtaker gets side 1 and the overtaken kart side 0.
    karts[1]->kartTransform.row[3] = qevo::QeVector4{2, 0, 1, 1}; // to the overtaker's side
    overtake(karts[0], karts[1]);
    ASSERT_EQ(gestures(0).pending, 1);
    EXPECT_EQ(gestures(0).kind, 4u);
    EXPECT_EQ(gestures(0).side, 1u);
    EXPECT_FLOAT_EQ(gestures(0).timeout, 5.0f);
    ASSERT_EQ(gestures(1).pending, 1);
    EXPECT_EQ(gestures(1).kind, 5u);
    EXPECT_EQ(gestures(1).side, 0u) << "the other side";

    // The diagonal entry stays 0: a kart paired with itself must not be written as its own
    // opponent, and a null opponent must be ignored.
    overtake(karts[2], karts[2]);
    overtake(karts[2], nullptr);
    EXPECT_EQ(karts[2]->overtakeTable[2], 0.0f) << "nothing for the same kart or none";
}

TEST_F(RaceReactions, FinishReactionsFollowTheRank)
{
    struct Case {
        int32_t position;
        uint32_t reaction;
    };
    // The reactions go by bands: 0 gives kind 0, 1 and 2 give kind 1, 3 to 5 give kind 2, and 6
    // upwards gives kind 3. The positions chosen sit on the edges of those bands.
    const Case cases[] = {{0, 0}, {1, 1}, {2, 1}, {3, 2}, {5, 2}, {6, 3}, {11, 3}};
    for (const Case& c : cases) {
        // Each case starts with an empty queue, so the pending reaction must come from its own
        // finish and not from the case before.
        gestures(1) = KartGestures();
        // Both effects are switched on first, so that the zeros below show the finish turning them
        // off.
        karts[1]->vfx.confettiScreenEffect = 1;
        karts[1]->vfx.screenSpeedEffect = 1;
        finish(karts[1], c.position);
        EXPECT_EQ(gestures(1).pending, 1) << c.position;
        EXPECT_EQ(gestures(1).kind, c.reaction) << c.position;
        EXPECT_FLOAT_EQ(gestures(1).timeout, 10.0f) << c.position;
        EXPECT_EQ(karts[1]->vfx.confettiScreenEffect, 0);
        EXPECT_EQ(karts[1]->vfx.screenSpeedEffect, 0);
    }
    // Seventh place only fills an idle queue.
    gestures(2) = KartGestures();
    // Kind 6 is put in the queue first. Position 6 would otherwise ask for kind 3, so finding kind
    // 6 afterwards shows that the request was dropped.
    ASSERT_TRUE(karts[2]->skinComponent->requestReaction(6, 0, 0.0f, 5.0f, false));
    finish(karts[2], 6);
    EXPECT_EQ(gestures(2).kind, 6u) << "a pending reaction stays";
}

TEST_F(RaceReactions, TeamModesRankByTeam)
{
    race.services.raceMode = 6; // Total Racing
    race.services.teamMode = 2;
    // Team mode 2 counts four karts to a team, so team index 1 ranks as 1 x 4 = 4, which falls in
    // the 3 to 5 band. Team index 0 ranks as 0, the winner's reaction. Position 9 alone would have
    // given kind 3 both times.
    race.services.teamIndex[players[1].get()] = 1; // the second team
    race.services.teamIndex[players[2].get()] = 0;
    finish(karts[1], 9);
    EXPECT_EQ(gestures(1).kind, 2u) << "rank 4: the top-half reaction";
    finish(karts[2], 9);
    EXPECT_EQ(gestures(2).kind, 0u) << "the first team wins";
    struct Case {
        uint32_t raceMode;
        int32_t teamMode;
        int32_t teamIndex, standing, stored, position;
        int32_t rank;
    };
    // In the lookups -1 means nothing found. With teams the rank is the team index times the
    // team's size, for example 1 x 6 = 6; without teams it is the place in the standings. The
    // stored rank is used when either lookup gives -1.
    const Case cases[] = {
        {0, 2, 1, -1, -1, 7, 7},  // a plain race: the position
        {8, 2, 1, -1, -1, 7, 7},  // Time Trial: the position
        {3, 1, 1, -1, -1, 0, 6},  // team mode 1: six per team
        {3, 3, 1, -1, -1, 0, 2},  // other team modes: two per team
        {3, 2, -1, -1, 2, 0, 8},  // no team found: the stored rank
        {7, 0, -1, 4, -1, 0, 4},  // no teams: the standings
        {7, 0, -1, -1, 5, 0, 5},  // not listed: the stored rank
    };
    for (const Case& c : cases) {
        // All five inputs are written for every case, because the services keep the values of the
        // case before. Player 3 is used, whose entries the finishes above did not set.
        race.services.raceMode = c.raceMode;
        race.services.teamMode = c.teamMode;
        race.services.teamIndex[players[3].get()] = c.teamIndex;
        race.services.standingsIndex[players[3].get()] = c.standing;
        race.services.storedRank[players[3].get()] = c.stored;
        EXPECT_EQ(race.module.finishRankOf(*karts[3], c.position), c.rank) << c.raceMode << " " << c.teamMode;
    }
}

TEST_F(RaceReactions, PodiumAndWetWeather)
{
    // The start raises the flags, so the zeros checked after the podium begins are a real change.
    send("RACE_FLOW_START");
    send("RACE_FLOW_PODIUM_BEGIN");
    for (Kart* kart : karts) {
        EXPECT_EQ(kart->onPodium, 1);
        EXPECT_EQ(kart->locomotion.startRevFlag, 0);
    }
    send("RACE_FLOW_PODIUM_END");
    for (Kart* kart : karts)
        EXPECT_EQ(kart->onPodium, 0);

    for (Kart* kart : karts)
        kart->wetWeatherAffected = 1;
    // One kart started the weather but all four are affected. The end message names that one kart,
    // and must clear its started flag and the affected flag of every kart.
    karts[3]->startedWetWeather = 1;
    KartMessage message{};
    message.kart = karts[3];
    bus.send(&message.header, "WETWEATHEREND", sizeof(message));
    EXPECT_EQ(karts[3]->startedWetWeather, 0);
    for (Kart* kart : karts)
        EXPECT_EQ(kart->wetWeatherAffected, 0);
}

// The karts' message handler: each kart message gives the numbered kinds of the karts it names,
// and a boost's start asks the driver for its line directly.
TEST_F(RaceReactions, KartMessagesReachTheirKartsAsNumberedKinds)
{
    // Each pair is a kart's index and then the message kind, in the order they were given, so {1,
    // 101} is kind 101 for kart 1.
    typedef std::vector<std::pair<uint32_t, uint32_t>> Kinds;
    // A reference to the services' own list, so clearing it here resets what the next case is
    // compared with.
    auto& heard = race.services.kartMessages;
    // The terrain knocks use this record as well, so for them the seconds field carries the
    // knock's strength.
    const auto sendTime = [this](const char* name, Kart* kart, float seconds) {
        KartTimeMessage m{};
        m.kart = kart;
        m.seconds = seconds;
        bus.send(&m.header, name, sizeof(m));
    };
    const auto sendValue = [this](const char* name, Kart* kart, uint32_t value) {
        KartValueMessage m{};
        m.kart = kart;
        m.value = value;
        bus.send(&m.header, name, sizeof(m));
    };
    const auto sendPair = [this](const char* name, Kart* a, Kart* b) {
        KartPairMessage m{};
        m.kart = a;
        m.other = b;
        bus.send(&m.header, name, sizeof(m));
    };
    // A lower number is a better place: from 3 to 2 is a gain and gives kind 221, from 2 to 3 is a
    // loss and gives kind 220.
    const auto position = [this](Kart* kart, uint32_t from, uint32_t to) {
        TrackPositionMessage m{};
        m.kart = kart;
        m.oldPosition = from;
        m.newPosition = to;
        bus.send(&m.header, "TRACKPOSITIONCHANGED", sizeof(m));
    };

    // The sending is wrapped in a function so that it happens inside the loop, after the list is
    // cleared, and not while the table is built.
    struct Case {
        const char* what;
        std::function<void()> send;
        Kinds expected;
    };
    // The values lie on either side of the limits without fixing them: 0.5 in the air is silent
    // and 1.5 is heard, a knock of 4 is silent and 7 is heard. Where two karts or two kinds are
    // expected, their order counts too.
    const Case cases[] = {
        {"short jump", [&] { sendTime("AIRTIME", karts[1], 0.5f); }, {}},
        {"long jump", [&] { sendTime("AIRTIME", karts[1], 1.5f); }, {{1, 101}}},
        {"soft knock", [&] { sendTime("COLLISIONWITHTERRAIN", karts[0], 4.0f); }, {}},
        {"hard knock", [&] { sendTime("COLLISIONWITHTERRAIN", karts[0], 7.0f); }, {{0, 103}}},
        {"contact: the kart run into", [&] { sendPair("KARTTOKARTCOLLISION", karts[2], karts[3]); }, {{3, 102}}},
        {"overtake", [&] { overtake(karts[1], karts[0]); }, {{1, 208}, {0, 210}}},
        {"lapped", [&] { sendPair("OPPONENTLAPPED", karts[0], karts[2]); }, {{0, 202}, {2, 222}}},
        {"a kart with itself", [&] { sendPair("OPPONENTLAPPED", karts[0], karts[0]); }, {}},
        {"place gained", [&] { position(karts[2], 3, 2); }, {{2, 221}}},
        {"place lost", [&] { position(karts[2], 2, 3); }, {{2, 220}}},
        {"major damage", [&] { sendValue("DAMAGESTATECHANGED", karts[1], 0); }, {{1, 206}, {1, 545}}},
        {"minor damage", [&] { sendValue("DAMAGESTATECHANGED", karts[1], 1); }, {{1, 206}, {1, 546}}},
        {"repaired", [&] { sendValue("DAMAGESTATECHANGED", karts[1], 2); }, {}},
        {"finish first", [&] { finish(karts[0], 0); }, {{0, 213}}},
        {"finish third", [&] { finish(karts[1], 2); }, {{1, 217}}},
        {"finish sixth", [&] { finish(karts[2], 5); }, {{2, 227}}},
        {"finish seventh", [&] { finish(karts[3], 6); }, {{3, 223}}},
        {"null kart", [&] { finish(nullptr, 0); }, {}},
    };
    for (const Case& c : cases) {
        heard.clear();
        c.send();
        EXPECT_EQ(heard, c.expected) << c.what;
    }

    heard.clear();
    race.services.driverLines.clear();
    BoostAppliedMessage boost{};
    boost.kart = karts[0];
    boost.started = 1;
    bus.send(&boost.header, "BOOSTAPPLIED", sizeof(boost));
    boost.started = 0;
    bus.send(&boost.header, "BOOSTAPPLIED", sizeof(boost));
    EXPECT_TRUE(heard.empty());
    EXPECT_EQ(race.services.driverLines, std::vector<uint32_t>{157});

    // After the race nothing is heard.
    race.module.releaseRace();
    // The same call gave {0, 213} while the race was prepared, so an empty list now shows that the
    // handler has left the bus.
    finish(karts[0], 0);
    EXPECT_TRUE(heard.empty());
}

// A sender may post a shorter record under a kart message's name; no handler reads past it
// (AddressSanitizer judges the reads: each record is a heap block of exactly its size).
TEST_F(RaceReactions, EveryHandlerLeavesARecordShorterThanItsMessageAlone)
{
    // The names come from the bus itself, so a newly subscribed message is covered without a
    // change here. The start light listeners are included.
    std::vector<std::string> names;
    for (const MessageSubscription* s : bus.subscriptions)
        names.push_back(s->name);
    // Guards against an empty or short list, with which the loops below would pass without testing
    // much.
    ASSERT_GE(names.size(), KartModule::kRaceSubscriptions);
    // One record ends right after the header, the other four bytes later, which is too short for a
    // 64-bit kart pointer behind it.
    for (const uint32_t size : {uint32_t(sizeof(GameMessageHeader)), uint32_t(sizeof(GameMessageHeader) + 4)}) {
        for (const std::string& name : names) {
            std::unique_ptr<uint8_t[]> record(new uint8_t[size]);
            // The fill is non-zero so that a kart pointer made from these bytes is not null; a
            // null check alone would not stop a handler that ignored the size.
            std::memset(record.get(), 0xA5, size);
            bus.send(reinterpret_cast<GameMessageHeader*>(record.get()), name.c_str(), size);
        }
    }
    for (uint32_t slot = 0; slot < 4; ++slot)
        EXPECT_EQ(gestures(slot).pending, 0u) << slot;
    EXPECT_TRUE(race.services.kartMessages.empty());
}
