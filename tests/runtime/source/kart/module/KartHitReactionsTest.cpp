// The kart module's reactions to power-up uses, weapon hits and hazard knocks, and the CSV lines
// they write; on the project's tuning set.
#include "kart/module/KartModule.h"

#include "game_event_structure/PlayerRaceData.h"
#include "gameplay/powerups/PowerupType.h"
#include "kart/animation/KartAnimVocabulary.h"
#include "kart/animation/KartSkinComponent.h"
#include "kart/module/KartMessages.h"
#include "kart/values/KartGlobalValues.h"
#include "runtime/source/kart/driving/KartTestWorld.h"
#include "runtime/source/kart/driving/KartTuningSet.h"
#include "support/QeTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <sys/stat.h>
#include <vector>

using namespace game;

namespace {

// Tuning figures the expectations rely on (data/tuning/kart.tun).
constexpr float kHitReactionTime = 1.2f;
// A plain hit is expected to leave these full times on the kart; they must match the tuning data
// that start() loads, since no test here replaces them.
constexpr float kDisableTime = 1.5f;
// Both bubbled times are half the plain ones: 1.2 gives 0.6 and 1.5 gives 0.75.
constexpr float kBubbledHitReactionTime = 0.6f;
constexpr float kBubbledDisableTime = 0.75f;

// The values go straight into the message's kind field and index weaponDamage, so they have to
// keep the module's numbering; the gaps are kinds that no test here uses.
enum Kind : uint32_t {
    kRicochet = 0, kHoming = 1, kEnergy = 2, kBubbleTrap = 4, kKers = 5, kWetWeather = 6, kTripleHoming = 8,
    kBalloon = 11, kTeleport = 15, kBottleRocket = 17,
};

// Slot 0 a local player driven here, slot 1 a computer driver here, slot 2 a remote player.
class KartHitReactions : public karttest::KartTuningSet {
protected:
    // The karts join before any tuning value is loaded, so a test has to call start() before it
    // sends a message or checks a time.
    void SetUp() override
    {
        KartTuningSet::SetUp();
        const Player::Kind kinds[3] = {Player::eTypeProfile, Player::eTypeAI, Player::eTypeRemote};
        for (uint32_t slot = 0; slot < 3; ++slot) {
            players[slot] = std::make_unique<Player>(kinds[slot]);
            players[slot]->assignedKartIndex = slot;
            players[slot]->slotIndex = slot;
            players[slot]->raceData = &raceData[slot];
            race.services.players[slot] = players[slot].get();
            // Slots 0 and 1 are simulated on this machine and slot 2 is not, which decides whether
            // a defended hit is reported.
            race.services.drivenHere[slot] = slot != 2;
            karts[slot] = race.join();
            karts[slot]->setPlayer(players[slot].get());
            karts[slot]->playerSlot = slot;
            karts[slot]->positionTracker.kart = karts[slot];
            skins.push_back(std::make_unique<KartSkinComponent>(race.pool, nullptr));
            karts[slot]->skinComponent = skins.back().get();
        }
    }
    // The race is released while its karts, players and skins still exist, and the base class
    // shuts the database down only after that.
    void TearDown() override
    {
        race.module.releaseRace();
        for (Kart* kart : karts) {
            // The skins are the last member, so they are destroyed before the race that holds the
            // karts. Clearing the pointer keeps a kart from holding a dead skin in between.
            kart->skinComponent = nullptr;
            kart->setPlayer(nullptr);
        }
        KartTuningSet::TearDown();
    }
    // The project's values with `replace`, bound, and the race prepared.
    void start(const std::map<std::string, std::string>& replace = {})
    {
        load({}, replace);
        kartGlobalValues().unbind(); // the karts bound before the values were there
        kartGlobalValues().bindOnce("");
        // The module is told of the new values before it prepares the race, so the order is load,
        // rebind, notify, prepare. Switches given in `replace`, such as those of the two logs,
        // have taken effect when start() returns.
        race.module.onGameValuesChanged();
        race.module.prepareRace();
    }
    // Detail, values and amounts get distinct numbers so that a test can tell whether each was
    // passed on in its own field. With flags at 0 the hit is undefended.
    void weaponHit(uint32_t kind, Kart* attacker, Kart* victim, uint32_t flags = 0)
    {
        WeaponHitMessage message{};
        message.kind = kind;
        message.attacker = attacker;
        message.victim = victim;
        message.detail = 3;
        message.values[0] = 11;
        message.values[1] = 12;
        message.amounts[0] = 1.5f;
        message.amounts[1] = 2.5f;
        message.flags = flags;
        // The module reacts within the send, so callers check the karts and the recorded services
        // straight afterwards.
        bus.send(&message.header, "WEAPONHIT", sizeof message);
    }
    void collisionHit(Kart* kart, uint32_t value = 1)
    {
        CollisionHitMessage message{};
        message.kart = kart;
        message.value = value;
        bus.send(&message.header, "COLLISIONHIT", sizeof message);
    }
    void powerupUsed(uint32_t kind, Kart* kart)
    {
        PowerupUsedMessage message{};
        message.kind = kind;
        message.kart = kart;
        bus.send(&message.header, "POWERUPUSED", sizeof message);
    }
    int sent(const char* name) const { return race.services.countSent(name); }
    // Copies out just the n entries the skin reports; the buffer has room for the whole history,
    // and an empty history gives an empty vector.
    std::vector<uint32_t> requests(uint32_t slot) const
    {
        uint32_t out[KartSkinComponent::kRequestHistory];
        const uint32_t n = karts[slot]->skinComponent->getRequestHistory(out);
        return std::vector<uint32_t>(out, out + n);
    }
    static bool has(const std::vector<uint32_t>& list, uint32_t value)
    {
        return std::find(list.begin(), list.end(), value) != list.end();
    }

    // Members are destroyed in reverse order, so the bus, declared first, outlives the race and
    // everything else here.
    karttest::TestBus bus;
    std::unique_ptr<Player> players[3]; // outlive the karts
    PlayerRaceData raceData[3];
    karttest::KartRace race;
    // Borrowed pointers from race.join(), indexed by player slot.
    Kart* karts[3] = {};
    std::vector<std::unique_ptr<KartSkinComponent>> skins;
};

} // namespace

// A defended hit gives one report with a result code, 13 for blocked and 17 for reflected, and
// none when the victim is the remote kart in slot 2. In no case does it become an actual hit.
TEST_F(KartHitReactions, ADefendedHitIsOnlyReportedWhereTheVictimIsSimulated)
{
    start();
    struct Case {
        uint32_t victimSlot;
        uint32_t flags;
        int reports;
        uint32_t result;
    };
    const Case cases[] = {
        {2, WeaponHitMessage::kDefendedBlocked, 0, 0},     // simulated elsewhere: nothing at all
        {2, WeaponHitMessage::kDefendedReflected, 0, 0},
        {0, WeaponHitMessage::kDefendedBlocked, 1, 13},
        {1, WeaponHitMessage::kDefendedReflected, 1, 17},
        {0, 0x4, 0, 0},                                    // an unknown flag: nothing
    };
    for (const Case& c : cases) {
        // The services keep adding to their lists, so each case starts from empty ones and its
        // counts stand alone.
        race.services.defended.clear();
        race.services.sent.clear();
        Kart* victim = karts[c.victimSlot];
        victim->hitReactionKind = 0;
        // The attacker is always another kart: victims 0 and 2 give 1 - 0 = slot 1, and victim 1
        // gives 1 - 1 = slot 0.
        weaponHit(kEnergy, karts[1 - (c.victimSlot & 1)], victim, c.flags);
        // Stops the test on a wrong count, which also guards the read of defended[0] below.
        ASSERT_EQ(int(race.services.defended.size()), c.reports) << c.victimSlot << " " << c.flags;
        if (c.reports != 0) {
            EXPECT_EQ(race.services.defended[0].result, c.result);
            EXPECT_EQ(race.services.defended[0].victim, victim);
            EXPECT_EQ(race.services.defended[0].kind, uint32_t(kEnergy));
        }
        EXPECT_EQ(sent("ACTUALWEAPONHIT"), 0);
        EXPECT_EQ(victim->hitReactionKind, 0u);
        EXPECT_TRUE(race.services.aiHits.empty());
    }
}

// Each kind is sent to the local player's kart, which is reset between cases. `counted` means that
// a hit reaction starts, and `bubbled` that the victim is also caught in a bubble.
TEST_F(KartHitReactions, AWeaponHitIsPassedOnAndReactsByItsKindsTableRow)
{
    start();
    // Energy hits have a damage figure here, yet damagePending is still expected to be 0 below.
    race.services.weaponDamage[kEnergy] = 10.0f;
    struct Case {
        uint32_t kind;
        bool counted;
        bool bubbled;
        uint32_t request;
        float reactionTime;
        float disableTime;
    };
    // Three outcomes are covered: a full reaction with or without a bubble, the balloon's request
    // 36 with no reaction, and a hit that is passed on but has no request or times.
    const Case cases[] = {
        {kHoming, true, true, eReqMagicBubble, kBubbledHitReactionTime, kBubbledDisableTime},
        {kTripleHoming, true, true, eReqMagicBubble, kBubbledHitReactionTime, kBubbledDisableTime},
        {kEnergy, true, false, eReqTakeDamage, kHitReactionTime, kDisableTime},
        {kBottleRocket, true, false, eReqTakeDamage, kHitReactionTime, kDisableTime},
        {kBalloon, false, false, 36, 0.0f, 0.0f},
        {kKers, false, false, 0xffff, 0.0f, 0.0f},
        {kTeleport, false, false, 0xffff, 0.0f, 0.0f},
    };
    for (const Case& c : cases) {
        Kart& victim = *karts[0];
        victim.inBubble = 0;
        victim.hitReactionKind = 0;
        // Starting from zero means the 0.0 expected for uncounted kinds shows that no time was
        // set.
        victim.hitReactionTime = victim.powerupDisableTime = 0.0f;
        // A non-zero start makes the reset visible; it is expected for every kind, even those that
        // cause no reaction.
        victim.chainedHitTime = 4.0f;
        victim.racingLineBattery.inactive = 0;
        victim.skinComponent->clearRequestHistory();
        // Payloads are cleared along with the names so that payloads[0] is this case's first
        // message. hitsTaken and aiHits are left to grow, because they are checked once after the
        // loop.
        race.services.sent.clear();
        race.services.payloads.clear();
        race.services.cameraEffects.clear();
        race.services.sounds.clear();
        weaponHit(c.kind, karts[1], &victim);

        ASSERT_EQ(sent("ACTUALWEAPONHIT"), 1) << c.kind;
        ActualWeaponHitMessage actual;
        // The payload is recorded as raw bytes, so it is copied into a real message before its
        // fields are read.
        std::memcpy(&actual, race.services.payloads[0].data(), sizeof actual);
        EXPECT_EQ(actual.kind, c.kind);
        EXPECT_EQ(actual.attacker, karts[1]);
        EXPECT_EQ(actual.victim, &victim);
        EXPECT_EQ(actual.detail, 3);
        EXPECT_EQ(actual.values[1], 12u);
        EXPECT_EQ(actual.amounts[1], 2.5f);
        EXPECT_EQ(victim.chainedHitTime, 0.0f);
        EXPECT_EQ(victim.inBubble, c.bubbled ? 1 : 0) << c.kind;
        EXPECT_EQ(victim.hitReactionKind, c.counted ? 1u : 0u) << c.kind;
        EXPECT_FLOAT_EQ(victim.hitReactionTime, c.reactionTime) << c.kind;
        EXPECT_FLOAT_EQ(victim.powerupDisableTime, c.disableTime) << c.kind;
        EXPECT_EQ(victim.racingLineBattery.inactive, c.counted ? 1 : 0) << "the battery goes only on a hit";
        // 0xffff marks a kind with no request to look for, so the history is not checked for it.
        if (c.request != 0xffff) {
            EXPECT_TRUE(has(requests(0), c.request)) << c.kind;
        }
        EXPECT_EQ(race.services.cameraEffects.empty(), !c.counted) << c.kind;
        EXPECT_EQ(has(race.services.sounds, 5), c.counted) << "the hit sound entry";
        EXPECT_EQ(victim.skinComponent->damagePending, 0) << "no damage system in this race";
    }
    // Every hit of the local player counts by its base kind, and the computer drivers hear of each.
    EXPECT_EQ(race.services.hitsTaken, (std::vector<uint32_t>{kHoming, kHoming, kEnergy, kBottleRocket, kBalloon,
                                                                kKers, kTeleport}));
    // One entry for each of the seven cases, including the three that start no reaction.
    EXPECT_EQ(race.services.aiHits.size(), 7u);
}

// The first hit puts the kart in the ricochet bubble; the second, of another kind and without an
// attacker, must leave kind, shell and remaining time alone.
TEST_F(KartHitReactions, ASecondBubbleHitKeepsTheBubbleButRestartsTheHitReaction)
{
    start();
    Kart& victim = *karts[1];
    weaponHit(kRicochet, karts[0], &victim);
    ASSERT_EQ(victim.inBubble, 1);
    EXPECT_EQ(victim.bubbleKind, uint32_t(kRicochet));
    EXPECT_EQ(victim.bubbleShell, 1) << "the ricochet shell";
    // 0.4 is a recognisable remainder: if the second hit restarted the bubble, the time would no
    // longer match. The reaction fields are zeroed so that their new values can only come from
    // that hit.
    victim.bubbleTime = 0.4f;
    victim.hitReactionKind = 0;
    victim.hitReactionTime = victim.powerupDisableTime = 0.0f;

    weaponHit(kBubbleTrap, nullptr, &victim);
    EXPECT_EQ(victim.bubbleKind, uint32_t(kRicochet)) << "the bubble state stays";
    EXPECT_EQ(victim.bubbleTime, 0.4f);
    EXPECT_EQ(victim.bubbleShell, 1);
    EXPECT_EQ(victim.hitReactionKind, 1u);
    EXPECT_FLOAT_EQ(victim.hitReactionTime, kBubbledHitReactionTime);
    EXPECT_FLOAT_EQ(victim.powerupDisableTime, kBubbledDisableTime);
    EXPECT_TRUE(race.services.hitsTaken.empty()) << "a computer driver's hits are not counted";
}

// Calls enterBubble directly, without a weapon hit, to see its own effects.
TEST_F(KartHitReactions, EnteringABubbleDropsAPendingBoost)
{
    start();
    Kart& kart = *karts[0];
    kart.pendingBoost = 0x1000002;
    kart.enterBubble(kHoming);
    EXPECT_EQ(kart.pendingBoost, 0u);
    ASSERT_EQ(sent("BOOSTAPPLIED"), 1);
    BoostAppliedMessage message;
    std::memcpy(&message, race.services.payloads.back().data(), sizeof message);
    // The message carries the boost that was dropped, although the kart's own field is already 0,
    // and started is 0 because the boost never began.
    EXPECT_EQ(message.boost, 0x1000002u);
    EXPECT_EQ(message.started, 0);
    // Entering a bubble by itself leaves kind 2, whereas a weapon hit that bubbles the kart ends
    // with kind 1.
    EXPECT_EQ(kart.hitReactionKind, 2u);
    EXPECT_EQ(kart.bubbleShell, 0) << "the homing shell";
    ASSERT_FALSE(race.services.ffStarted.empty());
    EXPECT_EQ(race.services.ffStarted.back().effect, 8u);
    EXPECT_EQ(race.services.ffStarted.back().name, "collision_bubble");
}

// Any one of the four protections is enough to stop the hit: no message goes out, no reaction
// starts and the battery stays active.
TEST_F(KartHitReactions, ACollisionHitSkipsAProtectedKart)
{
    start();
    struct Case {
        const char* what;
        // The lambdas capture nothing, so they convert to plain function pointers. They take the
        // race data too because invincibility is stored there and not in the kart.
        void (*protect)(Kart&, PlayerRaceData&);
        bool applied;
    };
    const Case cases[] = {
        {"unprotected", [](Kart&, PlayerRaceData&) {}, true},
        {"invincible", [](Kart&, PlayerRaceData& data) { data.immune = 1; }, false},
        {"in a bubble", [](Kart& kart, PlayerRaceData&) { kart.inBubble = 1; }, false},
        {"teleporting", [](Kart& kart, PlayerRaceData&) { kart.teleporting = 1; }, false},
        {"on a rocket", [](Kart& kart, PlayerRaceData&) { kart.rocketRide = 1; }, false},
    };
    for (const Case& c : cases) {
        Kart& kart = *karts[0];
        // The same kart serves every case, so the previous case's protection has to be lifted
        // before the next one is applied.
        kart.inBubble = kart.teleporting = kart.rocketRide = 0;
        raceData[0].immune = 0;
        kart.hitReactionKind = 0;
        kart.racingLineBattery.inactive = 0;
        race.services.sent.clear();
        race.services.payloads.clear();
        c.protect(kart, raceData[0]);
        collisionHit(&kart);
        EXPECT_EQ(sent("ACTUALCOLLISIONHIT"), c.applied ? 1 : 0) << c.what;
        EXPECT_EQ(kart.hitReactionKind, c.applied ? 1u : 0u) << c.what;
        EXPECT_EQ(kart.racingLineBattery.inactive, c.applied ? 1 : 0) << c.what;
        if (c.applied) {
            EXPECT_FLOAT_EQ(kart.hitReactionTime, kHitReactionTime);
            EXPECT_FLOAT_EQ(kart.powerupDisableTime, kDisableTime);
            EXPECT_TRUE(has(requests(0), eReqTakeDamage));
        }
    }
    collisionHit(nullptr); // no kart: nothing
}

// The requests play for a local, a computer and a remote kart alike; only the wet weather use is
// also checked for a flag and a sound.
TEST_F(KartHitReactions, PowerupUsesPlayTheirKindsRequests)
{
    start();
    powerupUsed(kWetWeather, karts[0]);
    EXPECT_TRUE(has(requests(0), 35));
    EXPECT_EQ(karts[0]->startedWetWeather, 1);
    EXPECT_TRUE(has(race.services.sounds, 0x934E230Cu));
    powerupUsed(kBottleRocket, karts[1]);
    EXPECT_TRUE(has(requests(1), eReqMagicBottle));
    powerupUsed(kEnergy, karts[2]);
    EXPECT_TRUE(has(requests(2), 24));
    // Drops the wet weather request, so that the empty history below shows that a teleport adds
    // none.
    karts[0]->skinComponent->clearRequestHistory();
    powerupUsed(kTeleport, karts[0]);
    EXPECT_TRUE(requests(0).empty());
    powerupUsed(kEnergy, nullptr); // no kart: nothing
}

// The two logs, for a scripted run of uses and hits.
TEST_F(KartHitReactions, TheLogsWriteOneLinePerUseAndHit)
{
    const std::string folder = qetest::scratchDir("kart_hit_logs");
    mkdir((folder + "/tumblewheel").c_str(), 0700);
    const char* oldXdg = std::getenv("XDG_DATA_HOME");
    // Copied because the pointer from getenv may no longer be valid once setenv changes the
    // variable.
    const std::string savedXdg = oldXdg != nullptr ? oldXdg : "";
    // Has to be set before start(), which opens the logs in the folder found through this
    // variable.
    setenv("XDG_DATA_HOME", folder.c_str(), 1);
    start({{"kart_global.debug.hitLog", "true"}, {"kart_global.debug.powerupLog", "true"}});
    ASSERT_TRUE(race.module.getHitLog().isOpen());
    ASSERT_TRUE(race.module.getPowerupLog().isOpen());

    // Positions count from 0 but are logged from 1, so 2 is written as 3. The distance is rounded
    // to two decimals, 123.456 to 123.46.
    karts[0]->positionTracker.position = 2;
    karts[0]->positionTracker.raceDistance = 123.456f;
    karts[0]->kartTransform.row[3] = qevo::QeVector4{1.0f, 2.5f, -3.0f, 1.0f};
    karts[1]->positionTracker.position = 0;
    karts[1]->positionTracker.raceDistance = 200.0f;
    powerupUsed(kEnergy, karts[0]);
    powerupUsed(kHoming, karts[1]);
    weaponHit(kEnergy, karts[1], karts[0]);
    // With no attacker the second half of the line reads 0,NONE,0,0.00. The balloon starts no
    // reaction but is still logged.
    weaponHit(kBalloon, nullptr, karts[1]);
    weaponHit(kEnergy, karts[1], karts[0], WeaponHitMessage::kDefendedBlocked); // defended: no line
    // Closing writes out any buffered lines, so the files are complete when they are read below.
    race.module.getHitLog().close();
    race.module.getPowerupLog().close();
    // A variable that was not set before is removed again, not left behind as an empty string.
    if (oldXdg != nullptr)
        setenv("XDG_DATA_HOME", savedXdg.c_str(), 1);
    else
        unsetenv("XDG_DATA_HOME");

    // Slot, driver type, position, distance, power-up and place, in order of use. Kart 1 was never
    // moved, so its place is all zeros.
    EXPECT_EQ(qetest::readFile(folder + "/tumblewheel/pusetlog.csv"),
              "0,PLAYER,3,123.46,EnergyProjectile, X:1.000000, Y:2.500000, Z:-3.000000\n"
              "1,AI,1,200.00,HomingProjectile, X:0.000000, Y:0.000000, Z:0.000000\n");
    // The victim's slot, type, position and distance come first, then the same four for the
    // attacker, then the weapon.
    EXPECT_EQ(qetest::readFile(folder + "/tumblewheel/phitlog.csv"),
              "0,PLAYER,3,123.46,1,AI,1,200.00,EnergyProjectile\n"
              "1,AI,1,200.00,0,NONE,0,0.00,Balloon\n");
}
