// The power-up system and its kinds: awards and forcing against a full holder, live limits,
// cooldowns, polling, the triples, spent uses, use requests going back to their pool, and the
// DRS and Static kinds on a small race.
#include "gameplay/powerups/PowerupSystem.h"

#include "gameplay/powerups/PowerupKinds.h"
#include "gameplay/powerups/types/PowerupTypeDrs.h"
#include "gameplay/powerups/types/PowerupTypeEcm.h"
#include "kart/driving/KartModifiers.h"
#include "kart/module/KartMessages.h"
#include "runtime/source/gameplay/powerups/PowerupTestRig.h"

#include <gtest/gtest.h>

#include <cstring>

using namespace game;

namespace {

// Drives the power-up system on a four-kart race and checks what it leaves behind. A test usually
// forces a power-up into a kart's holder, uses it, advances time with system.update() and then
// reads the holder, the live and in-use counts and the messages kept by the test services. An
// ended power-up must leave no object and no use request alive, which is why so many tests finish
// on a count of zero. Some tests poll a single object directly through isDone() to control its
// clock alone.
constexpr float kFrame = 1.0f / 60.0f;

struct PowerupSystemTest : ::testing::Test {
    powertest::PowerupRace race{4};
    // Refers to the system inside `race`, so `race` has to be declared first: members are
    // initialised in declaration order.
    PowerupSystem& system = race.system;
    Kart& kart(uint32_t i) { return *race.karts[i]; }
    // Gives kart i a ready power-up of `kind` and fires it once; the holder's object.
    PowerupType* fire(uint32_t i, uint32_t kind)
    {
        // An ASSERT cannot be used in a function that returns a value, so a refused force records
        // a failure and carries on. If the holder was already full, the older object is the one
        // used and returned.
        EXPECT_TRUE(system.forcePowerupOfType(kart(i), kind, true)) << kind;
        PowerupType* object = kart(i).powerupHolder.held;
        if (object != nullptr)
            object->use(kart(i), 0);
        return object;
    }
    // The order of the karts matters: `first` is the one that rams, `second` the one rammed.
    void contact(Kart& first, Kart& second)
    {
        KartPairMessage m = {{0, 0}, &first, &second};
        race.bus.send(&m.header, "KARTTOKARTCOLLISION", sizeof m);
    }
    // Counts over the whole life of the race, not since the last call. `sent` and `payloads` run
    // in parallel, so index i gives a message's name and its bytes.
    uint32_t hitsOn(const Kart& victim) const
    {
        uint32_t hits = 0;
        const karttest::TestServices& services = race.race.services;
        for (size_t i = 0; i < services.sent.size(); ++i) {
            if (services.sent[i] != "WEAPONHIT")
                continue;
            WeaponHitMessage m;
            std::memcpy(&m, services.payloads[i].data(), sizeof m);
            hits += m.victim == &victim ? 1 : 0;
        }
        return hits;
    }
};

} // namespace

TEST_F(PowerupSystemTest, AKartHoldingAPowerupGetsNothingMore)
{
    ASSERT_TRUE(system.forcePowerupOfType(kart(0), kPowerupKers, false));
    PowerupType* held = kart(0).powerupHolder.held;
    // Both switches and the profile player below are there so that the "button" and "auto" cases
    // are real attempts; without them those cases could pass merely because forcing was off.
    powertest::ProjectPowerupTuning::setBool("force_pickup.human_auto_force", true);
    powertest::ProjectPowerupTuning::setBool("force_pickup.enable_button_force", true);
    race.players[0]->setKind(Player::eTypeProfile);
    // The last two ways yield no result of their own and return a fixed false, so for them the
    // proof lies in the unchanged holder and the in-use count of 1.
    struct Case {
        const char* how;
        bool (*give)(PowerupSystem&, Kart&);
    } const cases[] = {
        {"award", [](PowerupSystem& s, Kart& k) { return s.awardPowerup(k, kPowerupNone); }},
        {"force", [](PowerupSystem& s, Kart& k) { return s.forcePowerupOfType(k, kPowerupDrs, true); }},
        {"button", [](PowerupSystem& s, Kart& k) { s.loadValues(); s.applyAutoForce(k); return false; }},
        {"auto", [](PowerupSystem& s, Kart&) { s.update(kFrame); return false; }},
    };
    for (const Case& c : cases) {
        EXPECT_FALSE(c.give(system, kart(0))) << c.how;
        EXPECT_EQ(kart(0).powerupHolder.held, held) << c.how;
        EXPECT_EQ(system.getInUseCount(), 1u) << c.how;
    }
    // The empty local player's holder is refilled with the forced kind, ready at once.
    kart(0).powerupHolder.held = nullptr;
    // The holder is emptied by hand before the release, so that it never points at an object that
    // has gone.
    kart(0).powerupHolder.state = KartPowerupHolder::kEmpty;
    system.releasePowerup(held);
    system.update(kFrame);
    EXPECT_EQ(kart(0).powerupHolder.heldKind(), uint32_t(kPowerupKers)) << "force_pickup.type";
    EXPECT_EQ(kart(0).powerupHolder.state, KartPowerupHolder::kReady);
    race.players[0]->setKind(Player::eTypeAI);
}

TEST_F(PowerupSystemTest, ALimitOfOneBlocksASecondKartUntilTheFirstObjectGoes)
{
    ASSERT_EQ(system.findFactory(kPowerupSafetyCar)->getLiveLimit(), 1u);
    ASSERT_TRUE(system.forcePowerupOfType(kart(0), kPowerupSafetyCar, true));
    EXPECT_FALSE(system.forcePowerupOfType(kart(1), kPowerupSafetyCar, true));
    // Releasing the object frees the place under the limit; takeHeld() then clears the pointer
    // that kart 0's holder still has to it.
    system.releasePowerup(kart(0).powerupHolder.held);
    kart(0).powerupHolder.takeHeld();
    EXPECT_TRUE(system.forcePowerupOfType(kart(1), kPowerupSafetyCar, true));
    // A lower limit is ignored while more objects are alive.
    system.findFactory(kPowerupSafetyCar)->setLiveLimit(0);
    // Kart 1's car is alive, so a limit of 0 would lie below the live count of 1 and the old limit
    // stands.
    EXPECT_EQ(system.findFactory(kPowerupSafetyCar)->getLiveLimit(), 1u);
}

TEST_F(PowerupSystemTest, ACooldownClearsInTheFrameItsTimerReachesZero)
{
    ASSERT_EQ(getGameValue("powerup_limits.cooldowns.Teleport")->asFloat(), 5.0f);
    system.startCooldown(kPowerupTeleport);
    // Ten steps of 0.5 s make exactly 5 s, and both numbers are exact in binary, so the timer
    // meets zero without rounding. Frames 1 to 9 still cool down; frame 10 clears.
    for (int frame = 1; frame <= 10; ++frame) {
        system.update(0.5f);
        EXPECT_EQ(system.getWeighting().isCoolingDown(kPowerupTeleport), frame < 10) << frame;
    }
    EXPECT_EQ(system.getCooldownTimer(kPowerupTeleport), 0.0f);
}

TEST_F(PowerupSystemTest, AnObjectNeverUsedIsNeverPolled)
{
    // An unused DRS would end on its first poll, since its lifetime is 0 until used.
    ASSERT_TRUE(system.forcePowerupOfType(kart(0), kPowerupDrs, true));
    // Two seconds of frames: a single poll of the unused object would already have ended it.
    for (int frame = 0; frame < 120; ++frame)
        system.update(kFrame);
    EXPECT_EQ(system.getInUseCount(), 1u);
    EXPECT_TRUE(system.isListed(kart(0).powerupHolder.held));
}

TEST_F(PowerupSystemTest, ATripleFiresSinglesTwoOneZeroAndGoesAfterAllThreeEnded)
{
    PowerupTypeTriple* triple = static_cast<PowerupTypeTriple*>(fire(0, kPowerupTripleKers));
    ASSERT_NE(triple, nullptr);
    EXPECT_EQ(triple->getDisplayKind(), uint32_t(kPowerupKers));
    // Singles are spent from the highest index down, so after one use single 2 has 0 uses left and
    // single 1 still has its 1.
    EXPECT_EQ(triple->getSingle(2)->usesLeft, 0u) << "the first use fires single 2";
    EXPECT_EQ(triple->getSingle(1)->usesLeft, 1u);
    system.update(kFrame);
    // The poll removes the ended single and leaves its slot null. The triple stays listed because
    // singles 1 and 0 are still to come.
    EXPECT_EQ(triple->getSingle(2), nullptr) << "its effect ended";
    EXPECT_TRUE(system.isListed(triple));
    triple->use(kart(0), 0);
    EXPECT_EQ(triple->getSingle(1)->usesLeft, 0u);
    // No update runs between the second and third use, so singles 1 and 0 are both spent but still
    // present. The next update ends both, and the triple with them.
    triple->use(kart(0), 0);
    EXPECT_EQ(triple->getDisplayKind(), uint32_t(kPowerupKers)) << "single 0 is still present";
    system.update(kFrame);
    EXPECT_FALSE(system.isListed(triple));
    EXPECT_EQ(system.getLiveObjects(), 0u);
    EXPECT_EQ(system.findFactory(kPowerupTripleKers)->getLiveCount(), 0u);
    // One effect is counted for each single under the single's own kind.
    EXPECT_EQ(system.getEffectCount(kPowerupKers), 3u);
    EXPECT_EQ(system.getRequestPool().getLiveCount(), 0u);
}

TEST_F(PowerupSystemTest, ATripleWhoseSingleFailsEndsAtOnce)
{
    // With TripleBubble the ricochet's first shot is a spread of three, which ends the triple.
    kart(0).teamModifierBits = PowerupTypeWeapon::kSpreadRicochetBit;
    ASSERT_TRUE(system.forcePowerupOfType(kart(0), kPowerupTripleRicochetProjectile, true));
    // Goes through the holder instead of calling the object's use(), because emptying the holder
    // after a refused use is the holder's part.
    kart(0).powerupHolder.use();
    EXPECT_TRUE(kart(0).powerupHolder.isEmpty()) << "the refused use empties the holder";
    EXPECT_EQ(race.host.launches, (std::vector<uint32_t>{0, 0, 0}));
    // The one use launched three shots, with variants 6, 7 and 8, all from weapon pool 0.
    EXPECT_EQ(race.host.variants, (std::vector<uint32_t>{6, 7, 8}));
    system.update(kFrame);
    EXPECT_EQ(system.getInUseCount(), 0u);
    EXPECT_EQ(system.getLiveObjects(), 0u);
    EXPECT_EQ(system.getRequestPool().getLiveCount(), 0u) << "the clones went back too";
}

TEST_F(PowerupSystemTest, ASpentPowerupAnswersTrueWithoutPOWERUPUSED)
{
    PowerupType* object = fire(0, kPowerupBalloon);
    ASSERT_NE(object, nullptr);
    // Taken after the first use, so that only a message from the second, spent use could change
    // the count.
    const int before = race.sent("POWERUPUSED");
    EXPECT_TRUE(object->use(kart(0), 0));
    EXPECT_EQ(race.sent("POWERUPUSED"), before);
    EXPECT_EQ(race.host.launches.size(), 1u);
    EXPECT_EQ(system.getRequestPool().getLiveCount(), 1u) << "the request stays with the object";
    // The poll ends the spent object, and the request it held goes back with it.
    system.update(kFrame);
    EXPECT_EQ(system.getRequestPool().getLiveCount(), 0u);
}

TEST_F(PowerupSystemTest, TheRequestNamesTheUserTheOtherKartsAndTheAim)
{
    PowerupUseRequest request;
    // A value set beforehand shows that a real aim overwrites the variant, while kFireDefault
    // further down leaves it alone.
    request.launchVariant = 7;
    request.setUserWithTargets(kart(1), kFireBackwards);
    EXPECT_EQ(request.user, &kart(1));
    EXPECT_EQ(request.userIndex, 1u);
    // The user is left out and the others keep their index order: with kart 1 as user the targets
    // are karts 0, 2 and 3.
    ASSERT_EQ(request.targetCount, 3u);
    EXPECT_EQ(request.targets[0], &kart(0));
    EXPECT_EQ(request.targets[1], &kart(2));
    EXPECT_EQ(request.targets[2], &kart(3));
    EXPECT_EQ(request.launchVariant, uint32_t(kFireBackwards));
    request.setUserWithTargets(kart(1), kFireDefault);
    EXPECT_EQ(request.launchVariant, uint32_t(kFireBackwards)) << "no aim keeps the variant";
}

TEST_F(PowerupSystemTest, AUseRequestGoesBackToItsPoolWithItsLastReference)
{
    PowerupUseRequestPool& pool = system.getRequestPool();
    // A taken request starts without a reference. Two retains here need two releases before it
    // goes back, while the clone goes back on one release with no retain of its own.
    PowerupUseRequest* request = pool.take();
    ASSERT_NE(request, nullptr);
    request->retain();
    PowerupUseRequest* copy = request->clone();
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(pool.getLiveCount(), 2u);
    request->retain();
    request->release();
    EXPECT_EQ(pool.getLiveCount(), 2u);
    request->release();
    copy->release();
    EXPECT_EQ(pool.getLiveCount(), 0u);
    // A full pool refuses, and a use then does not take place.
    std::vector<PowerupUseRequest*> all;
    // Takes until the pool answers null, so that the use below finds no request to work with.
    while (PowerupUseRequest* r = pool.take())
        all.push_back(r);
    EXPECT_EQ(all.size(), pool.getCapacity());
    ASSERT_TRUE(system.forcePowerupOfType(kart(0), kPowerupKers, true));
    // The refusal costs nothing: the object stays in the holder with its one use left.
    EXPECT_FALSE(kart(0).powerupHolder.held->use(kart(0), 0));
    EXPECT_EQ(kart(0).powerupHolder.held->usesLeft, 1u);
    // These requests were never retained, so they are handed back directly and not through
    // release().
    for (PowerupUseRequest* r : all)
        pool.giveBack(r);
}

TEST_F(PowerupSystemTest, ARubbingDrsKartHitsOnceAndAgainOnlyAfterHalfASecond)
{
    PowerupTypeDrs* drs = static_cast<PowerupTypeDrs*>(fire(0, kPowerupDrs));
    ASSERT_NE(drs, nullptr);
    EXPECT_EQ(kart(0).activeDrs, drs);
    // After the hit at time 0 the contacts fall at 0.1, 0.4, 0.49 and 0.51 s, and only the last is
    // past the half second. The refused contacts do not restart the wait, or the one at 0.51 would
    // be refused too. The final contact, 0.1 s after the second hit, is refused again.
    struct Step {
        float dt;
        uint32_t hits;
    } const steps[] = {{0.0f, 1}, {0.1f, 1}, {0.3f, 1}, {0.09f, 1}, {0.02f, 2}, {0.1f, 2}};
    for (const Step& s : steps) {
        // Polls the DRS alone, so its clock moves by exactly dt. The first step has no time to
        // pass and skips the poll.
        if (s.dt > 0.0f)
            drs->isDone(s.dt);
        contact(kart(0), kart(1));
        EXPECT_EQ(hitsOn(kart(1)), s.hits) << s.dt;
    }
    // Kart 1 rams without a DRS of its own, so the DRS kart it touches takes no hit.
    contact(kart(1), kart(0));
    EXPECT_EQ(hitsOn(kart(0)), 0u) << "the DRS kart must be the one that rams";
    race.race.services.playerTeams[race.players[0].get()] = 3;
    race.race.services.playerTeams[race.players[2].get()] = 3;
    contact(kart(0), kart(2));
    EXPECT_EQ(hitsOn(kart(2)), 0u) << "team-mates";
    EXPECT_EQ(system.getRequestPool().getLiveCount(), 0u) << "each hit's request went back";
}

TEST_F(PowerupSystemTest, AHitWithoutAWeaponRaisesWEAPONHITWithHitCountOne)
{
    PowerupUseRequest request;
    request.setUserWithTargets(kart(0), 0);
    request.kind = kPowerupDrs;
    // A count other than 1 shows that the message does not copy it: values[0] is 1 whenever there
    // is a request and 0 when there is none.
    request.hitCount = 4;
    request.awardTime = 2.5f;
    system.handlePowerupEffect(&kart(2), &request);
    // A null request still raises the message, but with no kind and no attacker.
    system.handlePowerupEffect(&kart(3), nullptr);
    ASSERT_EQ(race.sent("WEAPONHIT"), 2);
    WeaponHitMessage first, second;
    // Reads the last two payloads, which relies on the two hits being the latest messages sent.
    const size_t n = race.race.services.payloads.size();
    std::memcpy(&first, race.race.services.payloads[n - 2].data(), sizeof first);
    std::memcpy(&second, race.race.services.payloads[n - 1].data(), sizeof second);
    EXPECT_EQ(first.kind, uint32_t(kPowerupDrs));
    EXPECT_EQ(first.attacker, &kart(0));
    EXPECT_EQ(first.victim, &kart(2));
    EXPECT_EQ(first.values[0], 1u);
    EXPECT_EQ(first.amounts[1], 2.5f);
    EXPECT_EQ(second.kind, uint32_t(kPowerupNone));
    EXPECT_EQ(second.attacker, nullptr);
    EXPECT_EQ(second.values[0], 0u);
}

TEST_F(PowerupSystemTest, ADrsBelowOneSlowsOnlyAsTheStrongestSlowdownOfTheFrame)
{
    // A modifier below 1 does not multiply with an earlier slowdown; the smaller one wins, so 0.8
    // after 0.5 stays 0.5. A modifier above 1 does multiply: 1.2 after 0.5 gives 0.6.
    struct Case {
        float modifier, earlier, result;
    } const cases[] = {{0.8f, 1.0f, 0.8f}, {0.8f, 0.5f, 0.5f}, {0.5f, 0.8f, 0.5f}, {1.2f, 0.5f, 0.6f}};
    for (const Case& c : cases) {
        powertest::ProjectPowerupTuning::setFloat("powerups.drs.modifier", c.modifier);
        PowerupTypeDrs* drs = static_cast<PowerupTypeDrs*>(fire(0, kPowerupDrs));
        ASSERT_NE(drs, nullptr);
        KartLocomotion& motion = kart(0).locomotion;
        // Back to neutral, so that the result of the previous case does not carry into this one.
        for (float& factor : motion.frameFactors)
            factor = 1.0f;
        if (c.earlier != 1.0f)
            kartApplyMaxSpeed(motion, c.earlier);
        // The same call that answers "not done yet" also applies the modifier to this frame's
        // factors.
        EXPECT_EQ(drs->isDone(kFrame), 0);
        EXPECT_NEAR(motion.frameFactors[KartLocomotion::FACTOR_MAX_SPEED], c.result, 1e-6f) << c.modifier << " " << c.earlier;
        // releaseAll() ends the DRS and clears activeDrs, but the holder still has its pointer.
        // Without takeHeld() the next case's force would be refused by a full holder.
        system.releaseAll();
        kart(0).powerupHolder.takeHeld();
        EXPECT_EQ(kart(0).activeDrs, nullptr);
    }
}

TEST_F(PowerupSystemTest, StaticJamsOpponentsButNotTeamMatesImmuneOrUnhittableKarts)
{
    // Each opponent is spared for a different reason: kart 1 is a team-mate, kart 2 carries the
    // immune flag and kart 3 cannot be hit.
    race.race.services.playerTeams[race.players[0].get()] = 2;
    race.race.services.playerTeams[race.players[1].get()] = 2;
    race.players[2]->getHandlingModifiers().setByteStat(PowerupTypeEcm::kImmuneFlag, 1);
    kart(3).canBeHit = 0;
    // Gives each of them something to lose, so that a holder found full afterwards proves it was
    // spared.
    for (uint32_t i = 1; i < 4; ++i)
        ASSERT_TRUE(system.forcePowerupOfType(kart(i), kPowerupKers, true));
    PowerupTypeEcm* ecm = static_cast<PowerupTypeEcm*>(fire(0, kPowerupStatic));
    ASSERT_NE(ecm, nullptr);
    EXPECT_EQ(ecm->getJammedCount(), 0u);
    for (uint32_t i = 1; i < 4; ++i) {
        EXPECT_EQ(kart(i).shielded, 0) << i;
        EXPECT_FALSE(kart(i).powerupHolder.isEmpty()) << i << " keeps its power-up";
    }
    // The user shows its own effect even though nobody was jammed.
    EXPECT_EQ(kart(0).staticEffectBits, PowerupTypeEcm::kUserEffectBit);
}

TEST_F(PowerupSystemTest, AJammedKartLosesAllThreeOfATripleAndIsFreedAtTheEnd)
{
    ASSERT_TRUE(system.forcePowerupOfType(kart(1), kPowerupTripleHomingProjectile, true));
    const uint32_t liveBefore = system.getLiveObjects(); // the triple and its three singles
    PowerupTypeEcm* ecm = static_cast<PowerupTypeEcm*>(fire(0, kPowerupStatic));
    ASSERT_NE(ecm, nullptr);
    EXPECT_EQ(ecm->getJammedCount(), 3u);
    EXPECT_TRUE(kart(1).powerupHolder.isEmpty());
    // The triple and its three singles go and one Static comes, so a count of 4 becomes 1.
    EXPECT_EQ(system.getLiveObjects(), liveBefore - 4 + 1) << "the Static itself remains";
    EXPECT_EQ(system.findFactory(kPowerupTripleHomingProjectile)->getLiveCount(), 0u);
    // Karts 2 and 3 held nothing and are jammed all the same.
    for (uint32_t i = 1; i < 4; ++i) {
        EXPECT_EQ(kart(i).shielded, 1) << i;
        EXPECT_EQ(kart(i).staticEffectBits, PowerupTypeEcm::kJammedEffectBit) << i;
    }
    const float duration = getGameValue("powerups.ecm.duration")->asFloat();
    // The two updates add up to the full duration: the jam holds half a second before the end and
    // lifts when the time is reached, not after it.
    system.update(duration - 0.5f);
    EXPECT_EQ(kart(2).shielded, 1);
    system.update(0.5f);
    // Starts at 0 to cover the user as well, whose own effect bit must also be cleared.
    for (uint32_t i = 0; i < 4; ++i) {
        EXPECT_EQ(kart(i).shielded, 0) << i;
        EXPECT_EQ(kart(i).staticEffectBits, 0u) << i;
    }
    EXPECT_EQ(system.getInUseCount(), 0u);
}

TEST_F(PowerupSystemTest, AStaticOfDurationZeroEndsOnItsFirstPoll)
{
    powertest::ProjectPowerupTuning::setFloat("powerups.ecm.duration", 0.0f);
    fire(0, kPowerupStatic);
    EXPECT_EQ(kart(1).shielded, 1);
    // No time passes in this poll, so reaching the duration has to be enough to end it. The jam
    // itself still took place at the use.
    system.update(0.0f);
    EXPECT_EQ(kart(1).shielded, 0);
    EXPECT_EQ(system.getInUseCount(), 0u);
}

TEST_F(PowerupSystemTest, ARestartInTheMiddleOfLastingKindsLeavesNoKartChanged)
{
    fire(0, kPowerupStatic);
    // Kart 1 fires its DRS after the Static has gone off, so a jam and a DRS are both under way
    // when everything is released.
    fire(1, kPowerupDrs);
    ASSERT_EQ(kart(2).shielded, 1);
    ASSERT_NE(kart(1).activeDrs, nullptr);
    system.releaseAll(); // what the power-up race system does on RACE_FLOW_RESTART
    for (uint32_t i = 0; i < 4; ++i) {
        EXPECT_EQ(kart(i).shielded, 0) << i;
        EXPECT_EQ(kart(i).staticEffectBits, 0u) << i;
        EXPECT_EQ(kart(i).activeDrs, nullptr) << i;
        EXPECT_EQ(kart(i).drsFlap, 0) << i;
    }
    EXPECT_EQ(system.getLiveObjects(), 0u);
    EXPECT_EQ(system.getRequestPool().getLiveCount(), 0u);
    race.send("RACE_FLOW_RESTART"); // nothing is left listening
}
