// The kart's sound block through the recording services: which entries and events each kind of
// player hears, landings, the misfire, rain under cover, contact sounds, gears and the limiter,
// damage states and the power-up chain.
#include "kart/component/Kart.h"

#include "game_event_structure/PlayerRaceData.h"
#include "kart/module/KartMessages.h"
#include "track_data/TrackSurfaceProperties.h"
#include "kart/values/KartGlobalValues.h"
#include "runtime/source/kart/driving/KartTestWorld.h"
#include "runtime/source/kart/driving/KartTuningSet.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>

using namespace game;
using karttest::KartRace;

namespace {

// Seeds with 5381 and computes hash * 33 + byte, so "r" gives 5381 * 33 + 114 = 177687. Unsigned
// arithmetic wraps at 32 bits by definition, which keeps longer names valid in a constant
// expression. The tests compare these values with recorded event ids, so the steps here must stay
// equal to the hash the game posts with.
constexpr uint32_t djb2(const char* name)
{
    uint32_t hash = 5381u;
    for (; *name != 0; ++name)
        hash = hash * 33u + uint8_t(*name);
    return hash;
}

constexpr uint32_t kLanding = djb2("kart_land");
constexpr uint32_t kMuffled = djb2("rain_muffled");
constexpr uint32_t kUnmuffled = djb2("rain_unmuffled");
constexpr uint32_t kRpm = djb2("rpm");

// Entries of the sound table.
enum : uint32_t {
    kMisfire = 2,
    kCollision = 3,
    kBoostStart = 20,
    kBoostStartRemote = 22,
    kBoostShort = 24,
    kBoostRemote = 27,
    kGearUp = 63,
    kGearDown = 64,
    kGearUpRemote = 65,
    kGearDownRemote = 66,
    kSquealStart = 75,
    kSquealStop = 76,
    kSquealSurfaceStart = 77,
    kSquealSurfaceStop = 78,
};

// Karts in one race, each with its own player; slot i for kart i.
struct SoundRace {
    // Builds one kart per kind, in list order. Only eTypeProfile players get a local index,
    // counted apart from the slot, so an AI between two local players would take a slot but no
    // local index. Each player sits behind a unique_ptr, so the raw pointers handed to the
    // services and karts stay valid while the vector grows.
    explicit SoundRace(std::initializer_list<Player::Kind> kinds)
    {
        // coveredLocalKarts is static and outlives a race. It is zeroed here and again in the
        // destructor, so a test that ends with karts under cover cannot shift the count of the
        // next one.
        KartAudio::coveredLocalKarts = 0;
        uint32_t slot = 0;
        int32_t local = 0;
        for (Player::Kind kind : kinds) {
            players.push_back(std::make_unique<Player>(kind));
            Player& player = *players.back();
            player.raceData = &raceData;
            if (kind == Player::eTypeProfile)
                player.setLocalIndex(local++);
            race.services.players[slot] = &player;
            race.services.drivenHere[slot] = true;
            Kart* kart = race.join();
            kart->setPlayer(&player);
            kart->handling.bind(nullptr, 2, "Standard");
            kart->locallyDriven = true;
            // Ground state 0 means standing on the ground; jump() sets 1 for the air. Starting at
            // 0 keeps the first update from being counted as flight.
            kart->physics.groundState = 0;
            karts.push_back(kart);
            ++slot;
        }
    }
    ~SoundRace()
    {
        // Members are destroyed in reverse order, so the players go before `race`, which owns the
        // karts. Unhooking them first means no kart still points at a dead player while the race
        // is torn down.
        for (Kart* kart : karts)
            kart->setPlayer(nullptr);
        KartAudio::coveredLocalKarts = 0;
    }
    karttest::TestServices& services() { return race.services; }
    // Swapping empties the record, so each call returns just the entries played since the previous
    // one. It covers `sounds` alone: surfaceSounds, routes and soundParameters keep growing until
    // a test clears them.
    std::vector<uint32_t> take()
    {
        std::vector<uint32_t> out;
        out.swap(race.services.sounds);
        return out;
    }

    KartRace race;
    PlayerRaceData raceData;
    std::vector<std::unique_ptr<Player>> players;
    std::vector<Kart*> karts;
};

size_t countOf(const std::vector<uint32_t>& v, uint32_t id)
{
    return size_t(std::count(v.begin(), v.end(), id));
}

// Frames in the air of `seconds`, then the landing frame with the jump's peak `drop` above.
void jump(Kart& kart, float seconds, float drop)
{
    kart.physics.groundState = 1;
    // The small tolerance absorbs the rounding error of adding 0.1f repeatedly. For 1.3 s the loop
    // runs at t = 0 to 1.2, which is 13 frames; without it a sum just under 1.3 could add a
    // fourteenth.
    for (float t = 0.0f; t < seconds - 1e-4f; t += 0.1f)
        kart.audio.update(0.1f);
    // Set after the airborne frames, so that the landing frame works with exactly `drop` whatever
    // those frames left in the field.
    kart.audio.highestPoint = drop; // the body stands at 0 without a physics world
    kart.physics.groundState = 0;
    // A zero time step makes this the landing frame without adding to the air time the case asked
    // for.
    kart.audio.update(0.0f);
}

// The project's tuning set: speed fractions need the handling's top speed.
class KartSound : public karttest::KartTuningSet {
protected:
    void SetUp() override
    {
        KartTuningSet::SetUp();
        load();
        kartGlobalValues().bindOnce("");
    }
};

} // namespace

// Runs the same boost, gear change, braking and landing for each kind. Remote and AI karts share
// one set of expectations: they use the remote entries for boost and gears, and neither squeal nor
// land audibly. A boost from rest plays three entries in a fixed order, the gear-up between the
// start and the boost itself, so whole lists are compared.
TEST_F(KartSound, RemoteKartsHearNoLocalSounds)
{
    struct Case {
        Player::Kind kind;
        std::vector<uint32_t> boost; // a short boost from rest
        std::vector<uint32_t> gearUp;
        bool squeals, lands;
    } const cases[] = {
        {Player::eTypeProfile, {kBoostStart, kGearUp, kBoostShort}, {kGearUp}, true, true},
        {Player::eTypeRemote, {kBoostStartRemote, kGearUpRemote, kBoostRemote}, {kGearUpRemote}, false, false},
        {Player::eTypeAI, {kBoostStartRemote, kGearUpRemote, kBoostRemote}, {kGearUpRemote}, false, false},
    };
    for (const Case& c : cases) {
        SoundRace race{c.kind};
        Kart& kart = *race.karts[0];
        kart.audio.playBoost(1);
        EXPECT_EQ(race.take(), c.boost) << c.kind;
        kart.audio.playGearChange(true);
        EXPECT_EQ(race.take(), c.gearUp) << c.kind;

        // Braking hard while moving forwards.
        kart.locomotion.localVelocity.z = 10.0f;
        // A kart without forward speed would not squeal, and the remote cases would then pass for
        // the wrong reason. The assertion also fails if the tuning data gives no usable top speed.
        ASSERT_GT(kart.getForwardSpeedFraction(), 0.0f);
        kart.locomotion.brake = 1.0f;
        kart.audio.update(0.1f);
        EXPECT_EQ(countOf(race.take(), kSquealStart), c.squeals ? 1u : 0u) << c.kind;

        // 2.5 s in the air with no drop is long enough to sound by flight time alone, so a silent
        // landing here can only come from the player's kind.
        jump(kart, 2.5f, 0.0f);
        EXPECT_EQ(countOf(race.services().surfaceSounds, kLanding), c.lands ? 1u : 0u) << c.kind;
    }
}

TEST_F(KartSound, OnlyALongOrHighFlightLandsWithASound)
{
    struct Case {
        float air, drop;
        bool lands;
    } const cases[] = {
        {1.3f, 1.0f, false}, {2.1f, 0.0f, true}, {1.3f, 1.6f, true}, {1.1f, 3.0f, false}, {1.9f, 1.4f, false},
    };
    for (const Case& c : cases) {
        SoundRace race{Player::eTypeProfile};
        jump(*race.karts[0], c.air, c.drop);
        EXPECT_EQ(countOf(race.services().surfaceSounds, kLanding), c.lands ? 1u : 0u) << c.air << " s, " << c.drop;
    }
}

// State 0 is the worst damage and 2 is undamaged, so the expected count falls as the number rises.
// The draws are random, hence ranges and not exact counts: around 100 the spread is about 10,
// around 20 it is about 4.5, and the limits lie at least three spreads away.
TEST_F(KartSound, MisfiresFollowTheDamageState)
{
    // 20000 draws, one per half second: about 100 at 0.5 %, 20 at 0.1 %, none undamaged.
    size_t counts[3] = {};
    // The state is also the index into `counts`, so it must stay within 0 to 2.
    for (uint32_t state : {0u, 1u, 2u}) {
        SoundRace race{Player::eTypeProfile};
        Kart& kart = *race.karts[0];
        kart.damage.state = state;
        kart.audio.startEngine();
        kart.audio.engineLoad = 0.5f;
        for (int i = 0; i < 20000; ++i)
            kart.audio.update(0.5f);
        counts[state] = countOf(race.take(), kMisfire);
    }
    EXPECT_EQ(counts[2], 0u);
    EXPECT_GT(counts[1], 5u);
    EXPECT_LT(counts[1], 45u);
    EXPECT_GT(counts[0], 60u);
    EXPECT_LT(counts[0], 150u);
}

// Each kart reports entering or leaving cover in its own update, and the shared count is compared
// with the number of local players. `heard` is never emptied, so the expected counts are totals
// since the start of the test.
TEST_F(KartSound, TheRainIsMuffledOnceWhenTheLastLocalPlayerIsUnderCover)
{
    SoundRace race{Player::eTypeProfile, Player::eTypeProfile};
    race.services().localPlayers = 2;
    Kart& first = *race.karts[0];
    Kart& second = *race.karts[1];
    first.audio.onRainStart();
    second.audio.onRainStart();
    std::vector<uint32_t>& heard = race.services().surfaceSounds;

    race.services().coveredKarts = {&first};
    first.audio.update(0.1f);
    second.audio.update(0.1f);
    EXPECT_EQ(countOf(heard, kMuffled), 0u) << "one of two covered";
    // The first kart was already counted, so its update adds nothing. The second raises the count
    // from 1 to 2, which equals localPlayers and triggers the muffled event.
    race.services().coveredKarts = {&first, &second};
    first.audio.update(0.1f);
    second.audio.update(0.1f);
    EXPECT_EQ(countOf(heard, kMuffled), 1u) << "the second kart enters cover";
    first.audio.update(0.1f);
    second.audio.update(0.1f);
    EXPECT_EQ(countOf(heard, kMuffled), 1u) << "staying covered";

    // One kart leaving is enough to lift the muffling, so only the first kart is updated before
    // the check.
    race.services().coveredKarts = {&second};
    first.audio.update(0.1f);
    EXPECT_EQ(countOf(heard, kUnmuffled), 1u);
    first.audio.onRainEnd();
    second.audio.onRainEnd();
    // The second kart is still under cover when its rain ends and has to give its share back. The
    // first left cover earlier and must not be subtracted twice.
    EXPECT_EQ(KartAudio::coveredLocalKarts, 0u);
}

// The physics age must exceed 0.5 s: exactly 0.5 is still mute, 0.51 sounds. The terrain message
// follows other rules. A local player's kart sends it even while the sound is held back, `silent`
// suppresses the message and not the sound, and a remote kart sends none.
TEST_F(KartSound, ContactSoundsWaitForTheKartsPhysicsAndTheirGap)
{
    const uint32_t local = djb2("wall_local"), remote = djb2("wall_remote");
    struct Case {
        Player::Kind kind;
        float age;
        bool silent;
        std::vector<uint32_t> heard; // collision entry and the object's event
        int terrainMessages;
    } const cases[] = {
        {Player::eTypeProfile, 0.5f, false, {}, 1},
        {Player::eTypeProfile, 0.51f, false, {kCollision, local}, 1},
        {Player::eTypeProfile, 0.51f, true, {kCollision, local}, 0},
        {Player::eTypeRemote, 0.5f, false, {}, 0},
        {Player::eTypeRemote, 0.51f, false, {kCollision, remote}, 0},
    };
    for (const Case& c : cases) {
        SoundRace race{c.kind, Player::eTypeAI};
        Kart& kart = *race.karts[0];
        kart.physics.physicsAge = c.age;
        kart.audio.onBodyContact(race.karts[1], local, remote, c.silent);
        EXPECT_EQ(race.take(), c.heard) << c.kind << " at " << c.age;
        EXPECT_EQ(race.services().countSent("COLLISIONWITHTERRAIN"), c.terrainMessages) << c.kind << " at " << c.age;
    }
    // A second contact within half a second plays no collision.
    SoundRace race{Player::eTypeProfile, Player::eTypeAI};
    Kart& kart = *race.karts[0];
    kart.physics.physicsAge = 1.0f;
    // Object events of 0 are not played, which leaves just the collision entry in the list.
    kart.audio.onBodyContact(race.karts[1], 0, 0, true);
    kart.audio.update(0.5f);
    // Exactly half a second after the first contact is still too early. This refused contact does
    // not restart the gap either, or the one 0.01 s later would be refused as well.
    kart.audio.onBodyContact(race.karts[1], 0, 0, true);
    kart.audio.update(0.01f);
    kart.audio.onBodyContact(race.karts[1], 0, 0, true);
    EXPECT_EQ(race.take(), (std::vector<uint32_t>{kCollision, kCollision}));
    // A wall scraped over many physics steps sounds once per half second.
    const uint32_t wall = KartAudio::wallEvent(true);
    // Contacts fall at 0, 0.1 up to 0.7 s. The first sounds, the next one waits until the gap has
    // passed, and a third would need more than a second. With no other body, the collision entry
    // is not played at all.
    for (int step = 0; step < 8; ++step) {
        kart.audio.onBodyContact(nullptr, wall, KartAudio::wallEvent(false), true);
        kart.audio.update(0.1f);
    }
    EXPECT_EQ(race.take(), (std::vector<uint32_t>{wall, wall}));
}

TEST_F(KartSound, GearsAndTheLimiterFollowTheLocomotionHooks)
{
    for (Player::Kind kind : {Player::eTypeProfile, Player::eTypeRemote}) {
        const bool human = kind == Player::eTypeProfile;
        SoundRace race{kind};
        Kart& kart = *race.karts[0];
        kart.audio.startEngine();
        race.take();
        kart.audio.playGearChange(true);
        kart.audio.playGearChange(false);
        EXPECT_EQ(race.take(), (human ? std::vector<uint32_t>{kGearUp, kGearDown}
                                      : std::vector<uint32_t>{kGearUpRemote, kGearDownRemote}));

        // Returns the rpm values recorded since the last call, then clears every parameter, so an
        // unchanged value that is not sent again shows up as a missing element.
        auto rpm = [&] {
            std::vector<float> out;
            for (const auto& [id, value] : race.services().soundParameters)
                if (id == kRpm)
                    out.push_back(value);
            race.services().soundParameters.clear();
            return out;
        };
        kart.audio.setEngineRevs(4500.0f, 9000.0f);
        EXPECT_EQ(rpm(), (std::vector<float>{0.5f}));
        // While the limiter is on, its level replaces the ratio of revs to maximum. 3000 and 2000
        // of 9000 would give 0.33 and 0.22, but the engine hears 1.0, and hears it once because
        // the value does not change.
        kart.audio.setLimiter(true, 1.0f);
        kart.audio.setEngineRevs(3000.0f, 9000.0f);
        kart.audio.setEngineRevs(2000.0f, 9000.0f);
        EXPECT_EQ(rpm(), (std::vector<float>{1.0f})) << "the limit, once";
        kart.audio.setLimiter(true, 0.0f);
        kart.audio.setEngineRevs(2000.0f, 9000.0f);
        EXPECT_EQ(rpm(), (std::vector<float>{0.0f})) << "no level: no revs";
        EXPECT_TRUE(race.take().empty());
        // Switching the limiter on played nothing, as the empty list above shows. Switching it off
        // plays the gear-down entry of the kart's kind, and the next revs count again: 4500 / 9000
        // = 0.5.
        kart.audio.setLimiter(false, 0.0f);
        EXPECT_EQ(race.take(), (std::vector<uint32_t>{human ? kGearDown : kGearDownRemote})) << "leaving the limiter";
        kart.audio.setEngineRevs(4500.0f, 9000.0f);
        EXPECT_EQ(rpm(), (std::vector<float>{0.5f}));
    }
}

// Six frames give four entries: the plain squeal starts in frame 1, is swapped for the surface
// variant in frame 4, and that variant stops in frame 5 when the brake is released. Frames 2, 3
// and 6 add nothing, so a steady state is not repeated.
TEST_F(KartSound, BrakeSquealFollowsTheSurfaceUnderTheWheels)
{
    SoundRace race{Player::eTypeProfile};
    race.services().localPlayers = 2;
    Kart& kart = *race.karts[0];
    TrackSurfaceProperties surface = {};
    kart.locomotion.localVelocity.z = 10.0f;
    kart.locomotion.brake = 1.0f;
    kart.audio.update(0.1f);
    kart.audio.update(0.1f);
    kart.physics.stableWheelContacts[2].surface = &surface;
    kart.audio.update(0.1f); // the surface block sees it; the squeal reads it next frame
    kart.audio.update(0.1f);
    kart.locomotion.brake = 0.0f;
    kart.audio.update(0.1f);
    kart.audio.update(0.1f);
    EXPECT_EQ(race.take(), (std::vector<uint32_t>{kSquealStart, kSquealStop, kSquealSurfaceStart, kSquealSurfaceStop}));
    const uint32_t route = djb2("route_kart_player_1");
    EXPECT_EQ(race.services().routes, (std::vector<uint32_t>{route, route, route})) << "split screen, player 0";
}

// The start and stop numbers are arbitrary but distinct, so the recorded list shows both the
// surface and the column, player or NPC, that was chosen.
TEST_F(KartSound, SurfaceLoopsFollowTheWheelsByKartKind)
{
    // Grass and gravel sound, asphalt does not: its loop is left as it was.
    TrackSurfaceProperties grass = {}, gravel = {}, asphalt = {};
    grass.audioSurfaceStartPlayer = 11, grass.audioSurfaceStopPlayer = 12;
    grass.audioSurfaceStartNpc = 13, grass.audioSurfaceStopNpc = 14;
    gravel.audioSurfaceStartPlayer = 21, gravel.audioSurfaceStopPlayer = 22;
    gravel.audioSurfaceStartNpc = 23, gravel.audioSurfaceStopNpc = 24;
    struct Case {
        Player::Kind kind;
        std::vector<uint32_t> heard;
    } const cases[] = {
        {Player::eTypeProfile, {11, 12, 21, 22, 21, 22}},
        {Player::eTypeAI, {13, 14, 23, 24, 23, 24}},
    };
    for (const Case& c : cases) {
        SoundRace race{c.kind};
        Kart& kart = *race.karts[0];
        WheelContact* wheels = kart.physics.stableWheelContacts;
        const auto under = [&](const TrackSurfaceProperties* front, const TrackSurfaceProperties* rear) {
            wheels[0].surface = wheels[1].surface = front;
            wheels[2].surface = wheels[3].surface = rear;
            kart.audio.update(0.1f);
        };
        under(&grass, &grass);        // start grass
        under(&grass, &grass);        // nothing new
        // Gravel under the front wheels alone is enough to switch the loop.
        under(&gravel, &grass);       // grass stops, gravel starts
        under(&asphalt, &asphalt);    // a silent surface keeps the gravel loop
        // The stop event belongs to the loop that is running, gravel's 22, and not to the asphalt
        // that was last under the wheels.
        under(nullptr, nullptr);      // off every surface: gravel stops
        under(&gravel, &gravel);      // gravel again
        kart.physics.groundState = 1; // airborne: the loop stops
        kart.audio.update(0.1f);
        kart.audio.update(0.1f);
        EXPECT_EQ(race.services().surfaceSounds, c.heard) << c.kind;
    }
}

// From undamaged, the calls give 1: 70, 1: nothing, 0: 72, 2: 73, 1: 70, 2: 71, 2: nothing, 0: 72.
// Going back to undamaged therefore depends on the state left behind, 73 from state 0 and 71 from
// state 1, while 72 plays whether the kart came from 1 or 2.
TEST_F(KartSound, DamageStateChangesPlayOncePerChange)
{
    SoundRace race{Player::eTypeProfile};
    KartAudio& audio = race.karts[0]->audio;
    for (uint32_t state : {1u, 1u, 0u, 2u, 1u, 2u, 2u, 0u})
        audio.onDamageStateChanged(state);
    EXPECT_EQ(race.take(), (std::vector<uint32_t>{70, 72, 73, 70, 71, 72}));
}

// A gap of exactly 1.0 s still climbs and 1.2 s starts again at step 0. The twelve quick calls
// then climb from 1 to 9 and repeat step 9 three more times, making 16 sounds in all.
TEST_F(KartSound, PowerupChainClimbsWithinASecondAndStopsAtTheTenth)
{
    SoundRace race{Player::eTypeProfile, Player::eTypeAI};
    KartAudio& audio = race.karts[0]->audio;
    std::vector<uint32_t> steps;
    auto call = [&](float after) {
        audio.update(after);
        audio.playChainSound();
    };
    call(0.0f);
    call(0.5f);
    call(1.0f);
    call(1.2f);
    for (int i = 0; i < 12; ++i)
        call(0.2f);
    // Events are turned back into step numbers by search. One that matches no step adds nothing,
    // and the shorter list then fails the comparison.
    for (const auto& [event, layout] : race.services().channelSounds) {
        EXPECT_EQ(layout, 7u);
        for (uint32_t step = 0; step < KartAudio::kChainSteps; ++step)
            if (KartAudio::chainEventOf(step) == event)
                steps.push_back(step);
    }
    EXPECT_EQ(steps, (std::vector<uint32_t>{0, 1, 2, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 9, 9, 9}));
    race.karts[1]->audio.playChainSound();
    EXPECT_EQ(race.services().channelSounds.size(), 16u) << "computer drivers have no chain";
}
